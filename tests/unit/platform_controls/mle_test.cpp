// The multi-line edit control: import and export with and without CR LF translation, search,
// keyboard editing with undo and the clipboard, mouse selection, wrap and scrolling with its
// scroll bar child, notifications, and a picture of an editor window.
#include <pm/gpi.h>
#include <pm/kernel.h>
#include <pm/mle.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../../../platform/controls/mleint.h"
#include "support/ctlinput.h"
#include "support/pictures.h"

using namespace ctlinput;

namespace {

std::vector<USHORT> g_notes;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL) {
        g_notes.push_back(SHORT2FROMMP(mp1));
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Mle : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        g_notes.clear();
        WinRegisterClass(hab_, "MleTestOwner", OwnerProc, 0, 0);
        owner_ = WinCreateWindow(HWND_DESKTOP, "MleTestOwner", "", WS_VISIBLE, 10, 10, 400, 300, 0, HWND_TOP, 1,
                                 nullptr, nullptr);
        mle_ = WinCreateWindow(owner_, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_VSCROLL, 0, 0, 300, 200, owner_,
                               HWND_TOP, 77, nullptr, nullptr);
        ASSERT_NE(mle_, 0u);
    }
    void TearDown() override {
        WinDestroyWindow(owner_);
        ControlTest::TearDown();
    }
    std::string Text() {
        LONG n = LONGFROMMR(WinSendMsg(mle_, MLM_QUERYTEXTLENGTH, nullptr, nullptr));
        std::string s((size_t)n + 1, '\0');
        WinQueryWindowText(mle_, n + 1, s.data());
        s.resize((size_t)n);
        return s;
    }
    LONG Sel(USHORT which) { return LONGFROMMR(WinSendMsg(mle_, MLM_QUERYSEL, MPFROMSHORT(which), nullptr)); }
    void SetSel(LONG a, LONG c) { WinSendMsg(mle_, MLM_SETSEL, MPFROMLONG(a), MPFROMLONG(c)); }
    // Imports bytes at ipt in the given format; returns the bytes taken.
    LONG Import(const std::string &bytes, ULONG format, IPT &ipt) {
        std::vector<char> buf(bytes.begin(), bytes.end());
        buf.push_back(0);
        WinSendMsg(mle_, MLM_FORMAT, MPFROMLONG((LONG)format), nullptr);
        WinSendMsg(mle_, MLM_SETIMPORTEXPORT, buf.data(), MPFROMLONG((LONG)bytes.size()));
        return LONGFROMMR(WinSendMsg(mle_, MLM_IMPORT, &ipt, MPFROMLONG((LONG)bytes.size())));
    }
    // Exports everything through a buffer of cbBuf bytes, as a file save would.
    std::string ExportAll(ULONG format, ULONG cbBuf) {
        std::vector<char> buf(cbBuf);
        WinSendMsg(mle_, MLM_FORMAT, MPFROMLONG((LONG)format), nullptr);
        WinSendMsg(mle_, MLM_SETIMPORTEXPORT, buf.data(), MPFROMLONG((LONG)cbBuf));
        std::string out;
        IPT ipt = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            ULONG want = 64000;
            LONG n = LONGFROMMR(WinSendMsg(mle_, MLM_EXPORT, &ipt, &want));
            if (n <= 0) break;
            out.append(buf.data(), (size_t)n);
        }
        return out;
    }
    HWND owner_ = 0, mle_ = 0;
};

}  // namespace

TEST(MleText, ImportTranslationTable) {
    struct Case {
        const char *in;
        ULONG format;
        const char *out;
    } cases[] = {
        {"a\r\nb\r\n", MLFIE_CFTEXT, "a\nb\n"},
        {"a\r\nb\r\n", MLFIE_WINFMT, "a\nb\n"},
        {"a\r\nb\r\n", MLFIE_NOTRANS, "a\r\nb\r\n"},
        {"a\nb", MLFIE_CFTEXT, "a\nb"},
        {"old\rmac", MLFIE_CFTEXT, "old\nmac"},
        {"a\n\nb", MLFIE_NOTRANS, "a\n\nb"},
    };
    for (const Case &c : cases) {
        bool pending = false;
        EXPECT_EQ(pmctl::ImportTranslate(c.in, std::strlen(c.in), c.format, pending), c.out) << c.in;
    }
}

