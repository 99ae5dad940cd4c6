/* Drag and drop inside the control panel: books and groups are rearranged in the Subscriptions
 * tree, a server dropped on a group or a book gives it that server, queued tasks are reordered in
 * the Queue Manager, a queued news post moves to another server in the Servers pane, and articles
 * dragged from a group window are copied into a user-made group. The trees run the drag; these
 * handlers decide what may be dragged, where it may go and what a drop does. */
#include "ctrlpan/cpcmd.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"

#include "dblock/groupindex.h"
#include "dblock/handover.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dblock/purge.h"
#include "dblock/storehooks.h"
#include "dblock/subs.h"
#include "dynalloc/mutex.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "notebook/nbhooks.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The user1 value of rows such as "Saved Messages", which are neither books nor subscribed groups.
constexpr LONG kSpecialRow = 0x7fffffff;
// A row's display text starts here. Its hidden text, an id byte and the group name, follows the
// terminator, and both lie within the next kSubsTextArea bytes.
constexpr size_t kSubsTextOffset = 16;
constexpr size_t kSubsTextArea = 160;
// Entries carry their kind as text, and the drop handlers compare that text. Whatever starts a
// drag must therefore use exactly these spellings.
constexpr char kBook[] = "Book";
constexpr char kGroup[] = "Group";
constexpr char kListGroup[] = "Listed Group"; /* a group of the All Groups or New Groups list */
constexpr char kServer[] = "Server";
constexpr char kArticle[] = "Article";
constexpr char kProcess[] = "Process";
constexpr char kPostProcess[] = "Post Process";

/* What a group window puts behind an "Article" entry's first value: the article number and the
 * source group's key (cut to 79 characters). */
struct ArticleRenderRecord {
    LONG number;
    CHAR key[80];
};

bool Is(const TreeDragEntry *e, const char *kind) { return e && std::strcmp(e->kind, kind) == 0; }
// A book row has 0 in user1 and its book id in user2; with both at 0 the row is not a book.
bool IsBookRow(const TreeItem *r) { return r && r->user1 == 0 && r->user2 != 0; }
// The special value is greater than 1 as well, so it has to be excluded by name. A user1 of 1 is
// not a group either.
bool IsGroupRow(const TreeItem *r) { return r && r->user1 > 1 && r->user1 != kSpecialRow; }

const char *RowText(const TreeItem *r)
{
    return r && r->data ? reinterpret_cast<const char *>(r->data) + kSubsTextOffset : "";
}

// Returns the hidden text whole, id byte first: id 'A' and name "demo.misc" give "Ademo.misc".
// Callers take key[0] as the id and the rest as the name. The result is empty when the display
// text leaves no room for a hidden one.
std::string RowKey(const TreeItem *r)
{
    if (!r || !r->data)
        return std::string();
    const char *text = RowText(r);
    size_t shown = strnlen(text, kSubsTextArea);
    if (shown + 1 >= kSubsTextArea)
        return std::string();
    const char *hidden = text + shown + 1;
    return std::string(hidden, strnlen(hidden, kSubsTextArea - shown - 1));
}

bool IsLocalFolder(const TreeItem *r)
{
    // These rows are recognised by their displayed text, not by a number.
    const char *t = RowText(r);
    return std::strcmp(t, "Saved Messages") == 0 || std::strcmp(t, "Sent Messages") == 0;
}

/* The groups articles may be dropped into: a subscribed group's row, and "Saved Messages", where
 * the group window's Copy to keeps articles too. */
bool TakesArticles(const TreeItem *r)
{
    return IsGroupRow(r) || (r && r->user1 == kSpecialRow && std::strcmp(RowText(r), SAVED_MESSAGES) == 0);
}

// The id must not be below IDP_TREE_DRAG_FIRST, because the difference is used directly as an
// index into the pointer table.
HPOINTER Pointer(ULONG id) { return TreeDragPointers[id - IDP_TREE_DRAG_FIRST]; }

/* A book lies inside another (or is it). */
bool BookRowInside(const TreeItem *row, const TreeItem *book)
{
    // Climbs from the row through its parents, so a book counts as lying inside itself. Level 1 is
    // the top, and the climb ends there.
    for (const TreeItem *p = row; p; p = FindTreeParentItem(const_cast<TreeItem *>(p))) {
        if (p == book)
            return true;
        if (p->level <= 1)
            break;
    }
    return false;
}

