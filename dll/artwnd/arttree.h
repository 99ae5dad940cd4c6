/* The article tree: sorting a group's headers, threading them by References and by subject,
 * the sort keys and their "Cmd: ChangeSort" parameter, and building the rows of the group
 * window's header tree (CreateArticleTree, run by the article thread's tree step). */
#ifndef QUILLET_ARTTREE_H
#define QUILLET_ARTTREE_H

#include <pm/os2def.h>
#include <stddef.h>

#include "dblock/groupinfo.h"
#include "dblock/headers.h"
#include "treeview/treeview.h"

struct _GroupHeaderData;

#ifdef __cplusplus
extern "C" {
#endif

/* Sort key ids (their letters in the sort parameter: N R L S C D T A). */
#define SORT_KEY_NEW 0
#define SORT_KEY_UNREAD 1
#define SORT_KEY_LINES 2
#define SORT_KEY_SUBJECT 3
#define SORT_KEY_COMPOSER 4
#define SORT_KEY_DATE 5
#define SORT_KEY_RETRIEVED 6
#define SORT_KEY_NUMBER 7
#define SORT_KEY_IDS 8
#define SORT_KEY_SLOTS 10 /* stored key order and directions */
#define SORT_ASCENDING 0
#define SORT_DESCENDING 1
#define SORT_UNUSED 2

/* Composer formats. */
#define COMPOSER_ADDRESS 0
#define COMPOSER_NAME 1
#define COMPOSER_WHOLE 2

/* A window's own sort keys, set by "Cmd: ChangeSort". */
typedef struct _WindowSortKeys {
    LONG count;                       /* 0..8 */
    UCHAR keys[SORT_KEY_IDS];         /* key ids in order */
    UCHAR direction[SORT_KEY_SLOTS];  /* per key id */
} WindowSortKeys;

/* The settings of one build. */
typedef struct _SortContext {
    UCHAR order[SORT_KEY_SLOTS];      /* key ids in priority order, the first 8 used */
    UCHAR direction[SORT_KEY_SLOTS];  /* per key id: SORT_ASCENDING, SORT_DESCENDING, SORT_UNUSED */
    LONG composerFormat;
    LONG noThreading;
    LONG stripRe;
} SortContext;

/* Parses a sort parameter into keys (emptied first). Returns 1, or 0 with the offending
 * character in *bad; the keys read before it are kept. */
int ParseSortParameter(const char *param, WindowSortKeys *keys, char *bad);
/* The "Sort error" box's text for a bad character. */
void FormatSortError(char *out, size_t size, char bad);
/* The build's settings from the group (or the defaults) and the window's own keys (may be null). */
void FillSortContext(SortContext *ctx, const GroupInfo *info, const WindowSortKeys *windowKeys);

/* One shown header in the thread structure. */
typedef struct _ThreadNode {
    ArticleHeader *header;
    ULONG index;          /* in the group's header array */
    LONG parentSearched;
    ULONG flags;          /* the header's flags, as the build read them */
    struct _ThreadNode *parent;
    struct _ThreadNode *next;
    struct _ThreadNode *prev;
    struct _ThreadNode *firstChild;
    struct _ThreadNode *lastChild;
} ThreadNode;

/* The threads of one build: every node in one array, and the top-level list. */
typedef struct _ArticleThreads {
    ThreadNode *nodes;
    ULONG count;
    ThreadNode *first;
    ThreadNode *last;
} ArticleThreads;

/* Sorts the group's header array for threading, chooses the headers to show and threads and
 * sorts them (steps of the build that need no window). 0 when no header is shown (threads is
 * empty) or memory ran out (logged). */
int BuildArticleThreads(struct _GroupHeaderData *data, const SortContext *ctx, ULONG localGroup,
                        ArticleThreads *threads);
void FreeArticleThreads(ArticleThreads *threads);
/* Depth-first successor of a node (children, then next sibling, then an ancestor's sibling). */
ThreadNode *NextThreadNode(const ThreadNode *node);
/* Number of nodes below node and how many of them are unread. */
void CountThreadNodes(const ThreadNode *node, ULONG *rows, ULONG *unread);

/* qsort comparisons of ArticleHeader* slots. */
int CompareThreadSubjects(const void *a, const void *b);
int CompareDateAscending(const void *a, const void *b);
/* Compares two thread nodes by the context's keys. */
int CompareBySortKeys(const SortContext *ctx, const ThreadNode *a, const ThreadNode *b);

/* Rewrites a From text in place to the part the composer format shows. */
void ExtractComposerName(char *text, LONG format);
/* "%2d %3s %02d:%02d" into out (at least 16 bytes), or "BAD DATE" for a month outside 0..11. */
char *FormatHeaderDate(const StoredTime *date, char *out, size_t size);

/* ---- Rows of the header tree ---------------------------------------------------------------- */

#define ARTICLE_TREE_COLUMNS 6
#define ROW_LINES_SIZE 15
#define ROW_COUNTS_SIZE 14 /* "(50000/50000)" */
/* The subject and composer are shown cut to these sizes less one (whole characters); their
 * texts lie outside the row record (ArticleRowTexts). */
#define ROW_SUBJECT_SIZE 255
#define ROW_COMPOSER_SIZE 255
#define ROW_DATE_SIZE 40

/* Colour pair indices the group window gives its tree. */
#define ROW_COLOURS_UNREAD 17
#define ROW_COLOURS_READ 19
#define ROW_COLOURS_OWN_REPLY 21
#define ROW_COLOURS_HIGHLIGHTED 23
#define ROW_COLOURS_INCOMPLETE 25
#define ROW_COLOURS_OTHER 27

#pragma pack(push, 1)
/* The data record of one row, column by column; every text column ends with its colour pair.
 * The subject and composer columns hold the addresses of their texts (never null), which the
 * window's ArticleRowTexts keeps. */
typedef struct _ArticleRowData {
    BYTE flags[3 * TREE_BITMAP_PAIR_SIZE]; /* status, thread-has-new, new or kept */
    CHAR lines[ROW_LINES_SIZE];
    signed char linesColours[2];
    CHAR counts[ROW_COUNTS_SIZE];
    signed char countsColours[2];
    const char *subject;
    signed char subjectColours[2];
    const char *composer;
    signed char composerColours[2];
    CHAR date[ROW_DATE_SIZE];
    signed char dateColours[2];
} ArticleRowData;
#pragma pack(pop)

/* The subject and composer texts of a tree's rows, side by side in blocks (one allocation for
 * many rows); they stay until FreeArticleRowTexts, which the builder calls once the rows that
 * point at them are gone. */
typedef struct _ArticleRowTexts {
    struct _RowTextBlock *blocks; /* the newest first */
    const char *lastSubject;      /* the last texts kept, given again to a row with equal ones */
    const char *lastComposer;
} ArticleRowTexts;

void FreeArticleRowTexts(ArticleRowTexts *texts);

/* The program-wide bitmap pairs of the Flags column (0 where none is loaded). */
typedef struct _ArticleTreeBitmaps {
    ULONG body[2];
    ULONG gone[2];
    ULONG isNew[2];
    ULONG kept[2];
    ULONG threadNew[2];
} ArticleTreeBitmaps;

/* {article number, header index, row} of one shown row. */
typedef struct _HeaderLocation {
    ULONG number;
    ULONG index;
    TreeItem *row;
} HeaderLocation;

typedef struct _AnimatedRow {
    LONG inUse;
    TreeItem *row;
} AnimatedRow;

/* What the build reads and rewrites of a group window's instance record. */
typedef struct _ArticleTreeWindow {
    CHAR key[256];                /* the group's key */
    HWND hwndClient;
    HWND hwndTree;
    WindowSortKeys sortKeys;
    ArticleTreeBitmaps bitmaps;
    ULONG animationBitmap;        /* the status bitmap the retrieval animation shows now */
    HMTX treeMutex;               /* guards the animated-rows table */
    HeaderLocation *locations;    /* rebuilt by each build (malloc'd) */
    ULONG locationCount;
    ULONG locationCapacity;
    AnimatedRow *animated;        /* rebuilt by each build (malloc'd) */
    ULONG animatedCount;
    ULONG animatedCapacity;
    ArticleRowTexts rowTexts;     /* the texts of the rows of the last build */
} ArticleTreeWindow;

/* The header tree's column set in row order (titles, widths and flags). */
void ArticleTreeColumns(TreeColumn columns[ARTICLE_TREE_COLUMNS]);
/* Fills the row record of one header; its subject and composer texts go into texts. */
void FillArticleRow(ArticleRowData *row, const ArticleHeader *header, const SortContext *ctx,
                    const ArticleTreeBitmaps *bitmaps, ArticleRowTexts *texts);
/* The header tree's columns as a group's stored column layout keeps them (each text inline, as
 * the layout has always been written): rewrites the data lengths and flags of the columns the
 * rows hold by address. */
void StoredArticleTreeColumns(TreeColumnLayout *layout);
/* Adds the rows of the threads to the tree (depth first, child levels unless noThreading), their
 * texts kept in texts, recording {number, index, row} into the window's locations (capacity
 * entries; count written; window may be null) and the rows whose status bitmap is animationBitmap into animated. progress (may be null) is called with
 * the percentage whenever it is a multiple of 5. Returns 1 when every parent row went in with
 * its thread counts (threaded rows that nest no deeper than the tree's levels), else 0: the
 * caller counts them in the tree (UpdateThreadCounts). */
int AddArticleTreeRows(HWND hwndTree, const ArticleThreads *threads, const SortContext *ctx,
                        const ArticleTreeBitmaps *bitmaps, ArticleRowTexts *texts, ArticleTreeWindow *window,
                        void (*progress)(void *ctx, ULONG percent), void *progressCtx);
/* Writes "(%d/%d)" (rows below, unread among them) into the (C/U) column of row and of every
 * row below it that has children; rows without children get an empty text. */
void UpdateThreadCounts(HWND hwndTree, TreeItem *row, ULONG repaint);
/* The article numbers of the expanded rows, ascending (malloc'd; *count set); null when none. */
ULONG *CollectExpandedArticles(HWND hwndTree, ULONG *count);

/* "Cmd: ChangeSort" of a group window: reads the parameter into the window's sort keys; a bad
 * character shows the "Sort error" box and keeps the keys read before it, else the tree job
 * (0x04) is started for the window's group. 1 when the job was started. */
ULONG ChangeArticleSort(HWND hwndClient, const char *param);

/* The tree step of an article job: rebuilds the window's header tree from the locked group. */
void CreateArticleTree(struct _GroupHeaderData *data, HWND hwndClient);
/* The same, calling rowsAdded(ctx) once the rows are in the tree (the group's headers are then
 * only read again), before the window's view is restored and the commands of its settings are
 * sent; when the step ends early, rowsAdded is not called. */
void CreateArticleTreeThen(struct _GroupHeaderData *data, HWND hwndClient, void (*rowsAdded)(void *ctx),
                           void *ctx);

#ifdef __cplusplus
}
static_assert(sizeof(ArticleRowData) == 24 + 17 + 16 + 10 + 10 + 42);
#endif

#endif
