/* The Subscriptions tree and the All Groups and New Groups lists: creating the views, building
 * their rows (group names broken into a hierarchy at their dots), the group item table through
 * which a group's row is found by its key, and the live state of a group's row and its books. */
#include "ctrlpan/subs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include <pm/gpi.h>
#include <pm/win.h>

#include "artwnd/artwnd.h"
#include "ctrlpan/cpcmd.h"
#include "ctrlpan/ctrlpan.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"
#include "dblock/storehooks.h"
#include "dynalloc/mutex.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "profile/fonthelp.h"
#include "profile/settings.h"
#include "treeview/treeview.h"

namespace {

/* Colour pairs of the trees. */
const signed char kNormal[2] = {17, 18};
// These numbers are palette indices that MakeView registers from 17 upwards, so 19 and 20 are its
// third and fourth colours. The first of a pair colours the text, the second its background.
const signed char kHighlighted[2] = {19, 20};
const signed char kOwnReply[2] = {21, 22};
const signed char kHeading[2] = {23, 24};

/* The group item table; its lock guards the table, not the rows. */
GroupItemEntry g_items[GROUP_ITEM_SLOTS];
// Entries 0 to g_itemCount - 1 are in use, in the order the rows were added. Lookups stop at this
// count.
ULONG g_itemCount = 0;
// The lock is recursive because UpdateGroupDisplay holds it while calling FindGroupEntry, which
// takes it again on the same thread.
std::recursive_mutex g_itemLock;

/* Program-wide bitmap handles of the rows, loaded once. */
struct RowBitmaps {
    // In each pair, element 0 is the picture and element 1 its mask. The picture handle also
    // serves as a tag: a "new" mark is taken off a row only if the row holds this very handle.
    ULONG newPair[2];
    ULONG bookNew[2];
    ULONG group[2];
    ULONG userGroup[2];
    ULONG book[2];
} g_bmp;
std::once_flag g_bmpOnce;

// MakeView and the code that fills or updates rows call this first, so g_bmp is set up before a
// handle is copied into a row. Later calls cost only the once check.
void LoadRowBitmaps()
{
    std::call_once(g_bmpOnce, [] {
        HPS hps = TreeObjectWindow ? WinGetPS(TreeObjectWindow) : NULLHANDLE;
        if (!hps)
            return;
        // Module 0 takes the bitmap from the program's own resources, and width and height 0 keep
        // its stored size.
        auto load = [&](ULONG id) { return (ULONG)GpiLoadBitmap(hps, 0, id, 0, 0); };
        g_bmp.newPair[0] = load(IDB_SUBS_NEW);
        g_bmp.newPair[1] = load(IDB_SUBS_NEW_MASK);
        g_bmp.bookNew[0] = load(IDB_SUBS_BOOK_NEW);
        g_bmp.bookNew[1] = load(IDB_SUBS_BOOK_NEW_MASK);
        g_bmp.group[0] = load(IDB_SUBS_GROUP);
        g_bmp.group[1] = load(IDB_SUBS_GROUP_MASK);
        g_bmp.userGroup[0] = load(IDB_SUBS_USERGROUP);
        g_bmp.userGroup[1] = load(IDB_SUBS_USERGROUP_MASK);
        g_bmp.book[0] = load(IDB_SUBS_BOOK);
        g_bmp.book[1] = load(IDB_SUBS_BOOK_MASK);
        WinReleasePS(hps);
    });
}

// The tree control keeps its TreeInfo pointer in its window data at offset 0. A null window gives
// null, so callers test this result rather than the handle.
TreeInfo *InfoOf(HWND tree)
{
    return tree ? static_cast<TreeInfo *>(WinQueryWindowPtr(tree, 0)) : nullptr;
}

/* The next item of the whole tree, collapsed child ranges included. */
TreeItem *NextInWholeTree(TreeItem *item)
{
    // The children of a collapsed parent are reached only through firstChild. Those of an expanded
    // parent are already in the next chain, so following next visits them without counting them
    // twice.
    if ((item->flags & TIF_PARENT) && item->firstChild && !(item->flags & TIF_EXPANDED))
        return item->firstChild;
    return item->next;
}

/* Writes display text, NUL, hidden text, NUL into a row's text area. The hidden text is a key
 * and is kept whole; a display text that does not fit beside it is cut. */
void PutRowText(SubsRowData *d, const char *display, const char *hidden)
{
    // Clearing the whole area supplies both terminating NULs. It also leaves no old bytes behind,
    // which matters because MatchesMarked compares the cell as raw bytes, past the end of the
    // display text.
    std::memset(d->text, 0, sizeof d->text);
    size_t hiddenLen = hidden ? strnlen(hidden, SUBS_NAME_TEXT - 3) : 0;
    // The 2 stands for the two NULs. With a 10-byte key the display may take SUBS_NAME_TEXT - 12
    // bytes, and display, NUL, key and NUL then fill the area exactly.
    size_t room = SUBS_NAME_TEXT - 2 - hiddenLen;
    size_t displayLen = display ? WinCharBoundary(0, display, (ULONG)room) : 0;
    if (displayLen)
        std::memcpy(d->text, display, displayLen);
    if (hiddenLen)
        std::memcpy(d->text + displayLen + 1, hidden, hiddenLen);
}

// All three text columns change together, so nameColour alone tells the colour state of the whole
// row. The update code relies on this and compares only that field.
void SetColours(SubsRowData *d, const signed char pair[2])
{
    d->nameColour = pair[0];
    d->nameSelColour = pair[1];
    d->totalColour = pair[0];
    d->totalSelColour = pair[1];
    d->unreadColour = pair[0];
    d->unreadSelColour = pair[1];
}

// Zero means no bitmaps and empty texts, but the normal colour indices are not zero and have to be
// set afterwards.
void BlankRow(SubsRowData *d)
{
    std::memset(d, 0, sizeof *d);
    SetColours(d, kNormal);
}

bool SpecialName(const char *name)
{
    return std::strcmp(name, SAVED_MESSAGES) == 0 || std::strcmp(name, SENT_MESSAGES) == 0;
}

/* The display text of a group row: the alias, else the given name part; then the server's name
 * unless the group is local, its server slot is not configured or the server has no name (no
 * empty parentheses). */
void GroupDisplayText(const char *key, const char *part, const GroupInfo *info, char *out, size_t size)
{
    const char *name = GroupKeyName(key);
    // For a group "comp.lang.c" with part "c" on a server named "News" the row reads "c (News)".
    // With the alias "C talk" it reads "C talk (News)". Without group information the server stays
    // -1 and only the part is shown.
    const char *shown = info && info->alias[0] ? info->alias : part;
    LONG server = info ? info->server : -1;
    /* A row shows as much of the text as its field holds. */
    if (!SpecialName(name) && !IsUserGroup(key) && server >= 0 && server < MAX_SERVERS &&
        (Servers[server].flags & SERVER_DEFINED) && Servers[server].name[0])
        CopyText(out, size, (std::string(shown) + " (" + Servers[server].name + ")").c_str());
    else
        CopyText(out, size, shown);
}

/* The part of a name that the leaf row shows at a depth, and the leaf's level below the first. */
ULONG LeafStart(const char *name, ULONG depth)
{
    if (depth == 0)
        return 0;
    // In "comp.lang.c" depth 1 gives offset 5 ("lang.c") and depth 2 gives 10 ("c"). A greater
    // depth also gives 10, because the scan runs out of dots and keeps the last start.
    ULONG start = 0, level = 0;
    for (ULONG i = 0; name[i] && level < depth; ++i)
        if (name[i] == '.') {
            start = i + 1;
            level++;
        }
    return start;
}

// The result has at least one element: an empty name yields one empty string, and two dots in a
// row yield an empty component between them. Hierarchy::Add depends on this when it subtracts 1
// from the size.
std::vector<std::string> Components(const char *name)
{
    std::vector<std::string> out;
    const char *p = name;
    for (;;) {
        const char *dot = std::strchr(p, '.');
        if (!dot) {
            out.emplace_back(p);
            return out;
        }
        out.emplace_back(p, (size_t)(dot - p));
        p = dot + 1;
    }
}

/* The hierarchy of one tree being built: the branch components open below the current base. */
class Hierarchy {
  public:
    explicit Hierarchy(HWND tree) : tree_(tree) {}
    /* Closes every branch level opened since the base. */
    void CloseAll()
    {
        // Each entry of open_ stands for exactly one BeginTreeChildren call, so one
        // EndTreeChildren per entry brings the tree back to the base level.
        while (!open_.empty()) {
            EndTreeChildren(tree_);
            open_.pop_back();
        }
        lastLeafLevel_ = (size_t)-1;  // rows of others (a book's) may follow
    }
    /* Adds the rows of one name: branch(k, component) for each new branch level, then leaf().
     * The first row goes at the current level, every further one a level below the row before.
     * A group whose name is also the branch of the names after it ("control" before
     * "control.cancel", in the sorted order) is that branch's row: it is not shown twice. */
    template <typename Branch, typename Leaf>
    void Add(const char *name, ULONG depth, Branch branch, Leaf leaf)
    {
        std::vector<std::string> comps = Components(name);
        // k is the number of branch levels above the leaf. It is capped so that the last component
        // stays in the leaf: at depth 1 "comp.lang.c" becomes branch "comp" and leaf "lang.c", and
        // at depth 5 it gets two branches and leaf "c".
        size_t k = depth == 0 ? 0 : std::min<size_t>(depth, comps.size() - 1);
        size_t same = 0;
        // Levels shared with the previous name stay open. At depth 2, "comp.os.linux" after
        // "comp.lang.c" shares one level: "lang" is closed and "os" opens below the "comp" already
        // there. Names with a common prefix must therefore arrive together, or the branch row is
        // added again.
        while (same < open_.size() && same < k && open_[same] == comps[same])
            same++;
        while (open_.size() > same) {
            EndTreeChildren(tree_);
            open_.pop_back();
        }
        bool first = true;
        for (size_t j = same; j < k; ++j) {
            // Only the first new level can be the row added last, since deeper levels lie below a
            // branch that does not exist yet. After "control", the name "control.cancel" opens a
            // child range directly under the existing row and calls no branch function.
            if (j == same && LastLeafIs(comps, j)) {
                first = false;  // the group's own row holds the branch
                open_.push_back(comps[j]);
                continue;
            }
            if (!first)
                BeginTreeChildren(tree_);
            first = false;
            branch(j, comps);
            open_.push_back(comps[j]);
        }
        // If no new level was needed, the leaf joins the range that is already open. Otherwise
        // this opens the range below the last branch, which is the one BeginTreeChildren still
        // owed for that open_ entry.
        if (!first)
            BeginTreeChildren(tree_);
        leaf(k, comps);
        lastLeaf_ = comps;
        lastLeafLevel_ = k;
    }