// Turns a node address into the index that MoveListNode expects. A null node gives -1, so the
// result of FindBook can be passed in unchecked.
LONG NodeIndex(const SubsTree *t, const SubsNode *n)
{
    for (LONG i = 0; n && t->nodes && i < t->count; ++i)
        if (t->nodes[i] == n)
            return i;
    return -1;
}

/* The node a Subscriptions row stands for: a book by its id, a group by its key's id and name. */
LONG RowNode(const SubsTree *t, const TreeItem *row)
{
    // Rows hold no node address, so the node is looked up again in the locked tree. A row whose
    // book or group has gone in the meantime gives -1.
    if (IsBookRow(row))
        return NodeIndex(t, FindBook(const_cast<SubsTree *>(t), (UCHAR)row->user2));
    if (!IsGroupRow(row))
        return -1;
    std::string key = RowKey(row);
    // A usable key has the id byte and at least one character of the name.
    if (key.size() < 2)
        return -1;
    for (LONG i = 0; t->nodes && i < t->count; ++i) {
        const SubsNode *n = t->nodes[i];
        // Both parts must agree, because one group name can occur under several ids.
        if (n && n->type == NODE_GROUP && n->id == (UCHAR)key[0] && std::strcmp(n->name, key.c_str() + 1) == 0)
            return i;
    }
    return -1;
}

SubsTree *LockSubs()
{
    SubsTree *tree = nullptr;
    HEV wait = NULLHANDLE;
    // Failure without a semaphore means there is nothing to wait for. A non-null result must be
    // released with UnlockSubsData.
    if (LockSubsData(&tree, &wait))
        return tree;
    if (!wait)
        return nullptr;
    HandOverWaitEvent(wait);
    return tree;
}

// Joins the neighbours and corrects the parent's first or last child when the node stood at an
// end. The node's own children stay attached and move with it, and its index in the tree's node
// array does not change.
void Unlink(SubsNode *n)
{
    SubsNode *p = n->parent;
    if (n->previous)
        n->previous->next = n->next;
    else if (p)
        p->firstChild = n->next;
    if (n->next)
        n->next->previous = n->previous;
    else if (p)
        p->lastChild = n->previous;
    n->next = n->previous = nullptr;
    n->parent = nullptr;
}

/* ---- Beginning a drag ------------------------------------------------------------------------ */

