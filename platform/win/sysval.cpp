// System values and system colours of our desktop (the colours are GPI's table, so what a
// window draws with SYSCLR_* follows WinSetSysColors), presentation parameters (per window,
// found on the window or inherited from its parents, colour indices turned into RGB on request)
// and the text clipboard, which is the desktop's when a desktop backend runs.
#include <cstring>
#include <map>
#include <string>

#include <pm/gpi.h>
#include <pm/kernel.h>

#include "../display/backend.h"
#include "../gpi/gpiint.h"
#include "winint.h"

namespace pmwin {
namespace {

// RGB of a colour index as a presentation parameter holds it: the sixteen standard indices,
// CLR_WHITE/CLR_BLACK and the system colours; -1 for anything else.
LONG IndexToRGB(LONG idx) {
    // The position in the table is the colour index and the value is 0xRRGGBB, so index 1 gives
    // 0x0000FF and index 7 gives 0x000000. The order of the entries must therefore not change.
    static const LONG standard[16] = {0xFFFFFF, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x000000,
                                      0x808080, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xCCCCCC};
    if (idx >= 0 && idx < 16) return standard[idx];
    if (idx == CLR_WHITE) return 0xFFFFFF;
    if (idx == CLR_BLACK) return 0x000000;
    return pmgpi::QuerySysColorRGB(idx);
}

// Holds only values stored by WinSetSysValue. WinQuerySysValue looks here first and falls back to
// its built-in switch, so an entry overrides the default for as long as the process runs.
std::map<LONG, LONG> g_sysValues;

// Clipboard.
bool g_clipOpen = false;
// Means something only while g_clipOpen is true; closing leaves the last thread id in place.
TID g_clipOwner = 0;
std::string g_clipText;
bool g_clipHasText = false;
std::string g_clipOut;  // the copy handed out by WinQueryClipbrdData

// The desktop's clipboard, when there is one, is the truth: text another program copied there
// is ours to paste. No lock held.
void RefreshFromDesktop() {
    // The text is fetched into locals before Lock() is taken, so the desktop is not queried with
    // the window lock held. If ClipboardGet reports failure, the text kept here stays as it was
    // and remains the one to paste.
    std::string text;
    bool has = false;
    if (!pmdisplay::ClipboardGet(text, has)) return;
    std::lock_guard lk(Lock());
    g_clipText = text;
    g_clipHasText = has;
}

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
    // The 20 matches the default for SV_CYTITLEBAR, so a desktop 768 high reports 748. It is a
    // constant: overriding the title bar height with WinSetSysValue does not change this result.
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
    // An unknown index gives 0, the same result as a value that really is 0, such as
    // SV_SWAPBUTTON. No error is set.
    return 0;
}

BOOL WinSetSysValue(HWND, LONG iSysValue, LONG lValue) {
    std::lock_guard lk(Lock());
    if (iSysValue < 0 || iSysValue >= SV_CSYSVALUES) return FALSE;
    g_sysValues[iSysValue] = lValue;
    return TRUE;
}

LONG WinQuerySysColor(HWND, LONG clr, LONG) { return pmgpi::QuerySysColorRGB(clr); }

BOOL WinSetSysColors(HWND, ULONG, ULONG, LONG clrFirst, ULONG cclr, PLONG pclr) {
    std::vector<HWND> tops;
    if (cclr && !pclr) return FALSE;
    // The whole index range is checked before the first colour is set, so a call with one index
    // out of range changes nothing. A count of zero passes and still sends the notifications
    // below.
    for (ULONG i = 0; i < cclr; ++i) {
        LONG idx = clrFirst + (LONG)i;
        if (idx > SYSCLR_HELPHILITE || idx < SYSCLR_SHADOWHILITEBGND) return FALSE;
    }
    for (ULONG i = 0; i < cclr; ++i) pmgpi::SetSysColorRGB(clrFirst + (LONG)i, pclr[i] & 0xFFFFFF);
    {
        std::lock_guard lk(Lock());
        // The list is copied because WM_SYSCOLORCHANGE is sent without the lock: a window
        // procedure may call back into functions that take Lock(), and it may create or destroy
        // top-level windows during the loop.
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
        // The old entry is erased before the new one is appended, so a window holds at most one
        // entry per id. A null pointer with a count of 0 is accepted and stores an empty value.
        std::erase_if(w->presParams, [&](const PresParam &p) { return p.id == id; });
        const BYTE *b = (const BYTE *)pbParam;
        w->presParams.push_back(PresParam{id, std::vector<BYTE>(b, b + cbParam)});
        InvalidateLocked(w, WindowRect(w), true);
    }
    // Sent after the block has released Lock(). The mutex is not recursive, and CallProc takes it
    // to find the window procedure, so sending from inside the block would deadlock.
    WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
    return TRUE;
}

BOOL WinRemovePresParam(HWND hwnd, ULONG id) {
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w) return FALSE;
        // Only the window's own entry is removed. A value inherited from a parent can therefore
        // show through afterwards, and asking to remove an inherited one returns FALSE without a
        // repaint or message.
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
    // The nearest window wins over the order of the ids: at each level id1 is tried before id2,
    // but id2 on the window itself is found before id1 on its parent. The walk ends before the
    // desktop or object root.
    for (Window *a = w; a && a->hwnd != HWND_DESKTOP && a->hwnd != HWND_OBJECT; a = Find(a->parent)) {
        for (ULONG id : {id1, id2}) {
            if (!id) continue;
            for (const PresParam &p : a->presParams) {
                if (p.id != id) continue;
                if (pulId) *pulId = id;
                // An index parameter asked for as RGB (QPF_ID1COLORINDEX / QPF_ID2COLORINDEX).
                bool index = (id == id1 && (fs & QPF_ID1COLORINDEX)) || (id == id2 && id != id1 && (fs & QPF_ID2COLORINDEX));
                // Converted only if the stored data has exactly the size of a LONG; other sizes
                // are handed out as raw bytes below. The memcpy avoids relying on the alignment of
                // the byte vector.
                if (index && p.data.size() == sizeof(LONG)) {
                    LONG v;
                    std::memcpy(&v, p.data.data(), sizeof v);
                    LONG rgb = IndexToRGB(v);
                    // An index without an RGB value ends the query with 0. The search does not go
                    // on to id2 or to the parents.
                    if (rgb < 0) return 0;
                    ULONG n = std::min<ULONG>(cbBuf, sizeof rgb);
                    std::memcpy(pbBuf, &rgb, n);
                    return n;
                }
                // A buffer that is too small gets the leading bytes, and the result is the count
                // copied, not the size needed. Eight stored bytes and cbBuf 4 give 4.
                ULONG n = std::min<ULONG>(cbBuf, (ULONG)p.data.size());
                std::memcpy(pbBuf, p.data.data(), n);
                return n;
            }
        }
        if (fs & QPF_NOINHERIT) break;
    }
    return 0;
}

