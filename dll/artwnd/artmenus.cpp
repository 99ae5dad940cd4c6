/* The group window's menus and header columns: which items are enabled for the chosen rows, the
 * Stop and Execute now items of queued or running articles, the "Copy to..." list of the user's
 * own groups, the reply submenus' defaults, the six columns with their composer heading and sort
 * mark, and the kept mark of a row. Everything here runs on the main thread. */
#include "artwnd/artwnd.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/subs.h"
#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "notebook/nbhooks.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "treeview/treerowdata.h"

namespace {

// BuildCopyToMenu follows books no deeper than this; the groups in a deeper one are left out of
// the list.
constexpr int kBookStack = 50;
/* Ids 16664 to 16763 are the "Copy to" targets; later groups are not listed. */
constexpr ULONG kCopyToFirst = 16664;
constexpr ULONG kCopyToMax = 100;

TreeInfo *TreeOf(const ArticleWndData *w)
{
    return w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
}

HWND FrameMenu(const ArticleWndData *w)
{
    return w->hwndFrame ? WinWindowFromID(w->hwndFrame, FID_MENU) : NULLHANDLE;
}

void DeleteItem(HWND menu, ULONG id, BOOL sub)
{
    if (menu)
        WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(id, sub), nullptr);
}

void AppendItem(HWND menu, ULONG id, const char *text)
{
    MENUITEM mi{};
    mi.iPosition = MIT_END;
    mi.afStyle = MIS_TEXT;
    mi.id = (USHORT)id;
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(text));
}

void AppendSeparator(HWND menu, ULONG id)
{
    MENUITEM mi{};
    mi.iPosition = MIT_END;
    mi.afStyle = MIS_SEPARATOR;
    mi.id = (USHORT)id;
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), nullptr);
}

// Only ever sets the two results, so a caller can run it over several rows and learn whether one
// of them qualifies; it must start both at false.
void LookAt(const TreeItem *row, bool *queued, bool *active)
{
    if (!row || !row->data)
        return;
    const ULONG first = TreeRowGetHandle(((const ArticleRowData *)row->data)->flags);
    // A row without an icon is left out here, before its zero handle could equal an unset icon.
    if (!first)
        return;
    const ArticleIconSet *icons = ArticleIcons();
    // Queued counts as active too, which is why a waiting article offers Stop as well as Execute
    // now.
    if (first == icons->queued[0])
        *queued = *active = true;
    for (int i = 0; i < 3; ++i)
        if (first == icons->running[i])
            *active = true;
}

ULONG GroupQuotes(const ArticleWndData *w)
{
    return w->settings.postingUseDefaults ? Globals.quoteByDefault : (ULONG)w->settings.quoteByDefault;
}

} // namespace

