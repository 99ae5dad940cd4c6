// The quillet executable: chooses the data directory and locks it (one program per directory),
// loads libquillet.so from its own folder, checks that the library has every export of the
// tables below, calls the initialisation exports in their required order, runs the main message
// loop, and calls the de-initialisation exports. A library that lacks any of them is refused
// before anything runs: each missing export is named on stderr and in the program log, and the
// program ends with status 2. The tables are the one place that lists the exports.
// QUILLET_LIST_EXPORTS=1 prints them and ends (the start-up test checks them against the exports
// the library must have).
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Call {
    Args,     // int (int argc, char **argv): 0 ends the program
    Plain,    // void (void)
    Hab,      // takes the anchor block
};

struct Export {
    const char *name;
    Call call;
};

// In the order the library requires.
const Export kInit[] = {
    {"ProcessCommandArgs", Call::Args},
    {"OpenLogSem", Call::Plain},
    {"OpenDebugPipe", Call::Plain},
    {"InitDynAlloc", Call::Plain},
    {"RestoreProgramSettings", Call::Plain},
    {"InitDBLock", Call::Plain},
    {"LoadHeadersIndex", Call::Plain},
    {"InitializeTreeView", Call::Plain},
    {"InitControls", Call::Plain},
    {"InitTabControl", Call::Plain},
    {"InitFieldBar", Call::Plain},
    {"InitEMLS", Call::Plain},
    {"InitTCPIP", Call::Plain},
    {"InitPcsMgr", Call::Plain},
    {"InitArticleWnd", Call::Plain},
    {"InitPostWindow", Call::Plain},
    {"InitAddressBookWindow", Call::Plain},
    {"InitQLSendMsgThread", Call::Plain},
    {"InitPrintServer", Call::Plain},
    {"SetupHelp", Call::Hab},
    {"CreateGroupWindow", Call::Hab},
};

const Export kDeinit[] = {
    {"DeInitArtWnd", Call::Plain},
    {"DeInitTCPIP", Call::Plain},
    {"DeInitControls", Call::Plain},
    {"DeInitTreeView", Call::Plain},
    {"DeInitDBLock", Call::Plain},
    {"DestroyHelpInstance", Call::Plain},
    {"SaveProgramSettings", Call::Plain},
    {"CloseDebugPipe", Call::Plain},
    {"CloseLogSem", Call::Plain},
    {"DynAllocUnload", Call::Plain},
};

// The library's other exports: the host does not call them, but a library without them is not
// the one this program belongs to (other programs drive the library through them).
const char *const kOther[] = {
    "HandleMenuCommand", "ThreadProcessGroupData", "ProcessMgrCreate", "ProcessMgrAddCommand",
    "ProcessMgrReady", "ProcessMgrLoad", "ProcessMgrSave", "ConnectToServer", "RequestGroupIndex",
    "LoadPostQueue", "StatusbarWndProc", "SetStatusText", "AddTreeItem", "CloseTreeView",
    "SaveToolbarSettings", "ProcessTbMenuControlMsg", "TbMenuCreateFromResource", "TbMenuAlloc",
    "TbMenuStrdup", "TbMenuSetActionAttr", "TBMUtilsAddToFrame", "TBMUtilsRemoveFromFrame",
    "TBMUtilsAdjustDlgSize", "TBMUtilsSetMinDlgSize", "TBMUtilsFreeTBMInfoStrings", "LogOut",
    "DisplayOut", "MessageBox", "ReportError", "QueryResponse", "CenterWindow", "MyTermHandler",
    "hdlSetFrame", "hdlQueryFrame", "CtlMenuInsertItem",
};

// The window system lives in the library too, so that host and library share one copy of it.
using WinInitializeFn = uint32_t (*)(uint32_t);
using WinCreateMsgQueueFn = uint32_t (*)(uint32_t, int32_t);
using WinDestroyMsgQueueFn = uint32_t (*)(uint32_t);
using WinTerminateFn = uint32_t (*)(uint32_t);
struct QMsgStorage {
    alignas(16) unsigned char bytes[128];
};
using WinGetMsgFn = uint32_t (*)(uint32_t, void *, uint32_t, uint32_t, uint32_t);
using WinDispatchMsgFn = void *(*)(uint32_t, void *);

