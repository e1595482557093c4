// The programs answer the engine's ICU search themselves where no part of the process could find a name
// either. This test program carries that answer as the programs do, and holds each answer against the C
// library's own dlopen asked the same from the same place: the same library loads, the same request fails
// with the same reason. Libraries with run paths of their own, second names, relative loads and loads in
// constructors are what could make the two differ.

#include "dbtestfixture.h"
#include "icusearch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using DlOpen = void *(*)(const char *, int);

const std::string ProbeDir = ZARV_ICUPROBE_DIR;

// The ICU common library this process already has (Qt links it): its file name, such as libicuuc.so.72.
std::string loadedIcuName()
{
    std::string name;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const char *slash = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            if (slash != nullptr && std::strncmp(slash + 1, "libicuuc.so.", 12) == 0) {
                *static_cast<std::string *>(data) = slash + 1;
                return 1;
            }
            return 0;
        },
        &name);
    return name;
}

std::string lastError()
{
    const char *error = dlerror();
    return error ? error : "";
}

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct TOutcome
{
    void *Handle = nullptr;
    std::string Error;
    bool Answered = false; // by the short cut, not by the linker's search
};

// The program's dlopen (the short cut in front) asked from here.
TOutcome ours(const char *name, int flags = RTLD_NOW)
{
    const int before = IcuSearchShortCuts();
    dlerror();
    TOutcome o;
    o.Handle = dlopen(name, flags);
    o.Error = lastError();
    o.Answered = IcuSearchShortCuts() != before;
    return o;
}

// The C library's own dlopen, asked from here too.
TOutcome cLibrarys(const char *name, int flags = RTLD_NOW)
{
    static const auto real = reinterpret_cast<DlOpen>(dlsym(RTLD_NEXT, "dlopen"));
    dlerror();
    TOutcome o;
    o.Handle = real(name, flags);
    o.Error = lastError();
    return o;
}

// Both agree: the same library, or both fail for the same reason (an answered failure names the file
// by the full path where the linker would have looked).
void expectSame(const TOutcome &answer, const TOutcome &linker, const char *name)
{
    EXPECT_EQ(answer.Handle, linker.Handle) << "ours: " << answer.Error << "\nlinker: " << linker.Error;
    if (answer.Handle == nullptr && linker.Handle == nullptr) {
        EXPECT_TRUE(answer.Error == linker.Error || endsWith(answer.Error, "/" + linker.Error))
            << "ours: " << answer.Error << "\nlinker: " << linker.Error;
        EXPECT_NE(linker.Error.find(name), std::string::npos) << linker.Error;
    }
}

template <typename T> T probeFunction(void *library, const char *name)
{
    return library ? reinterpret_cast<T>(dlsym(library, name)) : nullptr;
}

} // namespace

class IcuSearch : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!IcuSearchShortCutBuiltIn())
            GTEST_SKIP() << "no short cut on this platform";
    }
};

