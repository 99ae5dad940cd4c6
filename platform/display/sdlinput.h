// Pure translations from the desktop's input (SDL key, text, button and cursor vocabulary) into
// PM's: WM_CHAR parameters with PC scan codes and VK_ keys, text in the process code page, mouse
// buttons and system pointers. Kept free of window state so tests check them as tables.
#ifndef PLATFORM_DISPLAY_SDLINPUT_H
#define PLATFORM_DISPLAY_SDLINPUT_H

#include <pm/win.h>

#include <SDL.h>

#include <string>
#include <string_view>
#include <vector>

namespace pmdisplay {

// One WM_CHAR: mp1 = (fs, repeat, scan), mp2 = (ch, vk); a character of three or four bytes
// (code page 1208) has its third and fourth in ch34 (WinCharMsgParam's layout).
struct CharParams {
    USHORT fs = 0;
    UCHAR repeat = 1;
    UCHAR scan = 0;
    USHORT ch = 0;
    USHORT vk = 0;
    USHORT ch34 = 0;
    bool operator==(const CharParams &) const = default;
};

// The PC scan code PM reports for a key (0 when it has none).
UCHAR ScanCodeOf(SDL_Scancode sc);
// The VK_ key of a key (0 for a plain character key). NumLock decides the keypad's role.
USHORT VirtualKeyOf(SDL_Keycode sym, Uint16 mod);

// What one key event needs to remember across events (for KC_LONEKEY on a lone Shift, Ctrl or
// Alt released without another key in between).
struct KeyTracker {
    SDL_Keycode lone = SDLK_UNKNOWN;
    // When one of our windows last got or lost the keyboard (event ticks), if ever.
    bool focusMoved = false;
    Uint32 focusTicks = 0;
};

// A modifier press this soon after the keyboard moved to or from one of our windows is the
// desktop pressing again a key that was already held (a window opened by Alt+E, or reached with
// Alt+Tab, is told that Alt is down): its release is no lone key.
constexpr Uint32 kFocusReplayMs = 50;
// One of our windows got or lost the keyboard at ticks.
void NoteKeyboardFocus(KeyTracker &kt, Uint32 ticks);

// A key press or release at ticks and the text the desktop made of it (already in the code
// page; empty when none). Appends the WM_CHAR messages it makes: one for the key, and one more
// per further character of the text (a character of several bytes in code page 1208 is one).
void TranslateKey(KeyTracker &kt, bool down, bool repeat, SDL_Keycode sym, SDL_Scancode sc, Uint16 mod,
                  std::string_view text, std::vector<CharParams> &out, Uint32 ticks = 0);
// Text that came without a key (an input method, a compose sequence): one WM_CHAR per character
// of the process code page (per byte in a single-byte page; per UTF-8 sequence in 1208).
void TranslateText(std::string_view text, std::vector<CharParams> &out);

// UTF-8 <-> code page cp (1208, 850, 437, 1252, 819...). For 1208 (UTF-8) only invalid bytes
// change (to U+FFFD). Characters a single-byte code page lacks are dropped on the way in; on the
// way out a byte without a character becomes '?'.
std::string Utf8ToCodePage(std::string_view utf8, ULONG cp);
std::string CodePageToUtf8(std::string_view bytes, ULONG cp);
// The process code page (DosQueryCp).
ULONG ProcessCodePage();

// PM's button number (1..3) of an SDL button, 0 for others; SV_SWAPBUTTON swaps 1 and 2.
int ButtonOf(Uint8 sdlButton, bool swapped);
// The KC_SHIFT/KC_CTRL/KC_ALT flags of a modifier state (the high word of a mouse message's mp2).
USHORT MouseKeyFlags(Uint16 mod);
// The desktop's system cursor for one of our pointers (SPTR_* handles); the arrow for others.
SDL_SystemCursor SystemCursorOf(HPOINTER hptr);

// The display's resolution in dots per inch: the desktop's "Xft.dpi" resource (from the X
// resource database text, as the root window's RESOURCE_MANAGER holds it; null when there is
// none) when it names 48 to 480, else the desktop's integer scale factor (GDK_SCALE's value,
// 1 to 5) times 96, else 96.
LONG DesktopResolution(const char *resources, const char *scaleFactor);

}  // namespace pmdisplay

#endif
