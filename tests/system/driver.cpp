// The scripted user of the system tests: a shared object loaded into the real quillet program
// with LD_PRELOAD (test code, never part of the product). Its constructor sets up the answers to
// the modal UI of the first start and starts a thread that waits for the control panel, then
// acts as a user would: menu commands posted to the windows, dialogs and message boxes answered
// by the platform's scripted user, rows chosen in the trees. Between steps it waits for what the
// step does (a setting, a row, an empty task queue), each wait bounded. What it saw goes to a
// report file, one line per step ("ok STEP" or "FAIL STEP: why", "fact NAME=VALUE"); the last
// line is "end". It always closes the program with WM_CLOSE, so the program shuts down as it
// does for a user, and the outer test checks the servers and the data directory from outside.
//
// Environment: QUILLET_DRIVE (the scenario), QUILLET_DRIVE_REPORT (the report file),
// QUILLET_TEST_NNTP_PORT, QUILLET_TEST_SMTP_PORT, QUILLET_DRIVE_GROUPS (the three group names,
// comma-separated), QUILLET_DRIVE_BOOK (the book's name), QUILLET_DRIVE_STEP_SECONDS (the bound
// of one wait, default 90: generous, for loaded machines).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pm/dlg.h>
#include <pm/win.h>

#include "artwnd/artjob.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"
#include "hdl/hdl.h"
#include "notebook/notebook.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "resid.h"
#include "support/wait.h"
#include "treeview/treeview.h"

#include "drive.h"

namespace drive {

namespace {

std::mutex g_reportLock;
FILE *g_report = nullptr;
std::atomic<bool> g_failed{false};
PFNWP g_clientProc = nullptr;
HWND g_client = 0;
constexpr ULONG WM_DRIVE_RUN = WM_USER + 0x3e00;
constexpr ULONG WM_DRIVE_MARK = WM_USER + 0x3e01;

MRESULT DriveClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_DRIVE_RUN) {
        (*static_cast<std::function<void()> *>(mp1))();
        return (MRESULT)1;
    }
    if (msg == WM_DRIVE_MARK) {
        auto *reached = static_cast<std::atomic<int> *>(mp1);
        reached->store(1);
        reached->notify_all();
        return (MRESULT)1;
    }
    return g_clientProc(hwnd, msg, mp1, mp2);
}

}  // namespace

void Report(const char *format, ...) {
    std::lock_guard lk(g_reportLock);
    if (!g_report) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_report, format, args);
    va_end(args);
    std::fputc('\n', g_report);
    std::fflush(g_report);
}

bool Check(bool ok, const std::string &what) {
    static const auto start = std::chrono::steady_clock::now();
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) g_failed = true;
    Report("%s %s (at %.1f s)", ok ? "ok" : "FAIL", what.c_str(), at);
    return ok;
}

bool RowShows(const std::string &text, const std::string &name) {
    return text == name || text.rfind(name + " (", 0) == 0;
}

bool Failed() { return g_failed; }

std::string Env(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::vector<std::string> Split(const std::string &text, char sep) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, sep);)
        if (!part.empty()) out.push_back(part);
    return out;
}

double StepSeconds() { return std::atof(Env("QUILLET_DRIVE_STEP_SECONDS", "90").c_str()); }

bool WaitFor(const std::function<bool()> &pred, const std::string &what, double seconds) {
    return Check(WaitUntil(pred, seconds > 0 ? seconds : StepSeconds()), what);
}

HWND Client() { return g_client; }

void OnMain(const std::function<void()> &fn) {
    std::function<void()> copy = fn;
    WinSendMsg(g_client, WM_DRIVE_RUN, &copy, 0);
}

bool OnMainHolds(const std::function<bool()> &pred) {
    bool holds = false;
    OnMain([&] { holds = pred(); });
    return holds;
}

bool AfterPostedMessages() {
    // The mark lives on the heap until the main thread has taken it: a wait that ran out must not
    // leave it pointing into this stack frame.
    auto *reached = new std::atomic<int>(0);
    if (!WinPostMsg(g_client, WM_DRIVE_MARK, reached, 0)) {
        delete reached;
        return false;
    }
    if (!WaitUntil([&] { return reached->load() == 1; }, StepSeconds())) return false;
    delete reached;
    return true;
}

void Command(USHORT id) { WinPostMsg(g_client, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0)); }

bool QueueIdle() {
    // On the main thread: the task manager may still be in the making while the start runs.
    return OnMainHolds([] {
        for (LONG s = 0; s < TASK_SERVERS; ++s)
            for (LONG k = 0; k < TASK_KINDS; ++k)
                if (CountServerTasks(s, k)) return false;
        return GroupDataWorkersRunning() == 0 && RunningArticleThreads() == 0;
    });
}

