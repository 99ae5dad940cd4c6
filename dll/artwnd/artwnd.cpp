/* The group window's table of 255 windows, the window class, opening a group in a window (new or
 * reused in single-window mode), building the window's children, and the closing sequence that
 * hands the group to the article thread for its last job. Also the small accessors through which
 * the article thread and the store reach a window's record. */
#include "artwnd/artwnd.h"

#include <pm/codepage.h>
#include <pm/gpi.h>
#include <pm/kernel.h>
#include <pm/dlg.h>
#include <pm/mle.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "artwnd/artjob.h"
#include "artwnd/wndpeers.h"
#include "controls/statpanel.h"
#include "controls/textops.h"
#include "dblock/filters.h"
#include "dblock/groupindex.h"
#include "dblock/storehooks.h"
#include "dynalloc/dynalloc.h"
#include "dynalloc/mutex.h"
#include "emls/emls.h"
#include "hdl/ctlhelp.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "profile/fonthelp.h"
#include "profile/layouts.h"
#include "profile/settings.h"
#include "toolbar/tbprogram.h"

namespace {

ArticleWndData g_windows[ARTICLE_WINDOW_SLOTS];
ULONG g_slotInUse[ARTICLE_WINDOW_SLOTS];
/* The window table as the other threads see it: a slot is taken and freed, and a window's key,
 * handles and open flag change, under this lock; the look-ups of other threads (a window by its
 * group's key, the open windows' frames) read under it. The main thread, the only one that takes
 * and frees slots, reads its own windows without it. */
std::mutex g_tableLock;
HMTX g_sortMutex = NULLHANDLE;
HPOINTER g_splitterPointer = NULLHANDLE;
ArticleIconSet g_icons;
std::mutex g_iconLock; /* the process's critical section around the bitmap reload */

/* Frame and tree popup menus share these cascade defaults. */
const ULONG kCascades[7][2] = {
    {18001, 18014}, {18037, 18040}, {18002, 18017}, {18038, 18042},
    {18003, 18005}, {18007, 18009}, {18500, 18011},
};

HBITMAP LoadIcon(HPS hps, ULONG id)
{
    return hps ? GpiLoadBitmap(hps, 0, id, 20, 12) : NULLHANDLE;
}

void DeleteIcon(HBITMAP &b)
{
    if (b)
        GpiDeleteBitmap(b);
    b = NULLHANDLE;
}

void LoadRunningIcons(HPS hps)
{
    const bool alternate = AlternateAnimation != 0;
    static const ULONG normal[6] = {24006, 24007, 24008, 24009, 24009, 24009};
    static const ULONG other[6] = {20147, 20149, 20151, 20148, 20150, 20152};
    const ULONG *ids = alternate ? other : normal;
    for (int i = 0; i < 3; ++i) {
        g_icons.running[i] = LoadIcon(hps, ids[i]);
        g_icons.runningSecond[i] = LoadIcon(hps, ids[3 + i]);
    }
}

/* The icons the tree builder puts into the rows of every window. */
void FillTreeBitmaps(ArticleTreeBitmaps *b)
{
    b->body[0] = g_icons.body[0];
    b->body[1] = g_icons.body[1];
    b->gone[0] = g_icons.gone[0];
    b->gone[1] = g_icons.gone[1];
    b->kept[0] = g_icons.kept[0];
    b->kept[1] = g_icons.kept[1];
    b->threadNew[0] = g_icons.threadNew[0];
    b->threadNew[1] = g_icons.threadNew[1];
}

void CascadeDefaults(HWND menu)
{
    if (!menu)
        return;
    for (const auto &c : kCascades)
        CtlMenuCascadeSubmenu(menu, c[0], c[1]);
}

ULONG UsesEmls(const GroupInfo *g)
{
    return g->optionsUseDefaults ? Globals.useEmls : (ULONG)g->useViewer;
}

/* Where a new group window opens. A position the group keeps of its own is applied as stored.
 * The common position, or the default size when nothing usable is stored, is the same for every
 * group: there the new window cascades, one title bar lower and to the right for each open group
 * window already at its spot, while it stays on the screen. */
void PlaceNewGroupWindow(ArticleWndData *w)
{
    const bool own = !w->settings.useDefaultPlacement;
    const StoredPlacement *stored = own ? &w->settings.windowPlacement : &WinSettings.groupPlacement;
    StoredPlacement p;
    const BOOL usable = ChooseWindowPlacement(stored, PLACEMENT_MODE_GROUP, &p);
    if ((own && usable) || (p.fl & (SWP_MINIMIZE | SWP_MAXIMIZE))) {
        RestoreWindowPlacement(w->hwndFrame, stored, PLACEMENT_MODE_GROUP, 1);
        return;
    }
    HWND frames[ARTICLE_WINDOW_SLOTS];
    const ULONG count = QueryArticleWindowFrames(frames, ARTICLE_WINDOW_SLOTS);
    auto taken = [&](LONG x, LONG y) {
        for (ULONG i = 0; i < count; ++i) {
            StoredPlacement other;
            if (frames[i] != w->hwndFrame && WinIsWindowVisible(frames[i]) &&
                SaveWindowPlacement(frames[i], &other)->x == x && other.y == y)
                return true;
        }
        return false;
    };
    const LONG step = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    const LONG screenCx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG x = p.x, y = p.y;
    while (taken(x, y) && x + step + p.cx <= screenCx && y - step >= 0) {
        x += step;
        y -= step;
    }
    if (x == p.x || taken(x, y)) {
        RestoreWindowPlacement(w->hwndFrame, stored, PLACEMENT_MODE_GROUP, 1);
        return;
    }
    p.x = x;
    p.y = y;
    RestoreWindowPlacement(w->hwndFrame, &p, PLACEMENT_MODE_GROUP, 1);
}

} // namespace