  private:
    /* Whether the row added last is the leaf of the name made of comps[0..j], at level j. */
    bool LastLeafIs(const std::vector<std::string> &comps, size_t j) const
    {
        // Both the level and the full name must agree. A leaf "lang.c" shown at level 1 does not
        // hold a branch "lang", because its name has three components and not two.
        return lastLeafLevel_ == j && lastLeaf_.size() == j + 1 && std::equal(lastLeaf_.begin(), lastLeaf_.end(), comps.begin());
    }

    HWND tree_;
    // Names of the open branch levels, outermost first. Each one owes an EndTreeChildren.
    std::vector<std::string> open_;
    std::vector<std::string> lastLeaf_;
    // The largest size_t value means that no leaf can serve as a branch. This is so at the start
    // and after CloseAll.
    size_t lastLeafLevel_ = (size_t)-1;
};

// For the components of "comp.lang.c", through = 1 gives "comp.lang". The index is inclusive, and
// one past the end simply gives the whole name.
std::string Joined(const std::vector<std::string> &comps, size_t through)
{
    std::string s;
    for (size_t i = 0; i <= through && i < comps.size(); ++i) {
        if (i)
            s += '.';
        s += comps[i];
    }
    return s;
}

// The key is not copied: it points into the text of the row's own record. It is good only as long
// as the row exists, and must be set again when the row's text is rewritten, as UpdateGroupDisplay
// does.
void AddItemEntry(const char *key, TreeItem *item)
{
    std::lock_guard<std::recursive_mutex> g(g_itemLock);
    // A full table does not stop the build. The row has already been added and stays visible, but
    // FindGroupEntry will not find it. The warning is written once per run, not once per group.
    if (g_itemCount >= GROUP_ITEM_SLOTS) {
        static bool logged = false;
        if (!logged)
            LogOut(LOG_WARNING, "[CTRLPAN] The group item table is full; more groups show without live counts");
        logged = true;
        return;
    }
    g_items[g_itemCount].key = key;
    g_items[g_itemCount].item = item;
    g_itemCount++;
}

void ClearItemTable()
{
    std::lock_guard<std::recursive_mutex> g(g_itemLock);
    for (ULONG i = 0; i < g_itemCount; ++i)
        g_items[i] = GroupItemEntry{nullptr, nullptr};
    g_itemCount = 0;
}

/* The book rows' combined state: every group row below each book, special rows excluded. */
void RecomputeBooks(HWND tree)
{
    TreeInfo *info = InfoOf(tree);
    if (!info)
        return;
    struct Change {
        TreeItem *row;
        bool colours;
    };
    // Changed rows are gathered while the tree is locked and painted after the lock is released.
    std::vector<Change> changes;
    LockTreeWrite(info);
    for (TreeItem *book = info->head; book; book = NextInWholeTree(book)) {
        // A book row has user1 0 and its book id in user2. Branch rows and headings have 0 in both
        // or a non-zero user1, so they are passed over.
        if (book->state != 1 || book->user1 != 0 || book->user2 <= 0 || !book->data)
            continue;
        ULONG bits = 0;
        // The scan ends at the first row that is no deeper than the book, so groups in nested
        // books count for the outer book too. Collapsed ranges are included, and a closed book
        // still shows what is inside it.
        for (TreeItem *r = NextInWholeTree(book); r; r = NextInWholeTree(r)) {
            if (r->state != 1)
                continue;
            if (r->level <= book->level)
                break;
            if (r->user1 >= SUBS_ROW_GROUP && r->user1 != SUBS_ROW_SPECIAL && r->data) {
                GroupInfo gi;
                if (QueryGroupInfo(SubsRowKey(r), &gi))
                    bits |= gi.options & GOF_RECOUNT_BITS;
            }
        }
        auto *d = reinterpret_cast<SubsRowData *>(book->data);
        bool markChanged = false, colourChanged = false;
        // The mark is set only on an empty cell and removed only if it is the book mark, so
        // another bitmap in that cell is left alone.
        if ((bits & GOF_HAS_NEW) && !d->newBitmap) {
            d->newBitmap = g_bmp.bookNew[0];
            d->newMask = g_bmp.bookNew[1];
            markChanged = true;
        } else if (!(bits & GOF_HAS_NEW) && d->newBitmap && d->newBitmap == g_bmp.bookNew[0]) {
            d->newBitmap = d->newMask = 0;
            markChanged = true;
        }
        // An own reply outranks a highlighted article: a book holding one group of each kind takes
        // the own-reply colours.
        const signed char *pair = (bits & GOF_HAS_OWN_REPLY) ? kOwnReply
                                  : (bits & GOF_HAS_HIGHLIGHTED) ? kHighlighted
                                                                 : kNormal;
        if (d->nameColour != pair[0]) {
            SetColours(d, pair);
            colourChanged = true;
        }
        if (markChanged || colourChanged)
            changes.push_back({book, colourChanged});
    }
    UnlockTreeWrite(info);
    // A colour change affects all three text columns and repaints the item. A changed mark needs
    // only cell 0.
    for (const Change &c : changes) {
        if (c.colours)
            RepaintTreeItem(tree, c.row, 0);
        else
            InvalidateTreeCell(tree, c.row, 0);
    }
}

// Depth 0 means no branches: Hierarchy::Add then shows each full name as a single leaf.
ULONG DepthOf(ULONG branches, ULONG disabled)
{
    return disabled ? 0 : branches;
}

// pairs counts single palette colours, not pairs: 8 registers the four pairs of the Subscriptions
// tree, 2 just the normal one. It must not exceed 8, the size of rgb. The window starts with no
// size and gets its place from PositionMainView.
HWND MakeView(ULONG capacity, ULONG reserved, int pairs)
{
    HWND client = hdlQueryClient();
    if (!client)
        return NULLHANDLE;
    LoadRowBitmaps();
    TreeCreateData cd;
    std::memset(&cd, 0, sizeof cd);
    cd.storage = TREE_POOLED;
    cd.capacity = (LONG)capacity;
    cd.reserved = reserved;
    /* Pairs 17 to 24: normal, highlighted, own reply, headings (foreground, background). */
    const ULONG rgb[8] = {Globals.panelColours[1], Globals.panelHighColours[1], Globals.panelColours[2],
                          Globals.panelHighColours[2], Globals.panelColours[4], Globals.panelHighColours[4],
                          Globals.panelColours[3], Globals.panelHighColours[3]};
    for (int i = 0; i < pairs; ++i) {
        cd.colours[i].index = 17 + i;
        cd.colours[i].rgb = rgb[i];
    }
    cd.colourCount = pairs;
    HWND tree = WinCreateWindow(client, TREE_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, client, HWND_BOTTOM, 0, &cd,
                                nullptr);
    return tree;
}

// Callers set up the columns first. A stored layout that is not marked valid is ignored, and the
// widths from that set-up stay.
void StyleView(HWND tree, const BYTE *layout)
{
    TreeColumnLayout l;
    TreeColumnLayoutFromBytes(layout, &l);
    if (l.valid == 1)
        SetTreeColumnWidths(tree, &l);
    WinSendMsg(tree, CTM_SETBACKCOLOR, MPFROMLONG(Globals.panelColours[0]), 0);
    WinSendMsg(tree, CTM_SETLINECOLOR, MPFROMLONG(Globals.panelHighColours[0]), 0);
    SetFontPresParam(tree, &Globals.fonts[FONT_CONTROL_PANEL]);
}

/* Whether a row's Group Name cell matches an 80-byte entry of a marked-rows buffer. */
bool MatchesMarked(const TreeItem *row, char *buffer, ULONG count)
{
    if (!row->data)
        return false;
    // The comparison takes MARKED_ROW_SIZE raw bytes from the start of the text, so it covers the
    // display text and as much of the hidden key as fits. A group whose display text has changed
    // since the rows were collected no longer matches.
    const char *cell = reinterpret_cast<const char *>(row->data) + SUBS_COL_FLAGS;
    for (ULONG i = 0; i < count; ++i) {
        char *entry = buffer + (size_t)i * MARKED_ROW_SIZE;
        if (entry[0] && std::memcmp(entry, cell, MARKED_ROW_SIZE) == 0) {
            entry[0] = 0; /* matches once */
            return true;
        }
    }
    return false;
}

/* The state of one Subscriptions rebuild. */
struct SubsBuild {
    HWND tree;
    ULONG depth;
    // These two buffers belong to BuildSubscribedTree and must outlive the build. MatchesMarked
    // uses them up by blanking each entry it has matched.
    char *expanded;
    char *selected;
    ULONG expandedCount;
    ULONG selectedCount;
    // Rows to expand or select are only noted while the tree is being built. The work is done once
    // all rows exist.
    std::vector<TreeItem *> expandList;
    std::vector<TreeItem *> selectList;
    // openBooks is the stack of books around the current position, innermost last, and
    // openExpanded runs parallel to it. An element of the latter is true only if that book and all
    // books around it are expanded.
    std::vector<TreeItem *> openBooks;
    std::vector<bool> openExpanded;
    // The first row outside any collapsed book. It is selected if none of the earlier selection
    // could be restored.
    TreeItem *first = nullptr;
    LONG nodeIndex = 0;
};

void AddBookRow(SubsBuild &b, SubsNode *book)
{
    SubsRowData d;
    BlankRow(&d);
    char hidden[SUBS_NAME_SIZE + 2];
    MakeGroupKey(hidden, sizeof hidden, book->id, book->name);
    PutRowText(&d, book->name, hidden);
    d.icon = g_bmp.book[0];
    d.iconMask = g_bmp.book[1];
    // The book id in user2, with user1 0, marks the row as a book. SaveBookExpandState later uses
    // it to get back from the row to its node.
    TreeItem *row = AddTreeItem(&d, 0, book->id, b.tree);
    if (!row)
        return;
    if (MatchesMarked(row, b.selected, b.selectedCount))
        b.selectList.push_back(row);
    // With no book around it a row is visible. Inside a collapsed book it is not, and the false
    // value passes down to nested books even if their own flag says expanded.
    bool visible = b.openExpanded.empty() || b.openExpanded.back();
    if (!b.first && visible)
        b.first = row;
    b.openBooks.push_back(row);
    b.openExpanded.push_back(visible && book->expanded);
}

// Each group passes its bits to every book around it, which gives the books their first state
// without another walk over the tree. RecomputeBooks applies the same order of colours to later
// changes.
void MarkOpenBooks(SubsBuild &b, ULONG bits)
{
    for (TreeItem *book : b.openBooks) {
        auto *d = reinterpret_cast<SubsRowData *>(book->data);
        if (!d)
            continue;
        if (bits & GOF_HAS_NEW) {
            d->newBitmap = g_bmp.bookNew[0];
            d->newMask = g_bmp.bookNew[1];
        }
        // Groups arrive one by one, so a highlighted group must not overwrite the own-reply
        // colours that an earlier group gave the book.
        if ((bits & GOF_HAS_HIGHLIGHTED) && d->nameColour != kOwnReply[0])
            SetColours(d, kHighlighted);
        if (bits & GOF_HAS_OWN_REPLY)
            SetColours(d, kOwnReply);
    }
}

// A null row, from an add that failed, is accepted and ignored, so callers can pass the result on
// unchecked.
void NoteRow(SubsBuild &b, TreeItem *row)
{
    if (!row)
        return;
    if (MatchesMarked(row, b.expanded, b.expandedCount))
        b.expandList.push_back(row);
    if (MatchesMarked(row, b.selected, b.selectedCount))
        b.selectList.push_back(row);
    bool visible = b.openExpanded.empty() || b.openExpanded.back();
    if (!b.first && visible)
        b.first = row;
}

void AddGroupRows(SubsBuild &b, Hierarchy &h, SubsNode *node, LONG index)
{
    h.Add(
        node->name, b.depth,
        [&](size_t k, const std::vector<std::string> &comps) {
            char hidden[SUBS_NAME_TEXT];
            // For the second level of "comp.lang.c" this gives the id byte followed by
            // "comp.lang.*". The call below skips the id byte, since the key is built from the id
            // and name again. The ".*" keeps the branch's key apart from that of a real group
            // "comp.lang".
            std::snprintf(hidden, sizeof hidden, "%c%s.*", (char)node->id, Joined(comps, k).c_str());
            NoteRow(b, AddSubscribedTreeItem(hidden + 1, node->id, comps[k].c_str(), 0));
        },
        [&](size_t k, const std::vector<std::string> &) {
            // k can be less than the configured depth for a short name, so the visible part is
            // taken from the level at which the leaf really stands.
            const char *part = node->name + LeafStart(node->name, (ULONG)k);
            NoteRow(b, AddSubscribedTreeItem(node->name, node->id, part, SUBS_ROW_GROUP + index));
        });
    char key[INDEX_KEY_SIZE];
    MakeGroupKey(key, sizeof key, node->id, node->name);
    GroupInfo info;
    if (QueryGroupInfo(key, &info))
        MarkOpenBooks(b, info.options & GOF_RECOUNT_BITS);
}

LONG IndexOf(SubsTree *tree, SubsNode *node)
{
    for (LONG i = 0; i < tree->count; ++i)
        if (tree->nodes[i] == node)
            return i;
    return 0;
}

void BuildBook(SubsBuild &b, SubsTree *tree, SubsNode *book)
{
    // Each book has its own hierarchy, so branches never continue from one book into another, even
    // when the group names share a prefix.
    Hierarchy h(b.tree);
    bool opened = false;
    for (SubsNode *n = book->firstChild; n; n = n->next) {
        // The child range is opened at the first child, so an empty book gets none. The root book
        // has no row of its own, and its children stand at the top level.
        if (!opened && book != tree->nodes[0]) {
            BeginTreeChildren(b.tree);
            opened = true;
            if (b.openExpanded.size() >= 1 && b.openExpanded.back())
                b.expandList.push_back(b.openBooks.back());
        }
        if (n->type == NODE_BOOK) {
            // Open branches are closed before a book row is added. Without this the book would
            // land below the last group branch instead of beside it.
            h.CloseAll();
            AddBookRow(b, n);
            BuildBook(b, tree, n);
            // AddBookRow pushed these entries. Taking them off after the nested book's rows makes
            // this book the innermost one again for the groups that follow.
            b.openBooks.pop_back();
            b.openExpanded.pop_back();
        } else {
            AddGroupRows(b, h, n, IndexOf(tree, n));
        }
    }
    // Ranges close from the inside out: first the branches, then the book's own range.
    h.CloseAll();
    if (opened)
        EndTreeChildren(b.tree);
}

TreeItem *AddHeading(HWND tree, const char *text, LONG user1)
{
    SubsRowData d;
    BlankRow(&d);
    SetColours(&d, kHeading);
    PutRowText(&d, text, "");
    TreeItem *row = AddTreeItem(&d, user1, 0, tree);
    if (row) {
        LockTreeWrite(InfoOf(tree));
        // Headings cannot be selected. One with empty text is a blank spacer row and gets no
        // underline.
        row->flags = (USHORT)(row->flags | TIF_NOSELECT | (text[0] ? TIF_UNDERLINE : 0));
        UnlockTreeWrite(InfoOf(tree));
    }
    return row;
}

}  // namespace

