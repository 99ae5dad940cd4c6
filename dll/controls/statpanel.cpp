// Status panels ("Box"): the message field, the connection count and the online indicator,
// the list of all panels, and the text that worker threads hand to a panel. A panel's text is
// copied under a lock and drawn by the panel's own thread when the posted refresh arrives.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include <pm/kernel.h>
#include <pm/codepage.h>

#include "controls/panelhooks.h"
#include "controls/statpanel.h"
#include "dynalloc/dynalloc.h"
#include "dynalloc/mutex.h"
#include "profile/settings.h"
#include "treeview/treeview.h"

namespace {

HWND g_panels[BOX_PANEL_LIST_SIZE];
HBITMAP g_mask = NULLHANDLE, g_lamps[3] = {NULLHANDLE, NULLHANDLE, NULLHANDLE};
HMTX g_textMutex = NULLHANDLE;  // guards every panel's message text
bool g_registered = false;

constexpr LONG kPanelColour = 15;  // logical colour of the panel's background while painting
constexpr LONG kTextColour = 2;    // and of its text
constexpr LONG kLampSize = 20;

BoxPanelInfo *Info(HWND hwnd) { return (BoxPanelInfo *)WinQueryWindowPtr(hwnd, 0); }

// Holds the text lock for a scope. A request by a thread that holds the lock already (or one
// that failed) took nothing, so nothing is released for it: the outer holder keeps the lock.
class TextLock {
public:
    TextLock() : got_(g_textMutex ? MUTEX_REQUEST(g_textMutex) : 0) {}
    ~TextLock() {
        if (got_) MUTEX_RELEASE(g_textMutex);
    }
    TextLock(const TextLock &) = delete;
    TextLock &operator=(const TextLock &) = delete;

private:
    ULONG got_;
};

void CopyMessage(char *to, const char *from) {
    size_t n = from ? WinCharBoundary(0, from, BOX_MESSAGE_SIZE - 1) : 0;  // whole characters
    memcpy(to, from ? from : "", n);
    to[n] = 0;
}

// Copies the panel's message; false when the panel has been destroyed (its record is taken
// from the window under the lock that its destruction takes too).
bool ReadMessage(HWND hwnd, char *out) {
    TextLock lock;
    BoxPanelInfo *info = Info(hwnd);
    if (info) CopyMessage(out, info->message);
    return info != nullptr;
}

void SetColours(HPS hps, const BoxPanelInfo *info) {
    LONG panel = info->backgroundSet ? info->background : 0xCCCCCC;
    LONG text = info->foregroundSet ? info->foreground : 0x000000;
    GpiCreateLogColorTable(hps, 0, LCOLF_CONSECRGB, kPanelColour, 1, &panel);
    GpiCreateLogColorTable(hps, 0, LCOLF_CONSECRGB, kTextColour, 1, &text);
}

void Line(HPS hps, LONG colour, LONG x0, LONG y0, LONG x1, LONG y1) {
    GpiSetColor(hps, colour);
    POINTL a{x0, y0}, b{x1, y1};
    GpiMove(hps, &a);
    GpiLine(hps, &b);
}

void Paint(HWND hwnd, HPS hps, bool indicator) {
    LONG state = QueryOnlineState();
    char connections[40];
    // The waits for the task manager's lock and the text lock let sent messages in, and one of
    // them may destroy the panel: its record is read only after them, and not when it is gone.
    FormatConnectionText(QueryConnectionsInUse(), connections, sizeof connections);
    const char *online = state ? "Online" : "Offline";
    char message[BOX_MESSAGE_SIZE];
    if (!ReadMessage(hwnd, message)) return;
    BoxPanelInfo *info = Info(hwnd);
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    SetColours(hps, info);

    LONG d = DrawPanelField(hps, &r, online, kPanelColour, kTextColour, 0, state + 1);
    LONG f = DrawPanelField(hps, &r, connections, kPanelColour, kTextColour, 0, 0);
    RECTL field{r.xLeft, r.yBottom, r.xRight - d - f - 6, r.yTop};
    // A panel too narrow for its message field (the status bar's connection panel) draws none.
    if (field.xRight - field.xLeft > 8) DrawPanelField(hps, &field, message, kPanelColour, kTextColour, 1, 0);
    if (indicator) {
        RECTL ind{r.xRight - d, r.yBottom, r.xRight, r.yTop};
        DrawPanelField(hps, &ind, online, kPanelColour, kTextColour, 1, state + 1);
    }
    RECTL gap1{r.xRight - d - 2, r.yBottom, r.xRight - d, r.yTop};
    RECTL gap2{r.xRight - d - f - 6, r.yBottom, r.xRight - d - f, r.yTop};
    WinFillRect(hps, &gap1, CLR_PALEGRAY);
    WinFillRect(hps, &gap2, CLR_PALEGRAY);
    RECTL conn{r.xRight - d - f - 4, r.yBottom, r.xRight - d - 2, r.yTop};
    DrawPanelField(hps, &conn, connections, kPanelColour, kTextColour, 1, 0);
}

// The list's entries are changed and read atomically: any thread repaints every panel.
void EnterList(HWND hwnd) {
    for (HWND &slot : g_panels)
        if (!__atomic_load_n(&slot, __ATOMIC_ACQUIRE)) {
            __atomic_store_n(&slot, hwnd, __ATOMIC_RELEASE);
            return;
        }
}

void LeaveList(HWND hwnd) {
    for (HWND &slot : g_panels)
        if (__atomic_load_n(&slot, __ATOMIC_ACQUIRE) == hwnd) __atomic_store_n(&slot, NULLHANDLE, __ATOMIC_RELEASE);
}

void PresParamChanged(HWND hwnd, BoxPanelInfo *info, ULONG id) {
    ULONG found = 0;
    LONG rgb = 0;
    if (id == PP_BACKGROUNDCOLOR || id == PP_BACKGROUNDCOLORINDEX) {
        if (WinQueryPresParam(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, &found, sizeof rgb, &rgb,
                              QPF_ID2COLORINDEX | QPF_NOINHERIT) == sizeof rgb) {
            info->background = rgb;
            info->backgroundSet = 1;
        }
    } else if (id == PP_FOREGROUNDCOLOR || id == PP_FOREGROUNDCOLORINDEX) {
        if (WinQueryPresParam(hwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, &found, sizeof rgb, &rgb,
                              QPF_ID2COLORINDEX | QPF_NOINHERIT) == sizeof rgb) {
            info->foreground = rgb;
            info->foregroundSet = 1;
        }
    } else {
        return;
    }
    WinInvalidateRect(hwnd, nullptr, TRUE);
}

LONG TextExtent(HPS hps, const char *text, LONG n) {
    POINTL box[TXTBOX_COUNT] = {};
    if (n > 0) GpiQueryTextBox(hps, n, text, TXTBOX_COUNT, box);
    return n > 0 ? box[TXTBOX_CONCAT].x : 0;
}

// The bytes of the longest start of the text, ending on a whole cluster (a character with the
// marks, joiners and modifiers drawn with it), whose extent is at most room pels.
LONG FittingLength(HPS hps, const char *text, LONG n, LONG room) {
    if (TextExtent(hps, text, n) <= room) return n;
    LONG lo = 0, hi = n - 1;  // the start of lo bytes fits, of more than hi does not
    while (lo < hi) {
        LONG mid = (lo + hi + 1) / 2;
        if (TextExtent(hps, text, (LONG)WinClusterBoundary(0, text, (ULONG)mid)) <= room) lo = mid;
        else hi = mid - 1;
    }
    return (LONG)WinClusterBoundary(0, text, (ULONG)lo);
}

LONG IndicatorWidth(HWND hwnd) {
    HPS hps = WinGetPS(hwnd);
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    LONG state = QueryOnlineState();
    LONG d = DrawPanelField(hps, &r, state ? "Online" : "Offline", kPanelColour, kTextColour, 0, state + 1);
    WinReleasePS(hps);
    return d;
}

}  // namespace

