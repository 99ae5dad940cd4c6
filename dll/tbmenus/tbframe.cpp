// Frames carrying toolbars: the frame subclass that counts and places them, the toolbar
// subclass that reformats the frame when a toolbar changes size or goes away, and dialogs that
// grow by their toolbars.
#include "tbframe.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "dynalloc/dynalloc.h"

namespace {

// Lets toolbars share a Presentation Manager frame with its ordinary controls by subclassing both
// the frame and the attached toolbar windows. Attaching a toolbar creates a record in a shared
// list, and both window procedures look that record up by handle on each message, so it has to
// exist for as long as the subclassing does. The frame procedure adds the toolbars to the control
// count and then places them while formatting. The toolbar procedure reacts to a size change or
// destruction by reformatting the frame or detaching. A frame without a client window is treated
// as a dialog, which is resized by the toolbar's size instead of giving up client space.
struct AttachedToolbar {
    HWND toolbar;
    PFNWP proc;
    USHORT side;
    LONG cx, cy;  // size when last formatted, for dialogs
};

struct AttachedFrame {
    HWND frame;
    HWND client;
    PFNWP proc;
    std::list<AttachedToolbar> toolbars;
    bool dialog;
    // Filled by TBMUtilsSetMinDlgSize with the dialog's size less its toolbars.
    SWP minimum{};
};

// A list keeps the pointers returned by FrameRecord valid while other frames are added or removed;
// only erasing the record itself invalidates them.
std::list<AttachedFrame> g_frames;

AttachedFrame *FrameRecord(HWND frame) {
    for (AttachedFrame &f : g_frames)
        if (f.frame == frame) return &f;
    return nullptr;
}

AttachedToolbar *ToolbarRecord(AttachedFrame *f, HWND toolbar) {
    if (!f) return nullptr;
    for (AttachedToolbar &t : f->toolbars)
        if (t.toolbar == toolbar) return &t;
    return nullptr;
}

void Unknown(const char *text) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, "Internal TBMUtils Processing Error:", 0, MB_OK | MB_CRITICAL);
}

// Runs the previous frame procedure first, then appends one SWP per toolbar after its n entries
// and takes the space out of the entries already there. The array has room because the
// WM_QUERYFRAMECTLCOUNT answer includes the toolbars. Returns the enlarged count.
MRESULT Format(AttachedFrame *f, HWND hwnd, MPARAM mp1, MPARAM mp2) {
    PSWP swp = static_cast<PSWP>(mp1);
    ULONG n = (ULONG)LONGFROMMR(f->proc(hwnd, WM_FORMATFRAME, mp1, mp2));
    if (!swp) return MRFROMLONG(n);
    // Yields null for a control that is absent or was not formatted, so each adjustment below
    // tests its pointer first.
    auto find = [&](ULONG id) -> PSWP {
        HWND w = WinWindowFromID(hwnd, id);
        for (ULONG i = 0; w && i < n; ++i)
            if (swp[i].hwnd == w) return &swp[i];
        return nullptr;
    };
    PSWP title = find(FID_TITLEBAR), menu = find(FID_MENU), vscroll = find(FID_VERTSCROLL),
         hscroll = find(FID_HORZSCROLL), client = find(FID_CLIENT);
    POINTL border{0, 0};
    WinSendMsg(hwnd, WM_QUERYBORDERSIZE, &border, 0);
    SWP frame{};
    WinQueryWindowPos(hwnd, &frame);
    bool minimised = WinQueryWindowULong(hwnd, QWL_STYLE) & WS_MINIMIZED;
    PRECTL rc = static_cast<PRECTL>(mp2);
    // Coordinates start at the bottom left, so the space for toolbars ends at the lower edge of
    // the menu, else of the title bar, else at the top border. With a height of 300, a border of 4
    // and neither control, topY is 296; a top bar 30 high gets y 266, and a bottom bar 20 high
    // raises bottomY from 4 to 24.
    LONG topY = menu ? menu->y : title ? title->y : frame.cy - border.y;
    LONG bottomY = border.y;
    ULONG count = n;
    for (AttachedToolbar &t : f->toolbars) {
        SWP &s = swp[count++];
        WinQueryWindowPos(t.toolbar, &s);
        s.hwnd = t.toolbar;
        s.hwndInsertBehind = HWND_TOP;
        if (minimised) {
            // The entry still counts, because the frame has already reported this toolbar in its
            // control count.
            s.fl = SWP_HIDE;
            continue;
        }
        s.fl = SWP_MOVE | SWP_SIZE | SWP_SHOW;
        switch (t.side) {
        case TBM_SIDE_TOP:
            s.x = border.x;
            s.cx = frame.cx - 2 * border.x;
            s.y = topY - s.cy;
            topY = s.y;
            // Only the height shrinks: y is the lower edge, which a bar at the top does not move.
            if (vscroll) vscroll->cy -= s.cy;
            if (client) client->cy -= s.cy;
            if (rc) rc->yTop -= s.cy;
            break;
        case TBM_SIDE_BOTTOM:
            s.x = border.x;
            s.y = bottomY;
            s.cx = frame.cx - 2 * border.x;
            bottomY += s.cy;
            for (PSWP p : {vscroll, client})
                if (p) {
                    p->y += s.cy;
                    p->cy -= s.cy;
                }
            if (hscroll) hscroll->y += s.cy;
            if (rc) rc->yBottom += s.cy;
            break;
        case TBM_SIDE_LEFT:
        case TBM_SIDE_RIGHT:
            s.y = bottomY;
            // Side bars fill what the top and bottom bars left, which relies on those coming
            // earlier in the list. With topY 266 and bottomY 24 the height is 242; the clamp stops
            // it going negative in a very small frame.
            s.cy = std::max<LONG>(0, topY - bottomY);
            if (t.side == TBM_SIDE_LEFT) {
                s.x = border.x;
                for (PSWP p : {client, hscroll})
                    if (p) {
                        p->x += s.cx;
                        p->cx -= s.cx;
                    }
                if (rc) rc->xLeft += s.cx;
            } else {
                s.x = frame.cx - border.x - s.cx;
                for (PSWP p : {client, hscroll})
                    if (p) p->cx -= s.cx;
                if (vscroll) vscroll->x = s.x - vscroll->cx;
                if (rc) rc->xRight -= s.cx;
            }
            break;
        default:
            break;
        }
    }
    return MRFROMLONG(count);
}

