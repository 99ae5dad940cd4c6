/* The control panel's views: showing one of the five in the main pane, changing the current
 * server through the Servers pane or the tab strip's server menu, what the trees' notifications
 * do (open, select, delete, column widths) and the context menus with their emphasis. */
#include "ctrlpan/ctrlpan.h"
#include "artwnd/wndpeers.h"
#include "dblock/storehooks.h"

#include <cstdio>
#include <cstring>
#include <string.h>

#include "ctrlpan/cpcmd.h"
#include "ctrlpan/subs.h"
#include "dblock/lockdata.h"
#include "dynalloc/mutex.h"
#include "fieldbar/fieldbar.h"
#include "hdl/hdl.h"
#include "hdl/ctlhelp.h"
#include "pcsmgr/pcsmgr.h"
#include "postq/postqueue.h"
#include "postwnd/postwin.h"
#include "profile/settings.h"
#include "artwnd/artwnd.h"
#include "tabctl/tabctl.h"
#include "treeview/treeview.h"
#include "treeview/treehooks.h"

namespace {

constexpr ULONG kWorkerAllGroups = 0x24;
constexpr ULONG kWorkerNewGroups = 0x28;

// The tree control's TreeInfo pointer is read from window word 0. A null handle gives null, so
// callers can pass a tree that has not been created yet and test one result.
TreeInfo *Info(HWND tree) { return tree ? (TreeInfo *)WinQueryWindowPtr(tree, 0) : nullptr; }

// The range is tested before Servers is indexed, so a slot of -1 or MAX_SERVERS gives false
// instead of a read outside the array. Callers that also accept the mail slot test for it
// separately.
bool ServerConfigured(LONG slot)
{
    return slot >= 0 && slot < MAX_SERVERS && (Servers[slot].flags & SERVER_DEFINED);
}

/* Places a view in the main pane and shows it: the task manager's trees the same way as the
 * subscription views' own placement does. */
void PlaceView(HWND view)
{
    PositionMainView(view);
    RECTL r;
    // The view gets the client's width less the Servers pane and 16 pixels: with a client 800 wide
    // and a pane of 150 it is 634 wide. Window coordinates start at the bottom left, so the bottom
    // margin raises the origin and both margins come off the height.
    WinQueryWindowRect(CtrlPanel.client, &r);
    LONG w = ServersPaneWidth(r.xRight);
    WinSetWindowPos(view, HWND_TOP, r.xLeft, r.yBottom + CP_BOTTOM_MARGIN, r.xRight - w - 16,
                    r.yTop - CP_TOP_MARGIN - CP_BOTTOM_MARGIN, SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW);
}

// Makes view the one visible in the main pane. A null view, such as one that could not be created,
// returns before anything is hidden, so the previous view stays. postTab chooses whether the tab
// strip is told by a posted message, handled after this call, or by a sent one, handled within it.
void ShowView(HWND view, USHORT id, LONG mode, bool postTab)
{
    if (!view)
        return;
    // A tree may have been destroyed since it was shown, so the handle is checked with WinIsWindow
    // before it is hidden. Showing the same view again skips the hiding.
    if (CtrlPanel.currentView && CtrlPanel.currentView != view && WinIsWindow(0, CtrlPanel.currentView))
        WinShowWindow(CtrlPanel.currentView, FALSE);
    PlaceView(view);
    CtrlPanel.currentView = view;
    WinSetFocus(HWND_DESKTOP, view);
    if (CtrlPanel.tabs) {
        if (postTab)
            WinPostMsg(CtrlPanel.tabs, TABM_SELECT, MPFROMSHORT(id), 0);
        else
            WinSendMsg(CtrlPanel.tabs, TABM_SELECT, MPFROMSHORT(id), 0);
    }
    BuildServersTree(mode, 0);
    WinInvalidateRect(CtrlPanel.client, nullptr, TRUE);
}

// Searches the queue trees of all task servers, not just the current one's. The slot is written on
// a match alone, and server may be null when the caller needs no more than the yes or no.
bool IsQueueTree(HWND tree, LONG *server)
{
    ProcessManagerState *state = QueryProcessManagerState();
    if (!state || !tree)
        return false;
    for (LONG s = 0; s < TASK_SERVERS; ++s)
        if (state->queueTrees[s] == tree) {
            if (server)
                *server = s;
            return true;
        }
    return false;
}

// The counterpart of IsQueueTree for the connection trees, with the same rule: *server stays as it
// was when nothing matches.
bool IsConnectionTree(HWND tree, LONG *server)
{
    ProcessManagerState *state = QueryProcessManagerState();
    if (!state || !tree)
        return false;
    for (LONG s = 0; s < TASK_SERVERS; ++s)
        if (state->connTrees[s] == tree) {
            if (server)
                *server = s;
            return true;
        }
    return false;
}

// Rows are compared by address, so row must come from the same tree as info.
bool IsSelected(TreeInfo *info, TreeItem *row)
{
    for (LONG i = 0; i < info->selectionCount; ++i)
        if (info->selection[i] == row)
            return true;
    return false;
}

/* The display text of a Subscriptions row (its data from offset 16). */
const char *RowText(const TreeItem *row)
{
    return row && row->data ? (const char *)row->data + SUBS_ROW_TEXT_OFFSET : "";
}

// The two local folders are recognised by their exact display text, so whatever builds these rows
// must use the same words and case. A row without data gives an empty text and does not count as a
// local folder.
bool IsLocalFolder(const TreeItem *row)
{
    const char *text = RowText(row);
    return std::strcmp(text, "Saved Messages") == 0 || std::strcmp(text, "Sent Messages") == 0;
}

/* The key of a group row: after its display text. */
const char *RowKey(const TreeItem *row)
{
    const char *text = RowText(row);
    // The key starts right after the text's terminator: the text "News" takes five bytes, so its
    // key begins five bytes after the start of the text.
    return text + std::strlen(text) + 1;
}

void MenuPopup(HWND owner, HWND tree, HWND menu, POINTL pointer)
{
    // The pointer position is relative to tree, but the menu is opened on the desktop, so the
    // point is converted first. The owner, not the tree, gets the menu's messages.
    POINTL p = pointer;
    WinMapWindowPoints(tree, HWND_DESKTOP, &p, 1);
    WinPopupMenu(HWND_DESKTOP, owner, menu, p.x, p.y, 0,
                 PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_KEYBOARD);
}

// Makes the server in the Servers pane's cursor row current and brings the visible view in line
// with it. In other modes of the pane the rows are not taken as a choice of server. A slot that is
// out of range or not configured falls back to 0.
void ChangeServer(HWND pane)
{
    if (CtrlPanel.serversMode != SERVERS_MODE_ALL && CtrlPanel.serversMode != SERVERS_MODE_NEWS)
        return;
    TreeInfo *info = Info(pane);
    if (!info || !info->cursor)
        return;
    LONG old = (LONG)CurrentServer;
    LONG slot = (LONG)info->cursor->user1;
    if (slot > MAIL_SERVER_SLOT || slot < 0 || !(slot == MAIL_SERVER_SLOT || ServerConfigured(slot)))
        slot = 0;
    // The old server's trees are looked up before CurrentServer changes. Comparing the visible
    // view with them tells whether a queue or a connection view is on screen and must be replaced
    // by the new server's tree.
    ProcessManagerState *state = QueryProcessManagerState();
    HWND oldQueue = state && old < TASK_SERVERS ? state->queueTrees[old] : 0;
    HWND oldConn = state && old < TASK_SERVERS ? state->connTrees[old] : 0;
    CurrentServer = (ULONG)slot;
    HWND view = CtrlPanel.currentView;
    if (view && view == oldQueue)
        ShowQueueView();
    else if (view && view == oldConn)
        ShowConnectionsView();
    else if (view && view == CtrlPanel.allTree && CtrlPanel.allListServer != slot) {
        // The list's server is recorded before the worker starts, so selecting the same server
        // again does not load the list a second time.
        CtrlPanel.allListServer = slot;
        ThreadProcessGroupData(nullptr, nullptr, 0, kWorkerAllGroups);
    } else if (view && view == CtrlPanel.newTree && CtrlPanel.newListServer != slot) {
        CtrlPanel.newListServer = slot;
        ThreadProcessGroupData(nullptr, nullptr, 0, kWorkerNewGroups);
    }
    RefreshServerMenus();
    // ShowView moves the focus to the view it shows. It is put back here so that the user can go
    // on moving through the Servers pane with the keyboard.
    WinSetFocus(HWND_DESKTOP, CtrlPanel.servers);
}

/* The status line's text for the cursor row of a tree that the group data worker builds (it
 * moves the cursor under the tree's write lock, and the notification may arrive before it lets
 * go): read under the read lock only when no writer holds it, never waiting; else the writer
 * posts CTN_SELECT again when it is done and the status is set then. */
template <typename Text>
void StatusFromCursor(HWND tree, Text text)
{
    TreeInfo *info = Info(tree);
    if (!info || !TryLockTreeRead(info, CTN_SELECT))
        return;
    // The text is copied into a local buffer while the lock is held, and the status line is set
    // after the lock is released, so no pointer into the row is used once a writer may change the
    // tree.
    char shown[300] = "";
    const bool found = info->cursor && text(info->cursor, shown, sizeof shown);
    UnlockTreeRead(info);
    if (found)
        SetControlPanelStatus(shown);
}

void StatusFromSubscriptions(HWND tree)
{
    StatusFromCursor(tree, [](const TreeItem *cursor, char *text, size_t size) {
        // Rows with user1 below 2 carry no group and leave the status line alone. For a group the
        // first character of the key is skipped: a key "0comp.os" is shown as "comp.os". An empty
        // key is kept as it is, so that the step does not pass its terminator.
        if (cursor->user1 < 2)
            return false;
        const char *key = RowKey(cursor);
        std::snprintf(text, size, "%s", *key ? key + 1 : key);
        return true;
    });
}

void StatusFromGroupList(HWND tree)
{
    StatusFromCursor(tree, [](const TreeItem *cursor, char *text, size_t size) {
        if (!cursor->data)
            return false;
        /* The row shows part of an entry's name: the entry's address, then the part's start and end.
         * The tree's read lock is all the name needs: an entry's name is written once, before the
         * group data worker (holding the list's lock) builds a row for it under the tree's write
         * lock, and entries are never moved, changed in name or freed while the library runs. */
        const BYTE *data = cursor->data + TREE_BITMAP_PAIR_SIZE;
        const char *entryName = nullptr;
        std::memcpy(&entryName, data, sizeof entryName);
        if (!entryName)
            return false;
        // The entry's address is followed by the start byte and then the end byte. The start is
        // not used, so the status shows the name from its beginning: "comp.os.os2" with an end of
        // 7 gives "comp.os". strnlen stops earlier if the name is shorter than the end says.
        UCHAR end = data[sizeof entryName + 1];
        size_t n = strnlen(entryName, end);
        // Three bytes are kept free for ".*" and the terminator: with a buffer of 300 at most 297
        // characters are copied. Rows with user1 of 1 or less get the ".*", as in "comp.os.*".
        if (n > size - 3)
            n = size - 3;
        std::memcpy(text, entryName, n);
        text[n] = 0;
        if (cursor->user1 <= 1)
            std::strcat(text, ".*");
        return true;
    });
}

// Opens the group of the first selected row; further selected rows are ignored, and a row with
// user1 of 0 or less opens nothing. The header lock is held until OpenArticleWindow has returned
// and is then released here.
void OpenSubscribedGroup(HWND tree)
{
    TreeInfo *info = Info(tree);
    if (!info || info->selectionCount < 1 || !info->selection[0] || info->selection[0]->user1 <= 0)
        return;
    // The key is copied out of the row, so neither the wait for a busy group nor the opening
    // depends on the row's own storage. strncpy does not terminate a key that fills the buffer,
    // hence the explicit zero.
    char key[256];
    std::strncpy(key, RowKey(info->selection[0]), sizeof key - 1);
    key[sizeof key - 1] = 0;
    GroupHeaderData *data = nullptr;
    HMTX busy = NULLHANDLE;
    /* A busy group is waited for (the wait hands over the lock); a cancelled wait opens nothing. */
    if (LockHeaderData(&data, 1, key, &busy, __LINE__, __FILE__) != 1) {
        if (!busy || !LockedWait(key, "Open Group", busy) || !data)
            return;
    }
    OpenArticleWindow(key, data);
    UnlockHeaderData(data, __LINE__, __FILE__);
}

// Carries column widths changed in one queue or connection tree over to the trees of the same kind
// for the other servers, and into the window settings. Queue and connection layouts are kept
// apart. A tree of neither kind, or one whose server is not configured, is ignored.
void ColumnsSized(HWND tree)
{
    ProcessManagerState *state = QueryProcessManagerState();
    LONG server = 0;
    bool queue = IsQueueTree(tree, &server);
    bool conn = !queue && IsConnectionTree(tree, &server);
    if (!state || (!queue && !conn) || !(server == MAIL_SERVER_SLOT || ServerConfigured(server)))
        return;
    TreeColumnLayout layout;
    std::memset(&layout, 0, sizeof layout);
    QueryTreeColumns(tree, &layout);
    if (layout.valid != 1)
        return;
    TreeInfo *info = Info(tree);
    if (!info)
        return;
    // The set borrows the sized tree's own column array. It is sent, not posted, so both the set
    // on the stack and the array stay valid until each receiving tree has handled the message.
    TreeColumnSet set = {info->columns, (ULONG)info->columnCount};
    HWND *trees = queue ? state->queueTrees : state->connTrees;
    for (LONG s = 0; s < TASK_SERVERS; ++s)
        if (s != server && trees[s] && (s == MAIL_SERVER_SLOT || ServerConfigured(s))) {
            WinSendMsg(trees[s], CTM_SETCOLUMNS, MPFROMP(&set), 0);
            if (TreeInfo *other = Info(trees[s]); other && other->hwndFieldBar)
                FitFieldBarColumns(other->hwndFieldBar);
        }
    TreeColumnLayoutToBytes(&layout, queue ? WinSettings.queueColumns : WinSettings.connectionColumns);
}

/* Chosen rows' descriptions (the Queue Manager's Description column, after the Active pair). */
const char *TaskDescription(const TreeItem *row)
{
    // The description starts after the bitmap pair of the first column. Without a row or data the
    // result is an empty string, so callers can compare it without a null test.
    return row && row->data ? (const char *)row->data + TREE_BITMAP_PAIR_SIZE : "";
}

}  // namespace

