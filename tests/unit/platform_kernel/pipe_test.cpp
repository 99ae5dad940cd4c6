// Named-pipe clients over local sockets (missing, busy and connected pipes, DosWaitNPipe,
// blocking modes) and DosOpen's actions on ordinary files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <pm/kernel.h>

#include "ktest.h"

namespace {

// A test's own runtime directory, and the server end of its pipes.
class KernelPipes : public ::testing::Test {
protected:
    // The directory "run" does not exist yet: TempDir makes only its parent, and DosPipePath
    // creates the rest. The variable must be set before a pipe name is resolved, so that the
    // test's sockets stay in its own directory.
    void SetUp() override {
        runtime_ = dir_ / "run";
        setenv("QUILLET_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    // server_ is -1 if Serve never ran or the test has already closed the socket, which avoids
    // closing a descriptor twice.
    void TearDown() override {
        if (server_ >= 0) close(server_);
        unsetenv("QUILLET_RUNTIME_DIR");
    }

    std::string PathOf(const char *pipe) {
        char path[256];
        EXPECT_EQ(DosPipePath(pipe, path, sizeof path), NO_ERROR);
        return path;
    }
    // Binds a server socket for the pipe; listens unless told not to.
    void Serve(const char *pipe, bool listening = true) {
        // Resolving the path comes before bind because it also creates the runtime directory; bind
        // fails if the directory is missing.
        std::string path = PathOf(pipe);
        server_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(server_, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(bind(server_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        // A socket that is bound but not listening has its file in place yet refuses connections,
        // which is how the tests make a busy pipe.
        if (listening) {
            ASSERT_EQ(listen(server_, 4), 0);
        }
    }
    // The flags open an existing pipe and fail if there is none, so a successful open must report
    // FILE_EXISTED. When an error is expected, the action is not checked.
    HFILE Open(const char *pipe, APIRET expect = NO_ERROR) {
        HFILE hf = NULLHANDLE;
        ULONG action = 0;
        EXPECT_EQ(DosOpen(pipe, &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                          OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr),
                  expect);
        if (expect == NO_ERROR) {
            EXPECT_EQ(action, static_cast<ULONG>(FILE_EXISTED));
        }
        return hf;
    }

    ktest::TempDir dir_;
    std::string runtime_;
    int server_ = -1;
};

TEST_F(KernelPipes, PipePathIsTheNameInAPrivateRuntimeDirectory) {
    EXPECT_EQ(PathOf("\\PIPE\\DBG"), runtime_ + "/DBG");
    EXPECT_EQ(PathOf("\\pipe\\DBG"), runtime_ + "/DBG");
    // A backslash inside the name becomes '_', so the pipe remains a single file directly in the
    // runtime directory.
    EXPECT_EQ(PathOf("\\PIPE\\A\\B"), runtime_ + "/A_B");
    struct stat st{};
    ASSERT_EQ(stat(runtime_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    char small[8];
    // "/run/DBG" alone takes 8 characters, so with the NUL the full path cannot fit in 8 bytes.
    EXPECT_EQ(DosPipePath("\\PIPE\\DBG", small, sizeof small), ERROR_BUFFER_OVERFLOW);
    char path[256];
    // An empty name, ".." and a name with '/' would not give a file directly in the runtime
    // directory, so they are refused.
    EXPECT_EQ(DosPipePath("\\PIPE\\", path, sizeof path), ERROR_INVALID_NAME);
    EXPECT_EQ(DosPipePath("\\PIPE\\..", path, sizeof path), ERROR_INVALID_NAME);
    EXPECT_EQ(DosPipePath("\\PIPE\\a/b", path, sizeof path), ERROR_INVALID_NAME);
}

TEST_F(KernelPipes, RuntimeDirectoryFallsBackToXdgThenTmp) {
    // SetUp's variable takes precedence over the fallbacks, so it has to go first.
    unsetenv("QUILLET_RUNTIME_DIR");
    const char *oldXdg = getenv("XDG_RUNTIME_DIR");
    // Copied because the pointer from getenv may become invalid once the variable is set again.
    std::string saved = oldXdg ? oldXdg : "";
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    EXPECT_EQ(PathOf("\\PIPE\\DBG"), dir_.path() + "/quillet/DBG");
    unsetenv("XDG_RUNTIME_DIR");
    // The user id keeps users apart in the shared /tmp: id 1000 gives /tmp/quillet-1000/DBG.
    EXPECT_EQ(PathOf("\\PIPE\\DBG"), "/tmp/quillet-" + std::to_string(getuid()) + "/DBG");
    if (oldXdg) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST_F(KernelPipes, MissingPipeIsNotFound) { Open("\\PIPE\\NOBODY", ERROR_FILE_NOT_FOUND); }

TEST_F(KernelPipes, PipeNobodyAcceptsOnIsBusy) {
    Serve("\\PIPE\\DBG", /*listening=*/false);
    Open("\\PIPE\\DBG", ERROR_PIPE_BUSY);
    close(server_);  // a server that went away leaves its socket file: still busy, not missing
    server_ = -1;
    Open("\\PIPE\\DBG", ERROR_PIPE_BUSY);
}

TEST_F(KernelPipes, ConnectedPipeCarriesBytesBothWays) {
    Serve("\\PIPE\\DBG");
    HFILE hf = Open("\\PIPE\\DBG");
    ASSERT_NE(hf, NULLHANDLE);
    // A connect completes once it is in the listen queue, so one thread can open the pipe first
    // and accept afterwards.
    int conn = accept(server_, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    ASSERT_EQ(DosSetNPHState(hf, NP_WAIT | NP_READMODE_BYTE), NO_ERROR);

    const char msg[] = "hello; pipe\n";
    ULONG n = 0;
    // The NUL is not sent: 12 bytes go out. The zero-filled receive buffer ends the string for the
    // comparison.
    ASSERT_EQ(DosWrite(hf, msg, sizeof msg - 1, &n), NO_ERROR);
    EXPECT_EQ(n, sizeof msg - 1);
    char got[64] = {};
    ASSERT_EQ(read(conn, got, sizeof got), static_cast<ssize_t>(sizeof msg - 1));
    EXPECT_STREQ(got, msg);

    ASSERT_EQ(write(conn, "ok", 2), 2);
    char reply[8] = {};
    ASSERT_EQ(DosRead(hf, reply, sizeof reply, &n), NO_ERROR);
    EXPECT_EQ(std::string(reply, n), "ok");

    close(conn);
    // End of stream is a success with zero bytes, unlike the ERROR_NO_DATA of a pipe that is
    // merely empty in NP_NOWAIT mode.
    ASSERT_EQ(DosRead(hf, reply, sizeof reply, &n), NO_ERROR);
    EXPECT_EQ(n, 0u);  // the server hung up
    EXPECT_EQ(DosClose(hf), NO_ERROR);
    EXPECT_EQ(DosClose(hf), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosWrite(hf, msg, 1, &n), ERROR_INVALID_HANDLE);
}

// Without MSG_NOSIGNAL this would end the test program with SIGPIPE.
TEST_F(KernelPipes, WritingAfterTheServerLeftIsABrokenPipeNotASignal) {
    Serve("\\PIPE\\DBG");
    HFILE hf = Open("\\PIPE\\DBG");
    close(accept(server_, nullptr, nullptr));
    ULONG n = 0;
    APIRET rc = NO_ERROR;
    // A write may succeed before the closed peer is noticed, so up to ten are tried and the first
    // error ends the loop.
    for (int i = 0; i < 10 && rc == NO_ERROR; ++i) rc = DosWrite(hf, "x", 1, &n);
    EXPECT_EQ(rc, ERROR_BROKEN_PIPE);
    DosClose(hf);
}

TEST_F(KernelPipes, NoWaitModeReadsNothingWithoutBlocking) {
    Serve("\\PIPE\\DBG");
    HFILE hf = Open("\\PIPE\\DBG");
    int conn = accept(server_, nullptr, nullptr);
    ASSERT_EQ(DosSetNPHState(hf, NP_NOWAIT), NO_ERROR);
    char buf[4];
    // Starting at 99 shows that DosRead sets the count to 0 even when it returns an error.
    ULONG n = 99;
    EXPECT_EQ(DosRead(hf, buf, sizeof buf, &n), ERROR_NO_DATA);
    EXPECT_EQ(n, 0u);
    // Message read mode is refused; the same call with NP_READMODE_BYTE is accepted and turns
    // blocking back on.
    EXPECT_EQ(DosSetNPHState(hf, NP_WAIT | NP_READMODE_MESSAGE), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(DosSetNPHState(hf, NP_WAIT | NP_READMODE_BYTE), NO_ERROR);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        (void)!write(conn, "z", 1);
    });
    EXPECT_EQ(DosRead(hf, buf, sizeof buf, &n), NO_ERROR);  // blocks until the byte comes
    EXPECT_EQ(n, 1u);
    // The thread writes to conn, so it must have finished before conn is closed.
    late.join();
    close(conn);
    DosClose(hf);
}

TEST_F(KernelPipes, WaitNPipeDoesNotTakeTheServersConnection) {
    Serve("\\PIPE\\DBG");
    EXPECT_EQ(DosWaitNPipe("\\PIPE\\DBG", 1000), NO_ERROR);
    // With no connection queued, which is the expected result, a blocking accept would hang the
    // test.
    int fl = fcntl(server_, F_GETFL);
    fcntl(server_, F_SETFL, fl | O_NONBLOCK);
    EXPECT_LT(accept(server_, nullptr, nullptr), 0);  // nobody connected
}

TEST_F(KernelPipes, WaitNPipeTimesOutOnABusyPipeAndReportsAMissingOne) {
    EXPECT_EQ(DosWaitNPipe("\\PIPE\\NOBODY", 30), ERROR_FILE_NOT_FOUND);
    Serve("\\PIPE\\DBG", /*listening=*/false);
    // The socket file exists but nobody listens, so the wait runs through its 30 ms. The missing
    // pipe above gets its own error instead of a time-out.
    EXPECT_EQ(DosWaitNPipe("\\PIPE\\DBG", 30), ERROR_TIMEOUT);
}

TEST_F(KernelPipes, WaitNPipeReturnsWhenTheServerStartsListening) {
    Serve("\\PIPE\\DBG", /*listening=*/false);
    std::thread later([&] {
        // The delay makes it likely that DosWaitNPipe is already waiting when listen is called;
        // the limit of 3000 ms leaves room for a slow machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        listen(server_, 4);
    });
    EXPECT_EQ(DosWaitNPipe("\\PIPE\\DBG", 3000), NO_ERROR);
    later.join();
    HFILE hf = Open("\\PIPE\\DBG");
    DosClose(hf);
}

TEST(KernelNamedPipeState, OnlyPipesTakeAPipeState) {
    ktest::TempDir dir;
    HFILE hf;
    ULONG action;
    ASSERT_EQ(DosOpen((dir / "f").c_str(), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE, nullptr),
              NO_ERROR);
    // The handle is open and valid, but an ordinary file is not a pipe, and that too counts as an
    // invalid handle.
    EXPECT_EQ(DosSetNPHState(hf, NP_WAIT), ERROR_INVALID_HANDLE);
    DosClose(hf);
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One DosOpen call and its outcome. An existing file starts with "old"; action counts only when rc
// is NO_ERROR, and a null after means that no file may be there at the end.
struct OpenCase {
    const char *what;
    bool exists;
    ULONG flags;
    ULONG mode;
    APIRET rc;
    ULONG action;
    const char *after;  // the file's contents afterwards (after writing "new" when it opened)
};

class KernelFileOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(KernelFileOpen, ActionFlagsDecideWhatHappens) {
    const OpenCase &c = GetParam();
    ktest::TempDir dir;
    std::string path = dir / "file.txt";
    if (c.exists) std::ofstream(path) << "old";
    HFILE hf = NULLHANDLE;
    ULONG action = 0;
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL, c.flags, c.mode, nullptr), c.rc);
    if (c.rc == NO_ERROR) {
        EXPECT_EQ(action, c.action);
        ULONG n = 0;
        // The access mode is in the low three bits; the mask drops sharing flags such as the one
        // in kRW.
        if ((c.mode & 7) != OPEN_ACCESS_READONLY) {
            ASSERT_EQ(DosWrite(hf, "new", 3, &n), NO_ERROR);
        } else {
            char buf[8];
            ASSERT_EQ(DosRead(hf, buf, sizeof buf, &n), NO_ERROR);
            EXPECT_EQ(std::string(buf, n), "old");
        }
        EXPECT_EQ(DosClose(hf), NO_ERROR);
    }
    if (c.after)
        EXPECT_EQ(ReadAll(path), c.after);
    else
        EXPECT_NE(access(path.c_str(), F_OK), 0);
}

constexpr ULONG kRW = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;
// "new" is as long as "old", so opening and replacing an existing file leave the same contents;
// the reported action is what tells these two cases apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelFileOpen,
    ::testing::Values(
        OpenCase{"OpenExisting", true, OPEN_ACTION_OPEN_IF_EXISTS, kRW, NO_ERROR, FILE_EXISTED, "new"},
        OpenCase{"ReadExisting", true, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY, NO_ERROR, FILE_EXISTED, "old"},
        OpenCase{"ReplaceExisting", true, OPEN_ACTION_REPLACE_IF_EXISTS, kRW, NO_ERROR, FILE_TRUNCATED, "new"},
        OpenCase{"FailIfExists", true, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, kRW, ERROR_OPEN_FAILED, 0,
                 "old"},
        OpenCase{"CreateMissing", false, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, kRW, NO_ERROR,
                 FILE_CREATED, "new"},
        OpenCase{"FailIfNew", false, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, kRW, ERROR_OPEN_FAILED, 0,
                 nullptr}),
    [](const ::testing::TestParamInfo<OpenCase> &info) { return info.param.what; });

// A missing parent directory gives ERROR_PATH_NOT_FOUND whether the flags ask to create or to
// open, while a missing file in an existing directory gives ERROR_OPEN_FAILED in the table above.
TEST(KernelFileOpenErrors, MissingDirectoryIsPathNotFound) {
    ktest::TempDir dir;
    HFILE hf;
    ULONG action;
    EXPECT_EQ(DosOpen((dir / "no/such/file").c_str(), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE, nullptr),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosOpen((dir / "no/such/file").c_str(), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READWRITE, nullptr),
              ERROR_PATH_NOT_FOUND);
}

}  // namespace
