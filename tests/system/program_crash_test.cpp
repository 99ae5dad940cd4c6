// The real program survives a SIGKILL at any moment: `quillet` (host and library, headless) runs
// on a data directory pointed at the private INN, with three subscribed groups that it fetches
// new headers for by itself at every start. Their windows are open (the crash opener, loaded into
// the program, opens them as a double click would), so every close (SIGTERM closes the program as
// its Exit command does) purges, compacts and saves the groups before the program saves the rest.
// It is killed twenty times, at moments spread over fetching and merging the headers and over the
// closing's purging, compacting and saving, chosen from what can be seen from outside (a group's
// header file growing, a line in QUILLET.LOG) and from time offsets measured in a first clean run.
// After each kill the store must load whole (CheckStore: every file old or new, never torn, the
// group files agreeing with one another), nothing the last close saved may be missing, and the
// next start must load, finish the work the killed run left undone, and close normally.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dblock/groupinfo.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dblock/subs.h"
#include "net/netenv.h"
#include "nntp/netline.h"
#include "profile/settings.h"
#include "support/storecheck.h"
#include "support/wait.h"

#include "programrun.h"

namespace {

using programrun::Clock;
using programrun::Program;
using programrun::Seconds;
using programrun::Tail;
using programrun::WaitFor;

// Articles each group holds before the first start, and the new ones posted before every run.
const int kInitialArticles = 1000;
const int kArticlesPerRun = 100;
// Headers a group keeps when its window closes: every close purges the older ones (and the
// compaction then rewrites the cross-reference file without them).
const long kKeep = 800;
// Every tenth article is cross-posted to the next group.
const int kCrossEvery = 10;

// Header records in the data directory's group header files (HEADERS/*.IDX), summed: how far the
// merges have got, as seen from outside. A file caught in the middle of a write counts its whole
// records only.
long StoredRecords(const std::string &home)
{
    long records = 0;
    std::string dir = home + "/HEADERS";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return 0;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".IDX") != 0)
            continue;
        struct stat st;
        if (stat((dir + "/" + name).c_str(), &st) == 0 && st.st_size > GROUPINFO_SIZE)
            records += (long)(st.st_size - GROUPINFO_SIZE) / HEADER_RECORD_SIZE;
    }
    closedir(d);
    return records;
}

// The lines QUILLET.LOG gains from now on.
class LogWatch {
  public:
    explicit LogWatch(const std::string &path) : path_(path)
    {
        struct stat st;
        from_ = stat(path.c_str(), &st) == 0 ? (long)st.st_size : 0;
    }
    bool Seen(const std::string &text)
    {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(from_);
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return chunk.find(text) != std::string::npos;
    }

  private:
    std::string path_;
    long from_ = 0;
};

