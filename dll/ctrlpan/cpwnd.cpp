/* The control panel's window: creation and start-up, its children, its layout with the movable
 * splitter between the main view and the Servers pane, painting, the keyboard and activation,
 * the Servers pane, its two timers and the saving of its placement, column layouts and toolbar.
 * The notifications of its trees and tab strip are in cpview.cpp, its menus in cpmenu.cpp. */
#include "ctrlpan/ctrlpan.h"

#include <cstdio>
#include <cstring>

#include <pm/gpi.h>

#include "controls/statpanel.h"
#include "ctrlpan/cpcmd.h"
#include "ctrlpan/subs.h"
#include "dynalloc/mutex.h"
#include "fieldbar/fieldbar.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "menuhdlr/menuhdlr.h"
#include "pcsmgr/pcsmgr.h"
#include "postq/postqueue.h"
#include "profile/fonthelp.h"
#include "profile/layouts.h"
#include "profile/settings.h"
#include "dblock/storebytes.h"
#include "tabctl/tabctl.h"
#include "toolbar/tbprogram.h"
#include "tbmenus/tbmenus.h"
#include "treeview/treehooks.h"
#include "treeview/treeview.h"

// One instance serves the whole program: ResetControlPanel clears it before each window is made. A
// handle is 0 until its window exists, which is why nearly every function here tests a handle
// before using it.
ControlPanelData CtrlPanel = {};