TEST_F(Mle, ImportTranslatesCrLfAndExportRestoresItOnlyWhenAsked) {
    IPT ipt = 0;
    EXPECT_EQ(Import("line one\r\nline two\r\n", MLFIE_CFTEXT, ipt), 18);
    EXPECT_EQ(ipt, 18);  // the insertion point advanced past the imported text
    EXPECT_EQ(Text(), "line one\nline two\n");
    EXPECT_EQ(ExportAll(MLFIE_CFTEXT, 32767), "line one\r\nline two\r\n");
    EXPECT_EQ(ExportAll(MLFIE_NOTRANS, 32767), "line one\nline two\n");
    // A small buffer never splits a CR LF pair, and nothing is lost.
    EXPECT_EQ(ExportAll(MLFIE_CFTEXT, 9), "line one\r\nline two\r\n");
    // Without translation an imported LF text keeps its bytes, inserted where asked.
    ipt = 5;
    Import("new\n", MLFIE_NOTRANS, ipt);
    EXPECT_EQ(Text(), "line new\none\nline two\n");
    EXPECT_TRUE(WinSendMsg(mle_, MLM_QUERYCHANGED, nullptr, nullptr));
}

TEST_F(Mle, CrLfSplitOverTwoImportBlocksMakesOneLineEnd) {
    IPT ipt = 0;
    Import("first\r", MLFIE_CFTEXT, ipt);
    Import("\nsecond\r\n", MLFIE_CFTEXT, ipt);
    EXPECT_EQ(Text(), "first\nsecond\n");
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle_, MLM_QUERYLINECOUNT, nullptr, nullptr)), 3);
}

TEST_F(Mle, ImportAtMinusOneGoesToTheCursorAndTheLimitCutsWithOverflowNotice) {
    WinSetWindowText(mle_, "ab");
    SetSel(1, 1);
    IPT ipt = -1;
    Import("XY", MLFIE_NOTRANS, ipt);
    EXPECT_EQ(Text(), "aXYb");
    EXPECT_EQ(ipt, 3);
    // The limit cannot be below the present text; above it, imports are cut.
    EXPECT_FALSE(WinSendMsg(mle_, MLM_SETTEXTLIMIT, MPFROMLONG(2), nullptr));
    EXPECT_TRUE(WinSendMsg(mle_, MLM_SETTEXTLIMIT, MPFROMLONG(6), nullptr));
    g_notes.clear();
    ipt = 4;
    EXPECT_EQ(Import("12345", MLFIE_NOTRANS, ipt), 2);
    EXPECT_EQ(Text(), "aXYb12");
    EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), MLN_OVERFLOW), g_notes.end());
}