extern "C" {

// Nonzero when the composer column is to be headed "To". "Sent Messages" is so whatever the
// settings, another group that is not local never is, and the rest follow the global or the
// group's own option.
ULONG ArticleComposerShowsTo(const ArticleWndData *w)
{
    // The first character of a key is not part of the name; an empty key is left alone, so the
    // pointer does not pass its closing zero.
    const char *name = w->key[0] ? w->key + 1 : w->key;
    if (strcasecmp(name, "Sent Messages") == 0)
        return 1;
    if (!IsLocalGroup(w->key))
        return 0;
    return w->settings.optionsUseDefaults ? Globals.composerShowsTo != 0
                                          : (w->settings.options & GOF_COMPOSER_SHOWS_TO) != 0;
}

void EnableArticleMenuItems(HWND hwndClient, ULONG enable)
{
    static const ULONG kItems[16] = {18000, 18088, 18011, 18020, 18012, 18087, 18026, 18003,
                                     18007, 18045, 18022, 18032, 16772, 109,   18078, 18028};
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    HWND menu = w ? FrameMenu(w) : NULLHANDLE;
    if (!menu)
        return;
    for (ULONG id : kItems)
        CtlMenuEnableItem(menu, id, enable);
}

void UpdateBodyMenuItems(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = TreeOf(w);
    if (!info)
        return;
    // With a context row only that row counts. For a selection one row with a stored body is
    // enough, and an empty selection greys the items.
    bool body = false;
    if (info->context)
        body = (info->context->user2 & ROWF_BODY) != 0;
    else
        for (LONG i = 0; i < info->selectionCount && !body; ++i)
            body = (info->selection[i]->user2 & ROWF_BODY) != 0;
    for (HWND menu : {w->hwndTreeMenu, FrameMenu(w)})
        if (menu)
            for (ULONG id : {18026u, 109u, 18012u, 18087u})
                CtlMenuEnableItem(menu, id, body ? 1 : 0);
    /* "Explore Thread" needs a search host; without one the item is greyed. */
    if (w->hwndViewerMenu) {
        char host[256];
        QuerySearchHost(host, sizeof host);
        CtlMenuEnableItem(w->hwndViewerMenu, 16771, host[0] ? 1 : 0);
    }
}

void UpdateArticleMenus(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = TreeOf(w);
    if (!info)
        return;
    bool queued = false, active = false;
    bool contextSelected = false;
    for (LONG i = 0; i < info->selectionCount; ++i)
        if (info->selection[i] == info->context)
            contextSelected = true;
    // Underlining shows which rows the menu will act on: a context row outside the selection
    // alone, otherwise the whole selection. In the second case the context is cleared, and
    // FilterArticle and UpdateBodyMenuItems then fall back to the selection.
    if (info->context && !contextSelected) {
        info->context->flags |= TIF_UNDERLINE;
        LookAt(info->context, &queued, &active);
        RepaintTreeItem(w->hwndTree, info->context, 0);
    } else {
        info->context = nullptr;
        for (LONG i = 0; i < info->selectionCount; ++i) {
            info->selection[i]->flags |= TIF_UNDERLINE;
            LookAt(info->selection[i], &queued, &active);
        }
        // A view 400 high with rows of 20 shows 20 rows: up to 22 selected rows are repainted
        // singly, from 23 on one repaint of the whole tree replaces them. A row height of 0 skips
        // the division.
        const LONG visible = info->rowHeight > 0 ? info->cy / info->rowHeight : 0;
        if (visible + 2 < info->selectionCount)
            WinInvalidateRect(w->hwndTree, nullptr, TRUE);
        else
            for (LONG i = 0; i < info->selectionCount; ++i)
                RepaintTreeItem(w->hwndTree, info->selection[i], 0);
    }
    HWND popup = w->hwndTreeMenu;
    MENUITEM mi{};
    HWND articleMenu = NULLHANDLE;
    if (HWND bar = FrameMenu(w))
        if (WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(18036, TRUE), MPFROMP(&mi)))
            articleMenu = mi.hwndSubMenu;
    // The items are taken out when they do not apply and added only when absent, so repeated calls
    // neither double them nor leave old ones behind.
    if (!active)
        DeleteItem(popup, 18021, TRUE);
    if (!queued) {
        DeleteItem(popup, 18096, TRUE);
        DeleteItem(articleMenu, 18096, FALSE);
    }
    if (active && popup && !MenuHasItem(popup, 18021))
        AppendItem(popup, 18021, "Stop\tCtrl+K");
    if (queued) {
        if (popup && !MenuHasItem(popup, 18096))
            AppendItem(popup, 18096, "~Execute now\tN");
        if (articleMenu && !MenuHasItem(articleMenu, 18096))
            AppendItem(articleMenu, 18096, "~Execute now\tN");
    }
}

// Undoes what UpdateArticleMenus marked and forgets the context row. It must come after the chosen
// command has read the context, or that command would act on the selection instead.
void ClearArticleMenuEmphasis(ArticleWndData *w)
{
    TreeInfo *info = TreeOf(w);
    if (!info)
        return;
    if (info->context) {
        info->context->flags &= ~TIF_UNDERLINE;
        RepaintTreeItem(w->hwndTree, info->context, 0);
    }
    for (LONG i = 0; i < info->selectionCount; ++i)
        if (info->selection[i]->flags & TIF_UNDERLINE) {
            info->selection[i]->flags &= ~TIF_UNDERLINE;
            RepaintTreeItem(w->hwndTree, info->selection[i], 0);
        }
    info->context = nullptr;
}

