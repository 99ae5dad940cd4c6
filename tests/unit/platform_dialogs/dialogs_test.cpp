// The dialog manager and message boxes: dialogs from binary templates with WM_INITDLG and its
// creation data, the keyboard interface (Tab, Backtab, Enter for the default button, Esc,
// mnemonics, tab stops and groups of controls), message boxes answered by the scripted user,
// and pictures of both.
#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <pm/gpi.h>

#include "support/ctlinput.h"
#include "support/dlgtemplate.h"
#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/winfixture.h"

namespace {

constexpr ULONG ID_NAME = 101, ID_MAIL = 102;

std::vector<BYTE> AskTemplate() {
    return DialogTemplate({kDlgFrame, "Ask", FS_DLGBORDER, 20, 20, 160, 90, 77},
                          {
                              {kDlgStatic, "~Name:", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER, 6, 60, 40, 10, 200},
                              {kDlgEntry, "", WS_VISIBLE | WS_TABSTOP | ES_MARGIN, 50, 60, 100, 10, ID_NAME},
                              {kDlgStatic, "~Mail:", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER, 6, 40, 40, 10, 201},
                              {kDlgEntry, "", WS_VISIBLE | WS_TABSTOP | ES_MARGIN, 50, 40, 100, 10, ID_MAIL},
                              {kDlgButton, "OK", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT, 6, 6, 40, 14, DID_OK},
                              {kDlgButton, "Cancel", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 52, 6, 40, 14, DID_CANCEL},
                          },
                          FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER);
}

std::vector<std::string> g_focusTrail;
void *g_initParam = nullptr;

MRESULT AskProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) {
        g_initParam = mp2;
        WinSetDlgItemText(hwnd, ID_NAME, "preset");
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

std::string FocusId() { return std::to_string(WinQueryWindowUShort(WinQueryFocus(HWND_DESKTOP), QWS_ID)); }

class Dialogs : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        g_focusTrail.clear();
        tmpl_ = AskTemplate();
    }
    std::vector<BYTE> tmpl_;
};

}  // namespace

TEST_F(Dialogs, InitDialogGetsCreationDataAndItemsComeFromTheTemplate) {
    int data = 0;
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, AskProc, (PDLGTEMPLATE)tmpl_.data(), &data);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(g_initParam, &data);
    char buf[64];
    WinQueryDlgItemText(dlg, ID_NAME, sizeof buf, buf);
    EXPECT_STREQ(buf, "preset");
    EXPECT_NE(WinWindowFromID(dlg, DID_OK), 0u);
    EXPECT_NE(WinWindowFromID(dlg, FID_TITLEBAR), 0u);
    char cls[16];
    WinQueryClassName(WinWindowFromID(dlg, ID_MAIL), sizeof cls, cls);
    EXPECT_STREQ(cls, "#6");
    // Dialog units became pixels by the dialog font: the frame is 160 x 90 units.
    SWP swp;
    WinQueryWindowPos(dlg, &swp);
    POINTL du{160, 90};
    WinMapDlgPoints(dlg, &du, 1, TRUE);
    EXPECT_EQ(swp.cx, du.x);
    EXPECT_EQ(swp.cy, du.y);
    WinDestroyWindow(dlg);
}

TEST_F(Dialogs, TabAndBacktabWalkTheTabStopsAndEnterPressesTheDefaultButton) {
    Watchdog dog(20, "dialog keyboard");
    WinScriptDialog(0, "Ask", 0, nullptr, [](HWND, PVOID) {
        // The loop runs these in order; focus is recorded between them by the posted probes.
        g_focusTrail.push_back(FocusId());
        InjectKey(VK_TAB);
    }, nullptr, 1);
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
        if (m == WM_CHAR && !(SHORT1FROMMP(a) & KC_KEYUP)) {
            MRESULT r = WinDefDlgProc(h, m, a, b);
            g_focusTrail.push_back(FocusId());
            if (g_focusTrail.size() < 5)
                InjectKey(VK_TAB);
            else if (g_focusTrail.size() < 8)
                InjectKey(VK_BACKTAB);
            else if (g_focusTrail.size() == 8)
                InjectKey(VK_ENTER, '\r');
            return r;
        }
        return WinDefDlgProc(h, m, a, b);
    }, (PDLGTEMPLATE)tmpl_.data(), nullptr);
    ASSERT_NE(dlg, 0u);
    ULONG result = WinProcessDlg(dlg);
    EXPECT_EQ(result, (ULONG)DID_OK);
    // From the first tab stop forward round the ring and back; Enter in an entry field
    // presses the default button.
    EXPECT_EQ(g_focusTrail, (std::vector<std::string>{"101", "102", "1", "2", "101", "2", "1", "102", "102"}));
    WinDestroyWindow(dlg);
}

