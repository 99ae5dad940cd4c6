// The real program under stress: `quillet` (headless, with the sanitizers of its build) against the
// private INN, driven by the scripted user's "stress" scenario (drive_stress.cpp): all headers of a
// big group fetched again and the connections killed, the queue killed, offline and online in the
// middle, retrievals cancelled, posts sent and binaries decoded, and Exit in the middle of work. From
// outside, some runs are killed with SIGKILL at a random moment, and in some the news server goes
// away and comes back under the program (its connections cut and new ones refused for a while), or
// accepts connections without greeting for a while: the program reaches INN through a relay in
// this process. Every run
// must end (bounded waits; a hang names every thread's stack), no sanitizer may report, the store
// must check clean after every run (CheckStore) and no group may lose headers it had; every post
// the user sent must reach the server by the end, after a last quiet start that runs what is left.
//
// QUILLET_STRESS_ITERATIONS (default 4) sets the number of runs, QUILLET_STRESS_SEED the first
// seed (default: from the clock; a failure names the seeds, and the data directory is kept).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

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
using programrun::Tail;

const int kBigGroupArticles = 2500;
const int kSmallGroupArticles = 12;

// A TCP relay on loopback from a port of its own to the news server: the program's news server.
// Down, it cuts every connection and refuses new ones, as a server that was stopped; up again, it
// listens on the same port. Mute, it accepts new connections but never greets on them, as an
// overloaded server (those are closed when it is up again); the others go on.
class Relay {
  public:
    explicit Relay(unsigned short target) : target_(target)
    {
        Listen();
        thread_ = std::thread([this] { Loop(); });
    }
    ~Relay()
    {
        quit_ = true;
        thread_.join();
        CloseAll();
    }
    enum Mode { Up, Down, Mute };
    unsigned short Port() const { return port_; }
    void Set(Mode mode) { want_ = mode; }

  private:
    void Listen()
    {
        // Close-on-exec, every socket: a program started meanwhile must not keep the port listening.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        if (bind(listener_, (sockaddr *)&a, sizeof a) != 0 || listen(listener_, 16) != 0) {
            close(listener_);
            listener_ = -1;
            return;
        }
        socklen_t len = sizeof a;
        getsockname(listener_, (sockaddr *)&a, &len);
        port_ = ntohs(a.sin_port);
    }
    void CloseAll()
    {
        if (listener_ >= 0)
            close(listener_);
        listener_ = -1;
        for (auto &[a, b] : pairs_) {
            close(a);
            close(b);
        }
        pairs_.clear();
        CloseHeld();
    }
    void CloseHeld()
    {
        for (int fd : held_)
            close(fd);
        held_.clear();
    }
    int Connect() const
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(target_);
        if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    void Loop()
    {
        while (!quit_) {
            const Mode mode = want_;
            if (mode == Down && listener_ >= 0)
                CloseAll();
            if (mode != Down && listener_ < 0)
                Listen();
            if (mode != Mute && !held_.empty())
                CloseHeld();
            std::vector<pollfd> fds;
            if (listener_ >= 0)
                fds.push_back({listener_, POLLIN, 0});
            for (auto &[a, b] : pairs_) {
                fds.push_back({a, POLLIN, 0});
                fds.push_back({b, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            size_t at = 0;
            if (listener_ >= 0 && (fds[at++].revents & POLLIN)) {
                int in = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                int out = in >= 0 && mode != Mute ? Connect() : -1;
                if (in >= 0 && mode == Mute)
                    held_.push_back(in);
                else if (out >= 0)
                    pairs_.push_back({in, out});
                else if (in >= 0)
                    close(in);
            }
            std::vector<std::pair<int, int>> kept;
            for (size_t p = 0; p < (fds.size() - at) / 2; ++p) {
                auto [a, b] = pairs_[p];
                bool alive = Pump(fds[at + 2 * p], a, b) && Pump(fds[at + 2 * p + 1], b, a);
                if (alive) {
                    kept.push_back({a, b});
                } else {
                    close(a);
                    close(b);
                }
            }
            for (size_t p = (fds.size() - at) / 2; p < pairs_.size(); ++p)
                kept.push_back(pairs_[p]);
            pairs_ = kept;
        }
    }
    static bool Pump(const pollfd &f, int from, int to)
    {
        if (!(f.revents & (POLLIN | POLLHUP | POLLERR)))
            return true;
        char buf[65536];
        ssize_t n = read(from, buf, sizeof buf);
        if (n <= 0)
            return false;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buf + done, n - done);
            if (w <= 0)
                return false;
            done += w;
        }
        return true;
    }

    unsigned short target_, port_ = 0;
    int listener_ = -1;
    std::vector<std::pair<int, int>> pairs_;
    std::vector<int> held_;
    std::atomic<Mode> want_{Up};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// The lines of a report file starting with prefix, the prefix taken off.
std::vector<std::string> LinesWith(const std::string &path, const std::string &prefix)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line.substr(prefix.size()));
    return out;
}

