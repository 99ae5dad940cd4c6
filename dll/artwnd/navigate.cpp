/* How the rest of the program reaches group windows (finding a group's window, telling the
 * windows of every group an article was posted to, marking queued retrievals, the status text),
 * the thread marks of the header tree, and the user's navigation: next and previous article by
 * kind, selecting a row so that it shows, the window's keys, and the next subscribed group. */
#include "artwnd/artwnd.h"
#include "ctrlpan/subs.h"

#include <pm/mle.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "artwnd/artreq.h"
#include "controls/statpanel.h"
#include "controls/textops.h"
#include "dblock/groupindex.h"
#include "dblock/subs.h"
#include "dynalloc/mutex.h"
#include "emls/emls.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "treeview/treerowdata.h"

namespace {

// Bounds the list of collapsed ancestors that SelectArticleNode keeps on its stack. The list fills
// from the innermost ancestor outwards.
constexpr ULONG kExpandMax = 128;
constexpr int kBookStack = 51;

// The tree control keeps its TreeInfo pointer at offset 0 of its window words. Callers test the
// result, which is null when there is no tree window.
TreeInfo *TreeInfoOf(HWND tree)
{
    return tree ? (TreeInfo *)WinQueryWindowPtr(tree, 0) : nullptr;
}

/* The row before row in tree order: the last row of the predecessor's subtree when it has
 * children, else the predecessor. */
TreeItem *PreviousInTreeOrder(TreeItem *row)
{
    TreeItem *p = row->prev;
    if (!p || p->level < row->level) /* the first child's predecessor is its parent */
        return p;
    // Walks down to the deepest last descendant, whether or not the rows on the way are expanded.
    // The scan of the children ends at the first one whose state is not 1; a parent without such a
    // child is itself the answer.
    while ((p->flags & TIF_PARENT) && p->firstChild) {
        TreeItem *last = nullptr;
        for (TreeItem *c = p->firstChild; c && c->state == 1; c = c->next)
            last = c;
        if (!last)
            break;
        p = last;
    }
    return p;
}

// 0x10 lets read rows match too, and 0x20 demands ROWF_BODY as well. So 0x01 accepts any unread
// row, 0x11 accepts every row, and 0x21 accepts unread rows that have ROWF_BODY.
bool Matches(const TreeItem *row, ULONG flags)
{
    const ULONG f = (ULONG)row->user2;
    if (flags & 0x20)
        return (f & ROWF_BODY) && (!(f & ROWF_READ) || (flags & 0x10));
    return !(f & ROWF_READ) || (flags & 0x10);
}

// A group key is one server id byte followed by the group name, so the name comparison starts at
// key + 1. The cast keeps an id byte above 127 from turning negative in the comparison.
bool MatchesGroup(const SubsNode *n, const char *key)
{
    return n->type == 1 && n->id == (UCHAR)key[0] && std::strcmp(n->name, key + 1) == 0;
}

/* Depth-first successor within the first root (entering books). */
SubsNode *NextDepthFirst(SubsNode *n, SubsNode *root)
{
    // Only nodes of type 0 are entered. Without a child to enter, the loop climbs until an
    // ancestor has a next sibling; reaching root ends the walk, so root's own siblings are never
    // visited.
    if (n->type == 0 && n->firstChild)
        return n->firstChild;
    while (n && n != root) {
        if (n->next)
            return n->next;
        n = n->parent;
    }
    return nullptr;
}

// Mirror of NextDepthFirst: the deepest last node under the previous sibling, or else the parent.
// Books are returned too, after their contents, and Suitable turns them down by type. Null once
// the parent is root.
SubsNode *PreviousDepthFirst(SubsNode *n, SubsNode *root)
{
    if (n->previous) {
        SubsNode *p = n->previous;
        while (p->type == 0 && p->lastChild)
            p = p->lastChild;
        return p;
    }
    return n->parent == root ? nullptr : n->parent;
}

// Tells whether GoToNextWindow may stop at this node: a group whose index and info can both be had
// and, with 0x04, one that has unread articles.
bool Suitable(const SubsNode *n, ULONG flags, char *key, size_t size)
{
    if (n->type != 1)
        return false;
    // The key is written before the checks below, so it also holds the name of a group that is
    // then rejected. The caller must not take a filled buffer for a hit.
    std::snprintf(key, size, "%c%s", (char)n->id, n->name);
    GroupIndexEntry *entry = nullptr;
    if (RequestGroupIndex(key, &entry, 0) != 1)
        return false;
    GroupInfo info;
    if (QueryGroupInfo(key, &info) != 1)
        return false;
    return !(flags & 0x04) || info.unreadCount > 0;
}

void SpacebarAction(ArticleWndData *w)
{
    const UCHAR mode = w->settings.miscUseDefaults ? Globals.spacebarMode : w->settings.spacebarAction;
    // NavigateArticles flags by mode: 0 goes to the next article of any kind, 1 to the next unread
    // one, 2 to the next unread one with ROWF_BODY. Mode 3 moves like mode 1 and then also queues
    // a retrieval.
    static const ULONG kFlags[4] = {0x11, 0x01, 0x21, 0x01};
    // Keeps a stored mode outside the table from indexing past its four entries; such a mode does
    // nothing.
    if (mode > 3)
        return;
    // When no later row matches, the step goes on to the next group with unread articles (0x01
    // forward, 0x04 unread only), whichever mode is set.
    if (!NavigateArticles(w->hwndClient, kFlags[mode])) {
        GoToNextWindow(w->hwndClient, 0x05);
        return;
    }
    if (mode != 3)
        return;
    // NavigateArticles has already moved the tree cursor through SelectArticleNode, so the cursor
    // row is the article just reached, and its user1 is the article number.
    TreeInfo *info = TreeInfoOf(w->hwndTree);
    if (!info || !info->cursor)
        return;
    GroupHeaderData *data = nullptr;
    HMTX busy = NULLHANDLE;
    if (LockHeaderData(&data, 1, w->key, &busy, __LINE__, __FILE__) != 1) {
        if (!busy || !LockedWait(w->key, "Retrieve Article", busy))
            return;
    }
    QueueArticleRetrieval(w->hwndClient, data, (ULONG)info->cursor->user1, -2, nullptr);
    UnlockHeaderData(data, __LINE__, __FILE__);
}

} // namespace

