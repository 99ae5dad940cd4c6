// Frame windows: WinCreateStdWindow, the frame controls as child windows with their FID_ ids
// (system menu, title bar, min/max buttons, menu bar, scroll bars: the standard controls of
// platform/controls), frame formatting (WM_QUERYFRAMECTLCOUNT, WM_FORMATFRAME, WM_CALCFRAMERECT,
// WM_UPDATEFRAME) through which a subclassed frame can place controls of its own, the sizing
// border, keyboard entry into the menus, moving and sizing from the keyboard (SC_MOVE, SC_SIZE),
// WM_MINMAXFRAME and the task list's switch entries.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <pm/dlg.h>

#include "../controls/ctlint.h"
#include "draw.h"
#include "winint.h"

namespace pmctl {
// Frames here are driven by one window procedure that builds the frame's child controls when it is
// created, lays them out whenever size or contents change, and turns menu choices and keys into
// moves, resizes and closes. Layout goes by messages the frame sends to itself, and whatever the
// controls report is handed on to the client window. Border and button flags live in the shared
// window record and are read under Lock(); a mouse resize keeps its state in one process-wide
// record, and the task list has its own table and mutex. The classes must be registered before the
// first frame is created.
void RegisterStandardClasses();
}

namespace pmwin {

namespace {

constexpr ULONG kFrameWords = 0x20;  // QWL_USER and the QWS_* words up to QWS_YMINIMIZE

// An unknown window yields 0, which callers read as no border and no buttons. The lock is dropped
// on return, so callers may send messages with the result.
ULONG FlagsOf(HWND hwnd) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    return w ? w->frameFlags : 0;
}

// How often a flashing frame's title bar changes (milliseconds).
constexpr ULONG kFlashRate = 500;

// The present look is asked of the title bar and not remembered here, so an activation arriving in
// the middle of a flash only shifts the rhythm.
void ToggleTitleHilite(HWND titleBar) {
    bool lit = WinSendMsg(titleBar, TBM_QUERYHILITE, nullptr, nullptr) != nullptr;
    WinSendMsg(titleBar, TBM_SETHILITE, MPFROMSHORT(!lit), nullptr);
}

// The widest border wins when several are asked for. Flag and style are both tested because a
// frame may be created with only the FS_ style. Layout, hit testing, painting and WM_CALCFRAMERECT
// all take the width from here, so they agree.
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
        // Looked up afresh on each call, so controls added or destroyed since the last layout are
        // accounted for. Children with other ids are not counted; a subclass has to add those
        // itself.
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
    // r is the space still free, and each control placed below cuts its strip off it; what remains
    // is the client's. The origin is at the bottom left. A 400 by 300 frame with a border of 4
    // starts with 4,4 to 396,296; a title row of 20 then lowers the top to 276.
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
        // The initialiser follows the member order of SWP: flags, then height before width and y
        // before x. Sizes are held at 0 or more because a very small frame would otherwise give
        // negative ones.
        swp[n++] = SWP{SWP_SIZE | SWP_MOVE | SWP_SHOW, std::max<LONG>(cy, 0), std::max<LONG>(cx, 0), y, x, HWND_TOP, h, 0, 0};
    };
    bool minimized = style & WS_MINIMIZED;
    // One of the three is enough to claim the whole row. The system menu takes a square on the
    // left, the buttons as many squares as they have items on the right, and the title bar what
    // lies between.
    if (has(FID_SYSMENU) || has(FID_TITLEBAR) || has(FID_MINMAX)) {
        LONG y = r.yTop - th;
        LONG left = r.xLeft, right = r.xRight;
        if (HWND h = has(FID_SYSMENU)) { put(h, left, y, th, th); left += th; }
        if (HWND h = has(FID_MINMAX)) {
            // This n counts buttons and hides the outer n, which counts the SWPs filled; put still
            // advances the outer one. An empty button bar is given room for two.
            LONG n = LONGFROMMR(WinSendMsg(h, MM_QUERYITEMCOUNT, nullptr, nullptr));
            LONG w = (n > 0 ? n : 2) * th;
            put(h, right - w, y, w, th);
            right -= w;
        }
        if (HWND h = has(FID_TITLEBAR)) put(h, left, y, right - left, th);
        r.yTop -= th;
    }
    if (HWND h = has(FID_MENU)) {
        // A minimised frame gives its menu no SWP and no room, so the count returned can be lower
        // than the number of controls present.
        if (!minimized) {
            // The menu bar wraps its items into as many rows as the frame's width needs.
            LONG bh = pmctl::MenuBarHeightFor(h, r.xRight - r.xLeft);
            if (bh <= 0) bh = mh;
            put(h, r.xLeft, r.yTop - bh, r.xRight - r.xLeft, bh);
            r.yTop -= bh;
        }
    }
    if (HWND h = has(FID_HORZSCROLL)) {
        // With both scroll bars present the horizontal one stops short of the corner. The bottom
        // is raised next, so the vertical bar starts above it.
        put(h, r.xLeft, r.yBottom, r.xRight - r.xLeft - (has(FID_VERTSCROLL) ? sb : 0), sb);
        r.yBottom += sb;
    }
    if (HWND h = has(FID_VERTSCROLL)) {
        put(h, r.xRight - sb, r.yBottom, sb, r.yTop - r.yBottom);
        r.xRight -= sb;
    }
    if (HWND h = has(FID_CLIENT)) put(h, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom);
    // Reported even when there is no client window, so that a caller placing its own controls
    // knows the free area.
    if (client) *client = r;
    return n;
}

