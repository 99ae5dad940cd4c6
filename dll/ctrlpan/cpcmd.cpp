/* The control panel's own commands: tasks for the chosen groups and books, the commands for all
 * groups, marking, deleting headers and bodies, books (add, rename, sort, delete), user groups,
 * the Queue and Connections Manager commands, the debug items and the tab strip's server menu.
 * Everything else goes to the program-wide HandleMenuCommand. Afterwards the context rows of
 * every tree are dropped, so that the next command acts on the selection again. */
#include "ctrlpan/cpcmd.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"

#include "artwnd/artjob.h"
#include "dblock/groupindex.h"
#include "dblock/handover.h"
#include "dblock/lockdata.h"
#include "dblock/purge.h"
#include "dblock/subs.h"
#include "dynalloc/dynalloc.h"
#include "dynalloc/mutex.h"
#include "hdl/ctlhelp.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "menuhdlr/menuhdlr.h"
#include "msgbox/msgbox.h"
#include "notebook/nbhooks.h"
#include "pcsmgr/pcsmgr.h"
#include "postq/postqueue.h"
#include "profile/settings.h"
#include "resid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a command number into work on the rows the user chose. ControlPanelCommand picks a helper
// by number; most helpers gather rows through Collect or straight from the tree's context row and
// selection, sort them into books and groups by their user1 and user2 values, and read a group's
// key out of the row data with RowKey. The work then goes to the task manager, the article jobs,
// the group data worker or a dialog. The context row is shared input for the helpers, so it has to
// stay in place until the chosen one has returned.
constexpr LONG kSpecialRow = 0x7fffffff;
constexpr size_t kSubsTextOffset = 16;
constexpr size_t kSubsTextArea = 160;

HWND SubsView() { return hdlQuerySubsTree(); }
TreeInfo *InfoOf(HWND tree) { return tree ? static_cast<TreeInfo *>(WinQueryWindowPtr(tree, 0)) : nullptr; }

// NULLHANDLE when there is no task manager state or the server lies outside 0 to TASK_SERVERS - 1.
// Collect takes that as an empty choice, so callers need no check of their own before collecting.
HWND QueueTree(LONG server)
{
    ProcessManagerState *s = QueryProcessManagerState();
    return s && server >= 0 && server < TASK_SERVERS ? s->queueTrees[server] : NULLHANDLE;
}

HWND ConnectionTree(LONG server)
{
    ProcessManagerState *s = QueryProcessManagerState();
    return s && server >= 0 && server < TASK_SERVERS ? s->connTrees[server] : NULLHANDLE;
}

// The vector is first sized to the limit so the collector can write straight into it, then cut to
// the number returned, which is clamped in case it exceeds the limit. The pointers are the tree's
// own rows, not copies, so they hold only as long as the rows do.
std::vector<TreeItem *> Collect(HWND tree, ULONG withSubtrees)
{
    std::vector<TreeItem *> rows;
    if (!tree)
        return rows;
    rows.resize(COLLECT_MAX_ROWS);
    ULONG n = CollectSelectedTreeItems(tree, rows.data(), COLLECT_MAX_ROWS, withSubtrees);
    rows.resize(n > COLLECT_MAX_ROWS ? COLLECT_MAX_ROWS : n);
    return rows;
}

// In the Subscriptions tree user1 tells the kinds of row apart: 0 with a positive user2 is a book,
// and user2 is then its id. A row with user1 0 and user2 0 is neither book nor group.
bool IsBookRow(const TreeItem *r) { return r && r->user1 == 0 && r->user2 > 0; }
// Groups have a user1 of 2 or more, except the reserved value kSpecialRow; a row with user1 1 is
// not taken as a group.
bool IsGroupRow(const TreeItem *r) { return r && r->user1 > 1 && r->user1 != kSpecialRow; }

/* The display text and the group key of a Subscriptions row. */
const char *RowText(const TreeItem *r)
{
    return r->data ? reinterpret_cast<const char *>(r->data) + kSubsTextOffset : "";
}

// The key lies behind the display text's terminating zero, within the same 160-byte area. With a
// shown text of 9 characters it starts at offset 10 and at most 150 bytes are read. False when the
// row has no data or the key is empty; a key longer than size - 1 is cut.
bool RowKey(const TreeItem *r, char *key, size_t size)
{
    if (!r->data)
        return false;
    const char *text = RowText(r);
    size_t shown = strnlen(text, kSubsTextArea);
    // A text of 159 or more characters leaves no room for a key after its zero, and reading on
    // would leave the area.
    if (shown + 1 >= kSubsTextArea)
        return false;
    const char *hidden = text + shown + 1;
    std::snprintf(key, size, "%.*s", (int)strnlen(hidden, kSubsTextArea - shown - 1), hidden);
    return key[0] != 0;
}

