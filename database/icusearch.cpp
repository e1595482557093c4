#include "icusearch.h"

#include <cstdlib>

// The Firebird engine looks for ICU when it attaches a database. It has no setting for the version, so it
// asks the dynamic linker for one name after the other (5.2, then 4.19 down to 4.0, 5.19 ..., each under
// three spellings) until one loads: on a machine with ICU 72 that is about 480 failed loads. Each failed
// load maps and unmaps the linker's cache file, and every unmap stops the other threads of the process on
// their processors; in a program that is drawing its first window that costs 5-15 ms of every start.
//
// So the programs carry a dlopen of their own in front of the C library's. It answers one kind of request
// itself: a bare name of the engine's ICU form that no part of the process could have found. That is, the
// name is not in the linker's cache, no directory that any loaded library's run path, the program's path
// or the system directories name holds a file of that name, no loaded library has that name and none was
// ever found under it. Such a request still fails through the C library, by the full path in the first
// of those directories that exists, so that dlerror() says why as before (naming that path). Every other
// request goes on to the C library by a jump, with the caller's own return address, so that the linker sees
// the caller that asked and uses its run path.
//
// Where anything could make the linker look elsewhere (LD_LIBRARY_PATH, an audit library, processor
// subfolders, a run path with tokens other than $ORIGIN or relative to the working folder, a program that
// searches no system directories itself), or the cache cannot be read, every request goes on unchanged.
// The directories are looked into for each name, the cache file and the loaded libraries at least every
// tenth of a second (the engine's whole search takes a few milliseconds); what is known of them is read
// again when a library was loaded or unloaded, the cache file changed, or a second has passed.

#if defined(__x86_64__) && defined(__linux__) && defined(__GLIBC__)

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <initializer_list>

extern "C" {
// Read by the jump in the dlopen below; set before the first jump.
__attribute__((visibility("hidden"), used)) void *zarv_real_dlopen = nullptr;
__attribute__((visibility("hidden"), used)) void *zarv_dlopen_answer(const char *name, int flags,
                                                                     const void *caller);
}

// The entry keeps the caller's return address on the stack for the C library, which takes the caller from
// it. zarv_dlopen_answer returns 1 for "go on", anything else is the answer.
asm(R"(
    .pushsection .text
    .globl dlopen
    .type dlopen, @function
    .p2align 4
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
    .popsection
)");

namespace {

void *const GoOn = reinterpret_cast<void *>(1);
using DlOpen = void *(*)(const char *, int);

constexpr size_t MaxNameLength = 63;
constexpr size_t MaxPathLength = 1024;
constexpr int MaxDirs = 64;
constexpr size_t PoolSize = 16 * 1024;

const char CacheFile[] = "/etc/ld.so.cache";

// A list of NUL-ended strings in one buffer.
struct NamePool
{
    char text[PoolSize];
    size_t used;
    bool full;

