/* The group window: the table of open group windows, each window's instance record
 * (ArticleWndData, window word 0 of the "Article Window" client), and the functions its window
 * procedure, body display thread, panes, menus and navigation share. */
#ifndef QUILLET_ARTWND_H
#define QUILLET_ARTWND_H

#include <pm/os2def.h>
#include <pm/win.h>

#include "artwnd/artcmds.h"
#include "artwnd/arttree.h"
#include "artwnd/hotfilter.h"
#include "artwnd/wndhooks.h"
#include "dblock/groupinfo.h"
#include "dblock/lockdata.h"
#include "resid.h"
#include "treeview/treeview.h"

#define ARTICLE_WND_CLASS "Article Window"
#define ARTICLE_BAR_CLASS "Article Bar Class"
#define ARTICLE_WINDOW_SLOTS 255

#ifndef MPFROMHWND
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(h))
#endif
#ifndef HWNDFROMMP
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#endif

/* Private messages of the group window's client. */
#ifndef WM_INITPROGRAM
#define WM_INITPROGRAM (WM_USER + 500)
#endif
#define WM_REFRESHTREE (WM_USER + 501)
#define ABM_SETTITLE (WM_USER + 600)
#define ABN_MAXIMIZE (WM_USER + 601)
#define ABN_RESTORE (WM_USER + 602)
#define ABM_SETSTYLE (WM_USER + 603)
#define ABM_SETFOCUSWINDOW (WM_USER + 604)
#define WM_SETSPLITTER (WM_USER + 806)
#include "fieldbar/fieldbar.h"

/* Resources. */
#define IDP_SPLITTER 831
#define ARTICLE_TOOLBAR_ID 13000
#define ARTICLE_STATUS_ID 3
#define ARTICLE_TREE_ID 4
#define ARTICLE_VIEWER_ID 5
#define ARTICLE_BODYBAR_ID 6
#define ARTICLE_TREEBAR_ID 7
/* The menu bar's Help pull-down. */
#define ARTICLE_MENU_HELP 800

/* Placeholder states of the viewer. */
#define PLACEHOLDER_NONE 0
#define PLACEHOLDER_NOT_RETRIEVED 1
#define PLACEHOLDER_NOT_FOUND 3
#define PLACEHOLDER_GONE 8

/* Pane states. */
#define PANE_SPLIT 0
#define PANE_MAXIMIZED 1
#define PANE_HIDDEN 2

/* Heights and margins of the client's layout. */
#define SPLITTER_BAND 5
#define STATUS_HEIGHT 24

#define ARTICLE_TITLE_MAX 60

/* Header flag bits a row's second user value copies. */
#define ROWF_BODY 0x1
#define ROWF_NEW 0x2
#define ROWF_READ 0x4
#define ROWF_GONE 0x8
#define ROWF_WATCHED 0x40
#define ROWF_DELETED 0x80
/* Not a header flag: the row is a part of a multi-part set that a decode found incomplete. */
#define ROWF_INCOMPLETE 0x100
#define ROWF_KEPT 0x200
#define ROWF_OWN_REPLY 0x400

/* The bitmaps of the Flags column's first icon pair. */
typedef struct _ArticleIconSet {
    HBITMAP body[2];
    HBITMAP gone[2];
    HBITMAP queued[2];
    HBITMAP running[3];
    HBITMAP runningSecond[3];
    HBITMAP deleted[2];
    HBITMAP threadNew[2];
    HBITMAP kept[2];
} ArticleIconSet;