namespace {

// The Servers pane's own window procedure, kept when CreateChildren subclasses the pane and
// cleared by ResetControlPanel.
PFNWP ServersTreeProc = nullptr;

/* Start-up of the group data worker: new headers for the automatically retrieving groups, and
 * the saved task queue. */
constexpr ULONG kWorkerAutoHeaders = 0x240;
constexpr ULONG kWorkerLoadQueue = 0x8000;

/* The colours of the control panel's trees: background, line and the 17/18 pair. */
ULONG PanelBackground() { return Globals.panelColours[PANELCLR_BACKGROUND]; }
ULONG PanelLines() { return Globals.panelHighColours[PANELCLR_BACKGROUND]; }

#pragma pack(push, 1)
// The data of one row of the Servers pane. The column's dataLength is sizeof(ServerRow), so a
// change of layout has to keep both in step. Packing matters: 80 + 4 + 4 + 1 + 1 gives 90 bytes,
// where natural alignment would pad it to 92.
struct ServerRow {
    CHAR text[80];
    ULONG icon;
    ULONG iconMask;
    // Both colour fields hold numbers from the colour table given to the tree at creation (17 and
    // 18), not colour values.
    UCHAR colour;
    UCHAR selColour;
};
#pragma pack(pop)
static_assert(sizeof(ServerRow) == 90);

// The range is tested before the array is touched, so a slot of -1 or one past the end simply
// counts as not configured.
bool ServerConfigured(LONG slot)
{
    return slot >= 0 && slot < MAX_SERVERS && (Servers[slot].flags & SERVER_DEFINED);
}

void LoadServerBitmaps()
{
    // The first handle stands for all four. If its load fails, the next call tries the whole set
    // again, so both StartUp and BuildServersTree can call this freely.
    if (CtrlPanel.serverBitmaps[0])
        return;
    HPS hps = WinGetPS(HWND_DESKTOP);
    if (!hps)
        return;
    // The order is relied on by SetServerRowPictures: 0 and 1 are the online picture and its mask,
    // 2 and 3 the offline pair.
    static const ULONG ids[4] = {IDB_SERVER_ONLINE, IDB_SERVER_ONLINE_MASK, IDB_SERVER_OFFLINE,
                                 IDB_SERVER_OFFLINE_MASK};
    for (int i = 0; i < 4; ++i)
        CtrlPanel.serverBitmaps[i] = GpiLoadBitmap(hps, NULLHANDLE, ids[i], 20, 12);
    WinReleasePS(hps);
}

void SetServerRowPictures(ServerRow *row, LONG slot)
{
    // A slot outside the server table gets the offline pictures without its state being asked for.
    bool online = slot >= 0 && slot < MAX_SERVERS && QueryServerOnline(slot);
    row->icon = CtrlPanel.serverBitmaps[online ? 0 : 2];
    row->iconMask = CtrlPanel.serverBitmaps[online ? 1 : 3];
}

void SetServersHeading(const char *title)
{
    HWND tree = CtrlPanel.servers;
    TreeInfo *info = tree ? (TreeInfo *)WinQueryWindowPtr(tree, 0) : nullptr;
    if (!info || info->columnCount < 1)
        return;
    // The title is changed in a copy of the present column, so that its width, kind and flags go
    // back to the tree as they were.
    TreeColumn column = info->columns[0];
    CopyText(column.title, sizeof column.title, title);
    TreeColumnSet set = {&column, 1};
    WinSendMsg(tree, CTM_SETCOLUMNS, MPFROMP(&set), 0);
    if (info->hwndFieldBar)
        FitFieldBarColumns(info->hwndFieldBar);
}

/* The first row of the Servers pane whose first user value is the slot. */
TreeItem *FindServerRow(LONG slot)
{
    TreeInfo *info = CtrlPanel.servers ? (TreeInfo *)WinQueryWindowPtr(CtrlPanel.servers, 0) : nullptr;
    if (!info)
        return nullptr;
    for (TreeItem *row = info->head; row; row = row->next)
        if (row->state == 1 && row->user1 == slot)
            return row;
    return nullptr;
}

// Makes the children with no size; Layout gives them their places on the next WM_SIZE. The frame
// and menu handles must already be in CtrlPanel, since the toolbar is built from them. If the
// Servers pane can't be made, its handle stays 0 and the functions that use it do nothing.
void CreateChildren(HWND client)
{
    /* Status line. */
    CtrlPanel.status = WinCreateWindow(client, BOX_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, client, HWND_BOTTOM,
                                       CPID_STATUS, nullptr, nullptr);
    if (CtrlPanel.status)
        WinSetPresParam(CtrlPanel.status, PP_FONTNAMESIZE, 7, (PVOID) "8.Helv");

    /* Toolbar. */
    CtrlPanel.toolbar =
        tbar::CreateControlPanelToolbar(CtrlPanel.frame, client, CtrlPanel.menu, Globals.panelToolbarShown ? 1 : 0);
    hdlSetPanelToolbar(CtrlPanel.toolbar);

    /* Tab strip, its tabs in the order of the settings. */
    CtrlPanel.tabs = WinCreateWindow(client, TAB_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, client, HWND_BOTTOM, CPID_TABS,
                                     nullptr, nullptr);
    for (int i = 0; i < 5 && CtrlPanel.tabs; ++i) {
        CHAR label[16];
        CopyText(label, sizeof label, Globals.tabNames[i]);
        // The label may live on the stack because WinSendMsg returns only after the strip has
        // processed the message.
        WinSendMsg(CtrlPanel.tabs, TABM_ADDTAB, MPFROMP(label), MPFROMLONG(Globals.tabCommands[i] & 0xFFFF));
    }

    /* Servers pane. */
    TreeCreateData cd;
    std::memset(&cd, 0, sizeof cd);
    cd.storage = TREE_POOLED;
    cd.capacity = 255;
    cd.reserved = 92;
    // Rows refer to these two entries by number: BuildServersTree puts 17 in a row's colour and 18
    // in its selColour.
    cd.colours[0] = {17, Globals.panelColours[PANELCLR_NORMAL]};
    cd.colours[1] = {18, Globals.panelHighColours[PANELCLR_NORMAL]};
    cd.colourCount = 2;
    HWND pane = WinCreateWindow(client, TREE_CLASS, "", WS_VISIBLE | CTS_SINGLEDRAG, 0, 0, 0, 0, client, HWND_TOP,
                                CPID_SERVERS, &cd, nullptr);
    CtrlPanel.servers = pane;
    if (!pane)
        return;
    TreeColumn column;
    std::memset(&column, 0, sizeof column);
    column.kind = TCK_TEXT;
    column.alignment = 1;
    column.wantedWidth = 60;
    column.dataLength = sizeof(ServerRow);
    column.flags = TCF_ICON | TCF_COLOURED | TCF_HSCROLL;
    CopyText(column.title, sizeof column.title, "Books");
    TreeColumnSet set = {&column, 1};
    WinSendMsg(pane, CTM_SETCOLUMNS, MPFROMP(&set), 0);
    if (TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(pane, 0); info && info->hwndFieldBar)
        FitFieldBarColumns(info->hwndFieldBar);
    WinSendMsg(pane, CTM_SETBACKCOLOR, MPFROMLONG(PanelBackground()), 0);
    WinSendMsg(pane, CTM_SETLINECOLOR, MPFROMLONG(PanelLines()), 0);
    SetFontPresParam(pane, &Globals.fonts[FONT_CONTROL_PANEL]);
    // Subclassing comes last, so the set-up messages above go straight to the tree's own
    // procedure.
    ServersTreeProc = WinSubclassWindow(pane, ServersTreeSubclassProc);
}

/* ---- Layout ------------------------------------------------------------------------------- */

void Layout(HWND client)
{
    RECTL r;
    WinQueryWindowRect(client, &r);
    // The pane's width is measured from the client's right edge. With a client 640 wide and a
    // width of 200, the main view gets 640 - 200 - 16 = 424, the splitter starts at 440, and the
    // Servers pane starts CP_SPLITTER_WIDTH further right and is 181 wide.
    LONG w = ServersPaneWidth(r.xRight);
    // The origin is at the bottom left, so the status line sits at yBottom and the tab strip hangs
    // down from yTop; the trees get what lies between the two margins.
    LONG height = r.yTop - CP_TOP_MARGIN - CP_BOTTOM_MARGIN;
    /* Each tree lays out its columns, field bar and scroll bar again from its new size. */
    auto place = [](HWND tree, LONG x, LONG y, LONG cx, LONG cy) {
        WinSetWindowPos(tree, 0, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
        // The size is read back from the window, so the tree is told what it really has. The
        // message is posted and so is handled only after this layout has finished.
        SWP swp{};
        WinQueryWindowPos(tree, &swp);
        WinPostMsg(tree, WM_SIZE, MPFROM2SHORT(swp.cx, swp.cy), MPFROM2SHORT(swp.cx, swp.cy));
    };
    if (CtrlPanel.currentView)
        place(CtrlPanel.currentView, r.xLeft, r.yBottom + CP_BOTTOM_MARGIN, r.xRight - w - 16, height);
    if (CtrlPanel.servers)
        place(CtrlPanel.servers, r.xLeft + r.xRight - w + CP_SPLITTER_WIDTH, r.yBottom + CP_BOTTOM_MARGIN, w - 19,
              height);
    if (CtrlPanel.status)
        WinSetWindowPos(CtrlPanel.status, 0, r.xLeft, r.yBottom, r.xRight, CP_STATUS_HEIGHT,
                        SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    if (CtrlPanel.tabs)
        WinSetWindowPos(CtrlPanel.tabs, 0, r.xLeft, r.yTop - CP_TABS_HEIGHT, r.xRight, CP_TABS_HEIGHT,
                        SWP_MOVE | SWP_SIZE | SWP_SHOW);
}

/* The splitter's x in the client (its left edge). */
LONG SplitterX(HWND client)
{
    RECTL r;
    WinQueryWindowRect(client, &r);
    // The same sum as in Layout and Paint. If one of them changes, the others must follow, or the
    // mouse will find the splitter somewhere other than where it is drawn.
    return r.xLeft + r.xRight - ServersPaneWidth(r.xRight);
}

// Fills the background around the children first, then draws the edges and the splitter over it,
// using the same pane width as Layout so that the lines meet the windows.
void Paint(HWND client)
{
    RECTL r;
    WinQueryWindowRect(client, &r);
    HPS hps = WinBeginPaint(client, NULLHANDLE, nullptr);
    if (!hps)
        return;
    LONG w = ServersPaneWidth(r.xRight);
    /* Pale grey everywhere but under the current view and the tab strip. */
    HRGN all = GpiCreateRegion(hps, 1, &r);
    RECTL holes[2];
    LONG n = 0;
    HWND kids[2] = {CtrlPanel.currentView, CtrlPanel.tabs};
    for (HWND kid : kids) {
        SWP swp;
        // Hidden or empty children leave no hole, so their area is filled too. The positions are
        // relative to the client, as the region's are.
        if (kid && WinIsWindowVisible(kid) && WinQueryWindowPos(kid, &swp) && swp.cx > 0 && swp.cy > 0)
            holes[n++] = {swp.x, swp.y, swp.x + swp.cx, swp.y + swp.cy};
    }
    if (n) {
        HRGN cut = GpiCreateRegion(hps, n, holes);
        GpiCombineRegion(hps, all, all, cut, CRGN_DIFF);
        GpiDestroyRegion(hps, cut);
    }
    HRGN old = 0;
    GpiSetClipRegion(hps, all, &old);
    WinFillRect(hps, &r, CLR_PALEGRAY);
    // The region has to be taken out of the presentation space before it can be destroyed. The
    // lines below are therefore no longer clipped by it.
    GpiSetClipRegion(hps, 0, &old);
    GpiDestroyRegion(hps, all);

    auto line = [hps](LONG x1, LONG y1, LONG x2, LONG y2, LONG colour) {
        GpiSetColor(hps, colour);
        POINTL p = {x1, y1};
        GpiMove(hps, &p);
        p = {x2, y2};
        GpiLine(hps, &p);
    };
    LONG top = r.yTop;
    // For a client of 640 by 400 and a pane width of 200, the black line runs from x 424 to 639 at
    // y 377, and the white one from 425 to 638 at y 376.
    line(r.xRight - w - 16, top - 23, r.xRight - 1, top - 23, CLR_BLACK);
    line(r.xRight - w - 15, top - 24, r.xRight - 2, top - 24, CLR_WHITE);
    LONG x = r.xLeft + r.xRight - w;
    // The lines reach below the trees' bottom margin by the height of a horizontal scroll bar.
    // DrawTrackBar uses the same lower end, so that the bar covers the splitter exactly.
    LONG bottom = CP_BOTTOM_MARGIN - (LONG)WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
    LONG left = x - (LONG)WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL) - 2;
    line(x, top - 24, x, bottom, CLR_WHITE);
    line(left, bottom, x, bottom, CLR_WHITE);
    line(x + CP_SPLITTER_WIDTH, top - 24, x + CP_SPLITTER_WIDTH, bottom, CLR_DARKGRAY);
    WinEndPaint(hps);
}

/* The tracking bar, drawn and erased by inverting. */
void DrawTrackBar(HWND client, LONG x)
{
    RECTL r;
    WinQueryWindowRect(client, &r);
    HPS hps = WinGetPS(client);
    if (!hps)
        return;
    RECTL bar = {x, CP_BOTTOM_MARGIN - (LONG)WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL), x + CP_SPLITTER_WIDTH,
                 r.yTop - 24};
    // Inverting the same rectangle twice restores the screen. Each drawing must therefore be
    // matched by a second one at the same x, before trackWidth changes.
    WinInvertRect(hps, &bar);
    WinReleasePS(hps);
}

// The minimum is applied last and so wins in a narrow client, unlike in ServersPaneWidth, where
// the upper bound wins. For a client 640 wide the upper bound is 614.
LONG ClampWidth(LONG width, LONG clientWidth)
{
    if (width > clientWidth - 26)
        width = clientWidth - 26;
    if (width < CP_PANE_MIN_WIDTH)
        width = CP_PANE_MIN_WIDTH;
    return width;
}

bool OverSplitter(HWND client, LONG x)
{
    LONG s = SplitterX(client);
    // Both edges count, so the hit area is one pixel wider than CP_SPLITTER_WIDTH. Only x is
    // tested.
    return x >= s && x <= s + CP_SPLITTER_WIDTH;
}

HPOINTER SizingPointer()
{
    // Loaded once and kept for later calls. While loading fails, the system's sizing pointer is
    // used and the load is tried again next time.
    static HPOINTER pointer = 0;
    if (!pointer)
        pointer = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, IDP_COLUMN_SIZE);
    return pointer ? pointer : WinQuerySysPointer(HWND_DESKTOP, SPTR_SIZEWE, FALSE);
}