bool SanitizerReported(const std::string &output)
{
    for (const char *mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                             "WARNING: ThreadSanitizer", "ERROR: UndefinedBehaviorSanitizer"})
        if (output.find(mark) != std::string::npos)
            return true;
    return false;
}

class ProgramStress : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_NET_SERVERS(env_);
        port_ = (unsigned short)std::stoi(env_.at("QUILLET_TEST_NNTP_PORT"));
        char tmpl[] = "/tmp/quillet-stress-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        home_ = base_ + "/home";
        ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
        std::string prefix = "quillet.s" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
        big_ = prefix + ".big";
        small_ = prefix + ".small";
    }
    void TearDown() override
    {
        if (!base_.empty() && !HasFailure())
            std::filesystem::remove_all(base_);
        else if (!base_.empty())
            std::printf("the data directory and the program's output are kept: %s\n", base_.c_str());
    }

    // Articles put on the news server over one connection: count text articles to group, or (parts
    // > 0) one uuencoded binary in that many parts.
    void Post(const std::string &group, int count, int parts = 0)
    {
        NetChannel ch;
        ASSERT_TRUE(NetChannelInit(&ch, 0));
        ASSERT_TRUE(NetConnect(&ch, "127.0.0.1", port_, 10));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&ch, line));
        std::vector<std::string> bodies;
        for (int i = 1; i <= count; ++i)
            bodies.push_back("Subject: article " + std::to_string(i) + "\r\n\r\nbody " + std::to_string(i) + "\r\n");
        for (int p = 1; p <= parts; ++p) {
            std::string body = "Subject: picture.bin (" + std::to_string(p) + "/" + std::to_string(parts) + ")\r\n\r\n";
            if (p == 1)
                body += "begin 644 picture.bin\r\n";
            for (int l = 0; l < 30; ++l)
                body += "M" + std::string(60, (char)('!' + (p * 7 + l) % 60)) + "\r\n";
            if (p == parts)
                body += "`\r\nend\r\n";
            bodies.push_back(body);
        }
        for (const std::string &b : bodies) {
            ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
            std::string article = "From: Tester <t@quillet.test>\r\nNewsgroups: " + group + "\r\n" + b + ".\r\n";
            ASSERT_TRUE(NetSendBytes(&ch, article.data(), article.size()));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "240") << line;
        }
        NetChannelClose(&ch);
    }

    // The subjects of group's articles on the news server.
    std::vector<std::string> ServerSubjects(const std::string &group)
    {
        std::vector<std::string> subjects;
        NetChannel ch;
        EXPECT_TRUE(NetChannelInit(&ch, 0));
        EXPECT_TRUE(NetConnect(&ch, "127.0.0.1", port_, 10));
        char line[NET_LINE_MAX + 1];
        EXPECT_TRUE(ReadServerLine(&ch, line));
        EXPECT_TRUE(SendServerCommand(&ch, FALSE, "GROUP %s\r\n", group.c_str()));
        EXPECT_TRUE(ReadServerLine(&ch, line));
        EXPECT_TRUE(SendServerCommand(&ch, FALSE, "XOVER 1-\r\n"));
        if (ReadServerLine(&ch, line) && std::string(line).substr(0, 3) == "224")
            while (ReadServerLine(&ch, line) && std::string(line) != ".") {
                std::string l = line;
                size_t a = l.find('\t'), b = a == std::string::npos ? a : l.find('\t', a + 1);
                if (b != std::string::npos)
                    subjects.push_back(l.substr(a + 1, b - a - 1));
            }
        NetChannelClose(&ch);
        return subjects;
    }

    std::string Path(const std::string &what, int run) const { return base_ + "/run-" + std::to_string(run) + what; }

    Program Start(int run, unsigned seed, int steps)
    {
        return Program(home_, Path(".out", run), QUILLET_DRIVER,
                       {{"QUILLET_DRIVE", "stress"},
                        {"QUILLET_DRIVE_REPORT", Path(".report", run)},
                        {"QUILLET_DRIVE_GROUPS", big_ + "," + small_},
                        {"QUILLET_DRIVE_SEED", std::to_string(seed)},
                        {"QUILLET_DRIVE_STEPS", std::to_string(steps)},
                        {"QUILLET_DRIVE_STEP_SECONDS", "60"},
                        {"QUILLET_RUNTIME_DIR", base_ + "/run"}},
                       "");
    }

    std::map<std::string, std::string> env_;
    unsigned short port_ = 0;
    std::string base_, home_, big_, small_;
};