std::string DataDirectory() {
    if (const char *home = std::getenv("QUILLET_HOME"); home && *home) return home;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/quillet";
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/quillet";
}

bool MakeDirectories(const std::string &path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// One program per data directory: two would both write the store and the settings and lose each
// other's work. The data directory itself (the current directory by now) is flocked, which no
// deletion of a file in it can undo, and so is QUILLET.LCK in it, as programs before took it.
// Both are kept open for the program's life and not handed to the programs it starts; the system
// drops them with the process however that ends. False when another program holds either. A
// lock that cannot be taken at all (a file system without locks) is reported and the program
// goes on.
int TryLock(int fd) {
    int rc = fd < 0 ? -1 : flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && fd >= 0 && errno == EINTR) rc = flock(fd, LOCK_EX | LOCK_NB);
    return rc;
}

bool LockDataDirectory(const std::string &dir) {
    for (const char *name : {".", "QUILLET.LCK"}) {
        bool isDir = name[0] == '.';
        int fd = isDir ? open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (TryLock(fd) == 0) continue; // the descriptor stays open: closing it would drop the lock
        if (fd >= 0 && errno == EWOULDBLOCK) {
            close(fd);
            return false;
        }
        std::fprintf(stderr, "quillet: warning: cannot lock the data directory %s (%s): %s; make sure no "
                     "other Quillet/2 uses it\n", dir.c_str(), isDir ? "the directory" : name, std::strerror(errno));
        if (fd >= 0) close(fd);
    }
    return true;
}

// The data directory must be one the program can write: it keeps its settings and store there.
// Refused on stderr and in a box (the library's, with the window system begun for it), headless
// too: there the window system answers the box as it answers any box nobody else does.
bool RefuseUnwritableDirectory(void *lib, const std::string &dir) {
    if (faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0) return false;
    int err = errno;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Quillet/2 cannot write its data directory %s (%s). It keeps its settings and its news store "
                  "there: make the directory writable for you, or start Quillet/2 with another QUILLET_HOME.",
                  dir.c_str(), std::strerror(err));
    std::fprintf(stderr, "quillet: %s\n", text);
    using BoxFn = uint32_t (*)(uint32_t, uint32_t, const char *, const char *, uint32_t, uint32_t);
    auto init = (WinInitializeFn)dlsym(lib, "WinInitialize");
    auto queue = (WinCreateMsgQueueFn)dlsym(lib, "WinCreateMsgQueue");
    auto box = (BoxFn)dlsym(lib, "WinMessageBox");
    auto destroy = (WinDestroyMsgQueueFn)dlsym(lib, "WinDestroyMsgQueue");
    auto terminate = (WinTerminateFn)dlsym(lib, "WinTerminate");
    if (!init || !queue || !box) return true;
    uint32_t hab = init(0), hmq = queue(hab, 0);
    constexpr uint32_t kDesktop = 1, kOkError = 0x0000 | 0x0040 | 0x4000; // MB_OK | MB_ERROR | MB_MOVEABLE
    box(kDesktop, kDesktop, text, "Quillet Error", 0, kOkError);
    if (hmq && destroy) destroy(hmq);
    if (terminate) terminate(hab);
    return true;
}

std::string LibraryPath() {
    char exe[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0) return "libquillet.so";
    exe[len] = 0;
    std::string dir(exe);
    dir.resize(dir.rfind('/') + 1);
    return dir + "libquillet.so";
}

// The exports of the tables that the library lacks, in table order.
std::vector<const char *> MissingExports(void *lib) {
    std::vector<const char *> missing;
    auto check = [&](const char *name) {
        if (!dlsym(lib, name)) missing.push_back(name);
    };
    for (const Export &e : kInit) check(e.name);
    for (const Export &e : kDeinit) check(e.name);
    for (const char *name : kOther) check(name);
    return missing;
}

