/* The group window's procedure: the dispatch of every message of the "Article Window" client,
 * the notifications worker threads send about single articles (queued, fetched, stored, read,
 * deleted), the retrieval animation, the tree's open, selection, sort, drag, drop and render
 * requests. Everything here runs on the main thread. */
#include "artwnd/artwnd.h"

#include <pm/gpi.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "artwnd/artcmds.h"
#include "artwnd/artjob.h"
#include "dblock/groupindex.h"
#include "dblock/purge.h"
#include "dynalloc/mutex.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "menuhdlr/menuhdlr.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "tbmenus/tbmenus.h"
#include "toolbar/tbactions.h"
#include "treeview/treerowdata.h"

namespace {

// Gives the tree control's own info block from its window word 0. The result is null for a null
// record and while the window has no tree yet, so callers also use it to test whether there is a
// tree to work on.
TreeInfo *TreeOf(ArticleWndData *w)
{
    return w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
}

// Stores the pair in the row's flags cell but repaints nothing, so each caller invalidates cell 0
// or the whole row afterwards. Passing 0 for both bitmaps empties the pair, and a row without data
// is left alone.
void SetFirstPair(TreeItem *row, HBITMAP a, HBITMAP b)
{
    if (row && row->data)
        TreeRowPutBitmapPair(((ArticleRowData *)row->data)->flags, 0, a, b);
}

// Rebuilds the icon from the bits in user2, which is how a temporary queued or running icon is
// taken away again. The order decides which icon wins: with user2 at 0x9 (body and gone) the body
// pair is written first and the gone pair then replaces it. The row must not be null, since user2
// is read without a test.
void ResetFirstPair(TreeItem *row)
{
    const ArticleIconSet *icons = ArticleIcons();
    SetFirstPair(row, 0, 0);
    if (row->user2 & ROWF_BODY)
        SetFirstPair(row, icons->body[0], icons->body[1]);
    if (row->user2 & ROWF_GONE)
        SetFirstPair(row, icons->gone[0], icons->gone[1]);
}

// A colour pair is two neighbouring indexes, so pair 4 stores 4 and 5. Both are kept as signed
// chars, which limits pair to 126.
void SetSubjectColours(TreeItem *row, int pair)
{
    if (!row->data)
        return;
    ArticleRowData *d = (ArticleRowData *)row->data;
    d->subjectColours[0] = (signed char)pair;
    d->subjectColours[1] = (signed char)(pair + 1);
}

// Steps back through prev until it meets a row of level 1 or less. If the chain ends before that,
// the row itself is returned, so a row that is not null never gives a null result.
TreeItem *ThreadRoot(TreeItem *row)
{
    TreeItem *r = row;
    while (r && r->level > 1)
        r = r->prev;
    return r ? r : row;
}

void WakeBody(ArticleWndData *w, bool reshow)
{
    // The flag is set before the event is posted, so it is already in place when the waiting body
    // thread wakes.
    if (reshow)
        w->reshow = 1;
    DosPostEventSem(w->bodyEvent);
}

// The group's own choice counts only while settingsUseDefaults is off; otherwise the program-wide
// value is used.
ULONG ShowOnSingleClick(const ArticleWndData *w)
{
    return w->settings.settingsUseDefaults ? Globals.viewClick : w->settings.viewClick;
}

ULONG RetrieveOnSingleClick(const ArticleWndData *w)
{
    return w->settings.settingsUseDefaults ? Globals.retrieveClick : w->settings.retrieveClick;
}

// Draws the current frame on each row in the animation table, then moves the phase on. Rows enter
// the table at WM_RETRIEVALSTARTED and leave it at WM_RETRIEVALDONE.
void AnimationTick(ArticleWndData *w)
{
    if (!w->tree.animated)
        return;
    const ArticleIconSet *icons = ArticleIcons();
    DosRequestMutexSem(w->treeMutex, SEM_INDEFINITE_WAIT);
    // The table pointer is tested again here because the first test ran without the mutex. The
    // whole capacity is scanned, since freed slots leave gaps between used ones.
    for (ULONG i = 0; w->tree.animated && i < w->tree.animatedCapacity; ++i) {
        AnimatedRow &a = w->tree.animated[i];
        if (a.inUse && a.row) {
            SetFirstPair(a.row, icons->running[w->animationPhase], icons->runningSecond[w->animationPhase]);
            InvalidateTreeCell(w->hwndTree, a.row, 0);
        }
    }
    DosReleaseMutexSem(w->treeMutex);
    // The phase runs 0, 1, 2, 0, matching the three bitmaps of each running set. After this step
    // it names the frame that the next tick will draw.
    w->animationPhase = (w->animationPhase + 1) % 3;
    w->tree.animationBitmap = icons->running[w->animationPhase];
}

/* Row notifications found by the header locations (queued .. unqueued). */
void LocationNote(ArticleWndData *w, ULONG msg, ULONG number)
{
    // A notice for an article with no entry in the header locations is dropped here; the row's
    // state is not kept for later.
    TreeItem *row = FindRowByLocation(w, number);
    if (!row || !TreeOf(w))
        return;
    const ArticleIconSet *icons = ArticleIcons();
    switch (msg) {
    case WM_ARTICLEQUEUED:
        SetFirstPair(row, icons->queued[0], icons->queued[1]);
        InvalidateTreeCell(w->hwndTree, row, 0);
        break;
    case WM_RETRIEVALSTARTED: {
        if (!w->tree.animated)
            break;
        // The animation table is shared with AnimationTick, so slots are claimed and freed under
        // treeMutex. The bitmaps of this one row are set after the mutex is released.
        DosRequestMutexSem(w->treeMutex, SEM_INDEFINITE_WAIT);
        bool placed = false;
        for (ULONG i = 0; i < w->tree.animatedCapacity && !placed; ++i) {
            if (!w->tree.animated[i].inUse) {
                w->tree.animated[i].inUse = 1;
                w->tree.animated[i].row = row;
                // animatedCount is a high-water mark, not the number of used slots. With slots 0
                // and 2 in use and a count of 3, a new row takes slot 1 and the count stays 3.
                if (i + 1 > w->tree.animatedCount)
                    w->tree.animatedCount = i + 1;
                placed = true;
            }
        }
        DosReleaseMutexSem(w->treeMutex);
        // When every slot is taken the row keeps the icon it had and is not animated.
        if (placed) {
            // Starts with the window's shared phase, so that this row runs in step with the others
            // from the next tick on.
            SetFirstPair(row, icons->running[w->animationPhase], icons->runningSecond[w->animationPhase]);
            InvalidateTreeCell(w->hwndTree, row, 0);
        }
        break;
    }
    case WM_RETRIEVALDONE: {
        if (!w->tree.animated)
            break;
        bool found = false;
        DosRequestMutexSem(w->treeMutex, SEM_INDEFINITE_WAIT);
        for (ULONG i = 0; i < w->tree.animatedCapacity; ++i) {
            if (w->tree.animated[i].inUse && w->tree.animated[i].row == row) {
                w->tree.animated[i].inUse = 0;
                w->tree.animated[i].row = nullptr;
                found = true;
                break;
            }
        }
        DosReleaseMutexSem(w->treeMutex);
        // A row that never got a slot is left as it is. For the others the running icon gives way
        // to what user2 says about the article.
        if (found) {
            ResetFirstPair(row);
            InvalidateTreeCell(w->hwndTree, row, 0);
            TreeInfo *info = TreeOf(w);
            // The viewer is refreshed only while it stands in a placeholder state and the first
            // selected row is still the current one, so text already on display is not loaded
            // again.
            if (info->selectionCount > 0 && info->selection[0] == __atomic_load_n(&w->currentRow, __ATOMIC_ACQUIRE) &&
                w->placeholder != 0)
                ShowSelectedArticle(w->hwndClient);
        }
        break;
    }
    case WM_BODYSTORED: {
        // A watched row keeps its colours when its body arrives. Any other row gets the own-reply
        // colours if it has that bit, else the unread ones.
        if (!(row->user2 & ROWF_WATCHED))
            SetSubjectColours(row, (row->user2 & ROWF_OWN_REPLY) ? ROW_COLOURS_OWN_REPLY : ROW_COLOURS_UNREAD);
        SetFirstPair(row, icons->body[0], icons->body[1]);
        // Recording the body in user2 lets a later ResetFirstPair draw the body icon again without
        // asking the group's data.
        row->user2 |= ROWF_BODY;
        InvalidateTreeCell(w->hwndTree, row, 0);
        InvalidateTreeCell(w->hwndTree, row, 2);
        TreeInfo *info = TreeOf(w);
        // The current row has not changed, only its content has, so the reshow flag is needed
        // along with the wake-up.
        if (info->selectionCount > 0 && row == __atomic_load_n(&w->currentRow, __ATOMIC_ACQUIRE))
            WakeBody(w, true);
        UpdateBodyMenuItems(w->hwndClient);
        break;
    }
    case WM_ARTICLEUNAVAILABLE:
        // The bit makes the state last: when the article is queued again and then unqueued,
        // ResetFirstPair brings the gone icon back from it.
        row->user2 |= ROWF_GONE;
        SetFirstPair(row, icons->gone[0], icons->gone[1]);
        InvalidateTreeCell(w->hwndTree, row, 0);
        break;
    case WM_ARTICLEUNQUEUED:
        // The queued icon has no bit in user2, so rebuilding the pair from the bits is enough to
        // remove it.
        ResetFirstPair(row);
        InvalidateTreeCell(w->hwndTree, row, 0);
        break;
    }
}

/* Row notifications found by a walk over the tree (read, unread, deleted). */
void WalkNote(ArticleWndData *w, ULONG msg, ULONG number, ULONG value)
{
    // Article number 0 is turned away before the walk, which would otherwise go through the whole
    // tree for it.
    if (number == 0 || !TreeOf(w))
        return;
    TreeItem *row = FindRowByWalk(w->hwndTree, number);
    if (!row)
        return;
    switch (msg) {
    case WM_ARTICLEREAD:
        // Reading an article also ends its new state. A row with 0x3 (body and new) becomes 0x7
        // and then 0x5 (body and read).
        row->user2 = (row->user2 | ROWF_READ) & ~(TREEVALUE)ROWF_NEW;
        SetSubjectColours(row, ROW_COLOURS_READ);
        if (value & 0xffff)
            RedrawArticleNode(w->hwndClient, row);
        // The counts are brought up to date from the thread's root, because a change in one reply
        // alters the figures of the thread as a whole.
        UpdateThreadCounts(w->hwndTree, ThreadRoot(row), 1);
        RepaintTreeItem(w->hwndTree, row, 0);
        break;
    case WM_ARTICLEUNREAD:
        row->user2 &= ~(TREEVALUE)ROWF_READ;
        // Watched comes before own reply, and own reply before plain unread. The new bit that
        // reading cleared is not set again.
        SetSubjectColours(row, (row->user2 & ROWF_WATCHED)     ? ROW_COLOURS_HIGHLIGHTED
                               : (row->user2 & ROWF_OWN_REPLY) ? ROW_COLOURS_OWN_REPLY
                                                               : ROW_COLOURS_UNREAD);
        UpdateThreadCounts(w->hwndTree, ThreadRoot(row), 1);
        RepaintTreeItem(w->hwndTree, row, 0);
        break;
    case WM_ARTICLEDELETED:
        // A low word of 1 marks the article as deleted; any other value takes the mark away and
        // rebuilds the icon from the remaining bits.
        if ((value & 0xffff) == 1) {
            row->user2 |= ROWF_DELETED;
            SetFirstPair(row, ArticleIcons()->deleted[0], ArticleIcons()->deleted[1]);
        } else {
            row->user2 &= ~(TREEVALUE)ROWF_DELETED;
            ResetFirstPair(row);
        }
        RepaintTreeItem(w->hwndTree, row, 0);
        // The current row is matched by article number, and the body thread is woken for a set
        // mark as well as for a removed one.
        if (TreeItem *current = __atomic_load_n(&w->currentRow, __ATOMIC_ACQUIRE); current && (ULONG)current->user1 == number)
            WakeBody(w, true);
        break;
    }
}

/* Render record of a dragged article: number and group key (80 bytes with the terminator). */
struct RenderRecord {
    LONG number;
    CHAR key[80];
};

void BeginDrag(ArticleWndData *w, const TreeItemList *list)
{
    if (!list || !list->count)
        return;
    /* A key the record cannot hold whole would name another group at the drop: no drag. */
    const size_t keyLength = std::strlen(w->key);
    // The record's key field has 80 bytes with the terminator, so a key of 79 characters still
    // fits and one of 80 is refused.
    if (keyLength >= sizeof RenderRecord::key) {
        LogOut(LOG_WARNING, "(ARTWND) The articles of a group whose key has %zu characters cannot be dragged",
               keyLength);
        return;
    }
    std::vector<TreeDragEntry> entries;
    // Sized for the full list at once because the drag entries hold addresses of its elements; a
    // vector that grew in the loop could move them. Both vectors must live until DragTreeItems
    // returns.
    std::vector<RenderRecord> records(list->count);
    entries.reserve(list->count);
    for (ULONG i = 0; i < list->count; ++i) {
        TreeItem *row = list->items[i];
        // Skipped rows leave no gap, as the record index is the number of entries so far. With
        // three rows and the second one skipped, records 0 and 1 are used.
        if (!row || row->state != 1 || !row->data)
            continue;
        RenderRecord &r = records[entries.size()];
        r.number = (LONG)row->user1;
        std::memcpy(r.key, w->key, keyLength + 1);
        TreeDragEntry e{};
        e.value1 = (ULONG_PTR)&r;
        e.image = TreeDragPointers[IDP_DRAG_ARTICLE - IDP_TREE_DRAG_FIRST];
        e.item = row;
        std::snprintf(e.kind, sizeof e.kind, "Article");
        SafeArticleFileName(((ArticleRowData *)row->data)->subject, e.fileName, sizeof e.fileName);
        e.renderable = 1;
        entries.push_back(e);
    }
    if (entries.empty())
        return;
    TreeDragList dl{entries.data(), (ULONG)entries.size()};
    /* A file target has the articles written during the drag; the user hears once when any of
     * them could only be written as stored. */
    const HWND client = w->hwndClient;
    // These two calls enclose the drag. The client handle was copied from the record first, so the
    // report afterwards reads nothing from w.
    BeginArticleWrites();
    DragTreeItems(w->hwndTree, &dl);
    TellArticlesWrittenAsStored(client);
}

// Accepts a drag only over a user group, and judges it as a whole: one entry of another kind,
// without a record, or from this same group (compared without regard to case) refuses all of it.
ULONG DragOver(ArticleWndData *w, const TreeDragOverInfo *info)
{
    if (!info || !IsUserGroup(w->key))
        return 0;
    for (ULONG i = 0; i < info->count; ++i) {
        const TreeDragEntry *e = info->entries[i];
        if (std::strcmp(e->kind, "Article") != 0)
            return 0;
        const RenderRecord *r = (const RenderRecord *)e->value1;
        if (!r || strcasecmp(r->key, w->key) == 0)
            return 0;
    }
    return 1;
}

void Drop(ArticleWndData *w, const TreeDropInfo *info)
{
    if (!info)
        return;
    std::vector<ULONG> numbers;
    const char *source = nullptr;
    for (ULONG i = 0; i < info->count; ++i) {
        const TreeDragEntry *e = info->entries[i];
        const RenderRecord *r = (const RenderRecord *)e->value1;
        if (std::strcmp(e->kind, "Article") != 0 || !r)
            continue;
        // The first usable entry names the source group for all the numbers. This holds because
        // BeginDrag writes the same window key into every record of a drag.
        if (!source)
            source = r->key;
        numbers.push_back((ULONG)r->number);
    }
    if (!numbers.empty() && source)
        DropArticles(w->key, source, numbers.data(), (ULONG)numbers.size());
}

MRESULT RenderFile(ArticleWndData *w, const TreeDragEntry *e, const char *file)
{
    if (!e || !e->item || e->item->state != 1 || !file)
        return 0;
    LogOut(LOG_DEBUG1, "[ARTWND] Writing out dragged article %s", file);
    GroupHeaderData *data = nullptr;
    HMTX busy = NULLHANDLE;
    // If the group is locked elsewhere, busy receives the mutex to wait for, and the wait keeps
    // this window's messages moving. A failure that names no mutex, or a failed wait, gives 0 and
    // no file is written.
    if (LockHeaderData(&data, 1, w->key, &busy, __LINE__, __FILE__) != 1) {
        if (!busy || MutexRequestDispatching(w->hwndClient, busy) != 0)
            return 0;
    }
    // There is no unlock here because WriteArticleBody releases the group itself. Mode 0 writes
    // the file anew instead of appending.
    return (MRESULT)(uintptr_t)WriteArticleBody(data, (ULONG)e->item->user1, file, 0);
}

} // namespace

