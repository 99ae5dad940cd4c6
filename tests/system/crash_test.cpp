// The store survives a SIGKILL at any moment of its work: a driver that fetches headers from the
// private INN through the task queue, purges, compacts and saves is killed twenty times at moments
// spread over those stages; after each kill every store file loads (the old or the new version,
// never a torn one), the group files agree with one another, no more than the work since the last
// save is lost, and the next run repeats the interrupted work.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/netenv.h"
#include "nntp/netline.h"
#include "support/storecheck.h"
#include "support/wait.h"

namespace {

// Articles posted to each group; every tenth is cross-posted to the next group as well.
const int kArticles = 1000;

// The driver as a child process whose output is read line by line.
class Driver {
  public:
    Driver(const std::string &dataDir, const std::string &port, int cycles, const std::vector<std::string> &groups)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> args = {QUILLET_STORE_DRIVER, dataDir, port, std::to_string(cycles)};
        args.insert(args.end(), groups.begin(), groups.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Driver()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    // Reads lines until one starts with prefix (true) or the driver ends or the time is up.
    bool WaitForLine(const std::string &prefix, double seconds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
        for (;;) {
            size_t nl;
            while ((nl = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                lines_.push_back(line);
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, (int)left.count()) <= 0)
                continue;
            char chunk[4096];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer_.append(chunk, (size_t)n);
        }
    }
    void Kill()
    {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
    }
    int Wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::vector<std::string> &Lines() const { return lines_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string buffer_;
    std::vector<std::string> lines_;
};

class StoreCrash : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_NET_SERVERS(env_);
        port_ = env_.at("QUILLET_TEST_NNTP_PORT");
        char tmpl[] = "/tmp/quillet-crash-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string prefix = "quillet.k" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
        for (const char *g : {"one", "two", "three"})
            groups_.push_back(prefix + "." + g);
    }
    void TearDown() override
    {
        if (!dir_.empty() && !HasFailure())
            std::filesystem::remove_all(dir_);
        else if (!dir_.empty())
            std::printf("the data directory is kept: %s\n", dir_.c_str());
    }
    // count articles to group over one connection, every tenth cross-posted to also.
    void Post(const std::string &group, const std::string &also, int count)
    {
        NetChannel ch;
        ASSERT_TRUE(NetChannelInit(&ch, 0));
        ASSERT_TRUE(NetConnect(&ch, "127.0.0.1", (USHORT)std::stoi(port_), 10));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&ch, line));
        for (int i = 1; i <= count; ++i) {
            ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
            std::string article = "From: Tester <t@quillet.test>\r\nNewsgroups: " + group +
                                  (i % 10 == 0 ? "," + also : "") + "\r\nSubject: article " + std::to_string(i) +
                                  "\r\n\r\nbody " + std::to_string(i) + "\r\n.\r\n";
            ASSERT_TRUE(NetSendBytes(&ch, article.data(), article.size()));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "240") << line;
        }
        NetChannelClose(&ch);
    }
    std::map<std::string, std::string> env_;
    std::string port_, dir_;
    std::vector<std::string> groups_;
};

TEST_F(StoreCrash, TwentyKillsDuringFetchPurgeCompactAndSaveLeaveAWholeStore)
{
    for (size_t g = 0; g < groups_.size(); ++g)
        ASSERT_TRUE(NewTestGroup(env_, groups_[g]));
    for (size_t g = 0; g < groups_.size(); ++g) {
        Post(groups_[g], groups_[(g + 1) % groups_.size()], kArticles);
        if (HasFatalFailure())
            return;
    }

    // What the last complete save held per group: nothing is lost behind it.
    std::map<std::string, unsigned long> saved;
    const char *stages[] = {"fetch", "purge", "compact", "save"};
    for (int run = 0; run < 20; ++run) {
        Driver driver(dir_, port_, 0, groups_);
        // Stages in turn, four kills in a run's second cycle, after 0 to 57 ms.
        std::string stage = std::string("stage ") + stages[run % 4] + " " + std::to_string(run / 4 == 2 ? 2 : 1);
        int delay = (run * 19) % 60;
        bool reached = driver.WaitForLine(stage, kServerSeconds);
        if (reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        driver.Kill();
        std::string lines;
        for (const std::string &l : driver.Lines()) {
            lines += l + "\n";
            if (l.rfind("saved ", 0) == 0) {
                size_t sp = l.rfind(' ');
                saved[l.substr(6, sp - 6)] = std::stoul(l.substr(sp + 1));
            }
        }
        ASSERT_TRUE(reached) << "run " << run << " never reached \"" << stage << "\":\n" << lines;

        std::string report;
        std::map<std::string, CheckedGroup> found;
        EXPECT_TRUE(CheckStore(dir_, report, &found)) << "after the kill in " << stage << " + " << delay << " ms:\n"
                                                      << report << "driver:\n" << lines;
        for (const auto &[name, count] : saved)
            EXPECT_GE(found[name].headers, count) << name << " lost saved headers (kill in " << stage << ")";
        if (HasFailure())
            return;
    }

    // A run to its end after the last kill: the interrupted work is done again and all is whole.
    Driver last(dir_, port_, 1, groups_);
    bool done = last.WaitForLine("done", kServerSeconds);
    std::string lines;
    for (const std::string &l : last.Lines())
        lines += l + "\n";
    ASSERT_TRUE(done) << "the last run did not end:\n" << lines;
    EXPECT_EQ(last.Wait(), 0) << lines;
    std::string report;
    std::map<std::string, CheckedGroup> found;
    EXPECT_TRUE(CheckStore(dir_, report, &found)) << report << "driver:\n" << lines;
    for (const std::string &g : groups_) {
        EXPECT_EQ(found[g].high, kArticles + kArticles / 10) << g << "\ndriver:\n" << lines;
        EXPECT_GT(found[g].headers, 0u) << g;
    }
}

} // namespace