/* One group window. The tree part is what the tree builder reads and rewrites. */
typedef struct _ArticleWndData {
    ULONG inUse;
    ULONG closing;
    UCHAR slot;
    HWND hwndFrame;
    HWND hwndClient;
    HWND hwndTreeMenu;
    HWND hwndToolbar;
    HWND hwndTree;
    HWND hwndViewer;
    HWND hwndBodyBar;
    HWND hwndTreeBar;
    HWND hwndStatus;
    HWND hwndFind;
    HWND hwndViewerMenu;
    LONG splitter;
    LONG savedSplitter;
    LONG splitterBase; /* the client height the user's splitter position was chosen at; 0 not yet */
    ULONG splitterDragging;
    volatile ULONG placeholder;
    ULONG bodyPane;
    ULONG treePane;
    TreeItem *volatile currentRow;
    TreeItem *volatile lastShownRow;
    ULONG animationPhase;
    CHAR key[GROUP_KEY_SIZE];
    volatile LONG currentNumber;
    HMTX treeMutex;
    TID bodyThread;
    HEV bodyEvent;
    volatile ULONG quit;
    volatile ULONG reshow;
    USHORT statusEmpty;
    FindCriteria find; /* what the find dialog and "Find next" look for */
    GroupInfo settings;
    ULONG sliderTracking;
    ULONG deferredThumb[2];
    ULONG deferredPending;
    ULONG optionsChanged;
    volatile ULONG statusHeld;
    ULONG showHeaders;
    volatile ULONG open;
    ULONG filtersChanged;
    ULONG sortingChanged;
    LONG codepageOverride;
    LONG charsetOverride;
    ULONG viewerKind; /* 1 EMLS viewer, 0 multi-line edit control */
    HotFilterList hotFilters;
    ULONG colourQuotes;
    PFNWP viewerProc;
    PFNWP scrollProc;
    HWND hwndServerDialog;
    ArticleTreeWindow tree;
    void *groupEntry; /* the cached group-table entry (the article thread fills it) */
    HEV bodyEnded;    /* posted by the body thread as it ends */
    ULONG bodyShows;  /* bodies the thread has read and shown (for tests and the log) */
    volatile ULONG bodyIdle; /* 1 while the body thread waits for its next wake-up, its pass done */
} ArticleWndData;

