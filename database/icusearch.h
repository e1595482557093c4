#pragma once

#include <cstddef>

// A program that links icusearch.cpp answers the database engine's long ICU library search itself where
// no part of the process could find the name either (see there why). These tell whether it is built in on
// this platform and how many requests it has answered so far.
bool IcuSearchShortCutBuiltIn();
int IcuSearchShortCuts();

// The ICU names a linker cache file holds, each ended by a NUL, into names (size bytes); false when the
// file is not a cache or holds more than fits.
bool IcuNamesInLinkerCache(const char *file, char *names, size_t size, size_t *used);