// Runs the splitter's drag: button down on the splitter starts it, moves shift the inverted bar,
// and button up stores the new width. Nothing is laid out until the button is released;
// CtrlPanel.tracking tells the three steps whether a drag is on.
MRESULT MouseMessage(HWND client, ULONG msg, MPARAM mp1)
{
    // The cast keeps the sign, since a captured mouse can report positions left of the client:
    // 0xFFF6 must be read as -10, not 65526.
    LONG x = (SHORT)SHORT1FROMMP(mp1);
    RECTL r;
    WinQueryWindowRect(client, &r);
    switch (msg) {
    case WM_BUTTON1DOWN:
        if (!OverSplitter(client, x))
            return WinDefWindowProc(client, msg, mp1, 0);
        CtrlPanel.tracking = 1;
        CtrlPanel.trackWidth = r.xRight - x;
        DrawTrackBar(client, r.xRight - CtrlPanel.trackWidth);
        // With the capture, moves and the button release still arrive here when the pointer has
        // left the client.
        WinSetCapture(HWND_DESKTOP, client);
        return (MRESULT)1;
    case WM_MOUSEMOVE:
        if (CtrlPanel.tracking) {
            // Erases the bar at its old place, so it must run before trackWidth is changed.
            DrawTrackBar(client, r.xRight - CtrlPanel.trackWidth);
            // In a client 640 wide, x = 440 gives 200, and x = -10 gives 650, which ClampWidth
            // brings down to 614. Right of the client the difference would be negative, so the
            // minimum is taken.
            LONG width = x > r.xRight ? CP_PANE_MIN_WIDTH : r.xRight - x;
            CtrlPanel.trackWidth = ClampWidth(width, r.xRight);
            DrawTrackBar(client, r.xRight - CtrlPanel.trackWidth);
            WinSetPointer(HWND_DESKTOP, SizingPointer());
        } else {
            WinSetPointer(HWND_DESKTOP, OverSplitter(client, x) ? SizingPointer()
                                                                : WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        }
        return 0;
    case WM_BUTTON1UP:
        if (!CtrlPanel.tracking)
            return WinDefWindowProc(client, msg, mp1, 0);
        CtrlPanel.tracking = 0;
        WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        // Erases the last bar, still at trackWidth, before the layout moves anything.
        DrawTrackBar(client, r.xRight - CtrlPanel.trackWidth);
        /* The pointer's own place is stored; the next layout clamps it. */
        Globals.serversPaneWidth = (ULONG)(r.xRight - x);
        // The zero sizes do no harm, because Layout asks the window for its rectangle. The repaint
        // is needed as well, since the splitter is only drawn by Paint.
        WinPostMsg(client, WM_SIZE, 0, 0);
        WinInvalidateRect(client, nullptr, TRUE);
        return (MRESULT)1;
    }
    return 0;
}

/* Timer 0: the running tasks' pictures in the Queue Manager (the task manager keeps them, with
 * the frame of this tick's phase) and the groups' activity icons. Never waits for a lock: a busy
 * one skips its step for this tick. */
void AnimateTick()
{
    AnimateRunningTasks((ULONG)CtrlPanel.animationPhase);
    HMTX cache = GroupTaskStateMutex();
    if (cache && DosRequestMutexSem(cache, SEM_IMMEDIATE_RETURN) == NO_ERROR) {
        UpdateGroupTaskIcons();
        DosReleaseMutexSem(cache);
    }
    // Runs through 0, 1, 2 and back to 0, and moves on even when the lock was busy.
    CtrlPanel.animationPhase = (CtrlPanel.animationPhase + 1) % 3;
}

/* Timer 1: every server offline when no task is left and the setting still asks for it. */
void OfflineTick(HWND client)
{
    // A timer repeats until it is stopped, so stopping it here makes this a single check for each
    // start.
    WinStopTimer(WinQueryAnchorBlock(client), client, CP_TIMER_OFFLINE);
    ProcessManagerState *state = QueryProcessManagerState();
    ULONG count = 0;
    if (state && state->mutex) {
        /* Released only by the request that took it (a nested one gives 0). */
        ULONG took = MUTEX_REQUEST(state->mutex);
        // Mail and posting tasks are counted for each configured slot, the other three kinds only
        // for slots below MAIL_SERVER_SLOT. The mutex is held across the loop so that the total
        // belongs to one moment.
        for (LONG s = 0; s < TASK_SERVERS; ++s) {
            if (!ServerConfigured(s))
                continue;
            count += CountServerTasks(s, KIND_MAIL) + CountServerTasks(s, KIND_POST);
            if (s < MAIL_SERVER_SLOT)
                count += CountServerTasks(s, KIND_BINARY) + CountServerTasks(s, KIND_ARTICLE) +
                         CountServerTasks(s, KIND_MISC);
        }
        if (took)
            MUTEX_RELEASE(state->mutex);
    }
    // The setting is read now, not when the timer was started, so a change made in between counts.
    // The mutex has already been released at this point.
    if (Globals.offlineWhenEmpty == 1 && count == 0)
        TerminateConnections(-1, 0);
}

// Runs once for each window, from WM_INITPROGRAM. The order matters: the children must exist
// before the first view is shown and the Servers pane is filled, and the task manager before
// commands are queued for it.
void StartUp(HWND client)
{
    RegisterServerMenu(CtrlPanel.menu);
    if (HWND help = hdlQueryHelpInstance())
        WinAssociateHelpInstance(help, CtrlPanel.frame);
    SetPanelMenuCheck(CtrlPanel.menu, 12019, Globals.panelToolbarShown ? TRUE : FALSE);
    CreateChildren(client);
    LoadServerBitmaps();

    SWP swp;
    WinQueryWindowPos(client, &swp);
    // Posted, so this layout takes place only when messages are next fetched.
    WinPostMsg(client, WM_SIZE, MPFROM2SHORT(swp.cx, swp.cy), MPFROM2SHORT(swp.cx, swp.cy));
    ShowSubscriptionsView();

    LoadControlPanelMenus(client);

    ProcessMgrCreate();
    LoadPostQueue();

    WinStartTimer(WinQueryAnchorBlock(client), client, CP_TIMER_ANIMATE, CP_ANIMATE_MS);
    WinPostMsg(client, WM_SIZE, 0, 0);

    if (Globals.firstRun) {
        RunWelcomeDialog(client);
    } else {
        // The slot for mail is left out, as new groups are asked for from the news slots only. On
        // a first run the welcome dialog takes the place of this step.
        for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s)
            if (ServerConfigured(s) && Servers[s].newGroupsAtStart)
                ProcessMgrAddCommand(CMD_NEW_GROUPS, s, nullptr, 0, 0);
    }
    if (Globals.firstRun == 1) {
        Globals.firstRun = 0;
        // Saved at once, so the next start no longer counts as the first even if this session
        // doesn't end normally.
        SaveProgramSettings();
    }
    ThreadProcessGroupData(nullptr, nullptr, 0, kWorkerAutoHeaders);
    ThreadProcessGroupData(nullptr, nullptr, 0, kWorkerLoadQueue);
    // The build is forced, so the pane lists the servers as they are configured now, after the
    // welcome dialog.
    BuildServersTree(SERVERS_MODE_ALL, 1);
}