extern "C" {

TreeItem *NextRowInTreeOrder(TreeItem *row)
{
    if (!row)
        return nullptr;
    // The walk goes down whether or not the thread is expanded. It never climbs to a parent, so it
    // relies on next alone to lead out of a thread after its last child.
    if ((row->flags & TIF_PARENT) && row->firstChild)
        return row->firstChild;
    return row->next;
}

// A linear search that returns the first match, or null while the window has no location table.
TreeItem *FindRowByLocation(ArticleWndData *w, ULONG number)
{
    if (!w || !w->tree.locations)
        return nullptr;
    for (ULONG i = 0; i < w->tree.locationCount; ++i)
        if (w->tree.locations[i].number == number)
            return w->tree.locations[i].row;
    return nullptr;
}

TreeItem *FindRowByWalk(HWND hwndTree, ULONG number)
{
    TreeInfo *info = hwndTree ? (TreeInfo *)WinQueryWindowPtr(hwndTree, 0) : nullptr;
    if (!info)
        return nullptr;
    /* Under the tree's read lock: an article job may be building the rows. */
    TreeItem *found = nullptr;
    LockTreeRead(info);
    // Only rows in state 1 are compared, so the user1 value of any other row is never taken for an
    // article number.
    for (TreeItem *r = info->head; r && !found; r = NextRowInTreeOrder(r))
        if (r->state == 1 && (ULONG)r->user1 == number)
            found = r;
    UnlockTreeRead(info);
    return found;
}

// keys[] lists the sort keys with the most important first, while direction[] is indexed by the
// key itself. Reordering the list therefore leaves each key's direction as it was.
void ApplySortClick(ArticleWndData *w, LONG column)
{
    static const LONG kKeys[6] = {SORT_KEY_NEW, SORT_KEY_LINES, SORT_KEY_UNREAD,
                                  SORT_KEY_SUBJECT, SORT_KEY_COMPOSER, SORT_KEY_DATE};
    if (column < 0 || column > 5)
        return;
    const UCHAR key = (UCHAR)kKeys[column];
    WindowSortKeys &k = w->tree.sortKeys;
    // The count is limited before the search and the moves below, which use it as the bound of the
    // key array.
    if (k.count > SORT_KEY_IDS)
        k.count = SORT_KEY_IDS;
    LONG at = -1;
    for (LONG i = 0; i < k.count; ++i)
        if (k.keys[i] == key)
            at = i;
    // A click on the column that already leads the sort only turns its direction round; the order
    // of the keys stays.
    if (at == 0) {
        k.direction[key] = k.direction[key] == SORT_ASCENDING ? SORT_DESCENDING : SORT_ASCENDING;
        return;
    }
    // A key further down moves to the front and the ones before it shift by one: with keys A, B, C
    // and a click on C, at is 2 and the list becomes C, A, B. The count does not change.
    if (at > 0) {
        std::memmove(&k.keys[1], &k.keys[0], (size_t)at);
        k.keys[0] = key;
        return;
    }
    // A key not yet listed goes in front, and a full list loses its last key to make room. With
    // two keys A, B the new one gives N, A, B and a count of 3.
    const LONG keep = k.count < SORT_KEY_IDS ? k.count : SORT_KEY_IDS - 1;
    std::memmove(&k.keys[1], &k.keys[0], (size_t)keep);
    k.keys[0] = key;
    k.direction[key] = SORT_ASCENDING;
    k.count = keep + 1;
}

// The record can be null, since a client window need not have one, so the cases that use it test
// it first. Cases that return keep the message from the default procedure; those that break pass
// it on.
MRESULT ArticleWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    switch (msg) {
    case WM_CREATE: {
        MRESULT r = ArticleWndCreate(hwnd);
        // Nothing is selected in a new window, so the article commands start disabled. CTN_SELECT
        // enables them once the tree has a selection.
        EnableArticleMenuItems(hwnd, 0);
        return r;
    }
    case WM_DESTROY:
        DestroyArticleWindow(hwnd);
        return 0;
    case WM_SIZE:
        /* The panes fit the client as it is now: a posted layout request may carry the size from
         * before the toolbar was attached, and its panes would then lie under the toolbar. */
        if (w) {
            RECTL r;
            WinQueryWindowRect(hwnd, &r);
            LayoutArticlePanes(w, r.xRight - r.xLeft, r.yTop - r.yBottom);
        }
        return 0;
    case WM_ACTIVATE:
        if (!w)
            return 0;
        if (hdlQueryHelpInstance() && w->hwndFrame) {
            DisplayOut("Activated the artwnd");
            // The help instance is told only when the window becomes active, whereas the toolbar
            // below hears of both activation and deactivation.
            if (SHORT1FROMMP(mp1))
                WinSendMsg(hdlQueryHelpInstance(), HM_SET_ACTIVE_WINDOW, MPFROMHWND(w->hwndFrame),
                           MPFROMHWND(w->hwndFrame));
        } else {
            DisplayOut("Could not get help hwnd");
        }
        if (w->hwndToolbar)
            WinSendMsg(w->hwndToolbar, TBMM_OWNERACTIVATED, mp1, nullptr);
        return 0;
    case WM_COMMAND:
    case WM_TOOLBARCOMMAND:
        return ArticleWndCommand(hwnd, msg, mp1, mp2);
    case WM_PAINT:
        if (w) {
            PaintArticleClient(w);
            return 0;
        }
        break;
    case WM_TIMER:
        if (w)
            AnimationTick(w);
        return 0;
    case WM_CLOSE:
        return CloseArticleWindow(hwnd);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == ARTICLE_TOOLBAR_ID)
            return tbar::ProcessGroupToolbarMsg(hwnd, mp1, mp2);
        return 0;
    case WM_INITMENU:
        // The menu states are worked out each time a menu is about to open, so other code need not
        // keep them current in between.
        UpdateBodyMenuItems(hwnd);
        UpdateArticleMenus(hwnd);
        /* The maker's mail and web page items are offered only while their settings are set. */
        if (SHORT1FROMMP(mp1) == ARTICLE_MENU_HELP)
            UpdateSupportMenuItems(HWNDFROMMP(mp2));
        return 0;
    case WM_MENUSELECT:
        // The submenu is filled when its item is selected, and the message still goes on to the
        // default procedure.
        if (SHORT1FROMMP(mp1) == 18026)
            BuildCopyToMenu(HWNDFROMMP(mp2));
        break;
    case WM_MENUEND:
        // The rows the popup acted on lose their emphasis only when the tree's own menu ends, not
        // when a pull-down of the menu bar does.
        if (w && HWNDFROMMP(mp2) == w->hwndTreeMenu) {
            ClearArticleMenuEmphasis(w);
            UpdateBodyMenuItems(hwnd);
        }
        // Posted rather than sent, so the command runs after the handling of this message is over.
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(16023), nullptr);
        break;
    case WM_MOUSEMOVE:
    case WM_BUTTON1DOWN:
    case WM_BUTTON2DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON2UP:
        if (w && ArticlePaneMouse(w, msg, mp1, mp2))
            return (MRESULT)TRUE;
        break;
    case WM_CHAR:
        return ArticleWndChar(hwnd, mp1, mp2);
    case CTN_OPEN:
        if (!w)
            return 0;
        // Opening a row does what a single click has not already done. With viewing on single
        // click on and retrieval off, selecting shows the article and opening only retrieves it.
        if (!ShowOnSingleClick(w))
            ShowSelectedArticle(hwnd);
        if (!RetrieveOnSingleClick(w))
            RetrieveSelected(hwnd);
        return 0;
    case CTN_CONTEXTMENU:
        if (!w)
            return 0;
        UpdateArticleMenus(hwnd);
        UpdateBodyMenuItems(hwnd);
        PopupArticleTreeMenu(w, mp1);
        return 0;
    case CTN_SELECT: {
        if (!w)
            return 0;
        TreeInfo *info = TreeOf(w);
        EnableArticleMenuItems(hwnd, info && info->selectionCount ? 1 : 0);
        if (ShowOnSingleClick(w))
            ShowSelectedArticle(hwnd);
        // A selection notice whose low word is not 0 may show the article but never starts a
        // retrieval.
        if (SHORT1FROMMP(mp1) == 0 && RetrieveOnSingleClick(w))
            RetrieveSelected(hwnd);
        return 0;
    }
    case CTN_FOCUS:
        if (w && w->hwndTreeBar)
            WinSendMsg(w->hwndTreeBar, WM_SETFOCUS, mp1, mp2);
        return 0;
    case CTN_BEGINDRAG:
        if (w)
            BeginDrag(w, (const TreeItemList *)mp1);
        return 0;
    case CTN_DRAGOVER:
        return w ? (MRESULT)(uintptr_t)DragOver(w, (const TreeDragOverInfo *)mp2) : 0;
    case CTN_DROP:
        if (w)
            Drop(w, (const TreeDropInfo *)mp2);
        return 0;
    case CTN_RENDERFILE:
        return w ? RenderFile(w, (const TreeDragEntry *)mp1, (const char *)mp2) : 0;
    case WM_INITPROGRAM:
        // The panes are created on this message and not in WM_CREATE, so handlers that run earlier
        // must cope with child handles that are still 0.
        CreateArticleChildren(hwnd);
        UpdateBodyMenuItems(hwnd);
        return 0;
    case WM_REFRESHTREE:
        // This request filters the articles again before the tree is rebuilt; a header click below
        // asks for the tree alone, as sorting does not change which articles are shown.
        if (w)
            StartArticleThread(0, AJ_REFILTER | AJ_TREE, w->key, nullptr);
        return 0;
    case WM_SHUDOWN:
        SaveArticleWndToolbar(hwnd);
        return 0;
    case ABN_MAXIMIZE:
        if (w)
            MaximizeArticlePane(w, HWNDFROMMP(mp1));
        return 0;
    case ABN_RESTORE:
        if (w)
            RestoreArticlePanes(w);
        return 0;
    case WM_ARTICLEQUEUED:
    case WM_RETRIEVALSTARTED:
    case WM_RETRIEVALDONE:
    case WM_BODYSTORED:
    case WM_ARTICLEUNAVAILABLE:
    case WM_ARTICLEUNQUEUED:
        if (w)
            LocationNote(w, msg, LONGFROMMP(mp1));
        return 0;
    case WM_RESHOWARTICLE:
        if (w)
            WakeBody(w, true);
        return 0;
    case WM_SETSPLITTER:
        if (w) {
            SetArticleSplitter(w, LONGFROMMP(mp1));
            WinInvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_ARTICLEREAD:
    case WM_ARTICLEUNREAD:
    case WM_ARTICLEDELETED:
        if (w)
            WalkNote(w, msg, LONGFROMMP(mp1), LONGFROMMP(mp2));
        return 0;
    case FBN_HEADERCLICK:
        if (w) {
            // The keys must be changed before the thread starts, because the tree builder reads
            // them from the window's tree part.
            ApplySortClick(w, LONGFROMMP(mp1));
            StartArticleThread(0, AJ_TREE, w->key, nullptr);
        }
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}
