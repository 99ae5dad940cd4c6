// Scenario "reading": new headers for the three subscribed groups through the queue, a group
// window opened from the Subscriptions tree, its threads read article by article, and the
// binary posted in three parts retrieved and decoded from its group window.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pm/win.h>

#include "artwnd/artwnd.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"
#include "hdl/hdl.h"
#include "profile/settings.h"
#include "support/wait.h"
#include "treeview/treeview.h"

#include "drive.h"

namespace drive {

namespace {

std::vector<std::string> Groups() { return Split(Env("QUILLET_DRIVE_GROUPS"), ','); }

// The expected header counts, "name=count" pairs.
int Expected(const std::string &group) {
    for (const std::string &pair : Split(Env("QUILLET_DRIVE_COUNTS"), ','))
        if (pair.rfind(group + "=", 0) == 0) return std::atoi(pair.c_str() + group.size() + 1);
    return -1;
}

}  // namespace

void Key(HWND hwnd, USHORT vk, USHORT ch, USHORT extra) {
    USHORT fs = (USHORT)((vk ? KC_VIRTUALKEY : 0) | (ch ? KC_CHAR : 0) | extra);
    WinSendMsg(hwnd, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(ch, vk));
}

namespace {

// Main thread: chooses the rows (see SelectSubsRows).
bool ChooseSubsRows(const std::vector<std::string> &texts) {
    HWND tree = hdlQuerySubsTree();
    size_t n = 0;
    for (TreeItem *r : Rows(tree))
        for (const std::string &t : texts)
            if (RowShows(SubsRowText(r), t)) {
                if (n++ == 0)
                    SelectOnlyTreeItem(tree, r, (LONG)QueryTreeItemRow(tree, r));
                else
                    AddTreeSelection(tree, r, (LONG)QueryTreeItemRow(tree, r));
            }
    return n == texts.size();
}

}  // namespace

bool SelectSubsRows(const std::vector<std::string> &texts) {
    bool all = false;
    OnMain([&] { all = ChooseSubsRows(texts); });
    return all;
}

std::string KeyOf(const std::string &group) { return std::string(1, '\x01') + group; }

HWND OpenGroupWindow(const std::string &group, bool settle) {
    Command(VIEW_SUBSCRIPTIONS);
    // Enter on the chosen row, as a user opens the group (at once: a rebuilt tree would have
    // lost the choice).
    bool chosen = false;
    OnMain([&] {
        chosen = ChooseSubsRows({group});
        if (chosen) Key(hdlQuerySubsTree(), VK_NEWLINE, '\r');
    });
    if (!Check(chosen, "the row of " + group + " was chosen")) return 0;
    HWND client = 0;
    if (!WaitFor([&] { return (client = FindArticleWindow(KeyOf(group).c_str())) != 0; },
                 "the group window of " + group + " opened"))
        return 0;
    // The opening asks the server for new headers (the group's setting) and rebuilds the tree once
    // they are merged, even when there were none: a user's choice or expansion made before that
    // rebuild is taken back, so the window counts as open once that work is done too.
    if (settle && !(Check(AfterPostedMessages(), "the main thread took what the opening posted") &&
                    WaitFor(QueueIdle, "the opening's own work is done")))
        return 0;
    return client;
}

std::vector<ArticleRow> ArticleRows(HWND client) {
    std::vector<ArticleRow> out;
    OnMain([&] {
        ArticleWndData *w = ArticleWndRecord(client);
        if (!w || !w->hwndTree) return;
        for (TreeItem *r : Rows(w->hwndTree)) out.push_back({r, (ULONG)r->user1, (ULONG)r->user2});
    });
    return out;
}

namespace {

void Reading() {
    const std::vector<std::string> groups = Groups();
    if (!Check(groups.size() == 3, "three groups")) return;
    const std::string book = Env("QUILLET_DRIVE_BOOK", "Test book");
    if (!WaitFor(
            [&] {
                std::vector<SubsRow> rows = SubsRows();
                for (const std::string &g : groups)
                    if (!FindSubsRow(rows, g)) return false;
                return FindSubsRow(rows, book) != nullptr;
            },
            "the book and its groups are back in the Subscriptions tree"))
        return;

    // New headers for the three groups (Group menu, New Headers).
    Command(VIEW_SUBSCRIPTIONS);
    if (!Check(SelectSubsRows(groups), "the three groups were chosen")) return;
    Command(13002);
    if (!WaitFor(
            [&] {
                std::vector<SubsRow> rows = SubsRows();
                for (const std::string &g : groups) {
                    const SubsRow *r = FindSubsRow(rows, g);
                    if (!r || std::atoi(r->total.c_str()) != Expected(g)) return false;
                }
                return QueueIdle();
            },
            "every group's row counts its new headers"))
        return;

    // The first group's window: every thread expanded (Ctrl+*), then article by article from
    // the top (Home, Down): the cursor shows it, Enter fetches its body, which is shown and
    // marks it read.
    HWND client = OpenGroupWindow(groups[0]);
    if (!client) return;
    if (!WaitFor([&] { return (int)ArticleRows(client).size() == Expected(groups[0]); }, "the threads are shown"))
        return;
    HWND tree = 0;
    OnMain([&] {
        tree = ArticleWndRecord(client)->hwndTree;
        WinSetFocus(HWND_DESKTOP, tree);
        Key(tree, 0, '*', KC_CTRL);
    });
    int shown = 0;
    std::vector<ULONG> seen;
    for (int i = 0; i < Expected(groups[0]); ++i) {
        ULONG number = 0;
        OnMain([&] {
            Key(tree, i == 0 ? VK_HOME : VK_DOWN, 0);
            auto *info = (TreeInfo *)WinQueryWindowPtr(tree, 0);
            if (info && info->selectionCount > 0) number = (ULONG)info->selection[0]->user1;
            Key(tree, VK_NEWLINE, '\r');
        });
        if (!Check(number && std::find(seen.begin(), seen.end(), number) == seen.end(),
                   "the cursor moved to a new article (" + std::to_string(number) + ")"))
            return;
        seen.push_back(number);
        ULONG flags = 0;
        if (!WaitFor(
                [&] {
                    for (const ArticleRow &b : ArticleRows(client))
                        if (b.number == number) flags = b.flags;
                    return (flags & 0x5) == 0x5;
                },
                "article " + std::to_string(number) + " was fetched and marked read")) {
            Report("fact flags=%#lx", (unsigned long)flags);
            return;
        }
        bool onShow = false;
        WaitUntil(
            [&] {
                OnMain([&] {
                    ArticleWndData *w = ArticleWndRecord(client);
                    onShow = w && QueryViewerArticle(w->hwndViewer) == (LONG)number;
                });
                return onShow;
            },
            10);
        shown += onShow;
    }
    Check(shown == Expected(groups[0]), "the viewer showed every article");
    WaitFor([&] { std::vector<SubsRow> rows = SubsRows(); const SubsRow *r = FindSubsRow(rows, groups[0]); return r && r->unread == "0"; },
            "the group's row counts no unread article");

    // The binary: its three parts chosen in the binaries group's window and decoded.
    client = OpenGroupWindow(groups[2]);
    if (!client) return;
    if (!WaitFor([&] { return (int)ArticleRows(client).size() == Expected(groups[2]); }, "the parts are shown"))
        return;
    OnMain([&] {
        ArticleWndData *w = ArticleWndRecord(client);
        int n = 0;
        for (TreeItem *r : Rows(w->hwndTree)) {
            if (n++ == 0)
                SelectOnlyTreeItem(w->hwndTree, r, (LONG)QueryTreeItemRow(w->hwndTree, r));
            else
                AddTreeSelection(w->hwndTree, r, (LONG)QueryTreeItemRow(w->hwndTree, r));
        }
    });
    WinPostMsg(client, WM_COMMAND, MPFROMSHORT(18011), MPFROM2SHORT(CMDSRC_MENU, 0));
    const std::string decoded = std::string(Globals.decodeDir) + "/payload.bin";
    const long size = std::atol(Env("QUILLET_DRIVE_PAYLOAD_SIZE", "0").c_str());
    struct stat st {};
    if (!WaitFor([&] { return stat(decoded.c_str(), &st) == 0 && st.st_size == size && QueueIdle(); },
                 "the binary was decoded to " + decoded))
        return;
    Report("fact decoded=%s", decoded.c_str());
}

}  // namespace

void RegisterReadScenarios() { AddScenario("reading", {nullptr, Reading}); }

}  // namespace drive
