// Mutex wrappers with the caller's file and line, the thread starter and the exception handler
// of worker threads. Blocked waits are shown in the semaphore monitor while it is open.
#include "dynalloc/mutex.h"

#include <pm/dlg.h>
#include <pm/win.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "hdl/hdl.h"
#include "log/log.h"
#include "profile/endprogram.h"
#include "resid.h"

ULONG ThreadPriorityClass = PRTYC_REGULAR;

// Where the last successful MutexRequest came from; diagnostic only.
static std::atomic<const char *> g_lastFile{""};
static std::atomic<int> g_lastLine{0};

// The semaphore monitor's window (0 while closed) and its mutex.
static std::atomic<HWND> g_monitorWindow{NULLHANDLE};
static HMTX g_monitorMutex = NULLHANDLE;
static std::once_flag g_monitorOnce;

static TID CurrentThreadId() {
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    DosGetInfoBlocks(&tib, &pib);
    return tib->tib_ptib2->tib2_ultid;
}

extern "C" BOOL ThreadHasMsgQueue(void) {
    MQINFO info;
    return WinQueryQueueInfo(HMQ_CURRENT, &info, sizeof info);
}

// True when the calling thread already owns the mutex.
static bool CallerOwns(HMTX hmtx) {
    PID pid = 0;
    TID owner = 0;
    ULONG count = 0;
    if (DosQueryMutexSem(hmtx, &pid, &owner, &count) != NO_ERROR) return false;
    return count != 0 && owner == CurrentThreadId();
}

static APIRET WaitForMutex(HMTX hmtx, ULONG timeout) {
    return ThreadHasMsgQueue() ? WinRequestMutexSem(hmtx, timeout) : DosRequestMutexSem(hmtx, timeout);
}

extern "C" ULONG MutexRequest(HMTX hmtx, const char *file, int line) {
    if (CallerOwns(hmtx)) return 0;
    APIRET rc = DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN);
    if (rc == ERROR_TIMEOUT) {
        ULONG slot = SemMonitorAddWaiter(hmtx, file, line);
        rc = WaitForMutex(hmtx, SEM_INDEFINITE_WAIT);
        SemMonitorRemoveWaiter(slot);
    }
    if (rc == NO_ERROR) {
        g_lastFile.store(file, std::memory_order_relaxed);
        g_lastLine.store(line, std::memory_order_relaxed);
        return 1;
    }
    LogOut(LOG_ERROR, "[DYNALLOC] Error %d requesting mutex semaphore on line %d of %s", (int)rc, line, file);
    LogOut(LOG_ERROR, "[DYNALLOC] Last successful request from %s line %d",
           g_lastFile.load(std::memory_order_relaxed), g_lastLine.load(std::memory_order_relaxed));
    return 0;
}

extern "C" APIRET MutexRequestTimeout(HMTX hmtx, ULONG timeout, const char *file, int line) {
    APIRET rc = DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN);
    if (rc != ERROR_TIMEOUT) return rc;
    ULONG slot = SemMonitorAddWaiter(hmtx, file, line);
    rc = WaitForMutex(hmtx, timeout);
    SemMonitorRemoveWaiter(slot);
    return rc;
}

static std::atomic<HMTX> g_hookMutex{NULLHANDLE};
static std::atomic<void (*)(void)> g_releaseHook{nullptr};

extern "C" void MutexSetReleaseHook(HMTX hmtx, void (*hook)(void)) {
    g_releaseHook.store(hook);
    g_hookMutex.store(hook ? hmtx : NULLHANDLE);
}

extern "C" ULONG MutexRelease(HMTX hmtx, const char *file, int line) {
    APIRET rc = DosReleaseMutexSem(hmtx);
    if (rc != NO_ERROR)
        return (ULONG)LogOut(LOG_ERROR, "[DYNALLOC] Error %d releasing semaphore on line %d of %s", (int)rc, line, file);
    if (hmtx == g_hookMutex.load() && !CallerOwns(hmtx))
        if (void (*hook)(void) = g_releaseHook.load()) hook();
    return 0;
}