    void clear()
    {
        used = 0;
        full = false;
    }
    void add(const char *name, size_t length)
    {
        if (used + length + 1 > PoolSize) {
            full = true;
            return;
        }
        std::memcpy(text + used, name, length);
        text[used + length] = '\0';
        used += length + 1;
    }
    template <typename Equal> bool contains(const char *name, Equal equal) const
    {
        for (size_t at = 0; at < used;) {
            const char *entry = text + at;
            if (equal(entry, name))
                return true;
            at += std::strlen(entry) + 1;
        }
        return false;
    }
};

struct Dir
{
    char path[MaxPathLength];
    dev_t device;
    ino_t inode;
    bool existed;
};

// All state is plain data that starts as zeros, with no constructor to run: a library's constructor may
// call dlopen before those of this program have run.
struct Knowledge
{
    bool built;
    bool usable;
    unsigned long long adds, subs;
    struct stat cache;
    long long builtAt;   // ns
    long long checkedAt; // ns: when the cache file and the counters were last looked at
    bool checked;
    NamePool missing;    // names answered since then
    NamePool cacheNames; // every ICU name in the linker's cache
    NamePool present;    // ICU names of the loaded libraries
    Dir dirs[MaxDirs];
    int dirCount;
    char failDir[MaxPathLength];
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
Knowledge g_known;
// Every ICU name a loaded library had or a request was let through for. Never cleared: the linker keeps
// each name it found a library under while the library stays, also after the file or link is gone.
NamePool g_everFound;
std::atomic<int> g_shortCuts{0};
// -1 not looked yet, 0 the environment lets the linker search elsewhere, 1 it does not
std::atomic<int> g_environmentPlain{-1};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool startsWithIcu(const char *name)
{
    return std::strncmp(name, "libicu", 6) == 0;
}

// The names the engine asks for: libicuuc.so.52, libicuuc.so.5_2, libicui18n.so.5 ...
bool isEngineIcuName(const char *name)
{
    if (name == nullptr || !startsWithIcu(name) || std::strlen(name) > MaxNameLength)
        return false;
    const char *at = name + 6;
    while ((*at >= 'a' && *at <= 'z') || isDigit(*at))
        ++at;
    if (std::strncmp(at, ".so.", 4) != 0)
        return false;
    at += 4;
    int runs = 0;
    while (*at != '\0') {
        if (!isDigit(*at) || ++runs > 2)
            return false;
        int digits = 0;
        while (isDigit(*at)) {
            ++at;
            if (++digits > 3)
                return false;
        }
        if (*at == '_')
            ++at;
        else if (*at != '\0')
            return false;
    }
    return runs > 0 && at[-1] != '_';
}

// The cache's own comparison: runs of digits compare by their value, so "so.072" finds "so.72".
bool cacheNameEqual(const char *entry, const char *name)
{
    const char *a = entry;
    const char *b = name;
    while (*a != '\0' && *b != '\0') {
        if (isDigit(*a) && isDigit(*b)) {
            unsigned long long va = 0, vb = 0;
            int da = 0, db = 0;
            while (isDigit(*a)) {
                va = va * 10 + unsigned(*a++ - '0');
                ++da;
            }
            while (isDigit(*b)) {
                vb = vb * 10 + unsigned(*b++ - '0');
                ++db;
            }
            if (da > 9 || db > 9)
                return true; // too long to compare: take it as found
            if (va != vb)
                return false;
        } else if (*a != *b) {
            return false;
        } else {
            ++a;
            ++b;
        }
    }
    return *a == *b;
}

bool exactEqual(const char *entry, const char *name)
{
    return std::strcmp(entry, name) == 0;
}

bool readWholeFile(int fd, off_t size, char **data)
{
    char *buffer = static_cast<char *>(std::malloc(static_cast<size_t>(size)));
    size_t done = 0;
    while (buffer != nullptr && done < static_cast<size_t>(size)) {
        const ssize_t n = ::read(fd, buffer + done, static_cast<size_t>(size) - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (buffer == nullptr || done != static_cast<size_t>(size)) {
        std::free(buffer);
        return false;
    }
    *data = buffer;
    return true;
}

} // namespace

// Every string of the cache that holds "libicu", from each place it starts to the string's end: the
// cache stores a name as the tail of its path, and may share one string for several names that end alike.
// Keeping more than the keys only makes the answer "found" more often, which is the safe side.
bool IcuNamesInLinkerCache(const char *file, char *names, size_t size, size_t *used)
{
    *used = 0;
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    char *cache = nullptr;
    const bool read = ::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < 64 * 1024 * 1024 &&
                      readWholeFile(fd, st.st_size, &cache);
    ::close(fd);
    if (!read)
        return false;
    const size_t length = static_cast<size_t>(st.st_size);
    static const char OldMagic[] = "ld.so-1.7.0";
    static const char NewMagic[] = "glibc-ld.so.cache1.1";
    bool ok = (length > sizeof(OldMagic) && std::memcmp(cache, OldMagic, sizeof(OldMagic) - 1) == 0) ||
              (length > sizeof(NewMagic) && std::memcmp(cache, NewMagic, sizeof(NewMagic) - 1) == 0);
    const char *at = cache;
    const char *end = cache + length;
    while (ok && at < end) {
        const char *hit = static_cast<const char *>(memmem(at, static_cast<size_t>(end - at), "libicu", 6));
        if (hit == nullptr)
            break;
        const char *stop = static_cast<const char *>(std::memchr(hit, '\0', static_cast<size_t>(end - hit)));
        if (stop == nullptr)
            stop = end;
        const size_t n = static_cast<size_t>(stop - hit);
        if (*used + n + 1 > size) {
            ok = false; // more than expected: let every request go on
            break;
        }
        std::memcpy(names + *used, hit, n);
        names[*used + n] = '\0';
        *used += n + 1;
        at = hit + 1;
    }
    std::free(cache);
    return ok;
}

namespace {

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool pathExists(const char *path)
{
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool joinPath(char *out, size_t size, const char *dir, size_t dirLength, const char *name)
{
    const size_t nameLength = std::strlen(name);
    if (dirLength + 1 + nameLength + 1 > size)
        return false;
    std::memcpy(out, dir, dirLength);
    out[dirLength] = '/';
    std::memcpy(out + dirLength + 1, name, nameLength + 1);
    return true;
}

// The linker also looks into processor subfolders of each directory (glibc-hwcaps, tls, the platform's and
// the hardware capabilities' names). They hardly ever exist; where one does, the answer steps aside.
bool hasProcessorSubfolders(const char *dir)
{
    static const char *const Known[] = {"glibc-hwcaps", "tls", "haswell", "xeon_phi", "avx512_1", "x86_64"};
    char path[MaxPathLength + 32];
    const size_t length = std::strlen(dir);
    for (const char *sub : Known) {
        if (!joinPath(path, sizeof(path), dir, length, sub) || pathExists(path))
            return true;
    }
    const char *platform = reinterpret_cast<const char *>(getauxval(AT_PLATFORM));
    return platform != nullptr && (!joinPath(path, sizeof(path), dir, length, platform) || pathExists(path));
}

// Adds a directory once; false when the answer has to step aside because of it.
bool addDir(Knowledge &k, const char *dir, size_t length)
{
    if (length == 0 || dir[0] != '/' || length >= MaxPathLength)
        return false; // relative to the working folder, or too long to look at
    char path[MaxPathLength];
    std::memcpy(path, dir, length);
    path[length] = '\0';
    while (length > 1 && path[length - 1] == '/')
        path[--length] = '\0';
    struct stat st;
    const bool existed = ::stat(path, &st) == 0;
    if (existed && (!S_ISDIR(st.st_mode) || hasProcessorSubfolders(path)))
        return false;
    for (int i = 0; i < k.dirCount; ++i) {
        const Dir &known = k.dirs[i];
        if (std::strcmp(known.path, path) == 0 ||
            (existed && known.existed && known.device == st.st_dev && known.inode == st.st_ino))
            return true; // the same directory by another name (/lib is /usr/lib here)
    }
    if (k.dirCount == MaxDirs)
        return false;
    // One that is not there yet stays on the list: it is looked into at each request.
    Dir &entry = k.dirs[k.dirCount++];
    std::strcpy(entry.path, path);
    entry.existed = existed;
    entry.device = existed ? st.st_dev : 0;
    entry.inode = existed ? st.st_ino : 0;
    return true;
}

// A run path's entries with $ORIGIN (the library's folder) put in; any other token makes it unusable.
bool addRunPath(Knowledge &k, const char *runPath, const char *origin, size_t originLength)
{
    const char *at = runPath;
    while (true) {
        const char *colon = std::strchr(at, ':');
        const size_t length = colon ? static_cast<size_t>(colon - at) : std::strlen(at);
        char dir[MaxPathLength];
        size_t used = 0;
        for (size_t i = 0; i < length;) {
            if (at[i] == '$') {
                size_t token = 0;
                const char next = i + 7 < length ? at[i + 7] : '\0';
                const bool longer = isDigit(next) || next == '_' || (next >= 'A' && next <= 'Z') ||
                                    (next >= 'a' && next <= 'z');
                if (std::strncmp(at + i, "$ORIGIN", 7) == 0 && !longer)
                    token = 7;
                else if (std::strncmp(at + i, "${ORIGIN}", 9) == 0)
                    token = 9;
                if (token == 0 || i + token > length || origin == nullptr ||
                    used + originLength >= sizeof(dir))
                    return false;
                std::memcpy(dir + used, origin, originLength);
                used += originLength;
                i += token;
            } else {
                if (used + 1 >= sizeof(dir))
                    return false;
                dir[used++] = at[i++];
            }
        }
        // An empty entry is the working folder.
        if (!addDir(k, dir, used))
            return false;
        if (colon == nullptr)
            return true;
        at = colon + 1;
    }
}

struct Survey
{
    Knowledge *k;
    bool ok;
    char exeFolder[MaxPathLength];
    size_t exeFolderLength;
};

void addPresent(Knowledge &k, const char *name)
{
    const size_t length = std::strlen(name);
    if (startsWithIcu(name) && length <= MaxNameLength)
        k.present.add(name, length);
}

// Where a library's dynamic section has its string table: the linker has made it absolute where the
// section is writable and the library does not sit at its link address.
const char *stringTable(const dl_phdr_info *info, const ElfW(Phdr) & dynamicHeader, ElfW(Addr) strtab)
{
    const bool relocated = (dynamicHeader.p_flags & PF_W) != 0 && info->dlpi_addr != 0;
    return reinterpret_cast<const char *>(relocated ? strtab : strtab + info->dlpi_addr);
}

int surveyLibrary(struct dl_phdr_info *info, size_t, void *data)
{
    auto *survey = static_cast<Survey *>(data);
    Knowledge &k = *survey->k;
    const char *name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    // A bare name also matches a library loaded under that file name or SONAME, wherever it came from.
    const char *slash = std::strrchr(name, '/');
    addPresent(k, slash ? slash + 1 : name);
    const char *origin = nullptr;
    size_t originLength = 0;
    if (name[0] == '\0') {
        origin = survey->exeFolder; // the program itself
        originLength = survey->exeFolderLength;
    } else if (name[0] == '/') {
        origin = name;
        originLength = static_cast<size_t>(slash - name);
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type != PT_DYNAMIC)
            continue;
        const auto *dyn = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + header.p_vaddr);
        ElfW(Addr) strtab = 0;
        long soname = -1, rpath = -1, runpath = -1;
        for (; dyn->d_tag != DT_NULL; ++dyn) {
            // An audit library sees and may redirect every search; a program without the system
            // directories on its own path would hide them from the survey while its libraries search them.
            if (dyn->d_tag == DT_AUDIT || dyn->d_tag == DT_DEPAUDIT ||
                (name[0] == '\0' && dyn->d_tag == DT_FLAGS_1 && (dyn->d_un.d_val & DF_1_NODEFLIB) != 0))
                survey->ok = false;
            if (dyn->d_tag == DT_STRTAB)
                strtab = dyn->d_un.d_ptr;
            else if (dyn->d_tag == DT_SONAME)
                soname = long(dyn->d_un.d_val);
            else if (dyn->d_tag == DT_RPATH)
                rpath = long(dyn->d_un.d_val);
            else if (dyn->d_tag == DT_RUNPATH)
                runpath = long(dyn->d_un.d_val);
        }
        if (strtab == 0)
            continue;
        const char *strings = stringTable(info, header, strtab);
        if (soname >= 0)
            addPresent(k, strings + soname);
        for (long path : {rpath, runpath}) {
            if (path >= 0 && !addRunPath(k, strings + path, origin, originLength))
                survey->ok = false;
        }
    }
    return survey->ok ? 0 : 1;
}

void countLibraries(unsigned long long *adds, unsigned long long *subs)
{
    struct Counts
    {
        unsigned long long adds, subs;
    } counts{0, 0};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t size, void *data) {
            auto *c = static_cast<Counts *>(data);
            if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs)) {
                c->adds = info->dlpi_adds;
                c->subs = info->dlpi_subs;
            }
            return 1;
        },
        &counts);
    *adds = counts.adds;
    *subs = counts.subs;
}