/* ---- Showing views ----------------------------------------------------------------------------- */

extern "C" void ShowSubscriptionsView(void)
{
    // The tree is created at the first showing and then kept. If creation fails the handle stays
    // null, ShowView does nothing, and the next call tries again.
    if (!CtrlPanel.subsTree) {
        CtrlPanel.subsTree = CreateSubscriptionsView();
    }
    ShowView(CtrlPanel.subsTree, VIEW_SUBSCRIPTIONS, SERVERS_MODE_ALL, false);
}

extern "C" void ShowAllGroupsView(void)
{
    if (!CtrlPanel.allTree) {
        CtrlPanel.allTree = CreateAllGroupsView();
    }
    if (!CtrlPanel.allTree)
        return;
    ShowView(CtrlPanel.allTree, VIEW_ALLGROUPS, SERVERS_MODE_NEWS, false);
    // The tree is shown first and filled by the worker afterwards. allListServer remembers whose
    // list was asked for, so returning to this view with the same server starts no new load.
    if (CtrlPanel.allListServer != (LONG)CurrentServer) {
        CtrlPanel.allListServer = (LONG)CurrentServer;
        ThreadProcessGroupData(nullptr, nullptr, 0, kWorkerAllGroups);
    }
}

extern "C" void ShowNewGroupsView(void)
{
    if (!CtrlPanel.newTree) {
        CtrlPanel.newTree = CreateNewGroupsView();
    }
    if (!CtrlPanel.newTree)
        return;
    ShowView(CtrlPanel.newTree, VIEW_NEWGROUPS, SERVERS_MODE_NEWS, false);
    // The worker is started when the list belongs to another server. This function does not change
    // newListServer itself; ChangeServer and RecordGroupListServer set it.
    if (CtrlPanel.newListServer != (LONG)CurrentServer)
        ThreadProcessGroupData(nullptr, nullptr, 0, kWorkerNewGroups);
}

