// Pure translations from SDL's input vocabulary to PM's: keys to WM_CHAR parameters (PC scan
// codes, VK_ keys, KC_ flags), UTF-8 text to the process code page and back, mouse buttons
// and modifier flags, and our system pointers to the desktop's cursors.
#ifdef QUILLET_HAVE_SDL2

#include "sdlinput.h"
#include "../kernel/codepage.h"

#include <pm/kernel.h>

#include "../win/nls.h"

#include <cctype>
#include <cstdlib>

namespace pmdisplay {

namespace {

// The bytes of the first character of text (already in the process code page).
size_t CharBytes(std::string_view text) {
    // At least 1 even when CharSize reports 0: TranslateText takes this many bytes off its text
    // each round and would never end on a step of zero.
    return std::max<size_t>(1, pmnls::CharSize(ProcessCodePage(), text, 0));
}

// A character's bytes into a WM_CHAR's fields (WinCharMsgParam's layout).
void SetCharBytes(CharParams &c, std::string_view bytes) {
    // The packed value holds the first two bytes in bits 0 to 15 and the third and fourth from bit
    // 32 up. The 16 bits between are the virtual key's place, passed as 0 here because the caller
    // keeps the key in c.vk. Widening to 64 bits keeps the shift by 32 valid whatever the size of
    // a pointer.
    uint64_t v = (uint64_t)(uintptr_t)WinCharMsgParam(bytes.data(), (ULONG)bytes.size(), 0);
    c.ch = (USHORT)v;
    c.ch34 = (USHORT)(v >> 32);
}

// The character a plain key gives with Ctrl held (SDL makes no text then).
USHORT CtrlCharOf(SDL_Keycode sym, Uint16 mod) {
    // SDL names a letter key by its small letter even with Shift down, so Shift is applied here:
    // 'a' (97) becomes 'A' (65). Caps Lock is not looked at.
    if (sym >= 'a' && sym <= 'z') return (USHORT)((mod & KMOD_SHIFT) ? sym - 32 : sym);
    // Other printable keys keep their unshifted character, so Ctrl+Shift+1 gives '1' on a US
    // layout. SDL's codes for keys without a character lie far above 0x7f and give 0.
    if (sym >= 0x20 && sym < 0x7f) return (USHORT)sym;
    return 0;
}

// The keys that can be a lone key. Caps Lock and the GUI keys are not among them, so pressing one
// of those ends a lone key's chance.
bool IsModifierKey(SDL_Keycode sym) {
    return sym == SDLK_LSHIFT || sym == SDLK_RSHIFT || sym == SDLK_LCTRL || sym == SDLK_RCTRL ||
           sym == SDLK_LALT || sym == SDLK_RALT;
}

}  // namespace

// Goes by the key's position, whatever the layout prints on it. For a result of 0 TranslateKey
// leaves out KC_SCANCODE.
UCHAR ScanCodeOf(SDL_Scancode sc) {
    // Letters by their place on the keyboard (PC scan code set 1).
    static const UCHAR letters[26] = {
        0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A..M
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c,  // N..Z
    };
    // SDL numbers A to Z without gaps, so the distance from A is the index: Q is 16 further on and
    // finds 0x10.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return letters[sc - SDL_SCANCODE_A];
    // SDL puts 0 after 9, as the PC's digit row does, so 1 gives 0x02 and 0 gives 0x0b.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return (UCHAR)(0x02 + (sc - SDL_SCANCODE_1));
    // F1 to F10 run from 0x3b to 0x44. F11 and F12 do not continue that run and have their own
    // cases below.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return (UCHAR)(0x3b + (sc - SDL_SCANCODE_F1));
    switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0c;
    case SDL_SCANCODE_EQUALS: return 0x0d;
    case SDL_SCANCODE_BACKSPACE: return 0x0e;
    case SDL_SCANCODE_TAB: return 0x0f;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1a;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1b;
    case SDL_SCANCODE_RETURN: return 0x1c;
    case SDL_SCANCODE_LCTRL: return 0x1d;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2a;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: return 0x2b;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3a;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4a;
    case SDL_SCANCODE_KP_4: return 0x4b;
    case SDL_SCANCODE_KP_5: return 0x4c;
    case SDL_SCANCODE_KP_6: return 0x4d;
    case SDL_SCANCODE_KP_PLUS: return 0x4e;
    case SDL_SCANCODE_KP_1: return 0x4f;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    // The grey keys have PM's own codes.
    case SDL_SCANCODE_KP_ENTER: return 0x5a;
    case SDL_SCANCODE_RCTRL: return 0x5b;
    case SDL_SCANCODE_KP_DIVIDE: return 0x5c;
    case SDL_SCANCODE_PRINTSCREEN: return 0x5d;
    case SDL_SCANCODE_RALT: return 0x5e;
    case SDL_SCANCODE_PAUSE: return 0x5f;
    case SDL_SCANCODE_HOME: return 0x60;
    case SDL_SCANCODE_UP: return 0x61;
    case SDL_SCANCODE_PAGEUP: return 0x62;
    case SDL_SCANCODE_LEFT: return 0x63;
    case SDL_SCANCODE_RIGHT: return 0x64;
    case SDL_SCANCODE_END: return 0x65;
    case SDL_SCANCODE_DOWN: return 0x66;
    case SDL_SCANCODE_PAGEDOWN: return 0x67;
    case SDL_SCANCODE_INSERT: return 0x68;
    case SDL_SCANCODE_DELETE: return 0x69;
    case SDL_SCANCODE_APPLICATION: return 0x7c;
    case SDL_SCANCODE_LGUI: return 0x7e;
    case SDL_SCANCODE_RGUI: return 0x7f;
    default: return 0;
    }
}

