/* The small dialogs that organise the subscription tree and search the control panel's trees:
 * "Add a book", "Rename a book", "Create User Group" and "Find a group", with the book combo box
 * they share and the search that "Find next" repeats. Books are changed under the subscription
 * tree's lock; the group data worker then saves SUBS.DAT and rebuilds the Subscriptions tree. */
#include "ctrlpan/cpcmd.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"

#include "artwnd/filterexpr.h"
#include "dblock/grouplist.h"
#include "dblock/handover.h"
#include "dblock/storebytes.h"
#include "dblock/subs.h"
#include "hdl/ctlhelp.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "notebook/nbhooks.h"
#include "resid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The command value RequestSaveAndRebuild hands to the group data worker; SubsDrop passes the same
// number as a literal, so the two must stay equal.
constexpr ULONG kSaveAndRebuild = 0xd0;
// Room for the 128 characters the find dialog accepts, the two asterisks BuildFindPattern may add
// and the terminator: 128 + 2 + 1 = 131.
constexpr size_t kPatternSize = 131;
/* Subscriptions tree rows: the display text from this offset of the data, then the hidden text;
 * the group lists: the row's GroupListEntry address after the two picture handles. */
constexpr size_t kSubsTextOffset = 16;
// Bytes that the display text and the hidden text share, terminators included. Reads of either
// string must stay inside this area.
constexpr size_t kSubsTextArea = 160;
constexpr size_t kListEntryOffset = 8;

// Set by the find dialog before it searches and kept after it closes, so that the search can be
// repeated. It is empty until the first search.
char g_lastPattern[kPatternSize] = "";

/* The subscription tree, locked for a dialog on the main thread (messages keep flowing while it
 * waits for another holder). Null when the lock cannot be had. */
SubsTree *LockSubsForDialog(void)
{
    SubsTree *tree = nullptr;
    HEV wait = NULLHANDLE;
    // A failed call that leaves no semaphore has nothing to wait for, hence the null result below.
    // Otherwise HandOverWaitEvent gets the semaphore alone, and the tree returned is the one
    // LockSubsData left in the variable. A caller that gets a tree must give it back with
    // UnlockSubsData.
    if (LockSubsData(&tree, &wait))
        return tree;
    if (!wait)
        return nullptr;
    HandOverWaitEvent(wait);
    return tree;
}

void RequestSaveAndRebuild(void) { ThreadProcessGroupData(nullptr, nullptr, 0, kSaveAndRebuild); }

// Walks one list of siblings and goes down into each book before moving to the next, so a book's
// sub-books follow it in the combo box. The caller must hold the subscription lock for the whole
// walk.
void FillBooksBelow(HWND combo, const SubsNode *node, int depth)
{
    for (const SubsNode *n = node; n; n = n->next) {
        if (n->type != NODE_BOOK)
            continue;
        // Four spaces per level show the nesting: a book directly under the root (depth 1) gets 4,
        // a book inside it gets 8.
        std::string text(4 * (size_t)depth, ' ');
        text += n->name;
        // The book's id travels as the item handle. ListSelectByHandle and SelectedBook work with
        // that handle, so the indented text never has to be parsed back.
        ListInsertWithHandle(combo, text.c_str(), n->id);
        // Bounds the recursion: a book at depth 254 is still listed, but what lies below it is
        // not. FreeBookId hands out 254 different ids at most.
        if (depth < 254)
            FillBooksBelow(combo, n->firstChild, depth + 1);
    }
}

UCHAR ParamBook(MPARAM mp2, UCHAR fallback)
{
    // Both the parameter block and the pointer inside it may be null; either case gives the
    // fallback.
    auto *p = static_cast<BookDlgParam *>(PVOIDFROMMP(mp2));
    return p && p->book ? *p->book : fallback;
}

/* The item handle of the selected entry of a combo box; the fallback when none is selected. */
UCHAR SelectedBook(HWND dlg, ULONG id, UCHAR fallback)
{
    // With nothing selected the list answers LIT_NONE, which is negative as a SHORT.
    SHORT i = SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
    if (i < 0)
        return fallback;
    return (UCHAR)LONGFROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYITEMHANDLE, MPFROMSHORT(i), 0));
}

// Returns 1 once the user has been told why the name is refused. The dialogs then return without
// dismissing themselves, so the text can be corrected.
ULONG NameRefused(HWND dlg, const char *name)
{
    if (ValidBookName(name))
        return 0;
    ShowOwnedBox(dlg,
                 name[0] ? "A book name cannot contain a double quote (\")." : "Please give the book a name.",
                 "Cannot use this name", MB_OK | MB_ERROR | MB_MOVEABLE);
    return 1;
}