extern "C" void ShowQueueView(void) { ShowView(CurrentQueueTree(), VIEW_QUEUE, SERVERS_MODE_ALL, true); }

extern "C" void ShowConnectionsView(void)
{
    ShowView(CurrentConnectionTree(), VIEW_CONNECTIONS, SERVERS_MODE_ALL, true);
}

// Returns 1 for a known view id, even if the view could not be created and so was not shown, and 0
// for any other id.
extern "C" ULONG ShowViewById(ULONG id)
{
    switch (id) {
    case VIEW_SUBSCRIPTIONS:
        ShowSubscriptionsView();
        return 1;
    case VIEW_NEWGROUPS:
        ShowNewGroupsView();
        return 1;
    case VIEW_ALLGROUPS:
        ShowAllGroupsView();
        return 1;
    case VIEW_QUEUE:
        ShowQueueView();
        return 1;
    case VIEW_CONNECTIONS:
        ShowConnectionsView();
        return 1;
    }
    return 0;
}

extern "C" ULONG QueryControlPanelView(void)
{
    HWND view = CtrlPanel.currentView;
    // This test must come first: a view that has not been created has a null handle too and would
    // otherwise match an empty currentView.
    if (!view)
        return 0;
    if (view == CtrlPanel.subsTree)
        return VIEW_SUBSCRIPTIONS;
    if (view == CtrlPanel.newTree)
        return VIEW_NEWGROUPS;
    if (view == CtrlPanel.allTree)
        return VIEW_ALLGROUPS;
    // All servers' trees are searched, so the answer stays right while the visible tree still
    // belongs to a server that is no longer the current one.
    if (IsQueueTree(view, nullptr))
        return VIEW_QUEUE;
    if (IsConnectionTree(view, nullptr))
        return VIEW_CONNECTIONS;
    return 0;
}