// The program's own search path and the system directories, as the linker itself reports them.
bool addProgramPath(Knowledge &k, DlOpen real)
{
    void *program = real(nullptr, RTLD_LAZY);
    if (program == nullptr)
        return false;
    Dl_serinfo size;
    bool ok = dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_cnt > 0;
    Dl_serinfo *search = ok ? static_cast<Dl_serinfo *>(std::calloc(1, size.dls_size)) : nullptr;
    if (search != nullptr) {
        search->dls_size = size.dls_size;
        search->dls_cnt = size.dls_cnt;
        ok = dlinfo(program, RTLD_DI_SERINFO, search) == 0;
        for (unsigned i = 0; ok && i < search->dls_cnt; ++i) {
            const char *dir = search->dls_serpath[i].dls_name;
            ok = dir != nullptr && addDir(k, dir, std::strlen(dir));
            if (ok && k.failDir[0] == '\0') {
                struct stat st;
                if (::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && std::strlen(dir) < MaxPathLength)
                    std::strcpy(k.failDir, dir);
            }
        }
        std::free(search);
    } else {
        ok = false;
    }
    dlclose(program);
    return ok && k.failDir[0] != '\0';
}

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The engine asks for some 160 names three times each within a few milliseconds. Within this time an
// answer is given again without looking at the disk once more; a file that appears in the meantime is
// seen as if the search had run a moment earlier.
constexpr long long RecheckNs = 100 * 1000000LL;
constexpr long long RebuildNs = 1000 * 1000000LL;