extern "C" {

// Walks the packed location list and sends msg to the open window of each group named there, with
// the number the article has in that group. The sends are synchronous, so the handlers have
// finished when this returns.
void NotifyGroupWindows(const char *key, LONG server, const BYTE *list, ULONG length, ULONG msg)
{
    if (!key || !list)
        return;
    ULONG offset = 0, number = 0, first = 0;
    const char *name = nullptr;
    bool primaryNamed = false, any = false;
    while (NextArticleLocation(list, length, &offset, &number, &name)) {
        // The first location's number is kept for the fallback after the loop, where key's own
        // group was not among the names.
        if (!any)
            first = number;
        any = true;
        char groupKey[GROUP_KEY_SIZE];
        std::snprintf(groupKey, sizeof groupKey, "%.254s", name);
        // The buffer is both input and output: it goes in as a bare group name and is compared
        // afterwards as a full key with its server byte.
        FindGroupKeyOnServer(groupKey, sizeof groupKey, server);
        if (std::strcmp(groupKey, key) == 0)
            primaryNamed = true;
        if (HWND w = FindArticleWindow(groupKey))
            WinSendMsg(w, msg, MPFROMLONG(number), nullptr);
    }
    // If no location resolved to key, its window is still told, with the first number. For a list
    // of 12 and 40 in two other groups, key's window gets 12. An empty list sends nothing.
    if (any && !primaryNamed)
        if (HWND w = FindArticleWindow(key))
            WinSendMsg(w, msg, MPFROMLONG(first), nullptr);
}

// Unlike NotifyGroupWindows this tells only key's own window, and has no fallback when the list
// does not name the group. The result is the answer to the last message sent, or 0 when none was.
MRESULT NotifyRetrievingItems(const char *key, const BYTE *list, ULONG length, ULONG msg)
{
    MRESULT r = 0;
    if (!key || !list)
        return r;
    ULONG offset = 0, number = 0;
    const char *name = nullptr;
    while (NextArticleLocation(list, length, &offset, &number, &name))
        if (std::strcmp(name, key + 1) == 0)
            if (HWND w = FindArticleWindow(key))
                r = WinSendMsg(w, msg, MPFROMLONG(number), nullptr);
    return r;
}

void MarkQueuedRetrievals(const char *key, LONG server)
{
    ProcessManagerState *s = QueryProcessManagerState();
    // The server number indexes the task lists below, so it is checked against TASK_SERVERS before
    // use.
    if (!s || !s->mutex || !key || server < 0 || server >= TASK_SERVERS)
        return;
    /* The notices are collected under the task manager's mutex and sent once it is let go: the
     * window's handlers ask the task manager for the group's task state, so a send while the
     * mutex is held would wait on this thread for good. */
    struct Notice {
        ULONG number;
        ULONG msg;
    };
    std::vector<Notice> notices;
    // Adds a notice for each location of one part that names this group. Locations in other groups
    // are passed over, since their numbers mean nothing in this window.
    const auto collect = [&](const ArticleRequest *req, LONG part, ULONG msg) {
        ULONG offset = 0, number = 0;
        const char *name = nullptr;
        while (NextArticleLocation(req->parts[part].locations, req->parts[part].locationsLength, &offset, &number,
                                   &name))
            if (std::strcmp(name, key + 1) == 0)
                notices.push_back({number, msg});
    };
    const bool took = MutexRequest(s->mutex, __FILE__, __LINE__) == 1;
    for (LONG kind = 0; kind < TASK_KINDS; ++kind)
        for (TaskRecord *t = s->head[server][kind]; t; t = t->next) {
            // Only a task with command 501 has its param read as an ArticleRequest; the cast below
            // depends on this test.
            if (t->command != 501 || !t->param)
                continue;
            const ArticleRequest *req = (const ArticleRequest *)t->param;
            for (LONG p = 0; p < req->partCount; ++p)
                collect(req, p, WM_ARTICLEQUEUED);
        }
    for (ConnectionSlot &slot : s->slots) {
        TaskRecord *t = slot.current;
        if (!t || t->command != 501 || !t->param || slot.server != server)
            continue;
        const ArticleRequest *req = (const ArticleRequest *)t->param;
        // The running task's work record says which part it is at; a task without one counts as
        // being at part 0.
        const LONG at = t->work ? ((const TaskWork *)t->work)->item : 0;
        // Parts before the current one are left out. With 5 parts and item 2, part 2 is reported
        // as started and parts 3 and 4 as queued. A negative item reports all parts as queued,
        // because no p equals it.
        for (LONG p = at < 0 ? 0 : at; p < req->partCount; ++p)
            collect(req, p, p == at ? WM_RETRIEVALSTARTED : WM_ARTICLEQUEUED);
    }
    if (took)
        MutexRelease(s->mutex, __FILE__, __LINE__);
    if (notices.empty())
        return;
    // The window is looked up once, after the mutex is released, and may be absent; the notices
    // are then dropped.
    if (HWND w = FindArticleWindow(key))
        for (const Notice &n : notices)
            WinSendMsg(w, n.msg, MPFROMLONG(n.number), nullptr);
}

void SetArticleStatusText(HWND hwndClient, const char *text)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w || !text)
        return;
    /* Connections, jobs and the window's own thread set the text: its flags change atomically. */
    if (!text[0]) {
        // The exchange sets the flag and reads its old value in one step, so when several threads
        // clear the text at once only the first goes on to the panel. Repeated clears end here.
        if (__atomic_exchange_n(&w->statusEmpty, (USHORT)1, __ATOMIC_ACQ_REL))
            return;
    } else {
        __atomic_store_n(&w->statusEmpty, (USHORT)0, __ATOMIC_RELEASE);
    }
    HWND status = __atomic_load_n(&w->hwndStatus, __ATOMIC_ACQUIRE); /* made after the window is listed */
    if (__atomic_load_n(&w->statusHeld, __ATOMIC_ACQUIRE) || !status)
        return;
    SetPanelText(status, text);
}

