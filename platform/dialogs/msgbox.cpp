// Message boxes: a real dialog (title, icon, word-wrapped text, PM's button sets with their
// MBID_* results and default button) run by the dialog manager's modal loop, so the thread
// keeps handling messages sent to it and the scripted user can answer it. A thread without a
// message queue gets one for the life of the box.
#include <cstring>
#include <string>
#include <vector>

#include <pm/dlg.h>

#include "../win/draw.h"
#include "../win/winint.h"

namespace pmwin {

namespace {

constexpr ULONG kTextId = 100, kIconId = 101;

// Lives on the stack of WinMessageBox, with the dialog's QWL_USER pointing to it. That holds
// because the dialog is destroyed before the function returns.
struct BoxData {
    ULONG style;
    HWND owner;
    bool hasCancel;
    // The id of the sole button, or 0 when there are several, with Help counted as one.
    ULONG onlyButton;
    bool hasNo = false;
};

struct Btn {
    ULONG id;
    const char *text;
};

// The low four bits of the style choose the set, and an unknown value gives a single OK. The order
// is the order on screen from left to right, and the default button is counted in it.
std::vector<Btn> ButtonsFor(ULONG style) {
    switch (style & 0x000F) {
    case MB_OKCANCEL: return {{MBID_OK, "OK"}, {MBID_CANCEL, "Cancel"}};
    case MB_RETRYCANCEL: return {{MBID_RETRY, "~Retry"}, {MBID_CANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{MBID_ABORT, "~Abort"}, {MBID_RETRY, "~Retry"}, {MBID_IGNORE, "~Ignore"}};
    case MB_YESNO: return {{MBID_YES, "~Yes"}, {MBID_NO, "~No"}};
    case MB_YESNOCANCEL: return {{MBID_YES, "~Yes"}, {MBID_NO, "~No"}, {MBID_CANCEL, "Cancel"}};
    case MB_CANCEL: return {{MBID_CANCEL, "Cancel"}};
    case MB_ENTER: return {{MBID_ENTER, "~Enter"}};
    case MB_ENTERCANCEL: return {{MBID_ENTER, "~Enter"}, {MBID_CANCEL, "Cancel"}};
    default: return {{MBID_OK, "OK"}};
    }
}

// The icon: a coloured square with its sign, in the box's upper left.
MRESULT IconProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        pmdraw::Fill(hps, r, SYSCLR_DIALOGBACKGROUND);
        // The MB_ICON value that WinMessageBox stores in the window's extra bytes. A kind not
        // listed below is drawn as the blue "i".
        ULONG kind = WinQueryWindowULong(hwnd, 0);
        LONG clr = CLR_BLUE;
        const char *sign = "i";
        switch (kind) {
        case MB_ICONQUESTION: clr = CLR_DARKGREEN; sign = "?"; break;
        case MB_ICONEXCLAMATION: clr = CLR_YELLOW; sign = "!"; break;
        case MB_ICONHAND: clr = CLR_RED; sign = "X"; break;
        }
        RECTL box{r.xLeft + 2, r.yBottom + 2, r.xRight - 2, r.yTop - 2};
        pmdraw::Fill(hps, box, clr);
        pmdraw::Frame(hps, box, CLR_BLACK);
        pmdraw::Text(hps, box, sign, kind == MB_ICONEXCLAMATION ? CLR_BLACK : CLR_WHITE, 0, DT_CENTER | DT_VCENTER);
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT BoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Null until WinMessageBox sets the pointer after creating the frame, hence the tests of d
    // below.
    BoxData *d = (BoxData *)WinQueryWindowPtr(hwnd, QWL_USER);
    switch (msg) {
    case WM_COMMAND: {
        USHORT id = SHORT1FROMMP(mp1);
        if (id == MBID_HELP) {
            // Help goes to the owner and the box stays open; without an owner the button does
            // nothing.
            if (d && d->owner) WinSendMsg(d->owner, WM_HELP, MPFROMSHORT(0), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
            return nullptr;
        }
        if (id == DID_CANCEL && d && !d->hasCancel) {
            // Esc or close in a box without Cancel: a question is answered No, a single-button
            // box goes away with its button; any other box stays.
            if (d->hasNo) id = MBID_NO;
            else if (d->onlyButton) id = (USHORT)d->onlyButton;
            else return nullptr;
        }
        // Ends the modal loop, and the id becomes the result of WinMessageBox.
        WinDismissDlg(hwnd, id);
        return nullptr;
    }
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

std::once_flag g_iconClass;

}  // namespace

}  // namespace pmwin

using namespace pmwin;

extern "C" ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                               ULONG flStyle) {
    // Stays 0 when the thread already has a queue. Each return after a successful creation must
    // destroy the temporary one.
    HMQ tempQueue = 0;
    if (!CurrentQueue()) {
        tempQueue = WinCreateMsgQueue(WinInitialize(0), 0);
        if (!tempQueue) return MBID_ERROR;
    }
    // The class is registered once per process, by whichever thread shows a box first. The 4 extra
    // bytes hold the icon kind.
    std::call_once(g_iconClass, [] { RegisterClassInternal("#msgboxicon", 0, IconProc, 0, 4); });
    // A handle that is no longer a window is dropped, so the box still appears, without an owner.
    if (hwndOwner && !WinIsWindow(0, hwndOwner)) hwndOwner = 0;
    const char *caption = pszCaption ? pszCaption : "Error";
    const char *text = pszText ? pszText : "";
    std::vector<Btn> btns = ButtonsFor(flStyle);
    if (flStyle & MB_HELP) btns.push_back({MBID_HELP, "Help"});
    BoxData data{flStyle, hwndOwner, false, btns.size() == 1 ? btns[0].id : 0};
    for (auto &b : btns) {
        if (b.id == MBID_CANCEL) data.hasCancel = true;
        if (b.id == MBID_NO) data.hasNo = true;
    }

    HWND dlg = CreateDialogFrame(hwndParent ? hwndParent : HWND_DESKTOP, hwndOwner, BoxProc, caption, FS_DLGBORDER,
                                 FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, idWindow, 0, nullptr);
    if (!dlg) {
        if (tempQueue) WinDestroyMsgQueue(tempQueue);
        return MBID_ERROR;
    }
    WinSetWindowPtr(dlg, QWL_USER, &data);

    // Layout: text wrapped at a readable width, icon on the left, buttons centred below.
    LONG lineH = 16, textW = 0, textH = 0;
    {
        HPS hps = WinGetPS(dlg);
        LONG maxW = 360;
        std::string line;
        std::vector<std::string> lines;
        // Splits at line feeds and drops carriage returns. The terminating zero also ends a line,
        // so "a\nb" gives two lines and an empty text gives one empty line.
        for (const char *p = text;; ++p) {
            if (*p == '\n' || *p == 0) {
                lines.push_back(line);
                line.clear();
                if (!*p) break;
            } else if (*p != '\r') {
                line += *p;
            }
        }
        for (auto &l : lines) {
            LONG cx, cy;
            // An empty line is measured as a space, so that it still takes up a line's height.
            pmdraw::Extent(hps, l.empty() ? " " : l.c_str(), cx, cy);
            lineH = std::max<LONG>(lineH, cy);
            LONG rows = std::max<LONG>(1, (cx + maxW - 1) / maxW);
            textW = std::max(textW, std::min(cx, maxW));
            textH += rows * cy;
        }
        if (hps) WinReleasePS(hps);
        textW += 8;
    }
    ULONG icon = flStyle & 0x00F0;
    LONG iconW = icon ? 40 : 0;
    LONG btnW = 80, btnH = 26, gap = 8, margin = 12;
    // Three buttons take 3 * 80 + 2 * 8 = 256.
    LONG rowW = (LONG)btns.size() * btnW + ((LONG)btns.size() - 1) * gap;
    LONG innerW = std::max(rowW, iconW + textW);
    LONG b = WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME);
    LONG th = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    LONG cx = innerW + 2 * margin + 2 * b;
    LONG bodyH = std::max<LONG>(textH, icon ? 32 : 0);
    // Added from the bottom up: margin, buttons, margin, body, margin, title bar and both borders.
    // The placement below uses the same terms, so the two must change together.
    LONG cy = margin + btnH + margin + bodyH + margin + th + 2 * b;
    LONG dcx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), dcy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    WinSetWindowPos(dlg, 0, std::max<LONG>(0, (dcx - cx) / 2), std::max<LONG>(0, (dcy - cy) / 2), cx, cy,
                    SWP_MOVE | SWP_SIZE | SWP_NOADJUST);
    // The y axis points up, so this is the upper edge of the body, and the icon and text are
    // placed by subtracting their heights from it.
    LONG bodyTop = cy - b - th - margin;
    if (icon) {
        HWND hi = WinCreateWindow(dlg, "#msgboxicon", "", WS_VISIBLE, b + margin, bodyTop - 32, 32, 32, dlg, HWND_BOTTOM,
                                  kIconId, nullptr, nullptr);
        WinSetWindowULong(hi, 0, icon);
    }
    WinCreateWindow(dlg, WC_STATIC, text, WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK, b + margin + iconW,
                    bodyTop - textH, textW, textH, dlg, HWND_BOTTOM, kTextId, nullptr, nullptr);
    ULONG defIdx = (flStyle & MB_DEFBUTTON3) ? 2 : (flStyle & MB_DEFBUTTON2) ? 1 : 0;
    // A default beyond the last button falls back to the first, as with MB_DEFBUTTON2 in a box
    // that has only OK.
    if (defIdx >= btns.size()) defIdx = 0;
    LONG x = (cx - rowW) / 2;
    HWND defBtn = 0;
    for (size_t i = 0; i < btns.size(); ++i) {
        // Only the first button starts a group, so the arrow keys move through the whole row. Each
        // is created at HWND_BOTTOM, behind its predecessors, which makes the tab order run from
        // left to right.
        ULONG st = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | (i == defIdx ? BS_DEFAULT : 0) | (i == 0 ? WS_GROUP : 0);
        HWND h = WinCreateWindow(dlg, WC_BUTTON, btns[i].text, st, x, b + margin, btnW, btnH, dlg, HWND_BOTTOM,
                                 btns[i].id, nullptr, nullptr);
        if (i == defIdx) defBtn = h;
        x += btnW + gap;
    }
    // Sent once all the controls exist.
    WinSendMsg(dlg, WM_MSGBOXINIT, nullptr, nullptr);
    {
        // The block ends before RunModal, so the lock is not held while the box handles messages.
        // The saved focus names the default button.
        std::lock_guard lk(Lock());
        Window *w = Find(dlg);
        if (w) w->focusSave = defBtn;
    }
    ULONG r = RunModal(dlg);
    WinDestroyWindow(dlg);
    if (tempQueue) WinDestroyMsgQueue(tempQueue);
    return r == DID_ERROR ? MBID_ERROR : r;
}
