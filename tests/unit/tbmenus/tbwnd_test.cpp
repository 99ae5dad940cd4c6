// The toolbar control in a test frame: creation and ids, notifications, menu messages, choosing a
// button, templates of a live toolbar and files, layouts, scrolling and pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <pm/stddlg.h>

#include "support/ctlinput.h"
#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "support/winfixture.h"
#include "tbmenus/tbint.h"

namespace {

// One WM_CONTROL notification as the owner received it. The action is copied into a std::string,
// so a note stays readable after the item it came from is gone; action and chosenId are filled for
// TBMN_ITEMCHOSEN and keep their defaults for other codes.
struct Note {
    USHORT code;
    ULONG arg;
    std::string action;  // of a chosen item
    USHORT chosenId = 0;
};
// Points at notes_ of the running fixture from its SetUp to its TearDown. While it is null,
// OwnerProc passes WM_CONTROL on to the default procedure instead of recording it.
std::vector<Note> *g_notes = nullptr;
// The text OwnerProc answers a bubble request with. Null leaves the request's text as it came; an
// empty string is still handed over, as a copy, so the two cases can be tested apart.
const char *g_bubbleText = nullptr;
// The reply to TBMN_GETCONTEXTMENU. With 0 the toolbar falls back to its own context menu; a test
// that sets it must destroy the menu itself, since the fixture's TearDown just resets the handle.
HWND g_ownerMenu = 0;
// SubmenuTest::SetUp clears the list, so a test built on another fixture would have to clear it
// first before counting.
std::vector<std::pair<ULONG, ULONG>> g_helps;  // WM_HELP parameters the owner received

// Stands in for the application that owns the toolbar. It turns notifications into notes the tests
// compare, answers the two queries that want data back, and paints a plain background so that
// reference pictures don't depend on what lay beneath.
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL && g_notes) {
        // The notification code is the high half of mp1. The second parameter is kept as a plain
        // number, which for most tests is a button id; when it is really a pointer, as for a
        // chosen item, the number has no use beyond being counted.
        Note n{SHORT2FROMMP(mp1), (ULONG)LONGFROMMP(mp2), ""};
        if (n.code == TBMN_ITEMCHOSEN) {
            const TBMItem *item = static_cast<const TBMItem *>(mp2);
            n.action = item->action ? item->action : "";
            n.chosenId = item->id;
        }
        // The menu handle is the message result itself, so this code can't share the common return
        // of 0 below.
        if (n.code == TBMN_GETCONTEXTMENU) return (MRESULT)(ULONG_PTR)g_ownerMenu;
        // The text goes out as a copy made by TbMenuStrdup, never as the global pointer, which may
        // refer to a string literal. The request is then noted like any other notification.
        if (n.code == TBMN_GETBUBBLETEXT && g_bubbleText)
            static_cast<TBMBubbleRequest *>(mp2)->text = TbMenuStrdup(g_bubbleText);
        g_notes->push_back(n);
        return 0;
    }
    if (msg == WM_HELP) {
        g_helps.emplace_back((ULONG)LONGFROMMP(mp1), (ULONG)LONGFROMMP(mp2));
        return 0;
    }
    if (msg == WM_PAINT) {
        RECTL r;
        // WinBeginPaint also validates the update region; without the begin and end pair the
        // window would keep getting WM_PAINT and the tests that pump messages would have no quiet
        // queue.
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_WHITE);
        WinEndPaint(hps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A bitmap file of one colour with a frame of the key colour and a dark stripe.
std::string MakeBitmapFile(const std::string &name, LONG cx, LONG cy, ULONG rgb, ULONG key) {
    // Builds the picture in memory as 24-bit pels, has GPI make a bitmap of it and writes that to
    // the named file. The name is returned unchanged; failures show up as test expectations, not
    // as a return value.
    BITMAPINFOHEADER2 h{};
    h.cbFix = sizeof h;
    h.cx = (ULONG)cx;
    h.cy = (ULONG)cy;
    h.cPlanes = 1;
    h.cBitCount = 24;
    // Bitmap rows are padded to a multiple of four bytes. A width of 20 gives 60 + 3 = 63, rounded
    // down to 60, so no padding; a width of 21 gives 63 + 3 = 66, rounded down to 64, one byte of
    // padding.
    size_t row = ((size_t)cx * 3 + 3) & ~(size_t)3;
    std::vector<BYTE> bits(row * cy);
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x) {
            // For a 20 by 20 picture the key colour fills columns and rows 0, 1, 18 and 19, the
            // dark stripe is column 10, and the rest has the asked colour. The frame test comes
            // first, so the stripe doesn't run through the frame.
            ULONG c = (x < 2 || y < 2 || x >= cx - 2 || y >= cy - 2) ? key : (x == cx / 2 ? 0x202020 : rgb);
            BYTE *p = &bits[y * row + x * 3];
            // Pels are stored blue, green, red, while the colour is written 0xRRGGBB: 0xD02020
            // becomes the bytes 20 20 D0.
            p[0] = (BYTE)c;
            p[1] = (BYTE)(c >> 8);
            p[2] = (BYTE)(c >> 16);
        }
    // Gives GpiCreateBitmap the header followed by room for a colour table, the layout of
    // BITMAPINFO2. A 24-bit bitmap has no palette, so the single entry stays zero.
    struct {
        BITMAPINFOHEADER2 h;
        RGB2 t[1];
    } info{};
    info.h = h;
    HPS hps = WinGetPS(HWND_DESKTOP);
    // CBM_INIT makes the call fill the new bitmap from bits; without it the contents would be
    // undefined. The presentation space can go right after, while the bitmap must live until it
    // has been written.
    HBITMAP hbm = GpiCreateBitmap(hps, &h, CBM_INIT, bits.data(), (PBITMAPINFO2)&info);
    WinReleasePS(hps);
    EXPECT_NE(hbm, 0u);
    EXPECT_EQ(PmWriteBitmapFile(hbm, name.c_str(), 2), BMF_OK);
    GpiDeleteBitmap(hbm);
    return name;
}

// Gives each test a shown frame with an OwnerProc client, three picture files in a temporary
// directory and a list of the owner's notifications. Make stores the toolbar in toolbar_, and
// TearDown destroys it from there, so a test that destroys its toolbar itself has to set toolbar_
// to 0 or replace it through Make.
class ToolbarTest : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        // Set before the windows exist, so that the notifications sent while a toolbar is being
        // created are recorded too; several tests check exactly those.
        g_notes = &notes_;
        WinRegisterClass(hab_, "TbTestOwner", OwnerProc, CS_SIZEREDRAW, 0);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TbTestOwner", "Toolbar", 0, 0, 1, &client_);
        ASSERT_NE(frame_, 0u);
        // The fixed place and size matter: the pictures are taken of this frame, and the point
        // 900, 700 used to park the pointer has to lie outside it.
        WinSetWindowPos(frame_, HWND_TOP, 20, 20, 360, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        // The frame colour of the three pictures is the keyColor set in Info, so that TBF_KEYCOLOR
        // has something to act on. Their size of 20 pels is what the layout tests calculate with.
        MakeBitmapFile(dir_.path() / "red.bmp", 20, 20, 0xD02020, 0xFF00FF);
        MakeBitmapFile(dir_.path() / "green.bmp", 20, 20, 0x20A020, 0xFF00FF);
        MakeBitmapFile(dir_.path() / "blue.bmp", 20, 20, 0x2040D0, 0xFF00FF);
    }
    void TearDown() override {
        // The toolbar goes first, while its owner is still there to receive what it sends. g_notes
        // is cleared after both windows are gone and before notes_ itself is destroyed, so
        // OwnerProc can't write into a dead list.
        if (toolbar_) WinDestroyWindow(toolbar_);
        WinDestroyWindow(frame_);
        g_notes = nullptr;
        WinTest::TearDown();
    }

    // A template menu from button texts (a null text makes a spacer).
    static tbm::TemplateMenu Buttons(std::initializer_list<std::pair<USHORT, const char *>> items) {
        // A button text is five fields, each led by a tab: title, picture file, action, the
        // action's parameters and one more. An empty field still needs its tab, which is why a
        // button without action reads "\tA\tred.bmp\t\t\t".
        tbm::TemplateMenu m;
        for (auto &[id, text] : items) {
            tbm::TemplateItem it;
            it.id = id;
            // The spacer bit alone isn't the whole style: MIS_TEXT goes with it, and the live
            // template test expects this very combination, with five empty fields as text, to come
            // back.
            it.style = text ? MIS_TEXT : (TBMIS_SPACER | MIS_TEXT);
            it.text = text ? text : "\t\t\t\t\t";
            m.items.push_back(it);
        }
        return m;
    }

    // Settings shared by the tests; the caller varies the style flags alone. Each call rewrites
    // path_, so an earlier TBMInfo shouldn't be used after a later call.
    TBMInfo Info(ULONG style) {
        TBMInfo info{};
        info.cb = sizeof info;
        info.style = style;
        info.keyColor = 0xFF00FF;
        info.backgroundColor = 0xCCCCCC;
        info.itemBackgroundColor = 0xE0E0E0;
        info.bubbleDelay = 1000;
        info.bubbleReadTime = 3500;
        // bitmapPath is a bare pointer, so the string has to be a member: a local one would be
        // gone when Make passes the returned structure on.
        path_ = dir_.path().string();
        info.bitmapPath = path_.data();
        // The two columns decide how a matrix toolbar is laid out in ExtentOfEachLayout: five
        // buttons make three rows.
        info.columns = 2;
        info.rows = 3;
        return info;
    }

    // Takes the same road as an application: the items are serialised to template bytes and the
    // toolbar is created from these, so each test also covers writing and reading the format. The
    // window id 77 turns up again in the help test. An earlier toolbar is not destroyed here, its
    // handle is simply overwritten.
    HWND Make(const tbm::TemplateMenu &items, ULONG winStyle, ULONG style, LONG cx = 0, LONG cy = 0) {
        tbm::Template t;
        t.menu = items;
        std::vector<BYTE> bytes;
        EXPECT_TRUE(tbm::SerializeTemplate(t, bytes));
        TBMInfo info = Info(style);
        toolbar_ = CreateToolbarFromTemplate(hab_, client_, client_, winStyle | WS_VISIBLE, 4, 4, cx, cy, HWND_TOP, 77,
                                             bytes.data(), (ULONG)bytes.size(), &info, nullptr);
        return toolbar_;
    }

    // The ids from the notes of one code, in the order of arrival, so that comparing with a list
    // checks order and count together. The argument is cut to 16 bits; for a code whose argument
    // is a pointer only the length of the result means anything.
    std::vector<USHORT> Codes(USHORT code) const {
        std::vector<USHORT> ids;
        for (const Note &n : notes_)
            if (n.code == code) ids.push_back((USHORT)n.arg);
        return ids;
    }

    ScopedTempDir dir_;
    std::string path_;
    std::vector<Note> notes_;
    HWND frame_ = 0, client_ = 0, toolbar_ = 0;
};