void BeginDrag(HWND tree, const TreeItemList *rows)
{
    // Builds one entry for each row that may be dragged and leaves the others out. The drag starts
    // as long as one entry remains.
    if (!rows || !rows->count)
        return;
    std::vector<TreeDragEntry> entries;
    ProcessManagerState *state = QueryProcessManagerState();
    const bool subs = tree == hdlQuerySubsTree();
    const bool servers = tree == QueryServersPane();
    const bool queue = tree && tree == CurrentQueueTree();
    const bool lists = tree && (tree == hdlQueryAllTree() || tree == hdlQueryNewTree());
    if (!subs && !servers && !queue && !lists)
        return;
    // Only the queue case looks at task records, so only that case needs the process manager's
    // mutex.
    ULONG took = queue && state && state->mutex ? MutexRequest(state->mutex, __FILE__, __LINE__) : 0;
    for (ULONG i = 0; i < rows->count; ++i) {
        TreeItem *row = rows->items[i];
        if (!row || !row->state)
            continue;
        TreeDragEntry e{};
        e.item = row;
        if (subs) {
            // The local folder rows are left out here even if their numbers would make them
            // groups.
            if (IsGroupRow(row) && !IsLocalFolder(row)) {
                std::snprintf(e.kind, sizeof e.kind, "%s", kGroup);
                e.image = Pointer(IsUserGroup(RowKey(row).c_str()) ? IDP_DRAG_LOCALGROUP : IDP_DRAG_GROUP);
            } else if (row->user1 == 0 && row->user2 > 0) {
                std::snprintf(e.kind, sizeof e.kind, "%s", kBook);
                e.image = Pointer(IDP_DRAG_BOOK);
            } else {
                continue;
            }
        } else if (lists) {
            /* A group of a list (not a branch of names) is subscribed where it is dropped. */
            if (row->user1 < 2)
                continue;
            std::snprintf(e.kind, sizeof e.kind, "%s", kListGroup);
            e.image = Pointer(IDP_DRAG_GROUP);
        } else if (servers) {
            // The mail server row is not draggable, since it cannot be given to a group as its
            // server.
            if (row->user1 == MAIL_SERVER_SLOT)
                continue;
            std::snprintf(e.kind, sizeof e.kind, "%s", kServer);
            e.image = Pointer(IDP_DRAG_SERVER);
        } else {
            ConnectionSlot *slot = nullptr;
            TaskRecord *task = state ? FindTaskByTreeItem(state, row, &slot) : nullptr;
            // A row that is not a task, or whose task is attached to a connection slot, stays
            // where it is.
            if (!task || slot)
                continue;
            // Posts get a kind of their own because the Servers pane accepts them and nothing
            // else.
            std::snprintf(e.kind, sizeof e.kind, "%s", task->command == CMD_POST ? kPostProcess : kProcess);
            // The task's kind goes along so that the queue can refuse a move between kinds.
            e.value1 = (ULONG_PTR)task->kind;
            e.image = Pointer(IDP_DRAG_TASK);
        }
        entries.push_back(e);
    }
    // Released before the drag begins: the drop handlers request the same mutex, and the user may
    // take any length of time.
    if (took)
        MutexRelease(state->mutex, __FILE__, __LINE__);
    if (entries.empty())
        return;
    // The list points into the vector's storage, so the vector must not change until DragTreeItems
    // returns.
    TreeDragList list{entries.data(), (ULONG)entries.size()};
    DragTreeItems(tree, &list);
}

/* ---- Allowing a drop -------------------------------------------------------------------------- */

bool SubsDropAllowed(const TreeDragOverInfo *info)
{
    // A drop is described by the row it lands on (onto), by the row it goes into (parent), or by
    // both; with neither there is no place for it.
    if (!info->parent && !info->onto)
        return false;
    // One entry that does not fit refuses the whole drop, so a mixed selection is never carried
    // out in part.
    for (ULONG i = 0; i < info->count; ++i) {
        const TreeDragEntry *e = info->entries[i];
        if (!Is(e, kBook) && !Is(e, kGroup) && !Is(e, kListGroup) && !Is(e, kArticle) && !Is(e, kServer))
            return false;
        if (info->onto && info->onto->user1 == kSpecialRow)
            return false;
        if (Is(e, kBook) || Is(e, kGroup) || Is(e, kListGroup)) {
            // Books and groups can lie inside a book or at the top, not inside a group.
            if (info->parent && !IsBookRow(info->parent))
                return false;
            if (Is(e, kBook)) {
                // Putting a book into itself or into one of its own sub-books would cut that
                // branch off from the root.
                if (info->parent && BookRowInside(info->parent, e->item))
                    return false;
                if (info->onto && info->onto == e->item)
                    return false;
            }
        } else if (Is(e, kArticle)) {
            if (!TakesArticles(info->parent))
                return false;
            std::string target = RowKey(info->parent);
            // Among group rows, those of user-made groups take articles. The special row accepted
            // by TakesArticles passes this test.
            if (IsGroupRow(info->parent) && !IsUserGroup(target.c_str()))
                return false;
            const auto *r = reinterpret_cast<const ArticleRenderRecord *>(e->value1);
            // The record's key is cut to 79 characters, so just that much of the target is
            // compared. A source key of 90 characters still matches its own row, and dropping
            // articles back into their own group is refused.
            if (!r || target.compare(0, sizeof r->key - 1, r->key) == 0)
                return false;
        } else {
            // A server is given to the row it is dropped into, so a position on or between rows
            // means nothing for it.
            if (info->onto || !info->parent)
                return false;
            // On a book the server goes to the groups inside it. On a single group it is accepted
            // unless the group is user-made.
            if (IsBookRow(info->parent)) {
                if (info->parent->user2 < 1)
                    return false;
            } else if (!IsGroupRow(info->parent) || IsUserGroup(RowKey(info->parent).c_str())) {
                return false;
            }
        }
    }
    return true;
}

