// Scenario "first-start": the welcome dialog answered, the servers' ports set on the settings
// notebook, the group list fetched, a book made and three groups subscribed into it.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pm/dlg.h>
#include <pm/win.h>

#include "ctrlpan/cpcmd.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"
#include "hdl/hdl.h"
#include "notebook/notebook.h"
#include "profile/settings.h"
#include "resid.h"
#include "treeview/treeview.h"

#include "drive.h"

namespace drive {
namespace {

// What the user types.
const char *const kEmail = "tess@quillet.test";
const char *const kName = "Tess Tester";

// Split drops empty parts, so "a,,b" gives two names and an unset variable gives none; FirstStart
// refuses any count but three.
std::vector<std::string> Groups() { return Split(Env("QUILLET_DRIVE_GROUPS"), ','); }

// An unset, empty or non-numeric variable gives 0. The notebook script and the wait in FirstStart
// both call this, so they compare the same value.
USHORT NewsPort() { return (USHORT)std::atoi(Env("QUILLET_TEST_NNTP_PORT", "0").c_str()); }
USHORT MailPort() { return (USHORT)std::atoi(Env("QUILLET_TEST_SMTP_PORT", "0").c_str()); }

// Set in the welcome script's callback and polled from the driver's thread, hence atomic.
std::atomic<bool> g_welcomed{false};

// Runs in the driver's constructor, before the scenario thread starts, so the script is in place
// before the program can show the dialog.
void AnswerWelcome() {
    static const SCRIPTACTION steps[] = {
        {SCRIPT_SETTEXT, DID_WELCOME_NEWS, "127.0.0.1"},  {SCRIPT_SETTEXT, DID_WELCOME_SMTP, "127.0.0.1"},
        {SCRIPT_CHECK, DID_WELCOME_GETALL, "0"},          {SCRIPT_SETTEXT, DID_WELCOME_EMAIL, kEmail},
        {SCRIPT_SETTEXT, DID_WELCOME_NAME, kName},        {SCRIPT_PRESS, DID_OK, nullptr},
    };
    WinScriptDialog(DLG_WELCOME, nullptr, sizeof steps / sizeof steps[0], steps,
                    [](HWND, PVOID) { g_welcomed = true; }, nullptr, 1);
}

// Finds a notebook page's window by its dialog number; 0 when no row of the table has that number.
HWND ProgramPage(ULONG dialog) {
    for (auto &row : ProgramPageTable)
        if (row.dialog == dialog) return row.page;
    return 0;
}

// The Servers page: the first server's port; the Mail page: the SMTP port. Then OK.
void SetPortsOnNotebook(HWND dlg, PVOID) {
    HWND servers = ProgramPage(7), mail = ProgramPage(12);
    // Entry 0 is selected before the port is entered and Change is sent, because FirstStart later
    // looks for the new port in Servers[0].
    WinSendDlgItemMsg(servers, 113, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
    WinSendDlgItemMsg(servers, 1002, SPBM_SETCURRENTVALUE, MPFROMLONG(NewsPort()), 0);
    WinSendMsg(servers, WM_COMMAND, MPFROMSHORT(116), 0);  // Change
    WinSendDlgItemMsg(mail, 1002, SPBM_SETCURRENTVALUE, MPFROMLONG(MailPort()), 0);
    // Posted, not sent: OK is handled only after this callback has returned, while the messages
    // above have already been processed.
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
}

// Chooses the combo box entry whose text, without its indent, is text.
bool SelectComboText(HWND dlg, ULONG id, const std::string &text) {
    HWND combo = WinWindowFromID(dlg, id);
    LONG count = LONGFROMMR(WinSendMsg(combo, LM_QUERYITEMCOUNT, 0, 0));
    for (LONG i = 0; i < count; ++i) {
        // The text must fit in 256 bytes with its terminator. An entry "  Test book" matches "Test
        // book" once its leading spaces are skipped; the first match wins.
        char item[256] = "";
        WinSendMsg(combo, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof item), MPFROMP(item));
        const char *p = item;
        while (*p == ' ') ++p;
        if (text == p) {
            WinSendMsg(combo, LM_SELECTITEM, MPFROMLONG(i), MPFROMLONG(TRUE));
            return true;
        }
    }
    return false;
}

// The tree is read on the main thread, and OnMain returns only when that is done, so the locals
// can be captured by reference. Without a tree there are no names and the answer is false. Rows
// that stand for no group yield an empty name, which matches nothing in groups.
bool AllListed(const std::vector<std::string> &groups) {
    bool all = true;
    OnMain([&] {
        HWND tree = hdlQueryAllTree();
        std::vector<std::string> names;
        if (tree)
            for (TreeItem *r : Rows(tree)) names.push_back(ListRowGroup(r));
        for (const std::string &g : groups) {
            bool found = false;
            for (const std::string &n : names) found = found || n == g;
            all = all && found;
        }
    });
    return all;
}

// Runs on the driver's thread. Command only posts, so each stage waits for the visible effect of
// the one before, and a failed wait ends the scenario with its FAIL line already reported.
void FirstStart() {
    const std::vector<std::string> groups = Groups();
    const std::string book = Env("QUILLET_DRIVE_BOOK", "Test book");
    if (!Check(groups.size() == 3, "three groups to subscribe")) return;
    if (!WaitFor([] { return g_welcomed.load(); }, "the welcome dialog was shown and answered")) return;
    // The start goes on once the dialog has closed and its answers are stored.
    if (!WaitFor([] { return OnMainHolds([] { return Globals.firstRun == 0; }); }, "the first-run flag is cleared"))
        return;
    Check(OnMainHolds([] {
              return std::strcmp(Servers[0].host, "127.0.0.1") == 0 && std::strcmp(Globals.mailHost, "127.0.0.1") == 0 &&
                     std::strcmp(Globals.emailAddress, kEmail) == 0 && std::strcmp(Globals.realName, kName) == 0;
          }),
          "the welcome's answers are the settings");

    // The ports of the private servers, on the settings notebook (Ctrl+S, Settings).
    WinScriptDialog(DLG_SETTINGSNOTEBOOK, nullptr, 0, nullptr, SetPortsOnNotebook, nullptr, 1);
    // The script is registered first, since the main thread may act on the command at once.
    Command(401);
    if (!WaitFor([] {
            return OnMainHolds(
                [] { return Servers[0].port == NewsPort() && Globals.mailPort == MailPort() && !SettingsNotebookOpen; });
        },
                 "the ports were set on the settings notebook"))
        return;

    // The group list of the news server, in the All Groups view.
    Command(VIEW_ALLGROUPS);
    Command(12004);
    if (!WaitFor([&] { return AllListed(groups); }, "the group list holds the three groups")) return;
    // The rows can show up before the task has ended. This wait alone would not do either: the
    // queue can still be idle before the posted command is handled.
    if (!WaitFor(QueueIdle, "the group list task ended")) return;

    // A book in the Subscriptions tree.
    Command(VIEW_SUBSCRIPTIONS);
    const SCRIPTACTION bookSteps[] = {{SCRIPT_SETTEXT, DID_BOOK_NAME, book.c_str()}, {SCRIPT_PRESS, DID_OK, nullptr}};
    WinScriptDialog(DLG_ADDBOOK, nullptr, 2, bookSteps, nullptr, nullptr, 1);
    Command(12021);
    // The row pointer leads into a temporary vector, so it is only compared with null here and not
    // kept.
    if (!WaitFor([&] { return FindSubsRow(SubsRows(), book) != nullptr && QueueIdle(); }, "the book was made")) return;

    // The three groups chosen in the All Groups list and subscribed into the book, no task.
    Command(VIEW_ALLGROUPS);
    bool chosen = false;
    OnMain([&] {
        HWND tree = hdlQueryAllTree();
        bool first = true;
        int n = 0;
        for (TreeItem *r : Rows(tree))
            for (const std::string &g : groups)
                if (ListRowGroup(r) == g) {
                    // The first match replaces whatever was selected and the later ones add to it.
                    // With three different names, a missing group leaves n at 2 and a group listed
                    // in two rows makes it 4; both fail the check below.
                    if (first)
                        SelectOnlyTreeItem(tree, r, (LONG)QueryTreeItemRow(tree, r));
                    else
                        AddTreeSelection(tree, r, (LONG)QueryTreeItemRow(tree, r));
                    first = false;
                    ++n;
                }
        chosen = n == 3;
    });
    if (!Check(chosen, "the three groups were chosen in the All Groups list")) return;
    // The dialog callback is a plain function without captures, so what it shares with this
    // function has to be static.
    static std::string bookName;
    bookName = book;
    static bool bookChosen = false;
    WinScriptDialog(DLG_SUBSCRIBE, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID) {
                        // The result is kept for the check at the end; OK is pressed either way.
                        bookChosen = SelectComboText(dlg, DID_SUBSCRIBE_BOOK, bookName);
                        WinSendDlgItemMsg(dlg, DID_SUBSCRIBE_NONE, BM_CLICK, 0, 0);
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                    },
                    nullptr, 1);
    Command(12008);
    const bool subscribed = WaitFor(
            [&] {
                std::vector<SubsRow> rows = SubsRows();
                const SubsRow *b = FindSubsRow(rows, book);
                if (!b) return false;
                for (const std::string &g : groups) {
                    // Each group must sit exactly one level below the book: with the book at level
                    // 1, a group at level 1 or 3 keeps the wait going. The rows are read afresh at
                    // every poll.
                    const SubsRow *r = FindSubsRow(rows, g);
                    if (!r || r->level != b->level + 1) return false;
                }
                return QueueIdle();
            },
            "the three groups are subscribed in the book");
    // Reported even when the wait failed, so the report shows what the tree held.
    for (const SubsRow &r : SubsRows())
        Report("fact subs-row=%d|%s|%s", r.level, r.text.c_str(), r.total.c_str());
    // Skipped after a failed wait, which has already been reported as a failure.
    if (subscribed) Check(bookChosen, "the book was chosen in the Subscribe dialog");
}

}  // namespace

// Must be called before the driver looks up the scenario by name, as a name not in the table ends
// the process.
void RegisterSetupScenarios() { AddScenario("first-start", {AnswerWelcome, FirstStart}); }

}  // namespace drive