const char *SubsRowText(const TreeItem *row)
{
    if (!row || !row->data)
        return "";
    return reinterpret_cast<const char *>(row->data) + SUBS_COL_FLAGS;
}

// The key follows the NUL of the display text: with "c (News)", 8 characters, it starts at offset
// 9. The result points into the row and moves when the display text changes length.
const char *SubsRowKey(const TreeItem *row)
{
    if (!row || !row->data)
        return "";
    const char *text = SubsRowText(row);
    size_t n = strnlen(text, SUBS_NAME_TEXT - 1);
    return n + 1 < SUBS_NAME_TEXT ? text + n + 1 : "";
}

extern "C" {

ULONG QueryTreeDepth(ULONG which)
{
    switch (which) {
    case 0:
        return DepthOf(Globals.subsBranches, Globals.subsNoBranches);
    case 1:
        return DepthOf(Globals.allBranches, Globals.allNoBranches);
    default:
        return DepthOf(Globals.newBranches, Globals.newNoBranches);
    }
}

void PositionMainView(HWND view)
{
    HWND client = hdlQueryClient();
    if (!view || !client)
        return;
    RECTL r;
    WinQueryWindowRect(client, &r);
    // The width is first limited from above, then from below. In a client 640 wide, a pane width
    // of 700 becomes 614 and leaves the view 640 - 614 - 16 = 10. In a very narrow client the
    // minimum of 4 wins.
    LONG w = (LONG)Globals.serversPaneWidth;
    if (w > r.xRight - 26)
        w = r.xRight - 26;
    if (w < 4)
        w = 4;
    // The origin is at the bottom left, so the view starts 42 above the lower edge, and the height
    // reduced by 84 leaves another 42 free at the top.
    WinSetWindowPos(view, HWND_TOP, r.xLeft, r.yBottom + 42, r.xRight - w - 16, r.yTop - 84,
                    SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW);
}

HWND CreateSubscriptionsView(void)
{
    if (HWND existing = hdlQuerySubsTree())
        return existing;
    HWND tree = MakeView(10000, 188, 8);
    if (!tree)
        return NULLHANDLE;
    // The columns come before the build, because BuildSubscribedTree refuses a tree whose record
    // size is still 0.
    SetupSubscriptionColumns(tree);
    StyleView(tree, WinSettings.subsColumns);
    // The handle is stored before the build is requested, since the build finds its window through
    // hdlQuerySubsTree.
    hdlSetSubsTree(tree);
    ThreadProcessGroupData(nullptr, nullptr, 0, GDR_LOCK_SUBS | GDR_BUILD_SUBS);
    return tree;
}

HWND CreateAllGroupsView(void)
{
    if (HWND existing = hdlQueryAllTree())
        return existing;
    // Two colours are enough here: FillGroupTree gives its rows only the normal pair.
    HWND tree = MakeView(160000, 16, 2);
    if (!tree)
        return NULLHANDLE;
    SetupGroupListColumns(tree);
    StyleView(tree, WinSettings.allColumns);
    hdlSetAllTree(tree);
    RecordGroupListServer(12007, (LONG)CurrentServer);
    ThreadProcessGroupData(nullptr, nullptr, 0, GDR_LOCK_SUBS | GDR_LOCK_GROUPS | GDR_BUILD_ALL);
    return tree;
}

HWND CreateNewGroupsView(void)
{
    if (HWND existing = hdlQueryNewTree())
        return existing;
    HWND tree = MakeView(160000, 16, 2);
    if (!tree)
        return NULLHANDLE;
    SetupGroupListColumns(tree);
    StyleView(tree, WinSettings.newColumns);
    hdlSetNewTree(tree);
    RecordGroupListServer(12006, (LONG)CurrentServer);
    ThreadProcessGroupData(nullptr, nullptr, 0, GDR_LOCK_SUBS | GDR_LOCK_GROUPS | GDR_BUILD_NEW);
    return tree;
}

// The row goes wherever the tree is currently adding, so the caller controls its level through
// BeginTreeChildren and EndTreeChildren. With user1 0 it is a branch: no group lookup, no counts
// and no entry in the item table.
TreeItem *AddSubscribedTreeItem(const char *name, UCHAR id, const char *display, LONG user1)
{
    HWND tree = hdlQuerySubsTree();
    if (!tree)
        return nullptr;
    char key[INDEX_KEY_SIZE];
    MakeGroupKey(key, sizeof key, id, name);
    SubsRowData d;
    BlankRow(&d);
    d.icon = g_bmp.group[0];
    d.iconMask = g_bmp.group[1];
    LONG user2 = 0;
    char shown[SUBS_NAME_TEXT];
    CopyText(shown, sizeof shown, display ? display : "");
    if (user1 != 0) {
        GroupInfo info;
        if (QueryGroupInfo(key, &info)) {
            GroupDisplayText(key, display ? display : "", &info, shown, sizeof shown);
            std::snprintf(d.unread, sizeof d.unread, "%d", (int)info.unreadCount);
            std::snprintf(d.total, sizeof d.total, "%u", (unsigned)info.headerCount);
            if (info.options & GOF_HAS_NEW) {
                d.newBitmap = g_bmp.newPair[0];
                d.newMask = g_bmp.newPair[1];
            }
            if (info.options & GOF_HAS_HIGHLIGHTED) {
                SetColours(&d, kHighlighted);
                user2 = 1;
            }
            // This test comes last so that an own reply replaces the highlighted colours and the 1
            // in user2. A non-zero user1 keeps these rows from being taken for books.
            if (info.options & GOF_HAS_OWN_REPLY) {
                SetColours(&d, kOwnReply);
                user2 = 2;
            }
        }
        if (IsUserGroup(key)) {
            d.icon = g_bmp.userGroup[0];
            d.iconMask = g_bmp.userGroup[1];
        }
    }
    PutRowText(&d, shown, key);
    TreeItem *row = AddTreeItem(&d, user1, user2, tree);
    // The key is taken from the tree's copy of the record, not from d, which is gone when this
    // method returns.
    if (row && user1 != 0)
        AddItemEntry(SubsRowKey(row), row);
    return row;
}

int SaveBookExpandState(SubsTree *tree)
{
    HWND view = hdlQuerySubsTree();
    TreeInfo *info = InfoOf(view);
    if (!info || !tree || !tree->nodes)
        return 0;
    LockTreeRead(info);
    // Only the next chain is walked, so a book inside a collapsed book is not reached and its node
    // keeps the value it had.
    for (TreeItem *r = info->head; r; r = r->next) {
        if (r->state != 1 || r->user1 != 0 || r->user2 <= 0)
            continue;
        SubsNode *book = FindBook(tree, (UCHAR)r->user2);
        if (book && book != tree->nodes[0])
            book->expanded = (r->flags & TIF_EXPANDED) ? 2 : 0;
    }
    UnlockTreeRead(info);
    return 1;
}

// Both buffers must hold MARKED_ROW_SLOTS entries of MARKED_ROW_SIZE bytes. Further marked rows
// are dropped. Without a tree the buffers stay untouched and both counts become 0.
void CollectMarkedGroups(HWND tree, char *expanded, char *selected, ULONG *expandedCount, ULONG *selectedCount)
{
    ULONG ne = 0, ns = 0;
    TreeInfo *info = InfoOf(tree);
    if (info) {
        LockTreeRead(info);
        for (TreeItem *r = info->head; r; r = r->next) {
            if (r->state != 1 || !r->data)
                continue;
            const BYTE *cell = r->data + SUBS_COL_FLAGS;
            if ((r->flags & TIF_EXPANDED) && ne < MARKED_ROW_SLOTS)
                std::memcpy(expanded + (size_t)ne++ * MARKED_ROW_SIZE, cell, MARKED_ROW_SIZE);
            if ((r->flags & TIF_SELECTED) && ns < MARKED_ROW_SLOTS)
                std::memcpy(selected + (size_t)ns++ * MARKED_ROW_SIZE, cell, MARKED_ROW_SIZE);
        }
        UnlockTreeRead(info);
    }
    if (expandedCount)
        *expandedCount = ne;
    if (selectedCount)
        *selectedCount = ns;
}

// Sorting brings names with a common prefix together, as Hierarchy needs. Nested books are sorted
// among the groups, and names that differ only in case keep their order. Only the links change,
// not the nodes array, so the indices stored in the rows still hold.
void SortSubscriptionList(SubsNode *book)
{
    if (!book || !book->firstChild)
        return;
    std::vector<SubsNode *> children;
    for (SubsNode *n = book->firstChild; n; n = n->next)
        children.push_back(n);
    std::stable_sort(children.begin(), children.end(),
                     [](const SubsNode *a, const SubsNode *b) { return strcasecmp(a->name, b->name) < 0; });
    for (size_t i = 0; i < children.size(); ++i) {
        children[i]->previous = i ? children[i - 1] : nullptr;
        children[i]->next = i + 1 < children.size() ? children[i + 1] : nullptr;
    }
    book->firstChild = children.front();
    book->lastChild = children.back();
}

void BuildSubscribedTree(SubsTree *tree)
{
    HWND view = hdlQuerySubsTree();
    TreeInfo *info = InfoOf(view);
    if (!info || !tree || !tree->nodes || tree->count <= 0)
        return;
    /* Rows are copied at the tree's own record size: a tree without the subscription columns
     * would read past every row record. */
    LockTreeRead(info);
    ULONG recordSize = info->dataSize;
    UnlockTreeRead(info);
    if (recordSize == 0 || recordSize > sizeof(SubsRowData)) {
        LogOut(LOG_ERROR, "[CTRLPAN] The Subscriptions tree has no subscription columns; it is not rebuilt");
        return;
    }
    LoadRowBitmaps();
    // Expanded books, the scroll position and the marked rows are all read from the old rows, so
    // this has to happen before CTM_CLEAR.
    SaveBookExpandState(tree);
    LockTreeRead(info);
    LONG topRow = (LONG)info->topRow;
    UnlockTreeRead(info);
    std::vector<char> expanded((size_t)MARKED_ROW_SLOTS * MARKED_ROW_SIZE, 0);
    std::vector<char> selected((size_t)MARKED_ROW_SLOTS * MARKED_ROW_SIZE, 0);
    SubsBuild b;
    b.tree = view;
    b.depth = QueryTreeDepth(0);
    b.expanded = expanded.data();
    b.selected = selected.data();
    CollectMarkedGroups(view, b.expanded, b.selected, &b.expandedCount, &b.selectedCount);

    HMTX cache = GroupTaskStateMutex();
    ULONG gotCache = cache ? MUTEX_REQUEST(cache) : 0;
    for (GroupTaskStateEntry &e : GroupTaskStates)
        __atomic_store_n(&e.inUse, 0, __ATOMIC_RELEASE);

    WinSendMsg(view, CTM_ENABLEDISPLAY, MPFROMSHORT(0), 0);
    WinSendMsg(view, CTM_CLEAR, 0, 0);
    ClearItemTable();

    AddHeading(view, "Subscribed Groups", 0);
    // The sort is needed only for branches. At depth 0 the groups keep their stored order.
    if (b.depth > 0)
        for (LONG i = 0; i < tree->count; ++i)
            if (tree->nodes[i] && tree->nodes[i]->type == NODE_BOOK)
                SortSubscriptionList(tree->nodes[i]);
    BuildBook(b, tree, tree->nodes[0]);
    CloseTreeView(view);
    AddHeading(view, "", SUBS_ROW_SPECIAL);
    AddHeading(view, "Special Groups", SUBS_ROW_SPECIAL);
    TreeItem *saved = AddSubscribedTreeItem(SAVED_MESSAGES, LOCAL_GROUP_ID, SAVED_MESSAGES, SUBS_ROW_SPECIAL);
    AddSubscribedTreeItem(SENT_MESSAGES, LOCAL_GROUP_ID, SENT_MESSAGES, SUBS_ROW_SPECIAL);
    // If no row outside a collapsed book was added, the Saved Messages row becomes the default
    // selection.
    if (!b.first)
        b.first = saved;
    if (Globals.subsTreeLines)
        WinPostMsg(view, CTM_SETTREELINES, 0, 0);

    // Expansion precedes the scrolling below, because it changes which rows are shown and so what
    // the saved top row number refers to.
    for (TreeItem *r : b.expandList)
        ExpandTreeItem(view, info, r, 1 | 2);
    bool anySelected = false;
    for (TreeItem *r : b.selectList) {
        RevealTreeItem(view, r);
        anySelected = true;
    }
    ScrollTreeToRow(view, topRow);
    RecountTreeRows(view, 0);
    WinSendMsg(view, CTM_ENABLEDISPLAY, MPFROMSHORT(1), 0);
    UpdateTreeScrollBars(view);
    WinInvalidateRect(view, nullptr, FALSE);

    RefreshGroupTaskStates();
    if (!anySelected && b.first)
        SelectArticleNode(view, b.first);
    UpdateGroupTaskIcons();
    if (gotCache)
        MUTEX_RELEASE(cache);
    if (QueryControlPanelView() == 12005)
        WinSetFocus(HWND_DESKTOP, view);
}

void FillGroupTree(HWND tree, GroupList *list, LONG server, ULONG newOnly)
{
    // The range of server is checked here because it is used as a shift count and to select one
    // bit of the masks below.
    if (!tree || !list || !InfoOf(tree) || server < 0 || server >= MAX_SERVERS)
        return;
    LoadRowBitmaps();
    ULONG depth = QueryTreeDepth(newOnly ? 2 : 1);
    ULONG disabled = newOnly ? Globals.newNoBranches : Globals.allNoBranches;
    ULONG lines = newOnly ? Globals.newTreeLines : Globals.allTreeLines;
    WinSendMsg(tree, CTM_ENABLEDISPLAY, MPFROMSHORT(0), 0);
    WinSendMsg(tree, CTM_CLEAR, 0, 0);
    if (disabled == 1)
        WinSendMsg(tree, CTM_SETFLAT, MPFROMLONG(1), 0);
    const ULONG bit = 1u << server;
    Hierarchy h(tree);
    for (LONG i = 0; i < list->count; ++i) {
        const GroupListEntry *e = list->entries[i];
        // An entry is shown only if this server carries it and, in the New Groups list, only if it
        // is also new there.
        if (!e || !(e->carriedMask & bit) || (newOnly && !(e->newMask & bit)))
            continue;
        const char *name = e->name;
        /* Offsets of each component in the name (names are at most 79 characters). */
        std::vector<UCHAR> starts{0};
        // For "comp.lang.c" starts becomes {0, 5, 10}, and length is 11.
        for (UCHAR j = 0; name[j] && j < GROUP_LIST_NAME_SIZE - 1; ++j)
            if (name[j] == '.')
                starts.push_back((UCHAR)(j + 1));
        const UCHAR length = (UCHAR)strnlen(name, GROUP_LIST_NAME_SIZE - 1);
        // A row stores no text, only a pointer to the list entry and the range of its name to
        // show. The list entries must therefore stay in place as long as the rows do.
        auto row = [&](UCHAR start, UCHAR end, bool leaf) {
            ListRowData d;
            std::memset(&d, 0, sizeof d);
            d.entry = e;
            d.start = start;
            d.end = end;
            d.colour = kNormal[0];
            d.selColour = kNormal[1];
            // Only the leaf carries the mark; a branch does not show that a group below it is new.
            if (leaf && (e->newMask & bit)) {
                d.newBitmap = g_bmp.newPair[0];
                d.newMask = g_bmp.newPair[1];
            }
            AddTreeItem(&d, leaf ? i + 2 : LIST_ROW_BRANCH, 0, tree);
        };
        h.Add(
            name, depth,
            [&](size_t k, const std::vector<std::string> &) {
                // end is exclusive and stops before the dot: in "comp.lang.c" branch 0 covers 0 to
                // 4, "comp", and branch 1 covers 5 to 9, "lang".
                UCHAR end = k + 1 < starts.size() ? (UCHAR)(starts[k + 1] - 1) : length;
                row(starts[k], end, false);
            },
            [&](size_t k, const std::vector<std::string> &) { row(k < starts.size() ? starts[k] : 0, length, true); });
    }
    h.CloseAll();
    CloseTreeView(tree);
    if (lines)
        WinPostMsg(tree, CTM_SETTREELINES, 0, 0);
    WinSendMsg(tree, CTM_ENABLEDISPLAY, MPFROMSHORT(1), 0);
    UpdateTreeScrollBars(tree);
    WinInvalidateRect(tree, nullptr, FALSE);
}

// The match is exact, including case and the id in the key. The pointer leads into the shared
// table and outlives the lock, so after a rebuild it may describe another group, and a caller that
// keeps it must compare the key again.
GroupItemEntry *FindGroupEntry(const char *key)
{
    if (!key)
        return nullptr;
    std::lock_guard<std::recursive_mutex> g(g_itemLock);
    for (ULONG i = 0; i < g_itemCount; ++i)
        if (g_items[i].key && std::strcmp(g_items[i].key, key) == 0)
            return &g_items[i];
    return nullptr;
}

void SetGroupTreeIcon(HWND tree, TreeItem *row, ULONG state)
{
    TreeInfo *info = InfoOf(tree);
    if (!info || !row || !row->data)
        return;
    LoadRowBitmaps();
    bool changed = false;
    LockTreeWrite(info);
    auto *d = reinterpret_cast<SubsRowData *>(row->data);
    const signed char *pair = (state & GOF_HAS_OWN_REPLY)     ? kOwnReply
                              : (state & GOF_HAS_HIGHLIGHTED) ? kHighlighted
                                                              : kNormal;
    if (d->nameColour != pair[0]) {
        SetColours(d, pair);
        changed = true;
    }
    if ((state & GOF_HAS_NEW) && !d->newBitmap) {
        d->newBitmap = g_bmp.newPair[0];
        d->newMask = g_bmp.newPair[1];
        changed = true;
    } else if (!(state & GOF_HAS_NEW) && d->newBitmap && d->newBitmap == g_bmp.newPair[0]) {
        d->newBitmap = d->newMask = 0;
        changed = true;
    }
    UnlockTreeWrite(info);
    // With no visible change there is nothing to paint, and the walk over all books is saved.
    if (!changed)
        return;
    InvalidateTreeCell(tree, row, 0);
    // This follows the unlock because RecomputeBooks takes the tree's write lock itself.
    RecomputeBooks(tree);
}

void UpdateGroupDisplay(void *entryArg, GroupHeaderData *data)
{
    if (!data)
        return;
    const char *key = data->key;
    HWND window = FindArticleWindow(key);
    if (window) {
        ULONG total = 0, filtered = 0, unread = 0;
        for (ULONG i = 0; i < data->info.headerCount && data->headers; ++i) {
            const ArticleHeader *h = data->headers[i];
            // Headers with 0x80 count nowhere. Of 10 headers, one with 0x80, two with 0x20 and
            // three of the others with 0x4 give 9 total, 7 visible, 4 unread and 2 filtered.
            if (!h || (h->flags & 0x80))
                continue;
            total++;
            if (h->flags & 0x20)
                filtered++;
            else if (!(h->flags & 0x4))
                unread++;
        }
        char text[160];
        std::snprintf(text, sizeof text, "Message Headers (%u total, %u visible, %u unread, %u filtered)",
                      (unsigned)total, (unsigned)(total - filtered), (unsigned)unread, (unsigned)filtered);
        if (ArticleWndData *w = ArticleWndRecord(window); w && w->hwndTreeBar)
            WinSendMsg(w->hwndTreeBar, ABM_SETTITLE, MPFROMP(text), nullptr);
    }
    HWND tree = hdlQuerySubsTree();
    TreeInfo *info = InfoOf(tree);
    char display[SUBS_NAME_TEXT];
    bool hasAlias = data->info.alias[0] != 0;
    {
        // The lock is held until the row is finished, so the entry cannot be cleared or refilled
        // while it is being used.
        std::lock_guard<std::recursive_mutex> g(g_itemLock);
        auto *entry = static_cast<GroupItemEntry *>(entryArg);
        /* An entry kept from before a rebuild may name another group now. */
        if (!entry || !entry->key || std::strcmp(entry->key, key) != 0)
            entry = FindGroupEntry(key);
        if (!entry || !info || !entry->item || !entry->item->data)
            goto title;
        TreeItem *row = entry->item;
        const char *name = GroupKeyName(key);
        // Special names are shown whole. Other names are cut at the tree's depth, so the text
        // agrees with the one AddGroupRows gave the row.
        ULONG leaf = SpecialName(name) ? 0 : LeafStart(name, QueryTreeDepth(0));
        GroupDisplayText(key, name + leaf, &data->info, display, sizeof display);
        LockTreeWrite(info);
        auto *d = reinterpret_cast<SubsRowData *>(row->data);
        std::snprintf(d->unread, sizeof d->unread, "%d", (int)data->info.unreadCount);
        std::snprintf(d->total, sizeof d->total, "%u", (unsigned)data->info.headerCount);
        // PutRowText clears the row's text before it reads the hidden text, so the key is passed
        // from a copy that lies outside the row.
        char keyCopy[INDEX_KEY_SIZE];
        CopyText(keyCopy, sizeof keyCopy, key);
        PutRowText(d, display, keyCopy);
        // The key moves with the length of the display text. When "c" becomes "c (News)" it goes
        // from offset 2 to 9, and the old pointer would lead into the middle of the display text.
        entry->key = SubsRowKey(row);
        UnlockTreeWrite(info);
        SetGroupTreeIcon(tree, row, data->info.options);
        RepaintTreeItem(tree, row, 0);
    }
title:
    // A group without a row in the tree also comes here, so its article window still gets its
    // title. Without an alias the title is the bare group name, with no server.
    if (window) {
        if (ArticleWndData *w = ArticleWndRecord(window); w && w->hwndFrame) {
            if (hasAlias) {
                GroupDisplayText(key, GroupKeyName(key), &data->info, display, sizeof display);
                WinSetWindowText(w->hwndFrame, display);
            } else {
                WinSetWindowText(w->hwndFrame, GroupKeyName(key));
            }
        }
    }
}

/* The Subscriptions view's rows for the store's book lookup. */
void *SubsTreeSelectedRow(void)
{
    TreeInfo *info = InfoOf(hdlQuerySubsTree());
    if (!info)
        return nullptr;
    LockTreeRead(info);
    // The cursor row comes first, then the first selected row, else null. The result is a pointer
    // to a live row and is of no use once the tree has been rebuilt.
    TreeItem *row = info->cursor ? info->cursor : info->selectionCount > 0 ? info->selection[0] : nullptr;
    UnlockTreeRead(info);
    return row;
}

void *SubsTreeRowPrevious(void *row)
{
    return row ? static_cast<TreeItem *>(row)->prev : nullptr;
}

int SubsTreeRowInfo(void *row, SubsRowInfo *out)
{
    auto *r = static_cast<TreeItem *>(row);
    if (!r || !out)
        return 0;
    out->state = r->state;
    out->level = r->level;
    out->userValue1 = (LONG)r->user1;
    out->userValue2 = (LONG)r->user2;
    return 1;
}

}  // extern "C"
