// The desktop backend's translations, checked as tables without a display: SDL key events to
// WM_CHAR parameters, desktop text to the code page and back, mouse buttons and pointer shapes.
#include <gtest/gtest.h>

#if __has_include(<SDL.h>)

#include <pm/kernel.h>

#include "../../../platform/display/sdlinput.h"

namespace {

using pmdisplay::CharParams;

struct KeyCase {
    const char *what;
    bool down, repeat;
    SDL_Keycode sym;
    SDL_Scancode sc;
    Uint16 mod;
    const char *text;  // in the code page
    CharParams want;
};

CharParams C(USHORT fs, UCHAR scan, USHORT ch, USHORT vk) {
    CharParams c;
    c.fs = fs;
    c.scan = scan;
    c.ch = ch;
    c.vk = vk;
    return c;
}

TEST(DesktopKeys, KeyEventsBecomeOneCharMessageInPMsLayout) {
    const USHORT S = KC_SCANCODE, V = KC_VIRTUALKEY, CH = KC_CHAR, UP = KC_KEYUP | KC_PREVDOWN;
    const KeyCase cases[] = {
        {"a with its text", true, false, SDLK_a, SDL_SCANCODE_A, 0, "a", C(CH | S, 0x1e, 'a', 0)},
        {"shifted A", true, false, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, "A", C(CH | S | KC_SHIFT, 0x1e, 'A', 0)},
        {"a released", false, false, SDLK_a, SDL_SCANCODE_A, 0, "", C(UP | S, 0x1e, 'a', 0)},
        {"auto-repeat", true, true, SDLK_q, SDL_SCANCODE_Q, 0, "q", C(CH | S | KC_PREVDOWN, 0x10, 'q', 0)},
        {"Ctrl+C makes no text", true, false, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, "",
         C(CH | S | KC_CTRL, 0x2e, 'c', 0)},
        {"Alt+F with its text", true, false, SDLK_f, SDL_SCANCODE_F, KMOD_LALT, "f", C(CH | S | KC_ALT, 0x21, 'f', 0)},
        {"AltGr makes a character, not Alt", true, false, SDLK_q, SDL_SCANCODE_Q, KMOD_RALT, "@",
         C(CH | S, 0x10, '@', 0)},
        {"Enter", true, false, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, "", C(CH | V | S, 0x1c, '\r', VK_NEWLINE)},
        {"keypad Enter", true, false, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, "", C(CH | V | S, 0x5a, '\r', VK_ENTER)},
        {"Backspace released", false, false, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, "",
         C(UP | V | S, 0x0e, 8, VK_BACKSPACE)},
        {"Tab", true, false, SDLK_TAB, SDL_SCANCODE_TAB, 0, "", C(CH | V | S, 0x0f, 9, VK_TAB)},
        {"Shift+Tab is Backtab", true, false, SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LSHIFT, "",
         C(CH | V | S | KC_SHIFT, 0x0f, 9, VK_BACKTAB)},
        {"Esc", true, false, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, "", C(CH | V | S, 0x01, 0x1b, VK_ESC)},
        {"Space with its text", true, false, SDLK_SPACE, SDL_SCANCODE_SPACE, 0, " ", C(CH | V | S, 0x39, ' ', VK_SPACE)},
        {"Ctrl+Space", true, false, SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_LCTRL, "",
         C(CH | V | S | KC_CTRL, 0x39, ' ', VK_SPACE)},
        {"Up arrow", true, false, SDLK_UP, SDL_SCANCODE_UP, 0, "", C(V | S, 0x61, 0, VK_UP)},
        {"Page Down", true, false, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, "", C(V | S, 0x67, 0, VK_PAGEDOWN)},
        {"Shift+Delete", true, false, SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_RSHIFT, "",
         C(V | S | KC_SHIFT, 0x69, 0, VK_DELETE)},
        {"Ctrl+Insert", true, false, SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_RCTRL, "",
         C(V | S | KC_CTRL, 0x68, 0, VK_INSERT)},
        {"F1", true, false, SDLK_F1, SDL_SCANCODE_F1, 0, "", C(V | S, 0x3b, 0, VK_F1)},
        {"Shift+F10", true, false, SDLK_F10, SDL_SCANCODE_F10, KMOD_LSHIFT, "", C(V | S | KC_SHIFT, 0x44, 0, VK_F10)},
        {"Ctrl+F5 released", false, false, SDLK_F5, SDL_SCANCODE_F5, KMOD_LCTRL, "",
         C(UP | V | S | KC_CTRL, 0x3f, 0, VK_F5)},
        {"F12", true, false, SDLK_F12, SDL_SCANCODE_F12, 0, "", C(V | S, 0x58, 0, VK_F12)},
        {"keypad 5 without NumLock", true, false, SDLK_KP_5, SDL_SCANCODE_KP_5, 0, "", C(S, 0x4c, 0, 0)},
        {"keypad 8 without NumLock is Up", true, false, SDLK_KP_8, SDL_SCANCODE_KP_8, 0, "", C(V | S, 0x48, 0, VK_UP)},
        {"keypad 8 with NumLock is a digit", true, false, SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, "8",
         C(CH | S, 0x48, '8', 0)},
        {"Ctrl+Pause is Break", true, false, SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL, "",
         C(V | S | KC_CTRL, 0x5f, 0, VK_BREAK)},
        {"left Alt alone", true, false, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, "", C(V | S | KC_ALT, 0x38, 0, VK_ALT)},
        {"a code-page character", true, false, SDLK_e, SDL_SCANCODE_E, 0, "\x82", C(CH | S, 0x12, 0x82, 0)},
    };
    for (const KeyCase &k : cases) {
        pmdisplay::KeyTracker kt;
        std::vector<CharParams> out;
        pmdisplay::TranslateKey(kt, k.down, k.repeat, k.sym, k.sc, k.mod, k.text, out);
        ASSERT_EQ(out.size(), 1u) << k.what;
        EXPECT_EQ(out[0].fs, k.want.fs) << k.what;
        EXPECT_EQ(out[0].scan, k.want.scan) << k.what;
        EXPECT_EQ(out[0].ch, k.want.ch) << k.what;
        EXPECT_EQ(out[0].vk, k.want.vk) << k.what;
        EXPECT_EQ(out[0].repeat, 1) << k.what;
    }
}

TEST(DesktopKeys, ALoneShiftReleasedIsMarkedLoneKeyButNotAfterAnotherKey) {
    pmdisplay::KeyTracker kt;
    std::vector<CharParams> out;
    pmdisplay::TranslateKey(kt, true, false, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, "", out);
    pmdisplay::TranslateKey(kt, false, false, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, "", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].vk, VK_SHIFT);
    EXPECT_EQ(out[0].scan, 0x2a);
    EXPECT_TRUE(out[1].fs & KC_LONEKEY);
    EXPECT_TRUE(out[1].fs & KC_KEYUP);