TEST_F(Dialogs, KeyboardNavigationInADialogVisitsTabStopsAndGroups) {
    Watchdog dog(20, "dialog navigation");
    // A dialog made in code: entry, check box, a radio group and two push buttons.
    std::vector<BYTE> tmpl = DialogTemplate({kDlgFrame, "", FS_DLGBORDER, 0, 0, 200, 120, 900}, {}, 0);
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, WinDefDlgProc, (PDLGTEMPLATE)tmpl.data(), nullptr);
    ASSERT_NE(dlg, 0u);
    auto mk = [&](PCSZ cls, PCSZ text, ULONG style, LONG y, ULONG id) {
        return WinCreateWindow(dlg, cls, text, WS_VISIBLE | style, 10, y, 150, 20, dlg, HWND_BOTTOM, id, nullptr, nullptr);
    };
    HWND ef = mk(WC_ENTRYFIELD, "", WS_TABSTOP | WS_GROUP | ES_MARGIN, 150, 101);
    HWND chk = mk(WC_BUTTON, "~Verbose", WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 125, 102);
    HWND r1 = mk(WC_BUTTON, "~One", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 100, 103);
    HWND r2 = mk(WC_BUTTON, "~Two", BS_AUTORADIOBUTTON, 80, 104);
    HWND ok = mk(WC_BUTTON, "OK", WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT, 10, DID_OK);
    (void)r2;
    WinShowWindow(dlg, TRUE);
    WinSetFocus(HWND_DESKTOP, ef);
    std::vector<USHORT> trail;
    auto step = [&](USHORT vk, USHORT ch = 0, USHORT extra = 0) {
        InjectKey(vk, ch, extra);
        PumpPending();
        trail.push_back(WinQueryWindowUShort(WinQueryFocus(HWND_DESKTOP), QWS_ID));
    };
    step(VK_TAB);
    step(VK_TAB);
    step(VK_DOWN);  // within the radio group: Two, checked
    step(VK_TAB);
    step(VK_BACKTAB);      // back into the radio group: on its checked button, Two
    step(0, 'v', KC_ALT);  // the mnemonic presses the check box
    EXPECT_EQ(trail, (std::vector<USHORT>{102, 103, 104, DID_OK, 104, 102}));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(r2, BM_QUERYCHECK, nullptr, nullptr)), 1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(r1, BM_QUERYCHECK, nullptr, nullptr)), 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(chk, BM_QUERYCHECK, nullptr, nullptr)), 1);
    (void)ok;
    WinDestroyWindow(dlg);
}

TEST_F(Dialogs, EscapeCancelsAndMnemonicFocusesTheItemAfterItsLabel) {
    Watchdog dog(20, "escape and mnemonic");
    std::string afterMnemonic;
    WinScriptDialog(0, "Ask", 0, nullptr, [](HWND, PVOID user) {
        auto *out = (std::string *)user;
        WinInjectKey(KC_CHAR | KC_ALT, 0x32, 'm', 0);
        // A posted probe reads the focus after the key was handled, then Esc.
        WinPostMsg(WinQueryActiveWindow(HWND_DESKTOP), WM_USER + 50, (MPARAM)out, nullptr);
    }, &afterMnemonic, 1);
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
        if (m == WM_USER + 50) {
            *(std::string *)a = FocusId();
            InjectKey(VK_ESC, 0x1b);
            return nullptr;
        }
        return WinDefDlgProc(h, m, a, b);
    }, (PDLGTEMPLATE)tmpl_.data(), nullptr);
    EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_CANCEL);
    EXPECT_EQ(afterMnemonic, "102");
    WinDestroyWindow(dlg);
}

