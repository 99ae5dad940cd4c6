// Starting programs from an argument vector: exit codes, signals, programs that cannot be
// started, and arguments that reach the program exactly as given (no shell in between).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <pm/kernel.h>

#include "ktest.h"

namespace {

// Runs real programs through DosExecProgram and checks the return code together with the two
// fields of RESULTCODES. A table of cases covers synchronous runs; separate tests cover argument
// passing, a script without an interpreter line, and an asynchronous start whose child is
// collected with DosWaitChildProcess. For an ended program codeTerminate is 0 after an ordinary
// exit and 1 after a signal, and codeResult is the exit status or the signal number. An
// asynchronous start puts the child's process id in codeTerminate instead.
struct ExecCase {
    const char *what;
    std::vector<const char *> argv;
    APIRET rc;
    ULONG codeTerminate;
    ULONG codeResult;
};

class KernelExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(KernelExec, ReportsHowTheProgramEnded) {
    const ExecCase &c = GetParam();
    std::vector<const char *> argv = c.argv;
    // The vector must end in a null pointer; adding it here lets the table rows leave it out.
    argv.push_back(nullptr);
    // No row expects 77, so a successful call that leaves a field unfilled fails the comparison.
    RESULTCODES res{77, 77};
    ASSERT_EQ(DosExecProgram(EXEC_SYNC, argv.data(), &res), c.rc);
    if (c.rc == NO_ERROR) {
        EXPECT_EQ(res.codeTerminate, c.codeTerminate);
        EXPECT_EQ(res.codeResult, c.codeResult);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, KernelExec,
    ::testing::Values(ExecCase{"True", {"/bin/true"}, NO_ERROR, 0, 0},
                      ExecCase{"False", {"/bin/false"}, NO_ERROR, 0, 1},
                      ExecCase{"FoundOnPath", {"true"}, NO_ERROR, 0, 0},
                      ExecCase{"ExitCode", {"/bin/sh", "-c", "exit 42"}, NO_ERROR, 0, 42},
                      ExecCase{"Killed", {"/bin/sh", "-c", "kill -TERM $$"}, NO_ERROR, 1, SIGTERM},
                      ExecCase{"MissingPath", {"/nonexistent/quillet-no-such-program"}, ERROR_FILE_NOT_FOUND, 0, 0},
                      ExecCase{"MissingOnPath", {"quillet-no-such-program"}, ERROR_FILE_NOT_FOUND, 0, 0},
                      ExecCase{"Directory", {"/tmp"}, ERROR_ACCESS_DENIED, 0, 0}),
    [](const ::testing::TestParamInfo<ExecCase> &info) { return info.param.what; });

// The script checks what it was given; through a shell command line the blanks, quotes and
// ';' would have split or run things.
TEST(KernelExecArguments, ArriveVerbatim) {
    ktest::TempDir dir;
    std::string marker = dir / "ran";
    std::string tricky = "a b; touch " + marker;
    const char *argv[] = {"/bin/sh",
                          "-c",
                          "[ $# -eq 3 ] && [ \"$1\" = \"$X1\" ] && [ \"$2\" = '$HOME' ] && [ \"$3\" = '' ]",
                          "sh",
                          tricky.c_str(),
                          "$HOME",
                          "",
                          nullptr};
    // The script compares $1 with this variable, so the expected text needs no quoting inside the
    // script itself.
    setenv("X1", tricky.c_str(), 1);
    RESULTCODES res{77, 77};
    ASSERT_EQ(DosExecProgram(EXEC_SYNC, argv, &res), NO_ERROR);
    unsetenv("X1");
    EXPECT_EQ(res.codeTerminate, 0u);
    EXPECT_EQ(res.codeResult, 0u);
    // The marker can exist only if a shell ran what follows the ';' in the first argument.
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST(KernelExecArguments, ScriptWithoutInterpreterLineIsNotRunByAShell) {
    ktest::TempDir dir;
    std::string script = dir / "script";
    std::ofstream(script) << "touch " << (dir / "ran") << "\n";
    chmod(script.c_str(), 0755);
    const char *argv[] = {script.c_str(), nullptr};
    RESULTCODES res;
    // execve refuses an executable text file without a "#!" line; execvp would then hand it to a
    // shell, which must not happen here.
    EXPECT_EQ(DosExecProgram(EXEC_SYNC, argv, &res), ERROR_BAD_FORMAT);
    EXPECT_NE(access((dir / "ran").c_str(), F_OK), 0);
}

TEST(KernelExecAsync, ReturnsTheChildAndWaitCollectsIt) {
    const char *argv[] = {"/bin/sh", "-c", "exit 7", nullptr};
    RESULTCODES res{0, 77};
    ASSERT_EQ(DosExecProgram(EXEC_ASYNC, argv, &res), NO_ERROR);
    PID pid = res.codeTerminate;
    EXPECT_GT(pid, 0u);
    RESULTCODES end{77, 77};
    ASSERT_EQ(DosWaitChildProcess(pid, &end), NO_ERROR);
    EXPECT_EQ(end.codeTerminate, 0u);
    EXPECT_EQ(end.codeResult, 7u);
    // The first wait already collected the child, so its id has nothing left to wait for.
    EXPECT_EQ(DosWaitChildProcess(pid, &end), ERROR_WAIT_NO_CHILDREN);
}

}  // namespace