extern "C" ULONG MutexRequestDispatching(HWND hwnd, HMTX hmtx) {
    if (CallerOwns(hmtx)) return 0;
    HAB hab = WinQueryAnchorBlock(hwnd);
    for (;;) {
        APIRET rc = DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN);
        if (rc == NO_ERROR) return 1;
        if (rc != ERROR_TIMEOUT) {
            LogOut(LOG_ERROR, "[DYNALLOC] Error requesting semaphore %d", (int)rc);
            return 0;
        }
        // Keep the window alive while the lock is busy: one message, or a 1 ms rest.
        QMSG qmsg;
        if (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
            if (qmsg.msg == WM_QUIT) EndProgram(0);
            WinDispatchMsg(hab, &qmsg);
        } else {
            DosSleep(1);
        }
    }
}

extern "C" TID StartThread(ULONG /*stackSize*/, PFNTHREAD proc, void *arg) {
    // Every thread gets the same stack, whatever its caller asks for. It is created suspended
    // so that it runs its first instruction in the class it is meant for.
    TID tid = 0;
    if (DosCreateThread(&tid, proc, arg, CREATE_SUSPENDED, THREAD_STACK_SIZE) != NO_ERROR) return (TID)-1;
    DosSetPriority(PRTYS_THREAD, ThreadPriorityClass, 0, tid);
    if (ThreadPriorityClass == PRTYC_IDLETIME) DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, PRTYD_MAXIMUM, tid);
    DosResumeThread(tid);
    return tid;
}

extern "C" ULONG MyTermHandler(PEXCEPTIONREPORTRECORD report, PEXCEPTIONREGISTRATIONRECORD,
                               PCONTEXTRECORD, PVOID) {
    // Commits a reserved page on its first touch; everything else goes to the next handler.
    if (!report || report->ExceptionNum != XCPT_ACCESS_VIOLATION || !report->ExceptionAddress)
        return XCPT_CONTINUE_SEARCH;
    if (report->cParameters < 2) return XCPT_CONTINUE_SEARCH;
    ULONG_PTR access = report->ExceptionInfo[0];
    ULONG_PTR fault = report->ExceptionInfo[1];
    if ((access != XCPT_READ_ACCESS && access != XCPT_WRITE_ACCESS) || fault == (ULONG_PTR)XCPT_DATA_UNKNOWN)
        return XCPT_CONTINUE_SEARCH;
    ULONG size = 4096, flags = 0;
    if (DosQueryMem((PVOID)fault, &size, &flags) != NO_ERROR) return XCPT_CONTINUE_SEARCH;
    if (flags & (PAG_COMMIT | PAG_FREE)) return XCPT_CONTINUE_SEARCH;
    if (DosSetMem((PVOID)(fault & ~(ULONG_PTR)4095), 4096, PAG_COMMIT | PAG_DEFAULT) != NO_ERROR)
        return XCPT_CONTINUE_SEARCH;
    return XCPT_CONTINUE_EXECUTION;
}

extern "C" HMTX SemMonitorMutex(void) {
    std::call_once(g_monitorOnce, [] { DosCreateMutexSem(nullptr, &g_monitorMutex, 0, FALSE); });
    return g_monitorMutex;
}

// The monitor's waits, by slot (1 to 254; empty text: free). The table is the monitor's own
// record, kept under the monitor mutex; the list box only shows it. No message is sent to the
// dialog while the mutex is held: a thread that waits for it could be the dialog's own.
static std::string g_slotText[255];

// Sent to the dialog after each change of the table: the dialog's thread rebuilds the list from
// it, so that each line and its slot are set together and no line outlives its wait.
#define WM_SEMMON_REFRESH (WM_USER + 1)

static void RefreshMonitor(HWND dialog) {
    if (dialog) WinSendMsg(dialog, WM_SEMMON_REFRESH, 0, 0);
}

