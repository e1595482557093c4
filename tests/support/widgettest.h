#pragma once

// What the widget tests share: the application object, the bounded wait, the recorded message strip and
// readable test values. Each lives in a header of its own; this one gathers them.

#include "recordingsink.h"
#include "screenshot.h"
#include "testapp.h"
#include "testprint.h"
#include "testwait.h"
