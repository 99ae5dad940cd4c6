/* LockedWait: how a window waits for a busy group. It polls the group's mutex for 1.5 s while
 * the window system keeps dispatching, then shows the modal "Header data is locked" dialog,
 * which retries every 100 ms until the lock is free or the user cancels. One wait per window. */
#include "dblock/lockdata.h"
#include "dblock/groupindex.h"
#include "dblock/lockedwait.h"
#include "dblock/storehooks.h"
#include "dynalloc/mutex.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "profile/endprogram.h"

#include <pm/kernel.h>
#include <pm/win.h>

#include <cstdlib>

static HWND WaitOwners[LOCKED_WAIT_OWNERS];

extern "C" int LockedWaitPoll(HMTX mutex)
{
    APIRET rc = MutexRequestTimeout(mutex, SEM_IMMEDIATE_RETURN, __FILE__, __LINE__);
    if (rc == NO_ERROR)
        return 1;
    if (rc == ERROR_TIMEOUT)
        return 0;
    LogOut(LOG_ERROR, "[ARTWND] (LOCKEDWAIT) Error requesting semaphore %d", (int)rc);
    return -1;
}

extern "C" unsigned long long LockedWaitElapsed(const QWORD *start, const QWORD *now)
{
    /* The whole 64-bit count: the low word alone wraps, and then a difference of low words (or
     * the low word of now) is not the time that has passed. */
    unsigned long long from = ((unsigned long long)start->ulHi << 32) | start->ulLo;
    unsigned long long to = ((unsigned long long)now->ulHi << 32) | now->ulLo;
    return to >= from ? to - from : 0;
}

static int AddOwner(HWND owner)
{
    for (HWND h : WaitOwners)
        if (h == owner)
            return 0; /* a wait for this window is already running */
    for (HWND &h : WaitOwners)
        if (!h) {
            h = owner;
            return 1;
        }
    LogOut(LOG_ERROR, "[DBLOCK] Too many windows waiting for header data");
    return 0;
}

static void RemoveOwner(HWND owner)
{
    for (HWND &h : WaitOwners)
        if (h == owner) {
            h = NULLHANDLE;
            return;
        }
}

extern "C" ULONG LockedWait(const char *key, const char *operation, HMTX mutex)
{
    if (!mutex)
        return 0;
    HWND owner = FindArticleWindow(key);
    if (!owner)
        owner = hdlQueryClient();
    if (!owner)
        owner = HWND_DESKTOP; /* no control panel yet: the dialog belongs to the desktop */
    if (!AddOwner(owner))
        return 0;
    ULONG freq = 0;
    QWORD start{}, now{};
    DosTmrQueryFreq(&freq);
    DosTmrQueryTime(&start);
    for (;;) {
        int r = LockedWaitPoll(mutex);
        if (r != 0) {
            RemoveOwner(owner);
            return r > 0 ? 1 : 0;
        }
        DosTmrQueryTime(&now);
        if (LockedWaitElapsed(&start, &now) * 2 >= (unsigned long long)freq * 3)
            break;
        int pumped = LockedWaitPump();
        if (pumped < 0)
            EndProgram(0); /* WM_QUIT */
        if (pumped == 0)
            DosSleep(1);
    }
    ULONG result = RunLockedWaitDialog(owner, GroupKeyName(key), operation ? operation : "", mutex);
    RemoveOwner(owner);
    return result;
}