// ---- Clipboard ---------------------------------------------------------------------------

BOOL WinOpenClipbrd(HAB) {
    std::lock_guard lk(Lock());
    TID me = CurrentTid();
    // The owning thread may open again, but opens are not counted: two opens followed by one close
    // leave the clipboard closed.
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
    std::string text;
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
        // Copied under the lock so that ClipboardPut can run without it. A null ulData leaves an
        // empty text, which is passed on as well.
        text = g_clipText;
    }
    // On the desktop the text goes to the desktop's clipboard too.
    pmdisplay::ClipboardPut(text);
    // The clipboard owns memory given to it as a pointer; it was copied, so it goes now.
    if (ulData && (rgfFmtInfo & CFI_POINTER)) DosFreeMem((PVOID)ulData);
    return TRUE;
}

ULONG_PTR WinQueryClipbrdData(HAB, ULONG fmt) {
    if (fmt != CF_TEXT && fmt != CF_DSPTEXT) return 0;
    RefreshFromDesktop();
    std::lock_guard lk(Lock());
    if (!g_clipHasText) return 0;
    // The caller gets a pointer into g_clipOut, not g_clipText, so a later WinSetClipbrdData or
    // desktop refresh does not alter the text it is reading. The pointer holds only until the next
    // query that finds text, which rewrites g_clipOut.
    g_clipOut = g_clipText;
    return (ULONG_PTR)g_clipOut.c_str();
}

BOOL WinQueryClipbrdFmtInfo(HAB, ULONG fmt, PULONG prgfFmtInfo) {
    RefreshFromDesktop();
    std::lock_guard lk(Lock());
    // CF_TEXT and CF_DSPTEXT share the one stored text, so both are reported as present or absent
    // together.
    if ((fmt != CF_TEXT && fmt != CF_DSPTEXT) || !g_clipHasText) return FALSE;
    if (prgfFmtInfo) *prgfFmtInfo = CFI_POINTER;
    return TRUE;
}

}  // extern "C"