// Maps the visible control panel view to the tree a search runs in. Any other view gives a null
// handle, on which FindGroupInTree returns 0 without a message.
HWND CurrentFindTree(void)
{
    switch (QueryControlPanelView()) {
    case 12005:
        return hdlQuerySubsTree();
    case 12007:
        return hdlQueryAllTree();
    case 12006:
        return hdlQueryNewTree();
    default:
        return NULLHANDLE;
    }
}

/* The name a row is searched by: the group name (hidden text without its id byte) in the
 * Subscriptions tree, the group-list entry's name in the lists. */
std::string RowName(HWND tree, const TreeItem *row)
{
    if (!row->data)
        return std::string();
    if (tree == hdlQuerySubsTree()) {
        // With "Misc" displayed, the area holds "Misc", a zero byte, the id byte and then the
        // group name. Here shown is 4, hidden starts at offset 5 and the name at offset 6.
        const char *area = reinterpret_cast<const char *>(row->data) + kSubsTextOffset;
        size_t shown = strnlen(area, kSubsTextArea);
        // No hidden text can follow if the display text is unterminated or its terminator is the
        // last byte. A length of 159 is refused (159 + 1 = 160), while 158 leaves one byte to look
        // at.
        if (shown + 1 >= kSubsTextArea)
            return std::string();
        const char *hidden = area + shown + 1;
        size_t n = strnlen(hidden, kSubsTextArea - shown - 1);
        // At least two characters are needed, the id byte and one of the name. The empty result
        // otherwise makes the search pass over the row.
        return n > 1 ? std::string(hidden + 1, n - 1) : std::string();
    }
    const GroupListEntry *entry = nullptr;
    // The pointer is copied out bytewise, so the row data needs no particular alignment.
    std::memcpy(&entry, row->data + kListEntryOffset, sizeof entry);
    if (!entry)
        return std::string();
    std::string name(entry->name, strnlen(entry->name, sizeof entry->name));
    /* A hierarchy row is named by the part of its group's name that it stands for ("demo" for
     * the row that demo.binaries opened), so that a search for that group finds the group's own
     * row and not the hierarchy above it. */
    if (row->user1 == LIST_ROW_BRANCH) {
        ListRowData d;
        std::memcpy(&d, row->data, sizeof d);
        // The minimum keeps resize from lengthening the name with zero bytes when the stored end
        // lies beyond it.
        name.resize(std::min<size_t>(d.end, name.size()));
    }
    return name;
}

/* The row whose children a row is among (none for a top row). */
TreeItem *ParentRow(TreeItem *item)
{
    // The nearest earlier row with a smaller level is the parent, because a parent precedes its
    // children in the chain. Rows whose state is zero are passed over.
    for (TreeItem *p = item->prev; p; p = p->prev)
        if (p->state && p->level < item->level)
            return p;
    return nullptr;
}

/* Tree order, collapsed ranges included. */
TreeItem *NextInTreeOrder(const TreeItem *item)
{
    // Children of a collapsed row are reached through firstChild, those of an expanded row simply
    // through next. There is no climb back to the parent, so the walk depends on the last child's
    // next leading out of the collapsed range.
    if ((item->flags & TIF_PARENT) && item->firstChild && !(item->flags & TIF_EXPANDED))
        return item->firstChild;
    return item->next;
}

// Expands what hides the match, scrolls to it and makes it the cursor row. FindGroupInTree calls
// this with the tree's write lock held, and the links and flags changed here rely on that.
void RevealAndSelect(HWND tree, TreeInfo *info, TreeItem *match)
{
    // A row height of zero would divide by zero in the next step.
    const LONG rowHeight = info->rowHeight > 0 ? info->rowHeight : 1;
    const LONG perPage = info->cy / rowHeight;
    ScrollTreeToRow(tree, 0);
    /* Every collapsed row above the match, expanded outermost first. */
    TreeItem *chain[TREE_MAX_LEVEL + 1];
    int n = 0;
    // The chain is gathered from the innermost parent outwards and then used from its end. The
    // array has TREE_MAX_LEVEL + 1 places, and the test on n stops before it overflows.
    for (TreeItem *p = ParentRow(match); p && n <= TREE_MAX_LEVEL; p = ParentRow(p))
        if (!(p->flags & TIF_EXPANDED))
            chain[n++] = p;
    while (n > 0)
        ExpandTreeItem(tree, info, chain[--n], 1);
    // The row number is asked for after the expansions, since these add rows above the match.
    const LONG index = (LONG)QueryTreeItemRow(tree, match);
    const LONG half = perPage / 2;
    LONG after = 0;
    // Counting stops at half + 1, enough to decide the case below without walking to the end of a
    // long tree.
    for (TreeItem *p = match->next; p && after <= half; p = p->next)
        if (p->state)
            ++after;
    // With 20 rows to a page and the match at row 50, more than 10 rows below it give a top of 40,
    // so the match stands mid-page. With fewer below, the match's own row is requested. A match at
    // row 4 would give -6, which becomes 0.
    LONG top = after > half ? index - half : index;
    if (top < 0)
        top = 0;
    ScrollTreeToRow(tree, top);
    // The old cursor row loses its flag and is repainted first; otherwise two rows would carry the
    // cursor flag.
    if (info->cursor && info->cursor != match) {
        info->cursor->flags &= ~TIF_CURSOR;
        RepaintTreeItem(tree, info->cursor, 0);
    }
    match->flags |= TIF_CURSOR;
    info->cursor = match;
    SetTreeCursor(tree, match, index);
    UpdateTreeScrollBars(tree);
    WinInvalidateRect(tree, nullptr, TRUE);
}

} // namespace

