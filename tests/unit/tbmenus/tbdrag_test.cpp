// Dragging toolbar buttons: within a row and to a second toolbar through the window system's
// modal drag driven by pointer input, the style rules, drops of bitmap files from the desktop,
// and drops whose source names a copy this process never handed out.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/winfixture.h"
#include "tbmenus/tbint.h"

namespace {

// One notification as the owner got it. The toolbar's window id is kept because two toolbars
// report to the same owner and use overlapping button ids.
struct Note {
    USHORT toolbar;
    USHORT code;
    USHORT id;
};
std::vector<Note> g_notes;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL) {
        // mp1 carries the toolbar's id in its low half and the code in its high half; mp2 is cut
        // to 16 bits, which is enough for an item id.
        g_notes.push_back(Note{SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), (USHORT)LONGFROMMP(mp2)});
        return 0;
    }
    // The area around the toolbars is painted white, which gives the reference picture a fixed
    // background. The begin and end calls also validate the window, without which WM_PAINT would
    // keep coming.
    if (msg == WM_PAINT) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_WHITE);
        WinEndPaint(hps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The user's part of a drag: each step's pointer input is injected once the step before it has
// been handled by the drag loop, and its check runs then.
struct Step {
    ULONG msg;
    POINTL at;  // desktop coordinates
    USHORT keys;
    // May be empty. It runs inside the modal drag, so it can look at things such as the drop
    // emphasis that are gone once the drag has ended.
    std::function<void()> check;
};
std::vector<Step> g_steps;
// Counts the checks that were really run. A test compares it with the number it supplied, since a
// check that was never reached would otherwise pass unnoticed.
size_t g_checked = 0;

// mp1 is the index of the step to inject, and the check of the step before it runs first. With two
// steps, message 0 injects the move, message 1 checks the move and injects the button release, and
// message 2 checks the release and stops. The list must be in place before message 0 is posted.
MRESULT DriverProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_USER) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    size_t i = LONGFROMMP(mp1);
    if (i > 0 && g_steps[i - 1].check) {
        g_steps[i - 1].check();
        g_checked++;
    }
    if (i >= g_steps.size()) return nullptr;
    WinInjectMouse(g_steps[i].msg, g_steps[i].at.x, g_steps[i].at.y, g_steps[i].keys);
    // Posted after the input has been injected; in the reverse order a check could run ahead of
    // its own step.
    WinPostMsg(hwnd, WM_USER, MPFROMLONG(i + 1), nullptr);
    return nullptr;
}

// A window that claims to be the source of a dragged button and names whatever it is told as
// the rendered copy.
std::string g_forgedName;
std::vector<ULONG> g_endings;  // DM_ENDCONVERSATION flags the fake source heard