extern "C" ULONG SemMonitorAddWaiter(HMTX hmtx, const char *file, int line) {
    PID pid = 0;
    TID owner = 0;
    ULONG count = 0;
    DosQueryMutexSem(hmtx, &pid, &owner, &count);
    char text[512];
    std::snprintf(text, sizeof text, "[%x][%x] Semaphore %x waiting on line %d of %s", (unsigned)CurrentThreadId(),
                  (unsigned)(count ? owner : 0), (unsigned)hmtx, line, file ? file : "");
    HMTX monitor = SemMonitorMutex();
    WaitForMutex(monitor, SEM_INDEFINITE_WAIT);
    HWND dialog = g_monitorWindow.load();
    ULONG slot = 255;
    if (dialog) {
        for (ULONG i = 1; i < 255; ++i) {
            if (g_slotText[i].empty()) {
                g_slotText[i] = text;
                slot = i;
                break;
            }
        }
    }
    DosReleaseMutexSem(monitor);
    if (slot != 255) RefreshMonitor(dialog);
    return slot;
}

extern "C" void SemMonitorRemoveWaiter(ULONG slot) {
    if (slot == 0 || slot >= 255) return;
    HMTX monitor = SemMonitorMutex();
    WaitForMutex(monitor, SEM_INDEFINITE_WAIT);
    g_slotText[slot].clear();
    HWND dialog = g_monitorWindow.load();
    DosReleaseMutexSem(monitor);
    RefreshMonitor(dialog);
}

// Rebuilds the list from the table (the dialog's thread only). A change made while the list is
// being filled (from inside the list's own messages) makes it fill again from the new table.
static void RebuildMonitorList(HWND dialog) {
    static bool filling = false, again = false;
    if (filling) {
        again = true;
        return;
    }
    filling = true;
    HWND list = WinWindowFromID(dialog, DID_SEMMON_LIST);
    do {
        again = false;
        std::string texts[255];
        HMTX monitor = SemMonitorMutex();
        WaitForMutex(monitor, SEM_INDEFINITE_WAIT);
        for (ULONG i = 1; i < 255; ++i) texts[i] = g_slotText[i];
        DosReleaseMutexSem(monitor);
        WinSendMsg(list, LM_DELETEALL, 0, 0);
        for (ULONG i = 1; i < 255 && !again; ++i) {
            if (texts[i].empty()) continue;
            LONG index = LONGFROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(texts[i].c_str())));
            if (index >= 0) WinSendMsg(list, LM_SETITEMHANDLE, MPFROMLONG(index), MPFROMLONG(i));
        }
    } while (again);
    filling = false;
}

extern "C" MRESULT SemMonitorDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        g_monitorWindow.store(hwnd);
        return 0;
    case WM_SEMMON_REFRESH:
        RebuildMonitorList(hwnd);
        return 0;
    case WM_DESTROY: {
        HMTX monitor = SemMonitorMutex();
        WaitForMutex(monitor, SEM_INDEFINITE_WAIT);
        g_monitorWindow.store(NULLHANDLE);
        for (std::string &text : g_slotText) text.clear();
        DosReleaseMutexSem(monitor);
        break;
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            WinDismissDlg(hwnd, DID_OK);
            WinDestroyWindow(hwnd);
            return 0;
        }
        if (SHORT1FROMMP(mp1) == DID_SEMMON_WRITE) return 0; // the button has no effect
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

extern "C" void SemMonitorOpen(void) {
    HMTX monitor = SemMonitorMutex();
    WaitForMutex(monitor, SEM_INDEFINITE_WAIT);
    bool open = g_monitorWindow.load() != NULLHANDLE;
    DosReleaseMutexSem(monitor);
    // Loaded after the mutex is released: the dialog's creation takes it again (WM_INITDLG).
    if (!open) WinLoadDlg(HWND_DESKTOP, hdlQueryClient(), SemMonitorDlgProc, NULLHANDLE, DLG_SEMMONITOR, nullptr);
}