extern "C" {

// The caller gets the buffer itself, so the next search from the dialog changes the text behind
// this pointer.
const char *LastFindPattern(void) { return g_lastPattern; }

// Makes the typed text match anywhere in a name: "comp" and "*comp" both become "*comp*", a lone
// "*" stays as it is, and empty or null text becomes "**". A result longer than the buffer is cut
// at its end, which would lose the closing asterisk.
void BuildFindPattern(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    std::string t = text ? text : "";
    std::string p;
    if (t.empty() || t.front() != '*')
        p += '*';
    p += t;
    if (t.empty() || t.back() != '*')
        p += '*';
    std::snprintf(out, size, "%s", p.c_str());
}

void FillBookComboBox(HWND combo)
{
    // Added before the lock is tried, so the box offers the root even when the tree cannot be had.
    ListInsertWithHandle(combo, "Root", ROOT_BOOK_ID);
    SubsTree *tree = LockSubsForDialog();
    if (!tree)
        return;
    // Node 0 is the root. Its children start at depth 1 because "Root" itself is listed without
    // indentation.
    if (tree->nodes && tree->count > 0)
        FillBooksBelow(combo, tree->nodes[0]->firstChild, 1);
    UnlockSubsData(tree);
}

// Gives the lowest id from 1 to 254 that no book uses, or 0 when they are all taken. Group nodes
// are ignored, so a group may carry the same number. The caller must keep the lock until the id is
// in the tree.
UCHAR FreeBookId(const SubsTree *tree)
{
    bool used[256] = {};
    for (LONG i = 0; tree && tree->nodes && i < tree->count; ++i)
        if (tree->nodes[i] && tree->nodes[i]->type == NODE_BOOK)
            used[tree->nodes[i]->id] = true;
    for (int id = 1; id <= 254; ++id)
        if (!used[id])
            return (UCHAR)id;
    return 0;
}

UCHAR AddBook(const char *name, UCHAR parent)
{
    if (!ValidBookName(name))
        return 0;
    SubsTree *tree = LockSubsForDialog();
    if (!tree)
        return 0;
    // Choosing the id and adding the node happen under one lock, so another holder cannot take the
    // same id in between.
    UCHAR id = FreeBookId(tree);
    SubsNode *made = nullptr;
    if (id) {
        // The root is handed to AddSubsNode as a null parent rather than as a node.
        SubsNode *p = parent == ROOT_BOOK_ID ? nullptr : FindBook(tree, parent);
        made = AddSubsNode(tree, p, name, id, NODE_BOOK);
    }
    UnlockSubsData(tree);
    if (!made) {
        // The lock is already released here, so the tree is not held while the box waits for the
        // user. An id of 0 means the numbers ran out.
        ShowOwnedBox(hdlQueryClient(), id ? "The book could not be added." : "There is no room for another book.",
                     "Add a book", MB_OK | MB_ERROR | MB_MOVEABLE);
        return 0;
    }
    RequestSaveAndRebuild();
    return id;
}

ULONG RenameBook(UCHAR book, const char *name)
{
    if (!ValidBookName(name))
        return 0;
    SubsTree *tree = LockSubsForDialog();
    if (!tree)
        return 0;
    // The root is never renamed: its id gives no node, and the function returns 0 without asking
    // for a save.
    SubsNode *node = book == ROOT_BOOK_ID ? nullptr : FindBook(tree, book);
    if (node)
        CopyText(node->name, sizeof node->name, name);
    // After this the node pointer is tested for null but no longer followed, since the tree may
    // change once it is unlocked.
    UnlockSubsData(tree);
    if (!node)
        return 0;
    RequestSaveAndRebuild();
    return 1;
}

MRESULT AddBookDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        // One less than the buffer read at OK, which leaves room for the terminator.
        WinSendDlgItemMsg(hwnd, DID_BOOK_NAME, EM_SETTEXTLIMIT, MPFROMSHORT(SUBS_NAME_SIZE - 1), 0);
        HWND combo = WinWindowFromID(hwnd, DID_BOOK_PARENT);
        FillBookComboBox(combo);
        ListSelectByHandle(combo, ParamBook(mp2, ROOT_BOOK_ID));
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return 0;
    }
    case WM_HELP:
        DisplayHelp(HLP_PANEL_ADDBOOK);
        return 0;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            char name[SUBS_NAME_SIZE] = "";
            WinQueryDlgItemText(hwnd, DID_BOOK_NAME, sizeof name, name);
            if (NameRefused(hwnd, name))
                return 0;
            AddBook(name, SelectedBook(hwnd, DID_BOOK_PARENT, ROOT_BOOK_ID));
            WinDismissDlg(hwnd, DID_OK);
            return 0;
        }
        if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(hwnd, DID_CANCEL);
            return 0;
        }
        // Other commands stop here, because WinDefDlgProc would dismiss the dialog on a
        // WM_COMMAND.
        return 0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT RenameBookDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        const UCHAR book = ParamBook(mp2, 0);
        // The parameter arrives with WM_INITDLG alone, so the id is kept in the window's user word
        // until OK needs it.
        WinSetWindowULong(hwnd, QWL_USER, book);
        WinSendDlgItemMsg(hwnd, DID_BOOK_NAME, EM_SETTEXTLIMIT, MPFROMSHORT(SUBS_NAME_SIZE - 1), 0);
        if (SubsTree *tree = LockSubsForDialog()) {
            // An id of 0, the root or a book no longer in the tree leaves the field empty.
            if (SubsNode *node = book && book != ROOT_BOOK_ID ? FindBook(tree, book) : nullptr)
                WinSetDlgItemText(hwnd, DID_BOOK_NAME, node->name);
            UnlockSubsData(tree);
        }
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return 0;
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            char name[SUBS_NAME_SIZE] = "";
            WinQueryDlgItemText(hwnd, DID_BOOK_NAME, sizeof name, name);
            if (NameRefused(hwnd, name))
                return 0;
            RenameBook((UCHAR)WinQueryWindowULong(hwnd, QWL_USER), name);
            WinDismissDlg(hwnd, DID_OK);
            return 0;
        }
        if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(hwnd, DID_CANCEL);
            return 0;
        }
        return 0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT CreateUserGroupDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        // The name field serves here for the group identifier, with a limit matching the 256-byte
        // buffer below; the alias has the shorter limit of a subscription name.
        WinSendDlgItemMsg(hwnd, DID_BOOK_NAME, EM_SETTEXTLIMIT, MPFROMSHORT(255), 0);
        WinSendDlgItemMsg(hwnd, DID_UG_ALIAS, EM_SETTEXTLIMIT, MPFROMSHORT(SUBS_NAME_SIZE - 1), 0);
        HWND combo = WinWindowFromID(hwnd, DID_BOOK_PARENT);
        FillBookComboBox(combo);
        ListSelectByHandle(combo, ParamBook(mp2, ROOT_BOOK_ID));
        HWND over = hdlQueryFrame();
        CenterWindow(hwnd, over ? over : WinQueryWindow(hwnd, QW_OWNER), 0);
        return 0;
    }
    case WM_HELP:
        DisplayHelp(HLP_PANEL_USERGROUP);
        return 0;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            char identifier[256] = "", alias[SUBS_NAME_SIZE] = "";
            WinQueryDlgItemText(hwnd, DID_BOOK_NAME, sizeof identifier, identifier);
            WinQueryDlgItemText(hwnd, DID_UG_ALIAS, sizeof alias, alias);
            if (std::strchr(identifier, ' ')) {
                ShowOwnedBox(hwnd,
                             "The group identifer must not contain any spaces.  Please put the name with spaces into "
                             "the alias field.",
                             "Cannot create group", MB_OK | MB_ERROR);
                return 0;
            }
            // An empty identifier skips the call, and the dialog closes without creating anything.
            // When AddSubscriptionNoTask returns 0 the dialog stays open with its fields intact.
            if (identifier[0] &&
                !AddSubscriptionNoTask(identifier, SelectedBook(hwnd, DID_BOOK_PARENT, ROOT_BOOK_ID), alias))
                return 0;
            WinDismissDlg(hwnd, DID_OK);
            return 0;
        }
        if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(hwnd, DID_CANCEL);
            return 0;
        }
        return 0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

