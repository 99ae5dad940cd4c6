// Scenarios "offline-queue" and "offline-resume": with the servers offline, new headers for the
// second group and a new post to it are queued and the program is closed, saving the queue;
// the next start (with -off) has the queue back, and once the user goes online the work runs.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <pm/win.h>

#include "artwnd/artwnd.h"
#include "ctrlpan/ctrlpan.h"
#include "pcsmgr/pcsmgr.h"
#include "postwnd/postwin.h"
#include "profile/settings.h"
#include "resid.h"

#include "drive.h"

namespace drive {

bool AllOffline() {
    for (LONG s = 0; s < MAX_SERVERS; ++s)
        if (QueryServerOnline(s)) return false;
    return true;
}

namespace {

bool QueuedWork(const std::string &key) {
    // On the main thread: the task manager may still be in the making while the start runs.
    return OnMainHolds(
        [&] { return TaskExists(CMD_NEW_HEADERS, 0, key.c_str()) && CountServerTasks(0, KIND_POST) == 1; });
}

}  // namespace

bool PostFromGroupWindow(HWND client, const std::string &subject, const std::string &text) {
    std::vector<HWND> before;
    OnMain([&] {
        for (HWND c : OpenPostWindows)
            if (c) before.push_back(c);
    });
    WinPostMsg(client, WM_COMMAND, MPFROMSHORT(18027), MPFROM2SHORT(CMDSRC_MENU, 0));
    HWND post = 0;
    if (!WaitFor(
            [&] {
                OnMain([&] {
                    for (HWND c : OpenPostWindows)
                        if (c && std::find(before.begin(), before.end(), c) == before.end()) post = c;
                });
                return post != 0;
            },
            "the post window opened"))
        return false;
    OnMain([&] {
        PostWindowData *w = QueryPostWindowData(post);
        WinSetWindowText(w->subjectEntry, subject.c_str());
        WinSetFocus(HWND_DESKTOP, w->body);
        for (char c : text) Key(w->body, c == '\n' ? VK_NEWLINE : 0, c == '\n' ? '\r' : (UCHAR)c);
    });
    WinPostMsg(post, WM_COMMAND, MPFROMSHORT(IDM_POST_SEND), MPFROM2SHORT(CMDSRC_MENU, 0));
    return WaitFor([&] { return !WinIsWindow(0, post); }, "the post was sent from its window");
}

namespace {

void OfflineQueue() {
    const std::vector<std::string> groups = Split(Env("QUILLET_DRIVE_GROUPS"), ',');
    const std::string subject = Env("QUILLET_DRIVE_SUBJECT");
    if (!Check(groups.size() == 3 && !subject.empty(), "three groups and a subject")) return;
    if (!WaitFor([&] { return FindSubsRow(SubsRows(), groups[1]) != nullptr; }, "the subscriptions are back"))
        return;

    // Offline (the Offline command; its question, when asked, answered Yes).
    ScriptBox("Terminate connections?", MBID_YES);
    Command(18540);
    if (!WaitFor(AllOffline, "every server is offline")) return;

    // New headers for the second group: queued, not run.
    Command(VIEW_SUBSCRIPTIONS);
    if (!Check(SelectSubsRows({groups[1]}), "the second group was chosen")) return;
    Command(13002);
    const std::string key = KeyOf(groups[1]);
    if (!WaitFor([&] { return TaskExists(CMD_NEW_HEADERS, 0, key.c_str()) != 0; }, "the header task is queued"))
        return;

    // A new post to the group from its window: subject and text typed, sent to the queue.
    HWND client = OpenGroupWindow(groups[1], false);  // offline: its header task stays queued
    if (!client || !PostFromGroupWindow(client, subject, "Written while offline.\n")) return;
    if (!WaitFor([&] { return QueuedWork(key); }, "the post waits in the queue")) return;
    Check(AllOffline(), "the servers stayed offline");
    // Closing saves the queue: the question is answered Yes.
    ScriptBox("Queue is not empty", MBID_YES);
}

void OfflineResume() {
    const std::vector<std::string> groups = Split(Env("QUILLET_DRIVE_GROUPS"), ',');
    if (!Check(groups.size() == 3, "three groups")) return;
    const std::string key = KeyOf(groups[1]);
    if (!WaitFor([&] { return QueuedWork(key); }, "the header task and the post are back in the queue")) return;
    if (!Check(AllOffline(), "the servers started offline (-off)")) return;
    int expected = std::atoi(Env("QUILLET_DRIVE_EXPECT", "0").c_str());

    // Online (the Online command): the queue runs.
    Command(18539);
    if (!WaitFor(
            [&] {
                std::vector<SubsRow> rows = SubsRows();
                const SubsRow *r = FindSubsRow(rows, groups[1]);
                return r && std::atoi(r->total.c_str()) >= expected && QueueIdle();
            },
            "the queue ran: the group counts its new headers"))
        return;
    Check(CountServerTasks(0, KIND_POST) == 0, "the post left the queue");
}

}  // namespace

void RegisterOfflineScenarios() {
    AddScenario("offline-queue", {nullptr, OfflineQueue});
    // The start asks whether to load the saved queue: Yes.
    AddScenario("offline-resume", {[] { ScriptBox("Load saved processes?", MBID_YES); }, OfflineResume, false});
}

}  // namespace drive