extern "C" ULONG FocusControlPanelView(void)
{
    if (!CtrlPanel.client || !CtrlPanel.currentView)
        return 0;
    WinSetFocus(HWND_DESKTOP, CtrlPanel.currentView);
    return 1;
}

/* The store's count of new groups, from any thread: the New Groups tab's title. */
extern "C" void SetNewGroupsTabTitle(const char *title)
{
    // A sent message from another thread waits until the window's thread has handled it. The title
    // therefore needs to live just for the call, but the caller must not hold a lock that the
    // window's thread may be waiting for.
    if (CtrlPanel.tabs && title)
        WinSendMsg(CtrlPanel.tabs, TABM_SETTITLE, MPFROMSHORT(VIEW_NEWGROUPS), MPFROMP(title));
}

extern "C" void RecordGroupListServer(ULONG view, LONG server)
{
    if (view == VIEW_ALLGROUPS)
        CtrlPanel.allListServer = server;
    else if (view == VIEW_NEWGROUPS)
        CtrlPanel.newListServer = server;
}

extern "C" void SelectServerRow(LONG server)
{
    TreeInfo *info = Info(CtrlPanel.servers);
    if (!info)
        return;
    // Looks for the first row in state 1 that carries this server's slot. If there is none, the
    // selection stays as it is.
    for (TreeItem *row = info->head; row; row = row->next)
        if (row->state == 1 && row->user1 == server) {
            SelectArticleNode(CtrlPanel.servers, row);
            return;
        }
}

/* ---- Columns of new views ------------------------------------------------------------------------ */

namespace {
TreeColumn Column(const char *title, UCHAR kind, LONG width, USHORT length, USHORT flags)
{
    TreeColumn c;
    // Fields not set below stay zero, and so does the last byte of the title: copying one byte
    // less than its size keeps a long title terminated.
    std::memset(&c, 0, sizeof c);
    c.kind = kind;
    c.alignment = 1;
    c.wantedWidth = (SHORT)width;
    c.dataLength = length;
    c.flags = flags;
    std::strncpy(c.title, title, sizeof c.title - 1);
    return c;
}

LONG ViewWidthBase()
{
    // The structure starts as zeros, so the width is 0 as long as the control panel has no client
    // window.
    SWP swp{};
    if (CtrlPanel.client)
        WinQueryWindowPos(CtrlPanel.client, &swp);
    return swp.cx;
}

void SendColumns(HWND tree, TreeColumn *columns, ULONG count)
{
    TreeColumnSet set = {columns, count};
    WinSendMsg(tree, CTM_SETCOLUMNS, MPFROMP(&set), 0);
    if (TreeInfo *info = Info(tree); info && info->hwndFieldBar)
        FitFieldBarColumns(info->hwndFieldBar);
}
}  // namespace