// Refreshes one row, then goes over its whole thread from the root to take away thread-has-new
// marks that no longer apply. Only rows in state 1 with row data are touched.
void RedrawArticleNode(HWND hwndClient, TreeItem *row)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w || !row || !row->data)
        return;
    ArticleRowData *d = (ArticleRowData *)row->data;
    if (!(row->user2 & ROWF_KEPT))
        TreeRowPutBitmapPair(d->flags, 2, 0, 0);
    InvalidateTreeCell(w->hwndTree, row, 0);
    TreeItem *root = row;
    // Stepping back through prev passes the earlier siblings and then reaches the parent, since a
    // first child's prev is its parent. The walk ends at the level 1 row that heads the thread.
    while (root && root->level > 1)
        root = root->prev;
    if (!root)
        return;
    const ULONG threadNew = ArticleIcons()->threadNew[0];
    /* Each row of the thread that shows the thread-has-new mark loses it when nothing below it
     * is new any more. */
    for (TreeItem *r = root; r; r = NextRowInTreeOrder(r)) {
        // The next level 1 row begins another thread.
        if (r != root && r->state == 1 && r->level == 1)
            break;
        if (r->state != 1 || !r->data)
            continue;
        ArticleRowData *rd = (ArticleRowData *)r->data;
        // Rows not showing the mark are skipped before their subtree is searched. With no mark
        // icon loaded (handle 0) there is nothing to compare, and all rows are skipped.
        if (!threadNew || TreeRowGetHandle(rd->flags + TREE_BITMAP_PAIR_SIZE) != threadNew)
            continue;
        bool newBelow = false;
        if ((r->flags & TIF_PARENT) && r->firstChild)
            for (TreeItem *c = r->firstChild; c && c != r->lastChild; c = NextRowInTreeOrder(c))
                if (c->state == 1 && (c->user2 & ROWF_NEW)) {
                    newBelow = true;
                    break;
                }
        if (!newBelow) {
            TreeRowPutBitmapPair(rd->flags, 1, 0, 0);
            InvalidateTreeCell(w->hwndTree, r, 0);
        }
    }
}

