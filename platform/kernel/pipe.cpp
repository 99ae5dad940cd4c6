// Files and named-pipe clients. "\PIPE\name" is a Unix-domain stream socket in the runtime
// directory; DosOpen connects to it and DosRead/DosWrite move bytes, never raising SIGPIPE.
// Other names open ordinary files with DosOpen's action and access flags.
#include <pm/kernel.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "handles.h"

namespace {

// Sole owner of a descriptor: the destructor closes it when the last shared_ptr goes, so error
// paths after construction need no close of their own. The pipe flag selects send over write, the
// error a failed read reports, the shutdown on close, and whether DosSetNPHState accepts the
// handle.
struct FileObj {
    int fd = -1;
    bool pipe = false;
    ~FileObj() {
        if (fd >= 0) ::close(fd);
    }
};

// An operation in progress keeps its FileObj (and so its descriptor) alive past a DosClose.
struct Files {
    // Guards the table only. It is held for a lookup, insert or removal and released before any
    // read or write, so a blocked pipe does not stop other threads from using their handles.
    std::mutex lock;
    pmkern::HandleTable<FileObj> table{pmkern::HandleKind::File};
};
// Allocated once and never deleted, so a thread still inside a call while the process exits finds
// a live lock and table.
Files &F() {
    static Files *f = new Files;
    return *f;
}

// Returns a counted reference, or nullptr for an unknown handle. Handles from the table cannot
// collide with 0 to 2, because the kind sits in their top bits: the first file handle is 4 << 28 |
// 1 << 16 | 0, which is 0x40010000.
std::shared_ptr<FileObj> Lookup(HFILE hf) {
    // The standard handles keep their OS/2 numbers.
    if (hf <= 2) {
        // These objects are never freed, so the FileObj destructor cannot close descriptors 0, 1
        // and 2. Their pipe flag stays false whatever they are connected to.
        static const auto std_handles = [] {
            auto make = [](int fd) {
                auto f = std::make_shared<FileObj>();
                f->fd = fd;
                return f;
            };
            return new std::shared_ptr<FileObj>[3]{make(0), make(1), make(2)};
        }();
        return std_handles[hf];
    }
    Files &f = F();
    std::lock_guard lk(f.lock);
    return f.table.Get(hf);
}

// Takes over obj. When the table is full the reference dies with the call, which closes the
// descriptor, and *phf is left untouched.
APIRET AddHandle(std::shared_ptr<FileObj> obj, PHFILE phf) {
    Files &f = F();
    std::lock_guard lk(f.lock);
    HFILE h = f.table.Add(std::move(obj));
    if (!h) return ERROR_TOO_MANY_OPEN_FILES;
    *phf = h;
    return NO_ERROR;
}

constexpr char kPipePrefix[] = "\\PIPE\\";
// sizeof counts the terminating NUL as well; without the subtraction the comparison would demand
// that the name end right after the prefix. The length is 6.
constexpr size_t kPipePrefixLen = sizeof kPipePrefix - 1;

bool IsPipeName(const char *name) { return strncasecmp(name, kPipePrefix, kPipePrefixLen) == 0; }

// Creates dir and its missing parents with mode 0700.
bool MakeDirs(const std::string &dir) {
    struct stat st {};
    // An existing path counts as success only if it is a directory; a symbolic link to one passes
    // here.
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = dir.find_last_of('/');
    // Parents come first: "/a/b/c" recurses to "/a/b", then "/a". The slash > 0 test ends the
    // recursion below the root, and a relative name without a slash has no parent to make.
    if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash))) return false;
    // EEXIST is accepted because another thread or process may create the directory between the
    // stat and this call.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The directory for pipe sockets, created on demand. The shared /tmp fallback must be ours
// and closed to others, or somebody else could stand in for our pipes.
APIRET RuntimeDir(std::string &dir) {
    // Set only for the /tmp fallback, so directories named by the environment skip the ownership
    // and mode check below.
    bool shared = false;
    if (const char *d = std::getenv("QUILLET_RUNTIME_DIR"); d && *d) {
        dir = d;
    } else if (const char *x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
        dir = std::string(x) + "/quillet";
    } else {
        dir = "/tmp/quillet-" + std::to_string(getuid());
        shared = true;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!MakeDirs(dir)) return ERROR_PATH_NOT_FOUND;
    if (shared) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link planted under this name fails the
        // directory test. The mask 077 covers all group and other bits: 0700 gives 0 and passes,
        // 0755 gives 055 and is refused.
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
            (st.st_mode & 077) != 0)
            return ERROR_ACCESS_DENIED;
    }
    return NO_ERROR;
}