TEST_F(Mle, SearchFindsWithAndWithoutCaseAndSelectsTheMatch) {
    WinSetWindowText(mle_, "One fish\nTwo FISH\nred fish");
    char find[] = "fish";
    MLE_SEARCHDATA sd{};
    sd.cb = sizeof sd;
    sd.pchFind = find;
    sd.iptStart = 0;
    sd.iptStop = -1;
    // Case-insensitive with selection: the first match, selected.
    ASSERT_TRUE(WinSendMsg(mle_, MLM_SEARCH, MPFROMLONG(MLFSEARCH_SELECTMATCH), &sd));
    EXPECT_EQ(sd.iptStart, 4);
    EXPECT_EQ(Sel(MLFQS_MINSEL), 4);
    EXPECT_EQ(Sel(MLFQS_MAXSEL), 8);
    // Again from the cursor (-1): the next one, in capitals.
    sd.iptStart = -1;
    ASSERT_TRUE(WinSendMsg(mle_, MLM_SEARCH, MPFROMLONG(MLFSEARCH_SELECTMATCH), &sd));
    EXPECT_EQ(sd.iptStart, 13);
    // Case-sensitive from there: skips "FISH", does not move the selection.
    sd.iptStart = 10;
    ASSERT_TRUE(WinSendMsg(mle_, MLM_SEARCH, MPFROMLONG(MLFSEARCH_CASESENSITIVE), &sd));
    EXPECT_EQ(sd.iptStart, 22);
    EXPECT_EQ(Sel(MLFQS_MINSEL), 13);
    // A stop offset before the match: not found.
    sd.iptStart = 14;
    sd.iptStop = 20;
    EXPECT_FALSE(WinSendMsg(mle_, MLM_SEARCH, MPFROMLONG(0), &sd));
    // Change all.
    char repl[] = "cat";
    sd.pchReplace = repl;
    sd.iptStart = 0;
    sd.iptStop = -1;
    EXPECT_TRUE(WinSendMsg(mle_, MLM_SEARCH, MPFROMLONG(MLFSEARCH_CHANGEALL), &sd));
    EXPECT_EQ(Text(), "One cat\nTwo cat\nred cat");
}

TEST_F(Mle, CaseFoldingKnowsTheCodePagesAccentedLetters) {
    // Code page 850: 0x8E is A with diaeresis, 0x84 its small letter.
    DosSetProcessCp(850);
    WinSetWindowText(mle_, "gr\x84n und \x8E" "pfel");
    char find[] = "\x84pfel";
    MLE_SEARCHDATA sd{};
    sd.cb = sizeof sd;
    sd.pchFind = find;
    sd.iptStart = 0;
    sd.iptStop = -1;
    EXPECT_TRUE(WinSendMsg(mle_, MLM_SEARCH, MPFROMLONG(0), &sd));
    EXPECT_EQ(sd.iptStart, 9);
    EXPECT_FALSE(WinSendMsg(mle_, MLM_SEARCH, MPFROMLONG(MLFSEARCH_CASESENSITIVE), &sd));
    DosSetProcessCp(1208);
}

TEST_F(Mle, TypingEditingAndUndoWorkAsOnADesktop) {
    Type(mle_, "hello\nworld");
    EXPECT_EQ(Text(), "hello\nworld");
    Key(mle_, VK_BACKSPACE);
    EXPECT_EQ(Text(), "hello\nworl");
    // Shift+Home selects to the start of the line; typing replaces the selection.
    Key(mle_, VK_HOME, 0, KC_SHIFT);
    EXPECT_EQ(Sel(MLFQS_ANCHORSEL), 10);
    EXPECT_EQ(Sel(MLFQS_CURSORSEL), 6);
    Type(mle_, "there");
    EXPECT_EQ(Text(), "hello\nthere");
    // Undo takes back the whole run of typing; a second undo redoes it.
    EXPECT_TRUE(WinSendMsg(mle_, MLM_UNDO, nullptr, nullptr));
    EXPECT_EQ(Text(), "hello\nworl");
    WinSendMsg(mle_, MLM_UNDO, nullptr, nullptr);
    EXPECT_EQ(Text(), "hello\nthere");
    // Up keeps the column; Ctrl+Right jumps a word; Delete removes forward.
    Key(mle_, VK_UP);
    EXPECT_EQ(Sel(MLFQS_CURSORSEL), 5);
    Key(mle_, VK_HOME, 0, KC_CTRL);
    Key(mle_, VK_RIGHT, 0, KC_CTRL);
    EXPECT_EQ(Sel(MLFQS_CURSORSEL), 6);
    Key(mle_, VK_DELETE);
    EXPECT_EQ(Text(), "hello\nhere");
    // Alt+Backspace is PM's undo key.
    Key(mle_, VK_BACKSPACE, 0, KC_ALT);
    EXPECT_EQ(Text(), "hello\nthere");
}

