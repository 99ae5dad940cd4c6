// Colours taken from our colour palettes as the user takes them: a swatch dragged with button 1
// and released over a window (background; foreground with Ctrl held), and the colour a window
// then holds as its own presentation parameter.
#ifndef TESTS_SUPPORT_PALETTE_H
#define TESTS_SUPPORT_PALETTE_H

#include <pm/win.h>

// The desktop objects of the two palettes.
inline constexpr const char *kSolidPaletteObject = "<WP_LORESCLRPAL>";
inline constexpr const char *kMixedPaletteObject = "<WP_HIRESCLRPAL>";

// Drags the swatch at index (row-major from the top left, four a row) of the open palette and
// drops it on the middle of target; the swatch's RGB colour (0xFFFFFFFF when the palette is not
// open or has no swatch there).
ULONG DropPaletteSwatch(const char *paletteObject, int index, HWND target, bool ctrl);

// The window's own PP_BACKGROUNDCOLOR or PP_FOREGROUNDCOLOR (not inherited); 0xFFFFFFFF when
// it has none.
ULONG OwnPresColour(HWND hwnd, ULONG presParam);

#endif