// Walks from the current row to the first one that Matches accepts, selects and shows it, and
// returns 1; 0 leaves the selection as it was. 0x01 goes forward, else backward; 0x08 keeps to one
// level below (forward) or above (backward) the start; 0x40 accepts only rows outside the starting
// thread.
ULONG NavigateArticles(HWND hwndClient, ULONG flags)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = w ? TreeInfoOf(w->hwndTree) : nullptr;
    if (!info || !info->head)
        return 0;
    const bool forward = flags & 0x01, levelMode = flags & 0x08, otherThread = flags & 0x40;
    // Without a selection the cursor row is where the walk starts; with neither (a group just
    // opened) the first row itself is the first candidate, so that it is never skipped.
    TreeItem *current = nullptr;
    if (info->selectionCount > 0)
        current = info->selection[0];
    else
        current = info->cursor;
    const bool hadSelection = current != nullptr;
    if (!current)
        current = info->head;
    // Going back from a thread's root, every earlier row is already in another thread. From a
    // reply, the root must be passed first.
    bool threadPassed = !forward && current->level == 1;
    const LONG L = current->level;
    TreeItem *c = nullptr;
    if (!hadSelection) {
        c = info->head;
    } else if (forward) {
        c = NextRowInTreeOrder(current);
        if (levelMode) {
            // Only direct replies count. From a row at level 2 the walk wants level 3, skips
            // deeper rows, and gives up at the next row of level 2 or 1, where the replies have
            // ended.
            while (c && !(c->state == 1 && c->level == L + 1)) {
                if (c->state == 1 && c->level < L + 1)
                    return 0;
                c = NextRowInTreeOrder(c);
            }
        }
    } else {
        if (levelMode) {
            // The first row found at level L - 1 going back is the parent of the starting row.
            c = current->prev;
            while (c && !(c->state == 1 && c->level == L - 1))
                c = c->prev;
        } else {
            c = PreviousInTreeOrder(current);
        }
    }
    while (c) {
        if (c->state == 1) {
            // Going forward, a level 1 row already belongs to the next thread, so it is a
            // candidate itself. Going backward it is still the root of the thread being left, so
            // the flag is set only after the match test.
            if (forward && c->level == 1)
                threadPassed = true;
            if (Matches(c, flags) && !(otherThread && !threadPassed)) {
                SelectArticleNode(w->hwndTree, c);
                ShowSelectedArticle(hwndClient);
                return 1;
            }
            if (c->level == 1)
                threadPassed = true;
        }
        if (forward) {
            c = NextRowInTreeOrder(c);
            if (levelMode) {
                while (c && !(c->state == 1 && c->level == L + 1)) {
                    if (c->state == 1 && c->level < L + 1)
                        return 0;
                    c = NextRowInTreeOrder(c);
                }
            }
        } else if (levelMode) {
            // The wanted level stays that of the starting row, not of the row just rejected. From
            // level 3 the walk tries further rows at level 2 and ends at one of level 1.
            const LONG lp = current->level;
            TreeItem *p = c->prev;
            while (p && !(p->state == 1 && p->level == lp - 1)) {
                if (p->state == 1 && p->level < lp - 1)
                    return 0;
                p = p->prev;
            }
            c = p;
        } else {
            c = PreviousInTreeOrder(c);
        }
    }
    return 0;
}

