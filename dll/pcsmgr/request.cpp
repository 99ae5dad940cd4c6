/* The retrieve-or-decode task (501): its request record copied into the task, its rows (one per
 * article under the task's row), the group windows told which articles wait, the searches by
 * article, and its stored form in OFFLINE.DAT. */
#include "pcsmgr/pcsmgrint.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <strings.h>
#include <vector>

#include "artwnd/artreq.h"
#include "artwnd/wndhooks.h"
#include "dblock/groupindex.h"
#include "dblock/storebytes.h"
#include "dblock/storehooks.h"
#include "dynalloc/dynalloc.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "treeview/treeview.h"

// The command is tested before the cast because the parameter of another command has another
// layout. Null therefore means either another command or a request without its parameter.
static ArticleRequest *RequestOf(const TaskRecord *t)
{
    return t->command == CMD_RETRIEVE ? static_cast<ArticleRequest *>(t->param) : nullptr;
}

const char *RequestGroupKey(const TaskRecord *t)
{
    ArticleRequest *r = RequestOf(t);
    return r ? r->groupKey : nullptr;
}

/* The Description of a part's own row: its text without "Decoding article " (17 characters). */
static const char *PartRowText(const ArticleRequestPart *p)
{
    // The count stays inside the field even without a NUL. "Decoding article a.zip" has 22
    // characters and gives "a.zip"; 17 or fewer give an empty text.
    size_t n = strnlen(p->description, sizeof p->description);
    return n > 17 ? p->description + 17 : "";
}

// Used for the task's row with the request's total and for each article's row with its own lines:
// 120 gives "0% [0/120] lines decoded (Queued)".
static void QueuedStatus(char *out, size_t size, ULONG lines)
{
    snprintf(out, size, "0%% [0/%lu] lines decoded (Queued)", (unsigned long)lines);
}

// Each article gets the first message and then the second before the next article's turn; 0 as
// second sends one message only. While the thread holds the mutex the messages are kept back, in
// this order, until it is released.
void NotifyRequestItems(TaskRecord *task, ULONG first, ULONG second)
{
    ArticleRequest *r = RequestOf(task);
    if (!r || !r->parts)
        return;
    for (LONG i = 0; i < r->partCount; ++i) {
        const ArticleRequestPart &p = r->parts[i];
        NotifyGroupWindowsUnlocked(r->groupKey, task->server, p.locations, p.locationsLength, first);
        if (second)
            NotifyGroupWindowsUnlocked(r->groupKey, task->server, p.locations, p.locationsLength, second);
    }
}

// The parts go first, as they can be reached only through the record. The pointer is then cleared,
// so a second call finds nothing to free.
void FreeRequestParam(TaskRecord *task)
{
    ArticleRequest *r = RequestOf(task);
    if (!r)
        return;
    FreeArticleRequestParts(r);
    DynAllocFree(r);
    task->param = nullptr;
}