// Asks for the count and the layout by message instead of calling Format, so a subclass procedure
// sees both requests and can enlarge the answers.
void Reformat(HWND frame) {
    ULONG cnt = LONGFROMMR(WinSendMsg(frame, WM_QUERYFRAMECTLCOUNT, nullptr, nullptr));
    // The count may come from a subclass, so 0 or a value above 64 is replaced by 16. Four spare
    // slots are added on top: six controls give an array of ten.
    if (cnt == 0 || cnt > 64) cnt = 16;
    std::vector<SWP> swp(cnt + 4);
    RECTL client;
    ULONG n = LONGFROMMR(WinSendMsg(frame, WM_FORMATFRAME, swp.data(), &client));
    if (n > swp.size()) n = (ULONG)swp.size();
    for (ULONG i = 0; i < n; ++i) {
        // The positions are already final, so the children are not asked to adjust them. The
        // z-order flag is cleared because a layout pass must not restack the controls.
        swp[i].fl |= SWP_NOADJUST;
        swp[i].fl &= ~SWP_ZORDER;
    }
    WinSetMultWindowPos(0, swp.data(), n);
}

// The control starts with no size and gets its place from the next Reformat. The frame is parent
// and owner at once, which is why the control's notifications arrive in FrameWndProc.
HWND MakeControl(HWND frame, PCSZ cls, ULONG id, PCSZ text, ULONG style) {
    return WinCreateWindow(frame, cls, text, WS_VISIBLE | style, 0, 0, 0, 0, frame, HWND_TOP, id, nullptr, nullptr);
}

void AddItem(HWND menu, USHORT style, USHORT id, const char *text, ULONG_PTR hItem = 0, HWND sub = 0) {
    MENUITEM mi{};
    // Items are appended, so the order of the calls is the order in the menu. For a bitmap item
    // hItem carries the bitmap's id and text is null.
    mi.iPosition = MIT_END;
    mi.afStyle = style;
    mi.id = id;
    mi.hItem = hItem;
    mi.hwndSubMenu = sub;
    WinSendMsg(menu, MM_INSERTITEM, &mi, (MPARAM)text);
}

// The system menu: a one-item menu bar whose bitmap item drops down the window commands.
void MakeSysMenu(HWND frame) {
    HWND bar = MakeControl(frame, WC_MENU, FID_SYSMENU, "", MS_ACTIONBAR | MS_TITLEBUTTON);
    if (!bar) return;
    // The popup lives under the object window, off the screen, until the bar opens it. It and the
    // bar item both use the id SC_SYSMENU, which the WM_INITMENU case tests for to refresh the
    // enabled commands.
    HWND pop = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, bar, HWND_TOP, SC_SYSMENU, nullptr, nullptr);
    const USHORT cmd = MIS_TEXT | MIS_SYSCOMMAND;
    // The key names after the tab are display text only; TranslateFrameKey does the work, so a
    // change to one needs a change to the other.
    AddItem(pop, cmd, SC_RESTORE, "~Restore\tAlt+F5");
    AddItem(pop, cmd, SC_MOVE, "~Move\tAlt+F7");
    AddItem(pop, cmd, SC_SIZE, "~Size\tAlt+F8");
    AddItem(pop, cmd, SC_MINIMIZE, "Mi~nimize\tAlt+F9");
    AddItem(pop, cmd, SC_MAXIMIZE, "Ma~ximize\tAlt+F10");
    AddItem(pop, MIS_SEPARATOR, 0, nullptr);
    AddItem(pop, cmd, SC_CLOSE, "~Close\tAlt+F4");
    AddItem(bar, MIS_BITMAP | MIS_SUBMENU, SC_SYSMENU, nullptr, SBMP_SYSMENU, pop);
}

void MakeMinMax(HWND frame, ULONG fcf) {
    HWND bar = MakeControl(frame, WC_MENU, FID_MINMAX, "", MS_ACTIONBAR | MS_TITLEBUTTON);
    if (!bar) return;
    const USHORT btn = MIS_BITMAP | MIS_SYSCOMMAND;
    // A hide button takes the place of the minimise button, so at most one of them appears. It is
    // added before the maximise button, and UpdateMinMax relies on the minimise button being at
    // position 0.
    if ((fcf & FCF_HIDEBUTTON) == FCF_HIDEBUTTON) AddItem(bar, btn, SC_HIDE, nullptr, SBMP_MINBUTTON);
    else if (fcf & FCF_MINBUTTON) AddItem(bar, btn, SC_MINIMIZE, nullptr, SBMP_MINBUTTON);
    if (fcf & FCF_MAXBUTTON) AddItem(bar, btn, SC_MAXIMIZE, nullptr, SBMP_MAXBUTTON);
}

void CreateControls(HWND frame, ULONG fcf, PCSZ title, HMODULE hmod, ULONG idRes) {
    if (fcf & FCF_SYSMENU) MakeSysMenu(frame);
    if (fcf & FCF_TITLEBAR) MakeControl(frame, WC_TITLEBAR, FID_TITLEBAR, title ? title : "", 0);
    if (fcf & (FCF_MINBUTTON | FCF_MAXBUTTON | FCF_HIDEBUTTON)) MakeMinMax(frame, fcf);
    if (fcf & FCF_MENU) {
        // The loaded menu becomes a child of the frame. If loading fails, an empty bar takes its
        // place, so look-ups of FID_MENU still find a window.
        if (!WinLoadMenu(frame, hmod, idRes)) {
            std::fprintf(stderr, "[FRAME] menu %lu not found: the frame gets an empty menu bar\n", (unsigned long)idRes);
            MakeControl(frame, WC_MENU, FID_MENU, "", MS_ACTIONBAR);
        }
    }
    if (fcf & FCF_VERTSCROLL) MakeControl(frame, WC_SCROLLBAR, FID_VERTSCROLL, "", SBS_VERT);
    if (fcf & FCF_HORZSCROLL) MakeControl(frame, WC_SCROLLBAR, FID_HORZSCROLL, "", SBS_HORZ);
}

