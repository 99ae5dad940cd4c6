/* Window services of our OS/2 stand-in. This is the first slice that the core services need
 * (queue query and the window-system waits); the window system grows it. */
#ifndef PM_WIN_H
#define PM_WIN_H

#include "os2def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)

#define HMQ_CURRENT ((HMQ)1)

typedef struct _MQINFO {
    ULONG cb;
    PID pid;
    TID tid;
    ULONG cmsgs;
    PVOID pReserved;
} MQINFO, *PMQINFO;

/* FALSE when hmq is HMQ_CURRENT and the calling thread has no message queue. */
BOOL WinQueryQueueInfo(HMQ hmq, PMQINFO pmqi, ULONG cbCopy);

/* Waits that keep handling messages sent to the calling thread's windows. */
APIRET WinRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
APIRET WinWaitEventSem(HEV hev, ULONG ulTimeout);
APIRET WinWaitMuxWaitSem(HMUX hmux, ULONG ulTimeout, PULONG pulUser);

/* Message boxes. */
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ENTERCANCEL 0x0008
#define MB_NOICON 0x0000
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_WARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x0030
#define MB_INFORMATION MB_ICONASTERISK
#define MB_QUERY MB_ICONQUESTION
#define MB_ICONHAND 0x0040
#define MB_ERROR MB_ICONHAND
#define MB_CRITICAL MB_ICONHAND
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_HELP 0x2000
#define MB_MOVEABLE 0x4000
#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xffff

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

#ifdef __cplusplus
}
#endif

#endif