TEST_F(Dialogs, ScriptedUserFillsFieldsAndPressesAButton) {
    Watchdog dog(20, "scripted dialog");
    SCRIPTACTION steps[] = {{SCRIPT_SETTEXT, ID_MAIL, "me@example.org"}, {SCRIPT_PRESS, DID_OK, nullptr}};
    WinScriptDialog(0, "Ask", 2, steps, nullptr, nullptr, 1);
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, AskProc, (PDLGTEMPLATE)tmpl_.data(), nullptr);
    EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_OK);
    char buf[64];
    WinQueryDlgItemText(dlg, ID_MAIL, sizeof buf, buf);
    EXPECT_STREQ(buf, "me@example.org");
    WinDestroyWindow(dlg);
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
}

TEST_F(Dialogs, MessageBoxAnswersWithThePressedButtonAndUnansweredTakesTheDefault) {
    Watchdog dog(20, "message boxes");
    SCRIPTACTION no{SCRIPT_PRESS, MBID_NO, nullptr};
    WinScriptDialog(0, "Question", 1, &no, nullptr, nullptr, 1);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "Delete it?", "Question", 0, MB_YESNO | MB_QUERY), (ULONG)MBID_NO);
    // Nobody scripted this one: its default button (the second) answers, and it is counted.
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "Retry?", "Unscripted", 0, MB_RETRYCANCEL | MB_DEFBUTTON2),
              (ULONG)MBID_CANCEL);
    char last[32];
    EXPECT_EQ(WinScriptQueryUnanswered(last, sizeof last), 1u);
    EXPECT_STREQ(last, "Unscripted");
    // Esc in a box with Cancel is Cancel; in a question without one it is No.
    struct {
        ULONG style, answer;
    } escCases[] = {{MB_OKCANCEL, MBID_CANCEL},
                    {MB_YESNOCANCEL, MBID_CANCEL},
                    {MB_YESNO | MB_QUERY, MBID_NO},
                    {MB_YESNO | MB_DEFBUTTON1, MBID_NO},
                    {MB_OK, MBID_OK}};
    for (const auto &c : escCases) {
        WinScriptDialog(0, "Esc", 0, nullptr, [](HWND, PVOID) { InjectKey(VK_ESC, 0x1b); }, nullptr, 1);
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "Go?", "Esc", 0, c.style), c.answer) << c.style;
    }
}

TEST_F(Dialogs, MessageBoxFromAThreadWithoutQueueStillWorks) {
    Watchdog dog(20, "box without queue");
    SCRIPTACTION ok{SCRIPT_PRESS, MBID_OK, nullptr};
    WinScriptDialog(0, "Lonely", 1, &ok, nullptr, nullptr, 1);
    ULONG r = 0;
    std::thread t([&] { r = WinMessageBox(HWND_DESKTOP, 0, "Hello", "Lonely", 0, MB_OK | MB_INFORMATION); });
    t.join();
    EXPECT_EQ(r, (ULONG)MBID_OK);
}

TEST_F(Dialogs, ADialogAControlAndAMessageBoxLookRight) {
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, AskProc, (PDLGTEMPLATE)tmpl_.data(), nullptr);
    WinShowWindow(dlg, TRUE);
    EXPECT_TRUE(MatchesReferenceWindow(dlg, "ask_dialog"));
    // The picture is the whole frame, and a picture of one control is its part of the dialog.
    cairo_surface_t *png = cairo_image_surface_create_from_png((PicturesDir() + "/ask_dialog.png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    SWP swp = WindowPos(dlg);
    EXPECT_EQ(cairo_image_surface_get_width(png), swp.cx);
    EXPECT_EQ(cairo_image_surface_get_height(png), swp.cy);
    cairo_surface_destroy(png);
    EXPECT_TRUE(MatchesReferenceWindow(WinWindowFromID(dlg, DID_OK), "ok_button"));
    WinDestroyWindow(dlg);
    // A box, pictured by the scripted user before it answers, alone and on the desktop.
    static ::testing::AssertionResult box = ::testing::AssertionFailure(), desk = ::testing::AssertionFailure();
    WinScriptDialog(0, "Picture", 0, nullptr, [](HWND hwndBox, PVOID) {
        box = MatchesReferenceWindow(hwndBox, "error_box");
        std::string desktop = PicturesDir() + "/error_box_desktop.png";
        desk = WinWriteDesktopPNG(desktop.c_str()) ? MatchesReferencePicture(desktop, "error_box_desktop")
                                                     : ::testing::AssertionFailure() << "no desktop picture";
        WinPostMsg(hwndBox, WM_COMMAND, MPFROMSHORT(MBID_OK), nullptr);
    }, nullptr, 1);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "The article could not be saved.", "Picture", 0, MB_OK | MB_ERROR),
              (ULONG)MBID_OK);
    EXPECT_TRUE(box);
    EXPECT_TRUE(desk);
}