// The usual style of the tests. TBF_NOEXECUTE keeps a chosen button from starting a program, and
// since TBF_NOTEXT is absent, titles are shown.
const ULONG kFramedText = TBF_FRAMED | TBF_NOEXECUTE | TBF_KEYCOLOR;

TEST_F(ToolbarTest, CreationConvertsEveryItemAndGivesDuplicatesFreshIds) {
    HWND tb = Make(Buttons({{5, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {9, "\tSave\tgreen.bmp\tCmd: Save\t\t"},
                            {5, "\tFind\tblue.bmp\tCmd: Find\t\t"}}),
                   TBS_HORIZONTAL, kFramedText, 300, 0);
    ASSERT_NE(tb, 0u);
    // Notifications came during creation, before any test message was sent; that works because
    // Make runs with g_notes already set.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tb, TBMM_GETREVISION, 0, 0)), 211);
    // The earlier of the two fives gets one above the highest id seen; the later keeps 5.
    EXPECT_EQ(Codes(TBMN_ITEMINSERTED), (std::vector<USHORT>{10, 9, 5}));
    char title[16] = "";
    // The message takes the item id and the buffer size in one parameter. The result is the length
    // without the terminating zero, 4 for "Open".
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tb, MM_QUERYITEMTEXT, MPFROM2SHORT(10, 16), title)), 4);
    EXPECT_STREQ(title, "Open");
    MENUITEM mi{};
    ASSERT_TRUE(WinSendMsg(tb, MM_QUERYITEM, MPFROM2SHORT(10, TRUE), &mi));
    // The menu's item handle is the toolbar's own record for the button, so the fresh id has to be
    // in the record as well as in the menu.
    const TBMItem *item = reinterpret_cast<const TBMItem *>(mi.hItem);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->id, 10);
    EXPECT_NE(item->hbm, 0u);
    EXPECT_TRUE(item->flags & TBMI_FROMFILE);
    char font[16];
    ASSERT_TRUE(WinSendMsg(tb, TBMM_GETFONTNAME, font, MPFROMLONG(sizeof font)));
    EXPECT_STREQ(font, "8.Helv");
    // "8.Helv" needs seven bytes with its zero. A buffer of six is refused outright and stays as
    // it was, rather than receiving a cut name.
    char small[6] = "xxxxx";
    EXPECT_FALSE(WinSendMsg(tb, TBMM_GETFONTNAME, small, MPFROMLONG(6)));
    EXPECT_STREQ(small, "xxxxx");
}

TEST_F(ToolbarTest, MenuMessagesKeepIdsUniqueAndTellTheOwner) {
    HWND tb = Make(Buttons({{1, "\tSettings\tred.bmp\tCmd: Settings\t\t"}, {2, "\tB\tgreen.bmp\tCmd: B\t\t"}}),
                   TBS_HORIZONTAL, kFramedText, 300, 0);
    ASSERT_NE(tb, 0u);
    // Drops the notes of creation, so that the counts below concern the insertion alone.
    notes_.clear();
    MENUITEM mi{};
    mi.iPosition = MIT_END;
    mi.afStyle = MIS_TEXT;
    // Ids 1 and 2 are in use, so the new button gets one above the highest, 3. Its position is 2
    // because positions count from zero.
    mi.id = 2;  // taken
    LONG pos = LONGFROMMR(WinSendMsg(tb, MM_INSERTITEM, &mi, (MPARAM) "\tNew\tblue.bmp\tCmd: New\t\t"));
    ASSERT_EQ(pos, 2);
    ASSERT_EQ(Codes(TBMN_ITEMINSERTED).size(), 1u);
    USHORT fresh = Codes(TBMN_ITEMINSERTED)[0];
    EXPECT_EQ(fresh, 3);
    MENUITEM back{};
    ASSERT_TRUE(WinSendMsg(tb, MM_QUERYITEM, MPFROM2SHORT(fresh, FALSE), &back));
    // Menu item and record must agree on the id, since notifications and commands may take it from
    // either.
    EXPECT_EQ(reinterpret_cast<const TBMItem *>(back.hItem)->id, fresh);

    char buf[4];
    // Here, unlike with the font name, a short buffer gets a cut text: four bytes hold "Set" and
    // the zero, and 3 is returned. The length message that follows still reports the full 8.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tb, MM_QUERYITEMTEXT, MPFROM2SHORT(1, 4), buf)), 3);
    EXPECT_STREQ(buf, "Set");
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tb, MM_QUERYITEMTEXTLENGTH, MPFROMSHORT(1), 0)), 8);

    notes_.clear();
    // Deleting an id that no item has must stay silent; a note here would make an owner drop a
    // button that never existed.
    WinSendMsg(tb, MM_DELETEITEM, MPFROM2SHORT(999, FALSE), 0);
    EXPECT_TRUE(notes_.empty());
    WinSendMsg(tb, MM_DELETEITEM, MPFROM2SHORT(2, FALSE), 0);
    EXPECT_EQ(Codes(TBMN_ITEMREMOVED), (std::vector<USHORT>{2}));
    // Two buttons were created and one inserted, so one deletion leaves two.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tb, MM_QUERYITEMCOUNT, 0, 0)), 2);

    notes_.clear();
    // Changing a title is reported under its own code, not as a removal followed by an insertion.
    EXPECT_TRUE(WinSendMsg(tb, MM_SETITEMTEXT, MPFROMSHORT(1), (MPARAM) "Prefs"));
    EXPECT_EQ(Codes(TBMN_TEXTEDITED), (std::vector<USHORT>{1}));
}

TEST_F(ToolbarTest, NextFreeIdSearchesWhenTheTopIsUsedUp) {
    // The second id sits so high that the rule "one above the highest" no longer gives a usable
    // answer, and a search for a gap has to take over.
    HWND tb = Make(Buttons({{1, "\tA\tred.bmp\t\t\t"}, {0xFFEF, "\tB\tgreen.bmp\t\t\t"}}), TBS_HORIZONTAL, kFramedText, 300);
    ASSERT_NE(tb, 0u);
    ToolbarInstance *inst = tbm::InstanceOf(tb);
    // The wanted 0xFFFF isn't granted; the search passes 1, which is taken, and stops at 2.
    // Wanting the taken 1 leads to 2 as well, while a free wanted id such as 40 comes back
    // unchanged.
    EXPECT_EQ(tbm::NextFreeItemId(inst->itemMenu, 0xFFFF, inst), 2);
    EXPECT_EQ(tbm::NextFreeItemId(inst->itemMenu, 1, inst), 2);
    EXPECT_EQ(tbm::NextFreeItemId(inst->itemMenu, 40, inst), 40);
}

