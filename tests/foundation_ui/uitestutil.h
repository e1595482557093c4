#pragma once

// The queued log items the strip tests look at.

#include "logtestutil.h"
#include "testapp.h"
#include "testwait.h"

#include <vector>

inline std::vector<TLogItem> queuedLog()
{
    return LogFile ? LogFile->QueuedItems() : std::vector<TLogItem>{};
}
