// Scenario "stress": the user interrupts the program's network work in many ways, at moments
// chosen from a seed. Each step starts work (all headers of the big group fetched again, an
// article's body retrieved, a post sent, a multi-part binary decoded) and interrupts it after a
// short delay: the connections killed, the queue killed, offline and online again, the retrieval
// cancelled, or nothing. After each step the program must settle (the queue empty, nothing
// running) within the step's bound: a hang shows as a FAIL line. The last step starts work and
// returns at once, so that the driver's close (Exit) comes in the middle of it. The outer test
// (stress_test.cpp) may kill the program or stop the news server at any moment besides.
//
// Environment: QUILLET_DRIVE_GROUPS (the big group, the small group), QUILLET_DRIVE_SEED,
// QUILLET_DRIVE_STEPS (steps before the last, default 4; below 0: only all headers of the big
// group fetched again, without interruption).
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <pm/win.h>

#include "artwnd/artjob.h"
#include "artwnd/artwnd.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"
#include "nntp/servererror.h"
#include "pcsmgr/pcsmgr.h"
#include "pcsmgr/pcsmgrint.h"
#include "profile/settings.h"
#include "resid.h"
#include "support/wait.h"
#include "treeview/treeview.h"

#include "drive.h"

namespace drive {
namespace {

std::mt19937 g_random;

int Pick(int n) { return (int)(g_random() % (unsigned)n); }

// A chosen moment: the user waits ms milliseconds before the next action (not a wait for work).
void Pause(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms / 1000.0 + 1);
}

// Connections of the news server that serve a task or are being opened. Idle ones stay open
// while the server is offline after a failure (only the failing connection ends then), waiting
// for work of their kind.
LONG BusyConnections() {
    PcsLock lock;
    LONG n = 0;
    for (const ConnectionSlot &slot : PcsState.slots)
        if (SlotInUse(&slot) && slot.server == 0 && slot.current) ++n;
    return n;
}

// The news server's work is done, or the server is offline (gone offline by the user or by a
// failure) with its queue kept and nothing running: the program has settled.
bool Settled() {
    if (!QueryServerOnline(0))
        return GroupDataWorkersRunning() == 0 && RunningArticleThreads() == 0 && BusyConnections() == 0;
    return QueueIdle();
}

// The work runs to its end, online: while the news server is offline with the program settled
// (it failed meanwhile, or is still away), the user goes online again, as often as it takes.
bool RunsToItsEnd(const std::string &what) {
    return WaitFor([] {
        if (QueryServerOnline(0) == 1 && QueueIdle()) return true;
        if (QueryServerOnline(0) || !Settled()) return false;
        Command(18539);
        // The command taken and its group data worker done: online now, or offline again.
        WaitUntil([] { return AfterPostedMessages() && GroupDataWorkersRunning() == 0; }, StepSeconds());
        return false;
    }, what);
}

// What keeps the program busy, for a step that does not settle.
void ReportState() {
    std::string tasks;
    for (LONG k = 0; k < TASK_KINDS; ++k) tasks += " " + std::to_string(CountServerTasks(0, k));
    Report("fact state=online %d, tasks by kind%s, connections %ld, group data workers %ld, article jobs %lu, "
           "reconnects pending %lu",
           (int)QueryServerOnline(0), tasks.c_str(), (long)QueryConnectionsInUse(), (long)GroupDataWorkersRunning(),
           (unsigned long)RunningArticleThreads(), (unsigned long)ReconnectsPending());
}

void FetchAllHeaders(const std::string &group) {
    Command(VIEW_SUBSCRIPTIONS);
    if (SelectSubsRows({group})) Command(13001);
}

// Kill on every row of the Connections Manager (as the user chooses them all and Kill).
void KillConnections() {
    OnMain([] {
        HWND tree = ConnectionTree(0);
        if (tree) SelectAllTreeItems(tree);
    });
    Command(16001);
}

void Interrupt(const char *how) {
    const std::string h = how;
    if (h == "kill-connections") {
        KillConnections();
    } else if (h == "kill-all") {
        Command(16017);
    } else if (h == "offline-online") {
        Command(18540);
        WaitFor(AllOffline, "every server went offline");
        Pause(Pick(1500));
        Command(18539);
    }
    Report("fact interrupt=%s", how);
}

const char *const kInterrupts[] = {"kill-connections", "kill-all", "offline-online", "none"};

// The group window of the small group, its rows chosen: one row, or every row.
HWND SmallGroupWindow(const std::string &group, bool all) {
    HWND client = FindArticleWindow(KeyOf(group).c_str());
    if (!client) client = OpenGroupWindow(group);
    if (!client) return 0;
    std::vector<ArticleRow> rows = ArticleRows(client);
    if (rows.empty()) return client;
    const int chosen = Pick((int)rows.size());
    OnMain([&] {
        ArticleWndData *w = ArticleWndRecord(client);
        if (!w) return;
        WinSetFocus(HWND_DESKTOP, w->hwndTree);
        int n = 0;
        for (TreeItem *r : Rows(w->hwndTree)) {
            if (all ? n == 0 : n == chosen)
                SelectOnlyTreeItem(w->hwndTree, r, (LONG)QueryTreeItemRow(w->hwndTree, r));
            else if (all)
                AddTreeSelection(w->hwndTree, r, (LONG)QueryTreeItemRow(w->hwndTree, r));
            ++n;
        }
    });
    return client;
}

void GroupCommand(HWND client, USHORT id) { WinPostMsg(client, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0)); }