// Goes by the displayed text, not the key, so these two strings must match what the tree shows.
bool IsSpecialFolder(const TreeItem *r)
{
    const char *t = RowText(r);
    return std::strcmp(t, "Saved Messages") == 0 || std::strcmp(t, "Sent Messages") == 0;
}

// Only Yes counts as consent; No, or any other result of the box, reads as a refusal.
bool Ask(HWND client, const char *text, const char *title)
{
    return ShowOwnedBox(client, text, title, MB_YESNO | MB_QUERY | MB_MOVEABLE) == MBID_YES;
}

// Queues one task per chosen group. Subtrees are collected too, so choosing a book queues the
// command for the groups inside it. The two message folders are passed over, as are rows without a
// usable key.
void GroupTasks(ULONG command)
{
    for (TreeItem *r : Collect(SubsView(), 1)) {
        if (!IsGroupRow(r) || IsSpecialFolder(r))
            continue;
        char key[GROUP_KEY_SIZE];
        if (!RowKey(r, key, 255))
            continue;
        // Zeroed first, so that the server number is 0 rather than stack garbage if the lookup
        // leaves the record alone.
        GroupInfo info;
        std::memset(&info, 0, sizeof info);
        QueryGroupInfo(key, &info);
        /* The task takes the key block over. */
        const size_t keyLength = std::strlen(key);
        auto *block = static_cast<char *>(std::malloc(keyLength + 1));
        if (!block)
            continue;
        std::memcpy(block, key, keyLength + 1);
        ProcessMgrAddCommand(command, info.server, block, (ULONG)std::strlen(block) + 1, 0);
        RefreshTaskStatus();
        UpdateMainTaskStatus();
    }
}

// The byte and bit name one confirmation setting; with that bit clear the worker starts without a
// question. Both lists are null because the request is not limited to chosen groups.
void AllGroups(HWND client, ULONG flags, UCHAR byte, UCHAR bit, const char *text, const char *title)
{
    if ((Globals.confirmations[byte] & bit) && !Ask(client, text, title))
        return;
    ThreadProcessGroupData(nullptr, nullptr, 0, flags);
}

void MarkGroups(HWND client, UCHAR read)
{
    if ((Globals.confirmations[1] & CONFIRM1_MARK_ALL) &&
        ShowOwnedBox(client, "Are you sure you want to mark all articles in this group?", "Mark all articles?",
                     MB_YESNO | MB_QUERY | MB_MOVEABLE) == MBID_NO)
        return;
    // Keys are copied out of the rows first, so the jobs started below do not depend on tree rows
    // that may change while they run.
    std::vector<std::string> keys;
    for (TreeItem *r : Collect(SubsView(), 1)) {
        char key[GROUP_KEY_SIZE];
        if (IsGroupRow(r) && RowKey(r, key, MARK_KEY_SIZE))
            keys.emplace_back(key);
    }
    if (keys.empty())
        return;
    /* More than one job's worth is split over several jobs. */
    for (size_t first = 0; first < keys.size(); first += MARK_MAX_KEYS) {
        // With 600 keys and a limit of 250 the jobs get 250, 250 and 100 keys.
        const size_t n = std::min(keys.size() - first, (size_t)MARK_MAX_KEYS);
        auto *req = static_cast<GroupMarkRequest *>(DynAlloc(sizeof(GroupMarkRequest)));
        auto *slots = static_cast<CHAR(*)[GROUP_MARK_SLOT]>(DynAlloc(n * GROUP_MARK_SLOT));
        // Whichever block was had is given back and the remaining keys are dropped; jobs already
        // started carry on.
        if (!req || !slots) {
            DynAllocFree(req);
            DynAllocFree(slots);
            return;
        }
        std::memset(slots, 0, n * GROUP_MARK_SLOT);
        for (size_t i = 0; i < n; ++i)
            std::snprintf(slots[i], GROUP_MARK_SLOT, "%s", keys[first + i].c_str());
        req->keys = slots;
        req->count = (ULONG)n;
        req->markRead = read;
        // The request and its key slots go along with the job and are not freed here, so neither
        // may be touched after this call.
        StartArticleThread(0, AJ_MARK_GROUPS, slots[0], req);
    }
}