// Keeps the min/max buttons and the system menu in step with the frame's state.
void UpdateMinMax(HWND frame, ULONG style) {
    HWND mm = WinWindowFromID(frame, FID_MINMAX);
    if (!mm) return;
    bool maxed = style & WS_MAXIMIZED, minned = style & WS_MINIMIZED;
    MENUITEM mi{};
    // Replaces one button by another in the same place. The position has to be read before the
    // item is deleted, and the queried record is reused so the item keeps its style. If the item
    // is absent, because the frame has no such button or it was swapped earlier, nothing happens.
    auto swap = [&](USHORT from, USHORT to, ULONG_PTR bmp) {
        if (!WinSendMsg(mm, MM_QUERYITEM, MPFROM2SHORT(from, FALSE), &mi)) return;
        LONG pos = LONGFROMMR(WinSendMsg(mm, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(from, FALSE), nullptr));
        WinSendMsg(mm, MM_DELETEITEM, MPFROM2SHORT(from, FALSE), nullptr);
        mi.iPosition = (SHORT)pos;
        mi.id = to;
        mi.hItem = bmp;
        WinSendMsg(mm, MM_INSERTITEM, &mi, nullptr);
    };
    // The maximise button becomes a restore button while the frame is maximised; the
    // minimise button does the same while it is minimised.
    if (maxed) swap(SC_MAXIMIZE, SC_RESTORE, SBMP_RESTOREBUTTON);
    if (minned) swap(SC_MINIMIZE, SC_RESTORE, SBMP_RESTOREBUTTON);
    if (!maxed && !minned) {
        ULONG fcf = FlagsOf(frame);
        if (WinSendMsg(mm, MM_QUERYITEM, MPFROM2SHORT(SC_RESTORE, FALSE), &mi)) {
            // Works out which button the restore button stands for. With both buttons, a maximised
            // frame has restore at position 1, so it turns back into maximise; a minimised one has
            // it at position 0 with minimise gone, so it turns back into minimise. A frame with
            // only a maximise button also has restore at 0, which is why FCF_MINBUTTON is checked.
            bool wasMin = LONGFROMMR(WinSendMsg(mm, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(SC_RESTORE, FALSE), nullptr)) == 0 &&
                          (fcf & FCF_MINBUTTON) && !WinSendMsg(mm, MM_QUERYITEM, MPFROM2SHORT(SC_MINIMIZE, FALSE), &mi);
            swap(SC_RESTORE, wasMin ? SC_MINIMIZE : SC_MAXIMIZE, wasMin ? SBMP_MINBUTTON : SBMP_MAXBUTTON);
        }
    }
}

// Whether a window command of the system menu applies to the frame in its present state.
bool SysCommandApplies(HWND frame, USHORT cmd) {
    ULONG st = WinQueryWindowULong(frame, QWL_STYLE);
    ULONG fcf = FlagsOf(frame);
    bool maxed = st & WS_MAXIMIZED, minned = st & WS_MINIMIZED;
    // The system menu's greying and the Alt+F5, F9 and F10 keys both ask here, so a key does
    // nothing the menu would refuse. Commands not listed, such as SC_CLOSE, always apply.
    switch (cmd) {
    case SC_RESTORE: return maxed || minned;
    case SC_MOVE: return !maxed;
    case SC_SIZE: return !maxed && !minned && ((fcf & FCF_SIZEBORDER) || (st & FS_SIZEBORDER));
    case SC_MINIMIZE: return !minned && (fcf & (FCF_MINBUTTON | FCF_HIDEBUTTON));
    case SC_MAXIMIZE: return !maxed && (fcf & FCF_MAXBUTTON);
    }
    return true;
}

// Enables the window commands of the system menu for the frame's present state.
void InitSysMenu(HWND frame, HWND pop) {
    // The second parameter is a mask and the new value under it: 0 clears MIA_DISABLED and enables
    // the item. Both outcomes are written each time, since the state may have changed since the
    // menu was last open.
    for (USHORT id : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE})
        WinSendMsg(pop, MM_SETITEMATTR, MPFROM2SHORT(id, FALSE),
                   MPFROM2SHORT(MIA_DISABLED, SysCommandApplies(frame, id) ? 0 : MIA_DISABLED));
}

// ---- Sizing border ---------------------------------------------------------------------

struct SizeDrag {
    // 0 means that no drag is under way.
    HWND frame = 0;
    int edges = 0;  // 1 left, 2 right, 4 bottom, 8 top
    // The pointer position, in desktop coordinates, and the frame's placement when the button went
    // down. Each move is computed from these two, so rounding and the size limits do not
    // accumulate.
    POINTL grab{0, 0};
    SWP start{};
};
// Filled by WM_BUTTON1DOWN, read by WM_MOUSEMOVE and released by WM_BUTTON1UP. One record serves
// all frames because the drag belongs to the window holding the mouse capture.
SizeDrag g_sizeDrag;

