// Frame windows: WinCreateStdWindow, the frame controls as child windows with their FID_ ids,
// and frame formatting (WM_QUERYFRAMECTLCOUNT, WM_FORMATFRAME, WM_CALCFRAMERECT,
// WM_UPDATEFRAME), through which a subclassed frame can place controls of its own. The frame
// controls draw plainly here; the standard controls replace the menu and scroll bar classes.
#include <cstring>

#include <pm/dlg.h>

#include "draw.h"
#include "winint.h"

namespace pmwin {

namespace {

constexpr ULONG kFrameWords = 0x20;  // QWL_USER and the QWS_* words up to QWS_YMINIMIZE

ULONG FlagsOf(HWND hwnd) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    return w ? w->frameFlags : 0;
}

LONG BorderOf(ULONG fcf, ULONG style) {
    if ((fcf & FCF_SIZEBORDER) || (style & FS_SIZEBORDER)) return WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    if ((fcf & FCF_DLGBORDER) || (style & FS_DLGBORDER)) return WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME);
    if ((fcf & FCF_BORDER) || (style & FS_BORDER)) return 1;
    return 0;
}

struct Ctl {
    ULONG id;
    HWND hwnd;
};

// Present frame controls, in formatting order.
std::vector<Ctl> ControlsOf(HWND frame) {
    std::vector<Ctl> out;
    for (ULONG id : {FID_SYSMENU, FID_TITLEBAR, FID_MINMAX, FID_MENU, FID_VERTSCROLL, FID_HORZSCROLL, FID_CLIENT}) {
        HWND h = WinWindowFromID(frame, id);
        if (h) out.push_back(Ctl{id, h});
    }
    return out;
}

// The frame's default layout of its controls into SWPs; returns the count and the client
// rectangle.
ULONG Format(HWND frame, PSWP swp, ULONG cmax, RECTL *client) {
    SWP me;
    WinQueryWindowPos(frame, &me);
    ULONG style = WinQueryWindowULong(frame, QWL_STYLE);
    LONG b = BorderOf(FlagsOf(frame), style);
    RECTL r{b, b, me.cx - b, me.cy - b};
    LONG th = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    LONG mh = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
    LONG sb = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
    std::vector<Ctl> ctls = ControlsOf(frame);
    auto has = [&](ULONG id) -> HWND {
        for (auto &c : ctls)
            if (c.id == id) return c.hwnd;
        return 0;
    };
    ULONG n = 0;
    auto put = [&](HWND h, LONG x, LONG y, LONG cx, LONG cy) {
        if (!h || n >= cmax) return;
        swp[n++] = SWP{SWP_SIZE | SWP_MOVE | SWP_SHOW, std::max<LONG>(cy, 0), std::max<LONG>(cx, 0), y, x, HWND_TOP, h, 0, 0};
    };
    bool minimized = style & WS_MINIMIZED;
    if (has(FID_SYSMENU) || has(FID_TITLEBAR) || has(FID_MINMAX)) {
        LONG y = r.yTop - th;
        LONG left = r.xLeft, right = r.xRight;
        if (HWND h = has(FID_SYSMENU)) { put(h, left, y, th, th); left += th; }
        if (HWND h = has(FID_MINMAX)) {
            ULONG fcf = FlagsOf(frame);
            LONG w = ((fcf & FCF_MINBUTTON) ? th : 0) + ((fcf & FCF_MAXBUTTON) ? th : 0);
            if (!w) w = 2 * th;
            put(h, right - w, y, w, th);
            right -= w;
        }
        if (HWND h = has(FID_TITLEBAR)) put(h, left, y, right - left, th);
        r.yTop -= th;
    }
    if (HWND h = has(FID_MENU)) {
        if (!minimized) {
            put(h, r.xLeft, r.yTop - mh, r.xRight - r.xLeft, mh);
            r.yTop -= mh;
        }
    }
    if (HWND h = has(FID_HORZSCROLL)) {
        put(h, r.xLeft, r.yBottom, r.xRight - r.xLeft - (has(FID_VERTSCROLL) ? sb : 0), sb);
        r.yBottom += sb;
    }
    if (HWND h = has(FID_VERTSCROLL)) {
        put(h, r.xRight - sb, r.yBottom, sb, r.yTop - r.yBottom);
        r.xRight -= sb;
    }
    if (HWND h = has(FID_CLIENT)) put(h, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom);
    if (client) *client = r;
    return n;
}