// Makes the item's row reachable by expanding its collapsed ancestors, then scrolls to it and puts
// the cursor there. It serves both the article tree and the subscription tree. Returns 0 without a
// tree or an item.
ULONG SelectArticleNode(HWND hwndTree, TreeItem *item)
{
    TreeInfo *info = TreeInfoOf(hwndTree);
    if (!info || !item)
        return 0;
    TreeItem *expand[kExpandMax];
    ULONG count = 0;
    LONG level = item->level;
    // level is that of the nearest ancestor met so far, so a parent row counts as the next
    // ancestor only when it lies above that level. Siblings that have children of their own are
    // thereby passed over.
    for (TreeItem *p = item->prev; p && level != 1; p = p->prev) {
        if (p->state != 1 || !(p->flags & TIF_PARENT))
            continue;
        if (p->flags & TIF_EXPANDED) {
            level = p->level;
        } else if (p->level != level && p->level < level) {
            if (count < kExpandMax)
                expand[count++] = p;
            level = p->level;
        }
    }
    // Expands from the outermost ancestor inwards, the reverse of the order found. For an item at
    // level 3 with both ancestors collapsed, the level 1 row opens first, then the level 2 row.
    for (ULONG i = count; i-- > 0;)
        ExpandTreeItem(hwndTree, info, expand[i], 3);
    // Counted after the expansion, which can change the item's position. Only rows in state 1
    // count, and the result is zero-based: the third such row gives index 3 and row 2.
    LONG index = 0;
    for (TreeItem *r = info->head; r; r = r->next) {
        if (r->state == 1)
            ++index;
        if (r == item)
            break;
    }
    const LONG row = index > 0 ? index - 1 : 0;
    EnsureTreeRowVisible(hwndTree, row);
    SetTreeCursor(hwndTree, item, row);
    UpdateTreeScrollBars(hwndTree);
    // The last entry is the outermost ancestor opened, so the repaint starts at the topmost row
    // that changed. With nothing expanded, the item alone is enough.
    if (count)
        RepaintTreeItem(hwndTree, expand[count - 1], 1);
    else
        RepaintTreeItem(hwndTree, item, 0);
    return 1;
}