TEST_F(Mle, ClipboardKeysCutCopyAndPaste) {
    WinSetWindowText(mle_, "alpha beta");
    SetSel(0, 5);
    Key(mle_, VK_INSERT, 0, KC_CTRL);  // copy
    Key(mle_, VK_END);
    Key(mle_, VK_INSERT, 0, KC_SHIFT);  // paste
    EXPECT_EQ(Text(), "alpha betaalpha");
    SetSel(5, 10);
    Key(mle_, VK_DELETE, 0, KC_SHIFT);  // cut
    EXPECT_EQ(Text(), "alphaalpha");
    Key(mle_, 0, 'v', KC_CTRL);
    EXPECT_EQ(Text(), "alpha betaalpha");
    // Lines cross the clipboard as CR LF and come back as LF.
    WinSetWindowText(mle_, "a\nb");
    SetSel(0, 3);
    WinSendMsg(mle_, MLM_COPY, nullptr, nullptr);
    WinOpenClipbrd(hab_);
    EXPECT_STREQ((const char *)WinQueryClipbrdData(hab_, CF_TEXT), "a\r\nb");
    WinCloseClipbrd(hab_);
    SetSel(3, 3);
    WinSendMsg(mle_, MLM_PASTE, nullptr, nullptr);
    EXPECT_EQ(Text(), "a\nba\nb");
}

TEST_F(Mle, ReadOnlyRefusesEditsButAllowsSelectionAndCopy) {
    WinSetWindowText(mle_, "fixed");
    WinSendMsg(mle_, MLM_SETREADONLY, MPFROMLONG(TRUE), nullptr);
    Type(mle_, "x");
    Key(mle_, VK_BACKSPACE);
    EXPECT_EQ(Text(), "fixed");
    Key(mle_, VK_END, 0, KC_SHIFT | KC_CTRL);
    EXPECT_EQ(Sel(MLFQS_MAXSEL), 5);
    char buf[16];
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle_, MLM_QUERYSELTEXT, buf, nullptr)), 5);
    EXPECT_STREQ(buf, "fixed");
}

TEST_F(Mle, DeleteInsertAndChangedFlag) {
    WinSetWindowText(mle_, "0123456789");
    WinSendMsg(mle_, MLM_SETCHANGED, MPFROMLONG(FALSE), nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle_, MLM_DELETE, MPFROMLONG(2), MPFROMLONG(3))), 3);
    EXPECT_EQ(Text(), "0156789");
    EXPECT_TRUE(WinSendMsg(mle_, MLM_QUERYCHANGED, nullptr, nullptr));
    SetSel(1, 3);
    WinSendMsg(mle_, MLM_INSERT, (MPARAM) "ab\r\ncd", nullptr);
    EXPECT_EQ(Text(), "0ab\ncd6789");
    EXPECT_EQ(Sel(MLFQS_CURSORSEL), 6);
    // Deleting past the end takes what is there; a stale start is clamped.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle_, MLM_DELETE, MPFROMLONG(8), MPFROMLONG(100))), 2);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle_, MLM_DELETE, MPFROMLONG(500), MPFROMLONG(1))), 0);
}