extern "C" {

const ArticleIconSet *ArticleIcons(void) { return &g_icons; }

HPOINTER ArticleSplitterPointer(void) { return g_splitterPointer; }

ArticleWndData *ArticleWndRecord(HWND hwndClient)
{
    if (!hwndClient)
        return nullptr;
    auto *w = (ArticleWndData *)WinQueryWindowPtr(hwndClient, 0);
    if (!w || w < g_windows || w >= g_windows + ARTICLE_WINDOW_SLOTS || !w->inUse)
        return nullptr;
    return w;
}

ArticleWndData *ArticleWndSlot(ULONG i)
{
    if (i >= ARTICLE_WINDOW_SLOTS || !g_slotInUse[i] || !g_windows[i].inUse)
        return nullptr;
    return &g_windows[i];
}

HWND FindArticleWindow(const char *key)
{
    if (!key)
        return NULLHANDLE;
    std::lock_guard<std::mutex> table(g_tableLock);
    for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS; ++i) {
        ArticleWndData *w = ArticleWndSlot(i);
        if (w && w->open && std::strcmp(w->key, key) == 0)
            return w->hwndClient;
    }
    return NULLHANDLE;
}

ULONG InitArticleWnd(HAB hab)
{
    WinRegisterClass(hab, ARTICLE_WND_CLASS, ArticleWndProc, CS_SIZEREDRAW, sizeof(void *));
    ULONG rc = WinRegisterClass(hab, ARTICLE_BAR_CLASS, ArticleBarWndProc, CS_SIZEREDRAW, sizeof(void *));
    if (!g_sortMutex)
        DosCreateMutexSem(nullptr, &g_sortMutex, 0, FALSE);
    ArticleJobMutex(); /* created with its first use */
    g_splitterPointer = WinLoadPointer(HWND_DESKTOP, 0, IDP_SPLITTER);
    HPS hps = TreeObjectWindow ? WinGetPS(TreeObjectWindow) : NULLHANDLE;
    std::lock_guard<std::mutex> g(g_iconLock);
    g_icons.body[0] = LoadIcon(hps, 25004);
    g_icons.body[1] = LoadIcon(hps, 24005);
    g_icons.gone[0] = LoadIcon(hps, 24010);
    g_icons.gone[1] = LoadIcon(hps, 24011);
    g_icons.queued[0] = LoadIcon(hps, 24012);
    g_icons.queued[1] = LoadIcon(hps, 24013);
    g_icons.deleted[0] = LoadIcon(hps, 25001);
    g_icons.deleted[1] = LoadIcon(hps, 25002);
    g_icons.threadNew[0] = LoadIcon(hps, 24014);
    g_icons.threadNew[1] = LoadIcon(hps, 24015);
    g_icons.kept[0] = LoadIcon(hps, 24026);
    g_icons.kept[1] = LoadIcon(hps, 24027);
    LoadRunningIcons(hps);
    if (hps)
        WinReleasePS(hps);
    return rc;
}

void DeInitArtWnd(void)
{
    std::lock_guard<std::mutex> g(g_iconLock);
    HBITMAP *all = (HBITMAP *)&g_icons;
    for (size_t i = 0; i < sizeof g_icons / sizeof(HBITMAP); ++i)
        DeleteIcon(all[i]);
}

void ReloadArticleBitmaps(void)
{
    HPS hps = TreeObjectWindow ? WinGetPS(TreeObjectWindow) : NULLHANDLE;
    {
        std::lock_guard<std::mutex> g(g_iconLock);
        for (int i = 0; i < 3; ++i) {
            DeleteIcon(g_icons.running[i]);
            DeleteIcon(g_icons.runningSecond[i]);
        }
        LoadRunningIcons(hps);
    }
    if (hps)
        WinReleasePS(hps);
}