MRESULT ToolbarFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    AttachedFrame *f = FrameRecord(hwnd);
    if (!f) {
        Unknown("Subclass message detected for unknown frame window.\n\nMessage will be ignored and unexpected results may occur.");
        return 0;
    }
    switch (msg) {
    case WM_QUERYFRAMECTLCOUNT:
        return MRFROMLONG(LONGFROMMR(f->proc(hwnd, msg, mp1, mp2)) + (LONG)f->toolbars.size());
    case WM_FORMATFRAME:
        return Format(f, hwnd, mp1, mp2);
    case WM_DESTROY: {
        PFNWP proc = f->proc;
        MRESULT r = proc(hwnd, msg, mp1, mp2);
        // Toolbars get their own procedures back before the record goes, since AttachedToolbarProc
        // would otherwise find no frame and show the error box for later messages.
        for (AttachedToolbar &t : f->toolbars) WinSubclassWindow(t.toolbar, t.proc);
        WinSubclassWindow(hwnd, proc);
        g_frames.remove_if([hwnd](const AttachedFrame &x) { return x.frame == hwnd; });
        return r;
    }
    default:
        return f->proc(hwnd, msg, mp1, mp2);
    }
}

MRESULT AttachedToolbarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND parent = WinQueryWindow(hwnd, QW_PARENT);
    AttachedFrame *f = FrameRecord(parent);
    AttachedToolbar *t = ToolbarRecord(f, hwnd);
    if (!f || !t) {
        Unknown(!f ? "Menu subclass message detected for unknown frame window.\n\nMessage will be ignored and unexpected results may occur."
                   : "Menu subclass message detected for unknown menu window.\n\nMessage will be ignored and unexpected results may occur.");
        return 0;
    }
    PFNWP proc = t->proc;
    if (msg == WM_WINDOWPOSCHANGED) {
        SWP now{};
        WinQueryWindowPos(hwnd, &now);
        // The recorded size is still the old one here, so the differences are the growth since the
        // last change; it is updated just below.
        if (f->dialog) TBMUtilsAdjustDlgSize(parent, now.cx - t->cx, now.cy - t->cy, t->side);
        bool changed = now.cx != t->cx || now.cy != t->cy;
        t->cx = now.cx;
        t->cy = now.cy;
        MRESULT r = proc(hwnd, msg, mp1, mp2);
        if (changed && !f->dialog) WinSendMsg(parent, WM_UPDATEFRAME, MPFROMLONG(0x40), 0);
        return r;
    }
    if (msg == WM_DESTROY) {
        MRESULT r = proc(hwnd, msg, mp1, mp2);
        // The toolbar's own procedure has finished by now; removal erases the record t points to,
        // so neither t nor f may be used afterwards.
        TBMUtilsRemoveFromFrame(parent, hwnd);
        return r;
    }
    return proc(hwnd, msg, mp1, mp2);
}

}  // namespace

extern "C" MRESULT TBMUtilsAddToFrame(HWND frame, HWND toolbar, USHORT side) {
    if (!frame || !toolbar) return 0;
    AttachedFrame *f = FrameRecord(frame);
    if (!f) {
        g_frames.push_front(AttachedFrame{});
        f = &g_frames.front();
        f->frame = frame;
        f->client = WinWindowFromID(frame, FID_CLIENT);
        f->dialog = f->client == 0;
        f->proc = WinSubclassWindow(frame, ToolbarFrameProc);
        // Measured before the first toolbar is listed, so the stored size is that of the bare
        // dialog.
        if (f->dialog) TBMUtilsSetMinDlgSize(frame);
    }
    SWP s{};
    WinQueryWindowPos(toolbar, &s);
    AttachedToolbar t{toolbar, nullptr, side, s.cx, s.cy};
    // Top and bottom bars go to the front so that Format places them before the side bars. Adding
    // top A, left L, then top B gives B, A, L, with B uppermost.
    if (side == TBM_SIDE_TOP || side == TBM_SIDE_BOTTOM)
        f->toolbars.push_front(t);
    else
        f->toolbars.push_back(t);
    // The record must be listed before subclassing, because AttachedToolbarProc looks it up for
    // every message.
    ToolbarRecord(f, toolbar)->proc = WinSubclassWindow(toolbar, AttachedToolbarProc);
    if (f->dialog) TBMUtilsAdjustDlgSize(frame, s.cx, s.cy, side);
    WinShowWindow(toolbar, TRUE);
    return WinSendMsg(frame, WM_UPDATEFRAME, MPFROMLONG(0x40), 0);
}

