// Clocks, DosQuerySysInfo and the process code page.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pm/kernel.h>

namespace {

uint64_t Ticks() {
    QWORD q{};
    EXPECT_EQ(DosTmrQueryTime(&q), NO_ERROR);
    return (static_cast<uint64_t>(q.ulHi) << 32) | q.ulLo;
}

TEST(KernelTimer, CountsMicrosecondsForward) {
    ULONG freq = 0;
    ASSERT_EQ(DosTmrQueryFreq(&freq), NO_ERROR);
    EXPECT_EQ(freq, 1000000u);
    uint64_t a = Ticks();
    DosSleep(20);
    uint64_t b = Ticks();
    EXPECT_GE(b - a, 15000u);  // about 20 ms in microseconds, not milliseconds or nanoseconds
    EXPECT_LT(b - a, 20000000u);
}

TEST(KernelSysInfo, GivesClockTimeAndMemory) {
    ULONG v[4] = {};
    ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_TOTPHYSMEM, v, sizeof v), NO_ERROR);
    time_t now = time(nullptr);
    EXPECT_NEAR(static_cast<double>(v[QSV_TIME_LOW - QSV_MS_COUNT]), static_cast<double>(now), 2.0);
    EXPECT_EQ(v[QSV_TIME_HIGH - QSV_MS_COUNT], static_cast<ULONG>(static_cast<uint64_t>(now) >> 32));
    EXPECT_GT(v[QSV_TOTPHYSMEM - QSV_MS_COUNT], 0u);
    ULONG ms1 = v[0], ms2 = 0;
    DosSleep(10);
    ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms2, sizeof ms2), NO_ERROR);
    EXPECT_GE(ms2 - ms1, 8u);
    EXPECT_LT(ms2 - ms1, 10000u);
}

TEST(KernelSysInfo, BadRangesAndShortBuffersAreRefused) {
    ULONG v[4];
    EXPECT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_TOTPHYSMEM, v, 3 * sizeof(ULONG)), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosQuerySysInfo(QSV_TIME_LOW, QSV_MS_COUNT, v, sizeof v), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQuerySysInfo(0, 0, v, sizeof v), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQuerySysInfo(QSV_MS_COUNT, 99, v, sizeof v), ERROR_INVALID_PARAMETER);
}

ULONG QueryCp() {
    ULONG cps[4] = {};
    ULONG got = 0;
    if (DosQueryCp(sizeof cps, cps, &got) != NO_ERROR || got != sizeof(ULONG)) return 0;
    return cps[0];
}

// The code page of a process comes from QUILLET_CODEPAGE as the process found it at its start;
// a later change of the variable is not followed (the code page is asked for a character at a
// time), DosSetProcessCp changes it for the rest of the run. So each check runs in a fresh
// process of its own (death tests in their thread-safe style start the test program anew, with
// the environment of the moment); a mismatch is reported on its standard error.
void CheckProcessCodePage(ULONG want) {
    std::string bad;
    auto check = [&](const char *what, ULONG got, ULONG expected) {
        if (got != expected)
            bad += std::string(what) + ": got " + std::to_string(got) + ", want " + std::to_string(expected) + "\n";
    };
    check("at start", QueryCp(), want);
    setenv("QUILLET_CODEPAGE", want == 866 ? "437" : "866", 1);
    check("after the variable changed", QueryCp(), want);
    ULONG one, got;
    check("short list", DosQueryCp(0, &one, &got), ERROR_BUFFER_OVERFLOW);
    check("set 0", DosSetProcessCp(0), ERROR_INVALID_PARAMETER);
    check("still", QueryCp(), want);
    check("set 1252", DosSetProcessCp(1252), NO_ERROR);
    check("after set", QueryCp(), 1252);
    setenv("QUILLET_CODEPAGE", "850", 1);
    check("after set and a changed variable", QueryCp(), 1252);
    std::fputs(bad.c_str(), stderr);
    std::_Exit(bad.empty() ? 0 : 1);
}

TEST(KernelCodePage, ComesFromTheEnvironmentAtTheStartUntilTheProcessSetsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *env;
        ULONG cp;
    } cases[] = {{nullptr, 1208}, {"437", 437}, {"850", 850}, {"1252", 1252}, {"", 1208},
                 {"abc", 1208}, {"850x", 1208}, {"0", 1208}, {"65536", 1208}};
    const char *was = std::getenv("QUILLET_CODEPAGE");
    const bool had = was != nullptr;
    const std::string saved = had ? was : "";
    for (const Case &c : cases) {
        if (c.env)
            setenv("QUILLET_CODEPAGE", c.env, 1);
        else
            unsetenv("QUILLET_CODEPAGE");
        EXPECT_EXIT(CheckProcessCodePage(c.cp), ::testing::ExitedWithCode(0), "") << (c.env ? c.env : "(unset)");
    }
    if (had)
        setenv("QUILLET_CODEPAGE", saved.c_str(), 1);
    else
        unsetenv("QUILLET_CODEPAGE");
}

}  // namespace
