// Text by characters, not bytes: in code page 1208 (UTF-8) the entry field and the multi-line
// edit move, select, delete, type and cut by whole characters of two, three and four bytes;
// their search folds the case of Latin, Greek and Cyrillic letters.
#include <pm/kernel.h>
#include <pm/codepage.h>
#include <pm/mle.h>

#include <string>
#include <vector>

#include "ctltest.h"
#include "support/pictures.h"
#include "support/processcp.h"

using namespace ctlinput;

namespace {

// a, é (2 bytes), € (3), 😀 (4), b: the characters start at 0, 1, 3, 6, 10; the text ends at 11.
const std::string kMixed = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" "b";
const std::vector<LONG> kStarts = {0, 1, 3, 6, 10, 11};

// The process code page is UTF-8 for the test, and back to what it was afterwards.
class Utf8Controls : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        WinRegisterClass(hab_, "CharOwner", WinDefWindowProc, 0, 0);
        owner_ = WinCreateWindow(HWND_DESKTOP, "CharOwner", "", WS_VISIBLE, 10, 10, 400, 300, 0, HWND_TOP, 1,
                                 nullptr, nullptr);
    }
    void TearDown() override {
        WinDestroyWindow(owner_);
        ControlTest::TearDown();
    }
    HWND Mle() {
        return WinCreateWindow(owner_, WC_MLE, "", WS_VISIBLE | MLS_BORDER, 0, 0, 300, 200, owner_, HWND_TOP, 77,
                               nullptr, nullptr);
    }
    // Where a search from the start that ignores case finds text; -1 when it does not.
    static LONG Find(HWND mle, std::string text) {
        MLE_SEARCHDATA sd{};
        sd.cb = sizeof sd;
        sd.pchFind = text.data();
        sd.iptStart = 0;
        sd.iptStop = -1;
        return WinSendMsg(mle, MLM_SEARCH, MPFROMLONG(0), &sd) ? sd.iptStart : -1;
    }
    HWND Entry(USHORT limit = 64) {
        ENTRYFDATA cd{sizeof(ENTRYFDATA), limit, 0, 0};
        return WinCreateWindow(owner_, WC_ENTRYFIELD, "", WS_VISIBLE, 0, 250, 300, 24, owner_, HWND_TOP, 78, &cd,
                               nullptr);
    }
    static std::string Text(HWND hwnd) {
        char buf[256] = {};
        WinQueryWindowText(hwnd, sizeof buf, buf);
        return buf;
    }
    static LONG MleCursor(HWND mle) { return LONGFROMMR(WinSendMsg(mle, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), nullptr)); }
    static LONG EntryCursor(HWND ef) { return (LONG)((ULONG)(uintptr_t)WinSendMsg(ef, EM_QUERYSEL, nullptr, nullptr) >> 16); }
    ScopedProcessCodePage utf8_{CP_UTF8};
    HWND owner_ = 0;
};

TEST_F(Utf8Controls, CursorKeysStepOverWholeCharactersOfTwoThreeAndFourBytes) {
    HWND mle = Mle(), ef = Entry();
    for (HWND w : {mle, ef}) {
        Type(w, kMixed);
        ASSERT_EQ(Text(w), kMixed);
        auto cursor = [&] { return w == mle ? MleCursor(w) : EntryCursor(w); };
        Key(w, VK_HOME);
        for (size_t i = 0; i < kStarts.size(); ++i) {
            EXPECT_EQ(cursor(), kStarts[i]) << (w == mle ? "MLE" : "entry field") << ", Right " << i;
            Key(w, VK_RIGHT);
        }
        for (size_t i = kStarts.size(); i-- > 0;) {
            Key(w, VK_LEFT);
            EXPECT_EQ(cursor(), kStarts[i > 0 ? i - 1 : 0]) << (w == mle ? "MLE" : "entry field") << ", Left " << i;
        }
    }
}

