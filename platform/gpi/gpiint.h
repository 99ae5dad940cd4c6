/* Internal contract between the window system and GPI: the window system owns the pixels of
 * every top-level window (a cairo image surface) and asks GPI for presentation spaces that
 * draw into a part of it. Coordinates are PM's: origin bottom-left, y up, one unit a pixel;
 * GPI flips once, at the bottom, when it talks to cairo. */
#ifndef PLATFORM_GPI_GPIINT_H
#define PLATFORM_GPI_GPIINT_H

#include <pm/os2def.h>

#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace pmgpi {

struct PSTarget {
    cairo_surface_t *surface; /* ARGB32 image surface of the top-level window (or a bitmap) */
    LONG surfaceHeight;       /* in pixels, to flip y */
    POINTL origin;            /* the drawing window's lower-left corner, in surface coordinates */
    RECTL clip;               /* window coordinates; drawing outside is clipped */
    HWND hwnd;                /* the window drawn on (0 for a memory PS) */
};

/* A cached-micro PS for WinGetPS / WinBeginPaint; released with DestroyPS. */
HPS CreateWindowPS(const PSTarget &target);
void DestroyPS(HPS hps);
/* Narrows the clip (WinBeginPaint's update rectangle), window coordinates. */
void SetPSClip(HPS hps, const RECTL &clip);

/* The window a PS draws on (0 for a memory PS or a bad handle). */
HWND QueryPSWindow(HPS hps);
/* Where the caret stands before each byte of a text drawn from x 0 in the PS's font, and after
 * its end (the last element): right-to-left characters are drawn in another order than they are
 * kept, so these are not the widths of the text's starts (GpiQueryCharStringPosAt). Bytes inside
 * a character or cluster have the place of what follows it. */
std::vector<LONG> CaretPositions(HPS hps, std::string_view s);
/* Sets the PS's default font from a presentation-parameter font string ("8.Helv",
 * "10.Helv.Underscore"); the window system calls it with the window's inherited
 * PP_FONTNAMESIZE. FALSE (and the font unchanged) for a string that does not parse. */
BOOL SetPSFont(HPS hps, const char *fontNameSize);

/* A parsed font string: point size, face and the attribute words Bold, Italic, Underscore,
 * Strikeout and Outline (FATTR_SEL_* bits). */
struct FontNameSize {
    LONG points;
    char face[32];
    USHORT selection;
};
/* "<points>.<face>[.<attribute>]...": FALSE for a missing or non-positive size, an empty face
 * or an unknown attribute word. */
BOOL ParseFontNameSize(const char *text, FontNameSize *out);
/* Height and average width in pixels of a font string's font (the dialog manager's dialog
 * units); FALSE when the string does not parse. */
BOOL QueryFontNameSizeMetrics(const char *fontNameSize, LONG *maxBaselineExt, LONG *aveCharWidth);

/* The system colour table (SYSCLR_* indices to 0xRRGGBB); the window system's WinQuerySysColor
 * and WinSetSysColors use it. Query answers -1 for an index outside the table. */
LONG QuerySysColorRGB(LONG sysclr);
BOOL SetSysColorRGB(LONG sysclr, LONG rgb);

/* The display GPI reports (DevQueryCaps on the screen, bitmap-array choice, dpi of font sizes);
 * the display backend sets it. Defaults: 1024 x 768, 96 dpi, 16777216 colours. */
void SetDisplayInfo(LONG width, LONG height, LONG dpi);
/* The display's resolution in dots per inch: a display of 192 dpi or more shows every pel of a
 * window as an integer block of device pels (scale = dpi / 96, rounded down), and point sizes of
 * fonts turn into pels at what remains (dpi / scale): 192 dpi draws a window exactly as 96 dpi
 * does, twice as large, with text and stretched bitmaps at the device's own resolution. */
void ScaleForResolution(LONG dpi, LONG *scale, LONG *fontDpi);
void SetDisplayResolution(LONG dpi);
/* Device pels per pel of the display (1 up to 191 dpi). */
LONG DisplayScale();
/* Device pels per pel of a surface (its cairo device scale; 1 for a plain image). */
LONG SurfaceScale(cairo_surface_t *surface);

/* Draws a pointer's image for the display backend: composes its AND/XOR masks and colour image
 * over the surface at (x, y) (surface coordinates, y up, hot spot not applied). */
BOOL DrawPointerOnSurface(cairo_surface_t *surface, LONG surfaceHeight, LONG x, LONG y,
                          HPOINTER hptr);

/* Moves the pixels inside rect (surface coordinates, y up, right and top excluded) by dx, dy,
 * clipped to rect, for WinScrollWindow; the strip the move uncovers keeps its old pixels (the
 * caller invalidates it). FALSE for a surface that is not ARGB32. */
BOOL ScrollSurface(cairo_surface_t *surface, LONG surfaceHeight, const RECTL &rect, LONG dx, LONG dy);

/* Frees every font, cached face and the cairo/fontconfig static caches; for the end of a test
 * program (no GPI object may be used afterwards). */
void ReleaseStaticCaches();
/* Starts reading fontconfig's configuration and font caches on a thread of its own (once a
 * process), for a start that has other work to do meanwhile (the desktop opening); the first use
 * of fontconfig waits until it is done. */
void StartFontWarmUp();

}  // namespace pmgpi

#endif
