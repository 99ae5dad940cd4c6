/* The window side of LockedWait: one message dispatched per poll, and the modal "Header data is
 * locked" dialog, which tries the group's mutex every 100 ms until it is free or the user
 * cancels. Both run on the thread of the window that waits. */
#include "dblock/lockedwait.h"
#include "dblock/storehooks.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "resid.h"

#include <pm/dlg.h>
#include <pm/win.h>

namespace {

struct LockedWaitParams {
    const char *group;
    const char *operation;
    HMTX mutex;
};

const ULONG kPollTimer = 1;

MRESULT LockedWaitDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        LockedWaitParams *params = (LockedWaitParams *)PVOIDFROMMP(mp2);
        WinSetWindowPtr(hwnd, QWL_USER, params);
        WinSetDlgItemText(hwnd, DID_LOCKED_GROUP, params->group);
        WinSetDlgItemText(hwnd, DID_LOCKED_OPERATION, params->operation);
        WinSetDlgItemText(hwnd, DID_LOCKED_TEXT,
                          "Please wait a few moments for the header data to unlock or hit the Cancel button "
                          "to stop the current operation.");
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 1);
        WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kPollTimer, 100);
        return 0;
    }
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == kPollTimer) {
            LockedWaitParams *params = (LockedWaitParams *)WinQueryWindowPtr(hwnd, QWL_USER);
            int r = LockedWaitPoll(params->mutex);
            if (r > 0)
                WinDismissDlg(hwnd, 1);
            else if (r < 0)
                WinDismissDlg(hwnd, 0); /* the request failed: the caller does not own the group */
            return 0;
        }
        break;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(hwnd, 0);
            return 0;
        }
        break;
    case WM_DESTROY:
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kPollTimer);
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

extern "C" int LockedWaitPump(void)
{
    HAB hab = WinQueryAnchorBlock(NULLHANDLE);
    QMSG qmsg;
    if (!WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
        return 0;
    if (qmsg.msg == WM_QUIT)
        return -1;
    WinDispatchMsg(hab, &qmsg);
    return 1;
}

extern "C" ULONG RunLockedWaitDialog(HWND owner, const char *groupName, const char *operation, HMTX mutex)
{
    /* A drag or capture in progress ends before the dialog takes the pointer. */
    if (WinGetKeyState(HWND_DESKTOP, VK_BUTTON1) & 0x8000) {
        HWND focus = WinQueryFocus(HWND_DESKTOP);
        POINTL pt;
        WinQueryPointerPos(HWND_DESKTOP, &pt);
        if (focus) {
            WinMapWindowPoints(HWND_DESKTOP, focus, &pt, 1);
            WinSendMsg(focus, WM_BUTTON1UP, MPFROM2SHORT(pt.x, pt.y), 0);
        }
    }
    LockedWaitParams params = {groupName, operation, mutex};
    ULONG result = WinDlgBox(HWND_DESKTOP, owner, LockedWaitDlgProc, NULLHANDLE, DLG_HEADERLOCKED, &params);
    if (result == DID_ERROR) {
        LogOut(LOG_ERROR, "[DBLOCK] The header-data-locked dialog could not be shown");
        return 0;
    }
    return result == 1 ? 1 : 0;
}