void Reformat(HWND frame) {
    ULONG cnt = LONGFROMMR(WinSendMsg(frame, WM_QUERYFRAMECTLCOUNT, nullptr, nullptr));
    if (cnt == 0 || cnt > 64) cnt = 16;
    std::vector<SWP> swp(cnt + 4);
    RECTL client;
    ULONG n = LONGFROMMR(WinSendMsg(frame, WM_FORMATFRAME, swp.data(), &client));
    if (n > swp.size()) n = (ULONG)swp.size();
    for (ULONG i = 0; i < n; ++i) {
        swp[i].fl |= SWP_NOADJUST;
        swp[i].fl &= ~SWP_ZORDER;
    }
    WinSetMultWindowPos(0, swp.data(), n);
}

HWND MakeControl(HWND frame, PCSZ cls, ULONG id, PCSZ text, ULONG style) {
    return WinCreateWindow(frame, cls, text, WS_VISIBLE | style, 0, 0, 0, 0, frame, HWND_TOP, id, nullptr, nullptr);
}

void CreateControls(HWND frame, ULONG fcf, PCSZ title) {
    if (fcf & FCF_SYSMENU) MakeControl(frame, WC_MENU, FID_SYSMENU, "", 0x0001 /* system menu look */);
    if (fcf & FCF_TITLEBAR) MakeControl(frame, WC_TITLEBAR, FID_TITLEBAR, title ? title : "", 0);
    if (fcf & (FCF_MINBUTTON | FCF_MAXBUTTON)) MakeControl(frame, WC_MENU, FID_MINMAX, "", 0x0002 /* min/max look */);
    if (fcf & FCF_MENU) MakeControl(frame, WC_MENU, FID_MENU, "", 0);
    if (fcf & FCF_VERTSCROLL) MakeControl(frame, WC_SCROLLBAR, FID_VERTSCROLL, "", 0x0001 /* SBS_VERT */);
    if (fcf & FCF_HORZSCROLL) MakeControl(frame, WC_SCROLLBAR, FID_HORZSCROLL, "", 0);
}

// ---- Plain frame controls --------------------------------------------------------------