extern "C" {

/* ---- Window table and lifecycle ------------------------------------------------------------ */

ULONG InitArticleWnd(HAB hab);
void DeInitArtWnd(void);
void ReloadArticleBitmaps(void);
ULONG OpenArticleWindow(const char *key, GroupHeaderData *data);
/* The record of a client window; null when it has none. */
ArticleWndData *ArticleWndRecord(HWND hwndClient);
/* The record in slot i when it is in use; null otherwise. */
ArticleWndData *ArticleWndSlot(ULONG i);
/* The pointer shown over the splitter band (0 when none was loaded). */
HPOINTER ArticleSplitterPointer(void);
/* The program-wide icons of the Flags column. */
const ArticleIconSet *ArticleIcons(void);
/* The window title of a group: its alias, else its name, cut to 58 characters and "...". */
void FormatArticleWindowTitle(const char *key, const GroupInfo *info, char *out, size_t size);

MRESULT ArticleWndCreate(HWND hwnd);
void CreateArticleChildren(HWND hwnd);
MRESULT CloseArticleWindow(HWND hwnd);
void SaveArticleWndToolbar(HWND hwnd);
void DestroyArticleWindow(HWND hwnd);
/* Writes the window's placement, columns and pane state into info. */
void StoreArticleWindowLayout(ArticleWndData *w, GroupInfo *info);

/* ---- Window procedure ---------------------------------------------------------------------- */

MRESULT ArticleWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ArticleWndCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Queues a task of the window's group on its server (a group command: CMD_NEW_HEADERS, ...). */
void GroupTask(ArticleWndData *w, ULONG command);
/* The row of an article by the header locations (null when none). */
TreeItem *FindRowByLocation(ArticleWndData *w, ULONG number);
/* The row of an article by a walk over every row, collapsed threads included. */
TreeItem *FindRowByWalk(HWND hwndTree, ULONG number);
/* Tree order: after a row with children its first child, else its successor. */
TreeItem *NextRowInTreeOrder(TreeItem *row);
/* Applies a column click to the window's sort keys (no rebuild). */
void ApplySortClick(ArticleWndData *w, LONG column);

/* ---- Body display thread and viewer -------------------------------------------------------- */

void ArticleBodyThread(void *arg);
void ShowSelectedArticle(HWND hwndClient);
MRESULT ViewerPopupProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ViewerSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Keeps the own procedure of a viewer kind for the viewer's last messages. */
void RememberViewerProc(ULONG kind, PFNWP proc);
/* Splits decoded text at its first empty line: *bodyStart is the offset of the body's first
 * character, *headerLength the header part's length. */
void SplitArticleText(const char *text, ULONG length, ULONG *headerLength, ULONG *bodyStart);

/* ---- Lookup, notifications and navigation -------------------------------------------------- */

HWND FindArticleWindow(const char *key);
void NotifyGroupWindows(const char *key, LONG server, const BYTE *list, ULONG length, ULONG msg);
MRESULT NotifyRetrievingItems(const char *key, const BYTE *list, ULONG length, ULONG msg);
void RedrawArticleNode(HWND hwndClient, TreeItem *row);
ULONG SelectArticleNode(HWND hwndTree, TreeItem *item);
MRESULT ArticleWndChar(HWND hwndClient, MPARAM mp1, MPARAM mp2);
void GoToNextWindow(HWND hwndClient, ULONG flags);

/* ---- Panes --------------------------------------------------------------------------------- */

MRESULT ArticleBarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Computes and applies the client's layout for its size. */
void LayoutArticlePanes(ArticleWndData *w, LONG cx, LONG cy);
/* WM_SETSPLITTER: the splitter position chosen for the client as it is now (-1: half its height). */
void SetArticleSplitter(ArticleWndData *w, LONG position);
void PaintArticleClient(ArticleWndData *w);
/* Splitter and pane messages; returns 1 when the message was handled and must not go on. */
int ArticlePaneMouse(ArticleWndData *w, ULONG msg, MPARAM mp1, MPARAM mp2);
void MaximizeArticlePane(ArticleWndData *w, HWND bar);
void RestoreArticlePanes(ArticleWndData *w);
/* The bar's maximized state (0 or 1), and setting it. */
ULONG QueryArticleBarState(HWND bar);
void SetArticleBarState(HWND bar, ULONG state);

/* ---- Menus and columns ---------------------------------------------------------------------- */

void EnableArticleMenuItems(HWND hwndClient, ULONG enable);
void UpdateBodyMenuItems(HWND hwndClient);
void UpdateArticleMenus(HWND hwndClient);
void SetQuoteSubmenuDefaults(HWND hwndClient);
void SetAllQuoteSubmenuDefaults(void);
/* Every open group window shows its article again, read in the code page settings now in force. */
void ReshowAllArticles(void);
void SetupArticleColumns(HWND hwndClient, HWND hwndTree);
void SetArticleComposerHeading(HWND hwndClient, HWND hwndTree);
void RefreshNodeIcon(HWND hwndClient, TreeItem *row, GroupHeaderData *data);
/* Whether the composer column is headed "To" for the window's group. */
ULONG ArticleComposerShowsTo(const ArticleWndData *w);
void BuildCopyToMenu(HWND menu);
/* Drops the tree's context row and the emphasis of the rows the last menu acted on. */
void ClearArticleMenuEmphasis(ArticleWndData *w);
/* Shows the tree's popup menu at the pointer position (mp1 of the tree's notice). */
void PopupArticleTreeMenu(ArticleWndData *w, MPARAM position);
/* Greys or enables the server commands of a local group's window. */
void UpdateSentMenuItems(HWND hwndClient, ULONG local);

/* ---- Commands ------------------------------------------------------------------------------ */

/* Queues the chosen articles for retrieval (command 18000). */
void RetrieveSelected(HWND hwndClient);
/* Queues one article's body (server choice -1 the group's server, >= 0 that server, -2 ask
 * when the article is on several servers); 1 when a task was queued. */
ULONG QueueArticleRetrieval(HWND owner, GroupHeaderData *data, ULONG number, LONG server, const char *dropTarget);
/* Writes an article to a file as it was received (mode 0 write, 1 append) and unlocks the group;
 * an article that can only be written as stored counts for TellArticlesWrittenAsStored. 1 when
 * written. */
ULONG WriteArticleBody(GroupHeaderData *data, ULONG number, const char *file, ULONG mode);
ULONG QueueArticleRetrievalChoice(HWND owner, GroupHeaderData *data, ULONG number, LONG *choice,
                                  const char *dropTarget);
void RetrieveThread(HWND hwndClient);
/* Drops the stored body of a row's article (kept articles keep theirs). */
ULONG DeleteArticleBody(HWND hwndClient, TreeItem *row);
/* The "Download body" dialog (56); creation data {USHORT 8, pointer to {choice, window}}. */
MRESULT DownloadBodyDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
LONG CodePageFromMenuId(ULONG id);
ULONG MenuIdFromCodePage(LONG codepage);
LONG CharsetFromMenuId(ULONG id);
ULONG MenuIdFromCharset(LONG charset);
/* The host of the web search behind "Explore Thread" (QUILLET.INI, "SEARCH_HOST"); empty when
 * none is set. */
void QuerySearchHost(char *out, size_t size);
/* The value of a header line ("Message-ID: ") of a stored article; out stays as it was when the
 * body or the line is not there. */
void GetBodyHeaderLine(GroupHeaderData *data, LONG article, const char *name, CHAR *out, ULONG size);
/* The viewer of a group window (its client), 0 when none; the article a viewer shows, -1. */
HWND QueryGroupViewer(HWND groupClient);
LONG QueryViewerArticle(HWND viewer);
/* Reduces a subject to a safe leaf file name: no '/', no "..", no control characters. */
void SafeArticleFileName(const char *subject, char *out, size_t size);
/* Reads the stored text of an article (header lines, empty line, body) with the group locked;
 * malloc'd, *length set; null when it has none or it cannot be read. */
char *ReadStoredArticle(GroupHeaderData *data, const ArticleHeader *header, ULONG *length);

}

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
/* Percent-encodes every byte outside the unreserved set of URLs. */
std::string PercentEncode(const std::string &text);