TEST_F(ToolbarTest, ChoosingAButtonHandsTheOwnerACopy) {
    // reachesOwner tells whether TBMN_ITEMCHOSEN is expected. The second and third cases differ in
    // TBF_NOEXECUTE alone, which shows that the flag decides and not the action's name.
    struct Case {
        ULONG style;
        const char *action;
        bool reachesOwner;
    } cases[] = {
        {kFramedText, "Cmd: Open", true},
        {kFramedText, "ExecuteProgram", true},  // TBF_NOEXECUTE: the owner runs it
        {TBF_FRAMED, "ExecuteProgram", false},
    };
    for (const Case &c : cases) {
        // Buttons copies the text into the template item, so this string needs to live just until
        // Make has been called.
        std::string text = std::string("\tOpen\tred.bmp\t") + c.action + "\tx.cmd a\t";
        HWND tb = Make(Buttons({{3, text.c_str()}}), TBS_HORIZONTAL, c.style, 300);
        ASSERT_NE(tb, 0u);
        notes_.clear();
        // Sends what the menu would send when the user picks button 3, which avoids depending on
        // pointer position or focus.
        WinSendMsg(tb, WM_COMMAND, MPFROMSHORT(3), MPFROM2SHORT(CMDSRC_MENU, FALSE));
        auto chosen = Codes(TBMN_ITEMCHOSEN);
        ASSERT_EQ(chosen.size(), c.reachesOwner ? 1u : 0u) << c.action;
        if (c.reachesOwner) {
            // Relies on the chosen note being the last one recorded. Action and id were taken from
            // the item during the message, as OwnerProc does not keep the item pointer.
            EXPECT_EQ(notes_.back().action, c.action);
            EXPECT_EQ(notes_.back().chosenId, 3);
        }
        WinDestroyWindow(tb);
        // Without this TearDown would destroy the same handle a second time after the last round.
        toolbar_ = 0;
    }
}

TEST_F(ToolbarTest, AnExecuteProgramButtonRunsItsProgramWithoutTellingTheOwner) {
    // (With TBF_NOEXECUTE the owner is told instead: ChoosingAButtonHandsTheOwnerACopy.)
    ScopedTempDir dir;
    std::filesystem::path tool = dir.path() / "tool";
    // The script appends each argument followed by a bar to a file named after itself. For the
    // arguments a and "b c" this gives "a|b c|", so a wrongly split quoted argument would show as
    // "a|b|c|".
    WriteFileBytes(tool, "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$0.out\"\n");
    // The file has just been written as plain data and can't be started until it has execute
    // permission.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    // The two blanks before the program's path are deliberate: leading blanks in the parameters
    // must not become part of the program name.
    std::string text = "\tRun\tred.bmp\tExecuteProgram\t  " + tool.string() + " a \"b c\"\t";
    HWND tb = Make(Buttons({{3, text.c_str()}}), TBS_HORIZONTAL, TBF_FRAMED, 300);
    ASSERT_NE(tb, 0u);
    notes_.clear();
    WinSendMsg(tb, WM_COMMAND, MPFROMSHORT(3), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    EXPECT_TRUE(Codes(TBMN_ITEMCHOSEN).empty());
    std::string out = tool.string() + ".out";
    // The program runs as a process of its own, so its output appears some time after WM_COMMAND
    // has returned; the file is polled until it is complete.
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(out) == "a|b c|"; })) << ReadFileBytes(out);
}

TEST_F(ToolbarTest, ExtentOfEachLayout) {
    // The last case has no buttons at all, to show that an empty toolbar still has an extent.
    struct Case {
        ULONG winStyle;
        int buttons;
    } cases[] = {{TBS_HORIZONTAL, 3}, {TBS_VERTICAL, 3}, {TBS_MATRIX, 5}, {TBS_HORIZONTAL, 0}};
    for (const Case &c : cases) {
        tbm::TemplateMenu m;
        for (int i = 0; i < c.buttons; ++i) m.items.push_back(Buttons({{(USHORT)(i + 1), "\t\tred.bmp\t\t\t"}}).items[0]);
        // Titles are switched off, so a button is as large as its picture plus a fixed margin, and
        // the sizes below don't depend on a font.
        HWND tb = Make(m, c.winStyle, kFramedText | TBF_NOTEXT, 200, 200);
        ASSERT_NE(tb, 0u);
        LONG w = 0, h = 0;
        ASSERT_TRUE(WinSendMsg(tb, TBMM_GETEXTENT, &w, &h));
        // A pictured button measures 20 + 6 = 26 pels each way. An empty toolbar counts as one
        // button as high as the system's menu bar.
        LONG b = c.buttons ? 26 : WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);  // 20 pels and 6
        int n = c.buttons ? c.buttons : 1;
        // With 4 pels of border, three buttons in a row give 3 * 26 + 4 = 82 by 30, and in a
        // column 30 by 82. Five in two columns need three rows: 56 by 82.
        if (c.winStyle == TBS_HORIZONTAL) {
            EXPECT_EQ(w, n * b + 4);
            EXPECT_EQ(h, b + 4);
        } else if (c.winStyle == TBS_VERTICAL) {
            EXPECT_EQ(w, b + 4);
            EXPECT_EQ(h, n * b + 4);
        } else {
            EXPECT_EQ(w, 2 * b + 4);  // two columns
            EXPECT_EQ(h, 3 * b + 4);  // five buttons in rows of two
        }
        // Both result pointers are required; a missing one makes the message fail.
        EXPECT_FALSE(WinSendMsg(tb, TBMM_GETEXTENT, &w, nullptr));
        WinDestroyWindow(tb);
        toolbar_ = 0;
    }
}

TEST_F(ToolbarTest, NarrowToolbarScrollsByHalfTheClient) {
    tbm::TemplateMenu m;
    // Eight buttons of 26 pels take 8 * 26 + 4 = 212 pels, which fits in the 300 given first and
    // not in the 100 set later.
    for (int i = 0; i < 8; ++i) m.items.push_back(Buttons({{(USHORT)(i + 1), "\t\tred.bmp\t\t\t"}}).items[0]);
    HWND tb = Make(m, TBS_HORIZONTAL, kFramedText | TBF_NOTEXT, 300);
    ASSERT_NE(tb, 0u);
    ToolbarInstance *inst = tbm::InstanceOf(tb);
    SWP menu{}, client{};
    WinQueryWindowPos(inst->itemMenu, &menu);
    WinQueryWindowPos(inst->client, &client);
    EXPECT_EQ(menu.x, 1);  // fits: no arrows
    EXPECT_EQ(client.x, 1);

    // Only the width gets too small; 30 is the full height of a row, 26 + 4.
    WinSetWindowPos(tb, 0, 0, 0, 100, 30, SWP_SIZE);
    WinQueryWindowPos(inst->client, &client);
    LONG arrow = WinQuerySysValue(HWND_DESKTOP, SV_CXHSCROLLARROW);
    // The client gives up room for an arrow on both sides. The 98 in the next check is the width
    // of 100 less one pel of border at either end.
    EXPECT_EQ(client.x, 1 + arrow);
    EXPECT_EQ(client.cx, 98 - 2 * arrow);
    WinQueryWindowPos(inst->itemMenu, &menu);
    LONG x0 = menu.x;
    WinSendMsg(tb, WM_HSCROLL, 0, MPFROM2SHORT(0, SB_LINERIGHT));
    WinQueryWindowPos(inst->itemMenu, &menu);
    // Scrolling right moves the menu left below the fixed client, so x falls. The step is half the
    // client's width after 2 pels are taken off, and one step back has to land on the starting
    // position exactly.
    EXPECT_EQ(x0 - menu.x, (client.cx - 2) / 2);
    WinSendMsg(tb, WM_HSCROLL, 0, MPFROM2SHORT(0, SB_LINELEFT));
    WinQueryWindowPos(inst->itemMenu, &menu);
    EXPECT_EQ(menu.x, x0);
}