void FormatArticleWindowTitle(const char *key, const GroupInfo *info, char *out, size_t size)
{
    const char *name = info && info->alias[0] ? info->alias : (key[0] ? key + 1 : key);
    char title[300];
    std::snprintf(title, sizeof title, "%.255s", name);
    if (std::strlen(title) >= ARTICLE_TITLE_MAX) {
        /* cut after a whole character, with the marks and joiners drawn with it */
        const size_t cut = WinClusterBoundary(0, title, 58);
        std::snprintf(title + cut, sizeof title - cut, "...");
    }
    std::snprintf(out, size, "%s", title);
}

void StoreArticleWindowLayout(ArticleWndData *w, GroupInfo *info)
{
    if (info->useDefaultPlacement)
        SaveWindowPlacement(w->hwndFrame, &WinSettings.groupPlacement);
    SaveWindowPlacement(w->hwndFrame, &info->windowPlacement);
    if (w->hwndTree) {
        QueryTreeColumns(w->hwndTree, &info->columnLayout);
        StoredArticleTreeColumns(&info->columnLayout);
    }
    if (QueryArticleBarState(w->hwndTreeBar))
        info->options |= GOF_FIELDBAR2;
    else
        info->options &= ~(ULONG)GOF_FIELDBAR2;
    if (QueryArticleBarState(w->hwndBodyBar))
        info->options |= GOF_FIELDBAR1;
    else
        info->options &= ~(ULONG)GOF_FIELDBAR1;
}

ULONG OpenArticleWindow(const char *key, GroupHeaderData *data)
{
    if (!key || !data)
        return 0;
    HWND open = FindArticleWindow(key);
    if (open) {
        ArticleWndData *w = ArticleWndRecord(open);
        DisplayOut("Checking for minimized window now");
        if (w && (WinQueryWindowULong(w->hwndFrame, QWL_STYLE) & WS_MINIMIZED)) {
            DisplayOut("Window was minimized, trying to restore");
            WinSetWindowPos(w->hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_SHOW | SWP_ZORDER);
        }
        if (w)
            WinSetActiveWindow(HWND_DESKTOP, w->hwndFrame);
        return 1;
    }
    char title[ARTICLE_TITLE_MAX + 8];
    FormatArticleWindowTitle(key, &data->info, title, sizeof title);

    ArticleWndData *reuse = nullptr;
    if (Globals.singleWindow)
        for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS && !reuse; ++i)
            reuse = ArticleWndSlot(i);

    GroupHeaderData *old = nullptr;
    if (reuse) {
        HMTX busy = NULLHANDLE;
        if (LockHeaderData(&old, 1, reuse->key, &busy, __LINE__, __FILE__) != 1) {
            if (!busy || !LockedWait(reuse->key, "Close Group", busy))
                return 0;
        }
        if (old) {
            StoreArticleWindowLayout(reuse, &old->info);
            StoreArticleWindowLayout(reuse, &reuse->settings);
        }
        StartArticleThread(0, AJ_PURGE | AJ_COMPACT | AJ_SAVE, reuse->key, nullptr);
        WinSetWindowText(reuse->hwndFrame, title);
    }

    ArticleWndData *w = reuse;
    if (!w) {
        ULONG flags = FCF_STANDARD | FCF_NOBYTEALIGN;
        HWND client = NULLHANDLE;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, ARTICLE_WND_CLASS, title, 0, NULLHANDLE,
                                        IDR_ARTICLE_FRAME, &client);
        w = ArticleWndRecord(client);
        if (!frame || !w) {
            LogOut(LOG_ERROR, "[ARTWND] No group window could be made for %s", key[0] ? key + 1 : key);
            if (frame)
                WinDestroyWindow(frame);
            return 0;
        }
    }
    {
        /* The connections read the key and the server of a listed window under the table's lock. */
        std::lock_guard<std::mutex> table(g_tableLock);
        w->hwndFrame = WinQueryWindow(w->hwndClient, QW_PARENT);
        std::snprintf(w->key, sizeof w->key, "%s", key);
        std::memcpy(&w->settings, &data->info, sizeof w->settings);
    }
    std::memcpy(w->tree.key, w->key, sizeof w->tree.key);

    /* New headers are asked for as soon as the group and its server are known: the fetch waits
     * on the server, so it starts before the window's children and panes are made. */
    LONG mode = w->settings.settingsUseDefaults == 1 ? (LONG)Globals.autoHeaders : w->settings.headerRetrieval;
    const char *name = key[0] ? key + 1 : key;
    if (strcasecmp(name, "Saved messages") == 0 || strcasecmp(name, "Sent messages") == 0 || IsUserGroup(key))
        mode = 3;
    if (mode == 1 || (mode == 2 && data->windowOpened == 0))
        GroupTask(w, CMD_NEW_HEADERS);
    data->windowOpened = 1;

    if (!reuse) {
        DisplayOut("Restoring article window position");
        PlaceNewGroupWindow(w);
        WinSendMsg(w->hwndClient, WM_SETSPLITTER, MPFROMLONG(w->settings.splitterPos), nullptr);
        if (!WinPostMsg(w->hwndClient, WM_INITPROGRAM, nullptr, nullptr))
            DisplayOut("Error sending WM_INITPROGRAM to artwnd");
        SWP swp;
        WinQueryWindowPos(w->hwndClient, &swp);
        WinPostMsg(w->hwndClient, WM_SIZE, nullptr, MPFROM2SHORT(swp.cx, swp.cy));
    } else {
        SetArticleComposerHeading(w->hwndClient, w->hwndTree);
        ClearEditor(w->hwndViewer);
        AppendEditorText("No article has been selected", w->hwndViewer);
        __atomic_store_n(&w->currentRow, nullptr, __ATOMIC_RELEASE);
        __atomic_store_n(&w->lastShownRow, nullptr, __ATOMIC_RELEASE);
        w->placeholder = PLACEHOLDER_NONE;
        w->currentNumber = -1;
        WinSendMsg(w->hwndBodyBar, ABM_SETTITLE, MPFROMP("Article Body"), nullptr);
        UpdateBodyMenuItems(w->hwndClient);
        UpdateSentMenuItems(w->hwndClient, IsLocalGroup(key));
        WinPostMsg(w->hwndClient, WM_REFRESHTREE, nullptr, nullptr);
    }
    WinSetActiveWindow(HWND_DESKTOP, w->hwndFrame);
    if (old)
        UnlockHeaderData(old, __LINE__, __FILE__);
    return 1;
}

