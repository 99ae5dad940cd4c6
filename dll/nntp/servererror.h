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
/* Reconnecting after lost connections backs off: the n-th loss in a row waits
 * firstDelayMs * 2^(n-1) (at most maxDelayMs) after the user's Yes before the server goes online
 * again, and after maxLosses losses in a row nothing is asked and the server stays offline until
 * the user takes it online. A task carried out on the server starts the count again. Nothing
 * reconnects once the program shuts down. */
typedef struct _ReconnectPolicyRecord {
    ULONG firstDelayMs;
    ULONG maxDelayMs;
    ULONG maxLosses;
} ReconnectPolicyRecord;
extern ReconnectPolicyRecord ReconnectPolicy;
/* A task was carried out on the server: its losses in a row start again from 0. */
void ServerConnectionServed(LONG server);
/* Reconnects waiting for their delay (for the shutdown and the tests). */
ULONG ReconnectsPending(void);

#ifdef __cplusplus
}
#endif

#endif
