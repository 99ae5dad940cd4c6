/* The post window as the viewer's mail links need it. A click on an address opens a new post
 * window to that address: the real function takes the group key of the group window that is
 * the viewer's parent (its ArticleWndData), finds the group's header data without locking it,
 * fills a PostWindowParams (References and Subject empty, no newsgroups, the address as the one
 * recipient, the group key, no article to quote), lets FillPostIdentity fill the identity and
 * opens the window with CreatePostWindow, titled with the given title. Until the post window is
 * linked in, a stand-in (mailhooks_pending.cpp) logs and returns 0. */
#ifndef QUILLET_EMLS_MAILHOOKS_H
#define QUILLET_EMLS_MAILHOOKS_H

#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

/* address: at most 254 characters; title: "Post to <address>\n". 1 when a window was opened. */
ULONG OpenMailLinkPost(HWND groupClient, const char *address, const char *title);

#ifdef __cplusplus
}
#endif

#endif