// Tells which sides a point in window coordinates would drag, or 0 outside the border and for a
// maximised or minimised frame. Near a corner, within one title bar height, two sides combine. In
// a 400 by 300 frame with border 4 and title height 20, (2,150) gives 1 for left and (2,290) gives
// 9 for left and top.
int EdgesAt(HWND frame, LONG x, LONG y) {
    ULONG st = WinQueryWindowULong(frame, QWL_STYLE);
    if (!(st & FS_SIZEBORDER) || (st & (WS_MAXIMIZED | WS_MINIMIZED))) return 0;
    SWP swp;
    WinQueryWindowPos(frame, &swp);
    LONG b = BorderOf(FlagsOf(frame), st), corner = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    int e = 0;
    bool inBorder = x < b || x >= swp.cx - b || y < b || y >= swp.cy - b;
    if (!inBorder) return 0;
    if (x < corner) e |= 1;
    if (x >= swp.cx - corner) e |= 2;
    if (y < corner) e |= 4;
    if (y >= swp.cy - corner) e |= 8;
    return e;
}

LONG PointerFor(int e) {
    // Left with top (9) and right with bottom (6) lie on the same diagonal, so the test asks
    // whether left and top are both set or both clear. The other two corners, 5 and 10, get the
    // opposite arrow. Callers pass a nonzero e.
    if ((e & 3) && (e & 12)) return ((e & 1) != 0) == ((e & 8) != 0) ? SPTR_SIZENWSE : SPTR_SIZENESW;
    if (e & 3) return SPTR_SIZEWE;
    return SPTR_SIZENS;
}

// ---- Keyboard move and size ------------------------------------------------------------

// SC_MOVE and SC_SIZE from the keyboard: a modal loop in which the arrow keys move the frame
// (or, when sizing, the side each arrow picks first: Left the left side, Up the top...) by 8
// pels, 1 with Ctrl; Enter or a mouse button keeps the new place, Esc puts the frame back.
// Everything else is dispatched as usual.
void KeyboardTrack(HWND frame, bool size) {
    // Messages dispatched from the loop can bring another SC_MOVE or SC_SIZE on this thread; the
    // flag stops a second loop from nesting inside the first.
    static thread_local bool tracking = false;
    if (tracking) return;
    tracking = true;
    SWP start;
    WinQueryWindowPos(frame, &start);
    LONG x = start.x, y = start.y, cx = start.cx, cy = start.cy;
    // The same smallest size as for dragging with the mouse: four title bar heights wide and two
    // high.
    LONG minCx = 4 * WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR), minCy = 2 * WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    int edges = 0;  // 1 left, 2 right, 4 bottom, 8 top
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, size ? SPTR_SIZE : SPTR_MOVE, FALSE));
    HAB hab = WinQueryAnchorBlock(frame);
    for (bool done = false; !done;) {
        QMSG q;
        if (!WinGetMsg(hab, &q, 0, 0, 0)) {
            // The loop has swallowed the WM_QUIT, so it is posted again; otherwise the outer
            // message loop would never end.
            WinPostMsg(0, WM_QUIT, q.mp1, q.mp2);  // for the thread's own loop
            break;
        }
        // A message dispatched in the previous round may have destroyed the frame.
        if (!WinIsWindow(0, frame)) break;
        if (q.msg == WM_BUTTON1DOWN || q.msg == WM_BUTTON2DOWN || q.msg == WM_BUTTON3DOWN) {
            done = true;
            continue;
        }
        if (q.msg != WM_CHAR) {
            WinDispatchMsg(hab, &q);
            continue;
        }
        USHORT fs = SHORT1FROMMP(q.mp1), vk = SHORT2FROMMP(q.mp2);
        // Key releases and plain characters are dropped here, not dispatched, so typing does not
        // reach the windows while the frame is being moved.
        if ((fs & KC_KEYUP) || !(fs & KC_VIRTUALKEY)) continue;
        LONG step = (fs & KC_CTRL) ? 1 : 8;
        LONG dx = vk == VK_LEFT ? -step : vk == VK_RIGHT ? step : 0;
        LONG dy = vk == VK_DOWN ? -step : vk == VK_UP ? step : 0;
        if (vk == VK_ENTER || vk == VK_NEWLINE) {
            done = true;
        } else if (vk == VK_ESC) {
            x = start.x, y = start.y, cx = start.cx, cy = start.cy;
            done = true;
        } else if (!size) {
            x += dx;
            y += dy;
        } else {
            // The first arrow on each axis fixes the side for the rest of the loop. After Left has
            // picked the left side, Right moves that same side back inwards.
            if (dx && !(edges & 3)) edges |= dx < 0 ? 1 : 2;
            if (dy && !(edges & 12)) edges |= dy < 0 ? 4 : 8;
            if (dx && (edges & 1)) {
                // The opposite side must stay put, so x changes by exactly what the width changed,
                // also when the minimum cuts the step short. With x 100 and cx 200, Left by 8
                // gives cx 208 and x 92, and the right side stays at 300.
                LONG ncx = std::max(minCx, cx - dx);
                x += cx - ncx;
                cx = ncx;
            } else if (dx) {
                cx = std::max(minCx, cx + dx);
            }
            if (dy && (edges & 4)) {
                LONG ncy = std::max(minCy, cy - dy);
                y += cy - ncy;
                cy = ncy;
            } else if (dy) {
                cy = std::max(minCy, cy + dy);
            }
        }
        // Esc and Enter pass through even without movement, which is how Esc gets the starting
        // placement applied.
        if (!dx && !dy && !done) continue;
        WinSetWindowPos(frame, 0, x, y, cx, cy, SWP_MOVE | (size ? SWP_SIZE : 0));
    }
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    tracking = false;
}

// ---- Task list -------------------------------------------------------------------------

