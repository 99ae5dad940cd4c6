// The program log's level filter, its line format and the debug pipe.
#include <gtest/gtest.h>
#include <pm/kernel.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "log/log.h"
#include "support/tempdir.h"

namespace {

// One row of the filter table: with LogLevel at levelByte, LogOut(call) must return result, and
// the log file must exist afterwards just when written is set. The two are separate because a call
// the filter drops still returns 1; the rows expecting 0 are those with call -1 or 5.
struct FilterCase {
    int levelByte;
    int call;
    int result;
    bool written;
};

// Level byte 1: errors only; 2: info, warnings and errors; 3: everything; 0: nothing.
const FilterCase kFilterCases[] = {
    {0, 0, 1, false}, {0, 2, 1, false}, {0, 4, 1, false},
    {1, 0, 1, false}, {1, 1, 1, false}, {1, 2, 1, true}, {1, 3, 1, false},
    {2, 0, 1, true},  {2, 1, 1, true},  {2, 2, 1, true}, {2, 3, 1, false}, {2, 4, 1, false},
    {3, 0, 1, true},  {3, 3, 1, true},  {3, 4, 1, true},
    {0, -1, 0, false}, {2, -1, 0, false}, {3, 5, 0, false}, {1, 5, 0, false},
};

// Has to run before any test that calls OpenLogSem in the same process, since
// LevelByteFiltersCallsByTheirLevel leaves the log open. Level 3 lets every level through, so the
// missing files are due to the log not being open and not to the filter.
TEST(ProgramLog, CallsBeforeOpenLogSemWriteNothing) {
    ScopedTempDir dir;
    LogLevel = 3;
    EXPECT_EQ(LogOut(LOG_ERROR, "early"), 0);
    EXPECT_EQ(WriteSemLog("early"), 0);
    EXPECT_FALSE(std::filesystem::exists("QUILLET.LOG"));
    EXPECT_FALSE(std::filesystem::exists("SEM.LOG"));
}

TEST(ProgramLog, LevelByteFiltersCallsByTheirLevel) {
    ASSERT_EQ(OpenLogSem(), (APIRET)NO_ERROR);
    for (const FilterCase &c : kFilterCases) {
        // A new directory for each row: a file written for an earlier row would otherwise count as
        // output of this one.
        ScopedTempDir dir;
        LogLevel = (UCHAR)c.levelByte;
        EXPECT_EQ(LogOut(c.call, "message %d", 7), c.result) << "byte " << c.levelByte << " call " << c.call;
        EXPECT_EQ(std::filesystem::exists("QUILLET.LOG"), c.written) << "byte " << c.levelByte << " call " << c.call;
    }
    // LogLevel is program-wide and outlives the test; the last row would leave it at 1.
    LogLevel = 2;
}

TEST(ProgramLog, AfterCloseLogSemNothingIsWritten) {
    ScopedTempDir dir;
    ASSERT_EQ(OpenLogSem(), (APIRET)NO_ERROR);
    // Opening first and closing again makes the 0 below the result of the closing, not of a log
    // that was never open.
    CloseLogSem();
    EXPECT_EQ(LogOut(LOG_ERROR, "late"), 0);
    EXPECT_FALSE(std::filesystem::exists("QUILLET.LOG"));
}

TEST(ProgramLog, DateStampHasNoYearAndPadsTheDay) {
    struct tm when {};
    when.tm_mday = 5;
    when.tm_mon = 2;
    when.tm_hour = 9;
    when.tm_min = 7;
    EXPECT_STREQ(FormatLogDate(&when), " 5 Mar 09:07");
    // tm_mon counts from 0, so 2 gave "Mar" above, and 12 and -1 are the nearest values outside
    // the year on either side.
    when.tm_mon = 12;
    EXPECT_STREQ(FormatLogDate(&when), "BAD DATE");
    when.tm_mon = -1;
    EXPECT_STREQ(FormatLogDate(&when), "BAD DATE");
}

TEST(ProgramLog, LineIsStampTagAndMessage) {
    ScopedTempDir dir;
    ASSERT_EQ(OpenLogSem(), (APIRET)NO_ERROR);
    LogLevel = 2;
    ASSERT_EQ(LogOut(LOG_INFO, "[DBLOCK] %s %d", "loaded", 3), 1);
    ASSERT_EQ(LogOut(LOG_WARNING, "second"), 1);
    std::string text = ReadFileBytes("QUILLET.LOG");
    // "dd Mon hh:mm [INFO] message\n": the stamp is 12 characters.
    ASSERT_GT(text.size(), 13u);
    // The stamp depends on the clock, so the comparison starts after its 12 characters. The 24
    // characters taken end with the blank before the number.
    EXPECT_EQ(text.substr(12, 24), " [INFO] [DBLOCK] loaded ");
    size_t firstEnd = text.find('\n');
    EXPECT_EQ(text.substr(firstEnd - 1, 2), "3\n");
    EXPECT_NE(text.find(" [WARNING] second\n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(ProgramLog, OverlongMessageIsCutButStillOneLine) {
    ScopedTempDir dir;
    ASSERT_EQ(OpenLogSem(), (APIRET)NO_ERROR);
    std::string big(10000, 'x');
    ASSERT_EQ(LogOut(LOG_ERROR, "%s", big.c_str()), 1);
    std::string text = ReadFileBytes("QUILLET.LOG");
    EXPECT_LE(text.size(), 4095u);
    EXPECT_EQ(text.back(), '\n');
    // The first line end is also the last byte, so the cut took message text and not the newline.
    // The 4095 bytes include the stamp and the tag.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST(ProgramLog, AFullLogBecomesThePreviousOneAndOnlyOneIsKept) {
    ScopedTempDir dir;
    ASSERT_EQ(OpenLogSem(), (APIRET)NO_ERROR);
    LogLevel = 2;
    // Each line written below takes 70 bytes: 12 of stamp, 8 for " [INFO] ", 49 of message and the
    // newline. 28 of them make 1960 bytes and a 29th would pass 2000, which is why a full previous
    // log must lie between 1900 and 2000.
    LogSizeLimit = 2000;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(LogOut(LOG_INFO, "line %03d %s", i, std::string(40, 'x').c_str()), 1);
    LogSizeLimit = LOG_SIZE_LIMIT;
    std::string now = ReadFileBytes("QUILLET.LOG"), before = ReadFileBytes("QUILLET.LOG.1");
    EXPECT_LE(now.size(), 2000u);
    EXPECT_GT(before.size(), 1900u);
    EXPECT_LE(before.size(), 2000u);
    EXPECT_FALSE(std::filesystem::exists("QUILLET.LOG.2"));
    // The two files hold the newest lines, the previous one up to the first of the current one.
    EXPECT_NE(now.find("line 199"), std::string::npos);
    size_t first = now.find("line ") + 5;
    int firstNow = std::stoi(now.substr(first, 3));
    EXPECT_NE(before.find("line " + std::to_string(firstNow - 1)), std::string::npos);
    CloseLogSem();
}

// A full disk (here the file size limit, which makes the kernel take part of a write and refuse
// the rest) leaves no piece of a line behind for the next line to run on from.
TEST(ProgramLog, ALineTheDiskTakesOnlyPartOfLeavesNoPieceBehind) {
    ScopedTempDir dir;
    ASSERT_EQ(OpenLogSem(), (APIRET)NO_ERROR);
    LogLevel = 2;
    ASSERT_EQ(LogOut(LOG_INFO, "before the disk filled"), 1);
    const std::string before = ReadFileBytes("QUILLET.LOG");
    int cutShort = -1;
    {
        // 20 bytes of room take the 12-character stamp and a little more, but not the whole line,
        // so the write is cut in the middle and not refused outright. The limit ends with this
        // block; the checks and the next LogOut need it gone.
        ScopedFileSizeLimit full(before.size() + 20);
        ASSERT_TRUE(full.Set());
        cutShort = LogOut(LOG_ERROR, "a line longer than the room that is left on the disk");
    }
    EXPECT_EQ(cutShort, 0);
    EXPECT_EQ(ReadFileBytes("QUILLET.LOG"), before);
    ASSERT_EQ(LogOut(LOG_INFO, "after room was made"), 1);
    const std::string after = ReadFileBytes("QUILLET.LOG");
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    const std::string last = after.substr(before.size());
    EXPECT_NE(last.find("[INFO] after room was made\n"), std::string::npos) << last;
    // A single newline, at the very end, shows that the new line starts right where the earlier
    // text stopped, with no remains of the failed one before it.
    EXPECT_EQ(last.find('\n'), last.size() - 1) << last;
    CloseLogSem();
}

TEST(ProgramLog, SemLogHasNoTagAndNoLevelFilter) {
    ScopedTempDir dir;
    ASSERT_EQ(OpenLogSem(), (APIRET)NO_ERROR);
    // At this level LogOut drops even errors, so a line in SEM.LOG shows that WriteSemLog does not
    // consult it.
    LogLevel = 0;
    ASSERT_EQ(WriteSemLog("lock %d", 42), 1);
    std::string text = ReadFileBytes("SEM.LOG");
    EXPECT_EQ(text.substr(12), " lock 42\n");
    LogLevel = 2;
}

TEST(DebugPipe, WithoutAPipeDisplayOutOnlyFormats) {
    // With no pipe open the result is the length of the formatted text, here the 9 characters of
    // "abc 12345"; with a pipe open it is 0, as the next test shows.
    EXPECT_EQ(DisplayOut("abc %d", 12345), 9);
}

TEST(DebugPipe, ListenerReceivesTextAndClientDone) {
    ScopedTempDir dir;
    // Set before the pipe name is turned into a path, so that the socket bound here is the one
    // OpenDebugPipe looks for.
    setenv("QUILLET_RUNTIME_DIR", dir.path().c_str(), 1);
    char path[512];
    ASSERT_EQ(DosPipePath("\\PIPE\\DBG", path, sizeof path), (APIRET)NO_ERROR);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(listener, (sockaddr *)&addr, sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    // The socket must already be listening, or the connection is refused. Accepting afterwards
    // does not block, because the kernel completes the connection from the backlog.
    ASSERT_EQ(OpenDebugPipe(), 0u);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(DisplayOut("hello %s", "pipe"), 0);
    CloseDebugPipe();
    EXPECT_EQ(DisplayOut("after"), 5); // closed: formatting only, nothing written
    std::string received;
    char buf[256];
    // One read may return only part of the text, so the loop goes on until the end of the stream,
    // which comes once CloseDebugPipe has closed the other side.
    ssize_t n;
    while ((n = read(peer, buf, sizeof buf)) > 0) received.append(buf, (size_t)n);
    // The text and the closing message arrive back to back: neither a line end nor a zero byte is
    // sent between them.
    EXPECT_EQ(received, "hello pipeClient Done");
    close(peer);
    close(listener);
    unsetenv("QUILLET_RUNTIME_DIR");
}

TEST(DebugPipe, MissingPipeFailsTheOpen) {
    ScopedTempDir dir;
    setenv("QUILLET_RUNTIME_DIR", dir.path().c_str(), 1);
    // The new directory holds no socket to connect to, so the open reports 1 where success is 0.
    EXPECT_EQ(OpenDebugPipe(), 1u);
    unsetenv("QUILLET_RUNTIME_DIR");
}

} // namespace