MRESULT ArticleWndCreate(HWND hwnd)
{
    HWND frame = WinQueryWindow(hwnd, QW_PARENT);
    HWND menu = WinWindowFromID(frame, FID_MENU);
    if (menu) {
        RegisterServerMenu(menu);
        CascadeDefaults(menu);
    }
    std::unique_lock<std::mutex> table(g_tableLock);
    ULONG slot = 0;
    while (slot < ARTICLE_WINDOW_SLOTS && g_windows[slot].inUse)
        ++slot;
    if (slot == ARTICLE_WINDOW_SLOTS) {
        table.unlock();
        /* Every slot holds a window: the new one is refused. */
        LogOut(LOG_ERROR, "[ARTWND] No free slot for another group window");
        return (MRESULT)1;
    }
    ArticleWndData *w = &g_windows[slot];
    std::memset((void *)w, 0, sizeof *w);
    g_slotInUse[slot] = 1;
    w->slot = (UCHAR)slot;
    WinSetWindowPtr(hwnd, 0, w);
    w->inUse = 1;
    w->hwndClient = hwnd;
    /* What the connections read of a listed window is set before the frame lists it. */
    w->currentNumber = -1;
    w->statusEmpty = 1;
    w->hwndFrame = frame;
    table.unlock();
    SWP swp;
    WinQueryWindowPos(hwnd, &swp);
    w->splitter = swp.cy / 2;
    w->savedSplitter = -1;
    w->codepageOverride = -1;
    w->charsetOverride = -1;
    DosCreateMutexSem(nullptr, &w->treeMutex, 0, FALSE);
    DosCreateEventSem(nullptr, &w->bodyEvent, 0, FALSE);
    DosCreateEventSem(nullptr, &w->bodyEnded, 0, FALSE);
    DosCreateMutexSem(nullptr, &w->hotFilters.mutex, 0, FALSE);
    /* The window's thread waits for both without taking messages (its timer, notifications, the
     * HotFilter command, the destruction): whoever holds one sends no message to a window and
     * shows no box (checked in debug builds). */
    DosSetMutexSemNoSend(w->treeMutex, TRUE);
    DosSetMutexSemNoSend(w->hotFilters.mutex, TRUE);
    w->tree.hwndClient = hwnd;
    w->tree.treeMutex = w->treeMutex;
    FillTreeBitmaps(&w->tree.bitmaps);
    w->tree.animationBitmap = g_icons.running[0];
    return 0;
}