// Refuses a library that lacks exports: each one named on stderr and, when the library's log
// can be opened, in QUILLET.LOG (as errors, which every log level but -0 writes).
int RefuseLibrary(void *lib, const std::string &libPath, const std::vector<const char *> &missing) {
    for (const char *name : missing) std::fprintf(stderr, "quillet: the library has no export %s\n", name);
    auto openLog = (uint32_t (*)())dlsym(lib, "OpenLogSem");
    auto logOut = (int (*)(int, const char *, ...))dlsym(lib, "LogOut");
    auto closeLog = (void (*)())dlsym(lib, "CloseLogSem");
    if (openLog && logOut && openLog() == 0) {
        constexpr int kLogError = 2;
        for (const char *name : missing) logOut(kLogError, "(HOST) The library has no export %s", name);
        logOut(kLogError, "(HOST) %s lacks %zu export(s); the program does not start", libPath.c_str(),
               missing.size());
        if (closeLog) closeLog();
    }
    std::fprintf(stderr,
                 "quillet: %s lacks %zu of the functions this program needs (named above), so the program "
                 "does not start; it belongs to another version of Quillet/2: build or install the program "
                 "and its library together\n",
                 libPath.c_str(), missing.size());
    return 2;
}

// A desktop is needed unless the program is asked to run headless (QUILLET_HEADLESS=1).
bool HaveDisplay() {
    const char *headless = std::getenv("QUILLET_HEADLESS");
    if (headless && std::strcmp(headless, "1") == 0) return true;
    const char *x11 = std::getenv("DISPLAY"), *wl = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wl && *wl);
}

// SIGTERM, SIGINT and SIGHUP end the program as its Exit command does, but without its questions:
// the desktop session that sends them is ending and nobody is there to answer. The control panel
// is told so (its WM_ENDSESSION), saves the queue and settings and shuts down. They are taken by
// one thread with sigwait. The request goes to the control panel's window as soon as it exists,
// even while its start is still running a modal dialog (the welcome dialog of a first start: the
// dialog's loop delivers it, and the shutdown's end closes the dialog); a request that comes before
// the window exists is carried out when it does.
using PostMsgFn = uint32_t (*)(uint32_t, uint32_t, void *, void *);
using QueryClientFn = uint32_t (*)();
struct CloseRequest {
    std::atomic<bool> asked{false};
    std::atomic<bool> posted{false};
    std::atomic<PostMsgFn> post{nullptr};
    std::atomic<QueryClientFn> client{nullptr};
};
CloseRequest g_close;
constexpr uint32_t kWmEndSession = 0x1000 + 901; // the control panel's WM_ENDSESSION

// Posts the request once it was asked for and the window is there; once only.
void PostClose() {
    PostMsgFn post = g_close.post;
    QueryClientFn query = g_close.client;
    if (!g_close.asked || !post || !query) return;
    uint32_t client = query();
    if (client && !g_close.posted.exchange(true)) post(client, kWmEndSession, nullptr, nullptr);
}

void StartSignalThread(const sigset_t &set) {
    std::thread([set] {
        for (;;) {
            // While a request waits for its window, it is tried again every tenth of a second.
            const timespec wait{0, 100'000'000};
            bool waiting = g_close.asked && !g_close.posted;
            if (sigtimedwait(&set, nullptr, waiting ? &wait : nullptr) > 0) g_close.asked = true;
            PostClose();
        }
    }).detach();
}

void ListExports() {
    for (const Export &e : kInit) std::printf("init %s\n", e.name);
    for (const Export &e : kDeinit) std::printf("deinit %s\n", e.name);
    for (const char *name : kOther) std::printf("export %s\n", name);
}

} // namespace

