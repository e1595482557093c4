#include "icusearch.h"

#include <cstdlib>

// The Firebird engine looks for ICU when it attaches a database. It has no setting for the version, so it
// asks the dynamic linker for one name after the other (5.2, then 4.19 down to 4.0, 5.19 ..., each under
// three spellings) until one loads: on a machine with ICU 72 that is about 480 failed loads. Each failed
// load maps and unmaps the linker's cache file, and every unmap stops the other threads of the process on
// their processors; in a program that is drawing its first window that costs 5-15 ms of every start.
//
// So the programs carry a dlopen of their own in front of the C library's. It answers one kind of request
// itself: a bare ICU library name that the linker could not find either (no such file in the directories
// the caller's search path names, no entry in the linker's cache, no loaded library of that name). Such a
// request still fails through the C library (by the full path where the file would have been), so that
// dlerror() reports it as before. Every other request goes on to the C library by a jump, with the
// caller's own return address, so that the caller's run path is used as before. Where the search path
// holds anything the linker would look into that this check does not (processor subfolders), or the
// cache cannot be read, every request goes on unchanged.

#if defined(__x86_64__) && defined(__linux__) && defined(__GLIBC__)

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

extern "C" {
// Read by the jump in the dlopen below; set before the first jump.
__attribute__((visibility("hidden"))) void* zarv_real_dlopen = nullptr;
__attribute__((visibility("hidden"))) void* zarv_dlopen_answer(const char* name, int flags, const void* caller);
}

// The entry keeps the caller's return address on the stack for the C library, which takes the caller from
// it. zarv_dlopen_answer returns 1 for "go on", anything else is the answer.
asm(R"(
    .text
    .globl dlopen
    .type dlopen, @function
dlopen:
    .cfi_startproc
    endbr64
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    movq 16(%rsp), %rdx
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    call zarv_dlopen_answer
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    cmpq $1, %rax
    je 1f
    ret
1:
    jmp *zarv_real_dlopen(%rip)
    .cfi_endproc
    .size dlopen, .-dlopen
)");

