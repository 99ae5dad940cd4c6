/* What the article processing calls in its neighbours: the group window (its tree, sort keys,
 * bitmaps, HotFilter list and navigation) and the task manager. */
#ifndef QUILLET_WNDHOOKS_H
#define QUILLET_WNDHOOKS_H

#include <pm/os2def.h>
#include <pm/win.h>

/* Notifications a group window handles (first parameter the article number). */
#define WM_SHUDOWN (WM_USER + 502)
#define WM_ARTICLEQUEUED (WM_USER + 800)
#define WM_RETRIEVALSTARTED (WM_USER + 801)
#define WM_RETRIEVALDONE (WM_USER + 802)
#define WM_BODYSTORED (WM_USER + 803)
#define WM_ARTICLEUNAVAILABLE (WM_USER + 804)
#define WM_ARTICLEUNQUEUED (WM_USER + 805)
#define WM_RESHOWARTICLE (WM_USER + 807) /* no number: the group's code page settings changed */
#define WM_ARTICLEREAD (WM_USER + 808)
#define WM_ARTICLEUNREAD (WM_USER + 809)
#define WM_ARTICLEDELETED (WM_USER + 810)

struct _GroupHeaderData;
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
/* The rows of the article the viewer is to show and of the one it showed last go with the tree
 * when it is rebuilt: the builder forgets them (their article numbers kept, -1 for none) before
 * it clears the tree, with the group locked, and finds the new rows of those articles once the
 * rows are in. */
void ForgetShownRows(HWND hwndClient, LONG *current, LONG *lastShown);
void FindShownRowsAgain(HWND hwndClient, LONG current, LONG lastShown);
/* Marks the rows of the articles that wait in the server's retrieval tasks. */
void MarkQueuedRetrievals(const char *key, LONG server);

/* ---- Task manager ---------------------------------------------------------------------------- */

/* 32 when the article is in a retrieval task (501) of the server that a connection has taken,
 * 8 when it is in one that waits, 0 otherwise. */
ULONG QueryArticleQueueState(const char *key, LONG server, ULONG number);
/* 1 for a user-made local group and for "Saved Messages" and "Sent Messages". */
ULONG IsLocalGroup(const char *key);

/* ---- Group window, as the article jobs use it -------------------------------------------- */

/* Sets or clears the window's status-hold flag (texts are not shown while it is set). */
void SetArticleStatusHold(HWND hwndClient, int hold);
/* The window's splitter position. */
LONG ArticleWindowSplitterPos(HWND hwndClient);
/* Clears the window's open flag. */
void ClearArticleWindowOpen(HWND hwndClient);
/* Sets the body display thread's quit flag, wakes it and waits for it to end. */
void StopBodyDisplayThread(HWND hwndClient);
/* Sends the window a message and waits until it has been handled. */
void NotifyArticleWindow(HWND hwndClient, ULONG msg, ULONG number, ULONG value);
/* Marks the rows of these articles as parts of an incomplete multi-part set and repaints them. */
void MarkIncompletePartRows(HWND hwndClient, const ULONG *numbers, ULONG count);
/* Looks up and caches the window's group-table entry when it has none yet. */
void CacheArticleWindowGroupEntry(HWND hwndClient);
/* Rebuilds the window's status line from the group's tasks (server -1: the group's). */
void UpdateGroupTaskStatus(HWND hwndClient, LONG server);

/* ---- Control panel ------------------------------------------------------------------------- */

/* The group's task state (1 queued, 2 active, 3 none) and a refresh of its icon. */
ULONG QueryGroupTaskState(const char *key);

/* ---- Task manager, as the article jobs use it ---------------------------------------------- */

/* Recounts the server's Queue Manager tree. */
void RedrawQueueTree(LONG server);

}

#endif