extern "C" void SetupSubscriptionColumns(HWND tree)
{
    // The width left after the scroll bar and a fixed 160 pixels is split 60/20/20. With a client
    // of 1000 and a scroll bar of 20, w is 820 and the text columns get 492, 164 and 164.
    LONG w = ViewWidthBase() - (LONG)WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL) - 160;
    // The lengths describe the row data and must agree with the code that fills and reads it: the
    // 16 bytes of the Flags column put the group name at offset 16, where RowText expects it.
    TreeColumn cols[4] = {
        Column("Flags", TCK_BITMAPS, 60, 16, 9),
        Column("Group Name", TCK_TEXT, w * 6 / 10, 170, 0x203f),
        Column("Total", TCK_TEXT, w * 2 / 10, 22, 0x2d),
        Column("Unread", TCK_TEXT, w * 2 / 10, 22, 0x24),
    };
    SendColumns(tree, cols, 4);
}

extern "C" void SetupGroupListColumns(HWND tree)
{
    // The name column takes the width that the 80 pixel Flags column leaves. Its data layout must
    // match what StatusFromGroupList reads after the bitmap pair.
    TreeColumn cols[2] = {
        Column("Flags", TCK_BITMAPS, 80, 8, 9),
        /* The group list entry's address, the shown part's start and end, the colours. */
        Column("Group Name", TCK_TEXT, ViewWidthBase() - 80, TreePointerColumnLength(0x1be), 0x1be),
    };
    SendColumns(tree, cols, 2);
}

/* ---- Context menus ----------------------------------------------------------------------------- */

extern "C" void PopupTreeMenu(HWND owner, HWND tree, HWND menu, POINTL pointer)
{
    TreeInfo *info = Info(tree);
    if (!info || !menu)
        return;
    // The emphasis shows which rows the menu will act on. Old marks are removed first. With A and
    // B selected and the menu opened on C, C alone is marked; opened on A, both A and B are.
    LockTreeWrite(info);
    for (LONG i = 0; i < info->selectionCount; ++i)
        info->selection[i]->flags &= (USHORT)~TIF_CURSOR;
    if (info->context)
        info->context->flags &= (USHORT)~TIF_CURSOR;
    if (info->context && !IsSelected(info, info->context)) {
        info->context->flags |= TIF_CURSOR;
    } else {
        // CollectSelectedTreeItems prefers a context row to the selection. When the row under the
        // pointer is itself selected, context is cleared so that the menu's commands reach the
        // whole selection.
        info->context = nullptr;
        for (LONG i = 0; i < info->selectionCount; ++i)
            info->selection[i]->flags |= TIF_CURSOR;
    }
    UnlockTreeWrite(info);
    WinInvalidateRect(tree, nullptr, FALSE);
    // Turned off while the menu is open; ClearMenuEmphasis turns it on again when the menu ends,
    // so the two calls belong together.
    WinSendMsg(tree, CTM_SETKEEPEMPHASIS, MPFROMLONG(0), 0);
    MenuPopup(owner, tree, menu, pointer);
}

extern "C" void ClearMenuEmphasis(HWND tree)
{
    TreeInfo *info = Info(tree);
    if (!info)
        return;
    WinSendMsg(tree, CTM_SETKEEPEMPHASIS, MPFROMLONG(1), 0);
    LockTreeWrite(info);
    // Undoes the marks of PopupTreeMenu and gives the flag back to the cursor row. The context
    // pointer itself is kept, so that a command from the menu can still find its row;
    // DropContextRows clears it.
    if (info->context) {
        info->context->flags &= (USHORT)~TIF_CURSOR;
    } else {
        for (LONG i = 0; i < info->selectionCount; ++i)
            info->selection[i]->flags &= (USHORT)~TIF_CURSOR;
    }
    if (info->cursor)
        info->cursor->flags |= TIF_CURSOR;
    UnlockTreeWrite(info);
    WinInvalidateRect(tree, nullptr, FALSE);
}