namespace {

std::vector<std::string> g_behind;  // what reached the window behind the dialog

MRESULT BehindProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP)) g_behind.push_back("char " + std::to_string(SHORT1FROMMP(mp2)));
    if (msg == WM_SETFOCUS && SHORT1FROMMP(mp2)) g_behind.push_back("focus");
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct Behind {
    HWND frame = 0, client = 0, status = 0;
    std::vector<std::string> focusAfter;  // which window had the focus after each attempt
    std::string typed;
    std::vector<std::string> behindMeanwhile;
};

}  // namespace

TEST_F(Dialogs, NothingBehindAModalDialogTakesTheFocusOrItsKeys) {
    // A window whose modal dialog is up cannot be used: whatever tries to activate it or to give
    // it the focus (a layout showing a child with SWP_ACTIVATE, a click, the desktop activating
    // it) activates the dialog instead, and keys typed meanwhile go to the dialog's field.
    Watchdog dog(20, "focus behind a modal dialog");
    g_behind.clear();
    WinRegisterClass(hab_, "Behind", BehindProc, 0, 0);
    Behind b;
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
    b.frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Behind", "Behind", 0, 0, 0, &b.client);
    ASSERT_TRUE(b.frame);
    WinSetWindowPos(b.frame, HWND_TOP, 10, 10, 500, 400, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    b.status = WinCreateWindow(b.client, "Behind", "", 0, 0, 0, 100, 20, b.client, HWND_TOP, 7, nullptr, nullptr);
    WinSetFocus(HWND_DESKTOP, b.client);
    g_behind.clear();
    WinScriptDialog(0, "Ask", 0, nullptr, [](HWND dlg, PVOID user) {
        auto *b = (Behind *)user;
        auto where = [dlg] {
            HWND f = WinQueryFocus(HWND_DESKTOP);
            return WinIsChild(f, dlg) || f == dlg ? std::string("dialog") : std::to_string(f);
        };
        WinSetWindowPos(b->status, 0, 0, 0, 120, 20, SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
        b->focusAfter.push_back(where());
        WinSetActiveWindow(HWND_DESKTOP, b->frame);
        b->focusAfter.push_back(where());
        WinSetFocus(HWND_DESKTOP, b->client);
        b->focusAfter.push_back(where());
        // The user types; the probe after the keys reads the field and ends the dialog.
        WinInjectKey(KC_CHAR, 0x1e, 'a', 0);
        WinInjectKey(KC_CHAR, 0x30, 'b', 0);
        WinPostMsg(dlg, WM_USER + 51, user, nullptr);
    }, &b, 1);
    HWND dlg = WinCreateDlg(HWND_DESKTOP, b.client, [](HWND h, ULONG m, MPARAM a, MPARAM p2) -> MRESULT {
        if (m == WM_USER + 51) {
            char text[64] = "";
            WinQueryDlgItemText(h, ID_NAME, sizeof text, text);
            ((Behind *)a)->typed = text;
            ((Behind *)a)->behindMeanwhile = g_behind;
            InjectKey(VK_ESC, 0x1b);
            return nullptr;
        }
        return WinDefDlgProc(h, m, a, p2);
    }, (PDLGTEMPLATE)tmpl_.data(), nullptr);
    EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_CANCEL);
    EXPECT_EQ(b.focusAfter, (std::vector<std::string>{"dialog", "dialog", "dialog"}));
    EXPECT_EQ(b.typed, "ab");
    EXPECT_EQ(b.behindMeanwhile, std::vector<std::string>{});
    // Closed, the dialog hands the activation back to its owner's frame.
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), b.frame);
    WinDestroyWindow(dlg);
    WinDestroyWindow(b.frame);
}