TEST_F(Utf8Controls, BackspaceDeleteAndShiftSelectionTakeWholeCharacters) {
    struct Case {
        std::vector<USHORT> keys;  // from the end of kMixed
        USHORT flags;
        std::string left;
    } cases[] = {
        {{VK_BACKSPACE, VK_BACKSPACE}, 0, "a\xc3\xa9\xe2\x82\xac"},       // b, then the emoji
        {{VK_LEFT, VK_LEFT, VK_BACKSPACE}, 0, "a\xc3\xa9\xf0\x9f\x98\x80" "b"},  // the euro sign
        {{VK_HOME, VK_RIGHT, VK_DELETE}, 0, "a\xe2\x82\xac\xf0\x9f\x98\x80" "b"},  // é
    };
    for (const Case &c : cases) {
        for (bool useMle : {true, false}) {
            HWND w = useMle ? Mle() : Entry();
            Type(w, kMixed);
            for (USHORT k : c.keys) Key(w, k, 0, c.flags);
            EXPECT_EQ(Text(w), c.left) << (useMle ? "MLE" : "entry field");
            WinDestroyWindow(w);
        }
    }
    // Shift+Left twice from the end selects b and the emoji; typing Ж replaces them whole.
    for (bool useMle : {true, false}) {
        HWND w = useMle ? Mle() : Entry();
        Type(w, kMixed);
        Key(w, VK_LEFT, 0, KC_SHIFT);
        Key(w, VK_LEFT, 0, KC_SHIFT);
        Type(w, "\xd0\x96");
        EXPECT_EQ(Text(w), "a\xc3\xa9\xe2\x82\xac\xd0\x96") << (useMle ? "MLE" : "entry field");
        WinDestroyWindow(w);
    }
}

TEST_F(Utf8Controls, LimitsAndTextQueriesCutAtACharacterBoundary) {
    // An entry field of 5 bytes takes a and é, nothing of the euro sign (it would need 6) nor
    // of the emoji, and then b.
    HWND ef = Entry(5);
    Type(ef, kMixed);
    EXPECT_EQ(Text(ef), "a\xc3\xa9" "b");
    WinSetWindowText(ef, "\xe2\x82\xac\xe2\x82\xac");  // two euro signs, 6 bytes
    EXPECT_EQ(Text(ef), "\xe2\x82\xac");
    // A text query into a buffer too small for a whole character stops before it.
    HWND mle = Mle();
    WinSetWindowText(mle, kMixed.c_str());
    struct Cut {
        LONG buffer;
        std::string got;
    } cuts[] = {{2, "a"}, {3, "a"}, {4, "a\xc3\xa9"}, {6, "a\xc3\xa9"}, {7, "a\xc3\xa9\xe2\x82\xac"},
                {10, "a\xc3\xa9\xe2\x82\xac"}, {11, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}};
    for (const Cut &c : cuts) {
        for (HWND w : {mle, ef}) {
            if (w == ef) WinSendMsg(ef, EM_SETTEXTLIMIT, MPFROMSHORT(64), nullptr), WinSetWindowText(ef, kMixed.c_str());
            char buf[32];
            std::memset(buf, 'x', sizeof buf);
            WinQueryWindowText(w, c.buffer, buf);
            EXPECT_EQ(std::string(buf), c.got) << "buffer " << c.buffer;
        }
    }
    // A selection set inside a character starts at the character.
    WinSendMsg(mle, MLM_SETSEL, MPFROMLONG(4), MPFROMLONG(8));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINSEL), nullptr)), 3);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MAXSEL), nullptr)), 6);
}

TEST_F(Utf8Controls, SearchIgnoringCaseFoldsLatinGreekAndCyrillicLetters) {
    HWND mle = Mle();
    // "Äpfel ΣΟΦΟΣ ЖУК" in the text; the find texts in other cases.
    WinSetWindowText(mle, "x \xc3\x84pfel \xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3 \xd0\x96\xd0\xa3\xd0\x9a");
    struct Case {
        const char *find;
        LONG at;
    } cases[] = {
        {"\xc3\xa4pfel", 2},                           // äpfel
        {"\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82", 9},  // σοφος with a final sigma
        {"\xd0\xb6\xd1\x83\xd0\xba", 20},              // жук
    };
    for (const Case &c : cases) {
        std::string f = c.find;
        MLE_SEARCHDATA sd{};
        sd.cb = sizeof sd;
        sd.pchFind = f.data();
        sd.iptStart = 0;
        sd.iptStop = -1;
        EXPECT_TRUE(WinSendMsg(mle, MLM_SEARCH, MPFROMLONG(0), &sd)) << c.find;
        EXPECT_EQ(sd.iptStart, c.at) << c.find;
        sd.iptStart = 0;
        EXPECT_FALSE(WinSendMsg(mle, MLM_SEARCH, MPFROMLONG(MLFSEARCH_CASESENSITIVE), &sd)) << c.find;
    }
}