// The keys are collected before the question is asked: an empty choice raises no box, and the
// deletion works on copied strings even if the tree changes while the box is open.
void DeleteData(HWND client, bool bodies)
{
    std::vector<std::string> keys;
    for (TreeItem *r : Collect(SubsView(), 1)) {
        char key[GROUP_KEY_SIZE];
        if (IsGroupRow(r) && RowKey(r, key, 255))
            keys.emplace_back(key);
    }
    if (keys.empty())
        return;
    if (bodies) {
        if ((Globals.confirmations[0] & CONFIRM0_DELETE_BODIES) &&
            !Ask(client, "Are you sure you wish to delete the bodies in the selected groups?", "Delete all bodies?"))
            return;
    } else if ((Globals.confirmations[0] & CONFIRM0_DELETE_HEADERS) &&
               !Ask(client, "Are you sure you wish to delete the headers in the selected groups?",
                    "Delete all headers?")) {
        return;
    }
    for (const auto &k : keys)
        bodies ? DeleteAllBodies(k.c_str()) : DeleteAllHeaders(k.c_str());
}

/* Sorting under the subscription tree's lock. */
template <typename F> void WithSubsLocked(F f)
{
    // A failed lock call that leaves a wait event means the lock is obtained by way of that event;
    // without an event the work is skipped silently. Callers cannot tell the difference and go on
    // either way.
    SubsTree *tree = nullptr;
    HEV wait = NULLHANDLE;
    if (!LockSubsData(&tree, &wait)) {
        if (!wait)
            return;
        HandOverWaitEvent(wait);
    }
    f(tree);
    UnlockSubsData(tree);
}

// Each book's own list is sorted separately under one lock. The worker is started only after the
// lock has been released.
void SortAll(void)
{
    WithSubsLocked([](SubsTree *t) {
        for (LONG i = 0; t->nodes && i < t->count; ++i)
            if (t->nodes[i] && t->nodes[i]->type == NODE_BOOK)
                SortSubscriptionList(t->nodes[i]);
    });
    ThreadProcessGroupData(nullptr, nullptr, 0, 0xd0);
}

// A chosen book is sorted itself; any other row stands for the books around it and the root. An id
// may be listed twice when two chosen groups share a book, which only repeats the sort.
void SortChosen(void)
{
    std::vector<UCHAR> books;
    for (TreeItem *r : Collect(SubsView(), 0)) {
        if (IsBookRow(r)) {
            books.push_back((UCHAR)r->user2);
            continue;
        }
        /* Any other row: the books it lies in. */
        UCHAR level = r->level;
        // Walks back through the rows and takes one only when it lies higher than the last one
        // taken, so siblings and their contents are skipped. From a group at level 3 it stops at
        // the nearest row of level 2, then at the nearest of level 1.
        for (TreeItem *p = r->prev; p; p = p->prev)
            if (p->state && p->level < level) {
                if (IsBookRow(p))
                    books.push_back((UCHAR)p->user2);
                level = p->level;
            }
        books.push_back(ROOT_BOOK_ID);
    }
    if (books.empty())
        return;
    WithSubsLocked([&](SubsTree *t) {
        for (UCHAR id : books) {
            // The root is node 0 and is not looked up by id. A book that is no longer in the tree
            // gives null and is passed over.
            SubsNode *n = id == ROOT_BOOK_ID ? (t->nodes && t->count ? t->nodes[0] : nullptr) : FindBook(t, id);
            if (n)
                SortSubscriptionList(n);
        }
    });
    ThreadProcessGroupData(nullptr, nullptr, 0, 0xd0);
}

// Ids are gathered before the questions, so no row pointer is used after a box has been open.
void DeleteBooks(HWND client)
{
    std::vector<UCHAR> books;
    TreeInfo *info = InfoOf(SubsView());
    if (!info)
        return;
    // A context row overrides the selection entirely: if it is not a book nothing is deleted, even
    // when books are selected.
    if (info->context) {
        if (IsBookRow(info->context))
            books.push_back((UCHAR)info->context->user2);
    } else {
        for (LONG i = 0; i < info->selectionCount; ++i)
            if (IsBookRow(info->selection[i]))
                books.push_back((UCHAR)info->selection[i]->user2);
    }
    if (books.empty())
        return;
    if ((Globals.confirmations[1] & CONFIRM1_DELETE_BOOK) &&
        !Ask(client, "Are you SURE you want to delete the selected book(s)?", "Really delete book?"))
        return;
    // Asked whatever the confirmation settings are. The answer decides about the groups' data, not
    // about the deletion: the books go in either case, and the button's id is passed on as it is.
    ULONG answer =
        ShowOwnedBox(client,
                     "Do you want to remove all tasks and data files associated with any groups inside the selected "
                     "book(s)?",
                     "Remove group data?", MB_YESNO | MB_QUERY | MB_MOVEABLE);
    for (UCHAR b : books)
        DeleteBook(b, answer);
    ThreadProcessGroupData(nullptr, nullptr, 0, 0xd0);
}

