/* News links of the viewer ("news:<id@host>"): the article they name is opened in the program,
 * never handed to another one. */
#ifndef QUILLET_EMLS_NEWSLINK_H
#define QUILLET_EMLS_NEWSLINK_H

#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the link is a news link to a Message-ID (the links the viewer's markup writes). */
BOOL IsNewsArticleLink(const char *link);
/* Looks the article up by its Message-ID among the groups of the open group windows, the group
 * of groupClient first; where it is stored, that window selects and shows it. Otherwise a box
 * says that the article is not stored. 1 when it was found. */
ULONG OpenNewsLinkArticle(HWND groupClient, const char *link);

#ifdef __cplusplus
}
#include <string>
/* The Message-ID of a news link with its angle brackets, or "" when it names none. */
std::string NewsLinkMessageId(const char *link);
#endif

#endif