void CreateArticleChildren(HWND hwnd)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    if (!w || w->hwndTree)
        return;
    /* The counts below read the group's headers, which only the group's holder may: a job that
     * holds the group now shows them itself when it is done. */
    GroupHeaderData *data = nullptr;
    if (LockHeaderData(&data, 1, w->key, nullptr, __LINE__, __FILE__) != 1)
        data = nullptr;
    const GroupInfo *g = &w->settings;
    HWND menu = WinWindowFromID(w->hwndFrame, FID_MENU);

    w->hwndTreeMenu = WinLoadMenu(HWND_OBJECT, 0, IDM_ARTICLE_TREE_POPUP);
    CascadeDefaults(w->hwndTreeMenu);
    w->hwndViewerMenu = WinLoadMenu(HWND_OBJECT, 0, IDM_ARTICLE_VIEWER_POPUP);
    if (!w->hwndViewerMenu)
        LogOut(LOG_ERROR, "[ARTWND] Error loading menu rc=%x", (unsigned)WinGetLastError(0));
    SetQuoteSubmenuDefaults(hwnd);

    const bool toolbarShown = !(g->options & GOF_TOOLBAR_HIDDEN);
    if (menu && toolbarShown)
        CtlMenuCheckItem(menu, 18515);
    w->hwndToolbar = tbar::CreateGroupWindowToolbar(w->hwndFrame, hwnd, menu, w->key, toolbarShown);

    TreeCreateData cd{};
    cd.storage = TREE_POOLED;
    cd.capacity = 50000;
    cd.reserved = 60;
    static const int kColourIndex[12] = {0, 0, 1, 1, 6, 6, 2, 2, 3, 3, 5, 5};
    for (int i = 0; i < 12; ++i) {
        cd.colours[i].index = 17 + i;
        cd.colours[i].rgb = (i % 2 == 0 ? Globals.articleColours : Globals.articleHighColours)[kColourIndex[i]];
    }
    cd.colourCount = 12;
    w->hwndTree = WinCreateWindow(hwnd, TREE_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, hwnd, HWND_TOP, ARTICLE_TREE_ID,
                                  &cd, nullptr);
    w->tree.hwndTree = w->hwndTree;
    WinSendMsg(w->hwndTree, CTM_SETBACKCOLOR, MPFROMLONG(Globals.articleColours[4]), nullptr);
    WinSendMsg(w->hwndTree, CTM_SETLINECOLOR, MPFROMLONG(Globals.articleHighColours[4]), nullptr);
    SetFontPresParam(w->hwndTree, &Globals.fonts[FONT_ARTICLE_TREE]);

    w->viewerKind = UsesEmls(g) ? 1 : 0;
    const ULONG viewerStyle = WS_VISIBLE | MLS_WORDWRAP | MLS_VSCROLL | MLS_READONLY;
    w->hwndViewer = WinCreateWindow(hwnd, w->viewerKind ? EMLS_CLASS : WC_MLE, "", viewerStyle, 0, 0, 0, 0, hwnd,
                                    HWND_TOP, ARTICLE_VIEWER_ID, nullptr, nullptr);
    if (!w->viewerKind) {
        HWND scroll = WinWindowFromID(w->hwndViewer, 20);
        if (scroll)
            w->scrollProc = WinSubclassWindow(scroll, ViewerSubclassProc);
        w->sliderTracking = 0;
    }
    w->viewerProc = WinSubclassWindow(w->hwndViewer, ViewerPopupProc);
    RememberViewerProc(w->viewerKind, w->viewerProc);
    SetEditorFont(w->hwndViewer, &Globals.fonts[FONT_ARTICLE_BODY]);
    SetEditorColors(w->hwndViewer, Globals.editorForeColours[0], Globals.editorBackColours[0]);

    w->hwndBodyBar = WinCreateWindow(hwnd, ARTICLE_BAR_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, hwnd, HWND_TOP,
                                     ARTICLE_BODYBAR_ID, nullptr, nullptr);
    WinSendMsg(w->hwndBodyBar, ABM_SETSTYLE, MPFROMLONG(1), nullptr);
    WinSendMsg(w->hwndBodyBar, ABM_SETTITLE, MPFROMP("Article Body"), nullptr);
    WinSendMsg(w->hwndBodyBar, ABM_SETFOCUSWINDOW, MPFROMHWND(w->hwndViewer), nullptr);
    w->hwndTreeBar = WinCreateWindow(hwnd, ARTICLE_BAR_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, hwnd, HWND_TOP,
                                     ARTICLE_TREEBAR_ID, nullptr, nullptr);
    WinSendMsg(w->hwndTreeBar, ABM_SETSTYLE, MPFROMLONG(1), nullptr);
    /* The counts follow from the control panel's display update below. */
    WinSendMsg(w->hwndTreeBar, ABM_SETTITLE, MPFROMP("Message Headers"), nullptr);
    WinSendMsg(w->hwndTreeBar, ABM_SETFOCUSWINDOW, MPFROMHWND(w->hwndTree), nullptr);

    /* The connections set the status line's text from the moment the window is listed. */
    HWND status = WinCreateWindow(hwnd, BOX_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, NULLHANDLE, HWND_TOP,
                                  ARTICLE_STATUS_ID, nullptr, nullptr);
    WinSetPresParam(status, PP_FONTNAMESIZE, 7, (PVOID) "8.Helv");
    __atomic_store_n(&w->hwndStatus, status, __ATOMIC_RELEASE);

    AppendEditorText("No article has been selected", w->hwndViewer);
    __atomic_store_n(&w->currentRow, nullptr, __ATOMIC_RELEASE);
    w->placeholder = PLACEHOLDER_NONE;

    SetupArticleColumns(hwnd, w->hwndTree);
    if (g->columnLayout.valid == 1)
        SetTreeColumnWidths(w->hwndTree, &g->columnLayout);

    HWND *cell = (HWND *)std::malloc(sizeof(HWND));
    if (cell) {
        *cell = hwnd;
        w->bodyThread = StartThread(16000, ArticleBodyThread, cell);
        if (!w->bodyThread) {
            std::free(cell);
            LogOut(LOG_ERROR, "[ARTWND] The body display thread could not be started");
        }
    }
    WinStartTimer(0, hwnd, 0, 500);
    {
        std::lock_guard<std::mutex> table(g_tableLock);
        w->open = 1;
    }
    WinSendMsg(hwnd, WM_REFRESHTREE, nullptr, nullptr);
    if (IsLocalGroup(w->key))
        UpdateSentMenuItems(hwnd, 1);

    w->showHeaders = (g->optionsUseDefaults ? Globals.showHeader : (ULONG)g->showHeader) != 0;
    w->colourQuotes = (g->optionsUseDefaults ? Globals.colourQuotes : (ULONG)g->colourQuotes) != 0;
    if (w->hwndViewerMenu) {
        if (w->showHeaders)
            CtlMenuCheckItem(w->hwndViewerMenu, 22006);
        if (w->colourQuotes)
            CtlMenuCheckItem(w->hwndViewerMenu, 18512);
        CtlMenuCheckItem(w->hwndViewerMenu, 18516);
        CtlMenuCheckItem(w->hwndViewerMenu, 18121);
    }
    if (data) {
        UpdateGroupDisplay(nullptr, data);
        UnlockHeaderData(data, __LINE__, __FILE__);
    }

    if (g->options & GOF_FIELDBAR1) {
        WinSendMsg(hwnd, ABN_MAXIMIZE, MPFROMHWND(w->hwndBodyBar), nullptr);
        SetArticleBarState(w->hwndBodyBar, 1);
        SetArticleBarState(w->hwndTreeBar, 0);
        WinSetFocus(HWND_DESKTOP, w->hwndViewer);
    } else if (g->options & GOF_FIELDBAR2) {
        WinSendMsg(hwnd, ABN_MAXIMIZE, MPFROMHWND(w->hwndTreeBar), nullptr);
        SetArticleBarState(w->hwndTreeBar, 1);
        SetArticleBarState(w->hwndBodyBar, 0);
        WinSetFocus(HWND_DESKTOP, w->hwndTree);
    } else {
        WinSetFocus(HWND_DESKTOP, w->hwndTree);
    }
    if (hdlQueryHelpInstance())
        WinAssociateHelpInstance(hdlQueryHelpInstance(), hwnd);
}