// A search that ignores case takes a byte that is no character by its own value, as every other
// comparison does: one such byte finds only itself, never another one nor the character U+FFFD,
// and the letters around it still fold.
TEST_F(Utf8Controls, SearchIgnoringCaseFindsAByteThatIsNoCharacterOnlyByItsValue) {
    struct Case {
        ULONG cp;
        const char *text, *find;
        LONG at;  // -1: not found
    } cases[] = {
        {CP_UTF8, "Gr\xe4\xdf" "e Gr\xfc\xdf" "e", "gr\xfc\xdf" "E", 6},
        {CP_UTF8, "Gr\xe4\xdf" "e Gr\xfc\xdf" "e", "\xfc", 8},
        {CP_UTF8, "Gr\xe4\xdf" "e", "\xfc", -1},
        {CP_UTF8, "a\xef\xbf\xbd b\xfc", "B\xfc", 5},                  // past the real U+FFFD
        {CP_UTF8, "a\xef\xbf\xbd", "\xfc", -1},
        {CP_UTF8, "a\xfc", "\xef\xbf\xbd", -1},
        {CP_UTF8, "K\xc3 k\xc4", "K\xc4", 3},                            // sequences cut short
        {1252, "x\x81 X\x8d", "x\x8d", 3},                              // bytes 1252 has no character for
        {1252, "x\x81", "X\x8d", -1},
    };
    for (const Case &c : cases) {
        ScopedProcessCodePage cp(c.cp);
        HWND mle = Mle();
        WinSetWindowText(mle, c.text);
        EXPECT_EQ(Find(mle, c.find), c.at) << c.cp << ": " << c.text << " / " << c.find;
        WinDestroyWindow(mle);
    }
}

// A thumbs up with a skin tone, a family of three joined by zero width joiners, a flag of two
// regional indicators, a Devanagari conjunct with its vowel sign and an e with a combining acute
// are drawn as one each: the cursor keys step over them whole, backspace and delete take them
// whole, in the multi-line edit and in the entry field.
TEST_F(Utf8Controls, CursorKeysBackspaceAndDeleteTakeWholeClusters) {
    const std::string thumb = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
                      family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
                      flag = "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",
                      conjunct = "\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87", accented = "e\xcc\x81";
    const std::string text = "a" + thumb + family + flag + conjunct + accented + "b";
    const std::vector<LONG> starts = {0, 1, 9, 27, 35, 47, 50, 51};
    struct Case {
        std::vector<USHORT> keys;  // from the end of the text
        std::string left;
    } cases[] = {
        {{VK_BACKSPACE, VK_BACKSPACE}, "a" + thumb + family + flag + conjunct},
        {{VK_HOME, VK_RIGHT, VK_DELETE, VK_DELETE}, "a" + flag + conjunct + accented + "b"},
        {{VK_LEFT, VK_LEFT, VK_LEFT, VK_BACKSPACE}, "a" + thumb + family + conjunct + accented + "b"},
    };
    for (bool useMle : {true, false}) {
        SCOPED_TRACE(useMle ? "MLE" : "entry field");
        HWND w = useMle ? Mle() : Entry();
        Type(w, text);
        ASSERT_EQ(Text(w), text);
        auto cursor = [&] { return useMle ? MleCursor(w) : EntryCursor(w); };
        Key(w, VK_HOME);
        for (size_t i = 0; i < starts.size(); ++i) {
            EXPECT_EQ(cursor(), starts[i]) << "Right " << i;
            Key(w, VK_RIGHT);
        }
        for (size_t i = starts.size(); i-- > 1;) {
            Key(w, VK_LEFT);
            EXPECT_EQ(cursor(), starts[i - 1]) << "Left " << i;
        }
        WinDestroyWindow(w);
        for (const Case &c : cases) {
            w = useMle ? Mle() : Entry();
            Type(w, text);
            for (USHORT k : c.keys) Key(w, k);
            EXPECT_EQ(Text(w), c.left);
            WinDestroyWindow(w);
        }
    }
}

