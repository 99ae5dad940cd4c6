/* Internal contract between the window system and GPI: the window system owns the pixels of
 * every top-level window (a cairo image surface) and asks GPI for presentation spaces that
 * draw into a part of it. Coordinates are PM's: origin bottom-left, y up, one unit a pixel;
 * GPI flips once, at the bottom, when it talks to cairo. */
#ifndef PLATFORM_GPI_GPIINT_H
#define PLATFORM_GPI_GPIINT_H

#include <pm/os2def.h>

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

}  // namespace pmgpi

#endif