void rememberFound(const char *name)
{
    if (!g_everFound.contains(name, exactEqual))
        g_everFound.add(name, std::strlen(name));
}

bool inSomeDir(const Knowledge &k, const char *name)
{
    char full[MaxPathLength + MaxNameLength + 2];
    for (int i = 0; i < k.dirCount; ++i) {
        const Dir &dir = k.dirs[i];
        if (!joinPath(full, sizeof(full), dir.path, std::strlen(dir.path), name) || pathExists(full))
            return true;
    }
    return false;
}

void build(Knowledge &k, DlOpen real, unsigned long long adds, unsigned long long subs,
           const struct stat &cache)
{
    k.built = true;
    k.usable = false;
    k.adds = adds;
    k.subs = subs;
    k.cache = cache;
    k.builtAt = nowNs();
    k.cacheNames.clear();
    k.present.clear();
    k.dirCount = 0;
    k.failDir[0] = '\0';
    if (!IcuNamesInLinkerCache(CacheFile, k.cacheNames.text, PoolSize, &k.cacheNames.used))
        return;
    if (!addProgramPath(k, real))
        return;
    Survey survey{&k, true, {}, 0};
    const ssize_t n = ::readlink("/proc/self/exe", survey.exeFolder, sizeof(survey.exeFolder) - 1);
    if (n > 0) {
        survey.exeFolder[n] = '\0';
        const char *slash = std::strrchr(survey.exeFolder, '/');
        survey.exeFolderLength = slash ? static_cast<size_t>(slash - survey.exeFolder) : 0;
    }
    dl_iterate_phdr(surveyLibrary, &survey);
    if (!survey.ok)
        return;
    for (size_t at = 0; at < k.present.used; at += std::strlen(k.present.text + at) + 1)
        rememberFound(k.present.text + at);
    k.usable = !k.present.full && !g_everFound.full;
}