/* Closing without the shutdown sequence: what must survive is stored, and the loop ends. */
void PlainClose(HWND client)
{
    if (CtrlPanel.shutdownStarted)
        return;
    // Set before anything else, so a second close request, or the end of the session during a
    // close, does nothing more. The settings are sent for and thus stored before WM_QUIT is
    // posted.
    CtrlPanel.shutdownStarted = 1;
    WinSendMsg(client, WM_SAVESETTINGS, 0, 0);
    WinPostMsg(client, WM_QUIT, 0, 0);
}

void QueryLayoutInto(HWND tree, BYTE *stored)
{
    if (!tree || !WinIsWindow(0, tree))
        return;
    TreeColumnLayout layout;
    // Starting from zero leaves valid at 0 unless the query sets it. The stored bytes are
    // overwritten only when it is 1, so a missing or destroyed tree keeps its last layout.
    std::memset(&layout, 0, sizeof layout);
    QueryTreeColumns(tree, &layout);
    if (layout.valid == 1)
        TreeColumnLayoutToBytes(&layout, stored);
}

}  // namespace

// The one source of the pane's width for layout, painting and hit testing. In a client 640 wide a
// stored 700 becomes 614; in one 20 wide the result is -6, so callers must accept a negative
// width.
extern "C" LONG ServersPaneWidth(LONG clientWidth)
{
    // The stored value can stand for a negative number when the button was released right of the
    // client. Read as signed, -10 is raised to the minimum instead of looking like a huge width.
    LONG w = (LONG)Globals.serversPaneWidth;
    if (w > clientWidth - 26)
        w = clientWidth - 26;
    if (w < CP_PANE_MIN_WIDTH)
        w = CP_PANE_MIN_WIDTH;
    /* A client narrower than 26 pixels gives a negative upper bound: the bound wins. */
    if (clientWidth - 26 < CP_PANE_MIN_WIDTH)
        w = clientWidth - 26;
    return w;
}

