/* The group window's command handler: every menu item, accelerator and toolbar action of a group
 * window ends here (ArticleWndCommand); group-level commands go on to GroupWndCommand and what
 * neither knows to the program-wide handler. Also the mark command, the expand commands, the
 * character set and code page maps and "Explore Thread". */
#include "artwnd/artwnd.h"

#include <pm/kernel.h>
#include <pm/prf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "artwnd/artdecode.h"
#include "artwnd/artjob.h"
#include "artwnd/multipart.h"
#include "artwnd/wndpeers.h"
#include "browser/browser.h"
#include "controls/textops.h"
#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/purge.h"
#include "dblock/subs.h"
#include "emls/emls.h"
#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "profile/settings.h"
#include "tbmenus/tbframe.h"
#include "toolbar/tbactions.h"
#include "toolbar/tbprogram.h"
#include "treeview/treerowdata.h"

namespace {

// One menu item and the value it stands for. The tables are searched in both directions and the
// first match wins, so an id or a value may appear only once in a table.
struct MenuMap {
    ULONG id;
    LONG value;
};
// Id 18121 is left out on purpose of the lookup: it finds no entry and so yields -1, no override.
// An id added here must also fall in the code page ranges tested in ArticleWndCommand.
const MenuMap kCodePages[] = {{18110, 437}, {18111, 850}, {18112, 852}, {18113, 855}, {18114, 857}, {18115, 860},
                              {18116, 861}, {18117, 862}, {18118, 863}, {18119, 865}, {18120, 869},
                              {18604, 866}, {18605, 1250}, {18606, 1251}, {18607, 1252}, {18608, 1253},
                              {18609, 1254}, {18610, 1255}, {18611, 1256}, {18612, 1257}, {18613, 1258},
                              {18614, 1208}};
// Id 18516 has no entry and yields -1, as 18121 does for code pages. The ids tested in
// ArticleWndCommand have to cover each entry here.
const MenuMap kCharsets[] = {{18122, 0}, {18100, 1}, {18101, 2}, {18102, 3}, {18103, 4}, {18104, 5},
                             {18105, 6}, {18106, 7}, {18107, 8}, {18108, 9}, {18517, 11},
                             // The charsets read since: UTF-8, ISO-8859-13 to -16, windows-1250 to
                             // -1258 and KOI8-U, under their ids 12 to 26, and ISO-8859-10 (10).
                             {18584, 12}, {18585, 13}, {18586, 14}, {18587, 15}, {18588, 16},
                             {18589, 17}, {18590, 18}, {18591, 19}, {18592, 20}, {18593, 21},
                             {18594, 22}, {18595, 23}, {18596, 24}, {18597, 25}, {18598, 26},
                             {18599, 10}};

struct NavSelector {
    ULONG id;
    ULONG flags;
};
// Looked up before the command switch, so a case for one of these ids in the switch would not be
// reached.
const NavSelector kNavigation[] = {{18014, 0x01}, {18522, 0x41}, {18015, 0x09}, {18040, 0x11},
                                   {18534, 0x51}, {18039, 0x19}, {18017, 0x02}, {18533, 0x42},
                                   {18018, 0x0A}, {18042, 0x12}, {18535, 0x50}, {18041, 0x1A}};

// Null when there is no window record, no tree window or no tree data, so callers test the result
// before using it.
TreeInfo *TreeOf(const ArticleWndData *w)
{
    return w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
}

/* The chosen rows: the context row alone, else the selection. */
std::vector<TreeItem *> ContextOrSelection(TreeInfo *info)
{
    // The pointers are copied, so a loop over the result does not depend on the selection list
    // staying as it is while commands act on the rows.
    std::vector<TreeItem *> rows;
    if (info->context)
        rows.push_back(info->context);
    else
        for (LONG i = 0; i < info->selectionCount; ++i)
            rows.push_back(info->selection[i]);
    return rows;
}

// The context row comes first and the selection after it, whether or not there is a context row.
// One that is also selected appears twice: context A with selection A, B gives A, A, B.
std::vector<TreeItem *> ContextAndSelection(TreeInfo *info)
{
    std::vector<TreeItem *> rows;
    if (info->context)
        rows.push_back(info->context);
    for (LONG i = 0; i < info->selectionCount; ++i)
        rows.push_back(info->selection[i]);
    return rows;
}

// Goes back along prev to the nearest row of level 1 or less. If the chain ends before one is
// found, the row itself is returned; null gives null.
TreeItem *ThreadTop(TreeItem *row)
{
    TreeItem *r = row;
    while (r && r->level > 1)
        r = r->prev;
    return r ? r : row;
}

// Calls f for each row of the thread that row belongs to, wherever in the thread it lies. With
// levels 1, 2, 3, 2, 1, a start at any of the first four rows handles those four and stops at the
// fifth.
template <typename F> void ForThread(TreeItem *row, F f)
{
    TreeItem *top = ThreadTop(row);
    for (TreeItem *r = top; r; r = NextRowInTreeOrder(r)) {
        // The top row is itself at level 1, so it is exempt from the test that ends the walk. A
        // row in another state neither ends the walk nor reaches f.
        if (r != top && r->state == 1 && r->level <= 1)
            break;
        if (r->state == 1)
            f(r);
    }
}

/* A list of article numbers with a capacity; numbers already in it are skipped. */
struct NumberList {
    std::vector<ULONG> numbers;
    size_t capacity;
    explicit NumberList(size_t cap) : capacity(cap) {}
    void Add(ULONG n)
    {
        // A number beyond the capacity is dropped without notice; those kept stay in the order in
        // which they were first added.
        if (numbers.size() >= capacity || std::find(numbers.begin(), numbers.end(), n) != numbers.end())
            return;
        numbers.push_back(n);
    }
};

// The selector combines an action with a choice of rows. Bit 0x01 marks as read, and without it
// the articles become unread. The rows are 0x04 the context or cursor row, 0x08 the selection,
// 0x10 the whole tree, 0x20 from the starting row down, 0x40 from the top to the starting row and
// 0x80 whole threads. So 0x22 marks everything from the starting row down as unread. Several row
// bits may be set together, since the list skips repeats.
ULONG MarkArticlesCmd(ArticleWndData *w, TreeInfo *info, ULONG selector)
{
    NumberList list((size_t)w->settings.headerCount + 1);
    // Only rows in state 1 give an article number; the test also lets a null cursor through
    // harmlessly.
    auto addRow = [&](TreeItem *r) {
        if (r && r->state == 1)
            list.Add((ULONG)r->user1);
    };
    if (selector & 0x04)
        addRow(info->context ? info->context : info->cursor);
    if (selector & 0x08) {
        if (info->context)
            addRow(info->context);
        else
            for (LONG i = 0; i < info->selectionCount; ++i)
                addRow(info->selection[i]);
    }
    if (selector & 0x80)
        for (TreeItem *r : ContextOrSelection(info))
            ForThread(r, addRow);
    if (selector & 0x10)
        for (TreeItem *r = info->head; r; r = NextRowInTreeOrder(r))
            addRow(r);
    // The starting row for 0x20 and 0x40: the context row, else the first in the selection list.
    // With neither, both bits add nothing.
    TreeItem *from = info->context ? info->context : (info->selectionCount ? info->selection[0] : nullptr);
    if ((selector & 0x20) && from)
        for (TreeItem *r = from; r; r = NextRowInTreeOrder(r))
            addRow(r);
    if ((selector & 0x40) && from)
        for (TreeItem *r = info->head; r; r = NextRowInTreeOrder(r)) {
            // Added before the comparison, so the starting row itself is included.
            addRow(r);
            if (r == from)
                break;
        }
    // The articles are not changed here: the numbers go to a job on an article thread. The result
    // is true only if both the list and the job could be made.
    ArticleMarkList *job = MakeArticleMarkList(list.numbers.data(), (LONG)list.numbers.size(), selector & 0x01);
    return job && StartArticleThread(0, AJ_MARK, w->key, job) != 0;
}

/* Expands collapsed parents: every one (all), or the ancestors of the rows test picks. The walk
 * takes every row whatever is expanded, so the parents are gathered first, in the order they are
 * met, and then expanded in that order under one lock. */
template <typename F> void ExpandWhere(ArticleWndData *w, TreeInfo *info, F test)
{
    struct Ancestor {
        TreeItem *row;
        // Set once the row is in the expand list, so that a parent of several matching rows is
        // listed once.
        bool taken;
    };
    std::vector<Ancestor> parents;
    std::vector<TreeItem *> expand;
    for (TreeItem *r = info->head; r; r = NextRowInTreeOrder(r)) {
        if (r->state != 1) {
            continue;
        }
        // Keeps the stack down to the ancestors of r. With levels 1, 2, 3, 2, the last row removes
        // the 3 and the first 2 and leaves the level 1 row as its only ancestor.
        while (!parents.empty() && parents.back().row->level >= r->level)
            parents.pop_back();
        // The test comes before r is pushed, so a matching row has its ancestors opened but is not
        // itself expanded. Ancestors are listed from the outermost inwards.
        if (test(r)) {
            for (Ancestor &p : parents)
                if (!p.taken && !(p.row->flags & TIF_EXPANDED)) {
                    p.taken = true;
                    expand.push_back(p.row);
                }
        }
        if (r->flags & TIF_PARENT)
            parents.push_back({r, false});
    }
    ExpandTreeItems(w->hwndTree, info, expand.data(), (ULONG)expand.size(), 3);
    UpdateTreeScrollBars(w->hwndTree);
}

// Sets the character set or code page the viewer is to use instead of its own choice. An id
// without an entry in the maps stores -1, which maps back to the item for no override.
void SetOverride(ArticleWndData *w, ULONG id, bool charset)
{
    LONG *value = charset ? &w->charsetOverride : &w->codepageOverride;
    // Taken while the old value is still in place; after the assignment below, the item to uncheck
    // could no longer be found.
    const ULONG oldId = charset ? MenuIdFromCharset(*value) : MenuIdFromCodePage(*value);
    if (w->hwndViewerMenu) {
        CtlMenuUncheckItem(w->hwndViewerMenu, oldId);
        CtlMenuCheckItem(w->hwndViewerMenu, id);
    }
    *value = charset ? CharsetFromMenuId(id) : CodePageFromMenuId(id);
    // The flag is set before the event is posted, so that whoever wakes on the event finds it.
    w->reshow = 1;
    DosPostEventSem(w->bodyEvent);
}

// The menu's check mark is read as the present state, and value follows it. Without a viewer menu
// there is no mark to read, and the switch is set to 1.
void ToggleViewerSwitch(ArticleWndData *w, ULONG id, ULONG *value)
{
    if (w->hwndViewerMenu && CtlMenuQueryItemChecked(w->hwndViewerMenu, id)) {
        CtlMenuUncheckItem(w->hwndViewerMenu, id);
        *value = 0;
    } else {
        if (w->hwndViewerMenu)
            CtlMenuCheckItem(w->hwndViewerMenu, id);
        *value = 1;
    }
    w->reshow = 1;
    DosPostEventSem(w->bodyEvent);
}

// Tries the lock at once and, if the group is busy, waits for it in LockedWait under the given
// title. On true the caller holds the group and must call UnlockHeaderData; on false there is
// nothing to unlock.
bool LockGroup(ArticleWndData *w, GroupHeaderData **data, const char *title)
{
    HMTX busy = NULLHANDLE;
    if (LockHeaderData(data, 1, w->key, &busy, __LINE__, __FILE__) == 1)
        return true;
    return busy && LockedWait(w->key, title, busy) && *data;
}

void CopyTo(ArticleWndData *w, TreeInfo *info, ULONG id)
{
    char target[GROUP_KEY_SIZE] = "";
    if (id == 16663) {
        std::snprintf(target, sizeof target, "%cSaved Messages", (char)255);
    } else {
        SubsTree *tree = nullptr;
        /* Only tried: a waiter's event queued here would be handed the tree and never release it. */
        if (!LockSubsData(&tree, nullptr) || !tree)
            return;
        // Counts user groups only, in node order: id 16664 takes the first and 16666 the third.
        // The increment stands after IsUserGroup in the condition, so other groups do not use up a
        // number.
        ULONG n = 0;
        SubsNode *root = tree->count > 0 ? tree->nodes[0] : nullptr;
        for (LONG i = 1; root && i < tree->count && !target[0]; ++i) {
            SubsNode *node = tree->nodes[i];
            if (!node || node->type != 1)
                continue;
            char key[GROUP_KEY_SIZE];
            // A group key is one byte for the node's id followed by the name.
            std::snprintf(key, sizeof key, "%c%s", (char)node->id, node->name);
            if (IsUserGroup(key) && n++ == id - 16664)
                std::snprintf(target, sizeof target, "%s", key);
        }
        // Released before DropArticles is called, so the subscription lock is not held during the
        // copying. An id beyond the last user group leaves target empty and copies nothing.
        UnlockSubsData(tree);
        if (!target[0])
            return;
    }
    std::vector<ULONG> numbers;
    for (TreeItem *r : ContextAndSelection(info))
        if (r->state == 1)
            numbers.push_back((ULONG)r->user1);
    if (!numbers.empty())
        DropArticles(target, w->key, numbers.data(), (ULONG)numbers.size());
}

void ExploreThread(ArticleWndData *w)
{
    // Read once and atomically, so that the test and the use below see the same row even if
    // another thread changes currentRow meanwhile.
    TreeItem *row = __atomic_load_n(&w->currentRow, __ATOMIC_ACQUIRE);
    char host[256] = "";
    QuerySearchHost(host, sizeof host);
    if (!row || !host[0])
        return;
    GroupHeaderData *data = nullptr;
    if (!LockGroup(w, &data, "Explore Thread"))
        return;
    ArticleHeader *h = FindHeaderByNumber(data, (ULONG)row->user1);
    if (h) {
        char id[512];
        std::snprintf(id, sizeof id, "%s", HeaderMessageId(h));
        // When the body is stored, its own Message-ID line is read over the value taken from the
        // header.
        if (h->flags & HF_BODY)
            GetBodyHeaderLine(data, (LONG)h->number, "Message-ID: ", id, sizeof id);
        // Takes off the angle brackets: "<a@b>" becomes "a@b>" and then "a@b". The address below
        // puts them back as %3c and %3e, and the doubled percent signs are needed to get a literal
        // one out of snprintf.
        std::string inner = id[0] ? id + 1 : "";
        if (inner.size() >= 2)
            inner.pop_back();
        char url[4096];
        std::snprintf(url, sizeof url, "http://%s/dnquery.xp?search=thread&threaded=1&ST=PS&recnum=%%3c%s%%3e%%231/1",
                      host, PercentEncode(inner).c_str());
        OpenUrl(url);
    }
    UnlockHeaderData(data, __LINE__, __FILE__);
}


// Looks from the window's own slot towards one end, then wraps round from the other end. With
// windows in slots 0, 2 and 5, forward from 2 gives 5 and from 5 gives 0; backward from 0 gives 5.
// A lone window finds no other and nothing happens.
void NextWindow(ArticleWndData *w, bool forward)
{
    const LONG self = w->slot;
    ArticleWndData *found = nullptr;
    if (forward) {
        for (LONG i = self + 1; i < ARTICLE_WINDOW_SLOTS && !found; ++i)
            found = ArticleWndSlot((ULONG)i);
        for (LONG i = 0; i < ARTICLE_WINDOW_SLOTS && !found; ++i)
            if (ArticleWndData *o = ArticleWndSlot((ULONG)i); o && o != w)
                found = o;
    } else {
        for (LONG i = self - 1; i >= 0 && !found; --i)
            found = ArticleWndSlot((ULONG)i);
        for (LONG i = ARTICLE_WINDOW_SLOTS - 1; i >= 0 && !found; --i)
            if (ArticleWndData *o = ArticleWndSlot((ULONG)i); o && o != w)
                found = o;
    }
    if (!found || found == w)
        return;
    // Restored first, so that a minimized window is visible when it becomes active.
    WinSetWindowPos(found->hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_SHOW);
    WinSetActiveWindow(HWND_DESKTOP, found->hwndFrame);
}

// Turns the toolbar on or off according to the option bit, not the window's visibility. The bit is
// kept in the group's locked data; if the lock is not to be had at once, only the window's own
// settings change.
void ToggleToolbar(ArticleWndData *w)
{
    GroupHeaderData *data = nullptr;
    const bool locked = LockHeaderData(&data, 1, w->key, nullptr, __LINE__, __FILE__) == 1;
    HWND menu = WinWindowFromID(w->hwndFrame, FID_MENU);
    GroupInfo *info = locked ? &data->info : &w->settings;
    if (info->options & GOF_TOOLBAR_HIDDEN) {
        if (w->hwndToolbar)
            TBMUtilsAddToFrame(w->hwndFrame, w->hwndToolbar, 0);
        CtlMenuCheckItem(menu, 18515);
        info->options &= ~(ULONG)GOF_TOOLBAR_HIDDEN;
    } else {
        if (w->hwndToolbar)
            TBMUtilsRemoveFromFrame(w->hwndFrame, w->hwndToolbar);
        CtlMenuUncheckItem(menu, 18515);
        info->options |= GOF_TOOLBAR_HIDDEN;
    }
    // Keeps the window's copy of the options equal to the group's when the group was the one
    // changed.
    w->settings.options = info->options;
    const bool hidden = (info->options & GOF_TOOLBAR_HIDDEN) != 0;
    if (locked) {
        UnlockHeaderData(data, __LINE__, __FILE__);
        UpdateGroupCounts(data);
    }
    if (w->hwndToolbar)
        WinShowWindow(w->hwndToolbar, !hidden);
    RECTL r;
    WinQueryWindowRect(w->hwndClient, &r);
    // Sends the client its present size, so that it arranges its children again even if the
    // toolbar's coming or going has not changed that size.
    WinSendMsg(w->hwndClient, WM_SIZE, nullptr, MPFROM2SHORT(r.xRight, r.yTop));
    WinInvalidateRect(w->hwndClient, nullptr, TRUE);
}

// Handles what belongs to the group as a whole. An id without a case goes to HandleMenuCommand,
// whose result is returned; handled ids return 0.
MRESULT GroupWndCommand(ArticleWndData *w, ULONG id)
{
    TreeInfo *info = TreeOf(w);
    switch (id) {
    case 13001:
        GroupTask(w, CMD_ALL_HEADERS);
        return 0;
    case 13002:
        GroupTask(w, CMD_NEW_HEADERS);
        return 0;
    case 13003:
        GroupTask(w, CMD_ALL_BODIES);
        return 0;
    case 16020:
        GroupTask(w, CMD_CATCH_UP);
        return 0;
    case 16764:
    case 16765:
    case 16766:
    case 16767: {
        // Indexed by the distance from 16764, so 16764 asks for kind 2, 16765 for 1, 16766 for 0
        // and 16767 for 3.
        static const LONG kinds[4] = {2, 1, 0, 3};
        GroupInfo gi;
        QueryGroupInfo(w->key, &gi);
        StartServerConnection(gi.server, nullptr, 0, kinds[id - 16764]);
        return 0;
    }
    case 18043:
        OpenGroupWindowSettings(w->hwndClient);
        return 0;
    case 18076:
        // The question is asked only if its confirmation bit is on, and anything but Yes leaves
        // the tasks running.
        if ((Globals.confirmations[0] & 0x20) &&
            ShowOwnedBox(w->hwndClient, "Are you sure you want to kill all tasks in this group?", "Stop all tasks?",
                         MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES)
            return 0;
        CancelGroupTasks(w->key);
        return 0;
    case 18536:
    case 18537:
    case 18538:
        if (info) {
            // These items are passed to the tree as keys, so menu and keyboard share one
            // implementation: 18536 is Ctrl and minus, 18537 plus and 18538 minus.
            const bool ctrl = id == 18536;
            const USHORT ch = id == 18537 ? 0x2B : 0x2D;
            WinSendMsg(w->hwndTree, WM_CHAR, MPFROM2SHORT(KC_VIRTUALKEY | (ctrl ? KC_CTRL : 0), (1 | (0x61 << 8))),
                       MPFROM2SHORT(ch, ch));
        }
        return 0;
    case 24001:
    case 24002:
        NextWindow(w, id == 24001);
        return 0;
    case 18027:
        ReplyCommand(w->hwndClient, id);
        return 0;
    case 13004:
        OpenFindArticleDialog(w->hwndClient);
        return 0;
    case 13005:
        FindNextArticle(w->hwndClient);
        return 0;
    }
    const MRESULT r = HandleMenuCommand(w->hwndClient, id);
    if (!r && id == 108) /* no program-wide handler yet: closing is the window's own business */
        WinPostMsg(w->hwndClient, WM_CLOSE, nullptr, nullptr);
    return r;
}

} // namespace

extern "C" {

// Queues a task for the whole group at its server. Saved Messages, Sent Messages and the user's
// own groups are refused with an error box.
void GroupTask(ArticleWndData *w, ULONG command)
{
    // The first byte of a key is not part of the name; an empty key is left as it is, so the
    // pointer never passes its terminating zero.
    const char *name = w->key[0] ? w->key + 1 : w->key;
    if (std::strcmp(name, "Saved Messages") == 0 || std::strcmp(name, "Sent Messages") == 0 || IsUserGroup(w->key)) {
        ReportError(w->hwndClient, "Error", 15007);
        return;
    }
    /* A group task takes its key over and frees it when it ends. */
    char *key = strdup(w->key);
    if (!key)
        return;
    // The length includes the terminating zero.
    ProcessMgrAddCommand(command, w->settings.server, key, (ULONG)std::strlen(key) + 1, 0);
    UpdateGroupTaskStatus(w->hwndClient, -1);
}

// Together with MenuIdFromCodePage this goes round in both directions: 18606 gives 1251 and back,
// and 18121 gives -1 and back. SetOverride relies on that to find the item to uncheck.
LONG CodePageFromMenuId(ULONG id)
{
    for (const MenuMap &m : kCodePages)
        if (m.id == id)
            return m.value;
    return -1;
}

ULONG MenuIdFromCodePage(LONG codepage)
{
    for (const MenuMap &m : kCodePages)
        if (m.value == codepage)
            return m.id;
    return 18121;
}

LONG CharsetFromMenuId(ULONG id)
{
    for (const MenuMap &m : kCharsets)
        if (m.id == id)
            return m.value;
    return -1;
}

// An unlisted value, -1 among them, gives 18516, the item that CharsetFromMenuId turns into -1.
ULONG MenuIdFromCharset(LONG charset)
{
    for (const MenuMap &m : kCharsets)
        if (m.value == charset)
            return m.id;
    return 18516;
}

// Tries the navigation table first, then the id ranges, then the switch, whose default passes the
// id to GroupWndCommand. Handled commands meet at end, which clears the menu emphasis and the
// context row and returns -1. A missing record or tree, a group that could not be locked and a
// refused sort return 0 at once.
MRESULT ArticleWndCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    TreeInfo *info = TreeOf(w);
    if (!w || !info)
        return 0;
    const ULONG id = SHORT1FROMMP(mp1);
    // Only a toolbar command carries text in mp2; for other messages it is no pointer to a string
    // and must not be read as one.
    const char *param = msg == WM_TOOLBARCOMMAND && mp2 ? (const char *)mp2 : "";
    for (const NavSelector &n : kNavigation)
        if (n.id == id) {
            NavigateArticles(hwnd, n.flags);
            goto end;
        }
    // One hundred ids, for the first hundred user groups; 16764 already belongs to the server
    // connection commands.
    if (id >= 16664 && id <= 16763) {
        CopyTo(w, info, id);
        goto end;
    }
    // Includes 18516, which removes the override, besides the ids in the map.
    if ((id >= 18100 && id <= 18108) || id == 18122 || id == 18516 || id == 18517 || (id >= 18584 && id <= 18599)) {
        SetOverride(w, id, true);
        goto end;
    }
    if ((id >= 18110 && id <= 18121) || (id >= 18604 && id <= 18614)) {
        SetOverride(w, id, false);
        goto end;
    }
    switch (id) {
    case 16023: /* a menu closed: only the common end */
        break;
    case 109:
        PrintGroupArticles(hwnd);
        break;
    case 18012:
    case 18087:
        SaveSelectedArticles(hwnd, id == 18087);
        break;
    case 18029:
    case 18031:
    case 18075:
    case 18078:
    case 18079:
    case 18080:
    case 18083:
    case 18084:
    case 18085:
    case 18086:
        ReplyCommand(hwnd, id);
        break;
    case 18511:
        CancelSelectedPosts(hwnd);
        break;
    case 13007:
        // One pass over the whole tree: expanding thread by thread counts each one's row from the
        // top, which takes seconds in a large group with the cursor far down.
        ExpandAllTreeItems(w->hwndTree, 2);
        UpdateTreeScrollBars(w->hwndTree);
        break;
    case 13009: {
        // Expands the collapsed threads that show this icon in the second place of their bitmap
        // pair. If the handle is 0, no row is chosen.
        const ULONG mark = ArticleIcons()->threadNew[0];
        std::vector<TreeItem *> rows;
        for (TreeItem *r = info->head; r; r = NextRowInTreeOrder(r))
            if (r->state == 1 && (r->flags & TIF_PARENT) && !(r->flags & TIF_EXPANDED) && r->data && mark &&
                TreeRowGetHandle(((ArticleRowData *)r->data)->flags + TREE_BITMAP_PAIR_SIZE) == mark)
                rows.push_back(r);
        ExpandTreeItems(w->hwndTree, info, rows.data(), (ULONG)rows.size(), 3);
        UpdateTreeScrollBars(w->hwndTree);
        break;
    }
    case 16768:
        ExpandWhere(w, info, [](TreeItem *r) {
            // A row at level 1 has no ancestors to open, so only replies are tested. Here they
            // must be watched and unread.
            return r->level >= 2 && (r->user2 & ROWF_WATCHED) && !(r->user2 & ROWF_READ);
        });
        break;
    case 18077:
        ExpandWhere(w, info, [](TreeItem *r) { return r->level >= 2 && !(r->user2 & ROWF_READ); });
        break;
    case 18092:
        ExpandWhere(w, info, [](TreeItem *r) {
            return r->level >= 2 && (r->user2 & ROWF_OWN_REPLY) && !(r->user2 & ROWF_READ);
        });
        break;
    case 16769:
        MarkArticlesCmd(w, info, 0x81);
        break;
    case 16770:
        MarkArticlesCmd(w, info, 0x82);
        break;
    case 18004:
    case 18005:
    case 18008:
    case 18009: {
        // Indexed by 2 for the unread commands plus 1 for the selection: 18004 takes 0x05, 18005
        // 0x09, 18008 0x06 and 18009 0x0A.
        static const ULONG sel[4] = {0x05, 0x09, 0x06, 0x0A};
        MarkArticlesCmd(w, info, sel[(id >= 18008 ? 2 : 0) + ((id == 18005 || id == 18009) ? 1 : 0)]);
        break;
    }
    case 18006:
    case 18010:
        if ((Globals.confirmations[1] & 0x04) &&
            ShowOwnedBox(hwnd,
                         id == 18006 ? "Are you sure you want to mark all articles in this group as read?"
                                     : "Are you sure you want to mark all articles in this group as unread?",
                         "Mark all articles?", MB_YESNO | MB_QUERY | MB_MOVEABLE) == MBID_NO)
            break;
        MarkArticlesCmd(w, info, id == 18006 ? 0x11 : 0x12);
        break;
    case 18502:
        // 18502 and 18503 mark as unread from the starting row down and from the top to it; 18504
        // and 18505 do the same for read.
        MarkArticlesCmd(w, info, 0x22);
        break;
    case 18503:
        MarkArticlesCmd(w, info, 0x42);
        break;
    case 18504:
        MarkArticlesCmd(w, info, 0x21);
        break;
    case 18505:
        MarkArticlesCmd(w, info, 0x41);
        break;
    case 16771:
        ExploreThread(w);
        break;
    case 16772: {
        // Two chosen rows may lie in the same thread, which is then walked twice; the list keeps
        // each number once.
        NumberList list((size_t)w->tree.locationCount + 1);
        for (TreeItem *r : ContextOrSelection(info))
            ForThread(r, [&](TreeItem *t) { list.Add((ULONG)t->user1); });
        if (!list.numbers.empty())
            StartArticleThread(0, AJ_CROSS_DELETE, w->key,
                               MakeArticleList(list.numbers.data(), (LONG)list.numbers.size()));
        break;
    }
    case 16773:
        if (param[0])
            WinSetPresParam(w->hwndViewer, PP_FONTNAMESIZE, (ULONG)std::strlen(param) + 1, (PVOID)param);
        break;
    case 18000: {
        GroupHeaderData *data = nullptr;
        if (!LockGroup(w, &data, "Retrieve Article"))
            return 0;
        {
            // The inner block ends the batch's life before the group is unlocked, so its
            // destructor still runs under the lock.
            RetrievalBatch batch(hwnd, data, nullptr);
            for (TreeItem *r : ContextOrSelection(info))
                batch.Add((ULONG)r->user1);
        }
        UnlockHeaderData(data, __LINE__, __FILE__);
        QueryGroupTaskState(w->key);
        UpdateGroupTaskStatus(hwnd, -1);
        break;
    }
    case 18088:
        RetrieveThread(hwnd);
        break;
    case 18011: {
        std::vector<TreeItem *> rows = ContextOrSelection(info);
        // A single article is decoded by a direct call; several go as one list to a decode job, in
        // the order of the rows.
        if (rows.size() == 1) {
            DecodeArticle(w->key, (ULONG)rows[0]->user1);
        } else if (!rows.empty()) {
            std::vector<ULONG> numbers;
            for (TreeItem *r : rows)
                numbers.push_back((ULONG)r->user1);
            StartDecodeJob(w->key, (LONG)numbers.size(), numbers.data());
        }
        break;
    }
    case 18020:
        ManualDecodeCommand(hwnd);
        break;
    case 18096:
        ExecuteNowCommand(hwnd);
        break;
    case 18501:
        OpenDecodeFolder(hwnd);
        break;
    case 18049:
    case 18050:
    case 18051:
    case 18052:
    case 18053:
    case 18054:
        FilterArticle(hwnd, id, param);
        break;
    case 18021:
        for (TreeItem *r : ContextOrSelection(info))
            CancelArticleTask(w->key, w->settings.server, (ULONG)r->user1);
        break;
    case 18022:
        for (TreeItem *r : ContextOrSelection(info))
            DeleteArticleBody(hwnd, r);
        break;
    case 18024:
        ClearTreeSelection(w->hwndTree);
        break;
    case 18025:
        SelectAllTreeItems(w->hwndTree);
        break;
    // Unlike 16772 this takes just the chosen rows, not their threads. Rows in another state have
    // no article to delete and are left out.
    case 18032: {
        std::vector<ULONG> numbers;
        for (TreeItem *r : ContextAndSelection(info))
            if (r->state == 1)
                numbers.push_back((ULONG)r->user1);
        if (!numbers.empty())
            StartArticleThread(0, AJ_CROSS_DELETE, w->key, MakeArticleList(numbers.data(), (LONG)numbers.size()));
        break;
    }
    case 18044:
        StartArticleThread(0, AJ_REFILTER | AJ_TREE | AJ_SAVE, w->key, nullptr);
        break;
    case 18089:
        StartArticleThread(0, AJ_PURGE | AJ_COMPACT | AJ_TREE | AJ_SAVE, w->key, nullptr);
        break;
    case 18091: {
        GroupHeaderData *data = nullptr;
        if (!LockGroup(w, &data, "Lock Article"))
            return 0;
        for (TreeItem *r : ContextOrSelection(info))
            RefreshNodeIcon(hwnd, r, data);
        UnlockHeaderData(data, __LINE__, __FILE__);
        break;
    }
    case 18093:
        if (w->hwndToolbar)
            tbar::ReloadGlobalToolbar(w->hwndToolbar);
        break;
    case 18094:
        if (w->hwndToolbar)
            tbar::SaveToolbarSettings(w->hwndToolbar, "GlobalToolbarData", "GlobalToolbar");
        break;
    case 18510:
        // The filter is named by the toolbar's text, so the same id from a menu does nothing.
        if (msg == WM_TOOLBARCOMMAND)
            RunHotFilter(hwnd, param);
        break;
    case 18512:
        ToggleViewerSwitch(w, 18512, &w->colourQuotes);
        break;
    case 18513:
        if (!ChangeArticleSort(hwnd, param))
            return 0;
        break;
    case 18514:
        // Emptied before the job starts, so that the tree is rebuilt without the former sort keys.
        w->tree.sortKeys.count = 0;
        StartArticleThread(0, AJ_TREE, w->key, nullptr);
        break;
    case 18515:
        ToggleToolbar(w);
        break;
    case 18518:
        GoToNextWindow(hwnd, 5);
        break;
    case 18519:
        GoToNextWindow(hwnd, 1);
        break;
    case 18520:
        GoToNextWindow(hwnd, 6);
        break;
    case 18521:
        GoToNextWindow(hwnd, 2);
        break;
    case 22001:
        SelectAllEditorText(w->hwndViewer);
        break;
    case 22002:
        CopyEditorSelection(w->hwndViewer);
        break;
    case 22003: {
        // Starts out empty, with one byte more than the URL size for the terminating zero.
        char url[TEXTOPS_URL_SIZE + 1] = "";
        if (GetSelectedUrl(w->hwndViewer, url) && url[0])
            OpenUrl(url);
        break;
    }
    case 22004:
    case 22005:
        FindEditorText(hwnd, w->hwndViewer, id == 22005);
        break;
    case 22006:
        ToggleViewerSwitch(w, 22006, &w->showHeaders);
        break;
    case 22007:
        WinSendMsg(w->hwndViewer, EMLSM_ROT13, nullptr, nullptr);
        break;
    default:
        GroupWndCommand(w, id);
        break;
    }
end:
    ClearArticleMenuEmphasis(w);
    UpdateBodyMenuItems(hwnd);
    // The context row is cleared last because the commands above read it, and it must not carry
    // over to the next command. The tree is looked up afresh, since a command may have run for
    // some time since info was taken.
    if (TreeInfo *again = TreeOf(w))
        again->context = nullptr;
    return (MRESULT)-1;
}

}