/* Builds the rows of a new or requeued request and tells the group windows its articles wait. */
static void RequestRows(ProcessManagerState *state, TaskRecord *task, ULONG flags, bool create)
{
    // The task must be a CMD_RETRIEVE one with its parameter in place: r is used below without a
    // test.
    ArticleRequest *r = RequestOf(task);
    HWND tree = QueueTree(task->server);
    char status[QROW_STATUS];
    QueuedStatus(status, sizeof status, r->totalLines);
    const char *first = r->partCount > 0 && r->parts ? r->parts[0].description : "";
    // A requeued task keeps its rows and only their contents are reset; new rows are made only for
    // a new task, and only when the server has a tree.
    if (!create)
        SetQueueRow(task->server, task->row, ROW_ACTIVE_QUEUED, first, status);
    else if (tree) {
        QueueRowData row;
        FillQueueRow(&row, ROW_ACTIVE_QUEUED, first, status, false);
        task->row = AddTreeItem(&row, 0, 0, tree);
    }
    // Only a request for several articles gets rows below its own. A single article is represented
    // by the task's row, and its queueRow is not set here.
    if (r->partCount > 1 && r->parts) {
        // The same condition guards the begin, the adding of each row and the end, so the calls
        // stay paired and no article's row is added without a parent.
        if (create && tree && task->row)
            BeginTreeChildren(tree);
        for (LONG i = 0; i < r->partCount; ++i) {
            ArticleRequestPart &p = r->parts[i];
            char partStatus[QROW_STATUS];
            QueuedStatus(partStatus, sizeof partStatus, p.lines);
            if (create && tree && task->row) {
                QueueRowData row;
                FillQueueRow(&row, ROW_ACTIVE_QUEUED, PartRowText(&p), partStatus, false);
                p.queueRow = AddTreeItem(&row, 0, 0, tree);
            } else if (!create && p.queueRow)
                SetQueueRow(task->server, static_cast<TreeItem *>(p.queueRow), ROW_ACTIVE_QUEUED, PartRowText(&p),
                            partStatus);
            // Sent whether or not there is a tree, since the group windows mark their waiting
            // articles independently of the Queue Manager.
            NotifyGroupWindowsUnlocked(r->groupKey, task->server, p.locations, p.locationsLength, WM_ARTICLEQUEUED);
        }
        if (create && tree && task->row)
            EndTreeChildren(tree);
    } else if (r->partCount == 1 && r->parts)
        NotifyGroupWindowsUnlocked(r->groupKey, task->server, r->parts[0].locations, r->parts[0].locationsLength,
                           WM_ARTICLEQUEUED);
    // Placed last, once the row has its children. A requeued row is not placed again here.
    if (create && task->row)
        PlaceTaskItem(state, task->row, task->server, task->kind, flags);
}

void CreateRequestRows(ProcessManagerState *state, TaskRecord *task, ULONG flags)
{
    RequestRows(state, task, flags, true);
}

void WriteQueuedRequestRows(TaskRecord *task)
{
    // The flags matter only for placing a new row, which does not happen on this path.
    RequestRows(&PcsState, task, 0, false);
}

/* Copies the caller's request into a pooled block: the parts now belong to the task. */
void *CopyRequest(const void *param, ULONG size)
{
    if (!param || size < sizeof(ArticleRequest))
        return nullptr;
    // Taken from DynAlloc because FreeRequestParam gives the record back with DynAllocFree.
    auto *copy = static_cast<ArticleRequest *>(DynAlloc(sizeof(ArticleRequest)));
    // A shallow copy: both records now point to the same parts, so after a success the caller may
    // release its own record but not the parts. When null is returned nothing has changed hands.
    if (copy)
        std::memcpy(copy, param, sizeof(ArticleRequest));
    return copy;
}

ULONG RequestParamSize() { return sizeof(ArticleRequest); }

// A missing parameter counts as an article request.
LONG RequestKind(const void *param)
{
    auto *r = static_cast<const ArticleRequest *>(param);
    return r && r->decode ? KIND_BINARY : KIND_ARTICLE;
}

/* A user group's retrieval needs a server: the user chooses one in its group window. -1 when
 * the command must be refused. */
LONG ChooseRequestServer(void *param, LONG server)
{
    auto *r = static_cast<ArticleRequest *>(param);
    // The server passes through unchanged when there is no request, when one was chosen before, or
    // when the group is not a user group.
    if (!r || r->serverChosen != 0 || !IsUserGroup(r->groupKey))
        return server;
    HWND window = FindArticleWindow(r->groupKey);
    if (!window)
        return -1;
    LONG chosen = ChooseDownloadServer(window);
    if (chosen < 0)
        return -1;
    // Marked in the caller's record, so a later pass with it skips the dialog. A cancelled dialog
    // leaves the mark at 0, and the next attempt asks again.
    r->serverChosen = 1;
    return chosen;
}

// The test narrows step by step: a null key accepts every request, -1 as number accepts every
// article of the group, and otherwise a part must carry the number. itemOut is written only in
// that last case. Group names are compared without regard to case.
bool RequestConcerns(const TaskRecord *t, const char *key, LONG number, LONG *itemOut)
{
    ArticleRequest *r = RequestOf(t);
    if (!r)
        return false;
    if (!key)
        return true;
    if (strcasecmp(r->groupKey, key) != 0)
        return false;
    if (number == -1)
        return true;
    for (LONG i = 0; r->parts && i < r->partCount; ++i)
        if ((LONG)r->parts[i].number == number) {
            if (itemOut)
                *itemOut = i;
            return true;
        }
    return false;
}

