#pragma once

// A program that links icusearch.cpp answers the database engine's long ICU library search itself where
// the dynamic linker would not find the name either (see there why). These tell whether it is built in
// on this platform and how many requests it has answered so far.
bool IcuSearchShortCutBuiltIn();
int IcuSearchShortCuts();