extern "C" HWND CurrentQueueTree(void)
{
    ProcessManagerState *state = QueryProcessManagerState();
    // Gives 0 when there is no task manager state or the current server has no place in its table;
    // callers must allow for that.
    return state && CurrentServer < TASK_SERVERS ? state->queueTrees[CurrentServer] : 0;
}

extern "C" HWND CurrentConnectionTree(void)
{
    ProcessManagerState *state = QueryProcessManagerState();
    return state && CurrentServer < TASK_SERVERS ? state->connTrees[CurrentServer] : 0;
}

// Refills the Servers pane for a mode, then selects the current server's row again. A call for the
// mode already shown does nothing unless force is set, which is needed when the servers themselves
// have changed.
extern "C" void BuildServersTree(LONG mode, LONG force)
{
    HWND pane = CtrlPanel.servers;
    if (!pane || (mode == CtrlPanel.serversMode && !force))
        return;
    LoadServerBitmaps();
    // Display is held back while rows are removed and added, and must be enabled again below,
    // before the selection and the scroll bars are brought up to date.
    WinSendMsg(pane, CTM_ENABLEDISPLAY, MPFROMLONG(0), 0);
    WinSendMsg(pane, CTM_CLEAR, 0, 0);
    CtrlPanel.serversMode = mode;
    LONG last = mode == SERVERS_MODE_ALL ? MAIL_SERVER_SLOT : MAIL_SERVER_SLOT - 1;
    for (LONG s = 0; s <= last; ++s) {
        // The mail row is added in SERVERS_MODE_ALL whether or not its slot is configured; other
        // slots need a definition.
        if (s < MAIL_SERVER_SLOT && !ServerConfigured(s))
            continue;
        ServerRow row;
        std::memset(&row, 0, sizeof row);
        CopyText(row.text, sizeof row.text, s == MAIL_SERVER_SLOT ? "Mail Server" : Servers[s].name);
        SetServerRowPictures(&row, s);
        row.colour = 17;
        row.selColour = 18;
        // The slot goes along as the row's user value, which is how FindServerRow and
        // RefreshServersPane get from a row back to its server.
        AddTreeItem(&row, s, s, pane);
    }
    CloseTreeView(pane);
    if (mode == SERVERS_MODE_NEWS && CurrentServer > MAIL_SERVER_SLOT)
        CurrentServer = 0;
    TreeItem *current = FindServerRow((LONG)CurrentServer);
    // In the news mode some row should be selected even if the current server has none, so the
    // first usable one is taken. In other modes the selection is left alone.
    if (!current && mode == SERVERS_MODE_NEWS)
        if (TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(pane, 0))
            for (TreeItem *row = info->head; row && !current; row = row->next)
                if (row->state == 1)
                    current = row;
    SetServersHeading("Servers");
    WinSendMsg(pane, CTM_ENABLEDISPLAY, MPFROMLONG(1), 0);
    if (current)
        SelectArticleNode(pane, current);
    UpdateTreeScrollBars(pane);
    WinInvalidateRect(pane, nullptr, FALSE);
}