LONG QueryOnlineState(void) {
    int defined = 0, online = 0;
    for (int i = 0; i < MAX_SERVERS; ++i) {
        if (i == MAIL_SERVER_SLOT || !(Servers[i].flags & SERVER_DEFINED)) continue;
        ++defined;
        if (QueryServerOnline(i) == 1) ++online;
    }
    if (online == defined) return 2;
    return online ? 1 : 0;
}

void FormatConnectionText(LONG count, char *out, size_t size) {
    if (count == 1) snprintf(out, size, "%d Connection", (int)count);
    else snprintf(out, size, "%d Connections", (int)count);
}

HWND QueryStatusPanel(ULONG index) { return index < BOX_PANEL_LIST_SIZE ? __atomic_load_n(&g_panels[index], __ATOMIC_ACQUIRE) : NULLHANDLE; }

LONG DrawPanelField(HPS hps, const RECTL *rect, const char *text, LONG background, LONG textColour, LONG draw,
                    LONG iconKind) {
    LONG n = text ? (LONG)strlen(text) : 0;
    POINTL box[TXTBOX_COUNT] = {};
    if (n > 0) GpiQueryTextBox(hps, n, text, TXTBOX_COUNT, box);
    LONG extent = n > 0 ? box[TXTBOX_CONCAT].x : 0;
    LONG width = extent + 8 + (iconKind >= 1 && iconKind <= 3 ? kLampSize : 0);
    if (!draw) return width;

    const LONG l = rect->xLeft, b = rect->yBottom, r = rect->xRight - 1, t = rect->yTop - 1;
    Line(hps, background, l, b, r, b);  // outer bottom and right
    Line(hps, background, r, b, r, t);
    Line(hps, CLR_DARKGRAY, l, b, l, t);  // outer top and left
    Line(hps, CLR_DARKGRAY, l, t, r, t);
    Line(hps, CLR_WHITE, l + 1, b + 1, r - 1, b + 1);  // inner bottom and right
    Line(hps, CLR_WHITE, r - 1, b + 1, r - 1, t - 1);
    Line(hps, CLR_BLACK, l + 1, b + 1, l + 1, t - 1);  // inner top and left
    Line(hps, CLR_BLACK, l + 1, t - 1, r - 1, t - 1);

    RECTL area{rect->xLeft + 4, rect->yBottom + 2, rect->xRight - 2, rect->yTop - 2};
    RECTL inner{rect->xLeft + 2, rect->yBottom + 2, rect->xRight - 2, rect->yTop - 2};
    WinFillRect(hps, &inner, background);
    // A text wider than its field is cut at the last whole character that fits: drawn whole it
    // ran on over the fields to its right, and a text refresh, which leaves the indicator as it
    // is, left its letters on the indicator.
    LONG shown = n > 0 ? FittingLength(hps, text, n, area.xRight - area.xLeft) : 0;
    if (shown > 0) WinDrawText(hps, shown, text, &area, textColour, background, DT_LEFT | DT_VCENTER);
    if (iconKind >= 1 && iconKind <= 3) {
        HBITMAP lamp = g_lamps[iconKind - 1];
        LONG x = area.xLeft + extent + 2;
        LONG y = (area.yBottom + area.yTop) / 2 - kLampSize / 2;
        POINTL pts[4] = {{x, y}, {x + kLampSize, y + kLampSize}, {0, 0}, {kLampSize, kLampSize}};
        if (g_mask) GpiWCBitBlt(hps, g_mask, 4, pts, ROP_SRCAND, BBO_IGNORE);
        if (lamp) GpiWCBitBlt(hps, lamp, 4, pts, ROP_SRCPAINT, BBO_IGNORE);
    }
    return width;
}