bool startEnvironmentPlain()
{
    const int fd = ::open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr size_t BlockSize = 256 * 1024;
    static char block[BlockSize];
    size_t used = 0;
    bool whole = false;
    while (used < BlockSize - 1) {
        const ssize_t n = ::read(fd, block + used, BlockSize - 1 - used);
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!whole || used >= BlockSize - 1)
        return false; // unreadable, or too long to read whole
    block[used] = '\0';
    for (size_t at = 0; at < used; at += std::strlen(block + at) + 1) {
        for (const char *variable : {"LD_LIBRARY_PATH=", "LD_AUDIT=", "LD_DEBUG=", "LD_PRELOAD="}) {
            const size_t length = std::strlen(variable);
            if (std::strncmp(block + at, variable, length) == 0 && block[at + length] != '\0')
                return false;
        }
    }
    return true;
}

bool environmentPlain()
{
    int plain = g_environmentPlain.load(std::memory_order_acquire);
    if (plain < 0) {
        // The linker read the environment the program started with; the program may have changed its own
        // since. Both are looked at, once (under the lock).
        plain = 1;
        for (const char *variable : {"LD_LIBRARY_PATH", "LD_AUDIT", "LD_DEBUG", "LD_PRELOAD"}) {
            const char *value = std::getenv(variable);
            if (value != nullptr && value[0] != '\0')
                plain = 0;
        }
        if (plain == 1 && !startEnvironmentPlain())
            plain = 0;
        // A program started by the dynamic linker by hand (ld.so --audit LIB program) has no interpreter
        // of its own, and the linker's options came from its command line, where nothing here sees them.
        if (getauxval(AT_BASE) == 0)
            plain = 0;
        g_environmentPlain.store(plain, std::memory_order_release);
    }
    return plain == 1;
}

