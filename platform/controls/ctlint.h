// What the standard controls share: where a control keeps its instance, how it tells its owner
// what happened, how its colours and font come from presentation parameters, and the few 3-D
// drawing strokes every control of the plain PM look is made of.
#ifndef PLATFORM_CONTROLS_CTLINT_H
#define PLATFORM_CONTROLS_CTLINT_H

#include <pm/dlg.h>
#include <pm/gpi.h>
#include <pm/win.h>

#include <string>

namespace pmctl {

// Every control registers two pointer-sized words: QWL_USER (offset 0) stays free for whoever
// subclasses the control, the instance lives at offset 4.
constexpr LONG kInstanceWord = 4;
constexpr ULONG kControlWords = 8;

template <class T>
T *Instance(HWND hwnd) {
    return static_cast<T *>(WinQueryWindowPtr(hwnd, kInstanceWord));
}

// WM_CONTROL to the owner: mp1 = (id, code), mp2 = the control unless given.
MRESULT Notify(HWND hwnd, USHORT code, MPARAM mp2);
inline MRESULT Notify(HWND hwnd, USHORT code) { return Notify(hwnd, code, (MPARAM)(uintptr_t)hwnd); }

std::string TextOf(HWND hwnd);
inline ULONG StyleOf(HWND hwnd) { return WinQueryWindowULong(hwnd, QWL_STYLE); }
inline USHORT IdOf(HWND hwnd) { return WinQueryWindowUShort(hwnd, QWS_ID); }
inline bool HasFocus(HWND hwnd) { return WinQueryFocus(HWND_DESKTOP) == hwnd; }

// A colour for drawing: the presentation parameter (RGB or index form, inherited) when one is
// set, else the system colour. The result is an RGB value for a PS in RGB mode, or the
// SYSCLR_ index itself (GPI resolves both in RGB mode).
LONG PresColor(HWND hwnd, ULONG ppRgb, ULONG ppIndex, LONG sysclr);

// Puts a paint PS into RGB mode and gives it the window's font (PP_FONTNAMESIZE, inherited).
void PreparePS(HWND hwnd, HPS hps);
// Begins painting with a prepared PS; r gets the window rectangle.
HPS BeginPaint(HWND hwnd, RECTL &r);

// Drawing strokes (rectangles are PM's: right and top exclusive).
void Fill(HPS hps, const RECTL &r, LONG clr);
void HLine(HPS hps, LONG x0, LONG x1, LONG y, LONG clr);  // x1 inclusive
void VLine(HPS hps, LONG x, LONG y0, LONG y1, LONG clr);  // y1 inclusive
void Frame(HPS hps, const RECTL &r, LONG clr);
// A one-pixel 3-D edge: light top/left and dark bottom/right when raised, the reverse sunken.
void Edge(HPS hps, const RECTL &r, bool raised);
// The two-pixel sunken well of an entry field or list box.
void Well(HPS hps, const RECTL &r);
// A raised push-button face (two-pixel bevel) filled with the button colour.
void ButtonFace(HPS hps, const RECTL &r, bool pressed, LONG face);
// A dotted focus rectangle.
void FocusRect(HPS hps, const RECTL &r);
// Text with DT_ flags; returns the characters drawn.
LONG Text(HPS hps, const RECTL &r, const std::string &s, LONG fg, ULONG fl);
// Extent of a text in the PS's font (mnemonic marks not counted with DT_MNEMONIC).
void TextExtent(HPS hps, const std::string &s, LONG &cx, LONG &cy, ULONG fl = 0);
// Height of a line of text in the window's font, without a PS at hand.
LONG LineHeight(HWND hwnd);
// A check mark (2 pixels thick) centred in r.
void CheckMark(HPS hps, const RECTL &r, LONG clr);
// A small solid triangle pointing up, down, left or right, centred in r.
enum class Arrow { Up, Down, Left, Right };
void DrawArrow(HPS hps, const RECTL &r, Arrow dir, LONG clr);

inline RECTL Inset(RECTL r, LONG d) { return RECTL{r.xLeft + d, r.yBottom + d, r.xRight - d, r.yTop - d}; }
inline bool Contains(const RECTL &r, LONG x, LONG y) {
    return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop;
}

// The mouse position of a mouse message.
inline LONG MouseX(MPARAM mp1) { return (SHORT)SHORT1FROMMP(mp1); }
inline LONG MouseY(MPARAM mp1) { return (SHORT)SHORT2FROMMP(mp1); }

// The resource id in a "#123" text, 0 when the text is not of that form.
ULONG ResourceIdFromText(const std::string &text);

// Clipboard text (CF_TEXT), in and out.
bool ClipboardSetText(HWND hwnd, const std::string &text);
bool ClipboardGetText(HWND hwnd, std::string &text);

// Menu internals the frame needs (platform/controls/menu*.cpp).
// Starts menu mode on a menu bar from the keyboard, optionally on the item with mnemonic ch.
bool MenuKeyboardEntry(HWND hwndMenu, UCHAR ch);
// The height a menu bar needs at a given width (its items wrapped into rows).
LONG MenuBarHeightFor(HWND hwndMenu, LONG cx);

}  // namespace pmctl

#endif
