/* The control panel's small windows: the "Product Information" box with the record pools'
 * figures, the address-book window (a shell with an empty tree for now) and the plain text panel
 * "Fake Fieldbar Class". */
#include "ctrlpan/cpcmd.h"

#include "dynalloc/dynalloc.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "resid.h"

#include <pm/gpi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef QUILLET_VERSION
// Used only when the build does not define the version itself.
#define QUILLET_VERSION "0.9"
#endif

namespace {

constexpr ULONG kAboutTimer = 1;
constexpr ULONG kAboutTimerMs = 500;
// Posted by the address book's client to itself, to make the tree once WM_CREATE is over.
constexpr ULONG kAddressBookCreate = WM_USER + 5;
// Counts the terminating zero, so a panel shows at most 254 characters.
constexpr size_t kPanelTextSize = 255;
/* The about box's rights line: what holds for this program, no more. */
constexpr char kCopyrightLine[] = "Copyright (C) 2026 the Quillet/2 developers. All rights reserved.";

/* The about box's instance: the bitmap it loaded. */
struct AboutData {
    // Owned by the box and deleted in WM_DESTROY; null when loading failed.
    HBITMAP bitmap;
};

// Runs once while the box opens and again on each timer tick, so the figures stay current. The
// shift turns bytes into whole kilobytes, rounded down: 2047 bytes show as "1K".
void FillMemoryFigures(HWND dlg)
{
    ULONG total = 0, used = 0, freeBytes = 0;
    DynAllocQueryStats(&total, &used, &freeBytes);
    const struct {
        ULONG id;
        ULONG bytes;
    } rows[] = {{DID_ABOUT_ALLOC, total}, {DID_ABOUT_USED, used}, {DID_ABOUT_FREE, freeBytes}};
    for (const auto &r : rows) {
        char text[32];
        std::snprintf(text, sizeof text, "%luK", (unsigned long)(r.bytes >> 10));
        WinSetDlgItemText(dlg, r.id, text);
    }
}

// Kept in the client's window word. WM_CREATE allocates it zeroed, the posted message fills in the
// tree, and OpenAddressBook adds the two handles once the frame exists.
struct AddressBookData {
    HWND frame;
    HWND client;
    HWND tree;
};

} // namespace

extern "C" {

MRESULT AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG has stored the record, and again after WM_DESTROY.
    auto *data = static_cast<AboutData *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        data = static_cast<AboutData *>(std::calloc(1, sizeof(AboutData)));
        WinSetWindowPtr(hwnd, QWL_USER, data);
        HPS hps = WinGetPS(hwnd);
        HBITMAP bitmap = hps ? GpiLoadBitmap(hps, NULLHANDLE, IDB_ABOUT, 0, 0) : NULLHANDLE;
        if (hps)
            WinReleasePS(hps);
        if (data)
            data->bitmap = bitmap;
        HWND picture = WinWindowFromID(hwnd, DID_ABOUT_BITMAP);
        if (picture && bitmap) {
            // The mask limits the change to the low seven bits, which hold the kind of static
            // control; the other style bits stay. Without a bitmap the control remains as the
            // dialog template made it.
            WinSetWindowBits(picture, QWL_STYLE, SS_BITMAP, 0x7f);
            WinSendMsg(picture, SM_SETHANDLE, MPFROMLONG(bitmap), 0);
        }
        WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kAboutTimer, kAboutTimerMs);
        char text[64];
        std::snprintf(text, sizeof text, "Quillet/2 version %s", QUILLET_VERSION);
        WinSetDlgItemText(hwnd, DID_ABOUT_PROGRAM, text);
        std::snprintf(text, sizeof text, ABOUT_BUILD_FORMAT, QUILLET_VERSION);
        WinSetDlgItemText(hwnd, DID_ABOUT_BUILD, text);
        WinSetDlgItemText(hwnd, DID_ABOUT_LICENCE, kCopyrightLine);
        FillMemoryFigures(hwnd);
        HWND over = hdlQueryFrame();
        // The stored frame may be gone already, so it is checked first and the desktop takes its
        // place.
        CenterWindow(hwnd, over && WinIsWindow(NULLHANDLE, over) ? over : HWND_DESKTOP, 0);
        return 0;
    }
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == kAboutTimer) {
            FillMemoryFigures(hwnd);
            return 0;
        }
        break;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            WinDismissDlg(hwnd, 1);
            return 0;
        }
        break;
    case WM_DESTROY:
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kAboutTimer);
        if (data) {
            HWND picture = WinWindowFromID(hwnd, DID_ABOUT_BITMAP);
            // The picture control lets go of the bitmap before it is deleted, so it cannot draw
            // with a dead handle. The child windows still exist at this point, as the parent gets
            // WM_DESTROY first.
            if (picture)
                WinSendMsg(picture, SM_SETHANDLE, 0, 0);
            if (data->bitmap)
                GpiDeleteBitmap(data->bitmap);
            std::free(data);
            WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        }
        break;
    default:
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Runs the box modally and returns its result, which is 1 after OK. The second window is not used.
ULONG ShowAboutBox(HWND owner, HWND)
{
    return WinDlgBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, AboutDlgProc, NULLHANDLE, DLG_ABOUT, nullptr);
}

ULONG InitAddressBookWindow(HAB hab)
{
    // The extra window bytes hold one pointer, the record that AddressBookWndProc keeps at offset
    // 0.
    return WinRegisterClass(hab, ADDRESSBOOK_CLASS, AddressBookWndProc, CS_SIZEREDRAW, sizeof(void *));
}