extern "C" MRESULT TBMUtilsRemoveFromFrame(HWND frame, HWND toolbar) {
    AttachedFrame *f = FrameRecord(frame);
    AttachedToolbar *t = ToolbarRecord(f, toolbar);
    if (!f || !t) return 0;
    WinSubclassWindow(toolbar, t->proc);
    // Copied out because erasing the record below leaves t dangling.
    USHORT side = t->side;
    SWP s{};
    WinQueryWindowPos(toolbar, &s);
    f->toolbars.remove_if([toolbar](const AttachedToolbar &x) { return x.toolbar == toolbar; });
    if (f->dialog) TBMUtilsAdjustDlgSize(frame, -s.cx, -s.cy, side);
    // The last toolbar takes the frame's subclassing and record with it, so f is invalid after
    // this block. A later attach starts afresh.
    if (f->toolbars.empty()) {
        WinSubclassWindow(frame, f->proc);
        g_frames.remove_if([frame](const AttachedFrame &x) { return x.frame == frame; });
    }
    WinShowWindow(toolbar, FALSE);
    return WinSendMsg(frame, WM_UPDATEFRAME, MPFROMLONG(0x40), 0);
}

// Grows the dialog for positive differences and shrinks it for negative ones, using only the axis
// that matters for the side. Top and right need just a new size, while left and bottom must also
// shift the controls, as positions count from the lower left corner.
extern "C" void TBMUtilsAdjustDlgSize(HWND dialog, LONG dx, LONG dy, USHORT side) {
    SWP d{};
    WinQueryWindowPos(dialog, &d);
    switch (side) {
    case TBM_SIDE_TOP:
        WinSetWindowPos(dialog, 0, 0, 0, d.cx, d.cy + dy, SWP_SIZE);
        break;
    case TBM_SIDE_RIGHT:
        WinSetWindowPos(dialog, 0, 0, 0, d.cx + dx, d.cy, SWP_SIZE);
        break;
    case TBM_SIDE_LEFT:
    case TBM_SIDE_BOTTOM: {
        // For a left bar 40 wide, dx stays 40 and dy becomes 0: controls move 40 to the right and
        // the dialog widens by 40.
        if (side == TBM_SIDE_LEFT) dy = 0;
        else dx = 0;
        HENUM e = WinBeginEnumWindows(dialog);
        for (HWND c; (c = WinGetNextWindow(e)) != 0;) {
            USHORT id = WinQueryWindowUShort(c, QWS_ID);
            char cls[16] = "";
            WinQueryClassName(c, sizeof cls, cls);
            // Children with these ids and windows of the toolbar class keep their position; only
            // the dialog's other controls shift.
            if ((id >= 0x8002 && id <= 0x8007) || std::strcmp(cls, "TbMenu") == 0) continue;
            SWP cs{};
            WinQueryWindowPos(c, &cs);
            WinSetWindowPos(c, 0, cs.x + dx, cs.y + dy, 0, 0, SWP_MOVE);
            WinInvalidateRect(c, nullptr, TRUE);
        }
        WinEndEnumWindows(e);
        WinSetWindowPos(dialog, 0, 0, 0, d.cx + dx, d.cy + dy, SWP_SIZE);
        break;
    }
    default:
        break;
    }
}

// Works out the size without toolbars: a 300 by 200 dialog with a top bar 30 high and a left bar
// 40 wide gives 260 by 170. Returns FALSE if the dialog has no record.
extern "C" BOOL TBMUtilsSetMinDlgSize(HWND dialog) {
    AttachedFrame *f = FrameRecord(dialog);
    if (!f) return FALSE;
    SWP d{};
    WinQueryWindowPos(dialog, &d);
    for (const AttachedToolbar &t : f->toolbars) {
        SWP s{};
        WinQueryWindowPos(t.toolbar, &s);
        if (t.side == TBM_SIDE_TOP || t.side == TBM_SIDE_BOTTOM) d.cy -= s.cy;
        else d.cx -= s.cx;
    }
    f->minimum = d;
    return TRUE;
}

// Frees the three strings but not the structure itself, which stays with the caller. Cleared
// pointers make a second call harmless.
extern "C" void TBMUtilsFreeTBMInfoStrings(TBMInfo *info) {
    if (!info) return;
    for (char **s : {&info->bitmapPath, &info->defaultBitmap, &info->font})
        if (*s) {
            MEMFREE(*s);
            *s = nullptr;
        }
}
