// A library whose constructor asks for an ICU name, as the linker runs it: with the linker's lock held.
#include <dlfcn.h>

namespace {

__attribute__((constructor)) void askAtLoad()
{
    if (void *handle = dlopen("libicuuc.so.4_17", RTLD_NOW))
        dlclose(handle);
}

} // namespace
