// The default window procedure: what a window does with a message its own procedure passes on
// (texts, painting, closing, keys and commands travelling to the owner, accelerator look-up at
// the top of the tree).
#include <cstring>

#include "winint.h"

using namespace pmwin;

extern "C" MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_SETWINDOWPARAMS:
    case WM_QUERYWINDOWPARAMS:
        return DefaultWindowParams(hwnd, msg, (PWNDPARAMS)mp1);
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        if (hps) WinEndPaint(hps);
        return nullptr;
    }
    case WM_CLOSE:
        WinPostMsg(0, WM_QUIT, nullptr, nullptr);
        return nullptr;
    case WM_CHAR:
    case WM_VIOCHAR:
    case WM_HELP:
    case WM_SYSCOMMAND: {
        // Keys and system commands a window does not use go to its owner.
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        if (msg == WM_SYSCOMMAND && !owner) {
            USHORT cmd = SHORT1FROMMP(mp1);
            HWND frame = hwnd;
            switch (cmd) {
            case SC_CLOSE: WinPostMsg(frame, WM_CLOSE, nullptr, nullptr); break;
            case SC_MINIMIZE: WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MINIMIZE); break;
            case SC_MAXIMIZE: WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MAXIMIZE); break;
            case SC_RESTORE: WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE); break;
            }
            return nullptr;
        }
        if (owner && owner != HWND_DESKTOP && owner != HWND_OBJECT) return WinSendMsg(owner, msg, mp1, mp2);
        return nullptr;
    }
    case WM_TRANSLATEACCEL: {
        HWND parent = WinQueryWindow(hwnd, QW_PARENT);
        if (parent && parent != HWND_DESKTOP && parent != HWND_OBJECT) return WinSendMsg(parent, msg, mp1, mp2);
        // Top of the tree: the frame's table, then the queue's.
        HACCEL h = WinQueryAccelTable(0, hwnd);
        if (h && WinTranslateAccel(0, hwnd, h, (PQMSG)mp1)) return (MRESULT)1;
        h = WinQueryAccelTable(0, 0);
        if (h && WinTranslateAccel(0, hwnd, h, (PQMSG)mp1)) return (MRESULT)1;
        return nullptr;
    }
    case WM_MENUSELECT:
        // An item chosen (the post flag set): yes, post its command and close the menu.
        return (MRESULT)TRUE;
    case WM_HITTEST:
        return (MRESULT)(intptr_t)(WinIsWindowEnabled(hwnd) ? HT_NORMAL : HT_ERROR);
    case WM_CONTROLPOINTER:
        return mp2;
    case WM_MOUSEMOVE: {
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        HPOINTER p = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
        if (owner) p = (HPOINTER)(uintptr_t)WinSendMsg(owner, WM_CONTROLPOINTER, MPFROMSHORT(WinQueryWindowUShort(hwnd, QWS_ID)), (MPARAM)(uintptr_t)p);
        WinSetPointer(HWND_DESKTOP, p);
        return (MRESULT)1;
    }
    case WM_BUTTON1DOWN:
    case WM_BUTTON2DOWN:
    case WM_BUTTON3DOWN: {
        // A click brings the window's frame forward. A popup on the desktop that is no frame
        // (a dropped list) keeps its owner's frame active instead of taking the activation.
        auto topOf = [](HWND h) {
            for (HWND p = WinQueryWindow(h, QW_PARENT); p && p != HWND_DESKTOP && p != HWND_OBJECT;
                 p = WinQueryWindow(h, QW_PARENT))
                h = p;
            return h;
        };
        HWND top = topOf(hwnd);
        char cls[8] = {0};
        HWND popupOwner = WinQueryWindow(top, QW_OWNER);
        if (popupOwner && WinQueryClassName(top, sizeof cls, cls) && std::strcmp(cls, "#1") != 0) top = topOf(popupOwner);
        if (WinQueryActiveWindow(HWND_DESKTOP) != top) WinSetActiveWindow(HWND_DESKTOP, top);
        return nullptr;
    }
    case WM_CONTEXTMENU:
    case WM_BEGINDRAG:
    case WM_ENDDRAG:
    case WM_OPEN: {
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        if (owner && owner != HWND_DESKTOP) return WinSendMsg(owner, msg, mp1, mp2);
        return nullptr;
    }
    case WM_PRESPARAMCHANGED: {
        // Children that do not set the parameter themselves inherit the change.
        ULONG id = LONGFROMMP(mp1);
        HENUM e = WinBeginEnumWindows(hwnd);
        for (HWND c; (c = WinGetNextWindow(e)) != 0;) {
            ULONG found = 0;
            BYTE b[4];
            if (WinQueryPresParam(c, id, 0, &found, sizeof b, b, QPF_NOINHERIT) == 0)
                WinSendMsg(c, WM_PRESPARAMCHANGED, mp1, mp2);
        }
        WinEndEnumWindows(e);
        return nullptr;
    }
    case WM_QUERYDLGCODE:
    case WM_MATCHMNEMONIC:
    case WM_ERASEBACKGROUND:
    case WM_ADJUSTWINDOWPOS:
        return nullptr;
    }
    (void)mp2;
    return nullptr;
}