// Book 0 means none found, which works because IsBookRow accepts only ids above 0. The dialog
// takes one book, so with several selected the last one in the selection is used.
void RenameChosenBook(void)
{
    TreeInfo *info = InfoOf(SubsView());
    if (!info)
        return;
    UCHAR book = 0;
    if (info->context) {
        if (IsBookRow(info->context))
            book = (UCHAR)info->context->user2;
    } else {
        for (LONG i = 0; i < info->selectionCount; ++i)
            if (IsBookRow(info->selection[i]))
                book = (UCHAR)info->selection[i]->user2;
    }
    if (book)
        RunBookDialog(DLG_RENAMEBOOK, book);
}

// Runs one task command on the current server in two steps: the change row by row under the task
// manager's mutex, then the redraw and status work its kind needs after the mutex is released.
void TaskCommand(ULONG id)
{
    const LONG server = (LONG)CurrentServer;
    HWND queue = QueueTree(server);
    HWND conns = ConnectionTree(server);
    ProcessManagerState *state = QueryProcessManagerState();
    if (!state)
        return;
    // Only 23001 acts on connections; the other commands, including 18021, take their rows from
    // the queue.
    std::vector<TreeItem *> rows = Collect(id == 23001 ? conns : queue, 0);
    if (rows.empty())
        return;
    ULONG took = state->mutex ? MutexRequest(state->mutex, __FILE__, __LINE__) : 0;
    for (TreeItem *r : rows) {
        switch (id) {
        case 16001:
            KillTaskByItem(state, r);
            break;
        case 16009:
            MoveTaskUp(state, r);
            break;
        case 16010:
            MoveTaskDown(state, r);
            break;
        case 16012:
            MoveTaskToTop(state, r);
            break;
        case 16013:
            MoveTaskToBottom(state, r);
            break;
        case 18021:
            StopTask(state, r);
            break;
        case 23001:
            StopConnectionsForItem(state, r);
            break;
        default:
            // The remaining numbers carry the target server: 16028 moves the post to server 3.
            // ControlPanelCommand has already checked the range.
            TransferPostTask(r, (LONG)(id - 16025));
            break;
        }
    }
    if (took)
        MutexRelease(state->mutex, __FILE__, __LINE__);
    switch (id) {
    case 16001:
        if (conns)
            RecountTreeRows(conns, 0);
        if (queue)
            RecountTreeRows(queue, 0);
        RefreshTaskStatus();
        UpdateMainTaskStatus();
        RecheckGroupTaskStates();
        break;
    case 16009:
    case 16010:
    case 16012:
    case 16013:
        if (queue) {
            RecountTreeRows(queue, 0);
            // Posted rather than sent, so the tree handles it after this command has returned to
            // the message loop.
            WinPostMsg(queue, WM_SIZE, 0, 0);
        }
        break;
    case 18021:
    case 23001:
        if (conns)
            RecountTreeRows(conns, 0);
        if (queue)
            RecountTreeRows(queue, 0);
        break;
    default:
        SavePostQueue();
        RefreshTaskStatus();
        UpdateMainTaskStatus();
        RecheckGroupTaskStates();
        break;
    }
}

// Hands all chosen rows over in a single call, unlike TaskCommand, which works row by row. Both
// the queue and the connection tree are recounted afterwards.
void ExecuteNow(void)
{
    const LONG server = (LONG)CurrentServer;
    ProcessManagerState *state = QueryProcessManagerState();
    HWND queue = QueueTree(server);
    std::vector<TreeItem *> rows = Collect(queue, 0);
    if (!state || rows.empty())
        return;
    ULONG took = state->mutex ? MutexRequest(state->mutex, __FILE__, __LINE__) : 0;
    ExecuteTasksNow(state, rows.data(), (LONG)rows.size());
    if (took)
        MutexRelease(state->mutex, __FILE__, __LINE__);
    for (HWND t : {queue, ConnectionTree(server)})
        if (t) {
            RecountTreeRows(t, 0);
            WinPostMsg(t, WM_SIZE, 0, 0);
        }
}