// Starts one kind of work; the work's name.
std::string StartWork(const std::vector<std::string> &groups, int step) {
    switch (Pick(4)) {
    case 0:
    default:
        FetchAllHeaders(groups[0]);
        return "fetch";
    case 1:
        if (HWND client = SmallGroupWindow(groups[1], false)) GroupCommand(client, 18000);
        return "retrieve";
    case 2:
        if (HWND client = SmallGroupWindow(groups[1], true)) GroupCommand(client, 18011);
        return "decode";
    case 3: {
        HWND client = SmallGroupWindow(groups[1], false);
        const std::string subject = "Stress post " + Env("QUILLET_DRIVE_SEED") + "-" + std::to_string(step);
        if (client && PostFromGroupWindow(client, subject, "Sent under stress.\n")) Report("fact post=%s", subject.c_str());
        return "post";
    }
    }
}

// Every question the interruptions and the news server's absence raise is answered as a user
// who wants the work done does, from the start: the server can go away while the start's own
// work still runs (a slow build), and its "Server Error" would wait for ever.
void AnswerQuestions() {
    ScriptBox("Terminate connections?", MBID_YES, 0);
    ScriptBox("Kill all tasks?", MBID_YES, 0);
    ScriptBox("Quillet/2: NNTP Connection lost", MBID_YES, 0);
    ScriptBox("Queue is not empty", MBID_YES, 0);
    SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
    WinScriptDialog(DLG_SERVERERROR, nullptr, 1, ok, nullptr, nullptr, 0);
}

void Stress() {
    const std::vector<std::string> groups = Split(Env("QUILLET_DRIVE_GROUPS"), ',');
    if (!Check(groups.size() == 2, "a big and a small group")) return;
    g_random.seed((unsigned)std::atol(Env("QUILLET_DRIVE_SEED", "1").c_str()));
    const int steps = std::atoi(Env("QUILLET_DRIVE_STEPS", "4").c_str());
    // The start's own work (what the last run left queued) ends first, like a user lets it; the
    // news server may fail under it and leave it queued offline.
    if (!RunsToItsEnd("the start's work is done")) {
        ReportState();
        return;
    }
    if (steps < 0) {
        // A quiet run: all headers of the big group fetched once more, to the end.
        FetchAllHeaders(groups[0]);
        WaitFor([] { return AfterPostedMessages() && QueueIdle(); }, "the big group was fetched again");
        return;
    }
    for (int step = 0; step < steps; ++step) {
        const std::string work = StartWork(groups, step);
        // The cancel of a retrieval is the group window's own (Cancel retrieval on its rows).
        const bool cancel = work == "retrieve" && Pick(2) == 0;
        Pause(Pick(2500));
        if (cancel) {
            if (HWND client = FindArticleWindow(KeyOf(groups[1]).c_str())) GroupCommand(client, 18021);
            Report("fact interrupt=cancel-retrieval");
        } else {
            Interrupt(kInterrupts[Pick(4)]);
        }
        if (!WaitFor(Settled, "step " + std::to_string(step) + " (" + work + ") settled")) {
            ReportState();
            return;
        }
        // Offline with work queued: online again, and the work runs to its end.
        if (!QueryServerOnline(0) && !RunsToItsEnd("step " + std::to_string(step) + " ran once online")) {
            ReportState();
            return;
        }
    }
    // Exit in the middle of work (or, now and then, when idle).
    const std::string work = Pick(5) == 0 ? "nothing" : StartWork(groups, steps);
    Pause(Pick(1500));
    Report("fact exit-during=%s", work.c_str());
}

}  // namespace

void RegisterStressScenarios() { AddScenario("stress", {AnswerQuestions, Stress, false}); }

}  // namespace drive