ULONG InitControls(HAB hab) {
    if (!g_registered) {
        WinRegisterClass(hab, BOX_CLASS, BoxPanelWndProc, CS_SIZEREDRAW, 4);
        g_registered = true;
    }
    if (!g_textMutex) DosCreateMutexSem(nullptr, &g_textMutex, 0, FALSE);
    if (!g_mask) {
        HWND owner = TreeObjectWindow ? TreeObjectWindow : HWND_DESKTOP;
        HPS hps = WinGetPS(owner);
        g_mask = GpiLoadBitmap(hps, NULLHANDLE, IDB_PANEL_MASK, kLampSize, kLampSize);
        g_lamps[0] = GpiLoadBitmap(hps, NULLHANDLE, IDB_PANEL_OFFLINE, kLampSize, kLampSize);
        g_lamps[1] = GpiLoadBitmap(hps, NULLHANDLE, IDB_PANEL_MIXED, kLampSize, kLampSize);
        g_lamps[2] = GpiLoadBitmap(hps, NULLHANDLE, IDB_PANEL_ONLINE, kLampSize, kLampSize);
        if (hps) WinReleasePS(hps);
    }
    return 0;
}

void DeInitControls(void) {
    for (HBITMAP *hbm : {&g_mask, &g_lamps[0], &g_lamps[1], &g_lamps[2]}) {
        if (*hbm) GpiDeleteBitmap(*hbm);
        *hbm = NULLHANDLE;
    }
}

