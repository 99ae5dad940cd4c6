/* The send-message proxy thread and the browser launch. */
#ifndef QUILLET_BROWSER_H
#define QUILLET_BROWSER_H

#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

TID InitQLSendMsgThread(void);
/* Sends the message from the proxy thread and returns what the window procedure returned. */
MRESULT SendMsgViaThread(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Opens the URL in the user's browser; always 1. */
ULONG OpenUrl(const char *url);
void ActivateBrowser(void);
/* Starts the browser program on the URL: 1 when the launch thread was started, 0 when the
 * program is unusable or the URL is not one we open. */
ULONG LaunchBrowser(const char *url);
/* Only these URLs are ever handed to another program. */
BOOL IsOpenableUrl(const char *url);

/* The program run when no browser is configured: the desktop's opener. */
#define DEFAULT_BROWSER "xdg-open"
#define MAX_URL_LENGTH 499

#ifdef __cplusplus
}
#endif

#endif