ULONG RunBookDialog(ULONG dialog, UCHAR book)
{
    // A dialog id other than the first two runs the user group procedure.
    PFNWP proc = dialog == DLG_ADDBOOK      ? AddBookDlgProc
                 : dialog == DLG_RENAMEBOOK ? RenameBookDlgProc
                                            : CreateUserGroupDlgProc;
    // The dialog receives the address of this local copy. WinDlgBox returns only once the dialog
    // is dismissed, so the address stays valid for as long as it is used.
    UCHAR id = book;
    BookDlgParam param = {8, &id};
    HWND owner = hdlQueryFrame();
    return WinDlgBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, proc, NULLHANDLE, dialog, &param);
}

MRESULT FindGroupDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        HWND over = hdlQueryFrame();
        CenterWindow(hwnd, over ? over : HWND_DESKTOP, 0);
        WinSendDlgItemMsg(hwnd, DID_FINDGRP_TEXT, EM_SETTEXTLIMIT, MPFROMSHORT(128), 0);
        return 0;
    }
    case WM_HELP:
        DisplayHelp(HLP_PANEL_FINDGROUP);
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_FINDGRP_FIND: {
            char text[130] = "";
            WinQueryDlgItemText(hwnd, DID_FINDGRP_TEXT, sizeof text, text);
            // Stored before the search runs, so a search that finds nothing can be repeated too.
            BuildFindPattern(text, g_lastPattern, sizeof g_lastPattern);
            const bool fromSelection =
                SHORT1FROMMR(WinSendDlgItemMsg(hwnd, DID_FINDGRP_FROMSEL, BM_QUERYCHECK, 0, 0)) == 1;
            // The second argument asks for a start at the top, the opposite of the checked box.
            FindGroupInTree(g_lastPattern, fromSelection ? 0 : 1);
            if (HWND tree = CurrentFindTree())
                WinSetFocus(HWND_DESKTOP, tree);
            WinDismissDlg(hwnd, DID_FINDGRP_FIND);
            return 0;
        }
        case DID_FINDGRP_CANCEL:
        case DID_CANCEL:
            WinDismissDlg(hwnd, DID_CANCEL);
            return 0;
        default:
            return 0;
        }
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