// A text cut to fit ends after a whole cluster, whichever byte of a cluster the room ends in;
// the cluster calls the viewer steps with find the same clusters.
TEST_F(Utf8Controls, CutsAndStepsTakeWholeClusters) {
    const std::string thumb = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
                      family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
                      conjunct = "\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87", accented = "e\xcc\x81";
    const std::string text = "a" + thumb + family + conjunct + accented + "b";  // clusters at 0 1 9 27 39 42
    struct Case {
        ULONG room, cut;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {5, 1}, {8, 1}, {9, 9}, {10, 9}, {26, 9}, {27, 27},
                 {30, 27}, {38, 27}, {39, 39}, {40, 39}, {41, 39}, {42, 42}, {43, 43}, {99, 43}};
    for (const Case &c : cases)
        EXPECT_EQ(WinClusterBoundary(0, text.c_str(), c.room), c.cut) << "room " << c.room;
    // In a single-byte code page a cluster is one byte.
    {
        ScopedProcessCodePage latin(850);
        EXPECT_EQ(WinClusterBoundary(0, "e\xcc\x81x", 1), 1u);
    }
    const std::vector<ULONG> starts = {0, 1, 9, 27, 39, 42, 43};
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        EXPECT_EQ(WinQueryClusterSize(0, text.data() + starts[i], (ULONG)text.size() - starts[i]),
                  starts[i + 1] - starts[i]);
        EXPECT_EQ(WinPrevCluster(0, 0, 0, text.data(), text.data() + starts[i + 1]) - text.data(), (long)starts[i]);
    }
}

// The multi-line edit measures a cluster as it is drawn: a click just past a drawn family of
// three puts the cursor after it (measured as three emoji, the click would fall on the first).
TEST_F(Utf8Controls, ClickJustPastAnEmojiSequenceLandsAfterIt) {
    const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
    HWND mle = Mle();
    WinSetWindowText(mle, (family + " ok").c_str());
    WinUpdateWindow(owner_);
    RECTL fr;
    WinSendMsg(mle, MLM_QUERYFORMATRECT, &fr, nullptr);
    HPS hps = WinGetPS(mle);
    POINTL box[TXTBOX_COUNT];
    GpiQueryTextBox(hps, LONG(family.size()), family.data(), TXTBOX_COUNT, box);
    WinReleasePS(hps);
    ASSERT_GT(box[TXTBOX_CONCAT].x, 8);
    Mouse(mle, WM_BUTTON1DOWN, fr.xLeft + box[TXTBOX_CONCAT].x + 1, fr.yTop - 5);
    Mouse(mle, WM_BUTTON1UP, fr.xLeft + box[TXTBOX_CONCAT].x + 1, fr.yTop - 5);
    EXPECT_EQ(MleCursor(mle), LONG(family.size()));
}

// A Hebrew word is drawn right to left: in the entry field a click at its right end puts the
// cursor before its first letter, one at its left end after its last.
TEST_F(Utf8Controls, ClickOnRightToLeftTextFindsTheLetterDrawnThere) {
    const std::string shalom = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d";
    HWND ef = Entry();
    WinSetWindowText(ef, shalom.c_str());
    WinUpdateWindow(owner_);
    HPS hps = WinGetPS(ef);
    POINTL box[TXTBOX_COUNT];
    GpiQueryTextBox(hps, LONG(shalom.size()), shalom.data(), TXTBOX_COUNT, box);
    WinReleasePS(hps);
    const LONG left = 2, width = box[TXTBOX_CONCAT].x, y = 12;  // the text starts 2 pels in
    ASSERT_GT(width, 16);
    const struct {
        LONG x;
        LONG cursor;
    } clicks[] = {{left + width - 1, 0}, {left + 1, LONG(shalom.size())}};
    for (const auto &c : clicks) {
        Mouse(ef, WM_BUTTON1DOWN, c.x, y);
        Mouse(ef, WM_BUTTON1UP, c.x, y);
        EXPECT_EQ(EntryCursor(ef), c.cursor) << "click at " << c.x;
    }
}

