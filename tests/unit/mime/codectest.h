/* Shared helpers of the codec tests: a fresh temporary working directory per test with the
 * program-wide settings reset to their defaults, file reading, and running a tool. */
#ifndef QUILLET_TESTS_CODECTEST_H
#define QUILLET_TESTS_CODECTEST_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mime/codecgroup.h"
#include "mime/mime.h"
#include "profile/settings.h"

namespace codectest {

inline std::string ReadFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::filesystem::path &p, const std::string &data)
{
    std::ofstream out(p, std::ios::binary);
    out << data;
}

inline std::filesystem::path FixtureDir()
{
    return std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "fixtures" / "mime";
}

/* Runs a shell command line; its exit status. */
inline int Run(const std::string &command) { return WEXITSTATUS(system(command.c_str())); }

inline bool HaveTool(const char *name) { return Run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

/* Every test runs in a directory of its own with default settings and no group look-ups. */
class CodecTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::filesystem::path oldDir;

    void SetUp() override
    {
        oldDir = std::filesystem::current_path();
        char tmpl[] = "/tmp/quillet-codec-XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::current_path(dir);
        BuildDefaultGlobalSettings(&Globals);
        snprintf(Globals.idPrefix, sizeof Globals.idPrefix, "%s", "TESTPREFIX12");
        Globals.codePage = 850;
        SetCodecGroupLookup(nullptr);
        SetExtraHeaderLookup(nullptr);
        MimeSetOwnerHooks(nullptr);
    }

    void TearDown() override
    {
        SetCodecGroupLookup(nullptr);
        SetExtraHeaderLookup(nullptr);
        MimeSetOwnerHooks(nullptr);
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
    }
};

} // namespace codectest

#endif
