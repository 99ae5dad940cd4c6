/* Shared helpers of the codec tests: a fresh temporary working directory per test with the
 * program-wide settings reset to their defaults, file reading, and running a tool. */
#ifndef QUILLET_TESTS_CODECTEST_H
#define QUILLET_TESTS_CODECTEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pm/kernel.h>

#include "mime/codecgroup.h"
#include "mime/encoders.h"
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

/* tests/fixtures/mime of the source tree: found from this file's name when it is absolute,
 * else from the test program upwards (the source tree itself, or the build directory's
 * CMakeCache.txt naming it). */
inline std::filesystem::path FixtureDir()
{
    namespace fs = std::filesystem;
    const fs::path rel = fs::path("tests") / "fixtures" / "mime";
    fs::path file(__FILE__);
    if (file.is_absolute())
        return file.parent_path() / ".." / ".." / "fixtures" / "mime";
    std::error_code ec;
    for (fs::path d = fs::read_symlink("/proc/self/exe", ec).parent_path(); !d.empty(); d = d.parent_path()) {
        if (fs::exists(d / rel))
            return d / rel;
        std::ifstream cache(d / "CMakeCache.txt");
        for (std::string line; std::getline(cache, line);)
            if (line.rfind("CMAKE_HOME_DIRECTORY:INTERNAL=", 0) == 0)
                return fs::path(line.substr(line.find('=') + 1)) / rel;
        if (d == d.root_path())
            break;
    }
    return rel;
}

/* Runs a shell command line; its exit status. */
inline int Run(const std::string &command) { return WEXITSTATUS(system(command.c_str())); }

/* A group store that knows no group and has no extra header lines. */
inline int NoGroup(const char *, CodecGroupFields *) { return 0; }
inline LONG NoExtraHeaders(const char *, LONG, CHAR[][EXTRA_HEADER_SIZE], LONG) { return 0; }

inline bool HaveTool(const char *name) { return Run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

/* Gives an article to the reader line by line (line ends removed) and, when finish is set, ends
 * its last attachment. */
inline void FeedArticle(MimeState *s, const std::string &article, bool finish = true)
{
    size_t start = 0;
    while (start < article.size()) {
        size_t end = article.find('\n', start);
        if (end == std::string::npos)
            end = article.size();
        CHAR line[MIME_LINE_SIZE];
        std::string l = article.substr(start, end - start);
        snprintf(line, sizeof line, "%s", l.c_str());
        MimeProcessLine(s, line);
        start = end + 1;
    }
    if (finish)
        MimeFinishAttachment(s);
}

/* Runs a message through the reader as a decode of stored articles does (part headers shown,
 * attachments decoded into the decode directory); the text it writes. */
inline std::string DecodeStoredMessage(const std::string &message, const char *groupKey)
{
    MimeState s;
    std::vector<CHAR> out(1 << 16);
    MimeInit(&s, MIME_STORED_DECODE_OWNER, groupKey);
    MimeSetMemoryOutput(&s, out.data(), (LONG)out.size());
    s.showPartHeaders = 1;
    s.attachmentMode = 1;
    FeedArticle(&s, message);
    return std::string(out.data(), (size_t)s.outputLength);
}

/* Runs the body writer over a text read in pieces of the given size and returns the bytes
 * written; *lines gets the lines counted. */
inline std::string WriteBodyOf(const std::string &text, LONG *lines, LONG codePage, UCHAR charset, UCHAR encoding,
                               ULONG piece = BODY_PIECE_SIZE)
{
    struct Source {
        std::string text;
        ULONG piece;
    } src{text, piece};
    auto read = [](void *ctx, ULONG offset, CHAR *buf, ULONG size) -> ULONG {
        Source *s = static_cast<Source *>(ctx);
        if (offset >= s->text.size())
            return 0;
        ULONG n = (ULONG)std::min<size_t>({size, s->piece, s->text.size() - offset});
        memcpy(buf, s->text.data() + offset, n);
        return n;
    };
    FILE *f = fopen("body.out", "wb");
    *lines = 0;
    EXPECT_EQ(WriteMessageBody(read, &src, f, lines, "group", codePage, charset, encoding), 1);
    fclose(f);
    return ReadFile("body.out");
}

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
        /* The code page tables are about single-byte code pages: the process runs in 850 here
         * (the UTF-8 tests switch it back). */
        DosSetProcessCp(850);
        SetCodecGroupLookup(NoGroup);
        SetExtraHeaderLookup(NoExtraHeaders);
        MimeSetOwnerHooks(nullptr);
    }

    void TearDown() override
    {
        SetCodecGroupLookup(NoGroup);
        SetExtraHeaderLookup(NoExtraHeaders);
        MimeSetOwnerHooks(nullptr);
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
    }
};

} // namespace codectest

#endif