// Handles the group window's keys and passes the rest to WinDefWindowProc. Tab, Backspace, Ctrl+F5
// and Ctrl+F10 act on release; space and Enter act on press, so they repeat while held.
MRESULT ArticleWndChar(HWND hwndClient, MPARAM mp1, MPARAM mp2)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w)
        return 0;
    const USHORT fs = SHORT1FROMMP(mp1);
    // WM_CHAR packs the flags into the low 16 bits of mp1, the repeat count above them and the
    // scan code into the top byte.
    const UCHAR scan = (UCHAR)(LONGFROMMP(mp1) >> 24);
    const USHORT ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
    const bool up = fs & KC_KEYUP, ctrl = fs & KC_CTRL, alt = fs & KC_ALT;
    const bool treeFocus = WinQueryFocus(HWND_DESKTOP) == w->hwndTree;
    MRESULT handled = 0;
    if ((fs & KC_VIRTUALKEY) && vk == VK_TAB && up) {
        // Tab moves the focus to the other pane. If that pane is hidden it is maximized first, so
        // that the focus is not left on something invisible, and the two bar states are switched
        // to match.
        if (treeFocus) {
            WinSetFocus(HWND_DESKTOP, w->hwndViewer);
            if (w->bodyPane == PANE_HIDDEN) {
                WinSendMsg(hwndClient, ABN_MAXIMIZE, MPFROMHWND(w->hwndBodyBar), nullptr);
                SetArticleBarState(w->hwndBodyBar, 1);
                SetArticleBarState(w->hwndTreeBar, 0);
                ShowSelectedArticle(hwndClient);
            }
        } else {
            WinSetFocus(HWND_DESKTOP, w->hwndTree);
            if (w->treePane == PANE_HIDDEN) {
                WinSendMsg(hwndClient, ABN_MAXIMIZE, MPFROMHWND(w->hwndTreeBar), nullptr);
                SetArticleBarState(w->hwndTreeBar, 1);
                SetArticleBarState(w->hwndBodyBar, 0);
            }
        }
        handled = (MRESULT)TRUE;
    }
    // Space pages through the article and moves on only at its end. Ctrl+space is kept out here
    // because it has its own branch below, which skips the paging.
    if (((ch == ' ') || scan == 0x4C) && !ctrl && !up) {
        bool atEnd = false;
        LONG firstChar = 0;
        if (w->viewerKind) {
            if (!w->placeholder)
                atEnd = WinSendMsg(w->hwndViewer, EMLSM_PAGEDOWN, nullptr, nullptr) == (MRESULT)1;
        } else {
            // The position must be read before paging: it tells where to put the view back when
            // the page down runs off the end of the text.
            firstChar = LONGFROMMR(WinSendMsg(w->hwndViewer, MLM_QUERYFIRSTCHAR, nullptr, nullptr));
            if (!w->placeholder) {
                SendPageDownKeys(w->hwndViewer, 1);
                // The MLE gives no answer about reaching the end, so the end is recognized by the
                // first visible character being at the text length.
                atEnd = LONGFROMMR(WinSendMsg(w->hwndViewer, MLM_QUERYFIRSTCHAR, nullptr, nullptr)) ==
                        LONGFROMMR(WinSendMsg(w->hwndViewer, MLM_QUERYTEXTLENGTH, nullptr, nullptr));
            }
        }
        // A placeholder has no article text to page through, so the first press already goes on.
        if (w->placeholder || atEnd) {
            WinSendMsg(w->hwndViewer, MLM_SETFIRSTCHAR, MPFROMLONG(firstChar), nullptr);
            SpacebarAction(w);
        }
        handled = (MRESULT)TRUE;
    }
    if (ch == ' ' && ctrl && !up) {
        SpacebarAction(w);
        handled = (MRESULT)TRUE;
    }
    if ((fs & KC_VIRTUALKEY) && vk == VK_BACKSPACE && up && !w->placeholder) {
        if (w->viewerKind)
            WinSendMsg(w->hwndViewer, EMLSM_PAGEUP, nullptr, nullptr);
        else
            SendPageUpKeys(w->hwndViewer, 1);
        handled = (MRESULT)TRUE;
    }
    // Enter is turned into a menu command, a different one with Ctrl. Alt+Enter is left to the
    // default procedure.
    if (ch == 13 && !alt && !up) {
        WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(ctrl ? 18088 : 18000), nullptr);
        handled = (MRESULT)TRUE;
    }
    if ((fs & KC_VIRTUALKEY) && vk == VK_F10 && ctrl && up) {
        // Ctrl+F10 maximizes the pane with the focus, and counts as handled even when that pane is
        // maximized already.
        if (treeFocus && w->treePane != PANE_MAXIMIZED) {
            WinSendMsg(hwndClient, ABN_MAXIMIZE, MPFROMHWND(w->hwndTreeBar), nullptr);
            SetArticleBarState(w->hwndTreeBar, 1);
            SetArticleBarState(w->hwndBodyBar, 0);
        } else if (!treeFocus && w->bodyPane != PANE_MAXIMIZED) {
            WinSendMsg(hwndClient, ABN_MAXIMIZE, MPFROMHWND(w->hwndBodyBar), nullptr);
            SetArticleBarState(w->hwndBodyBar, 1);
            SetArticleBarState(w->hwndTreeBar, 0);
        }
        handled = (MRESULT)TRUE;
    }
    if ((fs & KC_VIRTUALKEY) && vk == VK_F5 && ctrl && up) {
        // Ctrl+F5 returns to the split view, unless the focused pane is split already. Neither bar
        // then shows the maximized state.
        if ((treeFocus && w->treePane != PANE_SPLIT) || (!treeFocus && w->bodyPane != PANE_SPLIT)) {
            WinSendMsg(hwndClient, ABN_RESTORE, MPFROMHWND(treeFocus ? w->hwndTreeBar : w->hwndBodyBar), nullptr);
            SetArticleBarState(w->hwndTreeBar, 0);
            SetArticleBarState(w->hwndBodyBar, 0);
        }
        handled = (MRESULT)TRUE;
    }
    return handled ? handled : WinDefWindowProc(hwndClient, WM_CHAR, mp1, mp2);
}