TEST_F(Utf8Controls, PictureOfRightToLeftJoinedAndEmojiText) {
    // Arabic joined and Hebrew right to left, also a Hebrew word inside an English line, a
    // Devanagari conjunct and emoji sequences, each drawn as its readers write it. The entry
    // field's caret stands after the Hebrew word's first letter, which is drawn at its right.
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
    HWND client = 0;
    WinRegisterClass(hab_, "ShapedClient", WinDefWindowProc, 0, 0);
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "ShapedClient",
                                    "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d", 0, 0, 1,
                                    &client);
    ASSERT_NE(frame, 0u);
    WinSetWindowPos(frame, 0, 40, 40, 320, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    RECTL rc;
    WinQueryWindowRect(client, &rc);
    ENTRYFDATA cd{sizeof(ENTRYFDATA), 200, 0, 0};
    HWND ef = WinCreateWindow(client, WC_ENTRYFIELD, "Reply to \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d (3 items)",
                              WS_VISIBLE | ES_MARGIN, 6, rc.yTop - 30, rc.xRight - 12, 24, client, HWND_TOP, 111,
                              &cd, nullptr);
    HWND ed = WinCreateWindow(client, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_VSCROLL | MLS_WORDWRAP, 0, 0,
                              rc.xRight, rc.yTop - 36, client, HWND_TOP, 110, nullptr, nullptr);
    WinSetWindowText(ed, "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85\n"
                         "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d\n"
                         "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87\n"
                         "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d"
                         "\xf0\x9f\x91\xa7 \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa ok\n");
    WinSetFocus(HWND_DESKTOP, ef);
    WinSendMsg(ef, EM_SETSEL, MPFROM2SHORT(11, 11), nullptr);  // after the first Hebrew letter
    EXPECT_TRUE(MatchesReferenceWindow(frame, "text_shaped"));
    // The caret is a dark column through the field's whole line, at the left of the first Hebrew
    // letter (drawn rightmost of its word), not after it as the text's order would have it.
    auto width = [&](const std::string &t) {
        HPS hps = WinGetPS(ef);
        POINTL box[TXTBOX_COUNT];
        GpiQueryTextBox(hps, LONG(t.size()), t.data(), TXTBOX_COUNT, box);
        WinReleasePS(hps);
        return box[TXTBOX_CONCAT].x;
    };
    const std::string word = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", shin = "\xd7\xa9";
    POINTL caret{4 + width("Reply to ") + width(word) - width(shin), 0};  // the text starts 4 pels in
    WinMapWindowPoints(ef, frame, &caret, 1);
    RECTL field;
    WinQueryWindowRect(ef, &field);
    WinMapWindowPoints(ef, frame, (PPOINTL)&field, 2);
    const std::string png = PicturesDir() + "/text_shaped.png";
    int dark = 0;
    for (LONG y = field.yBottom; y < field.yTop; ++y) dark += PngPel(png, caret.x, y) < 0x404040;
    EXPECT_GE(dark, 14) << "column " << caret.x;
    WinDestroyWindow(frame);
}

TEST_F(Utf8Controls, PictureOfLatinGreekCyrillicAndChineseText) {
    // Each script drawn in its own glyphs: DejaVu has the first three; the Chinese characters come
    // from the face fontconfig offers for them. A word wraps, a selection covers whole characters.
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
    HWND client = 0;
    WinRegisterClass(hab_, "ScriptsClient", WinDefWindowProc, 0, 0);
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "ScriptsClient",
                                    "Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x93 \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 "
                                    "\xe2\x80\x93 \xd0\x9c\xd0\xb8\xd1\x80 \xe2\x80\x93 \xe4\xb8\x96\xe7\x95\x8c",
                                    0, 0, 1, &client);
    ASSERT_NE(frame, 0u);
    WinSetWindowPos(frame, 0, 40, 40, 420, 220, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    RECTL rc;
    WinQueryWindowRect(client, &rc);
    ENTRYFDATA cd{sizeof(ENTRYFDATA), 200, 0, 0};
    WinCreateWindow(client, WC_ENTRYFIELD, "Caf\xc3\xa9 5 \xe2\x82\xac \xe2\x80\x93 \xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1, "
                                                   "\xd0\x96\xd1\x83\xd0\xba, \xe6\xbc\xa2\xe5\xad\x97",
                              WS_VISIBLE | ES_MARGIN, 6, rc.yTop - 30, rc.xRight - 12, 24, client, HWND_TOP, 111, &cd,
                              nullptr);
    HWND ed = WinCreateWindow(client, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_VSCROLL | MLS_WORDWRAP, 0, 0,
                              rc.xRight, rc.yTop - 36, client, HWND_TOP, 110, nullptr, nullptr);
    WinSetWindowText(ed, "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, na\xc3\xafve caf\xc3\xa9 \xe2\x80\x93 5 \xe2\x82\xac\n"
                         "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1 \xcf\x83\xce\xb5 \xcf\x8c\xce\xbb\xce\xbf\xcf\x85\xcf\x82\n"
                         "\xd0\x94\xd0\xbe\xd0\xb1\xd1\x80\xd1\x8b\xd0\xb9 \xd0\xb4\xd0\xb5\xd0\xbd\xd1\x8c, \xd0\xbc\xd0\xb8\xd1\x80\n"
                         "\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\x96\xe7\x95\x8c\xe3\x80\x82\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa\n");
    // The Greek line's first word selected.
    WinSendMsg(ed, MLM_SETSEL, MPFROMLONG(42), MPFROMLONG(58));
    WinSetFocus(HWND_DESKTOP, ed);
    EXPECT_TRUE(MatchesReferenceWindow(frame, "text_scripts"));
    WinDestroyWindow(frame);
}