ULONG OpenFindGroupDialog(void)
{
    HWND owner = hdlQueryFrame();
    return WinDlgBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, FindGroupDlgProc, NULLHANDLE, DLG_FINDGROUP,
                     nullptr);
}

// Returns 1 when a row was found and shown. It returns 0 without a message when the view has no
// searchable tree or the pattern is null, and 0 after a message when nothing matches.
ULONG FindGroupInTree(const char *pattern, ULONG fromTop)
{
    HWND tree = CurrentFindTree();
    auto *info = tree ? static_cast<TreeInfo *>(WinQueryWindowPtr(tree, 0)) : nullptr;
    if (!info || !pattern)
        return 0;
    TreeItem *match = nullptr;
    LockTreeWrite(info);
    TreeItem *start = info->head;
    // Starting behind the first selected row lets a repeated search move on instead of finding the
    // same row again. The search does not wrap: from the last row, start is null and nothing is
    // found.
    if (!fromTop && info->selectionCount > 0 && info->selection && info->selection[0])
        start = NextInTreeOrder(info->selection[0]);
    // An upper bound on the steps, so that a chain linked in a circle cannot keep the loop running
    // under the write lock.
    ULONG guard = 0;
    for (TreeItem *row = start; row && guard < 10000000; row = NextInTreeOrder(row), ++guard) {
        // Rows that cannot be selected are no use as a match, but the walk still goes through them
        // to their children.
        if (!row->state || (row->flags & TIF_NOSELECT))
            continue;
        std::string name = RowName(tree, row);
        if (!name.empty() && WildcardMatch(name.c_str(), pattern, 0) == 1) {
            match = row;
            break;
        }
    }
    if (match)
        RevealAndSelect(tree, info, match);
    // Released before the message box, which would otherwise keep the tree locked until the user
    // answers.
    UnlockTreeWrite(info);
    if (!match) {
        ShowOwnedBox(hdlQueryClient(), "Quillet/2 was unable to find the group requested.", "Unable to find group",
                     MB_OK | MB_ERROR | MB_MOVEABLE);
        return 0;
    }
    return 1;
}

}
