// System values and system colours of our desktop, presentation parameters (per window, found
// on the window or inherited from its parents) and the text clipboard.
#include <cstring>
#include <map>
#include <string>

#include <pm/kernel.h>

#include "winint.h"

namespace pmwin {
namespace {

// A plain, light PM-like scheme (0xRRGGBB), indexed by -SYSCLR value.
LONG g_sysColors[51] = {};
bool g_colorsReady = false;

void InitColors() {
    if (g_colorsReady) return;
    g_colorsReady = true;
    auto set = [](LONG idx, LONG rgb) { g_sysColors[-idx] = rgb; };
    set(SYSCLR_SHADOWHILITEBGND, 0x808080);
    set(SYSCLR_SHADOWHILITEFGND, 0xFFFFFF);
    set(SYSCLR_SHADOWTEXT, 0x808080);
    set(SYSCLR_ENTRYFIELD, 0xFFFFFF);
    set(SYSCLR_MENUDISABLEDTEXT, 0x808080);
    set(SYSCLR_MENUHILITE, 0xFFFFFF);
    set(SYSCLR_MENUHILITEBGND, 0x000080);
    set(SYSCLR_PAGEBACKGROUND, 0xFFFFFF);
    set(SYSCLR_FIELDBACKGROUND, 0xCCCCCC);
    set(SYSCLR_BUTTONLIGHT, 0xFFFFFF);
    set(SYSCLR_BUTTONMIDDLE, 0xCCCCCC);
    set(SYSCLR_BUTTONDARK, 0x808080);
    set(SYSCLR_BUTTONDEFAULT, 0x000000);
    set(SYSCLR_TITLEBOTTOM, 0x808080);
    set(SYSCLR_SHADOW, 0x808080);
    set(SYSCLR_ICONTEXT, 0xFFFFFF);
    set(SYSCLR_DIALOGBACKGROUND, 0xCCCCCC);
    set(SYSCLR_HILITEFOREGROUND, 0xFFFFFF);
    set(SYSCLR_HILITEBACKGROUND, 0x808080);
    set(SYSCLR_INACTIVETITLETEXTBGND, 0xCCCCCC);
    set(SYSCLR_ACTIVETITLETEXTBGND, 0x000080);
    set(SYSCLR_INACTIVETITLETEXT, 0x808080);
    set(SYSCLR_ACTIVETITLETEXT, 0xFFFFFF);
    set(SYSCLR_OUTPUTTEXT, 0x000000);
    set(SYSCLR_WINDOWSTATICTEXT, 0x000080);
    set(SYSCLR_SCROLLBAR, 0xE0E0E0);
    set(SYSCLR_BACKGROUND, 0x5078A0);
    set(SYSCLR_ACTIVETITLE, 0x000080);
    set(SYSCLR_INACTIVETITLE, 0xCCCCCC);
    set(SYSCLR_MENU, 0xCCCCCC);
    set(SYSCLR_WINDOW, 0xFFFFFF);
    set(SYSCLR_WINDOWFRAME, 0x000000);
    set(SYSCLR_MENUTEXT, 0x000000);
    set(SYSCLR_WINDOWTEXT, 0x000000);
    set(SYSCLR_TITLETEXT, 0xFFFFFF);
    set(SYSCLR_ACTIVEBORDER, 0xCCCCCC);
    set(SYSCLR_INACTIVEBORDER, 0xCCCCCC);
    set(SYSCLR_APPWORKSPACE, 0xFFFFE0);
    set(SYSCLR_HELPBACKGROUND, 0xFFFFFF);
    set(SYSCLR_HELPTEXT, 0x000080);
    set(SYSCLR_HELPHILITE, 0x008080);
}

std::map<LONG, LONG> g_sysValues;

// Clipboard.
bool g_clipOpen = false;
TID g_clipOwner = 0;
std::string g_clipText;
bool g_clipHasText = false;
std::string g_clipOut;  // the copy handed out by WinQueryClipbrdData

}  // namespace

LONG DesktopCx() {
    std::lock_guard lk(Lock());
    return Desktop()->cx;
}

}  // namespace pmwin

using namespace pmwin;