APIRET MapOpenErrno(int err) {
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    // Arises with O_EXCL when the file appears after OpenFile has looked for it.
    case EEXIST: return ERROR_OPEN_FAILED;
    default: return ERROR_ACCESS_DENIED;
    }
}

// One connection attempt that never blocks: a pipe whose server is not accepting is busy.
APIRET Connect(const std::string &path, int &fdOut) {
    // Non-blocking from the start, since connect on a blocking Unix socket would sleep while the
    // server's backlog is full.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return ERROR_TOO_MANY_OPEN_FILES;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies the NUL too, so path must be shorter than sun_path. DosPipePath enforces that for the
    // paths passed in here.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // Saved first because close may overwrite errno.
        int err = errno;
        ::close(fd);
        switch (err) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        // Refused means the socket file exists but nobody listens on it; EAGAIN means the server's
        // backlog is full. Both may pass, so the caller can wait and retry.
        case ECONNREFUSED:
        case EAGAIN:
        case EINPROGRESS: return ERROR_PIPE_BUSY;
        default: return ERROR_ACCESS_DENIED;
        }
    }
    // Back to blocking mode, so that DosRead waits for data until DosSetNPHState asks for
    // NP_NOWAIT.
    int fl = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    fdOut = fd;
    return NO_ERROR;
}

// Whether a socket is listening at path, from the kernel's table of Unix-domain sockets
// (so that asking does not hand the server an empty connection). nullopt when the table
// cannot be read.
std::optional<bool> Listening(const std::string &path) {
    FILE *f = std::fopen("/proc/net/unix", "re");
    if (!f) return std::nullopt;
    constexpr unsigned long kAcceptCon = 0x10000;
    bool found = false;
    char line[4096 + 128];
    while (!found && std::fgets(line, sizeof line, f)) {
        unsigned long flags = 0;
        unsigned type = 0, state = 0;
        int off = 0;
        // %n is not counted in sscanf's result, so 3 means that all the numbers were read. The off
        // test makes sure the scan also got as far as the path column; the heading line fails to
        // convert and is skipped.
        if (std::sscanf(line, "%*s %*s %*s %lx %x %x %*s %n", &flags, &type, &state, &off) != 3 || off == 0)
            continue;
        std::string p(line + off);
        while (!p.empty() && (p.back() == '\n' || p.back() == ' ')) p.pop_back();
        // Connections accepted by the server are listed under the same path, so the listening flag
        // is needed to tell them from the listener. The path must match the text the server bound,
        // character for character.
        found = (flags & kAcceptCon) && type == SOCK_STREAM && p == path;
    }
    std::fclose(f);
    return found;
}

// NO_ERROR says only that a server was listening at that moment; nothing is reserved, and a later
// DosOpen can still find the pipe busy.
APIRET PipeState(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    if (!S_ISSOCK(st.st_mode)) return ERROR_PIPE_BUSY;
    if (std::optional<bool> l = Listening(path)) return *l ? NO_ERROR : ERROR_PIPE_BUSY;
    // Without the kernel's table the only test left is a real connection, dropped at once, which
    // the server may see as an empty client.
    int fd;
    APIRET rc = Connect(path, fd);
    if (rc == NO_ERROR) ::close(fd);
    return rc;
}

APIRET OpenPipe(PCSZ name, PHFILE phf, PULONG pulAction) {
    char path[sizeof(sockaddr_un::sun_path)];
    if (APIRET rc = DosPipePath(name, path, sizeof path)) return rc;
    int fd;
    if (APIRET rc = Connect(path, fd)) return rc;
    auto obj = std::make_shared<FileObj>();
    obj->fd = fd;
    obj->pipe = true;
    if (APIRET rc = AddHandle(std::move(obj), phf)) return rc;
    if (pulAction) *pulAction = FILE_EXISTED;
    return NO_ERROR;
}

