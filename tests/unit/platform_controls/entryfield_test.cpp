// Entry fields: the text limit, selection and notifications, the clipboard keys and unreadable
// text.
#include "ctltest.h"

#include "support/pictures.h"

namespace {

TEST_F(Controls, EntryFieldLimitsSelectionAndNotifications) {
    ENTRYFDATA cd{sizeof(ENTRYFDATA), 8, 0, 0};
    HWND ef = Make(WC_ENTRYFIELD, "", ES_MARGIN | ES_AUTOSCROLL, 10, 10, 120, 22, 50, &cd);
    WinSetFocus(HWND_DESKTOP, ef);
    g_rec.events.clear();
    for (char c : std::string("abcdefghij")) Char(c);
    PumpPending();
    EXPECT_EQ(Text(ef), "abcdefgh");  // the limit of 8 holds
    auto codes = Codes(50);
    EXPECT_NE(std::find(codes.begin(), codes.end(), EN_CHANGE), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), EN_OVERFLOW), codes.end());
    EXPECT_TRUE(WinSendMsg(ef, EM_QUERYCHANGED, nullptr, nullptr));
    EXPECT_FALSE(WinSendMsg(ef, EM_QUERYCHANGED, nullptr, nullptr));
    // Shift+Left twice selects "gh"; typing replaces the selection.
    Keys({{VK_LEFT, 0}, {VK_LEFT, 0}}, KC_SHIFT);
    ULONG sel = (ULONG)(uintptr_t)WinSendMsg(ef, EM_QUERYSEL, nullptr, nullptr);
    EXPECT_EQ(sel & 0xffff, 6u);
    EXPECT_EQ(sel >> 16, 8u);
    Char('X');
    PumpPending();
    EXPECT_EQ(Text(ef), "abcdefX");
    // Home, Delete, Backspace at 0 does nothing, End, Backspace.
    Keys({{VK_HOME, 0}, {VK_DELETE, 0}, {VK_BACKSPACE, 0}, {VK_END, 0}, {VK_BACKSPACE, 0}});
    EXPECT_EQ(Text(ef), "bcdef");
    // Overwrite mode replaces the character under the cursor.
    Keys({{VK_INSERT, 0}, {VK_HOME, 0}});
    Char('Z');
    PumpPending();
    EXPECT_EQ(Text(ef), "Zcdef");
    WinSendMsg(ef, EM_SETINSERTMODE, MPFROMSHORT(TRUE), nullptr);
    // Read-only refuses typing; EM_SETREADONLY answers the previous state.
    EXPECT_FALSE(WinSendMsg(ef, EM_SETREADONLY, MPFROMSHORT(TRUE), nullptr));
    EXPECT_TRUE(WinSendMsg(ef, EM_QUERYREADONLY, nullptr, nullptr));
    Char('q');
    PumpPending();
    EXPECT_EQ(Text(ef), "Zcdef");
    WinSendMsg(ef, EM_SETREADONLY, MPFROMSHORT(FALSE), nullptr);
    // Setting a text longer than the limit cuts it.
    WinSetWindowText(ef, "0123456789");
    EXPECT_EQ(Text(ef), "01234567");
    EXPECT_TRUE(WinSendMsg(ef, EM_SETTEXTLIMIT, MPFROMSHORT(20), nullptr));
    WinSetWindowText(ef, "0123456789");
    EXPECT_EQ(Text(ef), "0123456789");
}

TEST_F(Controls, EntryFieldCuaClipboardKeysAndUnreadableText) {
    HWND ef = Make(WC_ENTRYFIELD, "", ES_MARGIN, 10, 10, 160, 22, 51);
    HWND pw = Make(WC_ENTRYFIELD, "", ES_MARGIN | ES_UNREADABLE, 10, 40, 160, 22, 52);
    WinSendMsg(ef, EM_SETTEXTLIMIT, MPFROMSHORT(64), nullptr);
    WinSetWindowText(ef, "hello world");
    WinSetFocus(HWND_DESKTOP, ef);
    WinSendMsg(ef, EM_SETSEL, MPFROM2SHORT(6, 11), nullptr);
    Keys({{VK_INSERT, 0}}, KC_CTRL);  // copy
    Keys({{VK_HOME, 0}});
    Keys({{VK_INSERT, 0}}, KC_SHIFT);  // paste
    EXPECT_EQ(Text(ef), "worldhello world");
    WinSendMsg(ef, EM_SETSEL, MPFROM2SHORT(0, 5), nullptr);
    Keys({{VK_DELETE, 0}}, KC_SHIFT);  // cut
    EXPECT_EQ(Text(ef), "hello world");
    Keys({{VK_END, 0}});
    Keys({{VK_INSERT, 0}}, KC_SHIFT);
    EXPECT_EQ(Text(ef), "hello worldworld");
    // The messages do the same.
    WinSendMsg(ef, EM_SETSEL, MPFROM2SHORT(0, 6), nullptr);
    WinSendMsg(ef, EM_CLEAR, nullptr, nullptr);
    EXPECT_EQ(Text(ef), "worldworld");
    // An unreadable field shows stars, keeps its text and never copies it out.
    WinSetWindowText(pw, "secret");
    EXPECT_EQ(Text(pw), "secret");
    WinSendMsg(pw, EM_SETSEL, MPFROM2SHORT(0, 6), nullptr);
    WinSendMsg(pw, EM_COPY, nullptr, nullptr);
    WinSendMsg(ef, EM_SETSEL, MPFROM2SHORT(0, 0), nullptr);
    WinSendMsg(ef, EM_PASTE, nullptr, nullptr);
    EXPECT_EQ(Text(ef), "worldworldworld");
}

}  // namespace

namespace {

// Dark pels inside the field's border (2 pels) of a picture written from the window.
int InkPels(HWND ef, const std::string &png) {
    WinWriteWindowPNG(ef, png.c_str());
    const PngPicture pels(png);
    RECTL r;
    WinQueryWindowRect(ef, &r);
    int ink = 0;
    for (LONG y = 2; y < r.yTop - 2; ++y)
        for (LONG x = 4; x < r.xRight - 4; ++x) {
            uint32_t p = pels.At((int)x, (int)y);
            if (p != 0xFF000000u && ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) < 3 * 0x80) ++ink;
        }
    return ink;
}

// A field as low as the dialogs make it (one line of its font, eight dialog units, margin
// included) shows the letters whole down to their descenders, as a tall field does.
TEST_F(Controls, ALowEntryFieldKeepsTheDescenders) {
    HWND probe = Make(WC_ENTRYFIELD, "", ES_MARGIN, 10, 80, 120, 30, 53, nullptr);
    HPS hps = WinGetPS(probe);
    FONTMETRICS fm{};
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    WinReleasePS(hps);
    ASSERT_GT(fm.lMaxBaselineExt, 0);
    HWND low = Make(WC_ENTRYFIELD, "gpqy jgpq", ES_MARGIN, 10, 10, 120, fm.lMaxBaselineExt, 51, nullptr);
    HWND tall = Make(WC_ENTRYFIELD, "gpqy jgpq", ES_MARGIN, 10, 40, 120, 30, 52, nullptr);
    PumpPending();
    const int lowInk = InkPels(low, PicturesDir() + "/low_field.png"), tallInk = InkPels(tall, PicturesDir() + "/tall_field.png");
    ASSERT_GT(tallInk, 30);
    EXPECT_GE(lowInk * 100, tallInk * 95) << "the low field shows " << lowInk << " of " << tallInk << " pels";
}

}  // namespace