extern "C" {

LONG WinQuerySysValue(HWND, LONG iSysValue) {
    std::lock_guard lk(Lock());
    auto it = g_sysValues.find(iSysValue);
    if (it != g_sysValues.end()) return it->second;
    switch (iSysValue) {
    case SV_CXSCREEN:
    case SV_CXFULLSCREEN: return Desktop()->cx;
    case SV_CYSCREEN: return Desktop()->cy;
    case SV_CYFULLSCREEN: return Desktop()->cy - 20;
    case SV_SWAPBUTTON: return 0;
    case SV_DBLCLKTIME: return 500;
    case SV_CXDBLCLK:
    case SV_CYDBLCLK: return 4;
    case SV_CXSIZEBORDER:
    case SV_CYSIZEBORDER: return 4;
    case SV_CXBORDER:
    case SV_CYBORDER: return 1;
    case SV_CXDLGFRAME:
    case SV_CYDLGFRAME: return 3;
    case SV_CYTITLEBAR: return 20;
    case SV_CXVSCROLL:
    case SV_CYHSCROLL: return 16;
    case SV_CYVSCROLLARROW:
    case SV_CXHSCROLLARROW: return 16;
    case SV_CYVSLIDER:
    case SV_CXHSLIDER: return 16;
    case SV_CXMINMAXBUTTON:
    case SV_CYMINMAXBUTTON: return 18;
    case SV_CYMENU: return 20;
    case SV_CXICON:
    case SV_CYICON: return 32;
    case SV_CXPOINTER:
    case SV_CYPOINTER: return 32;
    case SV_CMOUSEBUTTONS: return 3;
    case SV_MOUSEPRESENT: return 1;
    case SV_CTIMERS: return 0x7fff;
    case SV_CURSORRATE: return 500;
    case SV_FIRSTSCROLLRATE: return 200;
    case SV_SCROLLRATE: return 50;
    case SV_ALARM: return 1;
    }
    return 0;
}

BOOL WinSetSysValue(HWND, LONG iSysValue, LONG lValue) {
    std::lock_guard lk(Lock());
    if (iSysValue < 0 || iSysValue >= SV_CSYSVALUES) return FALSE;
    g_sysValues[iSysValue] = lValue;
    return TRUE;
}

LONG WinQuerySysColor(HWND, LONG clr, LONG) {
    std::lock_guard lk(Lock());
    InitColors();
    if (clr > SYSCLR_HELPHILITE || clr < SYSCLR_SHADOWHILITEBGND) return -1;
    return g_sysColors[-clr];
}

BOOL WinSetSysColors(HWND, ULONG, ULONG, LONG clrFirst, ULONG cclr, PLONG pclr) {
    std::vector<HWND> tops;
    {
        std::lock_guard lk(Lock());
        InitColors();
        for (ULONG i = 0; i < cclr; ++i) {
            LONG idx = clrFirst + (LONG)i;
            if (idx > SYSCLR_HELPHILITE || idx < SYSCLR_SHADOWHILITEBGND) return FALSE;
            g_sysColors[-idx] = pclr[i] & 0xFFFFFF;
        }
        tops = Desktop()->children;
    }
    for (HWND t : tops) {
        WinSendMsg(t, WM_SYSCOLORCHANGE, nullptr, nullptr);
        WinInvalidateRect(t, nullptr, TRUE);
    }
    return TRUE;
}

// ---- Presentation parameters -------------------------------------------------------------

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w || (!pbParam && cbParam)) { SetLastError(PMERR_INVALID_PARAMETER); return FALSE; }
        std::erase_if(w->presParams, [&](const PresParam &p) { return p.id == id; });
        const BYTE *b = (const BYTE *)pbParam;
        w->presParams.push_back(PresParam{id, std::vector<BYTE>(b, b + cbParam)});
        InvalidateLocked(w, WindowRect(w), true);
    }
    WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
    return TRUE;
}

BOOL WinRemovePresParam(HWND hwnd, ULONG id) {
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w) return FALSE;
        size_t n = std::erase_if(w->presParams, [&](const PresParam &p) { return p.id == id; });
        if (!n) return FALSE;
        InvalidateLocked(w, WindowRect(w), true);
    }
    WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
    return TRUE;
}

ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf, ULONG fs) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w || !pbBuf) return 0;
    for (Window *a = w; a && a->hwnd != HWND_DESKTOP && a->hwnd != HWND_OBJECT; a = Find(a->parent)) {
        for (ULONG id : {id1, id2}) {
            if (!id) continue;
            for (const PresParam &p : a->presParams) {
                if (p.id != id) continue;
                ULONG n = std::min<ULONG>(cbBuf, (ULONG)p.data.size());
                std::memcpy(pbBuf, p.data.data(), n);
                if (pulId) *pulId = id;
                return n;
            }
        }
        if (fs & QPF_NOINHERIT) break;
    }
    // Colour indices may be turned into RGB, as PM does with QPF_ID?COLORINDEX.
    (void)fs;
    return 0;
}

// ---- Clipboard ---------------------------------------------------------------------------

BOOL WinOpenClipbrd(HAB) {
    std::lock_guard lk(Lock());
    TID me = CurrentTid();
    if (g_clipOpen && g_clipOwner != me) return FALSE;
    g_clipOpen = true;
    g_clipOwner = me;
    return TRUE;
}

BOOL WinCloseClipbrd(HAB) {
    std::lock_guard lk(Lock());
    if (!g_clipOpen || g_clipOwner != CurrentTid()) return FALSE;
    g_clipOpen = false;
    return TRUE;
}

BOOL WinEmptyClipbrd(HAB) {
    std::lock_guard lk(Lock());
    if (!g_clipOpen || g_clipOwner != CurrentTid()) return FALSE;
    g_clipText.clear();
    g_clipHasText = false;
    return TRUE;
}

BOOL WinSetClipbrdData(HAB, ULONG_PTR ulData, ULONG fmt, ULONG rgfFmtInfo) {
    if (fmt != CF_TEXT && fmt != CF_DSPTEXT) return FALSE;
    {
        std::lock_guard lk(Lock());
        if (!g_clipOpen || g_clipOwner != CurrentTid()) return FALSE;
        if (ulData) {
            g_clipText = (const char *)ulData;
            g_clipHasText = true;
        } else {
            g_clipText.clear();
            g_clipHasText = false;
        }
    }
    // The clipboard owns memory given to it as a pointer; it was copied, so it goes now.
    if (ulData && (rgfFmtInfo & CFI_POINTER)) DosFreeMem((PVOID)ulData);
    return TRUE;
}

ULONG_PTR WinQueryClipbrdData(HAB, ULONG fmt) {
    std::lock_guard lk(Lock());
    if (fmt != CF_TEXT && fmt != CF_DSPTEXT) return 0;
    if (!g_clipHasText) return 0;
    g_clipOut = g_clipText;
    return (ULONG_PTR)g_clipOut.c_str();
}

BOOL WinQueryClipbrdFmtInfo(HAB, ULONG fmt, PULONG prgfFmtInfo) {
    std::lock_guard lk(Lock());
    if ((fmt != CF_TEXT && fmt != CF_DSPTEXT) || !g_clipHasText) return FALSE;
    if (prgfFmtInfo) *prgfFmtInfo = CFI_POINTER;
    return TRUE;
}

}  // extern "C"
