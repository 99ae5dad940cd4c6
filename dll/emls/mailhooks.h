/* The post window as the viewer's mail links need it. A click on an address opens a new post
 * window to that address (maillink.cpp): the identity is that of the group of the group window
 * that is the viewer's parent (its ArticleWndData; the program's own, from "Sent Messages", for a
 * viewer elsewhere), References, Subject and newsgroups empty, the address the one recipient, no
 * article to quote. */
#ifndef QUILLET_EMLS_MAILHOOKS_H
#define QUILLET_EMLS_MAILHOOKS_H

#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

/* link: the address (a leading "mailto:" and any "?..." parameters are dropped); it must be a
 * plain address of at most 254 characters, else nothing is opened. title: "Post to <address>\n".
 * 1 when a window was opened. */
ULONG OpenMailLinkPost(HWND groupClient, const char *link, const char *title);

#ifdef __cplusplus
}
#include <string>
/* The plain address of a mail link, or "" when it holds none (see OpenMailLinkPost). */
std::string MailLinkAddress(const char *link);
/* Whether the text begins with the prefix (written in lower case), whatever the text's case. */
bool StartsNoCase(const char *text, const char *prefix);
#endif

#endif