bool ServersDropAllowed(const TreeDragOverInfo *info)
{
    if (!info->parent)
        return false;
    const LONG slot = (LONG)info->parent->user1;
    // The queued posts shown belong to the current server, so moving them there would change
    // nothing; the mail slot takes no news posts.
    if (slot == (LONG)CurrentServer || slot == MAIL_SERVER_SLOT)
        return false;
    for (ULONG i = 0; i < info->count; ++i)
        if (!Is(info->entries[i], kPostProcess))
            return false;
    return true;
}

bool QueueDropAllowed(const TreeDragOverInfo *info)
{
    ProcessManagerState *state = QueryProcessManagerState();
    if (!state || !info->onto)
        return false;
    const LONG server = (LONG)CurrentServer;
    // Held for the whole check, since the queue rows and task records can change with the work in
    // progress. The exits inside the loop use break so that the release below is reached.
    ULONG took = state->mutex ? MutexRequest(state->mutex, __FILE__, __LINE__) : 0;
    bool ok = true;
    for (ULONG i = 0; i < info->count && ok; ++i) {
        const TreeDragEntry *e = info->entries[i];
        if (!Is(e, kProcess) && !Is(e, kPostProcess)) {
            ok = false;
            break;
        }
        if (info->onto == e->item) {
            ok = false;
            break;
        }
        const LONG kind = (LONG)e->value1;
        // The kind is checked against the table size before it is used as an index. The heading
        // row of the task's own kind is a valid target and means the front of that queue.
        if (kind >= 0 && kind < TASK_KINDS && state->nodeRow[server][kind] == info->onto)
            continue;
        ConnectionSlot *slot = nullptr;
        TaskRecord *onto = FindTaskByTreeItem(state, info->onto, &slot);
        // Otherwise the target has to be a task of the same kind, because each kind has a queue of
        // its own.
        ok = onto && onto->kind == kind;
    }
    if (took)
        MutexRelease(state->mutex, __FILE__, __LINE__);
    return ok;
}

/* ---- Dropping --------------------------------------------------------------------------------- */

/* A group subscribed on the server already under the same name (another id) keeps the rule of
 * one subscription per server: the change is refused. */
bool SubscribedOnServer(const std::string &key, LONG server)
{
    // Without the lock nothing can be compared and the answer is false. The key must not be empty,
    // which ChangeKeyServer checks before calling.
    SubsTree *t = LockSubs();
    if (!t)
        return false;
    bool found = false;
    for (LONG i = 0; t->nodes && i < t->count && !found; ++i) {
        const SubsNode *n = t->nodes[i];
        // An equal id is the subscription being changed itself. For "demo.misc" under id 5, an
        // entry with the same name under id 2 is the one of interest.
        if (!n || n->type != NODE_GROUP || n->id == (UCHAR)key[0] || std::strcmp(n->name, key.c_str() + 1) != 0)
            continue;
        char other[GROUP_KEY_SIZE];
        std::snprintf(other, sizeof other, "%c%s", (char)n->id, n->name);
        GroupInfo gi;
        // Cleared first, so the server compared below has a defined value even if the query fills
        // nothing in.
        std::memset(&gi, 0, sizeof gi);
        QueryGroupInfo(other, &gi);
        found = gi.server == server;
    }
    UnlockSubsData(t);
    return found;
}

// Copies the keys out as strings, so they stay usable after the tree is unlocked. A null book adds
// nothing, and any node that is not a group is searched for groups below it.
void CollectGroupKeys(const SubsNode *book, std::vector<std::string> &keys)
{
    for (const SubsNode *n = book ? book->firstChild : nullptr; n; n = n->next) {
        if (n->type == NODE_GROUP) {
            char key[GROUP_KEY_SIZE];
            std::snprintf(key, sizeof key, "%c%s", (char)n->id, n->name);
            keys.emplace_back(key);
        } else {
            CollectGroupKeys(n, keys);
        }
    }
}