MRESULT CloseArticleWindow(HWND hwnd)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    if (!w || w->closing)
        return 0;
    /* Not while the program shuts down: the exit was confirmed already, and a window that stays
     * would keep the shutdown waiting for ever. */
    if ((Globals.confirmations[1] & 0x40) && !SessionEnding() && !ShutdownStarted()) {
        if (ShowOwnedBox(hwnd, "Are you sure you want to close this group?", "Really close group?",
                         MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES)
            return 0;
        if (w->closing) /* closed while the question was up */
            return 0;
    }
    /* Into the group's info only while holding the group: a job that holds it now gets the
     * layout through the window's settings, which the close job copies over the group's. */
    GroupHeaderData *data = nullptr;
    if (LockHeaderData(&data, 1, w->key, nullptr, __LINE__, __FILE__) == 1 && data) {
        StoreArticleWindowLayout(w, &data->info);
        UnlockHeaderData(data, __LINE__, __FILE__);
    }
    /* The close job copies the window's settings over the group's: the layout goes into the
     * copy too, or the older values would be written back. */
    StoreArticleWindowLayout(w, &w->settings);
    w->closing = 1;
    HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    bool otherGroup = false;
    {
        std::lock_guard<std::mutex> table(g_tableLock); /* a close job clears its window's open flag */
        for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS; ++i) {
            ArticleWndData *o = ArticleWndSlot(i);
            if (o && o != w && o->open && o->hwndFrame == active)
                otherGroup = true;
        }
    }
    if (!otherGroup)
        FocusControlPanelView();
    const TID tid = StartArticleThread(0, AJ_PURGE | AJ_COMPACT | AJ_SAVE | AJ_CLOSE, w->key, nullptr);
    if (tid == 0 || tid == (TID)-1) {
        /* No close job: the window would stay half closed. Close it here instead. */
        LogOut(LOG_ERROR, "[ARTWND] No close job for %s; closing the window directly", w->key + 1);
        ClearArticleWindowOpen(hwnd);
        StopBodyDisplayThread(hwnd);
        WinSendMsg(hwnd, WM_SHUDOWN, nullptr, nullptr);
    }
    return 0;
}