// Works from the keycode, which follows the layout, where ScanCodeOf works from the position. A
// result of 0 makes TranslateKey look for a character instead.
USHORT VirtualKeyOf(SDL_Keycode sym, Uint16 mod) {
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return (USHORT)(VK_F1 + (sym - SDLK_F1));
    bool num = (mod & KMOD_NUM) != 0;
    switch (sym) {
    case SDLK_BACKSPACE: return VK_BACKSPACE;
    case SDLK_TAB: return (mod & KMOD_SHIFT) ? VK_BACKTAB : VK_TAB;
    case SDLK_RETURN: return VK_NEWLINE;
    case SDLK_KP_ENTER: return VK_ENTER;
    case SDLK_ESCAPE: return VK_ESC;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PAGEUP;
    case SDLK_PAGEDOWN: return VK_PAGEDOWN;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_PRINTSCRN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_SCROLLLOCK: return VK_SCRLLOCK;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    // Ctrl turns the Pause key into Break, as on a PC keyboard.
    case SDLK_PAUSE: return (mod & KMOD_CTRL) ? VK_BREAK : VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPSLOCK;
    case SDLK_SYSREQ: return VK_SYSRQ;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CTRL;
    case SDLK_LALT: return VK_ALT;
    case SDLK_RALT: return VK_ALTGRAF;
    // Without NumLock the keypad moves the cursor.
    case SDLK_KP_7: return num ? 0 : VK_HOME;
    // With NumLock on, 0 leaves the key a plain character key whose digit comes from the text:
    // keypad 8 is then '8' and not VK_UP.
    case SDLK_KP_8: return num ? 0 : VK_UP;
    case SDLK_KP_9: return num ? 0 : VK_PAGEUP;
    case SDLK_KP_4: return num ? 0 : VK_LEFT;
    case SDLK_KP_6: return num ? 0 : VK_RIGHT;
    case SDLK_KP_1: return num ? 0 : VK_END;
    case SDLK_KP_2: return num ? 0 : VK_DOWN;
    case SDLK_KP_3: return num ? 0 : VK_PAGEDOWN;
    case SDLK_KP_0: return num ? 0 : VK_INSERT;
    case SDLK_KP_PERIOD: return num ? 0 : VK_DELETE;
    // Character keys end here, and so do the keypad's 5 and its operators, whatever NumLock says.
    default: return 0;
    }
}

// A modifier held across the move is no longer a candidate for KC_LONEKEY. The separate flag lets
// ticks of 0 count as a real time.
void NoteKeyboardFocus(KeyTracker &kt, Uint32 ticks) {
    kt.lone = SDLK_UNKNOWN;
    kt.focusMoved = true;
    kt.focusTicks = ticks;
}