APIRET OpenFile(PCSZ name, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG fsOpenFlags, ULONG fsOpenMode) {
    // The low four bits say what to do with an existing file, the next four what to do when there
    // is none.
    ULONG ifExists = fsOpenFlags & 0x0F, ifNew = fsOpenFlags & 0xF0;
    if ((fsOpenFlags & ~0xFFu) || ifExists > OPEN_ACTION_REPLACE_IF_EXISTS ||
        (ifNew != OPEN_ACTION_FAIL_IF_NEW && ifNew != OPEN_ACTION_CREATE_IF_NEW))
        return ERROR_INVALID_PARAMETER;
    // O_CLOEXEC keeps the descriptor out of programs started by DosExecProgram; O_NOCTTY stops a
    // terminal opened by name from becoming the controlling one.
    int oflags = O_CLOEXEC | O_NOCTTY;
    switch (fsOpenMode & 0x7) {
    case OPEN_ACCESS_READONLY: oflags |= O_RDONLY; break;
    case OPEN_ACCESS_WRITEONLY: oflags |= O_WRONLY; break;
    case OPEN_ACCESS_READWRITE: oflags |= O_RDWR; break;
    default: return ERROR_INVALID_PARAMETER;
    }
    struct stat st {};
    bool present = stat(name, &st) == 0;
    if (!present && errno != ENOENT) return MapOpenErrno(errno);
    ULONG action;
    // Set when the file is created or replaced. An existing file that is merely opened keeps its
    // size, and cbFile is ignored.
    bool sized = false;
    if (present) {
        if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
        if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
        if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
            // Replacing truncates the file, which needs write access.
            if ((fsOpenMode & 0x7) == OPEN_ACCESS_READONLY) return ERROR_INVALID_PARAMETER;
            oflags |= O_TRUNC;
            sized = true;
            action = FILE_TRUNCATED;
        } else {
            action = FILE_EXISTED;
        }
    } else {
        if (ifNew != OPEN_ACTION_CREATE_IF_NEW) {
            // Tell a missing directory from a missing file.
            std::string dir(name);
            // "d/a.txt" gives "d", "/a.txt" gives "/", and "a.txt" gives ".".
            size_t slash = dir.find_last_of('/');
            dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
            return stat(dir.c_str(), &st) == 0 ? ERROR_OPEN_FAILED : ERROR_PATH_NOT_FOUND;
        }
        // O_EXCL covers the gap since the stat: a file that appears meanwhile makes the open fail
        // instead of being reported as FILE_CREATED.
        oflags |= O_CREAT | O_EXCL;
        sized = true;
        action = FILE_CREATED;
    }
    int fd = ::open(name, oflags, 0666);
    // When creating, ENOENT can only concern the directory part, hence the path error. For a file
    // that was present it means the file has since vanished.
    if (fd < 0) return errno == ENOENT && !present ? ERROR_PATH_NOT_FOUND : MapOpenErrno(errno);
    if (sized && cbFile > 0 && ftruncate(fd, static_cast<off_t>(cbFile)) != 0) {
        ::close(fd);
        return ERROR_DISK_FULL;
    }
    auto obj = std::make_shared<FileObj>();
    obj->fd = fd;
    if (APIRET rc = AddHandle(std::move(obj), phf)) return rc;
    if (pulAction) *pulAction = action;
    return NO_ERROR;
}

}  // namespace

extern "C" APIRET DosPipePath(PCSZ pszName, PSZ pszPath, ULONG cbPath) {
    if (!pszName || !pszPath) return ERROR_INVALID_PARAMETER;
    // The prefix is optional, so "\PIPE\name" and "name" give the same path.
    const char *leaf = IsPipeName(pszName) ? pszName + kPipePrefixLen : pszName;
    std::string name(leaf);
    // With '/', "." and ".." refused, the result is always an entry directly inside the runtime
    // directory.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return ERROR_INVALID_NAME;
    // A pipe name with further levels ("\PIPE\A\B") stays one file name in the directory.
    for (char &c : name)
        if (c == '\\') c = '_';
    std::string dir;
    if (APIRET rc = RuntimeDir(dir)) return rc;
    std::string path = dir + '/' + name;
    // Equality is refused too, as the NUL needs a byte. This limit is tested before the caller's
    // buffer, so a path no socket could use is reported as such however large the buffer is.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) return ERROR_FILENAME_EXCED_RANGE;
    if (path.size() >= cbPath) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pszPath, path.c_str(), path.size() + 1);
    return NO_ERROR;
}

extern "C" APIRET DosOpen(PCSZ pszName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG, ULONG fsOpenFlags,
                          ULONG fsOpenMode, PVOID) {
    if (!pszName || !*pszName || !phf) return ERROR_INVALID_PARAMETER;
    // The size, action and access arguments apply to files only; a pipe is always connected for
    // both directions.
    if (IsPipeName(pszName)) return OpenPipe(pszName, phf, pulAction);
    return OpenFile(pszName, phf, pulAction, cbFile, fsOpenFlags, fsOpenMode);
}