void SaveArticleWndToolbar(HWND hwnd)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    if (!w)
        return;
    if (w->hwndToolbar)
        tbar::SaveGroupWindowToolbar(w->hwndToolbar, w->key);
    HWND menu = WinWindowFromID(w->hwndFrame, FID_MENU);
    if (menu)
        UnregisterServerMenu(menu);
    WinDestroyWindow(w->hwndFrame);
}

void DestroyArticleWindow(HWND hwnd)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    /* Wakes a CloseArticleWindowAndWait blocked in WinGetMsg (see there): the destruction may
     * come from a message another thread sent, which leaves nothing in the queue. */
    WinPostQueueMsg(WinQueryWindowQueue(hwnd), WM_NULL, nullptr, nullptr);
    if (w) {
        {
            std::lock_guard<std::mutex> table(g_tableLock);
            w->open = 0;
        }
        if (w->bodyThread && !__atomic_load_n(&w->quit, __ATOMIC_ACQUIRE))
            StopBodyDisplayThread(hwnd);
        WinStopTimer(0, hwnd, 0);
        if (w->hwndTreeMenu)
            WinDestroyWindow(w->hwndTreeMenu);
        if (w->hwndViewerMenu)
            WinDestroyWindow(w->hwndViewerMenu);
        if (w->hwndFind)
            WinDestroyWindow(w->hwndFind);
        DosRequestMutexSem(w->treeMutex, SEM_INDEFINITE_WAIT);
        std::free(w->tree.animated);
        w->tree.animated = nullptr;
        w->tree.animatedCapacity = w->tree.animatedCount = 0;
        DosReleaseMutexSem(w->treeMutex);
        std::free(w->tree.locations);
        w->tree.locations = nullptr;
        w->tree.locationCapacity = w->tree.locationCount = 0;
        FreeArticleRowTexts(&w->tree.rowTexts);
        /* A job of the group may still be copying the list: its lock goes when they are done. */
        DosRequestMutexSem(w->hotFilters.mutex, SEM_INDEFINITE_WAIT);
        w->hotFilters.count = 0;
        DosReleaseMutexSem(w->hotFilters.mutex);
        CloseAfterGroupJobs(w->key, w->hotFilters.mutex);
        DosCloseMutexSem(w->treeMutex);
        DosCloseEventSem(w->bodyEvent);
        DosCloseEventSem(w->bodyEnded);
        WinSetWindowPtr(hwnd, 0, nullptr);
        const ULONG slot = w->slot;
        std::lock_guard<std::mutex> table(g_tableLock);
        w->inUse = 0;
        g_slotInUse[slot] = 0;
    }
    PostGroupWindowClosed();
}

/* ---- What the article thread, the store and the task manager ask of a window ------------- */

void ForgetShownRows(HWND hwndClient, LONG *current, LONG *lastShown)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    *current = *lastShown = -1;
    if (!w)
        return;
    /* The rows are still there: the tree is cleared after this. */
    if (TreeItem *row = __atomic_load_n(&w->currentRow, __ATOMIC_ACQUIRE))
        *current = (LONG)row->user1;
    if (TreeItem *row = __atomic_load_n(&w->lastShownRow, __ATOMIC_ACQUIRE))
        *lastShown = (LONG)row->user1;
    __atomic_store_n(&w->currentRow, nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&w->lastShownRow, nullptr, __ATOMIC_RELEASE);
}

void FindShownRowsAgain(HWND hwndClient, LONG current, LONG lastShown)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w)
        return;
    /* The viewer still shows the last article: its new row counts as shown, so selecting it
     * again does not read it again. */
    /* Set by the article job, read by the window's and the body display thread. */
    __atomic_store_n(&w->lastShownRow, lastShown >= 0 ? FindRowByLocation(w, (ULONG)lastShown) : nullptr,
                     __ATOMIC_RELEASE);
    __atomic_store_n(&w->currentRow, current >= 0 ? FindRowByLocation(w, (ULONG)current) : nullptr,
                     __ATOMIC_RELEASE);
}