/* The retrieval of many articles of one locked group by one command: the bodies are queued as
 * tasks without a redraw each, and at the end the Queue Manager, the group's task state and the
 * window's status line are brought up to date once. A part of a multi-part post in a group that
 * decodes is not retrieved alone: its whole set goes to one decode job, started at the end. */
class RetrievalBatch {
public:
    RetrievalBatch(HWND owner, GroupHeaderData *data, const char *dropTarget);
    ~RetrievalBatch();
    RetrievalBatch(const RetrievalBatch &) = delete;
    RetrievalBatch &operator=(const RetrievalBatch &) = delete;
    /* Queues one article's body (or notes its set); 1 when something was queued or noted. */
    ULONG Add(ULONG number);
    /* The server choice shared by the batch: -2 ask when needed, -1 the group's, >= 0 chosen. */
    LONG choice = -2;

private:
    bool Queued(LONG server, ULONG number);
    bool PartOfSet(const ArticleHeader *h) const;
    ArticleHeader *Find(ULONG number);
    ULONG lookUps_ = 0;
    std::unordered_map<ULONG, ArticleHeader *> byNumber_;
    HWND owner_;
    GroupHeaderData *data_;
    std::string dropTarget_;
    bool decodes_ = true;
    std::map<LONG, std::unordered_set<ULONG>> queued_;
    std::set<LONG> servers_;
    std::vector<ULONG> sets_;
};

#endif