MRESULT TitleBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE:
        WinSetWindowULong(hwnd, 0, 0);
        return nullptr;
    case TBM_SETHILITE:
        WinSetWindowULong(hwnd, 0, SHORT1FROMMP(mp1));
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)1;
    case TBM_QUERYHILITE:
        return (MRESULT)(uintptr_t)WinQueryWindowULong(hwnd, 0);
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        bool active = WinQueryWindowULong(hwnd, 0) != 0;
        pmdraw::Fill(hps, r, active ? SYSCLR_ACTIVETITLE : SYSCLR_INACTIVETITLE);
        char text[256];
        WinQueryWindowText(hwnd, sizeof text, text);
        pmdraw::Text(hps, r, text, active ? SYSCLR_ACTIVETITLETEXT : SYSCLR_INACTIVETITLETEXT, 0,
                     DT_CENTER | DT_VCENTER);
        WinEndPaint(hps);
        return nullptr;
    }
    case WM_BUTTON1DBLCLK: {
        HWND frame = WinQueryWindow(hwnd, QW_PARENT);
        ULONG st = WinQueryWindowULong(frame, QWL_STYLE);
        WinSendMsg(frame, WM_SYSCOMMAND, MPFROMSHORT((st & WS_MAXIMIZED) ? SC_RESTORE : SC_MAXIMIZE),
                   MPFROM2SHORT(CMDSRC_OTHER, 1));
        return (MRESULT)1;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Until the menu control exists: an empty bar (or the system-menu and min/max boxes).
MRESULT PlainMenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        ULONG look = WinQueryWindowULong(hwnd, QWL_STYLE) & 0x3;
        pmdraw::Fill(hps, r, SYSCLR_MENU);
        if (look == 1) {  // system menu: a bar in a raised box
            RECTL in{r.xLeft + 2, r.yBottom + 2, r.xRight - 2, r.yTop - 2};
            pmdraw::Edge(hps, in, SYSCLR_BUTTONLIGHT, SYSCLR_BUTTONDARK);
            LONG my = (r.yBottom + r.yTop) / 2;
            pmdraw::Fill(hps, RECTL{r.xLeft + 5, my - 1, r.xRight - 5, my + 2}, SYSCLR_MENUTEXT);
        } else if (look == 2) {  // min/max: two raised boxes
            LONG w = (r.xRight - r.xLeft) / 2;
            for (int i = 0; i < 2; ++i) {
                RECTL in{r.xLeft + i * w + 1, r.yBottom + 1, r.xLeft + (i + 1) * w - 1, r.yTop - 1};
                pmdraw::Edge(hps, in, SYSCLR_BUTTONLIGHT, SYSCLR_BUTTONDARK);
                LONG cx = (in.xLeft + in.xRight) / 2, cy = (in.yBottom + in.yTop) / 2;
                if (i == 0)
                    pmdraw::Fill(hps, RECTL{cx - 2, cy - 2, cx + 2, cy + 2}, SYSCLR_MENUTEXT);
                else
                    pmdraw::Frame(hps, RECTL{cx - 5, cy - 5, cx + 5, cy + 5}, SYSCLR_MENUTEXT);
            }
        } else {
            pmdraw::Line(hps, r.xLeft, r.yBottom, r.xRight - 1, r.yBottom, SYSCLR_BUTTONDARK);
        }
        WinEndPaint(hps);
        return nullptr;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT PlainScrollBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        pmdraw::Fill(hps, r, SYSCLR_SCROLLBAR);
        pmdraw::Frame(hps, r, SYSCLR_BUTTONDARK);
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

MRESULT FrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE: {
        ULONG fcf = 0;
        if (mp1) {
            FRAMECDATA fcd;
            std::memcpy(&fcd, mp1, sizeof fcd);
            fcf = fcd.flCreateFlags;
        }
        PCREATESTRUCT cs = (PCREATESTRUCT)mp2;
        {
            std::lock_guard lk(Lock());
            Window *w = Find(hwnd);
            if (!w) return (MRESULT)1;
            w->frameFlags = fcf;
            if (fcf & FCF_SIZEBORDER) w->style |= FS_SIZEBORDER;
            if (fcf & FCF_DLGBORDER) w->style |= FS_DLGBORDER;
            if (fcf & FCF_BORDER) w->style |= FS_BORDER;
            if (fcf & FCF_SYSMODAL) w->style |= FS_SYSMODAL;
        }
        CreateControls(hwnd, fcf, cs ? cs->pszText : nullptr);
        return nullptr;
    }
    case WM_QUERYFRAMECTLCOUNT:
        return (MRESULT)(uintptr_t)ControlsOf(hwnd).size();
    case WM_FORMATFRAME: {
        std::vector<Ctl> ctls = ControlsOf(hwnd);
        return (MRESULT)(uintptr_t)Format(hwnd, (PSWP)mp1, (ULONG)ctls.size(), (RECTL *)mp2);
    }
    case WM_CALCFRAMERECT: {
        PRECTL r = (PRECTL)mp1;
        if (!r) return nullptr;
        ULONG fcf = FlagsOf(hwnd);
        ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
        LONG b = BorderOf(fcf, style);
        LONG top = b, bottom = b, left = b, right = b;
        if (WinWindowFromID(hwnd, FID_TITLEBAR) || WinWindowFromID(hwnd, FID_SYSMENU) || WinWindowFromID(hwnd, FID_MINMAX))
            top += WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
        if (WinWindowFromID(hwnd, FID_MENU)) top += WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
        if (WinWindowFromID(hwnd, FID_HORZSCROLL)) bottom += WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
        if (WinWindowFromID(hwnd, FID_VERTSCROLL)) right += WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
        if (SHORT1FROMMP(mp2)) {
            r->xLeft += left; r->yBottom += bottom; r->xRight -= right; r->yTop -= top;
        } else {
            r->xLeft -= left; r->yBottom -= bottom; r->xRight += right; r->yTop += top;
        }
        return (MRESULT)1;
    }
    case WM_UPDATEFRAME:
    case WM_SIZE:
        Reformat(hwnd);
        if (msg == WM_UPDATEFRAME) WinInvalidateRect(hwnd, nullptr, TRUE);
        return (MRESULT)1;
    case WM_QUERYBORDERSIZE: {
        PPOINTL p = (PPOINTL)mp1;
        if (p) {
            LONG b = BorderOf(FlagsOf(hwnd), WinQueryWindowULong(hwnd, QWL_STYLE));
            p->x = p->y = b;
        }
        return (MRESULT)1;
    }
    case WM_SETWINDOWPARAMS: {
        MRESULT r = DefaultWindowParams(hwnd, msg, (PWNDPARAMS)mp1);
        PWNDPARAMS wp = (PWNDPARAMS)mp1;
        if (wp && (wp->fsStatus & WPM_TEXT)) {
            HWND tb = WinWindowFromID(hwnd, FID_TITLEBAR);
            if (tb) WinSetWindowText(tb, wp->pszText);
        }
        return r;
    }
    case WM_ACTIVATE: {
        HWND tb = WinWindowFromID(hwnd, FID_TITLEBAR);
        if (tb) WinSendMsg(tb, TBM_SETHILITE, mp1, nullptr);
        return nullptr;
    }
    case WM_SETFOCUS:
        if (SHORT1FROMMP(mp2)) {
            // The frame hands its focus on to the last focus window inside it, or the client.
            HWND target = 0;
            {
                std::lock_guard lk(Lock());
                Window *w = Find(hwnd);
                Window *s = w ? Find(w->focusSave) : nullptr;
                if (s && s->hwnd != hwnd && !s->destroying) target = s->hwnd;
            }
            if (!target) target = WinWindowFromID(hwnd, FID_CLIENT);
            if (target && WinQueryFocus(HWND_DESKTOP) == hwnd) WinSetFocus(HWND_DESKTOP, target);
        }
        return nullptr;
    case WM_CLOSE: {
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        if (client) return WinSendMsg(client, WM_CLOSE, mp1, mp2);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_SYSCOMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case SC_CLOSE: WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr); return nullptr;
        case SC_MINIMIZE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MINIMIZE); return nullptr;
        case SC_MAXIMIZE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MAXIMIZE); return nullptr;
        case SC_RESTORE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_RESTORE); return nullptr;
        }
        return nullptr;
    case WM_COMMAND:
    case WM_HELP:
    case WM_CONTROL:
    case WM_INITMENU:
    case WM_MENUSELECT:
    case WM_MENUEND:
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
        // What the frame controls report belongs to the client.
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        if (client) return WinSendMsg(client, msg, mp1, mp2);
        return nullptr;
    }
    case WM_TRANSLATEACCEL: {
        HACCEL h = WinQueryAccelTable(0, hwnd);
        if (h && WinTranslateAccel(0, hwnd, h, (PQMSG)mp1)) return (MRESULT)1;
        h = WinQueryAccelTable(0, 0);
        if (h && WinTranslateAccel(0, hwnd, h, (PQMSG)mp1)) return (MRESULT)1;
        return nullptr;
    }
    case WM_ERASEBACKGROUND:
        return (MRESULT)1;
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
        bool dlg = (style & FS_DLGBORDER) || (FlagsOf(hwnd) & FCF_DLGBORDER);
        pmdraw::Fill(hps, r, dlg ? SYSCLR_DIALOGBACKGROUND : SYSCLR_ACTIVEBORDER);
        LONG b = BorderOf(FlagsOf(hwnd), style);
        if (b > 0) {
            pmdraw::Frame(hps, r, SYSCLR_WINDOWFRAME);
            if (b > 1) {
                RECTL in{r.xLeft + 1, r.yBottom + 1, r.xRight - 1, r.yTop - 1};
                pmdraw::Edge(hps, in, SYSCLR_BUTTONLIGHT, SYSCLR_BUTTONDARK);
            }
        }
        WinEndPaint(hps);
        return nullptr;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace pmwin