// The tree must not be locked by the caller, because SubscribedOnServer takes that lock itself.
// With tell false a refusal is only logged, which spares the user a box for each group of a book.
void ChangeKeyServer(const std::string &key, LONG server, bool tell)
{
    if (key.size() < 2)
        return;
    if (SubscribedOnServer(key, server)) {
        LogOut(LOG_INFO, "[CTRLPAN] %s is already subscribed on server %ld; its server stays", key.c_str() + 1,
               (long)server);
        if (tell)
            ShowOwnedBox(hdlQueryClient(), "This group is already subscribed on that server.", "Change Server",
                         MB_OK | MB_ERROR | MB_MOVEABLE);
        return;
    }
    GroupHeaderData *data = nullptr;
    HMTX busy = NULLHANDLE;
    if (LockHeaderData(&data, 1, key.c_str(), &busy, __LINE__, __FILE__) != 1) {
        // Gives up when there is no semaphore to wait on, when the wait fails, or when no data was
        // handed back. Past this point the header data is locked and has to be released.
        if (!busy || !LockedWait(key.c_str(), "Change Server", busy) || !data)
            return;
    }
    if (!data)
        return;
    // The counts and the display are brought up to date while the data is still locked, so they
    // show the new server with matching figures.
    data->info.server = server;
    UpdateGroupCounts(data);
    UpdateGroupDisplay(nullptr, data);
    UnlockHeaderData(data, __LINE__, __FILE__);
}

void SubsDrop(const TreeDropInfo *info)
{
    std::vector<TreeItem *> listed;
    std::vector<ULONG> numbers;
    std::string target, source;
    bool changed = false;
    SubsTree *t = nullptr;
    for (ULONG i = 0; i < info->count; ++i) {
        const TreeDragEntry *e = info->entries[i];
        if (Is(e, kBook) || Is(e, kGroup)) {
            // The tree is locked at the first book or group and stays locked for the following
            // ones, so a multiple move is one change to other users of the tree.
            if (!t && !(t = LockSubs()))
                continue;
            const LONG node = RowNode(t, e->item);
            if (node < 0)
                continue;
            changed = true;
            // With no row under the pointer the node becomes the first child of the parent book,
            // or of the root (index 0) when the parent is no book or cannot be found.
            if (!info->onto) {
                LONG book = IsBookRow(info->parent) ? NodeIndex(t, FindBook(t, (UCHAR)info->parent->user2)) : 0;
                MoveListNode(t, node, book < 0 ? 0 : book, MOVE_FIRST_CHILD);
            } else {
                const LONG onto = RowNode(t, info->onto);
                // An expanded row takes the node as its first child, which is the place directly
                // beneath it on screen. Otherwise the node becomes its next sibling.
                if (onto >= 0)
                    MoveListNode(t, node, onto, (info->onto->flags & TIF_EXPANDED) ? MOVE_FIRST_CHILD : MOVE_AFTER);
            }
        } else if (Is(e, kListGroup)) {
            // Only collected here; subscribing waits until the loop is over and the tree is
            // unlocked.
            if (e->item)
                listed.push_back(e->item);
        } else if (Is(e, kArticle)) {
            if (e->item)
                numbers.push_back((ULONG)e->item->user1);
            const auto *r = reinterpret_cast<const ArticleRenderRecord *>(e->value1);
            // The source is taken from the first entry that has a record, so the articles of one
            // drop are treated as coming from one group.
            if (source.empty() && r)
                source.assign(r->key, strnlen(r->key, sizeof r->key));
            if (TakesArticles(info->parent))
                target = RowKey(info->parent);
        } else if (Is(e, kServer) && info->parent && e->item) {
            const LONG server = (LONG)e->item->user1;
            if (IsBookRow(info->parent)) {
                /* Every group inside the book (nested books too), each by the same rule. */
                std::vector<std::string> keys;
                // Uses the lock an earlier entry may have taken. Otherwise it takes one of its own
                // and releases it at once.
                if (SubsTree *locked = t ? t : LockSubs()) {
                    CollectGroupKeys(FindBook(locked, (UCHAR)info->parent->user2), keys);
                    if (!t)
                        UnlockSubsData(locked);
                }
                // Must come before ChangeKeyServer, which locks the tree again through
                // SubscribedOnServer. A later book or group entry takes a new lock.
                if (t) {
                    UnlockSubsData(t);
                    t = nullptr;
                }
                for (const auto &k : keys)
                    ChangeKeyServer(k, server, false);
            } else if (info->parent->user1 != kSpecialRow) {
                if (t) {
                    UnlockSubsData(t);
                    t = nullptr;
                }
                ChangeKeyServer(RowKey(info->parent), server, true);
            }
        }
    }
    if (t)
        UnlockSubsData(t);
    // One request covers all the moves. It is made after the unlock, so the worker does not have
    // to wait for this function.
    if (changed)
        ThreadProcessGroupData(nullptr, nullptr, 0, 0xd0);
    if (!listed.empty())
        SubscribeDroppedGroups(listed.data(), (ULONG)listed.size(),
                               IsBookRow(info->parent) ? (UCHAR)info->parent->user2 : (UCHAR)ROOT_BOOK_ID);
    // All three parts are needed; an empty target means the parent row takes no articles.
    if (!numbers.empty() && !target.empty() && !source.empty())
        DropArticles(target.c_str(), source.c_str(), numbers.data(), (ULONG)numbers.size());
}