void PopupArticleTreeMenu(ArticleWndData *w, MPARAM position)
{
    if (!w->hwndTreeMenu)
        return;
    // The point arrives relative to the tree and must be mapped to the desktop, on which the popup
    // is placed. The client is the owner, so the chosen command goes there and not to the tree.
    POINTL pt{SHORT1FROMMP(position), SHORT2FROMMP(position)};
    WinMapWindowPoints(w->hwndTree, HWND_DESKTOP, &pt, 1);
    WinPopupMenu(HWND_DESKTOP, w->hwndClient, w->hwndTreeMenu, pt.x, pt.y, 0,
                 PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_KEYBOARD);
}

void BuildCopyToMenu(HWND menu)
{
    if (!menu)
        return;
    // Emptied first, so that rebuilding does not list the groups twice.
    ClearSubmenu(menu, 18026);
    MENUITEM mi{};
    if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(18026, TRUE), MPFROMP(&mi)) || !mi.hwndSubMenu)
        return;
    HWND sub = mi.hwndSubMenu;
    AppendItem(sub, 16663, "~Saved Messages\tCtrl+C");
    AppendSeparator(sub, 18661);
    SubsTree *tree = nullptr;
    /* The tree is read only while nobody changes it; a busy tree leaves the groups out (only
     * tried: a waiter's event queued here would be handed the tree and never release it). */
    if (!LockSubsData(&tree, nullptr) || !tree)
        return;
    SubsNode *root = tree->count > 0 ? tree->nodes[0] : nullptr;
    SubsNode *stack[kBookStack];
    int depth = 0;
    ULONG n = 0;
    bool added = false, pending = false;
    SubsNode *node = root ? root->firstChild : nullptr;
    // Walks the tree depth first without recursion. A node of type 0 with children is entered and
    // pushed, a node of type 1 is a candidate group, and a book at the depth limit is passed over
    // with its contents.
    while (node) {
        SubsNode *nextNode = nullptr;
        if (node->type == 0 && node->firstChild && depth < kBookStack) {
            stack[depth++] = node;
            nextNode = node->firstChild;
        } else {
            if (node->type == 1) {
                char key[GROUP_KEY_SIZE];
                std::snprintf(key, sizeof key, "%c%s", (char)node->id, node->name);
                if (IsUserGroup(key) && n < kCopyToMax) {
                    // A separator is not added when a book ends but held back until another group
                    // is listed. With A and B in one book and C after it the list reads A, B,
                    // separator, C, and nothing trails when C is missing.
                    if (pending) {
                        AppendSeparator(sub, 18661);
                        pending = false;
                    }
                    GroupInfo info;
                    const bool haveInfo = QueryGroupInfo(key, &info) == 1;
                    // The number counts listed groups only, so the ids run on without gaps: the
                    // first group gets 16664, the third 16666.
                    AppendItem(sub, kCopyToFirst + n, haveInfo && info.alias[0] ? info.alias : node->name);
                    ++n;
                    added = true;
                }
            }
            nextNode = node->next;
        }
        while (!nextNode && depth > 0) {
            SubsNode *book = stack[--depth];
            if (added) {
                added = false;
                pending = true;
            }
            nextNode = book->next;
        }
        node = nextNode;
    }
    UnlockSubsData(tree);
}

void SetQuoteSubmenuDefaults(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w)
        return;
    const bool quote = GroupQuotes(w) != 0;
    for (HWND menu : {w->hwndTreeMenu, w->hwndViewerMenu, FrameMenu(w)}) {
        if (!menu)
            continue;
        CtlMenuCascadeSubmenu(menu, 18029, quote ? 18079 : 18080);
        CtlMenuCascadeSubmenu(menu, 18031, quote ? 18083 : 18084);
        CtlMenuCascadeSubmenu(menu, 18075, quote ? 18085 : 18086);
    }
}

void SetAllQuoteSubmenuDefaults(void)
{
    for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS; ++i)
        if (ArticleWndData *w = ArticleWndSlot(i))
            SetQuoteSubmenuDefaults(w->hwndClient);
}

void ReshowAllArticles(void)
{
    for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS; ++i)
        if (ArticleWndData *w = ArticleWndSlot(i)) {
            // Set before the event is posted, so that whoever wakes on it finds the request
            // already there.
            w->reshow = 1;
            DosPostEventSem(w->bodyEvent);
        }
}

/* The windows that take the settings notebook's colours and fonts, of every open group window. */
ULONG QueryGroupWindowParts(GroupWindowParts *parts, ULONG max)
{
    ULONG n = 0;
    for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS && parts && n < max; ++i)
        if (ArticleWndData *w = ArticleWndSlot(i))
            parts[n++] = GroupWindowParts{w->hwndClient, w->hwndTree, w->hwndViewer};
    return n;
}

