/* The control panel's commands, drag and drop, exit and first run, small windows (about box,
 * address book, text panel, activity icons) and the book, user-group and find dialogs. The
 * control panel's window procedure hands the messages named here to these functions. */
#ifndef QUILLET_CTRLPAN_CPCMD_H
#define QUILLET_CTRLPAN_CPCMD_H

#include <pm/dlg.h>
#include <pm/win.h>

#include "ctrlpan/ctrlpan.h"
#include "treeview/treeview.h"

struct _SubsTree;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Commands (cpcmd.cpp) ------------------------------------------------------------------ */
/* WM_COMMAND and WM_TOOLBARCOMMAND of the control panel's client: runs the control panel's own
 * command or hands it to HandleMenuCommand, then drops the context rows of its trees. 1. */
ULONG ControlPanelCommand(HWND client, USHORT id);
/* The book a new book or user group goes into: the Subscriptions tree's context row or first
 * selected row, or the book above it; 255 (the root) without one. */
UCHAR QueryTargetBookId(void);
/* Limits of one command's collections. */
#define COLLECT_MAX_ROWS 10000
#define MARK_MAX_KEYS 250
#define MARK_KEY_SIZE 255

/* ---- Drag and drop (cpdrag.cpp) ------------------------------------------------------------- */
/* CTN_BEGINDRAG, CTN_DRAGOVER and CTN_DROP of the control panel's trees (mp1: the tree). */
MRESULT ControlPanelDragMsg(HWND client, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ControlPanelBeginDrag(HWND client, HWND tree, TreeItemList *rows);
MRESULT ControlPanelDragOver(HWND client, HWND tree, TreeDragOverInfo *info);
MRESULT ControlPanelDrop(HWND client, HWND tree, TreeDropInfo *info);
/* Moves node index to the place given by the target index: mode 1 right after the target (its
 * next sibling), mode 2 the target book's first child. Nothing when the indexes are equal or the
 * move would put a book inside itself. 1 when moved. */
#define MOVE_AFTER 1
#define MOVE_FIRST_CHILD 2
ULONG MoveListNode(struct _SubsTree *tree, LONG node, LONG target, ULONG mode);

/* ---- Exit and first run (cpshut.cpp) --------------------------------------------------------- */
/* WM_CLOSE of the control panel's client: asks, saves the task queue, asks about unsent posts,
 * then starts the shutdown thread and closes the group windows. 1: the request was taken
 * (whatever the answers were). */
ULONG ConfirmExit(HWND client);
/* WM_ENDSESSION of the control panel's client (the desktop session ends: SIGTERM, SIGINT or
 * SIGHUP): the same exit without a question, the task queue saved by its policy without asking.
 * 1: the request was taken. */
ULONG EndSessionExit(HWND client);
/* 1 once the session's end has started the exit: group windows close without asking. */
ULONG SessionEnding(void);
void ShutdownThread(void *arg);
/* 1 from the confirmed exit until the control panel ends. */
ULONG ShutdownStarted(void);
/* A group window has gone: wakes the shutdown thread (posted by each group window's
 * WM_DESTROY). 0 when no shutdown thread waits. */
ULONG PostGroupWindowClosed(void);
/* The end of the shutdown thread's run: 1 once it has posted WM_SHUDOWN (tests). */
ULONG ShutdownFinished(void);

/* The Welcome dialog's record. */
typedef struct _WelcomeData {
    CHAR newsServer[255];
    CHAR mailServer[255];
    LONG getAllGroups;
    CHAR emailAddress[255];
    CHAR realName[255];
    LONG cancelled;
} WelcomeData;
MRESULT WelcomeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* First run, from the control panel's start-up while the first-run flag is set: runs the Welcome
 * dialog and stores what was entered (posting 12004 to the client when all groups are wanted).
 * The start-up clears the flag afterwards. 1 when the dialog ran. */
ULONG RunWelcomeDialog(HWND client);
/* Stores a Welcome record that was not cancelled into the settings and writes QUILLET.INI. */
void StoreWelcomeData(const WelcomeData *data);

/* ---- About box, address book, activity icons, text panel (cpabout.cpp) ------------------------ */
ULONG ShowAboutBox(HWND owner, HWND parent);
MRESULT AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The about box's build line. */
#define ABOUT_BUILD_FORMAT "Build %s"
ULONG InitAddressBookWindow(HAB hab);
ULONG OpenAddressBook(void);
MRESULT AddressBookWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
#define ADDRESSBOOK_CLASS "Quillet Address Book"
/* Timer 0 of the control panel, with the task-state cache's mutex held; each call shows the
 * next frame of the running animation. */
void UpdateGroupTaskIcons(void);
void RecheckGroupTaskStates(void);
#define WM_SETPANELTEXT (WM_USER + 600)
MRESULT FakeFieldbarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- Book, user-group and find dialogs (cpdlg.cpp) ---------------------------------------- */
/* Creation data of dialogs 27, 51, 52 and 54: {size 8, pointer to the book id}. */
typedef struct _BookDlgParam {
    USHORT size;
    UCHAR *book;
} BookDlgParam;
MRESULT AddBookDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT RenameBookDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT CreateUserGroupDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT FindGroupDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG RunBookDialog(ULONG dialog, UCHAR book);
ULONG OpenFindGroupDialog(void);
/* Searches the current view for a row whose name matches the pattern and selects it; from the
 * top, or after the selection with fromTop 0. 1 when found (else the not-found box). */
ULONG FindGroupInTree(const char *pattern, ULONG fromTop);
/* The pattern of the last search (empty at start). */
const char *LastFindPattern(void);
/* Makes the search pattern of a typed text: "*" added in front and behind unless there. */
void BuildFindPattern(const char *text, char *out, size_t size);
/* Root and every book, indented four blanks per level, item handles the book ids. */
void FillBookComboBox(HWND combo);
/* The lowest book id from 1 to 254 no book has; 0 when all are used. */
UCHAR FreeBookId(const struct _SubsTree *tree);
/* Adds a book (name cut to 79 characters) under the parent id (root when not found); 0 when
 * refused (no free id, bad name, lock not had). Asks the worker to save and rebuild. */
UCHAR AddBook(const char *name, UCHAR parent);
/* 1 when the book was renamed, 0 when it no longer exists or the name is refused. */
ULONG RenameBook(UCHAR book, const char *name);

#ifdef __cplusplus
}
#endif

#endif