void QueueDrop(HWND tree, const TreeDropInfo *info)
{
    ProcessManagerState *state = QueryProcessManagerState();
    if (!state || info->count == 0 || !info->onto)
        return;
    const LONG server = (LONG)CurrentServer;
    ULONG took = state->mutex ? MutexRequest(state->mutex, __FILE__, __LINE__) : 0;
    ConnectionSlot *ontoSlot = nullptr;
    TaskRecord *onto = FindTaskByTreeItem(state, info->onto, &ontoSlot);
    const LONG firstKind = (LONG)info->entries[0]->value1;
    // True when the drop is on the heading row of the first entry's kind, which has no task record
    // of its own.
    const bool node = firstKind >= 0 && firstKind < TASK_KINDS && state->nodeRow[server][firstKind] == info->onto;
    if (onto || node) {
        const LONG kind = onto ? onto->kind : firstKind;
        // The task that the dragged ones go in front of. A heading or a task with a connection
        // slot means the head of the queue, a waiting task means the one after it. With A, B, C
        // queued, A dropped on B gives insert = C and the order B, A, C.
        TaskRecord *insert = nullptr;
        if (node || ontoSlot)
            insert = state->head[server][kind];
        else
            insert = onto->next;
        for (ULONG i = 0; i < info->count; ++i) {
            const TreeDragEntry *e = info->entries[i];
            if (!Is(e, kProcess) && !Is(e, kPostProcess))
                continue;
            ConnectionSlot *slot = nullptr;
            TaskRecord *task = FindTaskByTreeItem(state, e->item, &slot);
            // A task cannot be put in front of itself. In the same queue, C dropped on B already
            // stands in the right place.
            if (!task || slot || task == insert)
                continue;
            // The tree row is moved along with the record, so the display keeps the order in which
            // the tasks are queued.
            if (insert && insert->row) {
                MoveTreeItem(tree, task->row, insert->row, 0);
            } else if (TaskRecord *last = state->tail[server][kind]; last && last->row && last != task) {
                // A null insert means the end of the queue. The row then goes in front of whatever
                // follows the last task's row and the rows below it.
                if (TreeItem *after = TreeSubtreeLast(last->row)->next)
                    MoveTreeItem(tree, task->row, after, 0);
            }
            MoveTaskBefore(state, task, insert);
        }
        // Counted again once, after all the moves, and not for each task.
        RecountTreeRows(tree, 0);
        WinInvalidateRect(tree, nullptr, FALSE);
    }
    if (took)
        MutexRelease(state->mutex, __FILE__, __LINE__);
}

void ServersDrop(const TreeDropInfo *info)
{
    ProcessManagerState *state = QueryProcessManagerState();
    if (!state || info->count == 0 || !info->parent)
        return;
    // Held across all transfers, so the queues do not change between one post and the next.
    ULONG took = state->mutex ? MutexRequest(state->mutex, __FILE__, __LINE__) : 0;
    for (ULONG i = 0; i < info->count; ++i)
        if (Is(info->entries[i], kPostProcess))
            TransferPostTask(info->entries[i]->item, (LONG)info->parent->user1);
    if (took)
        MutexRelease(state->mutex, __FILE__, __LINE__);
}

} // namespace