ULONG SetPanelText(HWND panel, const char *text) {
    {
        // The record is taken under the lock its destruction takes: the panel may go meanwhile.
        TextLock lock;
        BoxPanelInfo *info = Info(panel);
        if (!info) return 0;
        CopyMessage(info->message, text);
    }
    return WinPostMsg(panel, BOXM_REFRESHTEXT, 0, 0);
}

void InvalidateStatusPanels(void) {
    for (HWND &slot : g_panels)
        if (HWND panel = __atomic_load_n(&slot, __ATOMIC_ACQUIRE)) WinInvalidateRect(panel, nullptr, TRUE);
}

MRESULT BoxPanelWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    BoxPanelInfo *info = Info(hwnd);
    switch (msg) {
    case WM_CREATE: {
        BoxPanelInfo *created = (BoxPanelInfo *)calloc(1, sizeof(BoxPanelInfo));
        if (!created) return (MRESULT)1;
        WinSetWindowPtr(hwnd, 0, created);
        EnterList(hwnd);
        return 0;
    }
    case WM_DESTROY:
        LeaveList(hwnd);
        if (info) {
            {
                TextLock lock;
                WinSetWindowPtr(hwnd, 0, nullptr);
            }
            MEMFREE(info);
        }
        return 0;
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        if (info) Paint(hwnd, hps, true);
        WinEndPaint(hps);
        return 0;
    }
    case BOXM_REFRESHTEXT:
        if (info) {
            HPS hps = WinGetPS(hwnd);
            Paint(hwnd, hps, false);
            WinReleasePS(hps);
        }
        return 0;
    case WM_PRESPARAMCHANGED:
        if (info) PresParamChanged(hwnd, info, LONGFROMMP(mp1));
        break;
    case WM_BUTTON1DOWN:
        if (info) {
            HWND frame = WinQueryWindow(WinQueryWindow(hwnd, QW_PARENT), QW_PARENT);
            if (frame && WinQueryActiveWindow(HWND_DESKTOP) == frame) {
                WinSetCapture(HWND_DESKTOP, hwnd);
                info->pressed = 1;
            } else {
                info->pressed = 0;
            }
        }
        break;
    case WM_BUTTON1UP:
        if (info && info->pressed) {
            info->pressed = 0;
            WinSetCapture(HWND_DESKTOP, NULLHANDLE);
            RECTL r;
            WinQueryWindowRect(hwnd, &r);
            LONG d = IndicatorWidth(hwnd);
            LONG x = (SHORT)SHORT1FROMMP(mp1), y = (SHORT)SHORT2FROMMP(mp1);
            if (x > r.xRight - d && x < r.xRight && y > r.yBottom && y < r.yTop) {
                if (QueryOnlineState() != 0) TerminateConnections(-1, 1);
                else GoOnline(-1);
            }
        }
        break;
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