// A box ends with the user back in the window they were in: a box the main window owns, shown
// while another window was active, leaves that window active and in front of its owner. When
// that window went away meanwhile, the owner takes the activation.
TEST_F(Dialogs, ABoxGivesTheActivationBackToTheWindowActiveBeforeIt) {
    Watchdog dog(20, "activation after a box");
    struct Case {
        const char *name;
        bool mainActive;    // else the other window was active when the box came
        bool ownedByOther;  // else the main window owns the box
        bool otherGoes;     // the other window is destroyed while the box is up
        bool mainAfter;     // else the other window is active afterwards
    } cases[] = {
        {"the main window's box over the other window", false, false, false, false},
        {"the main window's box over itself", true, false, false, true},
        {"the other window closed meanwhile", false, false, true, true},
        {"the other window's box over the main window", true, true, false, true},
    };
    // The top-level window of the two that lies in front.
    auto front = [](HWND a, HWND b) {
        for (HWND w = WinQueryWindow(HWND_DESKTOP, QW_TOP); w; w = WinQueryWindow(w, QW_NEXT))
            if (w == a || w == b) return w;
        return HWND(0);
    };
    const PFNSCRIPT otherGoes = [](HWND, PVOID other) { WinDestroyWindow(*(HWND *)other); };
    WinRegisterClass(hab_, "Plain", WinDefWindowProc, 0, 0);
    for (const Case &c : cases) {
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
        HWND mainClient = 0, otherClient = 0;
        HWND main = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Plain", "Main", 0, 0, 0, &mainClient);
        HWND other = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Plain", "Other", 0, 0, 0, &otherClient);
        ASSERT_TRUE(main && other) << c.name;
        WinSetWindowPos(main, HWND_TOP, 10, 10, 400, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        WinSetWindowPos(other, HWND_TOP, 60, 60, 400, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        WinSetActiveWindow(HWND_DESKTOP, c.mainActive ? main : other);
        SCRIPTACTION ok{SCRIPT_PRESS, MBID_OK, nullptr};
        WinScriptDialog(0, "Note", 1, &ok, c.otherGoes ? otherGoes : nullptr, &other, 1);
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, c.ownedByOther ? otherClient : mainClient, "Done.", "Note", 0, MB_OK),
                  (ULONG)MBID_OK)
            << c.name;
        const HWND expected = c.mainAfter ? main : other;
        EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), expected) << c.name;
        if (!c.otherGoes) EXPECT_EQ(front(main, other), expected) << c.name;
        WinDestroyWindow(main);
        if (WinIsWindow(hab_, other)) WinDestroyWindow(other);
    }
}

// A one-line entry field of a dialog (eight dialog units, one line of the dialog's font, with a
// margin) shows capitals with accents and the descenders of g, p and q whole: row by row, the
// letters' ink is what the same text shows in a field of twice the height.
TEST_F(Dialogs, ALineHighEntryFieldShowsAccentedCapitalsAndDescendersWhole) {
    const char *text = "\xC3\x84\xC3\x89\xC3\x8Egpq \xC3\x84gypq";  // ÄÉÎgpq Ägypq
    std::vector<BYTE> tmpl = DialogTemplate({kDlgFrame, "Fields", FS_DLGBORDER, 20, 20, 160, 70, 78},
                                            {
                                                {kDlgStatic, "Line:", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER, 6, 44, 30, 8, 200},
                                                {kDlgEntry, text, WS_VISIBLE | ES_MARGIN, 40, 44, 110, 8, ID_NAME},
                                                {kDlgStatic, "Tall:", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER, 6, 14, 30, 8, 201},
                                                {kDlgEntry, text, WS_VISIBLE | ES_MARGIN, 40, 10, 110, 16, ID_MAIL},
                                            },
                                            FCF_TITLEBAR | FCF_DLGBORDER);
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, WinDefDlgProc, (PDLGTEMPLATE)tmpl.data(), nullptr);
    ASSERT_TRUE(dlg);
    WinShowWindow(dlg, TRUE);
    PumpPending();
    WinWriteWindowPNG(dlg, (PicturesDir() + "/entry_field_line.png").c_str());
    const std::vector<int> line = EntryLetterRows(WinWindowFromID(dlg, ID_NAME), PicturesDir() + "/entry_field_low.png");
    const std::vector<int> tall = EntryLetterRows(WinWindowFromID(dlg, ID_MAIL), PicturesDir() + "/entry_field_tall.png");
    ASSERT_GT(tall.size(), 10u);
    EXPECT_EQ(line, tall) << "the line-high field shows " << line.size() << " rows of letters, a tall one " << tall.size();
    WinDestroyWindow(dlg);
}