TEST_F(IcuSearch, EveryNameGetsTheLinkersAnswer)
{
    const std::string icu = loadedIcuName();
    ASSERT_FALSE(icu.empty());
    const std::string version = icu.substr(std::strlen("libicuuc.so."));
    const std::string leadingZero = "libicuuc.so.0" + version; // the cache compares numbers by value
    const std::string io = "libicuio.so." + version;           // installed, not loaded by anyone yet
    struct TCase
    {
        std::string Name;
        bool Loads;
        bool Answered;
        int Flags = RTLD_NOW;
    };
    const std::vector<TCase> cases = {
        {icu, true, false},
        {io, true, false},
        {leadingZero, true, false},
        {"libicuuc.so.5", false, true}, // the engine's first names
        {"libicuuc.so.5_2", false, true},
        {"libicuuc.so.52", false, true},
        {"libicuuc.so.4_19", false, true},
        {"libicui18n.so.419", false, true},
        {"libicuuc.so.4_19", false, true},                          // asked again: the same answer
        {"libicuuc.so.4_18", false, false, RTLD_NOW | RTLD_NOLOAD}, // only looking: the linker's
        {"libicu-keins.so.1", false, false},                        // not the engine's form
        {"libm.so.6", true, false},
        {"libzarv-keines.so.1", false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TOutcome answer = ours(c.Name.c_str(), c.Flags);
        const TOutcome linker = cLibrarys(c.Name.c_str(), c.Flags);
        EXPECT_EQ(answer.Handle != nullptr, c.Loads) << answer.Error;
        EXPECT_EQ(answer.Answered, c.Answered);
        expectSame(answer, linker, c.Name.c_str());
    }
}

TEST_F(IcuSearch, WhatOtherLibrariesFoundOrLoadedIsFoundByEveryone)
{
    using ProbeOpen = void *(*)(const char *);
    void *probe = dlopen((ProbeDir + "/libzarv_icuprobe.so").c_str(), RTLD_NOW);
    const auto probeOpen = probeFunction<ProbeOpen>(probe, "zarvProbeOpen");
    ASSERT_NE(probeOpen, nullptr) << lastError();
    const auto loads = [](void *handle) {
        using Target = int (*)();
        const auto target = probeFunction<Target>(handle, "zarvProbeTarget");
        return target != nullptr && target() == 42;
    };

    // Step by step: who asks, for what, and whether it loads. The probe's run path holds
    // libicuzarvprobe.so.1, its second name libicualiasprobe.so.1 and libzarvprobe.so.1; this program's
    // path holds none of them.
    struct TStep
    {
        bool ByProbe;
        const char *Name;
        bool Loads;
    };
    const TStep steps[] = {
        {false, "libicuzarvprobe.so.1", false}, // not on this program's path
        {true, "libicuzarvprobe.so.1", true},   // on the probe's
        {false, "libicuzarvprobe.so.1", true},  // loaded now: found by its name
        {true, "libzarvprobe.so.1", true},      // the linker sees the probe as the caller, not us
        {true, "libicualiasprobe.so.1", true},  // the same file by a second name
        {false, "libicualiasprobe.so.1", true}, // that name is the loaded library's too now
    };
    for (const TStep &s : steps) {
        SCOPED_TRACE(std::string(s.ByProbe ? "probe: " : "program: ") + s.Name);
        void *handle = nullptr;
        if (s.ByProbe) {
            dlerror();
            handle = probeOpen(s.Name);
        } else {
            const TOutcome answer = ours(s.Name);
            expectSame(answer, cLibrarys(s.Name), s.Name);
            handle = answer.Handle;
        }
        EXPECT_EQ(handle != nullptr, s.Loads) << lastError();
        if (s.Loads) {
            EXPECT_TRUE(loads(handle));
        }
    }

    // Loaded by a path relative to the working folder, then asked for by its bare name elsewhere.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir((ProbeDir + "/rel").c_str()), 0);
    void *relative = dlopen("./libicurelprobe.so.1", RTLD_NOW);
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(relative, nullptr) << lastError();
    const TOutcome answer = ours("libicurelprobe.so.1");
    expectSame(answer, cLibrarys("libicurelprobe.so.1"), "libicurelprobe.so.1");
    EXPECT_EQ(answer.Handle, relative);
}

TEST_F(IcuSearch, WhatChangesOnDiskWhileTheProgramRunsIsSeenAsTheLinkerSeesIt)
{
    using ProbeOpen = void *(*)(const char *);
    const QString world = QString::fromStdString(ProbeDir + "/world");
    QDir(world).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(world + QStringLiteral("/a"))); // b is not there yet
    void *probe = dlopen((ProbeDir + "/libzarv_icuprobe2.so").c_str(), RTLD_NOW);
    const auto probeOpen = probeFunction<ProbeOpen>(probe, "zarvProbeOpen");
    ASSERT_NE(probeOpen, nullptr) << lastError();

    // Nobody has it yet: answered. Then the second folder of the probe's run path is made with it and
    // another one in, while the answer still keeps what it has read of the cache and the libraries: a
    // name not asked for before is looked for at once, one answered already once the tenth of a second
    // for repeated answers has passed.
    int before = IcuSearchShortCuts();
    EXPECT_EQ(probeOpen("libicuappear.so.1"), nullptr);
    EXPECT_EQ(IcuSearchShortCuts(), before + 1);
    ASSERT_TRUE(QDir().mkpath(world + QStringLiteral("/b")));
    const QString source = QString::fromStdString(ProbeDir + "/worldsrc/libicuworldprobe.so.1");
    ASSERT_TRUE(QFile::copy(source, world + QStringLiteral("/b/libicuappear.so.1")));
    ASSERT_TRUE(QFile::copy(source, world + QStringLiteral("/b/libicuother.so.1")));
    EXPECT_NE(probeOpen("libicuother.so.1"), nullptr) << lastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    void *appeared = probeOpen("libicuappear.so.1");
    EXPECT_NE(appeared, nullptr) << lastError();

    // A second name, found once through a link that is gone afterwards: the linker keeps the name for the
    // loaded library, and so does the answer.
    ASSERT_TRUE(QFile::link(world + QStringLiteral("/b/libicuappear.so.1"),
                            world + QStringLiteral("/a/libicusecond.so.4_1")));
    EXPECT_EQ(probeOpen("libicusecond.so.4_1"), appeared) << lastError();
    ASSERT_TRUE(QFile::remove(world + QStringLiteral("/a/libicusecond.so.4_1")));
    EXPECT_EQ(ours("libicusecond.so.4_1").Handle, appeared);
}