TEST_F(Mle, MouseClickPlacesTheCursorAndDragSelects) {
    WinSetWindowText(mle_, "first line\nsecond line\nthird");
    WinUpdateWindow(owner_);
    RECTL fr;
    WinSendMsg(mle_, MLM_QUERYFORMATRECT, &fr, nullptr);
    LONG line = (fr.yTop - fr.yBottom);
    (void)line;
    // A click at the far left of the second line.
    FONTMETRICS fm{};
    HPS hps = WinGetPS(mle_);
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    WinReleasePS(hps);
    LONG lh = fm.lMaxBaselineExt + fm.lExternalLeading;
    LONG y2 = fr.yTop - lh - lh / 2;
    Mouse(mle_, WM_BUTTON1DOWN, fr.xLeft + 1, y2);
    EXPECT_EQ(Sel(MLFQS_CURSORSEL), 11);
    // Drag to the right end of the third line.
    Mouse(mle_, WM_MOUSEMOVE, fr.xRight - 5, y2 - lh);
    Mouse(mle_, WM_BUTTON1UP, fr.xRight - 5, y2 - lh);
    EXPECT_EQ(Sel(MLFQS_ANCHORSEL), 11);
    EXPECT_EQ(Sel(MLFQS_CURSORSEL), 28);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), mle_);
}

namespace {
std::vector<std::pair<USHORT, USHORT>> g_thumb;
PFNWP g_sbProc = nullptr;
MRESULT ThumbSpy(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == 0x01a6) g_thumb.push_back({SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
    return g_sbProc(hwnd, msg, mp1, mp2);
}
}  // namespace

TEST_F(Mle, WrapFirstCharAndPagingDriveTheScrollBarChild) {
    HWND sb = WinWindowFromID(mle_, MLE_VSCROLL_ID);
    ASSERT_NE(sb, 0u);
    g_thumb.clear();
    g_sbProc = WinSubclassWindow(sb, ThumbSpy);
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + " with some words that make it long enough\n";
    WinSetWindowText(mle_, text.c_str());
    LONG unwrapped = LONGFROMMR(WinSendMsg(mle_, MLM_QUERYLINECOUNT, nullptr, nullptr));
    EXPECT_EQ(unwrapped, 61);
    ASSERT_FALSE(g_thumb.empty());
    EXPECT_EQ(g_thumb.back().second, 61);
    WinSendMsg(mle_, MLM_SETWRAP, MPFROMLONG(TRUE), nullptr);
    LONG wrapped = LONGFROMMR(WinSendMsg(mle_, MLM_QUERYLINECOUNT, nullptr, nullptr));
    EXPECT_GT(wrapped, unwrapped);
    // Every wrapped line starts at a word.
    for (LONG l = 1; l < wrapped; ++l) {
        LONG at = LONGFROMMR(WinSendMsg(mle_, MLM_CHARFROMLINE, MPFROMLONG(l), nullptr));
        EXPECT_NE(text[(size_t)at], ' ') << "line " << l;
    }
    WinSendMsg(mle_, MLM_SETWRAP, MPFROMLONG(FALSE), nullptr);
    // The first visible character follows MLM_SETFIRSTCHAR (to its line's start) and Page Down.
    WinSendMsg(mle_, MLM_SETFIRSTCHAR, MPFROMLONG((LONG)text.find("line 10") + 3), nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle_, MLM_QUERYFIRSTCHAR, nullptr, nullptr)), (LONG)text.find("line 10"));
    Key(mle_, VK_PAGEDOWN);
    LONG first = LONGFROMMR(WinSendMsg(mle_, MLM_QUERYFIRSTCHAR, nullptr, nullptr));
    EXPECT_GT(first, (LONG)text.find("line 11"));
    // Paging on reaches the last (empty) line: the first character is then the text length.
    for (int i = 0; i < 40; ++i) Key(mle_, VK_PAGEDOWN);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle_, MLM_QUERYFIRSTCHAR, nullptr, nullptr)), (LONG)text.size());
    // The scroll bar's commands scroll the text.
    WinSendMsg(mle_, WM_VSCROLL, MPFROMSHORT(MLE_VSCROLL_ID), MPFROM2SHORT(3, 6 /* SB_SLIDERPOSITION */));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle_, MLM_QUERYFIRSTCHAR, nullptr, nullptr)), (LONG)text.find("line 3 "));
}