// Every single-byte code page that holds a charset of articles (the ISO 8859 parts by their
// code page numbers, KOI8-U) gives its characters and folds their case: a lower-case letter, its
// Unicode value, and the byte of its upper-case partner.
TEST(CodePageCharacters, EveryCharsetsCodePageGivesItsLettersAndTheirCase) {
    struct {
        ULONG cp;
        unsigned char lower;
        ULONG code;
        unsigned char upper;
    } cases[] = {
        {913, 0xB1, 0x127, 0xA1},   {914, 0xB1, 0x105, 0xA1},  {919, 0xB1, 0x105, 0xA1},
        {920, 0xF0, 0x11F, 0xD0},   {921, 0xE0, 0x105, 0xC0},  {65014, 0xA2, 0x1E03, 0xA1},
        {923, 0xBD, 0x153, 0xBC},   {65016, 0xB3, 0x142, 0xA3}, {1168, 0xA4, 0x454, 0xB4},
        {866, 0xA6, 0x436, 0x86},   {1253, 0xF3, 0x3C3, 0xD3},
    };
    for (const auto &c : cases) {
        const char lower[2] = {(char)c.lower, 0}, upper[2] = {(char)c.upper, 0};
        ULONG size = 0;
        EXPECT_EQ(WinQueryCharCode(c.cp, lower, 1, &size), c.code) << c.cp;
        EXPECT_EQ(size, 1u) << c.cp;
        EXPECT_EQ(WinUpperChar(0, c.cp, 0, c.lower), c.upper) << c.cp;
        EXPECT_EQ(WinCompareNoCase(c.cp, lower, upper), 0) << c.cp;
    }
}

// A byte that is no character (in UTF-8 one that starts no sequence; in a single-byte code page
// one the page gives no character) compares by its own value, past every character and with its
// letters' case still folded around it, while it is shown (and read) as U+FFFD: two raw 8-bit
// texts that differ only in such bytes stay two texts.
TEST(CodePageCharacters, BytesThatAreNoCharacterCompareByTheirValue) {
    struct {
        ULONG cp;
        const char *a, *b;
        int sign;
    } cases[] = {
        {1208, "Gr\xfc\xdf" "e", "Gr\xe4\xdf" "e", 1},        // Latin-1 bytes in UTF-8
        {1208, "Gr\xe4\xdf" "e", "Gr\xfc\xdf" "e", -1},
        {1208, "gr\xfc\xdf" "E", "GR\xfc\xdf" "e", 0},         // the same bytes, letters folded
        {1208, "a\xc3", "A\xc3", 0},                             // a sequence cut short
        {1208, "a\xc3", "a\xc4", -1},
        {1208, "\xff", "\xef\xbf\xbd", 1},                       // not the character U+FFFD
        {1208, "\x80", "\xf4\x8f\xbf\xbf", 1},                   // past U+10FFFF
        {1208, "\xe2\x82", "\xe2\x82\xac", 1},                   // a cut euro sign after the euro sign
        {1252, "x\x81", "X\x8d", -1},                             // bytes 1252 gives no character
        {1252, "x\x81", "X\x81", 0},
        {1252, "\x81", "\xff", 1},                                 // past ÿ
    };
    for (const auto &c : cases) {
        const LONG r = WinCompareNoCase(c.cp, c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.cp << ": " << c.a << " / " << c.b;
        EXPECT_EQ(-WinCompareNoCase(c.cp, c.b, c.a), r) << c.cp << ": " << c.b << " / " << c.a;
    }
    // Still U+FFFD to every reader of characters.
    ULONG size = 0;
    EXPECT_EQ(WinQueryCharCode(1208, "\xfc", 1, &size), 0xFFFDu);
    EXPECT_EQ(size, 1u);
    EXPECT_NE(WinFoldChar(1208, "\xfc", 1, &size), WinFoldChar(1208, "\xe4", 1, &size));
}

}  // namespace