// Fills rows with the context row if there is one, else with the selection, and returns how many
// were stored, at most max. With withSubtrees, each chosen row stands for the group rows under it.
// The results are pointers into the tree and the lock is released on return, so they hold just as
// long as the tree keeps those rows.
extern "C" ULONG CollectSelectedTreeItems(HWND tree, TreeItem **rows, ULONG max, ULONG withSubtrees)
{
    TreeInfo *info = Info(tree);
    if (!info || !rows || !max)
        return 0;
    ULONG count = 0;
    auto have = [&](TreeItem *row) {
        // Selected rows can overlap when subtrees are included: if a parent and its child are both
        // selected, the child is met twice but stored once.
        for (ULONG i = 0; i < count; ++i)
            if (rows[i] == row)
                return true;
        return false;
    };
    auto add = [&](TreeItem *row) {
        if (count < max && !have(row))
            rows[count++] = row;
    };
    LockTreeRead(info);
    TreeItem *single[1] = {info->context};
    TreeItem **chosen = info->context ? single : info->selection;
    LONG chosenCount = info->context ? 1 : info->selectionCount;
    for (LONG i = 0; i < chosenCount && count < max; ++i) {
        TreeItem *row = chosen[i];
        if (!row)
            continue;
        if (!withSubtrees) {
            add(row);
            continue;
        }
        /* The row and every row below it, in display order. */
        TreeItem *end = TreeItemAfterSubtree(row);
        // Here rows count only with user1 above 1, so headings are left out, while without
        // subtrees a chosen row is taken whatever its kind.
        for (TreeItem *r = row; r && r != end && count < max; r = r->next)
            if (r->state == 1 && r->user1 > 1)
                add(r);
            else if (r->state == 1 && r->firstChild && !(r->flags & TIF_EXPANDED)) {
                /* Collapsed rows keep their children aside: walk them too. */
                for (TreeItem *c = r->firstChild; c && c != r->lastChild && count < max; c = c->next)
                    if (c->state == 1 && c->user1 > 1)
                        add(c);
            }
    }
    UnlockTreeRead(info);
    return count;
}

extern "C" void PopupSubscriptionMenu(POINTL pointer)
{
    HWND tree = CtrlPanel.subsTree;
    TreeInfo *info = Info(tree);
    if (!info)
        return;
    // Static storage keeps the large array off the stack. The next call overwrites it, so the rows
    // are used up before the menu opens.
    static TreeItem *rows[CP_MAX_COLLECTED];
    ULONG n = CollectSelectedTreeItems(tree, rows, CP_MAX_COLLECTED, 0);
    bool group = false, server = false;
    // One group row is enough to choose the group menu; otherwise, and also with nothing chosen,
    // the book menu opens. One row that is not a local folder is enough to enable the items that
    // need a server.
    for (ULONG i = 0; i < n; ++i) {
        if (rows[i]->user1 > 1)
            group = true;
        if (!IsLocalFolder(rows[i]))
            server = true;
    }
    if (!group) {
        PopupTreeMenu(CtrlPanel.client, tree, CtrlPanel.bookMenu, pointer);
        return;
    }
    /* The window system's popup runs its own loop: the items are set before it opens. */
    for (USHORT id : {(USHORT)12009, (USHORT)13003, (USHORT)13002})
        SetPanelMenuEnabled(CtrlPanel.groupMenu, id, server ? TRUE : FALSE);
    PopupTreeMenu(CtrlPanel.client, tree, CtrlPanel.groupMenu, pointer);
}

extern "C" void PopupGroupListMenu(HWND tree, POINTL pointer)
{
    // One place is enough, because the menu just needs to know whether anything is chosen.
    TreeItem *rows[1];
    ULONG n = CollectSelectedTreeItems(tree, rows, 1, 0);
    SetPanelMenuEnabled(CtrlPanel.groupListMenu, 12008, n ? TRUE : FALSE);
    PopupTreeMenu(CtrlPanel.client, tree, CtrlPanel.groupListMenu, pointer);
}

extern "C" void UpdateQueueMenu(POINTL pointer)
{
    HWND tree = CurrentQueueTree();
    ProcessManagerState *state = QueryProcessManagerState();
    TreeInfo *info = Info(tree);
    if (!info || !state || !state->queueMenu)
        return;
    // The tree and the row the menu works on are noted so that CTN_DELETING can close the menu
    // when they go. A null row means that the menu works on the selection, the same choice
    // PopupTreeMenu makes.
    CtrlPanel.queueMenuTree = tree;
    CtrlPanel.queueMenuRow = info->context && !IsSelected(info, info->context) ? info->context : nullptr;
    CtrlPanel.queueMenuOpen = 1;
    static TreeItem *rows[CP_MAX_COLLECTED];
    ULONG n = CollectSelectedTreeItems(tree, rows, CP_MAX_COLLECTED, 0);
    bool execute = false, transfer = false;
    LockTreeRead(info);
    for (ULONG i = 0; i < n; ++i) {
        const char *d = TaskDescription(rows[i]);
        size_t len = std::strlen(d);
        // The length test comes first so that d + len - 4 cannot point before the text. Item 16014
        // is enabled as soon as one row's description does not end in "SMTP"; a queue choice made
        // up entirely of such rows leaves it disabled.
        if (len < 6 || std::strcmp(d + len - 4, "SMTP") != 0)
            execute = true;
        if (std::strncmp(d, "Posting article", 15) == 0)
            transfer = true;
    }
    UnlockTreeRead(info);
    SetPanelMenuEnabled(state->queueMenu, 16014, execute ? TRUE : FALSE);
    SetPanelMenuEnabled(state->queueMenu, 16024, transfer ? TRUE : FALSE);
    PopupTreeMenu(CtrlPanel.client, tree, state->queueMenu, pointer);
}

