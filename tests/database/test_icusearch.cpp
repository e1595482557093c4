// The programs answer the engine's ICU search themselves where the dynamic linker would not find a name
// either. This test program carries that answer as the programs do: whatever the linker would load must
// still load (from the caller's run path too), what it would not find fails as before with the linker's
// reason, and the engine still finds the machine's ICU.

#include "dbtestfixture.h"
#include "icusearch.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

namespace {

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

using ProbeOpen = void *(*)(const char *);

ProbeOpen probeOpen()
{
    void *probe = dlopen(ZARV_ICUPROBE_LIB, RTLD_NOW);
    return probe ? reinterpret_cast<ProbeOpen>(dlsym(probe, "zarvProbeOpen")) : nullptr;
}

} // namespace

TEST(IcuSearch, WhatTheLinkerWouldFindStillLoadsAndWhatItWouldNotFailsWithItsReason)
{
    if (!IcuSearchShortCutBuiltIn())
        GTEST_SKIP() << "no short cut on this platform";
    const std::string icu = loadedIcuName();
    ASSERT_FALSE(icu.empty());

    struct TCase
    {
        const char *Name;
        bool Loads;
        bool Answered; // by the short cut, not by the linker's search
    };
    const TCase cases[] = {
        {icu.c_str(), true, false},        // the installed ICU, by its bare name
        {"libicuuc.so.4_19", false, true}, // names the engine tries first
        {"libicuuc.so.419", false, true},
        {"libicui18n.so.5", false, true},
        {"libicuuc.so.4_19", false, true}, // asked again: the same answer
        {"libm.so.6", true, false},        // not ICU: the linker's own way
        {"libzarv-keines.so.1", false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const int before = IcuSearchShortCuts();
        dlerror();
        void *handle = dlopen(c.Name, RTLD_NOW);
        const std::string error = lastError();
        EXPECT_EQ(handle != nullptr, c.Loads) << error;
        EXPECT_EQ(IcuSearchShortCuts() - before, c.Answered ? 1 : 0);
        if (!c.Loads) {
            EXPECT_NE(error.find(c.Name), std::string::npos) << error;
            EXPECT_NE(error.find("No such file"), std::string::npos) << error;
        }
    }
    // A request only to look whether it is loaded is the linker's.
    const int before = IcuSearchShortCuts();
    EXPECT_EQ(dlopen("libicuuc.so.4_18", RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(IcuSearchShortCuts(), before);
}

TEST(IcuSearch, ALibraryWithARunPathOfItsOwnFindsWhatOnlyThatPathHolds)
{
    if (!IcuSearchShortCutBuiltIn())
        GTEST_SKIP() << "no short cut on this platform";
    const ProbeOpen open = probeOpen();
    ASSERT_NE(open, nullptr) << lastError();
    // Neither is on this program's path.
    EXPECT_EQ(dlopen("libicuzarvprobe.so.1", RTLD_NOW), nullptr);
    EXPECT_EQ(dlopen("libzarvprobe.so.1", RTLD_NOW), nullptr);
    // An ICU-like name: the answer looks along the caller's path. A plain name: the linker sees the caller
    // that asked, not the program's dlopen in between.
    for (const char *name : {"libicuzarvprobe.so.1", "libzarvprobe.so.1"}) {
        SCOPED_TRACE(name);
        void *handle = open(name);
        ASSERT_NE(handle, nullptr) << lastError();
        using Target = int (*)();
        const auto target = reinterpret_cast<Target>(dlsym(handle, "zarvProbeTarget"));
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target(), 42);
    }
}

class IcuSearchEngine : public TDbTest
{};

TEST_P(IcuSearchEngine, TheEngineStillFindsTheMachinesIcu)
{
    if (!IcuSearchShortCutBuiltIn())
        GTEST_SKIP() << "no short cut on this platform";
    // The module attached in SetUp: the engine has searched, and been answered on the way.
    EXPECT_GT(IcuSearchShortCuts(), 10);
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