std::vector<TreeItem *> Rows(HWND tree) {
    std::vector<TreeItem *> out;
    auto *info = (TreeInfo *)WinQueryWindowPtr(tree, 0);
    if (!info) return out;
    LockTreeRead(info);
    for (TreeItem *r = info->head; r;) {
        if (r->state == 1) out.push_back(r);
        r = ((r->flags & TIF_PARENT) && r->firstChild && !(r->flags & TIF_EXPANDED)) ? r->firstChild : r->next;
    }
    UnlockTreeRead(info);
    return out;
}

std::string ListRowGroup(TreeItem *row) {
    if (row->user1 < 2) return "";
    auto *d = reinterpret_cast<const ListRowData *>(row->data);
    return d && d->entry ? d->entry->name : "";
}

std::vector<SubsRow> SubsRows() {
    std::vector<SubsRow> out;
    OnMain([&] {
        HWND tree = hdlQuerySubsTree();
        auto *info = tree ? (TreeInfo *)WinQueryWindowPtr(tree, 0) : nullptr;
        if (!info) return;
        LockTreeRead(info); // a job rewrites a group's counts in its row under the write lock
        for (TreeItem *r : Rows(tree)) {
            auto *d = reinterpret_cast<const SubsRowData *>(r->data);
            out.push_back({r->level, SubsRowText(r), SubsRowKey(r), (long)r->user1, d ? d->total : "",
                           d ? d->unread : ""});
        }
        UnlockTreeRead(info);
    });
    return out;
}

const SubsRow *FindSubsRow(const std::vector<SubsRow> &rows, const std::string &text) {
    for (const SubsRow &r : rows)
        if (RowShows(r.text, text)) return &r;
    return nullptr;
}

void ScriptBox(const char *title, ULONG button, ULONG times) {
    SCRIPTACTION press[] = {{SCRIPT_PRESS, button, nullptr}};
    WinScriptDialog(0, title, 1, press, nullptr, nullptr, times);
}

namespace {

std::map<std::string, Scenario> &Scenarios() {
    static std::map<std::string, Scenario> table;
    return table;
}

void Run(std::string name) {
    Scenario scenario = Scenarios()[name];
    if (!WaitUntil([] { return hdlQueryClient() != 0; }, StepSeconds())) {
        Check(false, "the control panel opened");
        _exit(3);
    }
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    g_client = hdlQueryClient();
    g_clientProc = WinSubclassWindow(g_client, DriveClientProc);
    Report("ok the control panel opened");
    // The program has finished its start once the main thread runs what is sent to it.
    OnMain([] {});
    // Like a user, the driver lets the start's own work (queued tasks, the group data workers)
    // end first: the trees it chooses rows in are not rebuilt under it then. (A scenario that
    // starts with work queued offline waits for what it needs itself.)
    if ((!scenario.settle || WaitFor(QueueIdle, "the start's work is done")) && scenario.run) scenario.run();
    Report("end");
    char last[256] = "";
    ULONG unanswered = WinScriptQueryUnanswered(last, sizeof last);
    Report("fact unanswered=%lu", (unsigned long)unanswered);
    if (unanswered) Report("fact last-unanswered=%s", last);
    // The user closes the program; the exit question, when it comes, is answered Yes.
    ScriptBox("Shut down Quillet/2?", MBID_YES, 0);
    Report("closing");
    WinPostMsg(g_client, WM_CLOSE, 0, 0);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

struct Start {
    Start() {
        const char *name = std::getenv("QUILLET_DRIVE");
        if (!name || !*name) return;
        std::string path = Env("QUILLET_DRIVE_REPORT", "drive-report.txt");
        g_report = std::fopen(path.c_str(), "w");
        if (!g_report) {
            std::fprintf(stderr, "drive: cannot write %s\n", path.c_str());
            _exit(3);
        }
        auto it = Scenarios().find(name);
        if (it == Scenarios().end()) {
            Report("FAIL no scenario %s", name);
            _exit(3);
        }
        Report("scenario %s", name);
        if (it->second.before) it->second.before();
        std::thread(Run, std::string(name)).detach();
    }
};

}  // namespace

void AddScenario(const char *name, Scenario scenario) { Scenarios()[name] = std::move(scenario); }

__attribute__((constructor)) void StartDriver() {
    RegisterSetupScenarios();
    RegisterReadScenarios();
    RegisterAnswerScenarios();
    RegisterOfflineScenarios();
    RegisterSettingsScenarios();
    RegisterStressScenarios();
    static Start start;
}

}  // namespace drive