// Keeps a single address book: while the recorded frame is still a window, the call returns 1 and
// makes nothing. It returns 0 only when the frame cannot be created.
ULONG OpenAddressBook(void)
{
    HWND open = hdlQueryAddressBook();
    if (open && WinIsWindow(NULLHANDLE, open))
        return 1;
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_SHELLPOSITION |
                  FCF_TASKLIST | FCF_NOBYTEALIGN | FCF_AUTOICON;
    HWND client = NULLHANDLE;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, ADDRESSBOOK_CLASS, "Quillet/2 Address Book", 0,
                                    NULLHANDLE, 0, &client);
    if (!frame) {
        LogOut(LOG_ERROR, "[CTRLPAN] The address book window could not be made");
        return 0;
    }
    // WM_CREATE has already run inside WinCreateStdWindow, so the record is there unless its
    // allocation failed.
    auto *data = static_cast<AddressBookData *>(WinQueryWindowPtr(client, 0));
    if (data) {
        data->frame = frame;
        data->client = client;
    }
    hdlSetAddressBook(frame);
    return 1;
}

MRESULT AddressBookWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *data = static_cast<AddressBookData *>(WinQueryWindowPtr(hwnd, 0));
    switch (msg) {
    case WM_CREATE:
        data = static_cast<AddressBookData *>(std::calloc(1, sizeof(AddressBookData)));
        WinSetWindowPtr(hwnd, 0, data);
        WinPostMsg(hwnd, kAddressBookCreate, 0, 0);
        return 0;
    case kAddressBookCreate:
        // The check of the tree keeps a repeated message from making a second one.
        if (data && !data->tree) {
            TreeCreateData create;
            std::memset(&create, 0, sizeof create);
            create.storage = TREE_HEAP;
            create.capacity = 5000;
            create.reserved = 512;
            data->tree = WinCreateWindow(hwnd, TREE_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, hwnd, HWND_BOTTOM, 0, &create,
                                         nullptr);
        }
        return 0;
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
        WinFillRect(hps, &r, CLR_PALEGRAY);
        WinEndPaint(hps);
        return 0;
    }
    case WM_CLOSE:
        // The recorded handle is the frame, this client's parent, and is cleared only if it still
        // names this window. Destroying the frame takes the client with it, and the client's
        // WM_DESTROY then frees the record.
        if (hdlQueryAddressBook() == WinQueryWindow(hwnd, QW_PARENT))
            hdlSetAddressBook(NULLHANDLE);
        WinDestroyWindow(WinQueryWindow(hwnd, QW_PARENT));
        return 0;
    case WM_DESTROY:
        std::free(data);
        WinSetWindowPtr(hwnd, 0, nullptr);
        return 0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The window word holds the panel's own copy of its text, so a sender may reuse its buffer once
// WM_SETPANELTEXT returns. The class must be registered with room for one pointer.
MRESULT FakeFieldbarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *text = static_cast<char *>(WinQueryWindowPtr(hwnd, 0));
    switch (msg) {
    case WM_CREATE:
        text = static_cast<char *>(std::calloc(1, kPanelTextSize));
        WinSetWindowPtr(hwnd, 0, text);
        return 0;
    case WM_SETPANELTEXT:
        if (text) {
            /* Longer texts are cut to what the panel holds. */
            std::snprintf(text, kPanelTextSize, "%s", mp1 ? static_cast<const char *>(PVOIDFROMMP(mp1)) : "");
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT: {
        RECTL clip;
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &clip);
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, CLR_PALEGRAY);
        // The text gets its own rectangle, so the 5 pixel inset does not shift the border drawn
        // from r.
        RECTL t = r;
        t.xLeft += 5;
        // The word "Error" appears when the text buffer could not be allocated.
        const char *shown = text ? text : "Error";
        WinDrawText(hps, -1, shown, &t, CLR_BLACK, CLR_PALEGRAY, DT_LEFT | DT_VCENTER);
        POINTL p = {r.xLeft, r.yBottom};
        GpiSetColor(hps, CLR_BLACK);
        GpiMove(hps, &p);
        // The right and top edges lie outside the rectangle, hence the minus one: a panel of 100
        // by 20 gets its outline from (0,0) to (99,19).
        p = {r.xRight - 1, r.yTop - 1};
        GpiBox(hps, DRO_OUTLINE, &p, 0, 0);
        GpiSetColor(hps, CLR_WHITE);
        // The highlight runs one pixel inside the outline, up the left side and along the top.
        // Each GpiLine starts where the last one ended, so in the 100 by 20 panel it goes from
        // (1,1) to (1,18) and on to (98,18). The dark line then goes down the right side, which
        // makes the panel look raised.
        p = {r.xLeft + 1, r.yBottom + 1};
        GpiMove(hps, &p);
        p = {r.xLeft + 1, r.yTop - 2};
        GpiLine(hps, &p);
        p = {r.xRight - 2, r.yTop - 2};
        GpiLine(hps, &p);
        GpiSetColor(hps, CLR_DARKGRAY);
        p = {r.xRight - 2, r.yTop - 2};
        GpiMove(hps, &p);
        p = {r.xRight - 2, r.yBottom + 1};
        GpiLine(hps, &p);
        WinEndPaint(hps);
        return 0;
    }
    case WM_DESTROY:
        std::free(text);
        WinSetWindowPtr(hwnd, 0, nullptr);
        return 0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}