// Finds the next (0x01) or previous group after this window's own in the subscription tree, with
// 0x04 only one that has unread articles, and opens its window. If there is none, this window
// stays as it is.
void GoToNextWindow(HWND hwndClient, ULONG flags)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w) {
        LogOut(LOG_ERROR, "(ARTWND) ArticleWndData is NULL in GoToNextWindow");
        return;
    }
    SubsTree *tree = nullptr;
    /* The subscription tree is walked only while nobody changes it; a busy tree ends the step
     * (only tried: a waiter's event queued here would be handed the tree and never release it). */
    if (!LockSubsData(&tree, nullptr) || !tree) {
        LogOut(LOG_WARNING, "[ARTWND] The subscriptions are busy: no next group now");
        return;
    }
    char found[GROUP_KEY_SIZE] = "";
    SubsNode *root = tree->count > 0 ? tree->nodes[0] : nullptr;
    SubsNode *self = nullptr;
    // Only the first root is searched, starting below it. A group no longer subscribed is not
    // found, and the step ends without a change.
    for (SubsNode *n = root ? root->firstChild : nullptr; n && !self; n = NextDepthFirst(n, root))
        if (MatchesGroup(n, w->key))
            self = n;
    if (self) {
        const bool forward = flags & 0x01;
        SubsNode *n = forward ? (self->next ? self->next : NextDepthFirst(self, root)) : PreviousDepthFirst(self, root);
        if (forward && self->next)
            n = self->next;
        for (; n; n = forward ? NextDepthFirst(n, root) : PreviousDepthFirst(n, root))
            if (Suitable(n, flags, found, sizeof found))
                break;
        // Suitable leaves the last rejected group's key in the buffer, so it is cleared when the
        // walk ran out.
        if (!n)
            found[0] = 0;
    }
    // Only the copied key is used from here on, so the tree is released before any window is
    // touched or a group lock waited for.
    UnlockSubsData(tree);
    if (!found[0])
        return;
    // Moves the selection in the subscription window along with the step. A missing window, or a
    // group without a row there, does not stop the group from being opened.
    if (HWND subs = hdlQuerySubsTree()) {
        TreeInfo *info = TreeInfoOf(subs);
        if (!info) {
            LogOut(LOG_ERROR, "(ARTWND) TreeInfo is NULL in GoToNextWindow");
            return;
        }
        for (TreeItem *r = info->head; r; r = NextRowInTreeOrder(r))
            if (r->state == 1 && r->data) {
                if (std::strcmp(SubsRowKey(r), found) == 0) {
                    SelectArticleNode(subs, r);
                    break;
                }
            }
    }
    GroupHeaderData *data = nullptr;
    HMTX busy = NULLHANDLE;
    if (LockHeaderData(&data, 1, found, &busy, __LINE__, __FILE__) != 1) {
        if (!busy || !LockedWait(found, "Open Window", busy))
            return;
    }
    OpenArticleWindow(found, data);
    UnlockHeaderData(data, __LINE__, __FILE__);
    // Posted rather than sent, so the window closes only after the key handling that led here has
    // returned and no longer uses its record. In single window mode it is not closed.
    if (!Globals.singleWindow)
        WinPostMsg(hwndClient, WM_CLOSE, nullptr, nullptr);
}

}