// The menu belongs to the frame, the client's parent. The flag flips even when no menu is found;
// only the check mark is then left out.
void ToggleHeaderTrace(HWND client)
{
    SemLogEnabled = SemLogEnabled ? 0 : 1;
    HWND frame = WinQueryWindow(client, QW_PARENT);
    HWND menu = frame ? WinWindowFromID(frame, FID_MENU) : NULLHANDLE;
    if (menu)
        SemLogEnabled ? CtlMenuCheckItem(menu, 26001) : CtlMenuUncheckItem(menu, 26001);
}

} // namespace

extern "C" {

UCHAR QueryTargetBookId(void)
{
    TreeInfo *info = InfoOf(SubsView());
    if (!info)
        return ROOT_BOOK_ID;
    TreeItem *row = info->context ? info->context
                                  : (info->selectionCount > 0 && info->selection ? info->selection[0] : nullptr);
    if (!row)
        return ROOT_BOOK_ID;
    if (IsBookRow(row))
        return (UCHAR)row->user2;
    // The nearest book above with a lower level encloses the row. For a group at level 1 that
    // follows a book at level 1 the test fails, since 1 is not below 1, and the root is returned.
    for (TreeItem *p = row->prev; p; p = p->prev)
        if (p->state && IsBookRow(p) && p->level < row->level)
            return (UCHAR)p->user2;
    return ROOT_BOOK_ID;
}

// The result is 1 for every command, also for one that was refused or did nothing, so it tells
// only that the message was handled.
ULONG ControlPanelCommand(HWND client, USHORT command)
{
    const ULONG id = command;
    switch (id) {
    case 12018:
        ManualSubscribe(QuerySelectedBookId());
        break;
    case 12020:
        SortAll();
        break;
    case 12021:
        RunBookDialog(DLG_ADDBOOK, QueryTargetBookId());
        break;
    case 12023:
        SortChosen();
        break;
    case 13001:
        GroupTasks(CMD_ALL_HEADERS);
        break;
    case 13002:
        GroupTasks(CMD_NEW_HEADERS);
        break;
    case 13003:
        GroupTasks(CMD_ALL_BODIES);
        break;
    case 16020:
        GroupTasks(CMD_CATCH_UP);
        break;
    case 16018:
        AllGroups(client, 0x840, 0, CONFIRM0_GET_ALL_HEADERS,
                  "Are you sure you want to retrieve new headers for all groups?", "Retrieve all headers?");
        break;
    case 16022:
        AllGroups(client, 0x4040, 0, CONFIRM0_GET_ALL_HEADERS,
                  "Are you sure you want to retrieve all headers for all groups?", "Retrieve all headers?");
        break;
    case 16019:
        AllGroups(client, 0x1040, 1, CONFIRM1_GET_ALL_BODIES,
                  "Are you sure you want to retrieve all bodies in all groups?", "Retrieve all bodies?");
        break;
    case 16021:
        AllGroups(client, 0x2040, 1, CONFIRM1_CATCHUP_ALL, "Are you sure you want to catch up on all groups?",
                  "Catch up all groups");
        break;
    case 18006:
        MarkGroups(client, 1);
        break;
    case 18010:
        MarkGroups(client, 0);
        break;
    case 18763:
        RunBookDialog(DLG_USERGROUP, QueryTargetBookId());
        break;
    case 21001:
        DeleteData(client, true);
        break;
    case 21002:
        DeleteData(client, false);
        break;
    case 21102:
        DeleteBooks(client);
        break;
    case 21103:
        RenameChosenBook();
        break;
    case 16001:
    case 16009:
    case 16010:
    case 16012:
    case 16013:
    case 18021:
    case 23001:
        TaskCommand(id);
        break;
    case 16014:
        ExecuteNow();
        break;
    case 26001:
        ToggleHeaderTrace(client);
        break;
    case 26002:
        SemMonitorOpen();
        break;
    default:
        if (id >= 16025 && id <= 16125) {
            // Numbers in this range without a matching server are swallowed here and do not reach
            // HandleMenuCommand.
            if (id - 16025 < MAX_SERVERS)
                TaskCommand(id);
        } else if (id >= 27002 && id <= 27102) {
            SelectServerRow((LONG)(id - 27002));
        } else {
            HandleMenuCommand(client, id);
        }
        break;
    }
    // Must stay behind the switch: the helpers read the context row, and dropping it earlier would
    // make them act on the selection instead.
    DropContextRows();
    return 1;
}

}
