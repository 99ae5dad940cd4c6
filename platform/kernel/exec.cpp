// Starting programs: an argument vector handed to posix_spawn, never a shell, so arguments
// arrive exactly as given. The program is looked up on PATH first, so that one that cannot be
// started is reported as such instead of as a child that exits with 127.
#include <pm/kernel.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace {

bool Runnable(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file argv[0] names: itself when it holds a '/', else the first runnable match on PATH.
APIRET Resolve(const char *prog, std::string &path) {
    if (std::strchr(prog, '/')) {
        path = prog;
        struct stat st {};
        if (stat(prog, &st) != 0) return ERROR_FILE_NOT_FOUND;
        return Runnable(path) ? NO_ERROR : ERROR_ACCESS_DENIED;
    }
    const char *env = std::getenv("PATH");
    std::string dirs = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        path = (dir.empty() ? std::string(".") : dir) + '/' + prog;
        if (Runnable(path)) return NO_ERROR;
        if (colon == std::string::npos) return ERROR_FILE_NOT_FOUND;
        start = colon + 1;
    }
}

void FillResult(int status, PRESULTCODES pres) {
    if (!pres) return;
    if (WIFSIGNALED(status)) {
        pres->codeTerminate = 1;
        pres->codeResult = static_cast<ULONG>(WTERMSIG(status));
    } else {
        pres->codeTerminate = 0;
        pres->codeResult = static_cast<ULONG>(WEXITSTATUS(status));
    }
}

APIRET Reap(pid_t pid, PRESULTCODES pres) {
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r >= 0) break;
        if (errno != EINTR) return ERROR_WAIT_NO_CHILDREN;
    }
    FillResult(status, pres);
    return NO_ERROR;
}

}  // namespace

extern "C" APIRET DosExecProgram(ULONG execFlag, const char *const argv[], PRESULTCODES pres) {
    if (!argv || !argv[0] || !*argv[0] || !pres || (execFlag != EXEC_SYNC && execFlag != EXEC_ASYNC))
        return ERROR_INVALID_PARAMETER;
    std::string path;
    if (APIRET rc = Resolve(argv[0], path)) return rc;

    // The child starts with default signal handling and nothing blocked, whatever this process
    // does with SIGPIPE and friends.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int err = posix_spawn(&pid, path.c_str(), nullptr, &attr, const_cast<char *const *>(argv), environ);
    posix_spawnattr_destroy(&attr);
    switch (err) {
    case 0: break;
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    default: return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (execFlag == EXEC_ASYNC) {
        pres->codeTerminate = static_cast<ULONG>(pid);
        pres->codeResult = 0;
        return NO_ERROR;
    }
    return Reap(pid, pres);
}

// pid 0 waits for any child.
extern "C" APIRET DosWaitChildProcess(PID pid, PRESULTCODES pres) {
    return Reap(pid == 0 ? -1 : static_cast<pid_t>(pid), pres);
}