int main(int argc, char **argv) {
    if (const char *list = std::getenv("QUILLET_LIST_EXPORTS"); list && std::strcmp(list, "1") == 0) {
        ListExports();
        return 0;
    }
    if (!HaveDisplay()) {
        std::fprintf(stderr, "quillet: no desktop to open the control panel on: set DISPLAY (or WAYLAND_DISPLAY), "
                             "or run it under Xvfb (xvfb-run quillet); QUILLET_HEADLESS=1 runs it without windows\n");
        return 2;
    }
    // Before any thread exists, so that every thread inherits the blocked set.
    sigset_t closeSignals;
    sigemptyset(&closeSignals);
    sigaddset(&closeSignals, SIGTERM);
    sigaddset(&closeSignals, SIGINT);
    sigaddset(&closeSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &closeSignals, nullptr);
    StartSignalThread(closeSignals);

    std::string libPath = LibraryPath();
    void *lib = dlopen(libPath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        std::fprintf(stderr, "quillet: cannot load %s: %s\n", libPath.c_str(), dlerror());
        return 2;
    }
    std::string data = DataDirectory();
    if (!MakeDirectories(data) || chdir(data.c_str()) != 0) {
        std::fprintf(stderr, "quillet: cannot use the data directory %s: %s\n", data.c_str(), std::strerror(errno));
        return 2;
    }
    // Before anything reads or writes a file of the data directory.
    if (RefuseUnwritableDirectory(lib, data)) return 2;
    if (!LockDataDirectory(data)) {
        std::fprintf(stderr,
                     "quillet: another Quillet/2 is already using the data directory %s; close it first, or "
                     "start this one with another QUILLET_HOME\n",
                     data.c_str());
        return 2;
    }
    // Nothing of a library that lacks exports runs: it is not the one this host belongs to.
    if (std::vector<const char *> missing = MissingExports(lib); !missing.empty())
        return RefuseLibrary(lib, libPath, missing);

    auto sym = [lib](const char *name) { return dlsym(lib, name); };
    uint32_t hab = 0, hmq = 0;
    auto winInitialize = (WinInitializeFn)sym("WinInitialize");
    auto winCreateMsgQueue = (WinCreateMsgQueueFn)sym("WinCreateMsgQueue");
    if (winInitialize && winCreateMsgQueue) {
        hab = winInitialize(0);
        hmq = winCreateMsgQueue(hab, 0);
    }
    // The window system ends with the program, on every road out.
    auto endWindowSystem = [&] {
        if (hmq) {
            if (auto destroy = (WinDestroyMsgQueueFn)sym("WinDestroyMsgQueue")) destroy(hmq);
            if (auto terminate = (WinTerminateFn)sym("WinTerminate")) terminate(hab);
        }
        if (auto release = (void (*)())sym("GpiReleaseStaticCaches")) release();
    };

    bool windowCreated = false;
    g_close.client = (QueryClientFn)sym("hdlQueryClient");
    g_close.post = (PostMsgFn)sym("WinPostMsg");
    if (g_close.asked) PostClose();
    for (const Export &e : kInit) {
        void *fn = sym(e.name);
        switch (e.call) {
        case Call::Args:
            if (((int (*)(int, char **))fn)(argc, argv) == 0) {
                endWindowSystem();
                return 0;
            }
            break;
        case Call::Plain:
            ((void (*)())fn)();
            break;
        case Call::Hab:
            ((void (*)(uint32_t))fn)(hab);
            if (std::strcmp(e.name, "CreateGroupWindow") == 0) {
                // A control panel that could not be made leaves no loop to run.
                QueryClientFn query = g_close.client;
                windowCreated = query && query() != 0;
                PostClose();
            }
            break;
        }
    }

    auto winGetMsg = (WinGetMsgFn)sym("WinGetMsg");
    auto winDispatchMsg = (WinDispatchMsgFn)sym("WinDispatchMsg");
    if (windowCreated && hmq && winGetMsg && winDispatchMsg) {
        QMsgStorage msg;
        while (winGetMsg(hab, &msg, 0, 0, 0)) winDispatchMsg(hab, &msg);
        // The windows go before the services they use are ended.
        auto queryFrame = (QueryClientFn)sym("hdlQueryFrame");
        auto destroy = (uint32_t (*)(uint32_t))sym("WinDestroyWindow");
        if (queryFrame && destroy)
            if (uint32_t frame = queryFrame()) destroy(frame);
    } else {
        std::fprintf(stderr, "quillet: the control panel could not be opened; settings were read and written in %s\n",
                     data.c_str());
    }

    for (const Export &e : kDeinit) ((void (*)())sym(e.name))();
    endWindowSystem();
    return 0;
}