struct SwitchTable {
    // Guards both the entries and the next handle.
    std::mutex m;
    std::map<HSWITCH, SWCNTRL> entries;
    // Handles start at 1 because 0 is the failure result of the functions that return one. They
    // are not reused, and the ordered map therefore lists entries in the order they were added.
    HSWITCH next = 1;
};
SwitchTable &Switches() {
    // Allocated once and not deleted, so the table still exists if a window is destroyed while
    // static objects are being torn down at exit.
    static SwitchTable *t = new SwitchTable;
    return *t;
}

HSWITCH AddSwitchFor(HWND frame, PCSZ title) {
    SWCNTRL sw{};
    sw.hwnd = frame;
    sw.uchVisibility = SWL_VISIBLE;
    sw.fbJump = SWL_JUMPABLE;
    WinQueryWindowProcess(frame, &sw.idProcess, nullptr);
    std::snprintf(sw.szSwtitle, sizeof sw.szSwtitle, "%s", title ? title : "");
    return WinAddSwitchEntry(&sw);
}

// Keys the frame itself understands once the accelerator tables passed: F10 and a lone Alt enter
// the menu bar, Alt+letter opens the menu bar entry with that mnemonic, Alt+Space the system
// menu, Alt+F4 closes, Alt+F7 and Alt+F8 move and size, and Alt+F5, Alt+F9 and Alt+F10 restore,
// minimise and maximise a frame whose system menu offers that. A key used here becomes WM_NULL.
bool TranslateFrameKey(HWND frame, PQMSG q) {
    USHORT fs = SHORT1FROMMP(q->mp1);
    USHORT ch = SHORT1FROMMP(q->mp2), vk = SHORT2FROMMP(q->mp2);
    HWND bar = WinWindowFromID(frame, FID_MENU), sys = WinWindowFromID(frame, FID_SYSMENU);
    auto used = [&] {
        q->msg = WM_NULL;
        q->hwnd = 0;
        return true;
    };
    bool alt = fs & KC_ALT, ctrl = fs & KC_CTRL, shift = fs & KC_SHIFT;
    // Entering the menu waits for the release of Alt, since only then is it known that no other
    // key was pressed with it.
    if ((fs & KC_KEYUP) && (fs & KC_LONEKEY) && (fs & KC_VIRTUALKEY) && vk == VK_ALT) {
        if (bar && pmctl::MenuKeyboardEntry(bar, 0)) return used();
        if (sys && pmctl::MenuKeyboardEntry(sys, 0)) return used();
        return false;
    }
    if (fs & KC_KEYUP) return false;
    if ((fs & KC_VIRTUALKEY) && vk == VK_F10 && !alt && !ctrl && !shift) {
        if (bar && pmctl::MenuKeyboardEntry(bar, 0)) return used();
        if (sys && pmctl::MenuKeyboardEntry(sys, 0)) return used();
        return false;
    }
    if (alt && !ctrl && (fs & KC_VIRTUALKEY) && (vk == VK_F7 || vk == VK_F8)) {
        // Posted and not sent: the key look-up finishes first, and only then does KeyboardTrack
        // start its own message loop. Whether the frame may be moved or sized is checked by the
        // WM_SYSCOMMAND case.
        WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(vk == VK_F7 ? SC_MOVE : SC_SIZE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        return used();
    }
    if (alt && !ctrl && (fs & KC_VIRTUALKEY) && (vk == VK_F5 || vk == VK_F9 || vk == VK_F10) && sys) {
        USHORT cmd = vk == VK_F5 ? SC_RESTORE : vk == VK_F9 ? SC_MINIMIZE : SC_MAXIMIZE;
        if (!SysCommandApplies(frame, cmd)) return false;
        WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        return used();
    }
    if (alt && !ctrl && (fs & KC_VIRTUALKEY) && vk == VK_F4) {
        WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        return used();
    }
    if (alt && !ctrl && (ch == ' ' || ((fs & KC_VIRTUALKEY) && vk == VK_SPACE)) && sys) {
        WinSendMsg(sys, MM_STARTMENUMODE, MPFROM2SHORT(TRUE, FALSE), nullptr);
        return used();
    }
    // The range keeps the cast to UCHAR lossless and excludes 0, the value used above to enter the
    // bar without a mnemonic. When no entry matches, the key stays unused and travels on.
    if (alt && !ctrl && ch > ' ' && ch < 256 && bar && pmctl::MenuKeyboardEntry(bar, (UCHAR)ch)) return used();
    return false;
}

}  // namespace