// A release appends exactly one message and does not use the text; a press appends one and then
// one for each further character. The tracker must see the events in their order, focus changes
// included, or KC_LONEKEY goes to the wrong release.
void TranslateKey(KeyTracker &kt, bool down, bool repeat, SDL_Keycode sym, SDL_Scancode sc, Uint16 mod,
                  std::string_view text, std::vector<CharParams> &out, Uint32 ticks) {
    CharParams c;
    c.scan = ScanCodeOf(sc);
    c.vk = VirtualKeyOf(sym, mod);
    // With the left Alt down as well, the right one counts as plain Alt.
    bool altGr = (mod & (KMOD_RALT | KMOD_MODE)) && !(mod & KMOD_LALT);
    if (mod & KMOD_SHIFT) c.fs |= KC_SHIFT;
    // AltGr makes characters; it is not Alt (nor Ctrl) for the program.
    if ((mod & KMOD_CTRL) && !(altGr && !text.empty())) c.fs |= KC_CTRL;
    // AltGr+Q that types '@' carries no KC_ALT, while AltGr+F5, which makes no text, keeps it. The
    // right Alt key's own message goes without it too.
    if ((mod & KMOD_ALT) && !(altGr && (!text.empty() || sym == SDLK_RALT))) c.fs |= KC_ALT;
    if (c.scan) c.fs |= KC_SCANCODE;
    if (c.vk) c.fs |= KC_VIRTUALKEY;

    bool modifier = IsModifierKey(sym);
    if (!down) {
        c.fs |= KC_KEYUP | KC_PREVDOWN;
        // Shift down, Shift up gives KC_LONEKEY. Shift down, A down, A up, Shift up does not,
        // because the press of A cleared the candidate.
        if (modifier && kt.lone == sym) c.fs |= KC_LONEKEY;
        kt.lone = SDLK_UNKNOWN;
        // The released key's character, for programs that look at it; never KC_CHAR.
        switch (c.vk) {
        case VK_NEWLINE:
        case VK_ENTER: c.ch = '\r'; break;
        case VK_BACKSPACE: c.ch = 8; break;
        case VK_TAB:
        case VK_BACKTAB: c.ch = 9; break;
        case VK_ESC: c.ch = 0x1b; break;
        case VK_SPACE: c.ch = ' '; break;
        // A key with a VK_ value not listed above has no character. A plain key reports one from
        // its keycode, with or without Ctrl.
        default: c.ch = c.vk ? 0 : CtrlCharOf(sym, mod); break;
        }
        out.push_back(c);
        return;
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms, still within the 50.
    bool replayed = modifier && kt.focusMoved && ticks - kt.focusTicks <= kFocusReplayMs;
    // A fresh modifier press becomes the candidate and replaces an earlier one; a repeated or
    // replayed one leaves the candidate as it was; any other key clears it.
    kt.lone = (modifier && !repeat && !replayed) ? sym : (modifier ? kt.lone : SDLK_UNKNOWN);
    if (repeat) c.fs |= KC_PREVDOWN;
    if (!text.empty()) {
        // The key carries the text's first character, whole; the rest follow on their own.
        size_t n = CharBytes(text);
        c.fs |= KC_CHAR;
        SetCharBytes(c, text.substr(0, n));
        out.push_back(c);
        // After a single character the rest is empty and nothing more is appended.
        TranslateText(text.substr(n), out);
        return;
    }
    switch (c.vk) {
    case VK_NEWLINE:
    case VK_ENTER: c.ch = '\r'; break;
    case VK_BACKSPACE: c.ch = 8; break;
    case VK_TAB:
    case VK_BACKTAB: c.ch = 9; break;
    case VK_ESC: c.ch = 0x1b; break;
    case VK_SPACE: c.ch = ' '; break;
    case 0:
        // Ctrl or Alt with a character key: the desktop makes no text, PM gives the character.
        if (c.fs & (KC_CTRL | KC_ALT)) c.ch = CtrlCharOf(sym, mod);
        break;
    default: break;
    }
    // Ctrl+C arrives without text and leaves as 'c' with KC_CTRL and KC_CHAR. A cursor key has no
    // character and goes out with KC_VIRTUALKEY but no KC_CHAR.
    if (c.ch) c.fs |= KC_CHAR;
    out.push_back(c);
}

// These messages have neither KC_SCANCODE nor KC_VIRTUALKEY, as no key stands behind them. Empty
// text appends nothing.
void TranslateText(std::string_view text, std::vector<CharParams> &out) {
    while (!text.empty()) {
        size_t n = CharBytes(text);
        CharParams c;
        c.fs = KC_CHAR;
        SetCharBytes(c, text.substr(0, n));
        out.push_back(c);
        text.remove_prefix(n);
    }
}

std::string Utf8ToCodePage(std::string_view utf8, ULONG cp) {
    if (pmcp::IsUtf8(cp)) return pmcp::ValidUtf8(utf8);
    // A character the code page lacks is not typed.
    std::string out;
    const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
    for (size_t i = 0, len = 0; i < utf8.size(); i += len) {
        // DecodeUtf8 sets len, which the loop then steps by, so it must report at least one byte
        // for the loop to end.
        int b = pmcp::ByteOf(cp, pmcp::DecodeUtf8(s + i, utf8.size() - i, &len));
        // Zero is a valid byte; only a negative result means the page has no such character.
        if (b >= 0) out += (char)b;
    }
    return out;
}

std::string CodePageToUtf8(std::string_view bytes, ULONG cp) {
    if (pmcp::IsUtf8(cp)) return pmcp::ValidUtf8(bytes);
    std::string out;
    for (char b : bytes) {
        // The cast matters where char is signed: 0x84, ä in code page 850, would otherwise reach
        // CharOf as a negative number.
        uint32_t c = pmcp::CharOf(cp, (unsigned char)b);
        if (c == pmcp::kReplacementChar) out += '?';
        else pmcp::AppendUtf8(out, c);
    }
    return out;
}

// Asked afresh each time. Text given to TranslateKey must be in the page that is current at that
// moment, or CharBytes splits it in the wrong places.
ULONG ProcessCodePage() { return pmcp::ProcessCodePage(); }

int ButtonOf(Uint8 b, bool swapped) {
    int n = 0;
    switch (b) {
    case SDL_BUTTON_LEFT: n = 1; break;
    case SDL_BUTTON_RIGHT: n = 2; break;
    case SDL_BUTTON_MIDDLE: n = 3; break;
    default: return 0;
    }
    // 3 - n turns 1 into 2 and 2 into 1. The middle button is kept out because 3 - 3 would say no
    // button.
    if (swapped && n != 3) n = 3 - n;
    return n;
}

// The right Alt counts as KC_ALT here, unlike in TranslateKey: a mouse message has no text to tell
// AltGr by.
USHORT MouseKeyFlags(Uint16 mod) {
    USHORT fs = 0;
    if (mod & KMOD_SHIFT) fs |= KC_SHIFT;
    if (mod & KMOD_CTRL) fs |= KC_CTRL;
    if (mod & KMOD_ALT) fs |= KC_ALT;
    return fs;
}

SDL_SystemCursor SystemCursorOf(HPOINTER hptr) {
    switch (hptr) {
    case SPTR_TEXT: return SDL_SYSTEM_CURSOR_IBEAM;
    case SPTR_WAIT: return SDL_SYSTEM_CURSOR_WAIT;
    // SDL's four-way cursor serves for both sizing and moving.
    case SPTR_SIZE:
    case SPTR_MOVE: return SDL_SYSTEM_CURSOR_SIZEALL;
    case SPTR_SIZENWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case SPTR_SIZENESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case SPTR_SIZEWE: return SDL_SYSTEM_CURSOR_SIZEWE;
    case SPTR_SIZENS: return SDL_SYSTEM_CURSOR_SIZENS;
    case SPTR_ILLEGAL: return SDL_SYSTEM_CURSOR_NO;
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

// Takes the resource text line by line, and turns to the scale factor only when no usable value
// was left by the end.
LONG DesktopResolution(const char *resources, const char *scaleFactor) {
    LONG dpi = 0;
    std::string_view db = resources ? resources : "";
    auto trim = [](std::string_view v) {
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
        return v;
    };
    while (!db.empty()) {
        size_t end = db.find('\n');
        // The last line needs no newline: find then gives npos and substr takes all that is left.
        std::string_view line = trim(db.substr(0, end));
        db.remove_prefix(end == std::string_view::npos ? db.size() : end + 1);
        size_t colon = line.find(':');
        if (line.empty() || line.front() == '!' || colon == std::string_view::npos) continue;
        // The name must match exactly; a wildcard entry such as "*dpi" is passed over.
        if (trim(line.substr(0, colon)) != "Xft.dpi") continue;
        // strtod needs a terminating zero, which a piece of the database text does not have.
        std::string value(trim(line.substr(colon + 1)));
        char *rest = nullptr;
        double v = std::strtod(value.c_str(), &rest);
        // An entry that is not wholly a number, such as "96dpi", is skipped and an earlier value
        // stands. A number out of range does replace it: 120 followed by 1000 leaves 0, and the
        // scale factor decides. Fractions are rounded, 95.6 to 96.
        if (rest == value.c_str() || *rest) continue;
        // The last entry counts, as in the resource database a later entry replaces an earlier.
        dpi = v >= 48 && v <= 480 ? LONG(v + 0.5) : 0;
    }
    if (dpi) return dpi;
    if (scaleFactor && *scaleFactor) {
        char *rest = nullptr;
        long n = std::strtol(scaleFactor, &rest, 10);
        // "2" gives 192. "1.5" leaves ".5" unread and is refused, so the result is 96.
        if (!*rest && n >= 1 && n <= 5) return LONG(96 * n);
    }
    return 96;
}

}  // namespace pmdisplay

#endif