/* The task manager's request after a server went online or offline: each row's pictures follow
 * its server's state. */
extern "C" void RefreshServersPane(void)
{
    HWND pane = CtrlPanel.servers;
    TreeInfo *info = pane ? (TreeInfo *)WinQueryWindowPtr(pane, 0) : nullptr;
    if (!info)
        return;
    LockTreeWrite(info);
    // Room for one row per server and one more; the test below keeps longer lists from running
    // over it.
    TreeItem *changed[MAX_SERVERS + 1];
    int n = 0;
    for (TreeItem *row = info->head; row; row = row->next) {
        if (row->state != 1 || !row->data)
            continue;
        ServerRow *data = (ServerRow *)row->data;
        ULONG before = data->icon;
        SetServerRowPictures(data, (LONG)row->user1);
        // Comparing the icon alone is enough, since picture and mask are always set as a pair.
        // Rows whose state is unchanged are not repainted.
        if (data->icon != before && n < MAX_SERVERS + 1)
            changed[n++] = row;
    }
    UnlockTreeWrite(info);
    // Repainting waits until the write lock has been released.
    for (int i = 0; i < n; ++i)
        RepaintTreeItem(pane, changed[i], 0);
}

/* The tab strip's server menu, which the task manager fills. */
extern "C" HWND QueryServerSelectMenu(void) { return CtrlPanel.serverMenu; }