// Answers DM_RENDER by swapping the item's source name for g_forgedName and claiming success, so
// the target goes on to look up that name. The old string handle is deleted first because the new
// one overwrites it. The transfer structure and its format string are released here, as the source
// of a rendering has to do.
MRESULT FakeSourceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == DM_RENDER) {
        auto *x = static_cast<PDRAGTRANSFER>(mp1);
        if (x->pditem->hstrSourceName) DrgDeleteStrHandle(x->pditem->hstrSourceName);
        x->pditem->hstrSourceName = DrgAddStrHandle(g_forgedName.c_str());
        DrgDeleteStrHandle(x->hstrSelectedRMF);
        DrgFreeDragtransfer(x);
        return (MRESULT)TRUE;
    }
    if (msg == DM_ENDCONVERSATION) {
        // The flags in mp2 tell whether the target took the item.
        g_endings.push_back((ULONG)LONGFROMMP(mp2));
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A shredder: takes whatever offers to be discarded and tells its source to discard it.
MRESULT ShredderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The reply pairs a drop indicator with the default operation. An item that does not offer
    // DRM_DISCARD, or a missing item, gets DOR_NEVERDROP; this is how a toolbar that forbids
    // discarding is turned away before any drop.
    if (msg == DM_DRAGOVER) {
        PDRAGITEM item = DrgQueryDragitemPtr(static_cast<PDRAGINFO>(mp1), 0);
        return MRFROM2SHORT(item && DrgVerifyRMF(item, DRM_DISCARD, nullptr) ? DOR_DROP : DOR_NEVERDROP, DO_MOVE);
    }
    if (msg == DM_DROP) {
        auto *info = static_cast<PDRAGINFO>(mp1);
        // Access has to be requested before the drag information of another window is read. After
        // the item's window has been told to discard, the structure is freed by the target.
        DrgAccessDraginfo(info);
        PDRAGITEM item = DrgQueryDragitemPtr(info, 0);
        WinSendMsg(item->hwndItem, DM_DISCARDOBJECT, info, nullptr);
        DrgFreeDraginfo(info);
        return 0;
    }
    if (msg == WM_PAINT) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_DARKGRAY);
        WinEndPaint(hps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Writes a 20 by 20 bitmap in one solid colour, given as 0xRRGGBB, and hands the name back. The
// bitmap handle lives only as long as the writing takes.
std::string MakeBitmapFile(const std::string &name, ULONG rgb) {
    BITMAPINFOHEADER2 h{};
    h.cbFix = sizeof h;
    h.cx = 20;
    h.cy = 20;
    h.cPlanes = 1;
    h.cBitCount = 24;
    // Bitmap rows are padded to a multiple of 4 bytes. Here 20 * 3 = 60 fits already, (60 + 3) &
    // ~3 = 60; a width of 21 would need 63 bytes and get 64.
    size_t row = (20 * 3 + 3) & ~(size_t)3;
    std::vector<BYTE> bits(row * 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            BYTE *p = &bits[y * row + x * 3];
            // The bytes of a pixel are stored blue, green, red. 0xD02020 becomes 0x20, 0x20, 0xD0.
            p[0] = (BYTE)rgb;
            p[1] = (BYTE)(rgb >> 8);
            p[2] = (BYTE)(rgb >> 16);
        }
    // A header with one colour entry behind it, laid out so that it can be passed as a
    // BITMAPINFO2. At 24 bits per pixel the colour comes from the pixel itself and the entry stays
    // zero.
    struct {
        BITMAPINFOHEADER2 h;
        RGB2 t[1];
    } info{};
    info.h = h;
    HPS hps = WinGetPS(HWND_DESKTOP);
    HBITMAP hbm = GpiCreateBitmap(hps, &h, CBM_INIT, bits.data(), (PBITMAPINFO2)&info);
    WinReleasePS(hps);
    EXPECT_EQ(PmWriteBitmapFile(hbm, name.c_str(), 2), BMF_OK);
    GpiDeleteBitmap(hbm);
    return name;
}

// Gives each test an owner window, an unseen driver window and four coloured bitmap files. Tests
// build toolbars with Make, fill g_steps and call DragFrom, which returns when the drag is over;
// then they compare button order, records and notes.
class ToolbarDrag : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        // These globals are shared by the window procedures and outlive a test, so leftovers from
        // the one before are removed here.
        g_notes.clear();
        g_steps.clear();
        g_checked = 0;
        g_endings.clear();
        WinRegisterClass(hab_, "TbDragOwner", OwnerProc, CS_SIZEREDRAW, 0);
        WinRegisterClass(hab_, "TbDragDriver", DriverProc, 0, 0);
        WinRegisterClass(hab_, "TbFakeSource", FakeSourceProc, 0, 0);
        WinRegisterClass(hab_, "TbShredder", ShredderProc, 0, 0);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TbDragOwner", "Toolbars", 0, 0, 1, &client_);
        ASSERT_NE(frame_, 0u);
        WinSetWindowPos(frame_, HWND_TOP, 20, 20, 360, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        driver_ = WinCreateWindow(HWND_OBJECT, "TbDragDriver", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        MakeBitmapFile(dir_.path() / "red.bmp", 0xD02020);
        MakeBitmapFile(dir_.path() / "green.bmp", 0x20A020);
        MakeBitmapFile(dir_.path() / "blue.bmp", 0x2040D0);
        MakeBitmapFile(dir_.path() / "gold.bmp", 0xE0B000);
        path_ = dir_.path().string();
    }
    void TearDown() override {
        // A test that destroys its toolbars itself must set the handles to 0, or they would be
        // destroyed a second time here.
        for (HWND tb : {a_, b_})
            if (tb) WinDestroyWindow(tb);
        WinDestroyWindow(driver_);
        WinDestroyWindow(frame_);
        WinTest::TearDown();
    }

    // Each item is an id and a text with tab-separated fields: an empty one, title, bitmap name,
    // action. They are packed into a binary template from which the toolbar is created. The id
    // tells two toolbars apart in the notes, and y places them above one another, counted from the
    // bottom of the client window.
    HWND Make(USHORT id, LONG y, ULONG style, std::initializer_list<std::pair<USHORT, const char *>> items) {
        tbm::Template t;
        for (auto &[itemId, text] : items) {
            tbm::TemplateItem it;
            it.id = itemId;
            it.style = MIS_TEXT;
            it.text = text;
            t.menu.items.push_back(it);
        }
        std::vector<BYTE> bytes;
        // An EXPECT because the ASSERT macros return without a value and so cannot be used in a
        // function that returns a window.
        EXPECT_TRUE(tbm::SerializeTemplate(t, bytes));
        TBMInfo info{};
        info.cb = sizeof info;
        info.style = style | TBF_FRAMED | TBF_NOEXECUTE;
        info.backgroundColor = 0xCCCCCC;
        info.itemBackgroundColor = 0xE0E0E0;
        info.bitmapPath = path_.data();
        info.columns = 2;
        info.rows = 3;
        return CreateToolbarFromTemplate(hab_, client_, client_, TBS_HORIZONTAL | WS_VISIBLE, 4, y, 330, 0, HWND_TOP,
                                         id, bytes.data(), (ULONG)bytes.size(), &info, nullptr);
    }
    // The buttons sit in a menu window inside the toolbar. Drag messages are sent to that window,
    // and the button rectangles are in its coordinates.
    static HWND Menu(HWND tb) { return tbm::InstanceOf(tb)->itemMenu; }
    // Button ids by position, so comparing the vector checks the order as well as the contents.
    static std::vector<USHORT> Ids(HWND tb) {
        std::vector<USHORT> ids;
        LONG n = LONGFROMMR(WinSendMsg(tb, MM_QUERYITEMCOUNT, 0, 0));
        for (LONG i = 0; i < n; ++i) ids.push_back(SHORT1FROMMR(WinSendMsg(tb, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), 0)));
        return ids;
    }
    static const TBMItem *Record(HWND tb, USHORT id) {
        MENUITEM mi{};
        // FALSE limits the search to the row itself, so a button that has moved into a submenu is
        // not found here.
        if (!WinSendMsg(tb, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) return nullptr;
        return reinterpret_cast<const TBMItem *>(mi.hItem);
    }
    // A point of a button in desktop coordinates: fx and fy are shares of its width and height.
    static POINTL At(HWND tb, USHORT id, double fx = 0.5, double fy = 0.5) {
        // The shares may exceed 1 to reach past the button: with a button 40 wide, fx = 3.0 gives
        // a point 120 right of its left edge. The vertical share counts from the bottom edge, as y
        // grows upwards.
        RECTL r{};
        WinSendMsg(Menu(tb), MM_QUERYITEMRECT, MPFROM2SHORT(id, FALSE), &r);
        POINTL p{r.xLeft + (LONG)((r.xRight - r.xLeft) * fx), r.yBottom + (LONG)((r.yTop - r.yBottom) * fy)};
        WinMapWindowPoints(Menu(tb), HWND_DESKTOP, &p, 1);
        return p;
    }
    // Starts a drag with mouse button 2 on a button; the steps run inside it.
    MRESULT DragFrom(HWND tb, USHORT id) {
        Watchdog dog(20, "the drag");
        // Starts at 0.3 of the width, away from the middle, while the height stays at one half.
        POINTL desk = At(tb, id, 0.3);
        POINTL local = desk;
        // WM_BEGINDRAG takes window coordinates but the pointer is placed in desktop coordinates,
        // so both forms of the same point are needed.
        WinMapWindowPoints(HWND_DESKTOP, Menu(tb), &local, 1);
        WinSetPointerPos(HWND_DESKTOP, desk.x, desk.y);
        // Must be posted before the send below, which does not return until the modal drag has
        // finished. The driver's messages are then dispatched by the drag's own loop.
        WinPostMsg(driver_, WM_USER, MPFROMLONG(0), nullptr);
        MRESULT r = WinSendMsg(Menu(tb), WM_BEGINDRAG, MPFROM2SHORT((SHORT)local.x, (SHORT)local.y), nullptr);
        PumpPending();
        return r;
    }
    std::vector<Note> NotesOf(HWND tb) const {
        std::vector<Note> out;
        // Keeps the insertions and removals reported by this toolbar, in the order they came. The
        // toolbar must still exist, because its id is read from the window.
        for (const Note &n : g_notes)
            if (n.toolbar == WinQueryWindowUShort(tb, QWS_ID) && (n.code == TBMN_ITEMREMOVED || n.code == TBMN_ITEMINSERTED))
                out.push_back(n);
        return out;
    }

    ScopedTempDir dir_;
    std::string path_;
    HWND frame_ = 0, client_ = 0, driver_ = 0, a_ = 0, b_ = 0;
};

TEST_F(ToolbarDrag, ButtonMovedWithinTheRowKeepsItsIdAndTellsTheOwner) {
    a_ = Make(71, 100, 0,
              {{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"},
               {3, "\tFind\tblue.bmp\tCmd: Find\t\t"}});
    ASSERT_NE(a_, 0u);
    ToolbarInstance *inst = tbm::InstanceOf(a_);
    HBITMAP openBitmap = Record(a_, 1)->hbm;
    // Cleared after the toolbar exists, so that the two notes counted below belong to the move.
    g_notes.clear();
    // 0.8 lies in the right half of button 3, which means "behind it". The points are worked out
    // now, before the drag changes the row.
    g_steps = {
        {WM_MOUSEMOVE, At(a_, 3, 0.8), 0, [&] { EXPECT_EQ(inst->emphasisedItem, 3); }},
        {WM_BUTTON2UP, At(a_, 3, 0.8), 0, nullptr},
    };
    EXPECT_TRUE(DragFrom(a_, 1));
    EXPECT_EQ(g_checked, 1u);
    // Button 1 left the front and landed behind 3, so 1, 2, 3 became 2, 3, 1.
    EXPECT_EQ(Ids(a_), (std::vector<USHORT>{2, 3, 1}));
    auto notes = NotesOf(a_);
    ASSERT_EQ(notes.size(), 2u);
    // The owner sees a move as a removal followed by an insertion with the same id.
    EXPECT_EQ(notes[0].code, TBMN_ITEMREMOVED);
    EXPECT_EQ(notes[0].id, 1);
    EXPECT_EQ(notes[1].code, TBMN_ITEMINSERTED);
    EXPECT_EQ(notes[1].id, 1);
    const TBMItem *moved = Record(a_, 1);
    ASSERT_NE(moved, nullptr);
    EXPECT_STREQ(moved->title, "Open");
    EXPECT_STREQ(moved->action, "Cmd: Open");
    EXPECT_EQ(moved->hbm, openBitmap);  // a move within the process keeps the picture
    EXPECT_EQ(inst->emphasisedItem, 0);

    // Dropped on the left half of the first button, the last one goes in front of it.
    g_steps = {{WM_MOUSEMOVE, At(a_, 2, 0.2), 0, nullptr}, {WM_BUTTON2UP, At(a_, 2, 0.2), 0, nullptr}};
    // The points were measured anew after the first move, with button 2 now in front. Dropping 1
    // on its left half turns 2, 3, 1 back into 1, 2, 3.
    DragFrom(a_, 1);
    EXPECT_EQ(Ids(a_), (std::vector<USHORT>{1, 2, 3}));
}

TEST_F(ToolbarDrag, ButtonDraggedToASecondToolbarFollowsTheMoveRules) {
    struct Case {
        const char *what;
        // Applies to the toolbar the button is dragged from; the target has no restrictions in any
        // case.
        ULONG sourceStyle;
        // Held during the move and at the release alike: Shift asks for a move, Ctrl for a copy, 0
        // leaves the choice to the toolbars.
        USHORT keys;
        // The two results are independent: a move sets both, a copy only arrives, and a refused
        // drag changes neither side.
        bool leavesSource, arrives;
    } cases[] = {
        {"default is a move", 0, 0, true, true},
        {"no move out: the default copies", TBF_NOMOVEOUT, 0, false, true},
        {"no move out: an explicit move is refused", TBF_NOMOVEOUT, KC_SHIFT, false, false},
        {"no copy out: an explicit copy is refused", TBF_NOCOPYOUT, KC_CTRL, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        a_ = Make(71, 110, c.sourceStyle,
                  {{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"}});
        b_ = Make(72, 40, 0, {{1, "\tFind\tblue.bmp\tCmd: Find\t\t"}});
        ASSERT_NE(a_, 0u);
        ASSERT_NE(b_, 0u);
        // The free area right of the last button of the second toolbar.
        POINTL free = At(b_, 1, 3.0);
        g_steps = {{WM_MOUSEMOVE, free, c.keys, nullptr}, {WM_BUTTON2UP, free, c.keys, nullptr}};
        DragFrom(a_, 2);
        EXPECT_EQ(Ids(a_).size(), c.leavesSource ? 1u : 2u);
        auto ids = Ids(b_);
        ASSERT_EQ(ids.size(), c.arrives ? 2u : 1u);
        if (c.arrives) {
            EXPECT_NE(ids[1], 1);  // a fresh id in the other toolbar, appended at the end
            const TBMItem *r = Record(b_, ids[1]);
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(r->title, "Save");
            EXPECT_STREQ(r->action, "Cmd: Save");
            EXPECT_NE(r->hbm, 0u);
            if (!c.leavesSource) {
                EXPECT_NE(r->hbm, Record(a_, 2)->hbm);  // a copy loads its own picture
            }
        }
        // Each case starts with fresh toolbars; the handles are zeroed because TearDown would
        // otherwise destroy them again.
        WinDestroyWindow(a_);
        WinDestroyWindow(b_);
        a_ = b_ = 0;
    }
}

TEST_F(ToolbarDrag, AltDropOntoAButtonPutsACopyIntoItsNewSubmenu) {
    a_ = Make(71, 110, 0,
              {{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"}});
    ASSERT_NE(a_, 0u);
    g_notes.clear();
    // Alt is not part of a step's key flags here, so it is pressed as a real key before the drag
    // and released after it. Leaving it down would affect the drags that follow.
    WinInjectKey(KC_VIRTUALKEY, 0, 0, VK_ALT);
    g_steps = {{WM_MOUSEMOVE, At(a_, 1), 0, nullptr}, {WM_BUTTON2UP, At(a_, 1), 0, nullptr}};
    DragFrom(a_, 2);
    WinInjectKey(KC_VIRTUALKEY | KC_KEYUP, 0, 0, VK_ALT);
    PumpPending();
    EXPECT_EQ(Ids(a_), (std::vector<USHORT>{1, 2}));  // the dragged button stays
    MENUITEM mi{};
    ASSERT_TRUE(WinSendMsg(a_, MM_QUERYITEM, MPFROM2SHORT(1, FALSE), &mi));
    // Button 1 had no submenu before the drop, so this one was made by it.
    ASSERT_NE(mi.hwndSubMenu, 0u);
    EXPECT_TRUE(mi.afStyle & MIS_SUBMENU);
    ASSERT_EQ(LONGFROMMR(WinSendMsg(mi.hwndSubMenu, MM_QUERYITEMCOUNT, 0, 0)), 1);
    USHORT copyId = SHORT1FROMMR(WinSendMsg(mi.hwndSubMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), 0));
    // The copy needs an id of its own, since lookups that include submenus would otherwise confuse
    // it with a button in the row.
    EXPECT_NE(copyId, 1);
    EXPECT_NE(copyId, 2);
    MENUITEM ci{};
    ASSERT_TRUE(WinSendMsg(mi.hwndSubMenu, MM_QUERYITEM, MPFROM2SHORT(copyId, FALSE), &ci));
    const TBMItem *r = reinterpret_cast<const TBMItem *>(ci.hItem);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->title, "Save");
    EXPECT_EQ(r->id, copyId);
    bool replaced = false, inserted = false;
    // Both notes are expected: button 1 was replaced because it gained a submenu, and the copy was
    // inserted under its new id.
    for (const Note &n : g_notes) {
        replaced |= n.code == TBMN_ITEMREPLACED && n.id == 1;
        inserted |= n.code == TBMN_ITEMINSERTED && n.id == copyId;
    }
    EXPECT_TRUE(replaced);
    // The new submenu is the toolbar's: the copy's arrival is told, and drops into it are handled there.
    EXPECT_TRUE(inserted);
    EXPECT_EQ((PFNWP)WinQueryWindowPtr(mi.hwndSubMenu, QWP_PFNWP), (PFNWP)tbm::ToolbarSubmenuProc);
}

TEST_F(ToolbarDrag, AButtonWithASubmenuTakesItAlongWithinTheRowAndToAnotherToolbar) {
    a_ = Make(71, 110, 0,
              {{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"},
               {3, "\tFind\tblue.bmp\tCmd: Find\t\t"}});
    b_ = Make(72, 40, 0, {{1, "\tGold\tgold.bmp\tCmd: Gold\t\t"}});
    ASSERT_NE(a_, 0u);
    ASSERT_NE(b_, 0u);
    // Button 1 gets a submenu holding a copy of "Save".
    WinInjectKey(KC_VIRTUALKEY, 0, 0, VK_ALT);
    g_steps = {{WM_MOUSEMOVE, At(a_, 1), 0, nullptr}, {WM_BUTTON2UP, At(a_, 1), 0, nullptr}};
    DragFrom(a_, 2);
    WinInjectKey(KC_VIRTUALKEY | KC_KEYUP, 0, 0, VK_ALT);
    PumpPending();
    // Yields 0 both for an unknown button and for one without a submenu.
    auto submenuOf = [](HWND tb, USHORT id) {
        MENUITEM mi{};
        return WinSendMsg(tb, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi) ? mi.hwndSubMenu : (HWND)0;
    };
    auto titlesIn = [](HWND sub) {
        std::vector<std::string> titles;
        LONG n = LONGFROMMR(WinSendMsg(sub, MM_QUERYITEMCOUNT, 0, 0));
        for (LONG i = 0; i < n; ++i) {
            USHORT id = SHORT1FROMMR(WinSendMsg(sub, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), 0));
            MENUITEM mi{};
            WinSendMsg(sub, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi);
            auto *r = reinterpret_cast<const TBMItem *>(mi.hItem);
            // A missing record or title shows up as "?", so it fails the comparison instead of
            // crashing it.
            titles.push_back(r && r->title ? r->title : "?");
        }
        return titles;
    };
    HWND sub = submenuOf(a_, 1);
    ASSERT_NE(sub, 0u);

    // Within the row: the button moves behind "Find" and keeps the same submenu.
    g_steps = {{WM_MOUSEMOVE, At(a_, 3, 0.8), 0, nullptr}, {WM_BUTTON2UP, At(a_, 3, 0.8), 0, nullptr}};
    DragFrom(a_, 1);
    EXPECT_EQ(Ids(a_), (std::vector<USHORT>{2, 3, 1}));
    // The same window handle, not merely an equal submenu: a move within the row must not rebuild
    // it.
    EXPECT_EQ(submenuOf(a_, 1), sub);
    EXPECT_EQ(titlesIn(sub), std::vector<std::string>{"Save"});
    EXPECT_EQ((PFNWP)WinQueryWindowPtr(sub, QWP_PFNWP), (PFNWP)tbm::ToolbarSubmenuProc);

    // To the other toolbar: the button leaves with its submenu and its buttons.
    POINTL free = At(b_, 1, 3.0);
    g_steps = {{WM_MOUSEMOVE, free, 0, nullptr}, {WM_BUTTON2UP, free, 0, nullptr}};
    DragFrom(a_, 1);
    EXPECT_EQ(Ids(a_), (std::vector<USHORT>{2, 3}));
    auto ids = Ids(b_);
    ASSERT_EQ(ids.size(), 2u);
    const TBMItem *moved = Record(b_, ids[1]);
    ASSERT_NE(moved, nullptr);
    EXPECT_STREQ(moved->title, "Open");
    // Compared by content and owner rather than by handle, because the test does not require the
    // other toolbar to keep the same window.
    HWND arrived = submenuOf(b_, ids[1]);
    ASSERT_NE(arrived, 0u);
    EXPECT_EQ(titlesIn(arrived), std::vector<std::string>{"Save"});
    // The owner has to change along with the parent button, or the submenu's messages would still
    // go to the toolbar it left.
    EXPECT_EQ(WinQueryWindow(arrived, QW_OWNER), Menu(b_));
    EXPECT_EQ(tbm::InstanceOf(arrived), tbm::InstanceOf(b_)) << "the submenu now answers to its new toolbar";
}

TEST_F(ToolbarDrag, TheShredderDeletesAButtonUnlessDiscardingIsOff) {
    HWND shredder = WinCreateWindow(client_, "TbShredder", "", WS_VISIBLE, 250, 5, 60, 30, client_, HWND_TOP, 9,
                                    nullptr, nullptr);
    ASSERT_NE(shredder, 0u);
    // The middle of the shredder: 250 + 60 / 2 = 280 and 5 + 30 / 2 = 20, in client coordinates
    // until the next line maps them.
    POINTL in{280, 20};
    WinMapWindowPoints(client_, HWND_DESKTOP, &in, 1);
    for (ULONG style : {(ULONG)0, (ULONG)TBF_NODISCARD}) {
        SCOPED_TRACE(style);
        a_ = Make(71, 110, style, {{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"}});
        g_notes.clear();
        g_steps = {{WM_MOUSEMOVE, in, 0, nullptr}, {WM_BUTTON2UP, in, 0, nullptr}};
        DragFrom(a_, 2);
        if (style & TBF_NODISCARD) {
            EXPECT_EQ(Ids(a_), (std::vector<USHORT>{1, 2}));
            EXPECT_TRUE(NotesOf(a_).empty());
        } else {
            EXPECT_EQ(Ids(a_), (std::vector<USHORT>{1}));
            auto notes = NotesOf(a_);
            // A single removal and no insertion: the button is deleted, not moved elsewhere.
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0].code, TBMN_ITEMREMOVED);
            EXPECT_EQ(notes[0].id, 2);
        }
        WinDestroyWindow(a_);
        a_ = 0;
    }
    WinDestroyWindow(shredder);
}

TEST_F(ToolbarDrag, PictureAfterAButtonWentToTheOtherToolbar) {
    a_ = Make(71, 110, 0,
              {{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"},
               {3, "\tFind\tblue.bmp\tCmd: Find\t\t"}});
    b_ = Make(72, 40, 0, {{1, "\tPrint\tgold.bmp\tCmd: Print\t\t"}});
    ASSERT_NE(b_, 0u);
    // The left part of "Print", so the dragged button goes in front of it and is found at position
    // 0.
    POINTL onto = At(b_, 1, 0.2);
    g_steps = {{WM_MOUSEMOVE, onto, 0, nullptr}, {WM_BUTTON2UP, onto, 0, nullptr}};
    DragFrom(a_, 2);
    ASSERT_EQ(Ids(b_).size(), 2u);
    EXPECT_STREQ(Record(b_, Ids(b_)[0])->title, "Save");
    // Lets outstanding paint messages run before the window is compared with its picture.
    PumpPending();
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "drag_to_second_toolbar", 0.02));
}

TEST_F(ToolbarDrag, NoDragNeitherStartsNorTakesDrops) {
    a_ = Make(71, 110, TBF_NODRAG, {{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"}});
    b_ = Make(72, 40, 0, {{1, "\tFind\tblue.bmp\tCmd: Find\t\t"}});
    // Sent directly rather than through DragFrom: a refusal must come back as FALSE without a drag
    // loop, so there would be nothing to drive.
    EXPECT_FALSE(WinSendMsg(Menu(a_), WM_BEGINDRAG, MPFROM2SHORT(5, 5), nullptr));
    // A drag from the other toolbar onto it is refused; nothing changes on either side.
    POINTL onto = At(a_, 1);
    g_steps = {{WM_MOUSEMOVE, onto, 0, nullptr}, {WM_BUTTON2UP, onto, 0, nullptr}};
    // Here the toolbar without dragging is the target. The source allows moves and copies, so the
    // refusal can only come from the target's style.
    DragFrom(b_, 1);
    EXPECT_EQ(Ids(a_), (std::vector<USHORT>{1, 2}));
    EXPECT_EQ(Ids(b_), (std::vector<USHORT>{1}));
}

TEST_F(ToolbarDrag, DropHelpGoesToTheOwnerWhenTheStyleSaysSo) {
    for (ULONG style : {(ULONG)0, (ULONG)TBF_HELPTOOWNER}) {
        a_ = Make(71, 110, style, {{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}});
        g_notes.clear();
        PDRAGINFO info = DrgAllocDraginfo(1);
        WinSendMsg(Menu(a_), DM_DROPHELP, info, nullptr);
        DrgFreeDraginfo(info);
        bool told = false;
        for (const Note &n : g_notes) told |= n.code == TBMN_DROPHELP;
        // The note must appear with the style and must be absent without it; checking one
        // direction would miss an owner that is always told.
        EXPECT_EQ(told, style == TBF_HELPTOOWNER);
        WinDestroyWindow(a_);
        a_ = 0;
    }
}

TEST_F(ToolbarDrag, BitmapFilesFromTheDesktopBecomeButtons) {
    a_ = Make(71, 110, 0, {{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}});
    std::string dir = path_ + "/";
    {
        std::FILE *f = std::fopen((dir + "notes.txt").c_str(), "w");
        std::fputs("text", f);
        std::fclose(f);
    }
    // Four button widths from the left edge of the single button, so the files land on free space
    // and not on the button.
    POINTL free = At(a_, 1, 4.0);
    PCSZ dirs[] = {dir.c_str()};
    PCSZ text[] = {"notes.txt"};
    // A return of 0 means the drop was refused. The text file exists, so it is turned down for
    // what it is and not for being absent.
    EXPECT_EQ(PmDropFiles(free.x, free.y, 1, dirs, text), 0u);
    EXPECT_EQ(Ids(a_).size(), 1u);

    PCSZ bitmap[] = {"gold.bmp"};
    EXPECT_NE(PmDropFiles(free.x, free.y, 1, dirs, bitmap), 0u);
    auto ids = Ids(a_);
    ASSERT_EQ(ids.size(), 2u);
    const TBMItem *r = Record(a_, ids[1]);
    ASSERT_NE(r, nullptr);
    // A button made from a file has a picture but no title, and its bitmap name is the full path
    // instead of one relative to the bitmap directory.
    EXPECT_EQ(r->title, nullptr);
    EXPECT_EQ(std::string(r->bitmapName), dir + "gold.bmp");
    EXPECT_TRUE(r->flags & TBMI_FROMFILE);

    // With file drops switched off the toolbar refuses them.
    WinSendMsg(a_, TBMM_APPLYSTYLE, MPFROMLONG(TBF_FRAMED | TBF_NOEXECUTE | TBF_NOFILEDROP), 0);
    // The same file at the same point was accepted before, which leaves the new style as the
    // reason for the refusal.
    EXPECT_EQ(PmDropFiles(free.x, free.y, 1, dirs, bitmap), 0u);
    EXPECT_EQ(Ids(a_).size(), 2u);
}

// A drop whose source names something this process did not hand out, or already handed over,
// inserts nothing and ends the conversation as failed.
TEST_F(ToolbarDrag, ForeignOrStaleNamesOfACopyInsertNothing) {
    a_ = Make(71, 110, 0, {{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}});
    HWND fake = WinCreateWindow(HWND_OBJECT, "TbFakeSource", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    ASSERT_NE(fake, 0u);
    TBMItem forged{};
    char addr[32];
    // %u takes an unsigned int, so on a 64-bit system this is the lower half of the address;
    // addr64 below holds it in full.
    std::snprintf(addr, sizeof addr, "%u", (unsigned)(uintptr_t)&forged);
    char addr64[32];
    std::snprintf(addr64, sizeof addr64, "%llu", (unsigned long long)(uintptr_t)&forged);

    // A real name first, taken from the toolbar itself, to replay afterwards.
    PDRAGTRANSFER x = DrgAllocDragtransfer(1);
    DRAGITEM real{};
    real.hwndItem = Menu(a_);
    real.ulItemID = 1;
    x->pditem = &real;
    x->hstrSelectedRMF = DrgAddStrHandle("<DRM_TBMITEM,DRF_UNKNOWN>");
    ASSERT_TRUE(DrgSendTransferMsg(Menu(a_), DM_RENDER, x, nullptr));
    DrgFreeDragtransfer(x);
    char buf[64] = "";
    DrgQueryStrName(real.hstrSourceName, sizeof buf, buf);
    std::string token = buf;
    ASSERT_FALSE(token.empty());

    // Builds what a finished drag would deliver and sends the drop directly, with the fake window
    // as the source. The toolbar then asks that window to render and receives the given name. The
    // string handles are deleted before the structure, because they are found through it.
    auto Drop = [&](const std::string &name) {
        g_forgedName = name;
        PDRAGINFO info = DrgAllocDraginfo(1);
        DRAGITEM item{};
        item.hwndItem = fake;
        item.ulItemID = 1;
        item.hstrType = DrgAddStrHandle("TbMenu item,Unknown");
        item.hstrRMF = DrgAddStrHandle("<DRM_TBMITEM,DRF_UNKNOWN>");
        item.fsSupportedOps = DO_COPYABLE | DO_MOVEABLE;
        DrgSetDragitem(info, &item, sizeof item, 0);
        info->hwndSource = fake;
        info->usOperation = DO_COPY;
        POINTL p = At(a_, 1, 4.0);
        // The drop point is in desktop coordinates, as At returns it, and lies to the right of the
        // last button.
        info->xDrop = (SHORT)p.x;
        info->yDrop = (SHORT)p.y;
        WinSendMsg(Menu(a_), DM_DROP, info, nullptr);
        DrgDeleteDraginfoStrHandles(info);
        DrgFreeDraginfo(info);
    };
    struct Case {
        const char *what;
        std::string name;
        // Says whether the drop adds one button; it also decides which ending the source must
        // hear.
        bool inserts;
    } cases[] = {
        {"an address as 32-bit text", addr, false},
        {"an address as text", addr64, false},
        {"a token of another key", "TbMenu:0123456789abcdef:1", false},
        {"a token with trailing junk", token + "x", false},
        {"the real token", token, true},
        {"the same token again", token, false},
    };
    // The order of the cases matters: the real token works once, and the next case sends the same
    // text again to show that it was used up. The variant with a letter added comes before and
    // must not use it up.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, since the successful one leaves the toolbar with a button
        // more.
        size_t before = Ids(a_).size();
        g_endings.clear();
        Drop(c.name);
        EXPECT_EQ(Ids(a_).size(), before + (c.inserts ? 1 : 0));
        // The source must be told exactly once, on failure as well, because it waits for this
        // message to release what it rendered.
        ASSERT_EQ(g_endings.size(), 1u);
        EXPECT_EQ(g_endings[0], c.inserts ? (ULONG)DMFL_TARGETSUCCESSFUL : (ULONG)DMFL_TARGETFAIL);
    }
    // This handle came from the rendering at the start and belongs to the test; the drops made
    // their own.
    DrgDeleteStrHandle(real.hstrSourceName);
    WinDestroyWindow(fake);
}

}  // namespace