// Window record access is confined to short locked blocks, and messages are sent only after the
// lock is released. Keep it so, because the receivers may need the same lock.
MRESULT FrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE: {
        ULONG fcf = 0;
        HMODULE hmod = 0;
        ULONG idRes = 0;
        // Without control data, as for a frame created by a plain WinCreateWindow, the flags stay
        // 0 and no controls are made here.
        if (mp1) {
            FRAMECDATA fcd;
            std::memcpy(&fcd, mp1, sizeof fcd);
            fcf = fcd.flCreateFlags;
            hmod = fcd.hmodResources;
            idRes = fcd.idResources;
        }
        PCREATESTRUCT cs = (PCREATESTRUCT)mp2;
        {
            std::lock_guard lk(Lock());
            Window *w = Find(hwnd);
            if (!w) return (MRESULT)1;
            w->frameFlags = fcf;
            // The border flags are copied into the style because EdgesAt looks at FS_SIZEBORDER
            // alone; without the copy a frame made with only FCF_SIZEBORDER could not be sized
            // with the mouse.
            if (fcf & FCF_SIZEBORDER) w->style |= FS_SIZEBORDER;
            if (fcf & FCF_DLGBORDER) w->style |= FS_DLGBORDER;
            if (fcf & FCF_BORDER) w->style |= FS_BORDER;
            if (fcf & FCF_SYSMODAL) w->style |= FS_SYSMODAL;
        }
        CreateControls(hwnd, fcf, cs ? cs->pszText : nullptr, hmod, idRes);
        if (fcf & FCF_TASKLIST) AddSwitchFor(hwnd, cs ? cs->pszText : nullptr);
        return nullptr;
    }
    case WM_DESTROY: {
        std::lock_guard lk(Switches().m);
        // Removes every entry for this window, including those a program added itself, so the task
        // list does not keep a dead handle.
        std::erase_if(Switches().entries, [&](const auto &e) { return e.second.hwnd == hwnd; });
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
        if (HWND menu = WinWindowFromID(hwnd, FID_MENU)) {
            // The menu's height depends on the width it may use. When starting from the frame
            // rectangle the borders come off first; left and right hold only the borders here, as
            // the scroll bar is added further down.
            LONG width = (r->xRight - r->xLeft) - (SHORT1FROMMP(mp2) ? left + right : 0);
            top += pmctl::MenuBarHeightFor(menu, width);
        }
        if (WinWindowFromID(hwnd, FID_HORZSCROLL)) bottom += WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
        if (WinWindowFromID(hwnd, FID_VERTSCROLL)) right += WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
        // A nonzero mp2 turns a frame rectangle into its client rectangle, and zero does the
        // reverse. With a border of 4 and a title bar of 20, 0,0 to 400,300 becomes 4,4 to
        // 396,276.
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
        // The title bar is a window with its own text, so a new frame title has to be passed on to
        // it.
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
            // The focus is checked again because it may have moved elsewhere meanwhile, and it
            // must not be pulled back. This runs after the lock is released, as changing the focus
            // sends messages.
            if (target && WinQueryFocus(HWND_DESKTOP) == hwnd) WinSetFocus(HWND_DESKTOP, target);
        }
        return nullptr;
    case WM_CLOSE: {
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        // The client decides whether to close, for instance after asking the user. Without a
        // client the default procedure posts WM_QUIT.
        if (client) return WinSendMsg(client, WM_CLOSE, mp1, mp2);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_SYSCOMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case SC_CLOSE: WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr); return nullptr;
        case SC_MINIMIZE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MINIMIZE); return nullptr;
        case SC_MAXIMIZE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MAXIMIZE); return nullptr;
        case SC_RESTORE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_RESTORE); return nullptr;
        case SC_HIDE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_HIDE); return nullptr;
        case SC_MOVE:
        case SC_SIZE: {
            ULONG st = WinQueryWindowULong(hwnd, QWL_STYLE);
            bool sizable = (FlagsOf(hwnd) & FCF_SIZEBORDER) || (st & FS_SIZEBORDER);
            bool size = SHORT1FROMMP(mp1) == SC_SIZE;
            // Repeats the limits of the system menu because the command can arrive without it: a
            // minimised frame may be moved but not sized, a maximised one neither.
            if (!(st & WS_MAXIMIZED) && (!size || (sizable && !(st & WS_MINIMIZED)))) KeyboardTrack(hwnd, size);
            return nullptr;
        }
        case SC_SYSMENU:
            if (HWND sys = WinWindowFromID(hwnd, FID_SYSMENU)) WinPostMsg(sys, MM_STARTMENUMODE, MPFROM2SHORT(TRUE, FALSE), nullptr);
            return nullptr;
        case SC_APPMENU:
            if (HWND bar = WinWindowFromID(hwnd, FID_MENU)) WinPostMsg(bar, MM_STARTMENUMODE, MPFROM2SHORT(FALSE, FALSE), nullptr);
            return nullptr;
        }
        return nullptr;
    case WM_NEXTMENU: {
        // From the menu bar to the system menu and back.
        HWND cur = (HWND)(uintptr_t)mp1;
        HWND sys = WinWindowFromID(hwnd, FID_SYSMENU), bar = WinWindowFromID(hwnd, FID_MENU);
        if (cur == bar && sys) return (MRESULT)(uintptr_t)sys;
        if (cur == sys && bar) return (MRESULT)(uintptr_t)bar;
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        return client ? WinSendMsg(client, msg, mp1, mp2) : nullptr;
    }
    case WM_INITMENU:
        // The items are set first and the message then falls through, so the client still sees it
        // and can change them.
        if (SHORT1FROMMP(mp1) == SC_SYSMENU) InitSysMenu(hwnd, (HWND)(uintptr_t)mp2);
        [[fallthrough]];
    case WM_COMMAND:
    case WM_HELP:
    case WM_CONTROL:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_MENUSELECT:
    case WM_MENUEND:
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
        // What the frame controls report belongs to the client.
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        if (client) return WinSendMsg(client, msg, mp1, mp2);
        // Without a client the default answer is needed, since its TRUE lets the chosen command be
        // posted; a null result would refuse it.
        if (msg == WM_MENUSELECT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
        return nullptr;
    }
    case WM_TRANSLATEACCEL: {
        PQMSG q = (PQMSG)mp1;
        // The program's accelerator tables come before the frame's own keys, so a program can give
        // Alt+F4 or F10 another meaning.
        HACCEL h = WinQueryAccelTable(0, hwnd);
        if (h && WinTranslateAccel(0, hwnd, h, q)) return (MRESULT)1;
        h = WinQueryAccelTable(0, 0);
        if (h && WinTranslateAccel(0, hwnd, h, q)) return (MRESULT)1;
        if (q && q->msg == WM_CHAR && TranslateFrameKey(hwnd, q)) return (MRESULT)1;
        return nullptr;
    }
    case WM_ADJUSTWINDOWPOS: {
        PSWP swp = (PSWP)mp1;
        if (swp && (swp->fl & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE))) WinSendMsg(hwnd, WM_MINMAXFRAME, swp, nullptr);
        return nullptr;
    }
    case WM_MINMAXFRAME: {
        PSWP swp = (PSWP)mp1;
        ULONG st = WinQueryWindowULong(hwnd, QWL_STYLE);
        // Only the local copy of the style is cleared, so UpdateMinMax brings the normal buttons
        // back even if the window still carries the old state bits.
        if (swp && (swp->fl & SWP_RESTORE)) st &= ~(WS_MINIMIZED | WS_MAXIMIZED);
        UpdateMinMax(hwnd, st);
        return (MRESULT)FALSE;
    }
    case WM_MOUSEMOVE: {
        // The capture is tested too, so a drag whose capture was taken away does not go on
        // resizing.
        if (g_sizeDrag.frame == hwnd && WinQueryCapture(HWND_DESKTOP) == hwnd) {
            POINTL p;
            // Desktop coordinates are used because the frame's own origin moves when the left or
            // bottom side is dragged.
            WinQueryPointerPos(HWND_DESKTOP, &p);
            LONG dx = p.x - g_sizeDrag.grab.x, dy = p.y - g_sizeDrag.grab.y;
            SWP s0 = g_sizeDrag.start;
            LONG x = s0.x, y = s0.y, cx = s0.cx, cy = s0.cy;
            LONG minCx = 4 * WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR), minCy = 2 * WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
            int e = g_sizeDrag.edges;
            // The far side stays fixed. With x 100 and cx 300, dragging the left side 50 to the
            // right gives cx 250 and x 150, so the right side remains at 400; at the minimum width
            // x stops as well.
            if (e & 1) { cx = std::max(minCx, s0.cx - dx); x = s0.x + s0.cx - cx; }
            if (e & 2) cx = std::max(minCx, s0.cx + dx);
            if (e & 4) { cy = std::max(minCy, s0.cy - dy); y = s0.y + s0.cy - cy; }
            if (e & 8) cy = std::max(minCy, s0.cy + dy);
            WinSetWindowPos(hwnd, 0, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, PointerFor(e), FALSE));
            return (MRESULT)1;
        }
        // The casts to SHORT keep coordinates left of or below the window negative.
        int e = EdgesAt(hwnd, (SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1));
        if (e) {
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, PointerFor(e), FALSE));
            return (MRESULT)1;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_BUTTON1DOWN: {
        // The default handling runs first and brings the frame forward, whether or not the click
        // hits the sizing border.
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        int e = EdgesAt(hwnd, (SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1));
        if (e && WinSetCapture(HWND_DESKTOP, hwnd)) {
            g_sizeDrag.frame = hwnd;
            g_sizeDrag.edges = e;
            WinQueryPointerPos(HWND_DESKTOP, &g_sizeDrag.grab);
            WinQueryWindowPos(hwnd, &g_sizeDrag.start);
        }
        return (MRESULT)1;
    }
    case WM_BUTTON1UP:
        if (g_sizeDrag.frame == hwnd) {
            // Cleared before the capture is released, so messages caused by the release no longer
            // count as part of the drag.
            g_sizeDrag.frame = 0;
            if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
        }
        return (MRESULT)1;
    case WM_FLASHWINDOW: {
        // Flashing alternates the title bar between its active and inactive look; when it
        // stops, the title shows whether the frame is active.
        HWND tb = WinWindowFromID(hwnd, FID_TITLEBAR);
        if (SHORT1FROMMP(mp1)) {
            // The first change happens at once and the timer makes the later ones, until a message
            // with a zero mp1 stops it.
            WinStartTimer(0, hwnd, TID_FLASHWINDOW, kFlashRate);
            if (tb) ToggleTitleHilite(tb);
        } else {
            WinStopTimer(0, hwnd, TID_FLASHWINDOW);
            bool active = WinQueryActiveWindow(HWND_DESKTOP) == hwnd;
            if (tb) WinSendMsg(tb, TBM_SETHILITE, MPFROMSHORT(active), nullptr);
        }
        return (MRESULT)TRUE;
    }
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == TID_FLASHWINDOW) {
            if (HWND tb = WinWindowFromID(hwnd, FID_TITLEBAR)) ToggleTitleHilite(tb);
            return nullptr;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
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
            // A border one pel wide is used up by the outline, so only wider ones get the raised
            // edge inside it.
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
    // Created hidden even if WS_VISIBLE was asked for, so the controls, client and position are
    // settled before anything shows. The style is honoured at the end.
    HWND frame = WinCreateWindow(hwndParent ? hwndParent : HWND_DESKTOP, WC_FRAME, pszTitle, flStyle & ~WS_VISIBLE,
                                 0, 0, 0, 0, 0, HWND_TOP, idResources, &fcd, nullptr);
    if (!frame) return 0;
    HWND client = 0;
    // A class may be given as a number packed into the pointer with 0xffff in its upper half. That
    // test has to come first, because such a value cannot be dereferenced. A null or empty class
    // means a frame without a client.
    if (pszClientClass && ((uintptr_t)pszClientClass >> 16 == 0xffff || *pszClientClass)) {
        client = WinCreateWindow(frame, pszClientClass, nullptr, flClientStyle, 0, 0, 0, 0, frame, HWND_BOTTOM,
                                 FID_CLIENT, nullptr, nullptr);
        if (!client) {
            // Destroying the frame also takes down its controls and, through WM_DESTROY, its task
            // list entry.
            WinDestroyWindow(frame);
            return 0;
        }
    }
    // Stored only after the client exists, so the client's WM_CREATE runs before the caller's
    // variable is set.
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
        // Each new window steps 24 pels right and down, and the ninth starts over. On a 1920 by
        // 1080 desktop the size is 1280 by 720, with the first at 32,328 and the second at 56,304;
        // y shrinks because it counts from the bottom.
        LONG off = (cascade++ % 8) * 24;
        WinSetWindowPos(frame, 0, 32 + off, dcy - cy - 32 - off, cx, cy, SWP_MOVE | SWP_SIZE);
    }
    // Lays out the controls and the client before the frame is shown, also when no position was
    // set above.
    WinSendMsg(frame, WM_UPDATEFRAME, MPFROMLONG(fcf), nullptr);
    if (flStyle & WS_VISIBLE) {
        WinShowWindow(frame, TRUE);
        WinSetActiveWindow(HWND_DESKTOP, frame);
    }
    return frame;
}