extern "C" APIRET DosRead(HFILE hf, PVOID pBuf, ULONG cb, PULONG pcbActual) {
    if (!pcbActual || (!pBuf && cb)) return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    std::shared_ptr<FileObj> f = Lookup(hf);
    if (!f) return ERROR_INVALID_HANDLE;
    if (cb == 0) return NO_ERROR;
    for (;;) {
        // One successful read ends the call, so fewer than cb bytes is normal. Zero bytes with
        // NO_ERROR means end of file, or that the pipe's other end has closed.
        ssize_t n = ::read(f->fd, pBuf, cb);
        if (n >= 0) {
            *pcbActual = static_cast<ULONG>(n);
            return NO_ERROR;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return ERROR_NO_DATA;
        if (errno == EBADF) return ERROR_INVALID_HANDLE;
        return f->pipe ? ERROR_BROKEN_PIPE : ERROR_ACCESS_DENIED;
    }
}

// Writes everything (a pipe in NP_NOWAIT mode may take less); *pcbActual says how much went.
extern "C" APIRET DosWrite(HFILE hf, const void *pBuf, ULONG cb, PULONG pcbActual) {
    if (!pcbActual || (!pBuf && cb)) return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    std::shared_ptr<FileObj> f = Lookup(hf);
    if (!f) return ERROR_INVALID_HANDLE;
    const char *p = static_cast<const char *>(pBuf);
    ULONG done = 0;
    while (done < cb) {
        // write has no counterpart to MSG_NOSIGNAL, so pipes go through send and a vanished reader
        // shows up as EPIPE.
        ssize_t n = f->pipe ? ::send(f->fd, p + done, cb - done, MSG_NOSIGNAL) : ::write(f->fd, p + done, cb - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            *pcbActual = done;
            // Only a non-blocking descriptor gets here. If 4 of 10 bytes went before the pipe
            // filled, the caller sees NO_ERROR and a count of 4, and must send the rest itself.
            if (errno == EAGAIN) return NO_ERROR;
            if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return ERROR_BROKEN_PIPE;
            if (errno == ENOSPC) return ERROR_DISK_FULL;
            if (errno == EBADF) return ERROR_INVALID_HANDLE;
            return ERROR_ACCESS_DENIED;
        }
        done += static_cast<ULONG>(n);
    }
    *pcbActual = done;
    return NO_ERROR;
}

// The standard handles (0, 1, 2) stay open for the life of the process; closing them succeeds
// and changes nothing.
extern "C" APIRET DosClose(HFILE hf) {
    if (hf <= 2) return NO_ERROR;
    // Declared outside the locked block so that the last reference, and with it the close, is
    // dropped after the lock is released. Of two threads closing the same handle, only one gets
    // the object.
    std::shared_ptr<FileObj> f;
    {
        Files &fs = F();
        std::lock_guard lk(fs.lock);
        f = fs.table.Remove(hf);
    }
    if (!f) return ERROR_INVALID_HANDLE;
    // Wakes any thread still blocked reading the pipe; the descriptor goes with the last user.
    if (f->pipe) shutdown(f->fd, SHUT_RDWR);
    return NO_ERROR;
}

extern "C" APIRET DosWaitNPipe(PCSZ pszName, ULONG ulTimeout) {
    char path[sizeof(sockaddr_un::sun_path)];
    if (!pszName) return ERROR_INVALID_PARAMETER;
    if (APIRET rc = DosPipePath(pszName, path, sizeof path)) return rc;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ulTimeout);
    for (;;) {
        // The state is tested before the clock, so a time-out of 0 still makes one attempt. A pipe
        // that does not exist yet is waited for like a busy one; only at the deadline is its own
        // error returned. With 25 ms the tests fall at about 0, 10, 20 and 30 ms.
        APIRET state = PipeState(path);
        if (state == NO_ERROR) return NO_ERROR;
        if (ulTimeout != SEM_INDEFINITE_WAIT && Clock::now() >= deadline)
            return state == ERROR_PIPE_BUSY ? ERROR_TIMEOUT : state;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

extern "C" APIRET DosSetNPHState(HPIPE hp, ULONG state) {
    std::shared_ptr<FileObj> f = hp > 2 ? Lookup(hp) : nullptr;
    if (!f || !f->pipe) return ERROR_INVALID_HANDLE;
    // Our pipes are byte streams; message mode cannot be had.
    if (state & ~static_cast<ULONG>(NP_NOWAIT)) return ERROR_INVALID_PARAMETER;
    // Read, change and write back, so the descriptor's other status flags survive. The mode
    // belongs to the open socket, so it affects every thread using this handle.
    int fl = fcntl(f->fd, F_GETFL);
    if (fl < 0) return ERROR_INVALID_HANDLE;
    fl = (state & NP_NOWAIT) ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    return fcntl(f->fd, F_SETFL, fl) == 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
}