// Sets the composer title, visibility and sizing of the columns and sends them to the tree. keep
// is off for a fresh set from ArticleTreeColumns and on for a copy of the tree's present columns,
// whose old flags must be reset before they are set anew.
static void ApplyColumns(ArticleWndData *w, HWND tree, TreeColumn cols[ARTICLE_TREE_COLUMNS], bool keep)
{
    const ULONG *shownG = Globals.columnsShown;
    const LONG *shownW = w->settings.columnsShown;
    const bool defaults = w->settings.optionsUseDefaults != 0;
    std::snprintf(cols[4].title, sizeof cols[4].title, "%s", ArticleComposerShowsTo(w) ? "To" : "Composer");
    for (int i = 0; i < ARTICLE_TREE_COLUMNS; ++i) {
        const bool shown = defaults ? shownG[i] != 0 : shownW[i] != 0;
        // The last run may have hidden this column or taken its sizable flag, so both are put back
        // before the present settings apply.
        if (keep)
            cols[i].flags = (USHORT)((cols[i].flags | TCF_SIZABLE) & ~TCF_HIDDEN);
        if (!shown)
            cols[i].flags |= TCF_HIDDEN | (keep ? TCF_SIZABLE : 0);
    }
    // From the right, columns lose the sizable flag up to and including the last shown one. With
    // column 5 hidden and 4 shown, both lose it and 3 is left as it was.
    for (int i = ARTICLE_TREE_COLUMNS - 1; i >= 0; --i) {
        cols[i].flags &= ~TCF_SIZABLE;
        if (!(cols[i].flags & TCF_HIDDEN))
            break;
    }
    TreeColumnSet set{cols, ARTICLE_TREE_COLUMNS};
    WinSendMsg(tree, CTM_SETCOLUMNS, MPFROMP(&set), nullptr);
    if (TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(tree, 0))
        if (info->hwndFieldBar)
            FitFieldBarColumns(info->hwndFieldBar);
}

void SetupArticleColumns(HWND hwndClient, HWND hwndTree)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w || !hwndTree)
        return;
    TreeColumn cols[ARTICLE_TREE_COLUMNS];
    ArticleTreeColumns(cols);
    ApplyColumns(w, hwndTree, cols, false);
}

void SetArticleComposerHeading(HWND hwndClient, HWND hwndTree)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = hwndTree ? (TreeInfo *)WinQueryWindowPtr(hwndTree, 0) : nullptr;
    if (!w || !info || info->columnCount < ARTICLE_TREE_COLUMNS)
        return;
    TreeColumn cols[ARTICLE_TREE_COLUMNS];
    std::memcpy(cols, info->columns, sizeof cols);
    ApplyColumns(w, hwndTree, cols, true);
}