extern "C" void UpdateConnectionMenu(POINTL pointer)
{
    ProcessManagerState *state = QueryProcessManagerState();
    if (!state || !state->connMenu)
        return;
    // The three items are for news servers and are disabled while the mail slot is current.
    BOOL news = CurrentServer != MAIL_SERVER_SLOT;
    for (USHORT id : {(USHORT)16765, (USHORT)16766, (USHORT)16764})
        SetPanelMenuEnabled(state->connMenu, id, news);
    PopupTreeMenu(CtrlPanel.client, CurrentConnectionTree(), state->connMenu, pointer);
}

extern "C" void PopupServersTreeMenu(HWND tree, POINTL pointer)
{
    HWND menu = CtrlPanel.serversMenu;
    TreeInfo *info = Info(tree);
    if (!menu || !info)
        return;
    TreeItem *under = info->context;
    LONG slot = under ? (LONG)under->user1 : -1;
    // The first two submenus follow the row under the pointer, the others fall back to the current
    // server when there is none. The ids are a base plus the slot: a row for server 3 gives 18564
    // and 18544, then 18584, 18604, 18624 and 18644.
    LONG conn = under ? slot : (LONG)CurrentServer;
    CtlMenuCascadeSubmenu(menu, 19005, under ? 18561 + slot : 18540);
    CtlMenuCascadeSubmenu(menu, 19006, under ? 18541 + slot : 18539);
    bool mail = conn == MAIL_SERVER_SLOT;
    CtlMenuCascadeSubmenu(menu, 16005, mail ? 18581 : 18581 + conn);
    CtlMenuCascadeSubmenu(menu, 16006, mail ? 18601 : 18601 + conn);
    CtlMenuCascadeSubmenu(menu, 16007, 18621 + conn);
    CtlMenuCascadeSubmenu(menu, 16008, mail ? 18641 : 18641 + conn);
    PopupTreeMenu(WinQueryWindow(tree, QW_OWNER), tree, menu, pointer);
}

extern "C" void PopupServerMenu(POINTL pointer)
{
    HWND menu = CtrlPanel.serverMenu;
    if (!menu || !CtrlPanel.tabs)
        return;
    SetPanelMenuEnabled(menu, 27016, CtrlPanel.serversMode == SERVERS_MODE_NEWS ? FALSE : TRUE);
    LONG count = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0));
    // The marks of all items are cleared before one is set, because the server marked last time is
    // not remembered. For server 3 the item is 27005; the mail server has its own item, 27016.
    for (LONG i = 0; i < count; ++i) {
        SHORT id = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMLONG(i), 0));
        if (id != MIT_ERROR)
            WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, FALSE), MPFROM2SHORT(MIA_CHECKED, 0));
    }
    USHORT current = CurrentServer == MAIL_SERVER_SLOT ? 27016 : (USHORT)(27002 + CurrentServer);
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(current, FALSE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
    // The tab strip has no rows to emphasise, so the menu is opened directly and not through
    // PopupTreeMenu.
    MenuPopup(CtrlPanel.client, CtrlPanel.tabs, menu, pointer);
}

extern "C" void OpenSelectedPostTask(void)
{
    HWND tree = CurrentQueueTree();
    TreeInfo *info = Info(tree);
    ProcessManagerState *state = QueryProcessManagerState();
    if (!info || !state)
        return;
    TreeItem *row = info->context ? info->context : (info->selectionCount ? info->selection[0] : nullptr);
    if (!row)
        return;
    LONG command = 0, slot = -1;
    // The command and post slot are copied out under the task manager's mutex, since the task and
    // its parameters may be gone once it is released. The size test makes sure that the four bytes
    // of the slot lie within the parameters. If anything is missing, slot stays -1 and nothing
    // opens.
    if (state->mutex) {
        /* The window system's wait: messages sent to this thread's windows keep flowing. */
        ULONG took = MUTEX_REQUEST(state->mutex);
        if (TaskRecord *task = FindTaskByTreeItem(state, row, nullptr); task && task->param) {
            command = task->command;
            if (command == CMD_POST && task->paramSize >= POST_PARAM_SLOT + 4)
                std::memcpy(&slot, (const BYTE *)task->param + POST_PARAM_SLOT, 4);
            else if (command == CMD_MAIL && task->paramSize >= MAIL_PARAM_SLOT + 4)
                std::memcpy(&slot, (const BYTE *)task->param + MAIL_PARAM_SLOT, 4);
        }
        if (took)
            MUTEX_RELEASE(state->mutex);
    }
    if ((command != CMD_POST && command != CMD_MAIL) || slot < 0)
        return;
    // The task mutex has been released by now, so this function does not hold the two together.
    // The post queue stays locked while EditQueuedPost works on the slot.
    HMTX post = PostQueueMutex();
    if (post && WinRequestMutexSem(post, SEM_INDEFINITE_WAIT) == NO_ERROR) {
        EditQueuedPost((ULONG)slot);
        DosReleaseMutexSem(post);
    }
}