    out.clear();
    pmdisplay::TranslateKey(kt, true, false, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, "", out);
    pmdisplay::TranslateKey(kt, true, false, SDLK_F10, SDL_SCANCODE_F10, KMOD_LSHIFT, "", out);
    pmdisplay::TranslateKey(kt, false, false, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, "", out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FALSE(out[1].fs & KC_LONEKEY);
    EXPECT_FALSE(out[2].fs & KC_LONEKEY);
}

TEST(DesktopKeys, AModifierTheDesktopPressesAgainOnAFocusChangeIsNoLoneKey) {
    // Alt+E opens a window; the desktop gives it the keyboard while Alt is still held and tells
    // it so with an Alt press of its own at the same moment. Releasing Alt then is the end of
    // Alt+E, not a lone Alt (which would open the new window's menu). An Alt pressed and
    // released by the user later is a lone key as ever.
    struct Case {
        const char *what;
        Uint32 focusAt, pressAt, releaseAt;
        bool lone;
    } cases[] = {
        {"pressed again with the focus change", 1000, 1000, 1040, false},
        {"pressed again a moment after it", 1000, 1003, 1040, false},
        {"pressed by the user later", 1000, 1600, 1700, true},
        {"pressed by the user, focus lost long before", 1000, 90000, 90100, true},
    };
    for (const Case &c : cases) {
        pmdisplay::KeyTracker kt;
        std::vector<CharParams> out;
        pmdisplay::NoteKeyboardFocus(kt, c.focusAt);
        pmdisplay::TranslateKey(kt, true, false, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, "", out, c.pressAt);
        pmdisplay::TranslateKey(kt, false, false, SDLK_LALT, SDL_SCANCODE_LALT, 0, "", out, c.releaseAt);
        ASSERT_EQ(out.size(), 2u) << c.what;
        EXPECT_EQ(out[0].vk, VK_ALT) << c.what;
        EXPECT_EQ((out[1].fs & KC_LONEKEY) != 0, c.lone) << c.what;
    }
}

TEST(DesktopKeys, TextOfSeveralCharactersGivesOneMessagePerCharacter) {
    pmdisplay::KeyTracker kt;
    std::vector<CharParams> out;
    pmdisplay::TranslateKey(kt, true, false, SDLK_a, SDL_SCANCODE_A, 0, "ab", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].ch, 'a');
    EXPECT_EQ(out[0].scan, 0x1e);
    EXPECT_EQ(out[1].fs, KC_CHAR);  // the extra character has no key of its own
    EXPECT_EQ(out[1].ch, 'b');
    out.clear();
    pmdisplay::TranslateText("\x84x", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].fs, KC_CHAR);
    EXPECT_EQ(out[0].ch, 0x84);
}