class ProgramCrash : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_NET_SERVERS(env_);
        port_ = env_.at("QUILLET_TEST_NNTP_PORT");
        char tmpl[] = "/tmp/quillet-pcrash-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        home_ = base_ + "/home";
        ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
        std::string prefix = "quillet.p" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
        for (const char *g : {"one", "two", "three"})
            groups_.push_back(prefix + "." + g);
        expected_.assign(groups_.size(), 0);
    }
    void TearDown() override
    {
        if (!base_.empty() && !HasFailure())
            std::filesystem::remove_all(base_);
        else if (!base_.empty())
            std::printf("the data directory and the program's output are kept: %s\n", base_.c_str());
    }

    // count new articles to each group over one connection, every tenth cross-posted to the next
    // group; expected_ follows what each group then holds.
    void PostToAll(int count)
    {
        NetChannel ch;
        ASSERT_TRUE(NetChannelInit(&ch, 0));
        ASSERT_TRUE(NetConnect(&ch, "127.0.0.1", (USHORT)std::stoi(port_), 10));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&ch, line));
        for (size_t g = 0; g < groups_.size(); ++g) {
            size_t next = (g + 1) % groups_.size();
            for (int i = 1; i <= count; ++i) {
                bool cross = i % kCrossEvery == 0;
                ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
                ASSERT_TRUE(ReadServerLine(&ch, line));
                ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
                std::string article = "From: Tester <t@quillet.test>\r\nNewsgroups: " + groups_[g] +
                                      (cross ? "," + groups_[next] : "") + "\r\nSubject: article " +
                                      std::to_string(expected_[g] + 1) + "\r\n\r\nbody\r\n.\r\n";
                ASSERT_TRUE(NetSendBytes(&ch, article.data(), article.size()));
                ASSERT_TRUE(ReadServerLine(&ch, line));
                ASSERT_EQ(std::string(line).substr(0, 3), "240") << line;
                expected_[g]++;
                if (cross)
                    expected_[next]++;
            }
        }
        NetChannelClose(&ch);
    }
    long ExpectedRecords() const
    {
        long n = 0;
        for (long e : expected_)
            n += e;
        return n;
    }

    std::string Out(int run) const { return base_ + "/run-" + std::to_string(run) + ".out"; }
    std::string ReadyFile(int run) const { return base_ + "/run-" + std::to_string(run) + ".ready"; }
    std::string GroupList() const
    {
        std::string list;
        for (const std::string &g : groups_)
            list += (list.empty() ? "" : ",") + g;
        return list;
    }
    Program Start(int run)
    {
        return Program(home_, Out(run), QUILLET_CRASH_OPENER,
                       {{"QUILLET_CRASH_OPEN", GroupList()}, {"QUILLET_CRASH_READY", ReadyFile(run)}}, ReadyFile(run));
    }
    std::string Log() const { return Tail(home_ + "/QUILLET.LOG"); }

    // A start that fetches everything the server holds, with the groups' windows open, and closes
    // normally (the windows purge, compact and save their groups); checked afterwards.
    void CleanRun(int run, const std::string &why, double *fetchTime = nullptr, double *closeTime = nullptr)
    {
        Program p = Start(run);
        if (fetchTime) {
            long want = ExpectedRecords();
            WaitUntil([&] { return StoredRecords(home_) >= want || !p.Running(); }, 90);
            *fetchTime = p.Age();
        }
        bool fetched = WaitUntil([&] { return p.Ready() || !p.Running(); }, kServerSeconds) && p.Ready();
        Clock::time_point closing = Clock::now();
        p.Close();
        int rc = p.WaitExit(60);
        if (closeTime)
            *closeTime = Seconds(Clock::now() - closing);
        ASSERT_TRUE(fetched) << why << ": the start did not finish its work (" << StoredRecords(home_)
                             << " headers stored)\noutput:\n" << Tail(Out(run)) << "\nQUILLET.LOG:\n" << Log();
        EXPECT_EQ(p.ReadyText(), "ready " + std::to_string(groups_.size()) + "\n") << why;
        ASSERT_EQ(rc, 0) << why << ": the program did not close normally: " << p.Ending() << "\noutput:\n" << Tail(Out(run))
                         << "\nQUILLET.LOG:\n" << Log();
        std::string report;
        std::map<std::string, CheckedGroup> found;
        EXPECT_TRUE(CheckStore(home_, report, &found)) << why << ":\n" << report;
        for (size_t g = 0; g < groups_.size(); ++g) {
            EXPECT_EQ((long)found[groups_[g]].headers, std::min(expected_[g], kKeep)) << why << ": " << groups_[g];
            EXPECT_EQ(found[groups_[g]].high, expected_[g]) << why << ": " << groups_[g];
        }
    }

    std::map<std::string, std::string> env_;
    std::string port_, base_, home_;
    std::vector<std::string> groups_;
    std::vector<long> expected_;
};