void ShowSortMark(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = TreeOf(w);
    if (!info)
        return;
    // keys is indexed by sort position, dirs by sort key. The steps below depend on that
    // difference: keys[0] names the first key and dirs[keys[0]] gives its direction.
    UCHAR keys[SORT_KEY_SLOTS], dirs[SORT_KEY_SLOTS];
    if (w->settings.sortUseDefaults) {
        std::memset(keys, 0, sizeof keys);
        std::memset(dirs, SORT_UNUSED, sizeof dirs);
        std::memcpy(keys, Globals.sortOrder, sizeof Globals.sortOrder);
        std::memcpy(dirs, Globals.sortDirections, sizeof Globals.sortDirections);
    } else {
        std::memcpy(keys, w->settings.sortOrder, sizeof keys);
        std::memcpy(dirs, w->settings.sortDirection, sizeof dirs);
    }
    const WindowSortKeys &own = w->tree.sortKeys;
    // The window's own sort keys go over the first positions and leave the later ones as the
    // settings gave them. With one own key, position 0 and that key's direction change and nothing
    // else does.
    for (LONG i = 0; i < own.count && i < SORT_KEY_IDS; ++i) {
        const UCHAR k = own.keys[i];
        if (k >= SORT_KEY_SLOTS)
            continue;
        keys[i] = k;
        dirs[k] = own.direction[k];
    }
    // The first position with a used direction carries the mark. When none of the first seven has
    // one, position 7 is taken.
    int primary = 7;
    for (int i = 0; i < 7; ++i)
        if (keys[i] < SORT_KEY_SLOTS && dirs[keys[i]] != SORT_UNUSED) {
            primary = i;
            break;
        }
    const UCHAR key = keys[primary];
    int column;
    switch (key) {
    case SORT_KEY_NEW:
    case SORT_KEY_RETRIEVED:
        column = 0;
        break;
    case SORT_KEY_UNREAD:
        column = 2;
        break;
    case SORT_KEY_LINES:
        column = 1;
        break;
    case SORT_KEY_COMPOSER:
        column = 4;
        break;
    case SORT_KEY_DATE:
        column = 5;
        break;
    default:
        column = 3;
    }
    const UCHAR dir = key < SORT_KEY_SLOTS ? dirs[key] : SORT_DESCENDING;
    /* Under the tree's lock: an article job shows the mark while the field bar may be painting. */
    /* The column count too: the window's thread sets the columns under the same lock. */
    LockTreeWrite(info);
    const bool columns = info->columnCount >= ARTICLE_TREE_COLUMNS;
    if (columns) {
        // Every column loses its mark first, so that just the new one remains.
        for (int i = 0; i < ARTICLE_TREE_COLUMNS; ++i)
            info->columns[i].flags &= ~(TCF_SORTUP | TCF_SORTDOWN);
        info->columns[column].flags |= dir == SORT_ASCENDING ? TCF_SORTUP : TCF_SORTDOWN;
    }
    UnlockTreeWrite(info);
    if (!columns)
        return;
    if (info->hwndFieldBar)
        WinInvalidateRect(info->hwndFieldBar, nullptr, FALSE);
}

// Switches the kept mark of the row's article on or off, in the stored header, the row's flags and
// the icon together. The caller must hold the group's data, since the header is changed in place.
void RefreshNodeIcon(HWND hwndClient, TreeItem *row, GroupHeaderData *data)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w || !row || !data || !row->data)
        return;
    ArticleHeader *h = nullptr;
    for (ULONG i = 0; i < data->info.headerCount && !h; ++i)
        if (data->headers[i]->number == (ULONG)row->user1)
            h = data->headers[i];
    if (!h)
        return;
    ArticleRowData *d = (ArticleRowData *)row->data;
    const ArticleIconSet *icons = ArticleIcons();
    // Slot 2 shows either the kept or the new mark. Taking kept off must therefore bring the new
    // mark back when the article is still new, or else clear the slot.
    if (h->flags & HF_KEPT) {
        h->flags &= ~HF_KEPT;
        WriteHeaderRecord(data, h);
        if (h->flags & HF_NEW)
            TreeRowPutBitmapPair(d->flags, 2, w->tree.bitmaps.isNew[0], w->tree.bitmaps.isNew[1]);
        else
            TreeRowPutBitmapPair(d->flags, 2, 0, 0);
        // The complement is taken in the row value's own type, so that no higher bits of user2 are
        // cleared with it.
        row->user2 &= ~(TREEVALUE)ROWF_KEPT;
    } else {
        h->flags |= HF_KEPT;
        WriteHeaderRecord(data, h);
        TreeRowPutBitmapPair(d->flags, 2, icons->kept[0], icons->kept[1]);
        row->user2 |= ROWF_KEPT;
    }
    RepaintTreeItem(w->hwndTree, row, 0);
}

void UpdateSentMenuItems(HWND hwndClient, ULONG local)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w)
        return;
    const ULONG enable = local ? 0 : 1;
    const bool sent = strcasecmp(w->key[0] ? w->key + 1 : w->key, "Sent Messages") == 0;
    HWND bar = FrameMenu(w);
    for (HWND menu : {bar, w->hwndTreeMenu}) {
        if (!menu)
            continue;
        for (ULONG id : {18027u, 18029u, 18075u})
            CtlMenuEnableItem(menu, id, enable);
        // In Sent Messages this item keeps the state it had, whatever local says.
        if (!sent)
            CtlMenuEnableItem(menu, 18511, enable);
    }
    if (bar)
        for (ULONG id : {16020u, 13002u, 13001u})
            CtlMenuEnableItem(bar, id, enable);
}

}