// Unlike RequestConcerns, this searches the location lists and does not compare the request's own
// group key, so an article can also be found under another group that its list names.
static bool RequestHolds(const TaskRecord *t, const char *key, LONG number)
{
    ArticleRequest *r = RequestOf(t);
    if (!r || !r->parts)
        return false;
    for (LONG i = 0; i < r->partCount; ++i)
        if (ArticleListContains(key, number, r->parts[i].locations, r->parts[i].locationsLength))
            return true;
    return false;
}

// Searches the server's queues first and then the slots. A null slot with a task returned means it
// is waiting. The lock ends with the call, so a caller that goes on reading the record must hold
// the mutex itself.
extern "C" TaskRecord *FindArticleTask(ProcessManagerState *state, LONG server, const char *key, LONG number,
                                       ConnectionSlot **slotOut)
{
    if (slotOut)
        *slotOut = nullptr;
    if (!state || !ValidServer(server))
        return nullptr;
    PcsLock lock(state);
    for (LONG k = 0; k < TASK_KINDS; ++k)
        for (TaskRecord *t = state->head[server][k]; t; t = t->next)
            if (RequestHolds(t, key, number))
                return t;
    for (auto &slot : state->slots)
        if (SlotInUse(&slot) && slot.server == server && slot.current &&
            RequestHolds(slot.current, key, number)) {
            if (slotOut)
                *slotOut = &slot;
            return slot.current;
        }
    return nullptr;
}

// Returns 8 when the article waits in a queue, 32 when a connection is working on it and 0
// otherwise, including for an invalid server.
extern "C" ULONG QueryArticleQueueState(const char *key, LONG server, ULONG number)
{
    ProcessManagerState *state = &PcsState;
    if (!state->pool || !ValidServer(server))
        return 0;
    PcsLock lock(state);
    // RequestKind gives requests only these two kinds, so the other queues need no search.
    for (LONG k : {KIND_ARTICLE, KIND_BINARY})
        for (TaskRecord *t = state->head[server][k]; t; t = t->next)
            if (RequestHolds(t, key, (LONG)number))
                return 8;
    // Limits the count to MAX_CONNECTIONS before it is used to index the slots.
    LONG open = state->openConnections < MAX_CONNECTIONS ? state->openConnections : MAX_CONNECTIONS;
    for (LONG i = 0; i < open; ++i) {
        ConnectionSlot &slot = state->slots[i];
        if (SlotInUse(&slot) && slot.server == server && slot.current &&
            RequestHolds(slot.current, key, (LONG)number))
            return 32;
    }
    return 0;
}

/* ---- Stored form --------------------------------------------------------------------------- */

void AppendRequestRecord(const TaskRecord *task, std::vector<BYTE> &out)
{
    // Writes the size field, the request block, all part records and then all location lists.
    // ReadRequestRecord relies on this order.
    ArticleRequest *r = RequestOf(task);
    BYTE size[4];
    // A size of 0 stands for a task without a request, and the reader accepts it as such.
    PutU32(size, 0, r ? ARTICLE_REQUEST_SIZE : 0);
    out.insert(out.end(), size, size + 4);
    if (!r)
        return;
    BYTE block[ARTICLE_REQUEST_SIZE];
    // A copy, so that the stored count can be set to 0 when the parts are missing without changing
    // the task; the count must match the part records that follow.
    ArticleRequest shown = *r;
    if (!r->parts)
        shown.partCount = 0;
    ArticleRequestToBytes(&shown, block);
    out.insert(out.end(), block, block + ARTICLE_REQUEST_SIZE);
    for (LONG i = 0; i < shown.partCount; ++i) {
        BYTE part[ARTICLE_REQUEST_PART_SIZE];
        ArticleRequestPartToBytes(&r->parts[i], part);
        out.insert(out.end(), part, part + ARTICLE_REQUEST_PART_SIZE);
    }
    for (LONG i = 0; i < shown.partCount; ++i)
        if (r->parts[i].locations)
            out.insert(out.end(), r->parts[i].locations, r->parts[i].locations + r->parts[i].locationsLength);
}