TEST_F(ProgramCrash, TwentyKillsWhileFetchingPurgingCompactingAndSavingLeaveAStoreTheNextStartLoads)
{
    for (const std::string &g : groups_)
        ASSERT_TRUE(NewTestGroup(env_, g));
    PostToAll(kInitialArticles);
    if (HasFatalFailure())
        return;
    // Closing purges each group to the newest kKeep headers.
    ASSERT_TRUE(programrun::PrepareDataDirectory(home_, (unsigned short)std::stoi(port_), "Crash", groups_, [] {
        Globals.keepRecent = 1;
        Globals.keepRecentCount = kKeep;
    }));

    // The clean first run measures how long fetching (from the start) and closing take here.
    double fetchTime = 0, closeTime = 0;
    CleanRun(0, "the first, clean run", &fetchTime, &closeTime);
    if (HasFailure())
        return;
    std::printf("clean run: all headers stored after %.2f s, closed %.2f s after SIGTERM\n", fetchTime, closeTime);

    int landed = 0;
    std::string summary;
    for (int k = 0; k < 20; ++k) {
        Clock::time_point began = Clock::now();
        // What the last close saved: no kill may take any of it away.
        const std::vector<long> saved = expected_;
        PostToAll(kArticlesPerRun);
        if (HasFatalFailure())
            return;
        const long before = StoredRecords(home_);
        // Headers fetched and saved in the run before the kill: they must all be there after it
        // (the newest ones, which a purge keeps).
        bool fetchSaved = false;
        std::string moment;
        const int run = 1 + 2 * k;
        LogWatch log(home_ + "/QUILLET.LOG");
        Program p = Start(run);
        Clock::time_point start = Clock::now();
        char text[160];
        if (k < 10) {
            // While fetching and merging: every third kill as soon as a merge has reached a header
            // file, the others at a tenth to nine tenths of the measured fetch time.
            if (k % 3 == 0) {
                long grown = before + (k / 3 + 1) * kArticlesPerRun / 2;
                WaitUntil([&] { return StoredRecords(home_) >= grown || !p.Running(); }, kServerSeconds);
                moment = "fetching, once " + std::to_string(StoredRecords(home_) - before) + " new headers were stored";
            } else {
                double at = fetchTime * (k + 0.5) / 10.0;
                WaitFor(start, at);
                std::snprintf(text, sizeof text, "fetching, %.3f s after the start", at);
                moment = text;
            }
        } else {
            // While closing, when the group windows purge, compact and save their groups and the
            // program saves the rest: SIGTERM once all is fetched (or, for three kills, while the
            // merges still run, so that the queue is saved to OFFLINE.DAT); then the kill as the
            // log says a window's purge or compaction begins, or at a fraction of the measured
            // closing time.
            const int j = k - 10;
            const bool midFetch = j == 1 || j == 5 || j == 9;
            if (midFetch) {
                WaitUntil([&] { return StoredRecords(home_) > before || !p.Running(); }, kServerSeconds);
            } else {
                WaitUntil([&] { return p.Ready() || !p.Running(); }, kServerSeconds);
                fetchSaved = p.Ready();
            }
            Clock::time_point closing = Clock::now();
            p.Close();
            if (j % 2 == 0) {
                const std::string &group = groups_[(j / 2) % groups_.size()];
                // The log names the group by its key: the server's id byte, then the name.
                std::string line = (j % 4 == 0 ? "Purging [\x01" : "Compacting bodies for [\x01") + group + "]";
                bool seen = WaitUntil([&] { return log.Seen(line) || !p.Running(); }, kServerSeconds) && log.Seen(line);
                moment = std::string("closing, when the log said that ") + (j % 4 == 0 ? "purging " : "compacting ") +
                         group + " began" + (seen ? "" : " (it never did)");
            } else {
                double at = closeTime * (j + 0.5) / 10.0;
                WaitFor(closing, at);
                std::snprintf(text, sizeof text, "closing %s, %.3f s after SIGTERM",
                              midFetch ? "in the middle of fetching" : "after fetching", at);
                moment = text;
            }
        }
        bool hit = p.Kill();
        landed += hit;
        summary += "kill " + std::to_string(k + 1) + ": " + moment + (hit ? "" : " (the program had ended)") + "\n";
        SCOPED_TRACE("kill " + std::to_string(k + 1) + " " + moment);

        // The store as the kill left it: every file loads, nothing saved before is missing.
        std::string report;
        std::map<std::string, CheckedGroup> found;
        EXPECT_TRUE(CheckStore(home_, report, &found)) << report << "output:\n" << Tail(Out(run));
        for (size_t g = 0; g < groups_.size(); ++g) {
            long high = fetchSaved ? expected_[g] : saved[g];
            EXPECT_GE((long)found[groups_[g]].headers, std::min(high, kKeep)) << groups_[g] << " lost saved headers";
            EXPECT_GE(found[groups_[g]].high, high) << groups_[g] << " lost saved headers";
        }
        if (HasFailure()) {
            std::printf("%s", summary.c_str());
            return;
        }
        // The next start loads what the kill left, fetches what was left undone and closes.
        CleanRun(run + 1, "the start after kill " + std::to_string(k + 1) + " (" + moment + ")");
        std::snprintf(text, sizeof text, " [%.1f s]\n", Seconds(Clock::now() - began));
        summary.insert(summary.size() - 1, text);
        summary.pop_back();
        if (HasFailure()) {
            std::printf("%s", summary.c_str());
            return;
        }
    }
    std::printf("%s", summary.c_str());
    // Most kills must hit a running program, or the moments were not where the test meant them.
    EXPECT_GE(landed, 15) << summary;
}

} // namespace
