/* What the article processing calls in its neighbours that are not built yet: the group window
 * (its tree, sort keys, bitmaps, HotFilter list and navigation) and the task manager. The
 * product's stand-ins (wndhooks_pending.cpp) log that the neighbour is missing and fail. */
#ifndef QUILLET_WNDHOOKS_H
#define QUILLET_WNDHOOKS_H

#include <pm/os2def.h>

struct _ArticleTreeWindow;
struct _HotFilterList;

extern "C" {

/* ---- Group window -------------------------------------------------------------------------- */

/* The parts of a group window's instance record that the tree builder reads and rewrites;
 * null when the client window has none. */
struct _ArticleTreeWindow *QueryArticleTreeWindow(HWND hwndClient);
/* The window's HotFilter list; null when the client window has none. */
struct _HotFilterList *QueryHotFilterList(HWND hwndClient);
/* Shows the text in the window's status bar. */
void SetArticleStatusText(HWND hwndClient, const char *text);
/* Shows the first sort key and its direction in the field bar's header. */
void ShowSortMark(HWND hwndClient);
/* Selects and shows the next matching article (flags 0x01 forward, 0x08 any level, 0x10 read
 * articles too, 0x20 only with a body, 0x40 stay in the thread); 0 when none was found. */
ULONG NavigateArticles(HWND hwndClient, ULONG flags);
/* Marks the rows of the articles that wait in the server's retrieval tasks. */
void MarkQueuedRetrievals(const char *key, LONG server);

/* ---- Task manager ---------------------------------------------------------------------------- */

/* 32 when the article is in a retrieval task (501) of the server that a connection has taken,
 * 8 when it is in one that waits, 0 otherwise. */
ULONG QueryArticleQueueState(const char *key, LONG server, ULONG number);
/* 1 for a user-made local group and for "Saved Messages" and "Sent Messages". */
ULONG IsLocalGroup(const char *key);

}

#endif