// With queued set, the parts have passed to a task and only the record is released. It uses free
// because ReadRequestRecord gets the record from calloc, not from DynAlloc.
void FreeReadRequest(void *param, bool queued)
{
    auto *r = static_cast<ArticleRequest *>(param);
    if (!r)
        return;
    if (!queued)
        FreeArticleRequestParts(r);
    free(r);
}

// Reads what AppendRequestRecord wrote after the size field, which the caller passes in as size.
// *at must not exceed length. It moves only when a request was read completely; on failure it
// keeps its value and *param stays null.
int ReadRequestRecord(const BYTE *data, size_t length, size_t *at, ULONG size, void **param, ULONG *paramSize)
{
    *param = nullptr;
    *paramSize = 0;
    if (size == 0)
        return 1;
    if (size != ARTICLE_REQUEST_SIZE || length - *at < ARTICLE_REQUEST_SIZE)
        return 0;
    size_t p = *at;
    auto *r = static_cast<ArticleRequest *>(calloc(1, sizeof(ArticleRequest)));
    if (!r)
        return 0;
    ArticleRequestFromBytes(data + p, r);
    p += ARTICLE_REQUEST_SIZE;
    // Dividing the remaining bytes avoids a multiplication that could overflow, and settles that
    // every part record lies within the data before memory is requested for them.
    if (r->partCount < 0 || (size_t)r->partCount > (length - p) / ARTICLE_REQUEST_PART_SIZE) {
        free(r);
        return 0;
    }
    if (r->partCount > 0) {
        r->parts = static_cast<ArticleRequestPart *>(DynAlloc((ULONG)(r->partCount * sizeof(ArticleRequestPart))));
        if (!r->parts) {
            free(r);
            return 0;
        }
        std::memset(r->parts, 0, r->partCount * sizeof(ArticleRequestPart));
    }
    LONG parts = r->partCount;
    for (LONG i = 0; i < parts; ++i, p += ARTICLE_REQUEST_PART_SIZE)
        ArticleRequestPartFromBytes(data + p, &r->parts[i]);
    for (LONG i = 0; i < parts; ++i) {
        ArticleRequestPart &part = r->parts[i];
        // p cannot exceed length here: the part records were checked above and each list is
        // checked before p moves past it. A single list may hold at most 65536 bytes.
        if (part.locationsLength > length - p || part.locationsLength > 65536) {
            r->partCount = i; /* the lists read so far are released with the parts */
            // If the third of four lists is bad, entries 2 and 3 are cleared and only lists 0 and
            // 1 are left to release.
            for (LONG j = i; j < parts; ++j)
                r->parts[j].locations = nullptr;
            r->partCount = parts;
            FreeReadRequest(r, false);
            return 0;
        }
        // The extra byte holds the closing NUL and also gives an empty list a block of its own.
        part.locations = static_cast<BYTE *>(DynAlloc(part.locationsLength + 1));
        if (!part.locations) {
            FreeReadRequest(r, false);
            return 0;
        }
        std::memcpy(part.locations, data + p, part.locationsLength);
        part.locations[part.locationsLength] = 0;
        p += part.locationsLength;
    }
    *at = p;
    *param = r;
    *paramSize = sizeof(ArticleRequest);
    return 1;
}

extern "C" void SetRequestItemStatus(TaskRecord *task, LONG item, const char *text)
{
    ArticleRequest *r = task ? RequestOf(task) : nullptr;
    // Requests for a single article have no article rows, so the call does nothing for them.
    if (!r || !r->parts || item < 0 || item >= r->partCount || !r->parts[item].queueRow)
        return;
    SetQueueRow(task->server, static_cast<TreeItem *>(r->parts[item].queueRow), ROW_ACTIVE_RUNNING, nullptr,
                text ? text : "");
}
