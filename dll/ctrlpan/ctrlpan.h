/* The control panel: the program's main window ("Group Window Class" client in a standard frame)
 * with its tab strip, status line, toolbar, Servers pane and the view that fills its main pane
 * (the Subscriptions tree, the All and New groups lists, or the current server's Queue Manager or
 * Connections Manager tree). This header holds what every control-panel source shares: the
 * window's one state record, its message, view, child and menu ids, and the window and view
 * operations. The commands, drag and drop, shutdown, subscriptions and the group data worker
 * keep their own headers beside this one. */
#ifndef QUILLET_CTRLPAN_H
#define QUILLET_CTRLPAN_H

#include <pm/win.h>

#include "resid.h"

struct _TreeItem;

#ifdef __cplusplus
extern "C" {
#endif

#define CTRLPAN_CLASS "Group Window Class"
#define FAKE_FIELDBAR_CLASS "Fake Fieldbar Class"
#define CTRLPAN_TITLE "Quillet/2 - Control panel"
#define CTRLPAN_MODULE "quillet"

/* ---- Messages of the client ------------------------------------------------------------------ */
#ifndef WM_INITPROGRAM
#define WM_INITPROGRAM (WM_USER + 500) /* 4596: start-up, sent once by CreateGroupWindow */
#endif
#ifndef WM_SHUDOWN
#define WM_SHUDOWN (WM_USER + 502) /* 4598: the shutdown thread ends the window */
#endif
#ifndef WM_TOOLBARCOMMAND
#define WM_TOOLBARCOMMAND (WM_USER + 21) /* 4117: a toolbar button's command, as WM_COMMAND */
#endif
#define WM_SAVESETTINGS (WM_USER + 900) /* 4996: store placement, column layouts and toolbar */
/* 4997: posted by the host when the desktop session ends (SIGTERM, SIGINT, SIGHUP): exit at once,
 * without a question. The host posts this number; keep the two in step. */
#define WM_ENDSESSION (WM_USER + 901)
/* Posted by ForgetMissingSubscription: subscriptions whose server has no such group are removed. */
#define WM_FORGETGROUPS (WM_USER + 903)
/* Posted after every menu ends; no command claims it, it only runs the step after a command. */
#define CMD_MENUEND 16023

/* ---- Views: their show command is also their tab id ---------------------------------------- */
#define VIEW_SUBSCRIPTIONS 12005
#define VIEW_NEWGROUPS 12006
#define VIEW_ALLGROUPS 12007
#define VIEW_QUEUE 12012
#define VIEW_CONNECTIONS 16016

/* ---- Children of the client ------------------------------------------------------------------ */
#define CPID_TABS 0
#define CPID_STATUS 3
#define CPID_SERVERS 50
#define CPID_TOOLBAR 12000

/* The menu bar's Help pull-down. */
#define CP_MENU_HELP 800

/* Timers of the client. */
#define CP_TIMER_ANIMATE 0 /* 500 ms: running-task and group activity pictures */
#define CP_TIMER_OFFLINE 1 /* armed by the task manager: go offline when every queue is empty */
#define CP_ANIMATE_MS 500
#define CP_TIMER_FORGET 2 /* the subscription tree was busy: remove the missing groups again */
#define CP_FORGET_RETRY_MS 200

/* Servers pane modes: every server with the mail server, or the news servers only. */
#define SERVERS_MODE_NONE (-1)
#define SERVERS_MODE_ALL 0
#define SERVERS_MODE_NEWS 2

/* Layout of the client (pixels). */
#define CP_BOTTOM_MARGIN 42 /* status line and the space above it */
#define CP_TOP_MARGIN 42    /* tab strip and the space below it */
#define CP_STATUS_HEIGHT 24
#define CP_TABS_HEIGHT 22
#define CP_SPLITTER_WIDTH 3
#define CP_PANE_MIN_WIDTH 4
#define CP_PANE_DEFAULT_WIDTH 100

/* First user value of the Subscriptions tree's rows: 0 books, headings and name levels, 2 or
 * more subscribed groups, this one the separator, "Special Groups" and the two local folders. */
#define SUBS_ROW_SPECIAL 0x7fffffff
/* A Subscriptions row's data: the display text from this offset, then the GroupKey. */
#define SUBS_ROW_TEXT_OFFSET 16
/* The most rows one collection of chosen rows holds. */
#define CP_MAX_COLLECTED 10000

/* ---- The one state record (main thread; the shutdown flag is also read by the shutdown
 * thread). The current server is the program-wide CurrentServer of the settings. --------------- */
typedef struct _ControlPanelData {
    HWND frame;
    HWND client;
    HWND menu;    /* the frame's menu bar, a registered server menu */
    HWND toolbar; /* also hdlQueryPanelToolbar */
    HWND tabs;
    HWND status;
    HWND servers; /* the Servers pane */
    HWND subsTree; /* made on first show */
    HWND allTree;
    HWND newTree;
    HWND currentView; /* the window in the main pane, 0 before the first show */
    LONG serversMode; /* SERVERS_MODE_* */
    LONG allListServer; /* the server the All groups list was last built for; -1 none */
    LONG newListServer;
    HWND groupMenu;     /* 21000 */
    HWND groupListMenu; /* 21050 */
    HWND bookMenu;      /* 21100 */
    HWND serverMenu;    /* 27000, the tab strip's server menu */
    HWND serversMenu;   /* 18662, the Servers pane's menu */
    volatile LONG shutdownStarted;
    LONG animationPhase; /* 0, 1, 2 */
    LONG tracking;       /* the splitter is being dragged */
    LONG trackWidth;     /* pane width under the pointer while tracking */
    HWND queueMenuTree;  /* the tree whose row the open Queue Manager menu was opened on */
    struct _TreeItem *queueMenuRow; /* that row, or 0 when it was opened on the selection */
    LONG queueMenuOpen;
    ULONG serverBitmaps[4]; /* online pair 24032/24033, offline pair 24034/24035 */
} ControlPanelData;

extern ControlPanelData CtrlPanel;

/* ---- The window (cpwnd.cpp) ------------------------------------------------------------------ */
/* Exported: registers the classes, creates the frame and client, runs the start-up and shows the
 * window. The result of the activation. */
ULONG CreateGroupWindow(HAB hab);
MRESULT ControlPanelWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Fills the Servers pane (mode 0 or 2); nothing when it is in that mode already and force is 0. */
void BuildServersTree(LONG mode, LONG force);
/* The Servers pane width to lay out with: the setting clamped to [4, client width - 26]. */
LONG ServersPaneWidth(LONG clientWidth);
/* Stores placement, column layouts and toolbar into the settings (message 4996). */
void SaveControlPanelSettings(void);
/* The current server's Queue Manager and Connections Manager trees (0 when none). */
HWND CurrentQueueTree(void);
HWND CurrentConnectionTree(void);
/* The task manager's requests: the Servers pane's pictures follow the servers' online states;
 * the tab strip's server menu (0 before the start-up loaded it). */
void RefreshServersPane(void);
HWND QueryServerSelectMenu(void);
/* The Servers pane and its mode (SERVERS_MODE_*, SERVERS_MODE_NONE before it is filled), the tab
 * strip; 0 before the window exists. */
HWND QueryServersPane(void);
LONG QueryServersPaneMode(void);
HWND QueryControlPanelTabs(void);
/* Forgets the window (its state back to the start), for a run that ends and for tests. */
void ResetControlPanel(void);

/* ---- Views, notifications and context menus (cpview.cpp) ------------------------------------ */
void ShowSubscriptionsView(void);
void ShowNewGroupsView(void);
void ShowAllGroupsView(void);
void ShowQueueView(void);
void ShowConnectionsView(void);
/* Shows the view whose command (tab id) is given; 0 when the id names no view. */
ULONG ShowViewById(ULONG id);
/* The command (tab id) of the view in the main pane; 0 before the first view is shown. */
ULONG QueryControlPanelView(void);
/* Records the server a group list (VIEW_NEWGROUPS or VIEW_ALLGROUPS) is built for; any thread. */
void RecordGroupListServer(ULONG view, LONG server);
/* Makes the server current through the Servers pane's selection (commands 27002 + slot). */
void SelectServerRow(LONG server);
/* Columns of a new view (sent with apply). */
void SetupSubscriptionColumns(HWND tree);
void SetupGroupListColumns(HWND tree);
void PopupTreeMenu(HWND owner, HWND tree, HWND menu, POINTL pointer);
void ClearMenuEmphasis(HWND tree);
/* The chosen rows (the context row, else the selection); with subtrees: every subscribed group
 * below each chosen row too, each once. At most max rows; their number. */
ULONG CollectSelectedTreeItems(HWND tree, struct _TreeItem **rows, ULONG max, ULONG withSubtrees);
void PopupSubscriptionMenu(POINTL pointer);
void PopupGroupListMenu(HWND tree, POINTL pointer);
void UpdateQueueMenu(POINTL pointer);
void UpdateConnectionMenu(POINTL pointer);
void PopupServersTreeMenu(HWND tree, POINTL pointer);
void PopupServerMenu(POINTL pointer);
void OpenSelectedPostTask(void);
/* Drops the context row of every tree of the control panel (the step after every command). */
void DropContextRows(void);
MRESULT ServersTreeSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The tree notifications (CTN_OPEN, CTN_CONTEXTMENU, CTN_DELETING, CTN_SELECT, FBN_COLUMNSIZED),
 * the tab strip's (TABN_SELECT, TABN_CONTEXTMENU) and WM_MENUEND. */
MRESULT ControlPanelViewMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- Menus and keys (cpmenu.cpp) ------------------------------------------------------------- */
/* Loads the five context menus and registers the server menus. */
void LoadControlPanelMenus(HWND client);
/* Sets or clears the check mark of a menu item, searched in submenus too. */
void SetPanelMenuCheck(HWND menu, USHORT id, BOOL checked);
void SetPanelMenuEnabled(HWND menu, USHORT id, BOOL enabled);

#ifdef __cplusplus
}
#endif

#endif
