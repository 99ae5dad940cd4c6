/* Leaving the program and its first start. Closing the control panel asks, saves the task queue
 * and hands the slow part to a shutdown thread: every server goes offline, the control panel
 * stores its layout, every group window closes (each saves its group on the way), every worker
 * thread ends, the print jobs are printed (for at most a minute), and only then is SUBS.DAT
 * saved, under its lock, and the message loop ended. The first start shows the Welcome dialog,
 * which collects the servers and the user's address. */
#include "ctrlpan/cpcmd.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"

#include "artwnd/artjob.h"
#include "dblock/handover.h"
#include "dblock/storehooks.h"
#include "dblock/subs.h"
#include "dynalloc/mutex.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "postwnd/postwin.h"
#include "print/print.h"
#include "profile/layouts.h"
#include "profile/settings.h"
#include "resid.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr ULONG kWelcomeHelp = 10505;
/* How long the shutdown waits for print jobs that wait or run: a printer, a spooler or a group
 * lock that hangs must not keep the program alive. */
constexpr ULONG kPrintJobWaitMs = 60000;
constexpr LONG kWelcomeTextLimit = 128;

/* Set once the exit has been confirmed; never cleared, so that one shutdown runs at most. */
std::atomic<ULONG> g_shutdownStarted{0};
std::atomic<ULONG> g_shutdownFinished{0};
/* Set when the desktop session ends the program (a signal): nothing may wait for an answer. */
std::atomic<ULONG> g_sessionEnding{0};
/* Posted by every group window that goes; made before the shutdown thread starts, so that a
 * window closing before the thread waits is not missed. */
HEV g_windowClosed = NULLHANDLE;

ULONG OpenPostWindowCount(void)
{
    ULONG n = 0;
    for (HWND w : OpenPostWindows)
        if (w)
            ++n;
    return n;
}

ULONG OpenGroupWindowCount(void)
{
    HWND frames[255];
    return QueryArticleWindowFrames(frames, 255);
}

void SaveSubscriptionsLocked(void)
{
    SubsTree *tree = nullptr;
    HEV wait = NULLHANDLE;
    if (!LockSubsData(&tree, &wait)) {
        if (!wait) {
            LogOut(LOG_ERROR, "[EXIT] The subscription list could not be locked: SUBS.DAT not saved");
            return;
        }
        HandOverWaitEvent(wait);
    }
    if (!SaveSubsFile(tree, SUBS_FILE))
        LogOut(LOG_ERROR, "[EXIT] SUBS.DAT could not be saved");
    UnlockSubsData(tree);
}

void CopyField(CHAR *to, size_t size, const char *from)
{
    std::snprintf(to, size, "%s", from);
}

ULONG BeginExit(HWND client, ULONG ask);

} // namespace

extern "C" {

ULONG ShutdownStarted(void) { return g_shutdownStarted.load(); }
ULONG ShutdownFinished(void) { return g_shutdownFinished.load(); }

ULONG PostGroupWindowClosed(void)
{
    if (!g_windowClosed)
        return 0;
    DosPostEventSem(g_windowClosed);
    return 1;
}

ULONG ConfirmExit(HWND client)
{
    return BeginExit(client, 1);
}

ULONG EndSessionExit(HWND client)
{
    g_sessionEnding.store(1);
    return BeginExit(client, 0);
}

ULONG SessionEnding(void) { return g_sessionEnding.load(); }

} // extern "C"