// A program whose linker could look elsewhere gets no answers: with a library path, a preload or the
// linker's own report in its environment at start.
TEST_F(IcuSearch, WhereTheLinkerCouldLookElsewhereEveryRequestGoesOn)
{
    struct TCase
    {
        const char *Variable;
        const char *Value;
        int Answered;
        bool ByTheLinker = false; // started as "ld.so program", where the linker takes options of its own
    };
    const TCase cases[] = {
        {nullptr, nullptr, 1},          {"LD_LIBRARY_PATH", "/nonexistent-zarv", 0},
        {"LD_PRELOAD", "libm.so.6", 0}, {"LD_DEBUG", "statistics", 0},
        {nullptr, nullptr, 0, true},
    };
    const QString child = QString::fromStdString(ProbeDir + "/icusearch_child");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Variable ? c.Variable : c.ByTheLinker ? "by the linker" : "plain");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"LD_LIBRARY_PATH", "LD_PRELOAD", "LD_AUDIT", "LD_DEBUG"})
            env.remove(QString::fromLatin1(v));
        if (c.Variable)
            env.insert(QString::fromLatin1(c.Variable), QString::fromLatin1(c.Value));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        if (c.ByTheLinker)
            p.start(QStringLiteral("/lib64/ld-linux-x86-64.so.2"), {child});
        else
            p.start(child, {});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(QString::fromLatin1(p.readAllStandardOutput()).trimmed(),
                  QStringLiteral("%1 failed").arg(c.Answered));
    }
}

TEST_F(IcuSearch, ALinkerCacheIsReadForEveryIcuNameItHolds)
{
    const QString ldconfig = QStandardPaths::findExecutable(
        QStringLiteral("ldconfig"), {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")});
    ASSERT_FALSE(ldconfig.isEmpty());
    QTemporaryDir dir;
    // A folder whose own name holds "libicu", as an ICU installed in a folder of its own would.
    const QString libs = dir.path() + QStringLiteral("/libicu63/lib");
    ASSERT_TRUE(QDir().mkpath(libs));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(ProbeDir + "/probe/libicuzarvprobe.so.1"),
                            libs + QStringLiteral("/libicuzarvprobe.so.1")));
    QFile conf(dir.path() + QStringLiteral("/ld.so.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QFile::encodeName(libs) + '\n');
    conf.close();
    const QString cache = dir.path() + QStringLiteral("/ld.so.cache");
    QProcess p;
    p.start(ldconfig,
            {QStringLiteral("-X"), QStringLiteral("-f"), conf.fileName(), QStringLiteral("-C"), cache});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    std::vector<char> names(16 * 1024);
    size_t used = 0;
    ASSERT_TRUE(
        IcuNamesInLinkerCache(QFile::encodeName(cache).constData(), names.data(), names.size(), &used));
    std::vector<std::string> found;
    for (size_t at = 0; at < used; at += std::strlen(names.data() + at) + 1)
        found.emplace_back(names.data() + at);
    EXPECT_NE(std::find(found.begin(), found.end(), "libicuzarvprobe.so.1"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), loadedIcuName()), found.end()); // the system's too

    // Not a cache: refused, so that every request goes on to the linker.
    EXPECT_FALSE(IcuNamesInLinkerCache(QFile::encodeName(conf.fileName()).constData(), names.data(),
                                       names.size(), &used));
}

TEST_F(IcuSearch, AConstructorAskingWhileAnotherThreadAsksDoesNotHang)
{
    const std::string ctor = ProbeDir + "/libzarv_icuprobe_ctor.so";
    std::atomic<bool> stop{false};
    auto work = std::async(std::launch::async, [&] {
        std::thread searcher([&] {
            while (!stop.load())
                for (const char *name : {"libicuuc.so.4_16", "libicuuc.so.416", "libicui18n.so.4_16"})
                    dlopen(name, RTLD_NOW);
        });
        bool loaded = true;
        for (int i = 0; i < 200 && loaded; ++i) {
            void *handle = dlopen(ctor.c_str(), RTLD_NOW);
            loaded = handle != nullptr;
            if (handle)
                dlclose(handle);
        }
        stop.store(true);
        searcher.join();
        return loaded;
    });
    if (work.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the two threads' requests hang";
        std::fflush(stdout);
        _exit(1); // the threads cannot be ended otherwise
    }
    EXPECT_TRUE(work.get()) << lastError();
}

class IcuSearchEngine : public TDbTest
{
};

TEST_P(IcuSearchEngine, TheEngineStillFindsTheMachinesIcu)
{
    if (!IcuSearchShortCutBuiltIn())
        GTEST_SKIP() << "no short cut on this platform";
    // The module attached in SetUp: the engine has searched, and the names nobody has were answered.
    EXPECT_GT(IcuSearchShortCuts(), 100);
    // A Unicode collation only works with ICU loaded: case does not count, accents do.
    const auto sameUnderUnicodeCi = [this](const QString &a, const QString &b) {
        return scalar(QStringLiteral("select count(*) from rdb$database where "
                                     "cast(? as varchar(10) character set utf8) collate unicode_ci = "
                                     "cast(? as varchar(10) character set utf8)"),
                      {a, b})
                   .toInt() == 1;
    };
    EXPECT_TRUE(sameUnderUnicodeCi(QStringLiteral("größe"), QStringLiteral("GRÖßE")));
    EXPECT_FALSE(sameUnderUnicodeCi(QStringLiteral("größe"), QStringLiteral("GROßE")));
}

// The short cut sits in the engine's own process: the embedded database only.
INSTANTIATE_TEST_SUITE_P(Embedded, IcuSearchEngine, testing::Values(TDbKind::Embedded), DbKindName);
