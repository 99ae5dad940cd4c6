/* Inside the task manager: the state, its lock, the task rows and the texts shared by the
 * queue, the hand-over, the views and the progress texts. */
#ifndef QUILLET_PCSMGRINT_H
#define QUILLET_PCSMGRINT_H

#include <functional>

#include "dynalloc/mutex.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/serverflags.h"

extern ProcessManagerState PcsState;

/* Work that must not run while the calling thread holds the task manager's mutex: messages sent
 * to the group windows and boxes (the windows' thread takes the mutex to build its status texts,
 * so a send under it deadlocks). Run at once when the thread does not hold the mutex; otherwise
 * kept, in order, until its outermost holder releases it (PcsLock). */
void AfterPcsUnlock(std::function<void()> work);
/* Runs what AfterPcsUnlock kept, when the calling thread no longer holds the mutex (the mutex's
 * release hook). */
void RunAfterPcsUnlock();
/* A group-window notification through AfterPcsUnlock (the list is copied). */
void NotifyGroupWindowsUnlocked(const char *key, LONG server, const BYTE *list, ULONG length, ULONG msg);

/* Takes the process-manager mutex unless the thread holds it already; releases only what it took. */
class PcsLock {
public:
    explicit PcsLock(ProcessManagerState *s = &PcsState) : m(s->mutex), got(m ? MUTEX_REQUEST(m) : 0) {}
    ~PcsLock() { Release(); }
    void Release()
    {
        if (got)
            MUTEX_RELEASE(m); /* its release hook runs what AfterPcsUnlock kept */
        got = 0;
    }
    PcsLock(const PcsLock &) = delete;
    PcsLock &operator=(const PcsLock &) = delete;

private:
    HMTX m;
    ULONG got;
};

/* A server index that may be used for a queue (0 to 14). */
inline bool ValidServer(LONG s) { return s >= 0 && s < TASK_SERVERS; }
inline bool ServerDefined(LONG s) { return ValidServer(s) && (QueryServerFlags(s) & SERVER_DEFINED); }
inline bool ValidKind(LONG k) { return k >= 0 && k < TASK_KINDS; }

/* Texts of a task: the group key its parameter starts with (null when none), the subject of a
 * post, mail or cancel, the Description of its row. */
const char *TaskGroupKey(const TaskRecord *task);
const char *TaskSubject(const TaskRecord *task);
/* label: the group's alias to show instead of its name (null or empty: the name). */
void TaskDescription(const TaskRecord *task, char *out, size_t size, const char *label = nullptr);
/* The Description text of a task's row as it stands (the task's own text when it has no row). */
void RowDescription(const TaskRecord *task, char *out, size_t size);

/* Queue Manager rows (nothing happens for a server without a tree). Row data:
 * Active {bitmap, mask}, Description char[257], Status char[82]. */
#define QROW_DESC 257
#define QROW_STATUS 82
#pragma pack(push, 1)
typedef struct _QueueRowData {
    ULONG bitmap;
    ULONG mask;
    CHAR description[QROW_DESC];
    CHAR status[QROW_STATUS];
} QueueRowData;
typedef struct _ConnRowData {
    CHAR activity[257];
    CHAR limitedTo[42];
} ConnRowData;
#pragma pack(pop)
#define ROW_ACTIVE_NONE 0
#define ROW_ACTIVE_QUEUED 1
#define ROW_ACTIVE_RUNNING 2
void FillQueueRow(QueueRowData *row, ULONG active, const char *description, const char *status, bool node);
struct _TreeItem *CreateTaskItem(ProcessManagerState *state, const QueueRowData *data, LONG server, LONG kind,
                                 ULONG flags);
void PlaceTaskItem(ProcessManagerState *state, struct _TreeItem *row, LONG server, LONG kind, ULONG flags);
void SetQueueRow(LONG server, struct _TreeItem *row, ULONG active, const char *description, const char *status);
void DeleteQueueRow(LONG server, struct _TreeItem *row, ULONG recount);
void SetConnectionActivity(ConnectionSlot *slot, const char *text);
HWND QueueTree(LONG server);
HWND ConnectionTree(LONG server);
/* The queued texts of a task's row, as when it was added. */
void WriteQueuedRow(TaskRecord *task);

/* Queue links and the pool record, for callers that hold the mutex. */
void UnlinkLocked(ProcessManagerState *state, TaskRecord *task);
void ReleaseTaskRecord(ProcessManagerState *state, TaskRecord *task);

/* The retrieve-or-decode task's request (request.cpp). */
LONG RequestKind(const void *param);
ULONG RequestParamSize();
LONG ChooseRequestServer(void *param, LONG server);
void *CopyRequest(const void *param, ULONG size);
void CreateRequestRows(ProcessManagerState *state, TaskRecord *task, ULONG flags);
void WriteQueuedRequestRows(TaskRecord *task);
const char *RequestGroupKey(const TaskRecord *task);
bool RequestConcerns(const TaskRecord *t, const char *key, LONG number, LONG *itemOut);
void NotifyRequestItems(TaskRecord *task, ULONG first, ULONG second);
void FreeRequestParam(TaskRecord *task);

/* Views and menus (views.cpp, menus.cpp). */
void CreateServerWindows();
void CreateServerTrees(LONG server);
void DestroyServerWindows();
void CreatePopupMenus();
void ResetServerMenuRegistry();
void RefillAllServerMenus();
void SetupQueueColumns(HWND tree);
void SetupConnectionColumns(HWND tree);
void AddQueueRootItems(LONG server, bool news);
/* The progress text of one task (queued when slot is null). */
void TaskProgressText(const TaskRecord *t, const ConnectionSlot *slot, char *out, size_t size);

/* Releases a parameter that a refused command would have taken over. */
void ReleaseTakenParam(LONG command, void *param);

#endif