extern "C" void DropContextRows(void)
{
    // Clears the context row of each tree, so that later commands go to the selection again. Of
    // the queue and connection trees, the current server's are covered; trees not yet created are
    // skipped.
    HWND trees[6] = {CtrlPanel.subsTree, CtrlPanel.allTree, CtrlPanel.newTree, CurrentQueueTree(),
                     CurrentConnectionTree(), CtrlPanel.servers};
    for (HWND tree : trees)
        if (TreeInfo *info = Info(tree))
            info->context = nullptr;
}

/* ---- Notifications ------------------------------------------------------------------------------ */

extern "C" MRESULT ControlPanelViewMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Handles the notifications of the tabs, trees and menus. Trees are created on demand, so
    // several branches test the handle for null before comparing: a null handle would match a tree
    // that does not exist yet.
    switch (msg) {
    case TABN_SELECT:
        ShowViewById(SHORT1FROMMP(mp1));
        return 0;
    case TABN_CONTEXTMENU: {
        // The coordinates arrive as unsigned halves of the parameter. The cast to SHORT restores
        // the sign, so 0xFFFE becomes -2 and not 65534.
        POINTL p = {(SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1)};
        PopupServerMenu(p);
        return 0;
    }
    // The same notification can arrive twice for one cursor move, because a writer that held the
    // tree's lock posts it again. The status handlers just set the text once more.
    case CTN_SELECT: {
        HWND tree = (HWND)LONGFROMMP(mp2);
        if (tree == CtrlPanel.servers)
            ChangeServer(tree);
        else if (tree && tree == CtrlPanel.subsTree)
            StatusFromSubscriptions(tree);
        else if (tree && (tree == CtrlPanel.allTree || tree == CtrlPanel.newTree))
            StatusFromGroupList(tree);
        return 0;
    }
    case CTN_OPEN: {
        HWND tree = (HWND)LONGFROMMP(mp1);
        if (tree && tree == CtrlPanel.subsTree)
            OpenSubscribedGroup(tree);
        else if (tree && (tree == CtrlPanel.allTree || tree == CtrlPanel.newTree))
            WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(12008), MPFROM2SHORT(CMDSRC_OTHER, 0));
        else if (tree && tree == CurrentQueueTree())
            OpenSelectedPostTask();
        else if (tree && tree == CtrlPanel.servers)
            ShowQueueView();
        return 0;
    }
    case CTN_CONTEXTMENU: {
        HWND tree = (HWND)LONGFROMMP(mp2);
        POINTL p = {(SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1)};
        if (tree && tree == CtrlPanel.subsTree)
            PopupSubscriptionMenu(p);
        else if (tree && (tree == CtrlPanel.allTree || tree == CtrlPanel.newTree))
            PopupGroupListMenu(tree, p);
        else if (tree && tree == CurrentQueueTree())
            UpdateQueueMenu(p);
        else if (tree && tree == CurrentConnectionTree())
            UpdateConnectionMenu(p);
        return 0;
    }
    case CTN_DELETING: {
        HWND tree = (HWND)LONGFROMMP(mp1);
        TreeItem *row = (TreeItem *)PVOIDFROMMP(mp2);
        ProcessManagerState *state = QueryProcessManagerState();
        if (!CtrlPanel.queueMenuOpen || tree != CtrlPanel.queueMenuTree || !state || !state->queueMenu)
            return 0;
        TreeInfo *info = Info(tree);
        // A menu opened for a single row ends when that row is deleted, one opened for the
        // selection when no selected row is left. The end is posted, so it takes effect after this
        // notification has returned.
        bool end = CtrlPanel.queueMenuRow ? row == CtrlPanel.queueMenuRow : (info && info->selectionCount == 0);
        if (end)
            WinPostMsg(state->queueMenu, MM_ENDMENUMODE, MPFROMSHORT(TRUE), 0);
        return 0;
    }
    case FBN_COLUMNSIZED:
        ColumnsSized((HWND)LONGFROMMP(mp1));
        return 0;
    case WM_MENUEND: {
        HWND menu = (HWND)LONGFROMMP(mp2);
        ProcessManagerState *state = QueryProcessManagerState();
        if (menu && (menu == CtrlPanel.groupMenu || menu == CtrlPanel.bookMenu))
            ClearMenuEmphasis(CtrlPanel.subsTree);
        else if (menu && menu == CtrlPanel.groupListMenu) {
            // Both group list trees share this menu and the message does not tell which one opened
            // it, so both are cleared. A tree not yet created is skipped by ClearMenuEmphasis.
            ClearMenuEmphasis(CtrlPanel.allTree);
            ClearMenuEmphasis(CtrlPanel.newTree);
        } else if (state && menu && menu == state->queueMenu) {
            ClearMenuEmphasis(CurrentQueueTree());
            CtrlPanel.queueMenuOpen = 0;
        } else if (state && menu && menu == state->connMenu)
            ClearMenuEmphasis(CurrentConnectionTree());
        else if (menu && menu == CtrlPanel.serversMenu)
            ClearMenuEmphasis(CtrlPanel.servers);
        // Posted for the end of whichever menu it was, so the command is handled after this
        // message and after the emphasis has been restored.
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(CMD_MENUEND), MPFROM2SHORT(CMDSRC_MENU, 0));
        return 0;
    }
    }
    // The value -1 tells the caller that the message was not one of these; handled messages return
    // 0.
    return (MRESULT)-1;
}
