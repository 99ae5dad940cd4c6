/* The "Server Error" dialog and the texts it shows: a message from the string table with %C
 * (extra text), %E (the socket error's text) and %S (the server's name) expanded. */
#ifndef QUILLET_SERVERERROR_H
#define QUILLET_SERVERERROR_H

#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _ServerErrorInfo {
    const char *server;   /* the server's display name */
    const char *second;   /* a group name, a post's subject, or "N/A" */
    const char *message;  /* the expanded message */
    ULONG postLabel;      /* 1: the second text is labelled "Post:" */
    ULONG value;          /* not shown */
} ServerErrorInfo;

/* The text of a socket error number, or null when the table has none. */
const char *SocketErrorText(int sockErrno);
/* Expands %%, %C, %E and %S (any case) of a message into out (cut to size). */
void ExpandServerErrorText(const char *text, const char *server, const char *extra, int sockErrno, char *out,
                           size_t size);
/* Shows dialog 53 modally, owned by the control panel's client window, for server slot server
 * (its display name), and returns when the user closes it. */
void ShowServerError(ULONG server, const char *second, ULONG stringId, ULONG value, ULONG postLabel,
                     const char *extra);
MRESULT ServerErrorDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* "News server timed out." in the status line of every open group window and of the control
 * panel. */
void ShowServerTimedOut(void);
/* The question after a news server closed a connection: "Yes" takes the server online again.
 * Asked only by the first connection to report (the offline latch). */
void AskReconnectAfterLoss(LONG server);

#ifdef __cplusplus
}
#endif

#endif