extern "C" HWND QueryServersPane(void) { return CtrlPanel.servers; }

extern "C" LONG QueryServersPaneMode(void) { return CtrlPanel.servers ? CtrlPanel.serversMode : SERVERS_MODE_NONE; }

extern "C" HWND QueryControlPanelTabs(void) { return CtrlPanel.tabs; }

extern "C" void SaveControlPanelSettings(void)
{
    if (CtrlPanel.frame)
        SaveWindowPlacement(CtrlPanel.frame, &WinSettings.panelPlacement);
    /* Each layout as its tree has it now: a view never shown keeps the stored one. */
    QueryLayoutInto(CtrlPanel.allTree, WinSettings.allColumns);
    QueryLayoutInto(CtrlPanel.newTree, WinSettings.newColumns);
    QueryLayoutInto(CtrlPanel.subsTree, WinSettings.subsColumns);
    // Queue and connection layouts are taken from the current server's trees only, and apply to
    // one stored layout each.
    QueryLayoutInto(CurrentQueueTree(), WinSettings.queueColumns);
    QueryLayoutInto(CurrentConnectionTree(), WinSettings.connectionColumns);
    if (CtrlPanel.toolbar)
        tbar::SaveToolbarSettings(CtrlPanel.toolbar, "GroupIniData", "CmdGroupTemplate");
}

extern "C" void ResetControlPanel(void)
{
    std::memset(&CtrlPanel, 0, sizeof CtrlPanel);
    /* The views went with the window. */
    hdlSetSubsTree(0);
    hdlSetAllTree(0);
    hdlSetNewTree(0);
    CtrlPanel.serversMode = SERVERS_MODE_NONE;
    // Slot 0 is a real server, so zero can't mean that no list is loaded; -1 does. For a like
    // reason serversMode is set to its own empty value, or BuildServersTree could take a mode for
    // already shown.
    CtrlPanel.allListServer = -1;
    CtrlPanel.newListServer = -1;
    ServersTreeProc = nullptr;
}

// Returns 0 if the window can't be made, otherwise the result of activating it. Messages already
// reach ControlPanelWndProc while the window is being created, when the handles in CtrlPanel are
// still 0.
extern "C" ULONG CreateGroupWindow(HAB hab)
{
    ResetControlPanel();
    WinRegisterClass(hab, CTRLPAN_CLASS, ControlPanelWndProc, CS_SIZEREDRAW, sizeof(void *));
    WinRegisterClass(hab, FAKE_FIELDBAR_CLASS, FakeFieldbarWndProc, CS_SIZEREDRAW, sizeof(void *));
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                  FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE | FCF_NOBYTEALIGN;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, CTRLPAN_CLASS, CTRLPAN_TITLE, 0, NULLHANDLE,
                                    MENU_CONTROLPANEL, &client);
    if (!frame || !client) {
        LogOut(LOG_ERROR, "(CTRLPAN) The control panel window could not be made.");
        return 0;
    }
    // These handles must be stored before WM_INITPROGRAM, because StartUp and the toolbar read
    // them.
    CtrlPanel.frame = frame;
    CtrlPanel.client = client;
    CtrlPanel.menu = WinWindowFromID(frame, FID_MENU);
    hdlSetFrame(frame);
    hdlSetClient(client);
    hdlSetMenu(CtrlPanel.menu);
    RestoreWindowPlacement(frame, &WinSettings.panelPlacement, PLACEMENT_MODE_PANEL, 1);
    // Sent, not posted, so the children exist when the WM_SIZE below lays them out and before the
    // frame is activated.
    WinSendMsg(client, WM_INITPROGRAM, 0, 0);
    SWP swp;
    WinQueryWindowPos(client, &swp);
    WinSendMsg(client, WM_SIZE, MPFROM2SHORT(swp.cx, swp.cy), MPFROM2SHORT(swp.cx, swp.cy));
    return WinSetActiveWindow(HWND_DESKTOP, frame);
}

extern "C" MRESULT ServersTreeSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CONTEXTMENU) {
        if (TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(hwnd, 0)) {
            POINTL pointer = {(SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1)};
            // The row under the pointer is noted before the menu opens, so that the menu can refer
            // to it even if it isn't the selected one.
            info->context = HitTestTreeRow(hwnd, pointer.x, pointer.y);
            PopupServersTreeMenu(hwnd, pointer);
        }
        return 0;
    }
    return ServersTreeProc ? ServersTreeProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Cases that break go on to WinDefWindowProc, those that return do not. Messages without a case of