// Decides whether no part of the process could find the name; fills the full path to fail by. Never
// waits: with another thread deciding (or a loader lock held around us) the request goes on unchanged.
bool cannotBeFound(const char *name, DlOpen real, char *failPath, size_t failPathSize)
{
    if (pthread_mutex_trylock(&g_lock) != 0)
        return false;
    int cancel = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel);
    if (!environmentPlain()) {
        pthread_setcancelstate(cancel, nullptr);
        pthread_mutex_unlock(&g_lock);
        return false;
    }
    Knowledge &k = g_known;
    unsigned long long adds = 0, subs = 0;
    countLibraries(&adds, &subs);
    const long long now = nowNs();
    if (!k.checked || !k.built || k.adds != adds || k.subs != subs || now - k.checkedAt >= RecheckNs) {
        k.checked = false;
        k.missing.clear();
        struct stat cache;
        if (::stat(CacheFile, &cache) == 0) {
            if (!k.built || k.adds != adds || k.subs != subs || !sameFile(k.cache, cache) ||
                now - k.builtAt >= RebuildNs)
                build(k, real, adds, subs, cache);
            k.checked = true;
            k.checkedAt = now;
        }
    }
    bool missing = false;
    if (k.checked && k.usable) {
        missing = k.missing.contains(name, exactEqual) ||
                  (!g_everFound.contains(name, exactEqual) && !k.cacheNames.contains(name, cacheNameEqual) &&
                   !k.present.contains(name, exactEqual) && !inSomeDir(k, name));
        missing = missing && joinPath(failPath, failPathSize, k.failDir, std::strlen(k.failDir), name);
        if (missing && !k.missing.contains(name, exactEqual))
            k.missing.add(name, std::strlen(name));
        if (!missing)
            rememberFound(name); // let through: whatever the linker finds, it has under this name
    }
    pthread_setcancelstate(cancel, nullptr);
    pthread_mutex_unlock(&g_lock);
    return missing;
}

} // namespace

extern "C" void *zarv_dlopen_answer(const char *name, int flags, const void *)
{
    void *real = __atomic_load_n(&zarv_real_dlopen, __ATOMIC_ACQUIRE);
    if (real == nullptr) {
        real = dlsym(RTLD_NEXT, "dlopen");
        if (real == nullptr)
            return nullptr; // no C library dlopen to go on to
        __atomic_store_n(&zarv_real_dlopen, real, __ATOMIC_RELEASE);
    }
    if (!isEngineIcuName(name) || (flags & RTLD_NOLOAD) != 0)
        return GoOn;
    char failPath[MaxPathLength + MaxNameLength + 2];
    if (!cannotBeFound(name, reinterpret_cast<DlOpen>(real), failPath, sizeof(failPath)))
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

bool IcuNamesInLinkerCache(const char *, char *, size_t, size_t *used)
{
    *used = 0;
    return false;
}

int IcuSearchShortCuts()
{
    return 0;
}

bool IcuSearchShortCutBuiltIn()
{
    return false;
}

#endif
