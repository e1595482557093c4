// A program carrying the answer to the engine's ICU search, started by the test with environments of its
// own: it asks for a name of the engine's form and prints how many requests were answered.
#include "icusearch.h"

#include <dlfcn.h>

#include <cstdio>

int main()
{
    void *handle = dlopen("libicuuc.so.4_19", RTLD_NOW);
    const char *error = dlerror();
    std::printf("%d %s\n", IcuSearchShortCuts(), handle == nullptr && error != nullptr ? "failed" : "loaded");
    return 0;
}