// their own are first offered to ControlPanelViewMsg.
extern "C" MRESULT ControlPanelWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITPROGRAM:
        StartUp(hwnd);
        return 0;
    case WM_SIZE:
        Layout(hwnd);
        return 0;
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    case WM_ACTIVATE: {
        HWND help = hdlQueryHelpInstance();
        // The help instance is told only on activation; the toolbar below hears of both activation
        // and deactivation.
        if (help && CtrlPanel.frame && SHORT1FROMMP(mp1))
            WinSendMsg(help, HM_SET_ACTIVE_WINDOW, MPFROMLONG(CtrlPanel.frame), MPFROMLONG(CtrlPanel.frame));
        if (CtrlPanel.toolbar)
            WinSendMsg(CtrlPanel.toolbar, TBMM_OWNERACTIVATED, MPFROMSHORT(SHORT1FROMMP(mp1)), 0);
        break;
    }
    case WM_BUTTON1DOWN:
    case WM_MOUSEMOVE:
    case WM_BUTTON1UP:
        return MouseMessage(hwnd, msg, mp1);
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        // Acting on the release gives one change of focus per key press, however long Tab is held.
        // From the current view the focus goes to the Servers pane, from anywhere else to the
        // view.
        if ((fs & KC_VIRTUALKEY) && (fs & KC_KEYUP) && SHORT2FROMMP(mp2) == VK_TAB) {
            HWND focus = WinQueryFocus(HWND_DESKTOP);
            HWND target = focus == CtrlPanel.currentView ? CtrlPanel.servers : CtrlPanel.currentView;
            if (target)
                WinSetFocus(HWND_DESKTOP, target);
            return 0;
        }
        break;
    }
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == CP_TIMER_ANIMATE) {
            AnimateTick();
            return 0;
        }
        if (SHORT1FROMMP(mp1) == CP_TIMER_OFFLINE) {
            OfflineTick(hwnd);
            return 0;
        }
        if (SHORT1FROMMP(mp1) == CP_TIMER_FORGET) {
            // Stopped before the work, so that it fires once for each start.
            WinStopTimer(0, hwnd, CP_TIMER_FORGET);
            ForgetMissingGroups(hwnd);
            return 0;
        }
        break;
    case WM_FORGETGROUPS:
        ForgetMissingGroups(hwnd);
        return 0;
    case WM_COMMAND:
    case WM_TOOLBARCOMMAND: {
        USHORT id = SHORT1FROMMP(mp1);
        if (!ControlPanelCommand(hwnd, id)) {
            /* Without the command handlers the views and the tab strip's server choice still work. */
            if (id >= 27002 && id <= 27102)
                SelectServerRow(id - 27002);
            else
                ShowViewById(id);
            DropContextRows();
        }
        return 0;
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == CPID_TOOLBAR)
            return tbar::ProcessTbMenuControlMsg(hwnd, mp1, mp2);
        break;
    case WM_INITMENU:
        /* The maker's mail and web page items are offered only while their settings are set. */
        if (SHORT1FROMMP(mp1) == CP_MENU_HELP)
            UpdateSupportMenuItems((HWND)(uintptr_t)mp2);
        break;
    case WM_CLOSE:
        // PlainClose runs only when ConfirmExit reports that it has not dealt with the request;
        // WM_ENDSESSION follows the same pattern.
        if (!ConfirmExit(hwnd))
            PlainClose(hwnd);
        return 0;
    case WM_ENDSESSION:
        if (!EndSessionExit(hwnd))
            PlainClose(hwnd);
        return 0;
    case WM_SHUDOWN:
        // Goes to the default procedure directly and so passes by the WM_CLOSE case above, with
        // its confirmation; the default answer to WM_CLOSE is to post WM_QUIT.
        return WinDefWindowProc(hwnd, WM_CLOSE, mp1, mp2);
    case WM_SAVESETTINGS:
        SaveControlPanelSettings();
        return 0;
    case WM_DDE_INITIATEACK:
        /* The initiate block stays the window system's: it lives only for this call. */
        hdlSetDdeWindow((HWND)LONGFROMMP(mp1));
        return (MRESULT)1;
    case WM_DDE_DATA:
        // The receiver of a DDE data message has to free its memory block, and nothing in it is
        // used here.
        if (mp2)
            DosFreeMem(PVOIDFROMMP(mp2));
        return 0;
    case CTN_BEGINDRAG:
    case CTN_DRAGOVER:
    case CTN_DROP:
        return ControlPanelDragMsg(hwnd, msg, mp1, mp2);
    case WM_DESTROY:
        // Only the animation timer repeats for the window's whole life; the other two are stopped
        // when they fire.
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, CP_TIMER_ANIMATE);
        break;
    default:
        // -1 means not handled, which leaves 0 free as a proper reply.
        if (MRESULT handled; (handled = ControlPanelViewMsg(hwnd, msg, mp1, mp2)) != (MRESULT)-1)
            return handled;
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