ArticleTreeWindow *QueryArticleTreeWindow(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    return w ? &w->tree : nullptr;
}

HotFilterList *QueryHotFilterList(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    return w ? &w->hotFilters : nullptr;
}

GroupInfo *ArticleWindowGroupInfo(HWND client)
{
    ArticleWndData *w = ArticleWndRecord(client);
    return w ? &w->settings : nullptr;
}

void SetArticleStatusHold(HWND hwndClient, int hold)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (w)
        __atomic_store_n(&w->statusHeld, hold ? 1UL : 0UL, __ATOMIC_RELEASE);
}

LONG ArticleWindowSplitterPos(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    return w ? w->splitter : -1;
}

void ClearArticleWindowOpen(HWND hwndClient)
{
    std::lock_guard<std::mutex> table(g_tableLock); /* the close job calls it on its own thread */
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (w)
        w->open = 0;
}

void StopBodyDisplayThread(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w || !w->bodyThread)
        return;
    __atomic_store_n(&w->quit, 1, __ATOMIC_RELEASE); // read by the body display thread
    DosPostEventSem(w->bodyEvent);
    /* The thread checks its quit flag between bounded waits, so it ends promptly; the bound here
     * only keeps a stuck viewer from holding the close up for ever. */
    if (WinWaitEventSem(w->bodyEnded, 60000) != NO_ERROR)
        LogOut(LOG_ERROR, "[ARTWND] The body display thread of %s did not end", w->key + 1);
    w->bodyThread = 0;
}

void NotifyArticleWindow(HWND hwndClient, ULONG msg, ULONG number, ULONG value)
{
    if (hwndClient)
        WinSendMsg(hwndClient, msg, MPFROMLONG(number), MPFROMLONG(value));
}

void MarkIncompletePartRows(HWND hwndClient, const ULONG *numbers, ULONG count)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
    if (!info)
        return;
    for (ULONG i = 0; i < count; ++i) {
        TreeItem *row = FindRowByLocation(w, numbers[i]);
        if (!row || !row->data)
            continue;
        ArticleRowData *d = (ArticleRowData *)row->data;
        /* Under the tree's lock: the window's thread may be painting the row (a decode job
         * marks it). */
        LockTreeWrite(info);
        d->subjectColours[0] = ROW_COLOURS_INCOMPLETE;
        d->subjectColours[1] = ROW_COLOURS_INCOMPLETE + 1;
        row->user2 |= ROWF_INCOMPLETE;
        UnlockTreeWrite(info);
        RepaintTreeItem(w->hwndTree, row, 0);
    }
}

void CacheArticleWindowGroupEntry(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w || w->groupEntry)
        return;
    GroupIndexEntry *entry = nullptr;
    if (RequestGroupIndex(w->key, &entry, 0) == 1)
        w->groupEntry = entry;
}

ULONG QueryArticleWindowFrames(HWND *frames, ULONG max)
{
    std::lock_guard<std::mutex> table(g_tableLock); /* the workers refresh the status lines */
    ULONG n = 0;
    for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS && n < max; ++i) {
        ArticleWndData *w = ArticleWndSlot(i);
        if (w && w->hwndFrame)
            frames[n++] = w->hwndFrame;
    }
    return n;
}

void CloseArticleWindowAndWait(const char *key)
{
    HWND w = FindArticleWindow(key);
    if (!w)
        return;
    WinPostMsg(w, WM_CLOSE, nullptr, nullptr);
    HAB hab = WinQueryAnchorBlock(w);
    /* Wait for the window itself to go, not for its open flag: the close job clears the flag
     * on its own thread and only then sends the window its shutdown, so the flag can drop while
     * the window still lives, and the send that destroys it is handled inside WinGetMsg, which
     * then goes on waiting for a posted message. DestroyArticleWindow posts one, so the wait ends
     * with the window however the two threads interleave. */
    QMSG q;
    while (WinIsWindow(hab, w) && WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
}

ULONG QueryGroupWindowTaskInfo(HWND client, char *key, size_t size, LONG *server, LONG *current)
{
    ArticleWndData *w = ArticleWndRecord(client);
    if (!w)
        return 0;
    {
        std::lock_guard<std::mutex> table(g_tableLock); /* a window reused for another group */
        std::snprintf(key, size, "%s", w->key);
        *server = w->settings.server;
    }
    *current = __atomic_load_n(&w->currentNumber, __ATOMIC_ACQUIRE);
    return 1;
}

}
