// Shared pieces of the standard-control tests: an owner window that records what its controls
// tell it (and lets a test react, e.g. press keys when a menu opens), key helpers in PM's
// WM_CHAR layout, and a builder for binary menu templates.
#ifndef TESTS_UNIT_PLATFORM_CONTROLS_CTLTEST_H
#define TESTS_UNIT_PLATFORM_CONTROLS_CTLTEST_H

#include <pm/gpi.h>
#include <pm/res.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/ctlinput.h"
#include "support/winfixture.h"

struct Event {
    ULONG msg;
    ULONG p1;
    ULONG p2;
    HWND hwnd;
};

struct Recorder {
    std::vector<Event> events;
    // Called for every message the owner gets; returning true means "handled, answer result".
    std::function<bool(HWND, ULONG, MPARAM, MPARAM, MRESULT &)> hook;
    std::vector<Event> Of(ULONG msg) const {
        std::vector<Event> out;
        for (auto &e : events)
            if (e.msg == msg) out.push_back(e);
        return out;
    }
    void Clear() {
        events.clear();
        hook = nullptr;
    }
};

inline Recorder g_rec;

inline MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case WM_HELP:
    case WM_CONTROL:
    case WM_INITMENU:
    case WM_MENUSELECT:
    case WM_MENUEND:
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_NEXTMENU:
        g_rec.events.push_back(Event{msg, (ULONG)(uintptr_t)mp1, (ULONG)(uintptr_t)mp2, hwnd});
        break;
    }
    if (g_rec.hook) {
        MRESULT r = nullptr;
        if (g_rec.hook(hwnd, msg, mp1, mp2, r)) return r;
    }
    if (msg == WM_PAINT) {
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, SYSCLR_WINDOW);
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

inline void RegisterOwnerClass() { WinRegisterClass(0, "CtlOwner", OwnerProc, CS_SIZEREDRAW, 8); }

// A key as the keyboard makes it (down only), to the focus window.
inline void Key(USHORT vk, USHORT ch = 0, USHORT extra = 0) { InjectKey(vk, ch, extra); }
inline void Enter() { Key(VK_ENTER, '\r'); }
inline void Char(char c, USHORT extra = 0) { Key(0, (UCHAR)c, extra); }

// Builds a menu template (res.h) from a nested description.
struct MenuDef {
    USHORT style;
    USHORT attr;
    USHORT id;
    std::string text;
    std::vector<MenuDef> sub;
};

inline void AppendMenuBlock(std::vector<BYTE> &b, const std::vector<MenuDef> &items, USHORT menuStyle) {
    size_t start = b.size();
    b.resize(start + sizeof(MTHEADER));
    for (const MenuDef &d : items) {
        MTITEM it{(USHORT)(d.style | (d.sub.empty() ? 0 : MIS_SUBMENU)), d.attr, d.id, (USHORT)d.text.size()};
        const BYTE *p = (const BYTE *)&it;
        b.insert(b.end(), p, p + sizeof it);
        b.insert(b.end(), d.text.begin(), d.text.end());
        b.push_back(0);
        if (b.size() & 1) b.push_back(0);
        if (!d.sub.empty()) AppendMenuBlock(b, d.sub, 0);
    }
    MTHEADER h{(ULONG)(b.size() - start), 1, 850, menuStyle, (USHORT)items.size()};
    std::memcpy(b.data() + start, &h, sizeof h);
}

inline std::vector<BYTE> MenuTemplate(const std::vector<MenuDef> &items, USHORT style = 0) {
    std::vector<BYTE> b;
    AppendMenuBlock(b, items, style);
    return b;
}

class CtlTest : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        RegisterOwnerClass();
        g_rec.Clear();
        owner_ = WinCreateWindow(HWND_DESKTOP, "CtlOwner", "owner", WS_VISIBLE, 100, 100, 400, 300, 0, HWND_TOP, 1,
                                 nullptr, nullptr);
        ASSERT_NE(owner_, 0u);
        WinSetFocus(HWND_DESKTOP, owner_);
    }
    void TearDown() override {
        g_rec.Clear();
        WinDestroyWindow(owner_);
        WinTest::TearDown();
    }
    // Posted messages handled, so that posted WM_COMMANDs have arrived.
    void Drain() { PumpPending(); }
    HWND owner_ = 0;
};

// A fixture for one control at a time: controls made in the owner window, their notification
// codes, texts, clicks and keys as the pointer and keyboard make them.
class Controls : public CtlTest {
  protected:
    HWND Make(PCSZ cls, PCSZ text, ULONG style, LONG x, LONG y, LONG cx, LONG cy, ULONG id, PVOID ctl = nullptr) {
        return WinCreateWindow(owner_, cls, text, WS_VISIBLE | style, x, y, cx, cy, owner_, HWND_BOTTOM, id, ctl, nullptr);
    }
    std::vector<USHORT> Codes(ULONG id) {
        std::vector<USHORT> out;
        for (auto &e : g_rec.Of(WM_CONTROL))
            if ((e.p1 & 0xffff) == id) out.push_back((USHORT)(e.p1 >> 16));
        return out;
    }
    std::string Text(HWND h) {
        char buf[256];
        WinQueryWindowText(h, sizeof buf, buf);
        return buf;
    }
    // A click at the centre of a control, as the pointer makes it.
    void Click(HWND h, USHORT kc = 0, LONG dx = -1) {
        SWP swp;
        WinQueryWindowPos(h, &swp);
        POINTL p{dx >= 0 ? dx : swp.cx / 2, swp.cy / 2};
        WinMapWindowPoints(h, HWND_DESKTOP, &p, 1);
        WinInjectMouse(WM_BUTTON1DOWN, p.x, p.y, kc);
        PumpPending();
        WinInjectMouse(WM_BUTTON1UP, p.x, p.y, kc);
        PumpPending();
    }
    void ClickAt(HWND h, LONG x, LONG y, USHORT kc = 0) {
        POINTL p{x, y};
        WinMapWindowPoints(h, HWND_DESKTOP, &p, 1);
        WinInjectMouse(WM_BUTTON1DOWN, p.x, p.y, kc);
        PumpPending();
        WinInjectMouse(WM_BUTTON1UP, p.x, p.y, kc);
        PumpPending();
    }
    void Keys(std::initializer_list<std::pair<USHORT, USHORT>> keys, USHORT extra = 0) {
        for (auto [vk, ch] : keys) Key(vk, ch, extra);
        PumpPending();
    }
};

#endif