TEST_F(ProgramStress, KillsOfflineCancelsExitsAndServerRestartsNeverHangCrashOrLoseData)
{
    ASSERT_TRUE(NewTestGroup(env_, big_));
    ASSERT_TRUE(NewTestGroup(env_, small_));
    Post(big_, kBigGroupArticles);
    Post(small_, kSmallGroupArticles, 3);
    if (HasFatalFailure())
        return;
    Relay relay(port_);
    ASSERT_NE(relay.Port(), 0);
    // News server 0 is the relay; posts go out under a name and address.
    ASSERT_TRUE(programrun::PrepareDataDirectory(home_, relay.Port(), "Stress", {big_, small_}, [] {
        std::snprintf(Globals.emailAddress, sizeof Globals.emailAddress, "t@quillet.test");
        std::snprintf(Globals.realName, sizeof Globals.realName, "Tess Tester");
    }));
    mkdir((base_ + "/run").c_str(), 0700);

    const char *n = std::getenv("QUILLET_STRESS_ITERATIONS");
    const int iterations = n && *n ? std::atoi(n) : 4;
    const char *s = std::getenv("QUILLET_STRESS_SEED");
    const unsigned first = s && *s ? (unsigned)std::atol(s) : (unsigned)std::time(nullptr) % 100000;
    std::map<std::string, unsigned long> had;
    std::vector<std::string> posts;
    std::string summary;
    for (int run = 0; run <= iterations; ++run) {
        // The last run is quiet: it runs what the others left queued, fetches all headers of the big
        // group once more and closes.
        const bool last = run == iterations;
        const unsigned seed = first + run;
        std::mt19937 random(seed);
        const bool killed = !last && random() % 2 == 0;
        const bool bounce = !last && random() % 3 == 0;
        const bool mute = random() % 2 == 0;
        char moment[200];
        std::snprintf(moment, sizeof moment, "run %d (seed %u)%s%s", run, seed, killed ? ", killed" : "",
                      bounce ? (mute ? ", news server silent for a while" : ", news server restarted") : "");
        SCOPED_TRACE(moment);
        Program p = Start(run, seed, last ? -1 : 4);
        const Clock::time_point start = Clock::now();
        if (bounce) {
            programrun::WaitFor(start, 2 + random() % 12000 / 1000.0);
            relay.Set(mute ? Relay::Mute : Relay::Down);
            programrun::WaitFor(Clock::now(), 0.5 + random() % 3000 / 1000.0);
            relay.Set(Relay::Up);
        }
        int rc = -1;
        bool hit = false;
        if (killed) {
            programrun::WaitFor(start, 1 + random() % 20000 / 1000.0);
            hit = p.Kill();
            if (!hit) {
                rc = p.WaitExit(1);
                EXPECT_EQ(rc, 0) << p.Ending() << "\noutput:\n" << Tail(Path(".out", run));
            }
        } else {
            rc = p.WaitExit(240);
            EXPECT_EQ(rc, 0) << p.Ending() << "\noutput:\n" << Tail(Path(".out", run)) << "\nreport:\n"
                             << Tail(Path(".report", run));
            EXPECT_FALSE(LinesWith(Path(".report", run), "end").empty()) << "the driver did not finish";
        }
        const std::string output = Tail(Path(".out", run), 1 << 20);
        EXPECT_FALSE(SanitizerReported(output)) << output;
        for (const std::string &f : LinesWith(Path(".report", run), "FAIL "))
            ADD_FAILURE() << "driver: " << f << "\nreport:\n" << Tail(Path(".report", run));
        for (const std::string &post : LinesWith(Path(".report", run), "fact post="))
            posts.push_back(post);
        std::string report;
        std::map<std::string, CheckedGroup> found;
        EXPECT_TRUE(CheckStore(home_, report, &found)) << report;
        for (const std::string &g : {big_, small_}) {
            EXPECT_GE(found[g].headers, had[g]) << g << " lost headers it had";
            had[g] = std::max(had[g], found[g].headers);
        }
        summary += std::string(moment) + ": " + (hit ? "killed" : "exit " + std::to_string(rc)) + ", " +
                   std::to_string(found[big_].headers) + " and " + std::to_string(found[small_].headers) + " headers;";
        for (const std::string &fact : LinesWith(Path(".report", run), "fact "))
            summary += " " + fact;
        summary += "\n";
        if (HasFailure())
            break;
    }
    std::printf("%s", summary.c_str());
    if (HasFailure())
        return;
    // Every post the user sent was delivered by the end: none lost in the queue.
    std::vector<std::string> onServer = ServerSubjects(small_);
    for (const std::string &post : posts)
        EXPECT_NE(std::find(onServer.begin(), onServer.end(), post), onServer.end()) << post << " never reached the server";
    EXPECT_EQ(had[big_], (unsigned long)kBigGroupArticles) << "the quiet last run stored every header of the big group";
}

}  // namespace
