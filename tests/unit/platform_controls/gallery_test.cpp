// The control gallery: one dialog with a menu bar and every standard control of this folder
// (combination box and spin button among them), driven a little by keyboard and mouse, then
// pictured. The pictures are compared with the references in tests/fixtures/platform_controls
// (QUILLET_UPDATE_PICTURES=1 writes them anew) and are left in the pictures directory for a person.
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ctltest.h"
#include "support/pictures.h"

namespace {

class Gallery : public CtlTest {
  protected:
    HWND Add(PCSZ cls, PCSZ text, ULONG style, LONG x, LONG y, LONG cx, LONG cy, ULONG id, PVOID ctl = nullptr) {
        return WinCreateWindow(client_, cls, text, WS_VISIBLE | style, x, y, cx, cy, client_, HWND_BOTTOM, id, ctl,
                               nullptr);
    }
    std::string Picture(const char *name) { return PicturesDir() + "/" + name + ".png"; }
    HWND frame_ = 0, client_ = 0;
};

MRESULT GalleryClient(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, SYSCLR_DIALOGBACKGROUND);
        WinEndPaint(hps);
        return nullptr;
    }
    return OwnerProc(hwnd, msg, mp1, mp2);
}

}  // namespace

TEST_F(Gallery, EveryControlInOneDialogLooksLikeADesktopDialog) {
    Watchdog dog(30, "gallery");
    WinRegisterClass(0, "GalleryClient", GalleryClient, CS_SIZEREDRAW, 8);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_SIZEBORDER | FCF_VERTSCROLL;
    frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "GalleryClient", "Control gallery", 0, 0, 1, &client_);
    ASSERT_NE(frame_, 0u);
    auto tmpl = MenuTemplate({
        {MIS_TEXT, 0, 10, "~File", {{MIS_TEXT, 0, 11, "~Open...\tCtrl+O", {}}, {MIS_SEPARATOR, 0, 0, "", {}},
                                     {MIS_TEXT, 0, 12, "E~xit\tF3", {}}}},
        {MIS_TEXT, 0, 20, "~Edit", {{MIS_TEXT, MIA_DISABLED, 21, "~Copy\tCtrl+Ins", {}},
                                     {MIS_TEXT, MIA_CHECKED, 22, "~Word wrap", {}}}},
        {MIS_TEXT, 0, 30, "~View", {{MIS_TEXT, 0, 31, "~Threads", {}}}},
        {MIS_TEXT | MIS_HELP, 0, 40, "~Help", {}},
    });
    WinCreateMenu(frame_, tmpl.data());
    WinSetWindowPos(frame_, HWND_TOP, 40, 160, 520, 420, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ZORDER);
    HWND vs = WinWindowFromID(frame_, FID_VERTSCROLL);
    WinSendMsg(vs, SBM_SETSCROLLBAR, MPFROMSHORT(30), MPFROM2SHORT(0, 100));
    WinSendMsg(vs, SBM_SETTHUMBSIZE, MPFROM2SHORT(20, 120), nullptr);
    // Left column: labelled entry fields, a group of radio buttons and check boxes.
    Add(WC_STATIC, "~Name:", SS_TEXT | DT_LEFT | DT_VCENTER, 12, 320, 70, 22, 100);
    HWND name = Add(WC_ENTRYFIELD, "Arthur Dent", ES_MARGIN | WS_TABSTOP | WS_GROUP, 84, 320, 160, 22, 101);
    Add(WC_STATIC, "~Password:", SS_TEXT | DT_LEFT | DT_VCENTER, 12, 292, 70, 22, 102);
    HWND pw = Add(WC_ENTRYFIELD, "", ES_MARGIN | ES_UNREADABLE | WS_TABSTOP, 84, 292, 160, 22, 103);
    WinSetWindowText(pw, "towel42");
    Add(WC_STATIC, "Encoding", SS_GROUPBOX, 12, 170, 232, 112, 104);
    HWND r1 = Add(WC_BUTTON, "~UUEncode", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 24, 238, 200, 20, 105);
    Add(WC_BUTTON, "Base~64", BS_AUTORADIOBUTTON, 24, 216, 200, 20, 106);
    HWND q = Add(WC_BUTTON, "~Quoted printable", BS_AUTORADIOBUTTON, 24, 194, 200, 20, 107);
    WinSendMsg(r1, BM_SETCHECK, MPFROMSHORT(1), nullptr);
    HWND c1 = Add(WC_BUTTON, "~Break into parts", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 12, 140, 220, 20, 108);
    HWND c2 = Add(WC_BUTTON, "Include ~body", BS_AUTO3STATE | WS_TABSTOP, 12, 118, 220, 20, 109);
    WinSendMsg(c2, BM_SETCHECK, MPFROMSHORT(2), nullptr);
    Add(WC_BUTTON, "Disabled option", BS_AUTOCHECKBOX | WS_DISABLED, 12, 96, 220, 20, 110);
    Add(WC_STATIC,
        "Long labels wrap at word boundaries over as many lines as the static is high.",
        SS_TEXT | DT_LEFT | DT_WORDBREAK, 12, 42, 232, 54, 111);
    // Right column: a list box with a selection, a horizontal scroll bar, frames and buttons.
    Add(WC_STATIC, "~Groups:", SS_TEXT | DT_LEFT | DT_VCENTER, 260, 320, 200, 22, 120);
    HWND lb = Add(WC_LISTBOX, "", LS_EXTENDEDSEL | WS_TABSTOP | WS_GROUP, 260, 180, 210, 140, 121);
    for (const char *g : {"comp.os.os2.apps", "comp.os.os2.misc", "comp.os.os2.programmer.misc", "alt.folklore.computers",
                          "news.software.readers", "rec.arts.books", "sci.space.news", "uk.local.london"})
        WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), (MPARAM)g);
    WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));
    Add(WC_SCROLLBAR, "", SBS_HORZ, 260, 150, 210, 16, 122);
    WinSendMsg(WinWindowFromID(client_, 122), SBM_SETSCROLLBAR, MPFROMSHORT(60), MPFROM2SHORT(0, 100));
    Add(WC_STATIC, "", SS_HALFTONERECT, 260, 120, 60, 20, 123);
    Add(WC_STATIC, "", SS_FGNDFRAME, 330, 120, 60, 20, 124);
    Add(WC_STATIC, "Right", SS_TEXT | DT_RIGHT | DT_VCENTER, 400, 120, 70, 20, 125);
    // A drop-down list of servers and a spin button for a line count.
    Add(WC_STATIC, "~Server:", SS_TEXT | DT_LEFT | DT_VCENTER, 260, 88, 58, 22, 127);
    HWND combo = Add(WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP, 320, 0, 150, 110, 128);
    for (const char *srv : {"news.example.com (Home)", "news.eternal-september.org", "nntp.aioe.org (Backup)"})
        WinSendMsg(combo, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)srv);
    WinSendMsg(combo, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    Add(WC_STATIC, "~Lines:", SS_TEXT | DT_LEFT | DT_VCENTER, 260, 56, 58, 22, 129);
    HWND spin = Add(WC_SPINBUTTON, "", SPBS_MASTER | SPBS_NUMERICONLY | SPBS_JUSTRIGHT | WS_TABSTOP | WS_GROUP, 320, 56,
                    80, 22, 130);
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(65535), MPFROMLONG(1));
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(4999), nullptr);
    Add(WC_BUTTON, "OK", BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_GROUP, 260, 12, 66, 26, DID_OK);
    Add(WC_BUTTON, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 332, 12, 66, 26, DID_CANCEL);
    Add(WC_BUTTON, "Help", BS_PUSHBUTTON | BS_HELP | WS_TABSTOP, 404, 12, 66, 26, 998);
    Add(WC_BUTTON, "Disabled", BS_PUSHBUTTON | WS_DISABLED, 12, 12, 80, 26, 126);
    WinSetActiveWindow(HWND_DESKTOP, frame_);
    PumpPending();
    // A little use: the name field gets the focus and the cursor goes to its end; the quoted
    // printable button is clicked; space ticks the check box.
    WinSetFocus(HWND_DESKTOP, name);
    Key(VK_END);
    PumpPending();
    SWP swp;
    WinQueryWindowPos(q, &swp);
    POINTL p{8, swp.cy / 2};
    WinMapWindowPoints(q, HWND_DESKTOP, &p, 1);
    WinInjectMouse(WM_BUTTON1DOWN, p.x, p.y, 0);
    PumpPending();
    WinInjectMouse(WM_BUTTON1UP, p.x, p.y, 0);
    PumpPending();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(q, BM_QUERYCHECK, nullptr, nullptr)), 1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(r1, BM_QUERYCHECK, nullptr, nullptr)), 0);
    WinSendMsg(c1, BM_CLICK, nullptr, nullptr);
    // The spin button's up arrow is clicked once: 5000.
    WinQueryWindowPos(spin, &swp);
    POINTL up{swp.cx - 4, swp.cy - 4};
    WinMapWindowPoints(spin, HWND_DESKTOP, &up, 1);
    // Press and release go in together: holding the arrow repeats after a delay, and a loaded
    // machine may take longer than that between two pumps.
    WinInjectMouse(WM_BUTTON1DOWN, up.x, up.y, 0);
    WinInjectMouse(WM_BUTTON1UP, up.x, up.y, 0);
    PumpPending();
    LONG lines = 0;
    WinSendMsg(spin, SPBM_QUERYVALUE, &lines, MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    EXPECT_EQ(lines, 5000);
    WinSetFocus(HWND_DESKTOP, name);
    PumpPending();
    std::string shot = Picture("gallery");
    ASSERT_TRUE(WinWriteWindowPNG(frame_, shot.c_str()));
    EXPECT_TRUE(MatchesReferencePicture(shot, "gallery"));
    // The File menu dropped down from the menu bar, pictured on the desktop.
    HWND bar = WinWindowFromID(frame_, FID_MENU);
    std::string desk = Picture("gallery_menu");
    g_rec.hook = [&](HWND, ULONG msg, MPARAM mp1, MPARAM, MRESULT &) {
        if (msg == WM_INITMENU && SHORT1FROMMP(mp1) == 10) {
            Key(VK_DOWN);
            WinPostMsg(client_, WM_USER + 7, nullptr, nullptr);
        }
        if (msg == WM_USER + 7) {
            WinWriteDesktopPNG(desk.c_str());
            Key(VK_ESC, 0x1b);
            Key(VK_ESC, 0x1b);
        }
        return false;
    };
    WinSetDesktopSize(640, 600);
    Char('f', KC_ALT);
    PumpPending();
    g_rec.hook = nullptr;
    EXPECT_TRUE(std::filesystem::exists(desk));
    EXPECT_TRUE(MatchesReferencePicture(desk, "gallery_menu"));
    // The server list dropped by keyboard under its field, the second server chosen.
    WinSetFocus(HWND_DESKTOP, combo);
    Key(VK_DOWN, 0, KC_ALT);
    Key(VK_DOWN);
    PumpPending();
    ASSERT_TRUE(WinSendMsg(combo, CBM_ISLISTSHOWING, nullptr, nullptr));
    std::string dropped = Picture("gallery_combo");
    ASSERT_TRUE(WinWriteDesktopPNG(dropped.c_str()));
    EXPECT_TRUE(MatchesReferencePicture(dropped, "gallery_combo"));
    Enter();
    PumpPending();
    EXPECT_FALSE(WinSendMsg(combo, CBM_ISLISTSHOWING, nullptr, nullptr));
    (void)bar;
    WinDestroyWindow(frame_);
}