TEST_F(ToolbarTest, LiveTemplatesRoundTripAndDamagedOnesChangeNothing) {
    HWND tb = Make(Buttons({{1, "\tOpen\tred.bmp\tCmd: Open\tp\td"}, {650, nullptr}, {2, "\t~Find\t\t\t\t"}}),
                   TBS_HORIZONTAL, kFramedText, 300);
    ASSERT_NE(tb, 0u);
    // Set on purpose before the template is built: a check mark is a passing state of the running
    // toolbar and must not get into the saved template.
    WinSendMsg(tb, MM_SETITEMATTR, MPFROM2SHORT(1, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
    std::vector<BYTE> first;
    ASSERT_TRUE(tbm::BuildTemplateBuffer(tb, first));
    tbm::Template t;
    ASSERT_TRUE(tbm::ParseTemplate(first.data(), first.size(), t));
    ASSERT_EQ(t.menu.items.size(), 3u);
    EXPECT_EQ(t.menu.items[0].attributes & MIA_CHECKED, 0);
    EXPECT_EQ(t.menu.items[1].style, TBMIS_SPACER | MIS_TEXT);
    EXPECT_EQ(t.menu.items[1].text, "\t\t\t\t\t");
    // The "~" that marks the mnemonic stays in the text; losing it would strip the shortcut from a
    // toolbar after one export and import.
    EXPECT_EQ(t.menu.items[2].text, "\t~Find\t\t\t\t");

    std::vector<BYTE> damaged = first;
    // Two kinds of damage are tried: a changed first byte, then the last two bytes cut off. In
    // both cases the template has to be refused before the first old button is touched.
    damaged[0] ^= 0xFF;
    std::string why;
    EXPECT_FALSE(tbm::ReplaceItemsFromTemplate(tb, damaged.data(), damaged.size(), &why));
    EXPECT_FALSE(why.empty());
    damaged = first;
    damaged.resize(first.size() - 2);
    EXPECT_FALSE(tbm::ReplaceItemsFromTemplate(tb, damaged.data(), damaged.size(), &why));
    std::vector<BYTE> same;
    ASSERT_TRUE(tbm::BuildTemplateBuffer(tb, same));
    // The toolbar is turned into bytes again and compared with the state before, which covers
    // items, texts and settings in one go.
    EXPECT_EQ(same, first);

    // Export, import and export again: the same bytes.
    ASSERT_TRUE(tbm::WriteTemplateFile(tb, "out.bar"));
    std::vector<BYTE> file;
    ASSERT_TRUE(tbm::ReadTemplateFile("out.bar", file));
    EXPECT_EQ(file, first);
    notes_.clear();
    ASSERT_TRUE(tbm::ReplaceItemsFromTemplate(tb, file.data(), file.size()));
    // The old buttons leave and the new ones arrive in toolbar order, with the ids they had. A
    // fresh id here would mean that new buttons were compared with old ones still present.
    EXPECT_EQ(Codes(TBMN_ITEMREMOVED), (std::vector<USHORT>{1, 650, 2}));
    EXPECT_EQ(Codes(TBMN_ITEMINSERTED), (std::vector<USHORT>{1, 650, 2}));
    ASSERT_TRUE(tbm::BuildTemplateBuffer(tb, same));
    EXPECT_EQ(same, first);
}

TEST_F(ToolbarTest, SetActionAttrReachesEveryMatchingButton) {
    HWND tb = Make(Buttons({{1, "\tA\tred.bmp\tCmd: X\t\t"}, {2, "\tB\tgreen.bmp\tCmd: Y\t\t"}, {3, "\tC\tblue.bmp\tCmd: X\t\t"}}),
                   TBS_HORIZONTAL, kFramedText, 300);
    ASSERT_NE(tb, 0u);
    // Buttons 1 and 3 share the action. The second call names an action no button has and must
    // leave the three as they are.
    TbMenuSetActionAttr(tb, "Cmd: X", MIA_CHECKED, MIA_CHECKED);
    TbMenuSetActionAttr(tb, "Cmd: None", MIA_DISABLED, MIA_DISABLED);
    auto attr = [&](USHORT id) {
        // The mask asks for all attribute bits, so comparing with MIA_CHECKED or 0 also shows that
        // no other attribute was set by the way.
        return SHORT1FROMMR(WinSendMsg(tb, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(0xFFFF)));
    };
    EXPECT_EQ(attr(1), MIA_CHECKED);
    EXPECT_EQ(attr(2), 0);
    EXPECT_EQ(attr(3), MIA_CHECKED);
}

TEST_F(ToolbarTest, PictureOfTheLayouts) {
    // The name is also that of the reference picture. A width or height of 0 leaves that direction
    // to the toolbar. The last case is 80 pels wide, less than the 104 that four buttons alone
    // take, so it shows the arrows.
    struct Case {
        const char *name;
        ULONG winStyle;
        ULONG style;
        LONG cx, cy;
    } cases[] = {
        {"row_titles", TBS_HORIZONTAL, kFramedText, 330, 0},
        {"column_plain", TBS_VERTICAL, TBF_NOEXECUTE | TBF_NOTEXT | TBF_KEYCOLOR, 0, 150},
        {"matrix_framed", TBS_MATRIX, kFramedText | TBF_NOTEXT, 0, 0},
        {"row_scrolled", TBS_HORIZONTAL, kFramedText | TBF_NOTEXT, 80, 0},
    };
    for (const Case &c : cases) {
        HWND tb = Make(Buttons({{1, "\t~Open\tred.bmp\tCmd: Open\t\t"},
                                {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"},
                                {650, nullptr},
                                {3, "\tFind\tblue.bmp\tCmd: Find\t\t"},
                                {4, "\tPrint\tred.bmp\tCmd: Print\t\t"}}),
                       c.winStyle, c.style, c.cx, c.cy);
        ASSERT_NE(tb, 0u);
        // Checks one button, so the pictures cover the look of a checked button beside plain ones.
        WinSendMsg(tb, MM_SETITEMATTR, MPFROM2SHORT(2, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
        EXPECT_TRUE(MatchesReferenceWindow(frame_, c.name, 0.02)) << c.name;
        WinDestroyWindow(tb);
        toolbar_ = 0;
    }
}

// Bubble help, driven by the control's own timers: the test only pumps messages until the
// bubble's visibility changes, within a bound.
class BubbleTest : public ToolbarTest {
  protected:
    // Adds a toolbar with bubble help and hover notification. The bubble window exists from
    // creation on and is merely shown and hidden, so its handle stays valid for the whole test.
    void SetUp() override {
        ToolbarTest::SetUp();
        g_bubbleText = "Open a file";
        tb_ = Make(Buttons({{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"}}),
                   TBS_HORIZONTAL, kFramedText | TBF_BUBBLEHELP | TBF_HOVERNOTIFY | TBF_NOTEXT, 300);
        ASSERT_NE(tb_, 0u);
        inst_ = tbm::InstanceOf(tb_);
        ASSERT_NE(inst_->bubble, 0u);
        // Tells the toolbar that its owner is active. A bubble is hidden when the owner becomes
        // inactive, so without this the tests would depend on which window the desktop has
        // activated.
        WinSendMsg(tb_, TBMM_OWNERACTIVATED, MPFROMSHORT(1), 0);
    }
    void TearDown() override {
        g_bubbleText = nullptr;
        ToolbarTest::TearDown();
    }
    // Puts the pointer on a button (0: off the toolbar) and lets the item menu see the move.
    void Hover(USHORT id) {
        // Two things are needed to imitate the pointer. Its real position is set because the
        // control's hover timer looks at it, and a WM_MOUSEMOVE is sent directly so that the menu
        // has reacted by the time Hover returns, without any pumping.
        RECTL r{};
        POINTL pt{-50, -50};
        if (id) {
            // The rectangle is in the item menu's coordinates, and so is the point in the sent
            // message; just the pointer position has to be mapped to the desktop.
            WinSendMsg(inst_->itemMenu, MM_QUERYITEMRECT, MPFROM2SHORT(id, FALSE), &r);
            pt = POINTL{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
        }
        POINTL desk = pt;
        WinMapWindowPoints(inst_->itemMenu, HWND_DESKTOP, &desk, 1);
        // For id 0 the pointer is parked at 900, 700, beyond the frame, while the message carries
        // -50, -50, a point outside the menu.
        WinSetPointerPos(HWND_DESKTOP, id ? desk.x : 900, id ? desk.y : 700);
        WinSendMsg(inst_->itemMenu, WM_MOUSEMOVE, MPFROM2SHORT((SHORT)pt.x, (SHORT)pt.y), 0);
    }
    bool Visible() { return WinIsWindowVisible(inst_->bubble); }
    HWND tb_ = 0;
    ToolbarInstance *inst_ = nullptr;
};

TEST_F(BubbleTest, ShowsAfterTheDelayAndHidesAfterTheReadTime) {
    WinSendMsg(tb_, TBMM_SETBUBBLETIMING, MPFROMLONG(300), MPFROMLONG(200));  // read time raised to 1000
    Hover(1);
    // Checked before any message is pumped: with a delay of 300 the bubble has to wait for its
    // timer.
    EXPECT_FALSE(Visible());
    auto start = std::chrono::steady_clock::now();
    PumpUntil([&] { return Visible(); });
    ASSERT_TRUE(Visible());
    // Ten milliseconds less than the delay, to allow for the coarseness of timers. There is no
    // upper bound, so a slow machine doesn't fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    // The bubble stands above the button, its tail touching the middle of the button's top.
    SWP b{};
    WinQueryWindowPos(inst_->bubble, &b);
    RECTL r{};
    WinSendMsg(inst_->itemMenu, MM_QUERYITEMRECT, MPFROM2SHORT(1, FALSE), &r);
    // The window system counts y upwards, so yTop is the button's upper edge and the bubble's y is
    // its lower one; the two being equal means that it stands on the button.
    POINTL top{(r.xLeft + r.xRight) / 2, r.yTop};
    WinMapWindowPoints(inst_->itemMenu, HWND_DESKTOP, &top, 1);
    EXPECT_EQ(b.y, top.y);
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "bubble_owner", 0.02));
    EXPECT_TRUE(MatchesReferenceWindow(inst_->bubble, "bubble", 0.05));
    // A picture for people to look at; it isn't compared with a reference.
    WinWriteDesktopPNG((PicturesDir() + "/bubble_desktop.png").c_str());

    // Once shown, the neighbour's bubble comes at once.
    Hover(2);
    EXPECT_TRUE(Visible());
    // The read time is measured anew for the second bubble. It was asked for as 200 and raised to
    // 1000, and 900 leaves room for timer coarseness while still being far above 200.
    start = std::chrono::steady_clock::now();
    PumpUntil([&] { return !Visible(); });
    EXPECT_FALSE(Visible());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(BubbleTest, ShortDelaysShowAtOncePressingHidesAndLeavingResets) {
    // A delay this short counts as none: the bubble is visible when Hover returns, with no timer
    // and no pumping in between.
    WinSendMsg(tb_, TBMM_SETBUBBLETIMING, MPFROMLONG(149), MPFROMLONG(5000));
    Hover(1);
    EXPECT_TRUE(Visible());
    WinSendMsg(inst_->itemMenu, WM_BUTTON1DOWN, 0, 0);
    EXPECT_FALSE(Visible());
    WinSendMsg(inst_->bubble, TBMBBL_RELEASE, 0, 0);
    EXPECT_TRUE(Visible());  // back for the button under the pointer (short delay)
    // An owner that loses activation takes the bubble with it even though the pointer hasn't
    // moved.
    WinSendMsg(tb_, TBMM_OWNERACTIVATED, MPFROMSHORT(0), 0);
    EXPECT_FALSE(Visible());
    WinSendMsg(tb_, TBMM_OWNERACTIVATED, MPFROMSHORT(1), 0);
    WinSendMsg(tb_, TBMM_SETBUBBLETIMING, MPFROMLONG(400), MPFROMLONG(5000));
    // Hovering has already produced notes; clearing them makes sure that the hover note awaited
    // below is the one for leaving.
    notes_.clear();
    // The pointer leaves the toolbar (the item menu sees no move); its hover timer notices, and
    // with TBF_HOVERNOTIFY the owner hears of it.
    WinSetPointerPos(HWND_DESKTOP, 900, 700);
    PumpUntil([&] { return !Codes(TBMN_HOVERITEM).empty(); });
    // Id 0 stands for no button. One note is expected, so leaving must not be reported again at
    // each tick of the timer.
    ASSERT_EQ(Codes(TBMN_HOVERITEM), (std::vector<USHORT>{0}));
    EXPECT_FALSE(Visible());
    Hover(2);
    EXPECT_FALSE(Visible());  // after leaving, the delay applies again
    PumpUntil([&] { return Visible(); });
    EXPECT_TRUE(Visible());
}

TEST_F(BubbleTest, NoTextMeansNoBubble) {
    // The two rounds are an owner that leaves the request alone and one that answers with an empty
    // text.
    for (const char *text : {(const char *)nullptr, ""}) {
        g_bubbleText = text;
        // With no delay a bubble would appear inside Hover, so checking right afterwards is enough
        // and the test needn't wait for something that mustn't happen.
        WinSendMsg(tb_, TBMM_SETBUBBLETIMING, MPFROMLONG(0), MPFROMLONG(5000));
        // In the second round the pointer still rests on button 1. Leaving first makes the next
        // call a new arrival, which asks the owner for the text again.
        Hover(0);
        Hover(1);
        EXPECT_FALSE(Visible());
    }
}

// The context menu: which entries it offers where, its commands, the owner's own menu and
// entries, and "*.bar" files through the file dialog answered by the scripted user.
PFNWP g_clientProc = nullptr;
// Put over the toolbar's client while a menu is popped. A popped menu waits for input, so the test
// couldn't go on by itself; the Escape injected as the menu opens ends the wait. The message still
// goes to the original procedure, which sets up the entries.
MRESULT EscapeOnOpen(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITMENU) InjectKey(VK_ESC, 0x1b);
    return g_clientProc(hwnd, msg, mp1, mp2);
}

class ContextMenuTest : public ToolbarTest {
  protected:
    // Two buttons with a spacer between them, so there are three kinds of place to click: button,
    // spacer and empty area.
    void SetUp() override {
        ToolbarTest::SetUp();
        tb_ = Make(Buttons({{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {650, nullptr}, {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"}}),
                   TBS_HORIZONTAL, kFramedText, 300);
        ASSERT_NE(tb_, 0u);
        inst_ = tbm::InstanceOf(tb_);
    }
    void TearDown() override {
        // The reply to TBMN_GETCONTEXTMENU is a global and would otherwise reach into the next
        // test with a destroyed menu.
        g_ownerMenu = 0;
        ToolbarTest::TearDown();
    }
    // Right-click at an item (0: beside the buttons) of the item menu.
    void RightClick(USHORT id) {
        RECTL r{};
        // Three pels left of the item menu's origin, where there is no button.
        POINTL pt{-3, 3};
        if (id) {
            WinSendMsg(inst_->itemMenu, MM_QUERYITEMRECT, MPFROM2SHORT(id, FALSE), &r);
            pt = POINTL{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
        }
        POINTL desk = pt;
        WinMapWindowPoints(inst_->itemMenu, HWND_DESKTOP, &desk, 1);
        WinSetPointerPos(HWND_DESKTOP, desk.x, desk.y);
        // The user leaves the popped menu with Escape as soon as it opens.
        Watchdog dog(20, "context menu");
        // The order matters: the old procedure is kept for forwarding, the message is sent and
        // returns after the menu has closed, and then the old procedure is put back. The watchdog
        // ends the test if the Escape should fail to close the menu.
        g_clientProc = WinSubclassWindow(inst_->client, EscapeOnOpen);
        WinSendMsg(inst_->itemMenu, WM_CONTEXTMENU, MPFROM2SHORT((SHORT)pt.x, (SHORT)pt.y), 0);
        WinSubclassWindow(inst_->client, g_clientProc);
        // Handles what the menu and the injected key have left in the queue, so that a late
        // message doesn't show up in the next step of a test.
        PumpPending();
    }
    bool Disabled(USHORT cmd) {
        return SHORT1FROMMR(WinSendMsg(inst_->contextMenu, MM_QUERYITEMATTR, MPFROM2SHORT(cmd, TRUE), MPFROMSHORT(MIA_DISABLED))) != 0;
    }
    // Sends a menu command to the toolbar's client as the popped menu would. It acts on
    // contextItem and contextTarget, so a RightClick, or setting these by hand, has to come before
    // commands that concern a button.
    void Command(USHORT cmd) { WinSendMsg(inst_->client, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_MENU, TRUE)); }
    // Prepares the answer to a file dialog that a later Command will open: put the name in the
    // entry field, then press the button.
    void ScriptFile(const char *title, const std::string &name, ULONG button = DID_OK) {
        // Static because the script holds a pointer to the text and is played after this function
        // has returned. The next call overwrites it, so a script must have been played before
        // another is prepared.
        static std::string keep;
        keep = name;
        SCRIPTACTION acts[2] = {{SCRIPT_SETTEXT, DID_FILENAME_ED, keep.c_str()}, {SCRIPT_PRESS, button, nullptr}};
        WinScriptDialog(0, title, 2, acts, nullptr, nullptr, 1);
    }
    LONG Count() { return LONGFROMMR(WinSendMsg(tb_, MM_QUERYITEMCOUNT, 0, 0)); }
    HWND tb_ = 0;
    ToolbarInstance *inst_ = nullptr;
};

TEST_F(ContextMenuTest, EntriesFollowWhatIsUnderThePointer) {
    // The commands are 224 for edit, 225 for create and 226 for delete. A spacer can be deleted
    // but has nothing to edit, and with no item under the pointer just creating makes sense.
    struct Case {
        USHORT at;
        bool edit, create, del;
    } cases[] = {{0, false, true, false}, {650, false, true, true}, {1, true, true, true}};
    for (const Case &c : cases) {
        RightClick(c.at);
        EXPECT_EQ(inst_->contextItem, c.at);
        EXPECT_EQ(!Disabled(224), c.edit) << c.at;
        EXPECT_EQ(!Disabled(225), c.create) << c.at;
        EXPECT_EQ(!Disabled(226), c.del) << c.at;
    }
}

TEST_F(ContextMenuTest, DeleteRemovesTheButtonAndTellsTheOwner) {
    RightClick(2);
    notes_.clear();
    Command(226);
    EXPECT_EQ(Codes(TBMN_ITEMREMOVED), (std::vector<USHORT>{2}));
    // Two buttons and the spacer make three items, so two remain.
    EXPECT_EQ(Count(), 2);
    MENUITEM mi{};
    EXPECT_FALSE(WinSendMsg(tb_, MM_QUERYITEM, MPFROM2SHORT(2, TRUE), &mi));
}

TEST_F(ContextMenuTest, StyleFlagsTakeEntriesAway) {
    WinDestroyWindow(tb_);
    // Make assigns toolbar_ again for each toolbar below, so TearDown finds the last one; the zero
    // covers the time until then.
    toolbar_ = 0;
    const ULONG all = TBF_NOCMSEPARATOR | TBF_NOCMSTYLE | TBF_NOCMIMPORT | TBF_NOCMEXPORT | TBF_NOCMDEFAULT |
                      TBF_NOCMEDIT | TBF_NOCMCREATE | TBF_NOCMDELETE;
    tb_ = Make(Buttons({{1, "\tOpen\tred.bmp\t\t\t"}}), TBS_HORIZONTAL, kFramedText | all, 300);
    inst_ = tbm::InstanceOf(tb_);
    // With every entry switched off the menu is empty but still exists, so an owner can add
    // entries of its own to it.
    ASSERT_NE(inst_->contextMenu, 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(inst_->contextMenu, MM_QUERYITEMCOUNT, 0, 0)), 0);
    WinDestroyWindow(tb_);
    tb_ = Make(Buttons({{1, "\tOpen\tred.bmp\t\t\t"}}), TBS_HORIZONTAL, kFramedText | TBF_NOCMIMPORT, 300);
    inst_ = tbm::InstanceOf(tb_);
    // The full menu has eight entries, as the next test shows; taking away import leaves seven,
    // and its command 230 has no position any more.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(inst_->contextMenu, MM_QUERYITEMCOUNT, 0, 0)), 7);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(inst_->contextMenu, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(230, TRUE), 0)), MIT_NONE);
    WinDestroyWindow(tb_);
    tb_ = Make(Buttons({{1, "\tOpen\tred.bmp\t\t\t"}}), TBS_HORIZONTAL, kFramedText | TBF_NOCONTEXTMENU, 300);
    inst_ = tbm::InstanceOf(tb_);
    notes_.clear();
    RightClick(1);
    EXPECT_TRUE(Codes(TBMN_GETCONTEXTMENU).empty());
}

TEST_F(ContextMenuTest, OwnerMenusAndEntriesReachTheOwner) {
    TBMMenuCmd extra[] = {{500, "Owner's entry"}};
    WinSendMsg(tb_, TBMM_ADDMENUCMDS, MPFROMLONG(1), extra);
    // The eight built-in entries and the owner's one.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(inst_->contextMenu, MM_QUERYITEMCOUNT, 0, 0)), 9);
    RightClick(1);
    notes_.clear();
    Command(500);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0].code, TBMN_MENUCMD);
    // The owner gets the command in the low half and the id of the clicked button in the high
    // half, so it can tell which button its entry was chosen for.
    EXPECT_EQ(notes_[0].arg, (ULONG)MAKEULONG(500, 1));
    ULONG gone[] = {500};
    WinSendMsg(tb_, TBMM_REMOVEMENUCMDS, MPFROMLONG(1), gone);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(inst_->contextMenu, MM_QUERYITEMCOUNT, 0, 0)), 8);

    g_ownerMenu = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, client_, HWND_TOP, 9, nullptr, nullptr);
    MENUITEM entry{};
    entry.iPosition = MIT_END;
    entry.afStyle = MIS_TEXT;
    // The owner's menu deliberately uses the id of the built-in delete command.
    entry.id = 226;
    WinSendMsg(g_ownerMenu, MM_INSERTITEM, &entry, (MPARAM) "Owner's delete");
    RightClick(2);
    notes_.clear();
    Command(226);  // even the built-in ids go to the owner while its menu is in use
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0].code, TBMN_MENUCMD);
    EXPECT_EQ(notes_[0].arg, (ULONG)MAKEULONG(226, 2));
    // Nothing was deleted: the command was passed on and not carried out.
    EXPECT_EQ(Count(), 3);
    WinDestroyWindow(g_ownerMenu);
}

TEST_F(ContextMenuTest, ExportAndImportBarFiles) {
    std::string bar = (dir_.path() / "mine.bar").string();
    std::vector<BYTE> before;
    ASSERT_TRUE(tbm::BuildTemplateBuffer(tb_, before));
    // 231 is export and 230 import. The dialog opens inside Command, so its script has to be in
    // place beforehand.
    ScriptFile("Save toolbar as...", bar);
    Command(231);
    std::vector<BYTE> file;
    ASSERT_TRUE(tbm::ReadTemplateFile(bar.c_str(), file));
    EXPECT_EQ(file, before);
    // The directory is remembered with its closing slash and without the file name.
    EXPECT_EQ(inst_->lastToolbarDir, dir_.path().string() + "/");

    // Change the toolbar, then import the file: the buttons come back.
    WinSendMsg(tb_, MM_DELETEITEM, MPFROM2SHORT(1, FALSE), 0);
    ScriptFile("Load toolbar...", bar);
    Command(230);
    std::vector<BYTE> after;
    ASSERT_TRUE(tbm::BuildTemplateBuffer(tb_, after));
    EXPECT_EQ(after, before);

    // A damaged file is refused with a message; the toolbar stays.
    std::vector<BYTE> damaged = file;
    // A single changed byte inside the file, with its length untouched, has to be enough for the
    // file to be refused.
    damaged[10] ^= 0x7F;
    ASSERT_TRUE(tbm::WriteBytesFile((dir_.path() / "bad.bar").c_str(), damaged));
    // Makes the toolbar differ from the file, so that a partial import would show in the
    // comparison with kept.
    WinSendMsg(tb_, MM_DELETEITEM, MPFROM2SHORT(2, FALSE), 0);
    std::vector<BYTE> kept;
    ASSERT_TRUE(tbm::BuildTemplateBuffer(tb_, kept));
    int boxes = 0;
    SCRIPTACTION ok{SCRIPT_PRESS, MBID_OK, nullptr};
    // Presses OK in the message box and counts it through the callback; exactly one message is
    // expected per refused file.
    WinScriptDialog(0, "Toolbar", 1, &ok, [](HWND, PVOID p) { ++*static_cast<int *>(p); }, &boxes, 1);
    ScriptFile("Load toolbar...", (dir_.path() / "bad.bar").string());
    Command(230);
    EXPECT_EQ(boxes, 1);
    ASSERT_TRUE(tbm::BuildTemplateBuffer(tb_, after));
    EXPECT_EQ(after, kept);

    // Cancelling changes neither the buttons nor the remembered directory.
    std::string dirBefore = inst_->lastToolbarDir;
    // The name is typed before Cancel is pressed, so a directory taken over too early would be
    // noticed.
    ScriptFile("Load toolbar...", "/tmp/elsewhere.bar", DID_CANCEL);
    Command(230);
    EXPECT_EQ(inst_->lastToolbarDir, dirBefore);
    ASSERT_TRUE(tbm::BuildTemplateBuffer(tb_, after));
    EXPECT_EQ(after, kept);
}

// A toolbar whose first button (1) has a submenu with buttons 3 and 4.
class SubmenuTest : public ContextMenuTest {
  protected:
    void SetUp() override {
        // Calls the grandparent's SetUp on purpose: the one of ContextMenuTest would create a
        // toolbar without a submenu. Its TearDown and helpers are still used.
        ToolbarTest::SetUp();
        g_helps.clear();
        tb_ = MakeWithSubmenu(TBS_HORIZONTAL);
        ASSERT_NE(tb_, 0u);
    }
    HWND MakeWithSubmenu(ULONG layout) {
        tbm::TemplateMenu items = Buttons({{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"}});
        // Style bit and sub list belong together: the bit says that a submenu follows, the list
        // holds its buttons.
        items.items[0].style |= MIS_SUBMENU;
        items.items[0].sub.push_back(Buttons({{3, "\tFind\tblue.bmp\tCmd: Find\t\t"}, {4, "\tNext\tred.bmp\tCmd: Next\t\t"}}));
        HWND tb = Make(items, layout, kFramedText, 300, 0);
        inst_ = tb ? tbm::InstanceOf(tb) : nullptr;
        MENUITEM mi{};
        // The submenu's window handle comes from the menu item of button 1. If creation fails,
        // sub_ keeps its former value, so callers check the returned handle first.
        if (tb && WinSendMsg(inst_->itemMenu, MM_QUERYITEM, MPFROM2SHORT(1, FALSE), &mi)) sub_ = mi.hwndSubMenu;
        return tb;
    }
    // Returns the live record held by the menu, not a copy, or null if this very menu lacks the
    // id; submenus are not searched. The pointer is good for as long as the button keeps its
    // record.
    const TBMItem *Record(HWND menu, USHORT id) {
        MENUITEM mi{};
        if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) return nullptr;
        return reinterpret_cast<const TBMItem *>(mi.hItem);
    }
    // Offers a key the way the system does before it delivers one: a WM_CHAR packed in a QMSG goes
    // to the item menu with WM_TRANSLATEACCEL.
    MRESULT Key(USHORT fs, USHORT vk) {
        QMSG q{};
        q.hwnd = inst_->itemMenu;
        q.msg = WM_CHAR;
        q.mp1 = MPFROMSHORT(fs);
        q.mp2 = MPFROM2SHORT(0, vk);
        return WinSendMsg(inst_->itemMenu, WM_TRANSLATEACCEL, &q, 0);
    }
    HWND sub_ = 0;
};

TEST_F(SubmenuTest, InsertingIntoASubmenuGivesTakenIdsAFreshOneAndTellsTheOwner) {
    ASSERT_NE(sub_, 0u);
    // The submenu runs a procedure of the toolbar. A plain menu procedure would neither keep ids
    // unique nor tell the owner.
    EXPECT_EQ((PFNWP)WinQueryWindowPtr(sub_, QWP_PFNWP), (PFNWP)tbm::ToolbarSubmenuProc);
    // Id 2 is taken in the top row and id 4 in the submenu itself, so uniqueness must reach across
    // both. Id 40 is free and stays.
    struct Case {
        USHORT wanted;
        bool fresh;
    } cases[] = {{2, true}, {4, true}, {40, false}};
    for (const Case &c : cases) {
        notes_.clear();
        MENUITEM mi{};
        mi.iPosition = MIT_END;
        // MIS_BREAK is requested so that its removal can be checked at the end of the round.
        mi.afStyle = MIS_OWNERDRAW | MIS_BREAK;
        mi.id = c.wanted;
        // Inserting into the submenu directly takes a finished record in hItem, so the text is
        // parsed here first. The picture named in it is loaded by the insertion, as the check of
        // hbm shows.
        mi.hItem = (ULONG_PTR)tbm::ParseItemText("\tMore\tgreen.bmp\tCmd: More\t\t", tbm::kTextFormDelimited);
        LONG pos = LONGFROMMR(WinSendMsg(sub_, MM_INSERTITEM, &mi, nullptr));
        ASSERT_NE(pos, MIT_ERROR) << c.wanted;
        USHORT got = SHORT1FROMMR(WinSendMsg(sub_, MM_ITEMIDFROMPOSITION, MPFROMSHORT((SHORT)pos), 0));
        EXPECT_EQ(got != c.wanted, c.fresh) << c.wanted;
        EXPECT_EQ(Codes(TBMN_ITEMINSERTED), (std::vector<USHORT>{got})) << c.wanted;
        const TBMItem *rec = Record(sub_, got);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->id, got);
        EXPECT_NE(rec->hbm, 0u);
        MENUITEM back{};
        ASSERT_TRUE(WinSendMsg(sub_, MM_QUERYITEM, MPFROM2SHORT(got, FALSE), &back));
        EXPECT_FALSE(back.afStyle & MIS_BREAK);
    }
}

TEST_F(SubmenuTest, RemovingAndReplacingInASubmenuTellTheOwner) {
    notes_.clear();
    // The pointer has to be fetched before the removal, since afterwards the menu can't be asked
    // for it.
    auto *held = const_cast<TBMItem *>(Record(sub_, 4));
    ASSERT_NE(held, nullptr);
    WinSendMsg(sub_, MM_REMOVEITEM, MPFROM2SHORT(4, FALSE), 0);
    EXPECT_EQ(Codes(TBMN_ITEMREMOVED), (std::vector<USHORT>{4}));
    TbMenuFreeItem(held);  // a removed button's record belongs to the caller

    notes_.clear();
    auto *rec3 = const_cast<TBMItem *>(Record(sub_, 3));
    WinSendMsg(sub_, MM_SETITEMHANDLE, MPFROMSHORT(3), 0);
    EXPECT_EQ(Codes(TBMN_ITEMREPLACED), (std::vector<USHORT>{3}));
    // Gives the button its record back, so that it isn't lost and the toolbar is complete again
    // when it is destroyed.
    WinSendMsg(sub_, MM_SETITEMHANDLE, MPFROMSHORT(3), (MPARAM)rec3);
}

TEST_F(SubmenuTest, DeleteFromTheContextMenuOfASubmenuFreesTheButtonThere) {
    // Sets by hand the state that a right-click in the open submenu would leave. With
    // ownerContextMenu at 0 the command is carried out by the toolbar and not passed to the owner.
    inst_->contextTarget = sub_;
    inst_->contextItem = 3;
    inst_->ownerContextMenu = 0;
    notes_.clear();
    Command(226);
    EXPECT_EQ(Codes(TBMN_ITEMREMOVED), (std::vector<USHORT>{3}));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(sub_, MM_QUERYITEMCOUNT, 0, 0)), 1);
    MENUITEM mi{};
    // The search includes submenus, so the id is gone from the whole toolbar, while the top row
    // still has its two items.
    EXPECT_FALSE(WinSendMsg(tb_, MM_QUERYITEM, MPFROM2SHORT(3, TRUE), &mi));
    EXPECT_EQ(Count(), 2);
}

TEST_F(SubmenuTest, ItemRectFallsBackToTheSubmenuOpenInMenuMode) {
    RECTL r{};
    // Button 3 lives in the submenu, and with no submenu open it has no place on the toolbar to
    // report.
    EXPECT_FALSE(WinSendMsg(tb_, TBMM_GETITEMRECT, MPFROMSHORT(3), &r));
    // Makes the toolbar believe that the submenu of button 1 is open, without starting a real menu
    // loop that would need input.
    inst_->menuModeItem = 1;
    RECTL inSub{};
    ASSERT_TRUE(WinSendMsg(sub_, MM_QUERYITEMRECT, MPFROM2SHORT(3, FALSE), &inSub));
    ASSERT_TRUE(WinSendMsg(tb_, TBMM_GETITEMRECT, MPFROMSHORT(3), &r));
    // The answer is in the toolbar's coordinates. A RECTL is two points in a row, so both corners
    // are mapped in one call.
    WinMapWindowPoints(sub_, tb_, reinterpret_cast<PPOINTL>(&inSub), 2);
    EXPECT_EQ(r.xLeft, inSub.xLeft);
    EXPECT_EQ(r.yBottom, inSub.yBottom);
    EXPECT_EQ(r.xRight - r.xLeft, inSub.xRight - inSub.xLeft);
    EXPECT_FALSE(WinSendMsg(tb_, TBMM_GETITEMRECT, MPFROMSHORT(99), &r));
    inst_->menuModeItem = 0;
}

TEST_F(SubmenuTest, SubmenusOpenBesideTheButtonOfAVerticalOrMatrixToolbar) {
    // right and up tell whether the submenu is moved by the button's width and by its height from
    // where the menu would put it.
    struct Case {
        ULONG layout;
        bool right, up;
    } cases[] = {{TBS_HORIZONTAL, false, false}, {TBS_VERTICAL, true, true}, {TBS_MATRIX, true, false}};
    for (const Case &c : cases) {
        WinDestroyWindow(tb_);
        toolbar_ = 0;
        tb_ = MakeWithSubmenu(c.layout);
        ASSERT_NE(tb_, 0u);
        inst_->menuModeItem = 1;
        RECTL r{};
        ASSERT_TRUE(WinSendMsg(inst_->itemMenu, MM_QUERYITEMRECT, MPFROM2SHORT(1, FALSE), &r));
        SWP swp{};
        swp.fl = SWP_MOVE;
        swp.x = 10;
        swp.y = 20;
        // Hidden, as a submenu is in the moment before it opens and is given its position.
        WinShowWindow(sub_, FALSE);
        WinSendMsg(sub_, WM_ADJUSTWINDOWPOS, &swp, 0);
        // For a button w wide and h high, the proposed 10, 20 becomes 10 + w, 20 + h in a vertical
        // toolbar and 10 + w, 20 in a matrix; a horizontal one leaves it alone.
        EXPECT_EQ(swp.x, 10 + (c.right ? r.xRight - r.xLeft : 0)) << c.layout;
        EXPECT_EQ(swp.y, 20 + (c.up ? r.yTop - r.yBottom : 0)) << c.layout;
        inst_->menuModeItem = 0;
    }
}

TEST_F(SubmenuTest, ColoursAndFontsDroppedOnASubmenuGoToTheItemMenu) {
    ULONG colour = 0x336699;
    ASSERT_TRUE(WinSetPresParam(sub_, PP_MENUBACKGROUNDCOLOR, sizeof colour, &colour));
    const char font[] = "12.Courier";
    ASSERT_TRUE(WinSetPresParam(sub_, PP_FONTNAMESIZE, sizeof font, (PVOID)font));
    ULONG got = 0;
    // QPF_NOINHERIT looks at the window itself. Without it an inherited value would pass for one
    // that was set here.
    EXPECT_EQ(WinQueryPresParam(inst_->itemMenu, PP_MENUBACKGROUNDCOLOR, 0, nullptr, sizeof got, &got, QPF_NOINHERIT),
              sizeof got);
    EXPECT_EQ(got, colour);
    char name[32] = "";
    EXPECT_GT(WinQueryPresParam(inst_->itemMenu, PP_FONTNAMESIZE, 0, nullptr, sizeof name, name, QPF_NOINHERIT), 0u);
    EXPECT_STREQ(name, font);
    // The submenu must keep nothing of its own, or it would stop following later changes made to
    // the item menu.
    EXPECT_EQ(WinQueryPresParam(sub_, PP_MENUBACKGROUNDCOLOR, 0, nullptr, sizeof got, &got, QPF_NOINHERIT), 0u);
    EXPECT_EQ(WinQueryPresParam(sub_, PP_FONTNAMESIZE, 0, nullptr, sizeof name, name, QPF_NOINHERIT), 0u);
}

TEST_F(SubmenuTest, F1AsksTheOwnerForHelpOnTheSelectedButton) {
    WinSendMsg(inst_->itemMenu, MM_SELECTITEM, MPFROM2SHORT(2, FALSE), MPFROMSHORT(TRUE));
    ASSERT_EQ(SHORT1FROMMR(WinSendMsg(inst_->itemMenu, MM_QUERYSELITEMID, 0, 0)), 2);
    EXPECT_EQ(LONGFROMMR(Key(KC_VIRTUALKEY, VK_F1)), 0);
    ASSERT_EQ(g_helps.size(), 1u);
    // The help request names the button in the low half and the toolbar's window id, 77 from Make,
    // in the high half.
    EXPECT_EQ(g_helps[0].first, (ULONG)LONGFROMMP(MPFROM2SHORT(2, 77)));
    EXPECT_EQ(g_helps[0].second, 0xD7C2u);
}

TEST_F(SubmenuTest, ShiftF10PopsTheContextMenuAtTheSelectedButton) {
    WinSendMsg(inst_->itemMenu, MM_SELECTITEM, MPFROM2SHORT(2, FALSE), MPFROMSHORT(TRUE));
    // Shift alone (the lone key) and repeats do nothing.
    Key(KC_VIRTUALKEY | KC_SHIFT | KC_LONEKEY, VK_F10);
    Key(KC_VIRTUALKEY | KC_SHIFT | KC_PREVDOWN, VK_F10);
    // Still the initial value, so neither of the two keys above has opened the menu.
    EXPECT_EQ(inst_->contextItem, 0);
    Watchdog dog(20, "context menu");
    // The same steps as in RightClick, needed because the key opens the menu inside the call and
    // it has to be closed by the injected Escape.
    g_clientProc = WinSubclassWindow(inst_->client, EscapeOnOpen);
    EXPECT_EQ(LONGFROMMR(Key(KC_VIRTUALKEY | KC_SHIFT, VK_F10)), 0);
    WinSubclassWindow(inst_->client, g_clientProc);
    PumpPending();
    EXPECT_EQ(inst_->contextItem, 2);
    // The target is the toolbar and not the submenu, since the selected button is in the top row.
    EXPECT_EQ(inst_->contextTarget, tb_);
}

TEST_F(ToolbarTest, TitlesEnterTheirMnemonicsAndTheEditorCanChangeThem) {
    HWND tb = Make(Buttons({{1, "\t~Open\tred.bmp\tCmd: Open\t\t"}, {2, "\tS~ave\tgreen.bmp\tCmd: Save\t\t"},
                            {3, "\tPlain~\tblue.bmp\tCmd: Plain\t\t"}, {4, "\t~open all\tblue.bmp\tCmd: All\t\t"}}),
                   TBS_HORIZONTAL, kFramedText, 300, 0);
    ASSERT_NE(tb, 0u);
    ToolbarInstance *inst = tbm::InstanceOf(tb);
    // The later "o" replaces the earlier one; a "~" at the end marks nothing.
    EXPECT_EQ(tbm::MnemonicItem(inst, 'O'), 4);
    EXPECT_EQ(tbm::MnemonicItem(inst, 'a'), 2);
    // Four titles give two entries: "o", which two buttons share, and "a". The lookup ignores
    // case, as 'O' finds "~open all".
    ASSERT_EQ(inst->mnemonics.size(), 2u);
    for (const ACCEL &a : inst->mnemonics) EXPECT_EQ(a.fs, KC_CHAR | KC_ALT);

    // Removing names the item: another item's entry for the character stays.
    tbm::RemoveMnemonic(inst, "~Open", 1);
    // Button 1 had lost the "o" to button 4, so removing by character alone would have taken the
    // wrong entry.
    EXPECT_EQ(tbm::MnemonicItem(inst, 'o'), 4);
    tbm::RemoveMnemonic(inst, "S~ave", 2);
    EXPECT_EQ(tbm::MnemonicItem(inst, 'a'), 0);

    // The table holds 101 entries; a new character beyond them is not entered.
    inst->mnemonics.clear();
    // Fills the table with 101 different characters, 0x80 to 0xE4, for the ids 100 to 200.
    for (int i = 0; i < 101; ++i) {
        char title[3] = {'~', (char)(0x80 + i), 0};
        ASSERT_TRUE(tbm::EnterMnemonic(inst, title, (USHORT)(100 + i)));
    }
    EXPECT_FALSE(tbm::EnterMnemonic(inst, "~x", 5));
    EXPECT_EQ(tbm::MnemonicItem(inst, 'x'), 0);
    // The character is in the table already, so its entry is changed in place and the size stays
    // at 101 even though the table is full.
    EXPECT_TRUE(tbm::EnterMnemonic(inst, "~\x80", 7));  // replacing still works
    EXPECT_EQ(tbm::MnemonicItem(inst, '\x80'), 7);
    EXPECT_EQ(inst->mnemonics.size(), 101u);

    // Buttons from a template replace the table with their own.
    tbm::Template t;
    t.menu = Buttons({{8, "\t~Find\tred.bmp\tCmd: Find\t\t"}});
    std::vector<BYTE> bytes;
    ASSERT_TRUE(tbm::SerializeTemplate(t, bytes));
    ASSERT_TRUE(tbm::ReplaceItemsFromTemplate(tb, bytes.data(), bytes.size()));
    // Nothing of the 101 old entries may remain, or Alt with one of those characters would choose
    // a button that is gone.
    EXPECT_EQ(inst->mnemonics.size(), 1u);
    EXPECT_EQ(tbm::MnemonicItem(inst, 'f'), 8);
}

}  // namespace

namespace {

// Reads the window's own style bit. WinIsWindowVisible would also be false because of a hidden
// parent and couldn't show that the inner windows were hidden themselves.
bool StyleVisible(HWND hwnd) { return (WinQueryWindowULong(hwnd, QWL_STYLE) & WS_VISIBLE) != 0; }

TEST_F(ToolbarTest, InnerWindowsFollowShowingAndArePlacedAtOnceForANewSize) {
    HWND tb = Make(Buttons({{1, "\tOpen\tred.bmp\tCmd: Open\t\t"}, {2, "\tSave\tgreen.bmp\tCmd: Save\t\t"}}),
                   TBS_HORIZONTAL, kFramedText, 300, 0);
    ASSERT_NE(tb, 0u);
    ToolbarInstance *inst = tbm::InstanceOf(tb);
    WinShowWindow(tb, FALSE);
    for (HWND w : {inst->scrollBar, inst->client, inst->itemMenu}) EXPECT_FALSE(StyleVisible(w));
    WinShowWindow(tb, TRUE);
    for (HWND w : {inst->scrollBar, inst->client, inst->itemMenu}) EXPECT_TRUE(StyleVisible(w));

    // Asked to take a new size, the toolbar places its scroll bar for it before it changes;
    // an activation in the request is taken out of it.
    SWP was = WindowPos(tb);
    // The request is sent as a message and not made through WinSetWindowPos, so the toolbar's
    // reaction can be seen before any change of size takes place.
    SWP req{};
    req.fl = SWP_SIZE | SWP_ACTIVATE;
    req.cx = 120;
    req.cy = was.cy;
    req.hwnd = tb;
    WinSendMsg(tb, WM_ADJUSTWINDOWPOS, &req, 0);
    EXPECT_EQ(WindowPos(inst->scrollBar).cx, 120);
    // The toolbar still has its old width while the scroll bar already has the new 120. The size
    // flag stays in the request, so the change itself can go on.
    EXPECT_EQ(WindowPos(tb).cx, was.cx);
    EXPECT_EQ(req.fl & SWP_ACTIVATE, 0u);
    EXPECT_EQ(req.fl & SWP_SIZE, (ULONG)SWP_SIZE);

    // 0x3010 is none of the toolbar's messages.
    notes_.clear();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tb, 0x3010, MPFROMLONG(1), MPFROMLONG(2))), 0);
    EXPECT_TRUE(notes_.empty());
}

}  // namespace