TEST_F(Mle, NotificationsReachTheOwner) {
    Type(mle_, "x");
    EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), MLN_CHANGE), g_notes.end());
    g_notes.clear();
    WinSetFocus(HWND_DESKTOP, mle_);
    EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), MLN_SETFOCUS), g_notes.end());
}

TEST_F(Mle, DisabledRefreshStillEditsAndRepaintsWhenEnabled) {
    WinSendMsg(mle_, MLM_DISABLEREFRESH, nullptr, nullptr);
    IPT ipt = 0;
    Import("quiet\n", MLFIE_NOTRANS, ipt);
    EXPECT_EQ(Text(), "quiet\n");
    WinSendMsg(mle_, MLM_ENABLEREFRESH, nullptr, nullptr);
    RECTL upd;
    EXPECT_TRUE(WinQueryUpdateRect(mle_, &upd));
}

TEST_F(Mle, PictureOfAnEditorWindow) {
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
    HWND client = 0;
    WinRegisterClass(hab_, "MlePictureClient", WinDefWindowProc, 0, 0);
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "MlePictureClient", "Compose - comp.os.misc", 0, 0, 1,
                                    &client);
    ASSERT_NE(frame, 0u);
    WinSetWindowPos(frame, 0, 40, 40, 420, 260, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    RECTL rc;
    WinQueryWindowRect(client, &rc);
    HWND ed = WinCreateWindow(client, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_VSCROLL | MLS_WORDWRAP, 0, 0,
                              rc.xRight, rc.yTop, client, HWND_TOP, 110, nullptr, nullptr);
    WinSetWindowText(ed, "In article <1234@example.org>, Jo wrote:\n"
                         "> Has anyone got the new driver working?\n"
                         "> Mine stops after the first page.\n\n"
                         "Yes: set the spool path first, then restart the queue. The long lines of this "
                         "reply wrap at the window's edge, as the editor's word wrap asks.\n\n"
                         "-- \nSam\n");
    WinSendMsg(ed, MLM_SETSEL, MPFROMLONG(130), MPFROMLONG(160));
    WinSetFocus(HWND_DESKTOP, ed);
    EXPECT_TRUE(MatchesReferenceWindow(frame, "mle_editor"));
    WinDestroyWindow(frame);
}

TEST_F(Mle, AHorizontalScrollBarFollowsTheCursorOnLongLines) {
    HWND ed = WinCreateWindow(owner_, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_HSCROLL | MLS_VSCROLL, 0, 0, 200, 100,
                              owner_, HWND_TOP, 78, nullptr, nullptr);
    ASSERT_NE(WinWindowFromID(ed, MLE_HSCROLL_ID), 0u);
    std::string line(300, 'x');
    line += "END";
    WinSetWindowText(ed, line.c_str());
    g_notes.clear();
    Key(ed, VK_END);
    EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), MLN_HSCROLL), g_notes.end());
    RECTL fr;
    WinSendMsg(ed, MLM_QUERYFORMATRECT, &fr, nullptr);
    // Scrolled: a click at the left edge lands far into the line.
    Mouse(ed, WM_BUTTON1DOWN, fr.xLeft + 1, fr.yTop - 5);
    Mouse(ed, WM_BUTTON1UP, fr.xLeft + 1, fr.yTop - 5);
    EXPECT_GT(LONGFROMMR(WinSendMsg(ed, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), nullptr)), 100);
    // The scroll bar's slider brings the start back.
    WinSendMsg(ed, WM_HSCROLL, MPFROMSHORT(MLE_HSCROLL_ID), MPFROM2SHORT(0, 6 /* SB_SLIDERPOSITION */));
    Mouse(ed, WM_BUTTON1DOWN, fr.xLeft + 1, fr.yTop - 5);
    Mouse(ed, WM_BUTTON1UP, fr.xLeft + 1, fr.yTop - 5);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(ed, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), nullptr)), 0);
    WinDestroyWindow(ed);
}
