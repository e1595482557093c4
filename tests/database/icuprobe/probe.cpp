// A library with a run path of its own ($ORIGIN/probe) that loads libraries by their bare names: what the
// database engine does, from a library the program did not link.
#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) void *zarvProbeOpen(const char *name)
{
    return dlopen(name, RTLD_NOW);
}