// The frame does the flashing (WM_FLASHWINDOW), so a subclass can change how it looks.
extern "C" BOOL WinFlashWindow(HWND hwndFrame, BOOL fFlash) {
    if (!WinIsWindow(0, hwndFrame) || hwndFrame == HWND_DESKTOP || hwndFrame == HWND_OBJECT) return FALSE;
    WinSendMsg(hwndFrame, WM_FLASHWINDOW, MPFROMSHORT(fFlash ? TRUE : FALSE), nullptr);
    return TRUE;
}

namespace pmwin {

void RegisterFrameClasses() {
    // The frame class has number 1, which the default procedure compares as "#1" to tell frames
    // from popups. The standard classes must be registered too, since MakeControl creates windows
    // of them.
    RegisterClassInternal(nullptr, 1, FrameWndProc, CS_FRAME | CS_MOVENOTIFY | CS_CLIPCHILDREN, kFrameWords);
    pmctl::RegisterStandardClasses();
}

}  // namespace pmwin

// ---- Task list ---------------------------------------------------------------------------

using namespace pmwin;

extern "C" {

HSWITCH WinAddSwitchEntry(const SWCNTRL *pswctl) {
    if (!pswctl) return 0;
    SwitchTable &t = Switches();
    std::lock_guard lk(t.m);
    HSWITCH h = t.next++;
    SWCNTRL e = *pswctl;
    // The caller's title may lack a terminator, so the stored copy is always ended in its last
    // byte.
    e.szSwtitle[sizeof e.szSwtitle - 1] = 0;
    t.entries[h] = e;
    return h;
}

ULONG WinRemoveSwitchEntry(HSWITCH hsw) {
    SwitchTable &t = Switches();
    std::lock_guard lk(t.m);
    return t.entries.erase(hsw) ? 0 : PMERR_INVALID_PARAMETER;
}

ULONG WinChangeSwitchEntry(HSWITCH hsw, const SWCNTRL *pswctl) {
    SwitchTable &t = Switches();
    std::lock_guard lk(t.m);
    auto it = t.entries.find(hsw);
    if (it == t.entries.end() || !pswctl) return PMERR_INVALID_PARAMETER;
    it->second = *pswctl;
    it->second.szSwtitle[sizeof it->second.szSwtitle - 1] = 0;
    return 0;
}

ULONG WinQuerySwitchEntry(HSWITCH hsw, PSWCNTRL pswctl) {
    SwitchTable &t = Switches();
    std::lock_guard lk(t.m);
    auto it = t.entries.find(hsw);
    if (it == t.entries.end() || !pswctl) return PMERR_INVALID_PARAMETER;
    *pswctl = it->second;
    return 0;
}

HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid) {
    SwitchTable &t = Switches();
    std::lock_guard lk(t.m);
    // With a window given only the window is compared, otherwise the process id. If several
    // entries match, the one added first is returned.
    for (auto &e : t.entries)
        if (hwnd ? e.second.hwnd == hwnd : e.second.idProcess == pid) return e.first;
    return 0;
}