TEST(DesktopText, Utf8AndCodePagesConvertBothWays) {
    struct {
        ULONG cp;
        const char *utf8;
        const char *bytes;
    } cases[] = {
        {850, "abc", "abc"},
        {850, "\xc3\xa9t\xc3\xa9", "\x82t\x82"},   // été
        {850, "\xc3\x84pfel", "\x8e" "pfel"},      // Äpfel
        {850, "\xc3\x9f", "\xe1"},                 // ß
        {437, "\xe2\x96\x91", "\xb0"},             // light shade
        {1252, "\xe2\x82\xac", "\x80"},            // euro sign
        {819, "\xc3\xa9", "\xe9"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(pmdisplay::Utf8ToCodePage(c.utf8, c.cp), c.bytes) << c.cp << " " << c.utf8;
        EXPECT_EQ(pmdisplay::CodePageToUtf8(c.bytes, c.cp), c.utf8) << c.cp << " " << c.utf8;
    }
    // Characters the code page does not have are left out; bad UTF-8 does not stop the rest.
    EXPECT_EQ(pmdisplay::Utf8ToCodePage("a\xe2\x82\xac" "b", 850), "ab");
    EXPECT_EQ(pmdisplay::Utf8ToCodePage("a\xff" "b\xc3", 850), "ab");
    EXPECT_EQ(pmdisplay::CodePageToUtf8("\r\n\t", 850), "\r\n\t");
}

// In code page 1208 the desktop's text is the code page's text: one WM_CHAR per character,
// whose bytes (two, three or four) all travel in its mp2, also when a key brings the text or an
// input method composes several characters at once.
TEST(DesktopText, Utf8TextBecomesOneWholeCharacterPerMessage) {
    ULONG saved = 850, got = 0;
    DosQueryCp(sizeof saved, &saved, &got);
    DosSetProcessCp(CP_UTF8);
    const std::string typed = "\xe2\x82\xac\xe2\x80\x93\xd0\x96\xe6\xbc\xa2\xf0\x9f\x98\x80";  // €–Ж漢😀
    EXPECT_EQ(pmdisplay::Utf8ToCodePage(typed, CP_UTF8), typed);
    EXPECT_EQ(pmdisplay::CodePageToUtf8("a\xff" "b", CP_UTF8), "a\xef\xbf\xbd" "b");
    std::vector<CharParams> out;
    pmdisplay::TranslateText(typed, out);
    const char *want[] = {"\xe2\x82\xac", "\xe2\x80\x93", "\xd0\x96", "\xe6\xbc\xa2", "\xf0\x9f\x98\x80"};
    ASSERT_EQ(out.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].fs, KC_CHAR);
        uint64_t v = (uint64_t)out[i].ch | ((uint64_t)out[i].vk << 16) | ((uint64_t)out[i].ch34 << 32);
        char bytes[4];
        ULONG n = WinCharMsgBytes((MPARAM)(uintptr_t)v, bytes);
        EXPECT_EQ(std::string(bytes, n), want[i]) << i;
    }
    // A key that makes a character of several bytes carries it whole.
    out.clear();
    pmdisplay::KeyTracker kt;
    pmdisplay::TranslateKey(kt, true, false, SDLK_e, SDL_SCANCODE_E, KMOD_RALT, "\xe2\x82\xac", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ch, 0x82e2);
    EXPECT_EQ(out[0].ch34, 0xac);
    DosSetProcessCp(saved);
}

