// The real program run by the system tests from outside (program_crash_test.cpp,
// stress_test.cpp): started headless on a data directory with test code loaded into it, closed as
// its Exit command closes it (SIGTERM), waited for with a bound (every thread's stack taken when it
// hangs) or killed with SIGKILL.
#ifndef TESTS_SYSTEM_PROGRAMRUN_H
#define TESTS_SYSTEM_PROGRAMRUN_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <limits.h>

#include "dblock/subs.h"
#include "profile/settings.h"
#include "support/storecheck.h"
#include "support/wait.h"

namespace programrun {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline std::string Tail(const std::string &path, size_t bytes = 3000)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string all = s.str();
    return all.size() > bytes ? "..." + all.substr(all.size() - bytes) : all;
}

// One run of the program: its output goes to a file of its own beside the data directory.
class Program {
  public:
    // preload: test code loaded into the program (LD_PRELOAD), with its settings in env; ready: a
    // file the test code writes when the program has nothing left to do.
    Program(const std::string &home, const std::string &out, const std::string &preload,
            const std::vector<std::pair<std::string, std::string>> &env, const std::string &ready)
        : stacks_(out + ".stacks"), ready_(ready)
    {
        started_ = Clock::now();
        unlink(ready.c_str());
        pid_ = fork();
        if (pid_ == 0) {
            setenv("LD_PRELOAD", preload.c_str(), 1);
            for (const auto &[name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            // The test code comes before the sanitizer runtime the program is built with.
            const char *asan = std::getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
            setenv("QUILLET_HOME", home.c_str(), 1);
            setenv("QUILLET_HEADLESS", "1", 1);
            execl(QUILLET_PROGRAM, QUILLET_PROGRAM, (char *)nullptr);
            _exit(127);
        }
    }
    ~Program()
    {
        if (Running())
            Kill();
    }
    bool Running()
    {
        if (pid_ <= 0 || ended_)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            status_ = status;
        }
        return !ended_;
    }
    // SIGKILL; true when it hit a running program.
    bool Kill()
    {
        if (!Running())
            return false;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        status_ = status;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    // SIGTERM, which the program takes as its Exit command once it has set itself up for it (a
    // SIGTERM before that would end it at once, as any program): sent when the process blocks it.
    void Close()
    {
        WaitUntil([this] { return !Running() || BlocksSigterm(); }, kServerSeconds);
        if (Running())
            kill(pid_, SIGTERM);
    }
    // Waits for the program to end by itself; its exit code, or -1 when it ended by a signal or
    // had to be killed by the watchdog (Ending() says which).
    int WaitExit(double seconds)
    {
        if (!WaitUntil([this] { return !Running(); }, seconds)) {
            ending_ = "it did not end within " + std::to_string((int)seconds) + " s and was killed";
            // Where it hangs: every thread's stack, when a debugger is there to take them.
            if (!stacks_.empty() && access("/usr/bin/gdb", X_OK) == 0) {
                std::string command = "/usr/bin/gdb -batch -p " + std::to_string(pid_) +
                                      " -ex 'thread apply all bt' >" + stacks_ + " 2>&1";
                if (std::system(command.c_str()) == 0)
                    ending_ += " (its threads: " + stacks_ + ")";
            }
            Kill();
            return -1;
        }
        if (WIFSIGNALED(status_))
            ending_ = std::string("it ended by signal ") + strsignal(WTERMSIG(status_));
        else
            ending_ = "it ended with exit code " + std::to_string(WEXITSTATUS(status_));
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    const std::string &Ending() const { return ending_; }
    double Age() const { return Seconds(Clock::now() - started_); }
    // The windows are open and the program has nothing left to do.
    bool Ready() const { return access(ready_.c_str(), F_OK) == 0; }
    std::string ReadyText() const { return Tail(ready_, 100); }

  private:
    bool BlocksSigterm() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigBlk:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
        return false;
    }
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string ending_, stacks_, ready_;
    Clock::time_point started_;
};


// Waits until moment (seconds from mark) without spinning the processor; the moment is a chosen
// kill time, not a wait for work.
inline void WaitFor(Clock::time_point mark, double moment)
{
    WaitUntil([&] { return Seconds(Clock::now() - mark) >= moment; }, moment + 1);
}

// The data directory as a user leaves it after the first-run welcome and subscribing: news server 0
// is 127.0.0.1 at port (online at start), new headers are fetched "On program start", the queue is
// saved and loaded without asking, closing asks nothing; adjust changes more settings before they
// are saved. The groups are subscribed in a book of that name. Done with the library's own
// settings and store code, in the test's process; false when a step failed.
inline bool PrepareDataDirectory(const std::string &home, unsigned short port, const std::string &book,
                                 const std::vector<std::string> &groups, void (*adjust)() = nullptr)
{
    char old[PATH_MAX];
    if (!getcwd(old, sizeof old) || chdir(home.c_str()) != 0)
        return false;
    bool ok = RestoreProgramSettings() == 1;
    ServerRecord &news = Servers[0];
    news.flags |= SERVER_DEFINED;
    std::snprintf(news.name, sizeof news.name, "Private INN");
    std::snprintf(news.alias, sizeof news.alias, "Private INN");
    std::snprintf(news.host, sizeof news.host, "127.0.0.1");
    news.port = port;
    news.onlineAtStart = 1;
    news.newGroupsAtStart = 0;
    Globals.firstRun = 0;
    Globals.autoHeaders = 0; /* "On program start" */
    Globals.queueSavePolicy = 0;
    Globals.queueLoadPolicy = 0;
    Globals.confirmations[0] &= (UCHAR) ~(CONFIRM0_SHUTDOWN | CONFIRM0_CLOSE_UNSENT);
    if (adjust)
        adjust();
    ok = ok && SaveProgramSettings() == 1;
    if (chdir(old) != 0 || !ok || !OpenStoreAt(home))
        return false;
    SubsTree *tree = nullptr;
    HEV ev = NULLHANDLE;
    if (!LockSubsData(&tree, &ev)) {
        CloseStore();
        return false;
    }
    SubsNode *parent = AddSubsNode(tree, tree->nodes[0], book.c_str(), 1, NODE_BOOK);
    ok = parent != nullptr;
    for (const std::string &g : groups)
        ok = ok && AddSubsNode(tree, parent, g.c_str(), 1, NODE_GROUP) != nullptr;
    ok = ok && SaveSubsFile(tree, SUBS_FILE);
    UnlockSubsData(tree);
    CloseStore();
    return ok;
}

}  // namespace programrun

#endif