ULONG WinSwitchToProgram(HSWITCH hsw) {
    HWND target = 0;
    {
        // The lock covers only the look-up. Positioning and activating send messages, and a
        // receiver that reached the table, as WM_DESTROY does, would block on the mutex.
        SwitchTable &t = Switches();
        std::lock_guard lk(t.m);
        auto it = t.entries.find(hsw);
        if (it == t.entries.end()) return PMERR_INVALID_PARAMETER;
        target = it->second.hwnd;
    }
    if (!WinIsWindow(0, target)) return PMERR_INVALID_HWND;
    ULONG st = WinQueryWindowULong(target, QWL_STYLE);
    ULONG fl = SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE | ((st & WS_MINIMIZED) ? SWP_RESTORE : 0);
    WinSetWindowPos(target, HWND_TOP, 0, 0, 0, 0, fl);
    WinSetActiveWindow(HWND_DESKTOP, target);
    return 0;
}

ULONG WinQuerySwitchList(PSWCNTRL aswctl, ULONG cMax) {
    SwitchTable &t = Switches();
    std::lock_guard lk(t.m);
    ULONG n = 0;
    for (auto &e : t.entries) {
        // With a null array the result is the total number of entries, which tells the caller how
        // much room to provide. With an array the loop stops once it is full: five entries and a
        // cMax of 3 copy three and return 3.
        if (aswctl && n < cMax) aswctl[n] = e.second;
        ++n;
        if (aswctl && n >= cMax) break;
    }
    return n;
}

}  // extern "C"