TEST(DesktopMouse, ButtonsModifiersAndPointerShapes) {
    EXPECT_EQ(pmdisplay::ButtonOf(SDL_BUTTON_LEFT, false), 1);
    EXPECT_EQ(pmdisplay::ButtonOf(SDL_BUTTON_RIGHT, false), 2);
    EXPECT_EQ(pmdisplay::ButtonOf(SDL_BUTTON_MIDDLE, false), 3);
    EXPECT_EQ(pmdisplay::ButtonOf(SDL_BUTTON_LEFT, true), 2);
    EXPECT_EQ(pmdisplay::ButtonOf(SDL_BUTTON_RIGHT, true), 1);
    EXPECT_EQ(pmdisplay::ButtonOf(SDL_BUTTON_X1, false), 0);
    EXPECT_EQ(pmdisplay::MouseKeyFlags(KMOD_LSHIFT | KMOD_RCTRL), KC_SHIFT | KC_CTRL);
    EXPECT_EQ(pmdisplay::MouseKeyFlags(KMOD_NUM), 0);
    struct {
        HPOINTER p;
        SDL_SystemCursor c;
    } cursors[] = {
        {SPTR_ARROW, SDL_SYSTEM_CURSOR_ARROW},     {SPTR_TEXT, SDL_SYSTEM_CURSOR_IBEAM},
        {SPTR_WAIT, SDL_SYSTEM_CURSOR_WAIT},       {SPTR_MOVE, SDL_SYSTEM_CURSOR_SIZEALL},
        {SPTR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENWSE}, {SPTR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENESW},
        {SPTR_SIZEWE, SDL_SYSTEM_CURSOR_SIZEWE},   {SPTR_SIZENS, SDL_SYSTEM_CURSOR_SIZENS},
        {SPTR_ILLEGAL, SDL_SYSTEM_CURSOR_NO},      {SPTR_FOLDER, SDL_SYSTEM_CURSOR_ARROW},
    };
    for (auto &c : cursors) EXPECT_EQ(pmdisplay::SystemCursorOf(c.p), c.c) << c.p;
}

// The display's resolution: the desktop's Xft.dpi resource, else its scale factor, else 96.
TEST(DesktopResolution, XftDpiOfTheResourceDatabaseThenTheScaleFactorThen96) {
    struct Case {
        const char *resources, *scale;
        LONG dpi;
    } cases[] = {
        {"*customization:\t-color\nXft.dpi:\t192\nXft.antialias:\t1\n", nullptr, 192},
        {"Xft.dpi: 144", "2", 144},                        // the resource wins over the scale factor
        {"  Xft.dpi :  120.4\r\n", nullptr, 120},          // spaces around, a fraction, CR LF
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", nullptr, 192},   // the later entry replaces the earlier
        {"!Xft.dpi:\t192\n", nullptr, 96},                 // a comment
        {"Xft.dpiX:\t192\nXXft.dpi:\t192\n", nullptr, 96}, // other names
        {"Xft.dpi:\t1000\n", nullptr, 96},                 // out of range
        {"Xft.dpi:\tbig\n", "2", 192},                     // not a number: the scale factor
        {nullptr, "2", 192},
        {"", "3", 288},
        {nullptr, "0", 96},
        {nullptr, "1.5", 96},
        {nullptr, "9", 96},
        {nullptr, nullptr, 96},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pmdisplay::DesktopResolution(c.resources, c.scale), c.dpi)
            << (c.resources ? c.resources : "(none)") << " / " << (c.scale ? c.scale : "(none)");
}

}  // namespace

#endif