using namespace pmwin;

extern "C" HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                                   PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                                   PHWND phwndClient) {
    ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
    FRAMECDATA fcd{sizeof(FRAMECDATA), fcf, (USHORT)hmod, (USHORT)idResources};
    HWND frame = WinCreateWindow(hwndParent ? hwndParent : HWND_DESKTOP, WC_FRAME, pszTitle, flStyle & ~WS_VISIBLE,
                                 0, 0, 0, 0, 0, HWND_TOP, idResources, &fcd, nullptr);
    if (!frame) return 0;
    HWND client = 0;
    if (pszClientClass && ((uintptr_t)pszClientClass >> 16 == 0xffff || *pszClientClass)) {
        client = WinCreateWindow(frame, pszClientClass, nullptr, flClientStyle, 0, 0, 0, 0, frame, HWND_BOTTOM,
                                 FID_CLIENT, nullptr, nullptr);
        if (!client) {
            WinDestroyWindow(frame);
            return 0;
        }
    }
    if (phwndClient) *phwndClient = client;
    if (fcf & FCF_ACCELTABLE) {
        HACCEL h = WinLoadAccelTable(0, hmod, idResources);
        if (h) WinSetAccelTable(0, h, frame);
    }
    if (fcf & FCF_SHELLPOSITION) {
        // Where the shell would put a new window: cascaded, two thirds of the desktop.
        static int cascade = 0;
        LONG dcx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), dcy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
        LONG cx = dcx * 2 / 3, cy = dcy * 2 / 3;
        LONG off = (cascade++ % 8) * 24;
        WinSetWindowPos(frame, 0, 32 + off, dcy - cy - 32 - off, cx, cy, SWP_MOVE | SWP_SIZE);
    }
    WinSendMsg(frame, WM_UPDATEFRAME, MPFROMLONG(fcf), nullptr);
    if (flStyle & WS_VISIBLE) {
        WinShowWindow(frame, TRUE);
        WinSetActiveWindow(HWND_DESKTOP, frame);
    }
    return frame;
}

namespace pmwin {

void RegisterFrameClasses() {
    RegisterClassInternal(nullptr, 1, FrameWndProc, CS_FRAME | CS_MOVENOTIFY | CS_CLIPCHILDREN, kFrameWords);
    RegisterClassInternal(nullptr, 9, TitleBarProc, CS_SIZEREDRAW, 4);
    RegisterClassInternal(nullptr, 4, PlainMenuProc, CS_SIZEREDRAW, 4);
    RegisterClassInternal(nullptr, 8, PlainScrollBarProc, CS_SIZEREDRAW, 4);
}

}  // namespace pmwin
