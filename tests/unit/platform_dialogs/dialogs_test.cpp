// The dialog manager and message boxes: dialogs from binary templates with WM_INITDLG and its
// creation data, the keyboard interface (Tab, Backtab, Enter for the default button, Esc,
// mnemonics), message boxes answered by the scripted user, and pictures of both.
#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <pm/gpi.h>

#include "../platform_win/winfixture.h"
#include "support/tempdir.h"

namespace {

// Builds a binary template as the resource compiler writes it.
class TemplateBuilder {
  public:
    struct Def {
        USHORT cls;  // predefined class number
        const char *text;
        ULONG style;
        SHORT x, y, cx, cy;
        USHORT id;
    };
    std::vector<BYTE> Build(const Def &dlg, const std::vector<Def> &items, ULONG fcf) {
        size_t n = 1 + items.size();
        size_t itemsAt = 14, dataAt = itemsAt + n * sizeof(DLGTITEM);
        std::vector<BYTE> out(dataAt);
        std::vector<BYTE> data;
        auto addData = [&](const void *p, size_t len) {
            USHORT off = (USHORT)(dataAt + data.size());
            const BYTE *b = (const BYTE *)p;
            data.insert(data.end(), b, b + len);
            return off;
        };
        auto put = [&](size_t idx, const Def &d, USHORT children, USHORT ctl) {
            DLGTITEM it{};
            it.cChildren = children;
            it.offClassName = d.cls;
            it.cchText = (USHORT)std::strlen(d.text);
            it.offText = addData(d.text, it.cchText + 1);
            it.flStyle = d.style;
            it.x = d.x;
            it.y = d.y;
            it.cx = d.cx;
            it.cy = d.cy;
            it.id = d.id;
            it.offPresParams = 0xFFFF;
            it.offCtlData = ctl;
            std::memcpy(out.data() + itemsAt + idx * sizeof(DLGTITEM), &it, sizeof it);
        };
        FRAMECDATA fcd{sizeof(FRAMECDATA), fcf, 0, 0};
        USHORT ctl = addData(&fcd, sizeof fcd);
        put(0, dlg, (USHORT)items.size(), ctl);
        for (size_t i = 0; i < items.size(); ++i) put(i + 1, items[i], 0, 0xFFFF);
        out.insert(out.end(), data.begin(), data.end());
        USHORT hdr[7] = {(USHORT)out.size(), 0, 850, 14, 1, 0xFFFF, 0};
        std::memcpy(out.data(), hdr, sizeof hdr);
        return out;
    }
};

constexpr USHORT kFrame = 1, kButton = 3, kStatic = 5, kEntry = 6;
constexpr ULONG ID_NAME = 101, ID_MAIL = 102;

std::vector<BYTE> AskTemplate() {
    TemplateBuilder b;
    return b.Build({kFrame, "Ask", FS_DLGBORDER, 20, 20, 160, 90, 77},
                   {
                       {kStatic, "~Name:", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER, 6, 60, 40, 10, 200},
                       {kEntry, "", WS_VISIBLE | WS_TABSTOP | ES_MARGIN, 50, 60, 100, 10, ID_NAME},
                       {kStatic, "~Mail:", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER, 6, 40, 40, 10, 201},
                       {kEntry, "", WS_VISIBLE | WS_TABSTOP | ES_MARGIN, 50, 40, 100, 10, ID_MAIL},
                       {kButton, "OK", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT, 6, 6, 40, 14, DID_OK},
                       {kButton, "Cancel", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 52, 6, 40, 14, DID_CANCEL},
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

// Keys sent inside the modal loop, one script step each.
void Key(USHORT vk, USHORT ch = 0, USHORT extra = 0) {
    USHORT fs = (USHORT)((vk ? KC_VIRTUALKEY : 0) | (ch ? KC_CHAR : 0) | extra);
    WinInjectKey(fs, 0, ch, vk);
}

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
        Key(VK_TAB);
    }, nullptr, 1);
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
        if (m == WM_CHAR && !(SHORT1FROMMP(a) & KC_KEYUP)) {
            MRESULT r = WinDefDlgProc(h, m, a, b);
            g_focusTrail.push_back(FocusId());
            if (g_focusTrail.size() < 5)
                Key(VK_TAB);
            else if (g_focusTrail.size() < 8)
                Key(VK_BACKTAB);
            else if (g_focusTrail.size() == 8)
                Key(VK_ENTER, '\r');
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
            Key(VK_ESC, 0x1b);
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
    // Esc in a box with Cancel is Cancel.
    WinScriptDialog(0, "Esc", 0, nullptr, [](HWND, PVOID) { Key(VK_ESC, 0x1b); }, nullptr, 1);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "Go?", "Esc", 0, MB_OKCANCEL), (ULONG)MBID_CANCEL);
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

TEST_F(Dialogs, PicturesOfADialogAndAMessageBoxAreWritten) {
    ScopedTempDir tmp;
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, AskProc, (PDLGTEMPLATE)tmpl_.data(), nullptr);
    WinShowWindow(dlg, TRUE);
    ASSERT_TRUE(WinWriteWindowPNG(dlg, "ask.png"));
    cairo_surface_t *png = cairo_image_surface_create_from_png("ask.png");
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    SWP swp;
    WinQueryWindowPos(dlg, &swp);
    EXPECT_EQ(cairo_image_surface_get_width(png), swp.cx);
    EXPECT_EQ(cairo_image_surface_get_height(png), swp.cy);
    cairo_surface_destroy(png);
    // A picture of one control is its part of the dialog.
    ASSERT_TRUE(WinWriteWindowPNG(WinWindowFromID(dlg, DID_OK), "ok.png"));
    WinDestroyWindow(dlg);
    // A box, pictured by the scripted user before it answers.
    WinScriptDialog(0, "Picture", 0, nullptr, [](HWND box, PVOID) {
        WinWriteWindowPNG(box, "box.png");
        WinWriteDesktopPNG("desktop.png");
        WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_OK), nullptr);
    }, nullptr, 1);
    WinMessageBox(HWND_DESKTOP, 0, "The article could not be saved.", "Picture", 0, MB_OK | MB_ERROR);
    EXPECT_TRUE(std::filesystem::exists("box.png"));
    EXPECT_TRUE(std::filesystem::exists("desktop.png"));
    if (const char *keep = std::getenv("QUILLET_KEEP_PICTURES")) {
        for (const char *f : {"ask.png", "ok.png", "box.png", "desktop.png"})
            std::filesystem::copy_file(f, std::filesystem::path(keep) / f,
                                       std::filesystem::copy_options::overwrite_existing);
    }
}