namespace {

/* The exit itself. With ask 0 (the desktop session ends, nobody is there to answer) no question
 * is shown: the queue is saved by its policy without asking, open post windows are given up. */
ULONG BeginExit(HWND client, ULONG ask)
{
    if (ask && (Globals.confirmations[0] & CONFIRM0_SHUTDOWN) &&
        ShowOwnedBox(client, "Are you sure you wish to terminate Quillet/2?", "Shut down Quillet/2?",
                     MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES)
        return 1;
    if (g_shutdownStarted.load())
        return 1;
    if (ProcessMgrSave(ask) != 6)
        return 1;
    if (ask && OpenPostWindowCount() > 0 && (Globals.confirmations[0] & CONFIRM0_CLOSE_UNSENT) &&
        ShowOwnedBox(client,
                     "There are currently post windows open with messages that have not been sent.  Are you SURE "
                     "you want to close Quillet/2 without sending these messages?",
                     "Messages not sent", MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES)
        return 1;
    ULONG expected = 0;
    if (!g_shutdownStarted.compare_exchange_strong(expected, 1))
        return 1;
    if (!g_windowClosed && DosCreateEventSem(nullptr, &g_windowClosed, 0, FALSE) != 0)
        g_windowClosed = NULLHANDLE;
    LogOut(LOG_DEBUG1, "(EXIT) Attempting to close threads");
    if (StartThread(65536, ShutdownThread, nullptr) == (TID)-1) {
        /* Nothing has been closed yet: the program goes on and the user may try again. */
        LogOut(LOG_ERROR, "[EXIT] The shutdown thread could not start");
        if (ask)
            ShowOwnedBox(client, "Quillet/2 could not start shutting down. Please try again.", "Shut down Quillet/2",
                         MB_OK | MB_ERROR | MB_MOVEABLE);
        g_shutdownStarted.store(0);
        return 1;
    }
    LogOut(LOG_DEBUG1, "(EXIT) All threads closed");
    CloseAllGroupWindows();
    return 1;
}

} // namespace

extern "C" {

void ShutdownThread(void *)
{
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 500);
    HWND client = hdlQueryClient();
    TerminateConnections(-1, 0);
    if (client)
        WinSendMsg(client, WM_SAVESETTINGS, 0, 0);
    /* Each group window saves its group on the way out and then posts the event. */
    while (OpenGroupWindowCount() > 0) {
        if (!g_windowClosed) {
            DosSleep(100);
            continue;
        }
        WinWaitEventSem(g_windowClosed, SEM_INDEFINITE_WAIT);
        ULONG posts = 0;
        DosResetEventSem(g_windowClosed, &posts);
    }
    /* Only now the workers: the group windows' last article jobs had to run first. */
    WaitArticleThreads();
    /* A connection can still be opened after the servers went offline above: a close that comes
     * while the start is still going online or queueing its work. Whatever is still running is
     * taken offline again, or the wait would never end. */
    while (!WaitConnectionThreads(1000)) {
        LogOut(LOG_DEBUG1, "(EXIT) Waiting for %ld connection threads", (long)ConnectionThreadsRunning());
        TerminateConnections(-1, 0);
    }
    while (!WaitGroupDataThreads(1000))
        LogOut(LOG_DEBUG1, "(EXIT) Waiting for the group data workers");
    /* The print jobs the user asked for are printed before the program ends. */
    if (!WaitPrintJobs(0)) {
        LogOut(LOG_DEBUG1, "(EXIT) Waiting for the print jobs");
        if (!WaitPrintJobs(kPrintJobWaitMs))
            LogOut(LOG_ERROR, "[EXIT] A print job did not end within %lu seconds: the program ends without it",
                   (unsigned long)(kPrintJobWaitMs / 1000));
    }
    SaveSubscriptionsLocked();
    g_shutdownFinished.store(1);
    if (client)
        WinPostMsg(client, WM_SHUDOWN, 0, 0);
    if (hmq)
        WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

MRESULT WelcomeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *data = static_cast<WelcomeData *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        WinSetWindowPtr(hwnd, QWL_USER, mp2);
        for (ULONG id : {DID_WELCOME_NEWS, DID_WELCOME_SMTP, DID_WELCOME_EMAIL, DID_WELCOME_NAME})
            WinSendDlgItemMsg(hwnd, id, EM_SETTEXTLIMIT, MPFROMSHORT(kWelcomeTextLimit), 0);
        CenterWindow(hwnd, HWND_DESKTOP, 0);
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            if (data) {
                WinQueryDlgItemText(hwnd, DID_WELCOME_NEWS, sizeof data->newsServer, data->newsServer);
                WinQueryDlgItemText(hwnd, DID_WELCOME_SMTP, sizeof data->mailServer, data->mailServer);
                data->getAllGroups =
                    (LONG)(SHORT)SHORT1FROMMR(WinSendDlgItemMsg(hwnd, DID_WELCOME_GETALL, BM_QUERYCHECK, 0, 0));
                WinQueryDlgItemText(hwnd, DID_WELCOME_EMAIL, sizeof data->emailAddress, data->emailAddress);
                WinQueryDlgItemText(hwnd, DID_WELCOME_NAME, sizeof data->realName, data->realName);
                data->cancelled = 0;
            }
            WinDismissDlg(hwnd, DID_OK);
            return 0;
        case DID_CANCEL:
            if (data)
                data->cancelled = 1;
            WinDismissDlg(hwnd, DID_CANCEL);
            return 0;
        default:
            return 0;
        }
    case WM_HELP:
        DisplayHelp(kWelcomeHelp);
        return 0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

void StoreWelcomeData(const WelcomeData *data)
{
    if (!data || data->cancelled)
        return;
    /* A field left empty keeps what the settings hold (the defaults on a first run). */
    auto store = [](char *to, size_t size, const char *entered) {
        if (entered[0])
            CopyField(to, size, entered);
    };
    store(Servers[0].host, sizeof Servers[0].host, data->newsServer);
    store(Globals.mailHost, sizeof Globals.mailHost, data->mailServer);
    store(Globals.emailAddress, sizeof Globals.emailAddress, data->emailAddress);
    store(Globals.realName, sizeof Globals.realName, data->realName);
    SaveProgramSettings();
}

ULONG RunWelcomeDialog(HWND client)
{
    WelcomeData data;
    std::memset(&data, 0, sizeof data);
    data.cancelled = 1;
    WinDlgBox(HWND_DESKTOP, client ? client : HWND_DESKTOP, WelcomeDlgProc, NULLHANDLE, DLG_WELCOME, &data);
    if (!data.cancelled) {
        StoreWelcomeData(&data);
        if (data.getAllGroups && client)
            WinPostMsg(client, WM_COMMAND, MPFROMSHORT(12004), 0);
    }
    return 1;
}

}