namespace {

void* const GoOn = reinterpret_cast<void*>(1);

constexpr int MaxNameLength = 63;
constexpr int MaxVerdicts = 1024;
constexpr int MaxDirs = 16;
constexpr int MaxDirLength = 255;
constexpr int MaxCallers = 8;

struct Verdict {
    const void* callerMap;
    char name[MaxNameLength + 1];
    bool exists;
};

struct CallerPath {
    const void* callerMap;
    bool usable; // false: the search path holds what this check does not look into
    int dirCount;
    char dirs[MaxDirs][MaxDirLength + 1];
};

// All state is plain data, set up on first use: a library's constructor may call dlopen before the
// constructors of this program have run.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
Verdict g_verdicts[MaxVerdicts];
int g_verdictCount = 0;
CallerPath g_callers[MaxCallers];
int g_callerCount = 0;
// The ICU names in the linker's cache, each ended by a NUL; g_cacheState 0 unread, 1 read, -1 unusable.
char* g_cacheNames = nullptr;
size_t g_cacheNamesLength = 0;
int g_cacheState = 0;
std::atomic<int> g_shortCuts{0};

bool isIcuName(const char* name)
{
    return name != nullptr && std::strncmp(name, "libicu", 6) == 0 && std::strchr(name, '/') == nullptr &&
           std::strlen(name) <= static_cast<size_t>(MaxNameLength);
}

bool readWholeFile(const char* path, char** data, size_t* length)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > 64 * 1024 * 1024) {
        ::close(fd);
        return false;
    }
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(st.st_size)));
    size_t done = 0;
    while (buffer != nullptr && done < static_cast<size_t>(st.st_size)) {
        const ssize_t n = ::read(fd, buffer + done, static_cast<size_t>(st.st_size) - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (buffer == nullptr || done != static_cast<size_t>(st.st_size)) {
        std::free(buffer);
        return false;
    }
    *data = buffer;
    *length = done;
    return true;
}

// Keeps every string of the cache that holds "libicu", from there to its end. A key is the name the
// linker matches; a path's last part naming the same file only makes the check say "exists" more often,
// which is the safe side.
void readLinkerCache()
{
    char* cache = nullptr;
    size_t length = 0;
    g_cacheState = -1;
    if (!readWholeFile("/etc/ld.so.cache", &cache, &length))
        return;
    static const char OldMagic[] = "ld.so-1.7.0";
    static const char NewMagic[] = "glibc-ld.so.cache1.1";
    const bool known = (length > sizeof(OldMagic) && std::memcmp(cache, OldMagic, sizeof(OldMagic) - 1) == 0) ||
                       (length > sizeof(NewMagic) && std::memcmp(cache, NewMagic, sizeof(NewMagic) - 1) == 0);
    if (!known) {
        std::free(cache);
        return;
    }
    char* names = static_cast<char*>(std::malloc(length + 1));
    if (names == nullptr) {
        std::free(cache);
        return;
    }
    size_t used = 0;
    const char* at = cache;
    const char* end = cache + length;
    while (at < end) {
        const char* hit = static_cast<const char*>(memmem(at, static_cast<size_t>(end - at), "libicu", 6));
        if (hit == nullptr)
            break;
        const char* stop = static_cast<const char*>(std::memchr(hit, '\0', static_cast<size_t>(end - hit)));
        if (stop == nullptr)
            stop = end;
        std::memcpy(names + used, hit, static_cast<size_t>(stop - hit));
        used += static_cast<size_t>(stop - hit);
        names[used++] = '\0';
        at = stop;
    }
    std::free(cache);
    g_cacheNames = names;
    g_cacheNamesLength = used;
    g_cacheState = 1;
}

bool inLinkerCache(const char* name)
{
    for (size_t at = 0; at < g_cacheNamesLength;) {
        const char* entry = g_cacheNames + at;
        if (std::strcmp(entry, name) == 0)
            return true;
        at += std::strlen(entry) + 1;
    }
    return false;
}

struct LoadedSearch {
    const char* name;
    bool found;
};

// A bare name also matches a library already loaded under that SONAME, wherever it came from.
int matchLoaded(struct dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<LoadedSearch*>(data);
    const char* path = info->dlpi_name;
    if (path == nullptr || path[0] != '/')
        return 0; // the program itself and the kernel's vDSO: no ICU there
    const char* base = std::strrchr(path, '/') + 1;
    if (std::strcmp(base, search->name) == 0) {
        search->found = true;
        return 1;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
            continue;
        const auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        ElfW(Addr) strtab = 0;
        ElfW(Xword) soname = 0;
        bool hasSoname = false;
        for (; dyn->d_tag != DT_NULL; ++dyn) {
            if (dyn->d_tag == DT_STRTAB)
                strtab = dyn->d_un.d_ptr;
            else if (dyn->d_tag == DT_SONAME) {
                soname = dyn->d_un.d_val;
                hasSoname = true;
            }
        }
        // The linker has made the string table's address absolute in loaded libraries' dynamic sections.
        if (hasSoname && strtab != 0) {
            if (strtab < info->dlpi_addr)
                strtab += info->dlpi_addr;
            if (std::strcmp(reinterpret_cast<const char*>(strtab + soname), search->name) == 0) {
                search->found = true;
                return 1;
            }
        }
    }
    return 0;
}

bool isLoaded(const char* name)
{
    LoadedSearch search{name, false};
    dl_iterate_phdr(matchLoaded, &search);
    return search.found;
}

bool exists(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool joinPath(char* out, size_t size, const char* dir, const char* name)
{
    const size_t dirLength = std::strlen(dir);
    const size_t nameLength = std::strlen(name);
    if (dirLength + 1 + nameLength + 1 > size)
        return false;
    std::memcpy(out, dir, dirLength);
    out[dirLength] = '/';
    std::memcpy(out + dirLength + 1, name, nameLength + 1);
    return true;
}

// The linker also looks into processor subfolders of each directory (glibc-hwcaps, tls, the platform's and
// the hardware capabilities' names). They hardly ever exist; where one does, this check steps aside.
bool hasProcessorSubfolders(const char* dir)
{
    static const char* const Known[] = {"glibc-hwcaps", "tls", "haswell", "xeon_phi", "avx512_1", "x86_64"};
    char path[MaxDirLength + 32];
    for (const char* sub : Known) {
        if (joinPath(path, sizeof(path), dir, sub) && exists(path))
            return true;
    }
    const char* platform = reinterpret_cast<const char*>(getauxval(AT_PLATFORM));
    return platform != nullptr && joinPath(path, sizeof(path), dir, platform) && exists(path);
}

// The directories the linker searches for a bare name asked for by this caller: its run paths, the
// program's, LD_LIBRARY_PATH and the system directories, as the linker itself reports them.
const CallerPath* callerPath(const void* caller)
{
    Dl_info info;
    void* map = nullptr;
    if (dladdr1(caller, &info, &map, RTLD_DL_LINKMAP) == 0 || map == nullptr)
        return nullptr;
    for (int i = 0; i < g_callerCount; ++i) {
        if (g_callers[i].callerMap == map)
            return &g_callers[i];
    }
    if (g_callerCount == MaxCallers)
        return nullptr;
    CallerPath& entry = g_callers[g_callerCount];
    entry.callerMap = map;
    entry.usable = false;
    entry.dirCount = 0;
    Dl_serinfo size;
    if (dlinfo(map, RTLD_DI_SERINFOSIZE, &size) == 0) {
        auto* search = static_cast<Dl_serinfo*>(std::malloc(size.dls_size));
        if (search != nullptr) {
            search->dls_size = size.dls_size;
            search->dls_cnt = size.dls_cnt;
            if (dlinfo(map, RTLD_DI_SERINFO, search) == 0 && search->dls_cnt <= static_cast<unsigned>(MaxDirs)) {
                entry.usable = true;
                for (unsigned i = 0; i < search->dls_cnt && entry.usable; ++i) {
                    const char* dir = search->dls_serpath[i].dls_name;
                    if (std::strlen(dir) > static_cast<size_t>(MaxDirLength) || hasProcessorSubfolders(dir))
                        entry.usable = false;
                    else
                        std::strcpy(entry.dirs[entry.dirCount++], dir);
                }
            }
            std::free(search);
        }
    }
    if (entry.dirCount == 0)
        entry.usable = false;
    ++g_callerCount;
    return &entry;
}

bool existsSomewhere(const CallerPath& path, const char* name)
{
    if (inLinkerCache(name) || isLoaded(name))
        return true;
    char full[MaxDirLength + MaxNameLength + 2];
    for (int i = 0; i < path.dirCount; ++i) {
        if (joinPath(full, sizeof(full), path.dirs[i], name) && exists(full))
            return true;
    }
    return false;
}

// Decides under the lock whether the name is one the linker cannot find; fills the full path to fail by.
bool cannotBeFound(const char* name, const void* caller, char* failPath, size_t failPathSize)
{
    pthread_mutex_lock(&g_lock);
    bool missing = false;
    if (g_cacheState == 0)
        readLinkerCache();
    const CallerPath* path = g_cacheState == 1 ? callerPath(caller) : nullptr;
    if (path != nullptr && path->usable) {
        const Verdict* verdict = nullptr;
        for (int i = 0; i < g_verdictCount && verdict == nullptr; ++i) {
            if (g_verdicts[i].callerMap == path->callerMap && std::strcmp(g_verdicts[i].name, name) == 0)
                verdict = &g_verdicts[i];
        }
        bool found = true;
        if (verdict != nullptr) {
            found = verdict->exists;
        } else {
            found = existsSomewhere(*path, name);
            if (g_verdictCount < MaxVerdicts) {
                Verdict& entry = g_verdicts[g_verdictCount++];
                entry.callerMap = path->callerMap;
                std::strcpy(entry.name, name);
                entry.exists = found;
            }
        }
        missing = !found && joinPath(failPath, failPathSize, path->dirs[0], name);
    }
    pthread_mutex_unlock(&g_lock);
    return missing;
}

} // namespace

extern "C" void* zarv_dlopen_answer(const char* name, int flags, const void* caller)
{
    using DlOpen = void* (*)(const char*, int);
    void* real = __atomic_load_n(&zarv_real_dlopen, __ATOMIC_ACQUIRE);
    if (real == nullptr) {
        real = dlsym(RTLD_NEXT, "dlopen");
        __atomic_store_n(&zarv_real_dlopen, real, __ATOMIC_RELEASE);
    }
    if (!isIcuName(name) || (flags & RTLD_NOLOAD) != 0)
        return GoOn;
    char failPath[MaxDirLength + MaxNameLength + 2];
    if (!cannotBeFound(name, caller, failPath, sizeof(failPath)))
        return GoOn;
    g_shortCuts.fetch_add(1, std::memory_order_relaxed);
    // By the full path the linker opens just that file: no cache, no search, and dlerror() says why.
    return reinterpret_cast<DlOpen>(real)(failPath, flags);
}

int IcuSearchShortCuts()
{
    return g_shortCuts.load(std::memory_order_relaxed);
}

bool IcuSearchShortCutBuiltIn()
{
    return true;
}

#else

int IcuSearchShortCuts()
{
    return 0;
}

bool IcuSearchShortCutBuiltIn()
{
    return false;
}

#endif