extern "C" {

// Moves a node, with everything below it, to the front of a book or directly behind a sibling. The
// caller must hold the subscription lock. Index 0 is the root and cannot be moved. Returns 1 when
// the node was moved.
ULONG MoveListNode(SubsTree *tree, LONG node, LONG target, ULONG mode)
{
    if (!tree || !tree->nodes || node == target || node <= 0 || target < 0 || node >= tree->count ||
        target >= tree->count)
        return 0;
    SubsNode *n = tree->nodes[node];
    SubsNode *to = tree->nodes[target];
    // Nothing can stand beside the root, and only a book can have children.
    if (!n || !to || (mode == MOVE_AFTER && target == 0) || (mode == MOVE_FIRST_CHILD && to->type != NODE_BOOK))
        return 0;
    /* A node never goes inside itself. */
    for (const SubsNode *p = to; p; p = p->parent)
        if (p == n)
            return 0;
    // Every refusal comes before this point, so a result of 0 leaves the tree as it was.
    Unlink(n);
    if (mode == MOVE_FIRST_CHILD) {
        n->parent = to;
        n->next = to->firstChild;
        // In an empty book the node is the last child as well as the first.
        if (to->firstChild)
            to->firstChild->previous = n;
        else
            to->lastChild = n;
        to->firstChild = n;
    } else {
        SubsNode *p = to->parent;
        n->parent = p;
        n->previous = to;
        // Read after Unlink, which matters when the two are neighbours. With A, B, C and B moved
        // behind A, the list is A, C by now, so B's next is C and not B itself.
        n->next = to->next;
        if (to->next)
            to->next->previous = n;
        else if (p)
            p->lastChild = n;
        to->next = n;
    }
    return 1;
}

MRESULT ControlPanelBeginDrag(HWND, HWND tree, TreeItemList *rows)
{
    BeginDrag(tree, rows);
    return 0;
}

// Asked while the pointer moves; 1 allows the drop and 0 refuses it. Trees other than these three,
// the group lists among them, are never a target.
MRESULT ControlPanelDragOver(HWND, HWND tree, TreeDragOverInfo *info)
{
    if (!tree || !info || info->count == 0 || !info->entries)
        return 0;
    bool ok = false;
    if (tree == hdlQuerySubsTree())
        ok = SubsDropAllowed(info);
    else if (tree == QueryServersPane())
        ok = ServersDropAllowed(info);
    else if (tree == CurrentQueueTree())
        ok = QueueDropAllowed(info);
    return (MRESULT)(ULONG_PTR)(ok ? 1 : 0);
}

// The rules of the drag-over check are not applied as a whole again here. The handlers look up
// rows and tasks afresh, since these can have changed since that check.
MRESULT ControlPanelDrop(HWND, HWND tree, TreeDropInfo *info)
{
    if (!tree || !info || !info->entries)
        return 0;
    if (tree == hdlQuerySubsTree())
        SubsDrop(info);
    else if (tree == CurrentQueueTree())
        QueueDrop(tree, info);
    else if (tree == QueryServersPane())
        ServersDrop(info);
    return 0;
}

// The order of the parameters differs: the beginning of a drag brings the rows in mp1 and the tree
// in mp2, while the other two messages bring the tree in mp1 and the details in mp2.
MRESULT ControlPanelDragMsg(HWND client, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case CTN_BEGINDRAG:
        return ControlPanelBeginDrag(client, (HWND)LONGFROMMP(mp2), static_cast<TreeItemList *>(PVOIDFROMMP(mp1)));
    case CTN_DRAGOVER:
        return ControlPanelDragOver(client, (HWND)LONGFROMMP(mp1), static_cast<TreeDragOverInfo *>(PVOIDFROMMP(mp2)));
    case CTN_DROP:
        return ControlPanelDrop(client, (HWND)LONGFROMMP(mp1), static_cast<TreeDropInfo *>(PVOIDFROMMP(mp2)));
    default:
        return 0;
    }
}

}
