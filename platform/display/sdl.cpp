// The desktop backend on SDL2: every visible top-level window is a native window showing the very
// image the headless desktop renders; the desktop's pointer, keys, text, clipboard and dropped
// files come in as PM input. One thread drives SDL (the main thread, whose first queue chose the
// backend); every other thread's SDL work reaches it through that thread's queue.
//
// Move and resize: our frames draw their own title bar and sizing border, and move and size
// themselves as they do headless (the title bar and the frame track the pointer while button 1
// is held), so native windows are borderless and simply follow. That works the same with or
// without a window manager, and a press released at once is a click, never a move that the
// window manager goes on with after the button is up; native decorations would have doubled our
// title bar or forced frames to drop their frame controls on the desktop only.
//
// Resolution: the desktop's Xft.dpi (or its scale factor) sets GPI's display resolution. From
// 192 dpi on, every pel of our windows is a block of scale x scale pels of the screen (text and
// bitmaps drawn at the screen's own resolution): the window system and everything above it keep
// working in pels of the 96-dpi layout, and positions and sizes are multiplied by the scale here,
// at the edge, on their way to and from the desktop. Native windows ask for the screen's full
// resolution (SDL_WINDOW_ALLOW_HIGHDPI): where the desktop counts window coordinates in points of
// several pixels each (a Wayland output scaled by 2), their surfaces still have a pixel for each
// pixel of the screen, and coordinates are turned from points into pixels and back here too. On
// X11 points are pixels, and nothing changes.
#include "backend.h"
#include "filedrop.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <pm/gpi.h>

#include "../win/winint.h"

#ifdef QUILLET_HAVE_SDL2
#include <cairo.h>

#include "../gpi/gpiint.h"
#include "x11.h"
#include "sdlinput.h"
#endif

namespace pmdisplay {

namespace {

enum class Mode { Undecided, Headless, Desktop, Ended };
std::atomic<Mode> g_mode{Mode::Undecided};
std::atomic<const pmwin::Queue *> g_queue{nullptr};
std::atomic<PFNFILEDROP> g_dropHook{nullptr};

#ifdef QUILLET_HAVE_SDL2

using pmwin::Clock;

Uint32 g_wakeEvent = (Uint32)-1;
std::atomic<bool> g_wakePending{false};
std::atomic<bool> g_pointerDirty{true};
std::atomic<HPOINTER> g_pointer{SPTR_ARROW};
std::atomic<bool> g_pointerShown{true};

// A native window's surface, the memory its pixels are shown from. Where its format is the one
// our images have (32-bit pels, red, green and blue from the high byte down: X11's usual), the
// window's image is made on it, so that a shown window takes its pixels once, not twice (an image
// drawn in and a copy of it for the desktop). SDL replaces or frees the surface memory only when
// it is asked for again after the native window's size changed, and when the native window ends:
// the desktop thread asks for it, and ends the native window, only while no image lies on it.
struct Pixels {
    SDL_Surface *fb = nullptr;       // desktop thread: SDL's window surface as last asked for
    bool direct = false;             // its format is the image's: the image may lie on it
    std::atomic<bool> lent{false};   // an image lies on it (cleared when that image ends, any thread)
};
const cairo_user_data_key_t kLent{};
// A surface's record outlives the native window while an image still lies on it (the image's end
// clears its mark there); such a record is left to the image.
struct PixelsEnd {
    void operator()(Pixels *p) const {
        if (!p->lent) delete p;
    }
};

// Desktop-thread state.
struct Native {
    SDL_Window *win = nullptr;
    LONG x = 0, y = 0, cx = 0, cy = 0;  // the PM geometry the native window was last given
    bool minimized = false;
    std::string title;
    std::unique_ptr<Pixels, PixelsEnd> px{new Pixels};
};
std::map<HWND, Native> g_natives;
// Native windows that ended while a presentation space still drew on an image on their surface:
// hidden, and destroyed once the image has ended.
std::vector<Native> g_retired;
bool g_pumping = false;
LONG g_scale = 1;  // pels of the screen per pel of the window system, each way
int g_density = 1;  // pels of the screen per point of SDL's window coordinates, each way
SDL_Rect g_bounds{0, 0, 0, 0};  // the display's bounds in SDL's points

// Rounded down, also left of or above the origin.
LONG FloorDiv(LONG v, LONG d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
// A coordinate of the screen in the window system's pels.
LONG FromScreen(LONG v) { return FloorDiv(v, g_scale); }
// A coordinate SDL gives (points) in the window system's pels, and one of ours for SDL.
LONG FromSdl(int v) { return FromScreen(LONG(v) * g_density); }
int ToSdl(LONG pels) { return int(FloorDiv(pels * g_scale, g_density)); }

// The window system's desktop is the display's bounds in its pels.
void SizeDesktop() {
    if (g_bounds.w <= 0 || g_bounds.h <= 0) return;
    LONG cx = FromSdl(g_bounds.w), cy = FromSdl(g_bounds.h);
    WinSetDesktopSize(cx, cy);
    pmgpi::SetDisplayInfo(cx, cy, 0);
}

// A native window's size in the pixels of its surface.
void SizeInPixels(SDL_Window *win, int &pw, int &ph) {
#if SDL_VERSION_ATLEAST(2, 26, 0)
    SDL_GetWindowSizeInPixels(win, &pw, &ph);
#else
    SDL_GetWindowSize(win, &pw, &ph);
#endif
}

// The pixels of a native window per point of its size: above 1 only where the desktop scales
// points into several pixels. The first window tells; the desktop is sized again when it differs.
bool NoteDensity(SDL_Window *win) {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(win, &w, &h);
    SizeInPixels(win, pw, ph);
    int d = w > 0 && pw > w ? (pw + w / 2) / w : 1;
    if (d == g_density) return false;
    g_density = d;
    SizeDesktop();
    return true;
}
HWND g_raised = 0;
HWND g_keyboardAt = 0;  // the window whose native window we last gave the desktop's keyboard
KeyTracker g_keys;
// The buttons held down in one of our windows, and where the pointer was last reported while
// they are: a window that follows the pointer (our own move) makes no motion the desktop reports,
// since the pointer stays put in it, so the pointer is followed on the screen meanwhile.
Uint32 g_held = 0;
POINTL g_heldAt{-1, -1};
std::map<HPOINTER, SDL_Cursor *> g_cursors;
std::vector<std::string> g_dropFiles;
Clock::time_point g_lastPresent;
std::set<HWND> g_damaged;  // under the window-system lock
std::atomic<int> g_alarm{-1};  // the kind of alarm waiting to sound, -1 for none
SDL_AudioDeviceID g_audio = 0;
bool g_audioFailed = false;

// Only frames become the active window: a window of its own that is not a frame (a bubble, a
// menu shown on its own) keeps the activation where it is when the desktop gives it the keyboard.
bool IsFrame(HWND h) {
    std::lock_guard lk(pmwin::Lock());
    pmwin::Window *w = pmwin::Find(h);
    return w && w->cls && w->cls->atom == 1;
}

bool OnDesktopThread() { return g_mode == Mode::Desktop && pmwin::CurrentQueue() == g_queue.load(); }

HWND HwndOfWindowId(Uint32 id) {
    for (auto &[h, n] : g_natives)
        if (SDL_GetWindowID(n.win) == id) return h;
    return 0;
}

LONG DesktopHeight() {
    std::lock_guard lk(pmwin::Lock());
    return pmwin::Desktop()->cy;
}

// A point in a native window (top-left origin) in desktop coordinates.
bool ToDesktop(HWND top, int ex, int ey, POINTL &p) {
    std::lock_guard lk(pmwin::Lock());
    pmwin::Window *w = pmwin::Find(top);
    if (!w) return false;
    p.x = w->x + FromSdl(ex);
    p.y = w->y + w->cy - 1 - FromSdl(ey);
    return true;
}

// Where the pointer is on the screen, in desktop coordinates (asked of the X server now; SDL's
// own answer is a copy that a pointer dragging with a button held does not always refresh).
bool PointerOnScreen(POINTL &p) {
    int mx = 0, my = 0;
    if (PointerOnDisplay(mx, my)) {
        p = POINTL{FromScreen(mx), DesktopHeight() - 1 - FromScreen(my)};
        return true;
    }
    SDL_GetGlobalMouseState(&mx, &my);
    p = POINTL{FromSdl(mx), DesktopHeight() - 1 - FromSdl(my)};
    return true;
}

// ---- Native windows follow the window tree --------------------------------------------------

struct Wanted {
    HWND hwnd;
    LONG x, y, cx, cy;
    ULONG style;
    bool frame;
    HWND ownerTop;
    std::string title;
    SWP restore;
};

// Ends a native window, or hides it until no image lies on its surface any more.
void EndNative(Native &&nat) {
    if (!nat.px->lent) {
        SDL_DestroyWindow(nat.win);
        return;
    }
    SDL_HideWindow(nat.win);
    g_retired.push_back(std::move(nat));
}

// Destroys the retired native windows whose surfaces are free.
void EndRetired() {
    for (auto it = g_retired.begin(); it != g_retired.end();) {
        if (it->px->lent) {
            ++it;
            continue;
        }
        SDL_DestroyWindow(it->win);
        it = g_retired.erase(it);
    }
}

void Sync() {
    EndRetired();
    std::vector<Wanted> want;
    LONG deskH;
    HWND active;
    {
        std::lock_guard lk(pmwin::Lock());
        deskH = pmwin::Desktop()->cy;
        for (HWND c : pmwin::Desktop()->children) {
            pmwin::Window *w = pmwin::Find(c);
            if (!w || w->destroying || !(w->style & WS_VISIBLE) || w->cx <= 0 || w->cy <= 0) continue;
            Wanted x{c, w->x, w->y, w->cx, w->cy, w->style, w->cls && w->cls->atom == 1, 0, w->text, {}};
            for (HWND k : w->children) {
                pmwin::Window *t = pmwin::Find(k);
                if (t && t->id == FID_TITLEBAR) x.title = t->text;
            }
            pmwin::Window *o = pmwin::Find(w->owner);
            if (o) x.ownerTop = pmwin::TopLevelOf(o)->hwnd;
            x.restore = SWP{0, w->hasRestore ? w->rcy : w->cy, w->hasRestore ? w->rcx : w->cx,
                            w->hasRestore ? w->ry : w->y, w->hasRestore ? w->rx : w->x, 0, c, 0, 0};
            want.push_back(std::move(x));
        }
    }
    active = WinQueryActiveWindow(HWND_DESKTOP);
    ULONG cp = ProcessCodePage();
    std::set<HWND> keep;
    // Bottom of the z-order first, so that new windows stack as ours do.
    for (auto it = want.rbegin(); it != want.rend(); ++it) {
        Wanted &x = *it;
        keep.insert(x.hwnd);
        // The title bar draws the first line of its text; the desktop's name is the same line.
        std::string title = CodePageToUtf8(x.title.substr(0, x.title.find_first_of("\r\n")), cp);
        bool minimized = (x.style & WS_MINIMIZED) != 0;
        LONG gx = minimized ? x.restore.x : x.x, gy = minimized ? x.restore.y : x.y;
        LONG gcx = minimized ? x.restore.cx : x.cx, gcy = minimized ? x.restore.cy : x.cy;
        auto n = g_natives.find(x.hwnd);
        if (n == g_natives.end()) {
            Uint32 fl = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
            if (!x.frame) fl |= SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_POPUP_MENU;
            SDL_Window *win = SDL_CreateWindow(title.c_str(), ToSdl(gx), ToSdl(deskH - gy - gcy),
                                               ToSdl(std::max<LONG>(gcx, 1)), ToSdl(std::max<LONG>(gcy, 1)), fl);
            if (!win) {
                std::fprintf(stderr, "[desktop] no native window: %s\n", SDL_GetError());
                continue;
            }
            if (NoteDensity(win)) {
                // Made in points of the density thought before: made again in the right ones.
                deskH = DesktopHeight();
                SDL_SetWindowSize(win, ToSdl(std::max<LONG>(gcx, 1)), ToSdl(std::max<LONG>(gcy, 1)));
                SDL_SetWindowPosition(win, ToSdl(gx), ToSdl(deskH - gy - gcy));
            }
            WatchDisplay(win);
            auto o = g_natives.find(x.ownerTop);
            if (o != g_natives.end()) SDL_SetWindowModalFor(win, o->second.win);
            Native nat;
            nat.win = win;
            nat.x = gx;
            nat.y = gy;
            nat.cx = gcx;
            nat.cy = gcy;
            nat.title = title;
            SDL_ShowWindow(win);
            if (minimized) {
                SDL_MinimizeWindow(win);
                nat.minimized = true;
            }
            g_natives[x.hwnd] = std::move(nat);
            std::lock_guard lk(pmwin::Lock());
            g_damaged.insert(x.hwnd);
            continue;
        }
        Native &nat = n->second;
        if (nat.title != title) {
            SDL_SetWindowTitle(nat.win, title.c_str());
            nat.title = title;
        }
        if (minimized) {
            if (!nat.minimized) SDL_MinimizeWindow(nat.win);
            nat.minimized = true;
            continue;
        }
        if (nat.minimized) {
            SDL_RestoreWindow(nat.win);
            nat.minimized = false;
            std::lock_guard lk(pmwin::Lock());
            g_damaged.insert(x.hwnd);
        }
        if (x.x != nat.x || x.y != nat.y || x.cy != nat.cy)
            SDL_SetWindowPosition(nat.win, ToSdl(x.x), ToSdl(deskH - x.y - x.cy));
        if (x.cx != nat.cx || x.cy != nat.cy) {
            SDL_SetWindowSize(nat.win, ToSdl(std::max<LONG>(x.cx, 1)), ToSdl(std::max<LONG>(x.cy, 1)));
            std::lock_guard lk(pmwin::Lock());
            g_damaged.insert(x.hwnd);
        }
        nat.x = x.x;
        nat.y = x.y;
        nat.cx = x.cx;
        nat.cy = x.cy;
    }
    for (auto it = g_natives.begin(); it != g_natives.end();) {
        if (keep.count(it->first)) {
            ++it;
            continue;
        }
        {
            // A hidden window gives its image back (it is made anew, and painted whole, when the
            // window shows again); one that has ended gave it back already.
            std::lock_guard lk(pmwin::Lock());
            if (pmwin::Window *w = pmwin::Find(it->first)) pmwin::ReleaseSurface(w);
        }
        EndNative(std::move(it->second));
        if (g_raised == it->first) g_raised = 0;
        if (g_keyboardAt == it->first) g_keyboardAt = 0;
        it = g_natives.erase(it);
    }
    // The active window has the desktop's keyboard: asked for here, with or without a window
    // manager (without one nobody else moves the X input focus, and showing a window leaves it
    // on the window shown last, which need not be the active one).
    if (active && active != g_keyboardAt) {
        auto n = g_natives.find(active);
        if (n != g_natives.end() && !n->second.minimized) {
            SDL_SetWindowInputFocus(n->second.win);
            g_keyboardAt = active;
        }
    }
    // The active window is on top of the desktop too, and the windows it owns (a popup menu, a
    // dialog, a dropped list) stay above it, as owned windows stay above their owner.
    if (active && active != g_raised) {
        auto n = g_natives.find(active);
        if (n != g_natives.end() && !n->second.minimized) SDL_RaiseWindow(n->second.win);
        g_raised = active;
        std::set<HWND> lifted{active};
        for (auto it = want.rbegin(); it != want.rend(); ++it) {
            if (it->hwnd == active || !lifted.count(it->ownerTop)) continue;
            lifted.insert(it->hwnd);
            auto o = g_natives.find(it->hwnd);
            if (o != g_natives.end() && !o->second.minimized) SDL_RaiseWindow(o->second.win);
        }
    }
}

// Lock held: whether image lies on p's surface.
bool LiesOn(cairo_surface_t *image, const Pixels &p) { return cairo_surface_get_user_data(image, &kLent) == &p; }

// Lock held: the window's image moves onto its native window's surface (its pixels copied there,
// its own memory given back) when the surface is free and of the image's format and size, and no
// presentation space draws on the image meanwhile (it would go on drawing on the old one).
void MoveOnto(pmwin::Window *w, Pixels &p) {
    cairo_surface_t *old = w->surface;
    SDL_Surface *fb = p.fb;
    if (!fb || !p.direct || p.lent || cairo_surface_get_reference_count(old) != 1 ||
        cairo_image_surface_get_format(old) != CAIRO_FORMAT_ARGB32 || cairo_image_surface_get_width(old) != fb->w ||
        cairo_image_surface_get_height(old) != fb->h)
        return;
    cairo_surface_t *img = cairo_image_surface_create_for_data(static_cast<unsigned char *>(fb->pixels),
                                                               CAIRO_FORMAT_ARGB32, fb->w, fb->h, fb->pitch);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(img, &kLent, &p, [](void *d) { static_cast<Pixels *>(d)->lent = false; }) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return;
    }
    p.lent = true;
    cairo_surface_flush(old);
    const unsigned char *from = cairo_image_surface_get_data(old);
    int fromStride = cairo_image_surface_get_stride(old);
    for (int y = 0; y < fb->h; ++y)
        std::memcpy(static_cast<unsigned char *>(fb->pixels) + size_t(y) * size_t(fb->pitch),
                    from + size_t(y) * size_t(fromStride), size_t(fb->w) * 4);
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(old, &sx, &sy);
    cairo_surface_set_device_scale(img, sx, sy);
    cairo_surface_mark_dirty(img);
    w->surface = img;
    cairo_surface_destroy(old);
}

// Lock held: the window's image leaves the native window's surface for memory of its own (a
// copy, when no presentation space draws on it meanwhile), so that SDL may replace the surface.
void MoveOff(pmwin::Window *w, const Pixels &p) {
    cairo_surface_t *old = w->surface;
    if (!old || !LiesOn(old, p) || cairo_surface_get_reference_count(old) != 1) return;
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(old, &sx, &sy);
    cairo_surface_t *img = pmwin::NewWindowImage(cairo_image_surface_get_width(old),
                                                 cairo_image_surface_get_height(old), LONG(sx));
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return;
    }
    cairo_surface_flush(old);
    cairo_t *cr = cairo_create(img);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, old, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    w->surface = img;
    cairo_surface_destroy(old);
}

// Shows a top-level window's image in its native window: the image lies on the native window's
// surface (moved there at its first showing and after each new size), or is copied there.
void Present(HWND hwnd, Native &nat) {
    Pixels &p = *nat.px;
    int pw = 0, ph = 0;
    SizeInPixels(nat.win, pw, ph);
    // SDL replaces its surface after the native window's size changed: first the image leaves it.
    bool current = p.fb && p.fb->w == pw && p.fb->h == ph;
    if (p.lent && !current) {
        std::lock_guard lk(pmwin::Lock());
        if (pmwin::Window *w = pmwin::Find(hwnd)) MoveOff(w, p);
    }
    if (!p.lent) {
        p.fb = SDL_GetWindowSurface(nat.win);
        const SDL_PixelFormat *f = p.fb ? p.fb->format : nullptr;
        p.direct = f && f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF &&
                   p.fb->pitch % 4 == 0;
        current = p.fb != nullptr;
    }
    if (!current) {
        // A presentation space still draws on the image on the old surface: shown once it ends.
        std::lock_guard lk(pmwin::Lock());
        g_damaged.insert(hwnd);
        return;
    }
    {
        std::lock_guard lk(pmwin::Lock());
        pmwin::Window *w = pmwin::Find(hwnd);
        if (!w || !w->surface) return;
        MoveOnto(w, p);
        cairo_surface_flush(w->surface);
        if (!LiesOn(w->surface, p)) {
            SDL_Surface *src = SDL_CreateRGBSurfaceWithFormatFrom(
                cairo_image_surface_get_data(w->surface), cairo_image_surface_get_width(w->surface),
                cairo_image_surface_get_height(w->surface), 32, cairo_image_surface_get_stride(w->surface),
                SDL_PIXELFORMAT_ARGB8888);
            if (!src) return;
            SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(src, nullptr, p.fb, nullptr);
            SDL_FreeSurface(src);
        }
    }
    if (SDL_UpdateWindowSurface(nat.win) != 0 && p.lent) {
        // SDL no longer shows this surface (the desktop changed the native window meanwhile): the
        // image leaves it, and the next showing asks SDL for a new one.
        std::lock_guard lk(pmwin::Lock());
        if (pmwin::Window *w = pmwin::Find(hwnd)) MoveOff(w, p);
        g_damaged.insert(hwnd);
    }
}

void PresentDamaged() {
    std::set<HWND> todo;
    {
        std::lock_guard lk(pmwin::Lock());
        todo.swap(g_damaged);
    }
    for (HWND h : todo) {
        auto n = g_natives.find(h);
        if (n != g_natives.end() && !n->second.minimized) Present(h, n->second);
    }
    g_lastPresent = Clock::now();
}

// ---- Pointer -------------------------------------------------------------------------------

SDL_Cursor *CursorFor(HPOINTER hptr) {
    auto it = g_cursors.find(hptr);
    if (it != g_cursors.end()) return it->second;
    SDL_Cursor *c = nullptr;
    POINTERINFO pi{};
    if (hptr > SPTR_CPTR && WinQueryPointerInfo(hptr, &pi)) {
        // One of our own pointers: its image through GPI, on a transparent square.
        // At the screen's scale, as our windows are.
        LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXPOINTER), cy = WinQuerySysValue(HWND_DESKTOP, SV_CYPOINTER);
        LONG k = g_scale;
        cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx * k, cy * k);
        cairo_surface_set_device_scale(img, k, k);
        if (pmgpi::DrawPointerOnSurface(img, cy, 0, 0, hptr)) {
            cairo_surface_flush(img);
            SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(img), cx * k, cy * k, 32,
                                                                cairo_image_surface_get_stride(img),
                                                                SDL_PIXELFORMAT_ARGB8888);
            if (s) {
                c = SDL_CreateColorCursor(s, std::clamp<LONG>(pi.xHotspot * k, 0, cx * k - 1),
                                          std::clamp<LONG>((cy - 1 - pi.yHotspot) * k, 0, cy * k - 1));
                SDL_FreeSurface(s);
            }
        }
        cairo_surface_destroy(img);
    }
    if (!c) c = SDL_CreateSystemCursor(SystemCursorOf(hptr));
    g_cursors[hptr] = c;
    return c;
}

void ApplyPointer() {
    if (!g_pointerDirty.exchange(false)) return;
    SDL_Cursor *c = CursorFor(g_pointer.load());
    if (c) SDL_SetCursor(c);
    SDL_ShowCursor(g_pointerShown ? SDL_ENABLE : SDL_DISABLE);
}

// ---- Events ---------------------------------------------------------------------------------

// What the events ask of the window system, done once they are read (no PM call runs inside
// SDL's event loop), in the order the desktop sent them: a key typed after a window got the
// keyboard goes where that window's activation put the focus.
using Later = std::vector<std::function<void()>>;

void InjectChars(const std::vector<CharParams> &v) {
    for (const CharParams &c : v) {
        if (c.ch34) {
            // A character of three or four bytes (code page 1208) travels whole in one WM_CHAR.
            char b[4] = {(char)c.ch, (char)(c.ch >> 8), (char)c.ch34, (char)(c.ch34 >> 8)};
            WinInjectChar(c.fs, c.scan, WinCharMsgParam(b, b[3] ? 4 : 3, c.vk));
        } else {
            WinInjectKey(c.fs, c.scan, c.ch, c.vk);
        }
    }
}

void OnWindowEvent(const SDL_WindowEvent &e, Later &later) {
    HWND h = HwndOfWindowId(e.windowID);
    if (!h) return;
    Native &nat = g_natives[h];
    switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED: {
        std::lock_guard lk(pmwin::Lock());
        g_damaged.insert(h);
        break;
    }
    case SDL_WINDOWEVENT_MOVED: {
        if (nat.minimized) break;
        LONG x = FromSdl(e.data1), y = DesktopHeight() - FromSdl(e.data2) - nat.cy;
        if (x == nat.x && y == nat.y) break;
        nat.x = x;
        nat.y = y;
        later.push_back([h, x, y] { WinSetWindowPos(h, 0, x, y, 0, 0, SWP_MOVE); });
        break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        if (nat.minimized) break;
        int sx = 0, sy = 0;
        SDL_GetWindowPosition(nat.win, &sx, &sy);
        LONG cx = FromSdl(e.data1), cy = FromSdl(e.data2);
        LONG x = FromSdl(sx), y = DesktopHeight() - FromSdl(sy) - cy;
        {
            std::lock_guard lk(pmwin::Lock());
            g_damaged.insert(h);
        }
        if (cx == nat.cx && cy == nat.cy && x == nat.x && y == nat.y) break;
        nat.x = x;
        nat.y = y;
        nat.cx = cx;
        nat.cy = cy;
        later.push_back([h, x, y, cx, cy] { WinSetWindowPos(h, 0, x, y, cx, cy, SWP_MOVE | SWP_SIZE); });
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        nat.minimized = true;
        later.push_back([h] {
            if (!(WinQueryWindowULong(h, QWL_STYLE) & WS_MINIMIZED)) WinSetWindowPos(h, 0, 0, 0, 0, 0, SWP_MINIMIZE);
        });
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (!nat.minimized) break;
        nat.minimized = false;
        {
            std::lock_guard lk(pmwin::Lock());
            g_damaged.insert(h);
        }
        later.push_back([h] {
            if (WinQueryWindowULong(h, QWL_STYLE) & WS_MINIMIZED) WinSetWindowPos(h, 0, 0, 0, 0, 0, SWP_RESTORE);
        });
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST: NoteKeyboardFocus(g_keys, e.timestamp); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        NoteKeyboardFocus(g_keys, e.timestamp);
        later.push_back([h] {
            // The window manager (or the desktop itself, as a window is shown without one) gave
            // this window the keyboard: it becomes the active window, unless a modal window it
            // owns takes the activation in its place (the window system sees to that). Whatever
            // ends up active gets the keyboard back from the desktop in Sync.
            g_raised = h;
            if (WinQueryActiveWindow(HWND_DESKTOP) != h && IsFrame(h)) WinSetActiveWindow(HWND_DESKTOP, h);
            if (WinQueryActiveWindow(HWND_DESKTOP) != h) g_keyboardAt = 0;
        });
        break;
    case SDL_WINDOWEVENT_CLOSE:
        later.push_back([h] { WinPostMsg(h, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_OTHER, FALSE)); });
        break;
    default: break;
    }
}

void OnEvent(SDL_Event &e, Later &later) {
    if (e.type == g_wakeEvent) {
        g_wakePending = false;
        return;
    }
    switch (e.type) {
    case SDL_WINDOWEVENT: OnWindowEvent(e.window, later); break;
    case SDL_MOUSEMOTION: {
        POINTL p;
        HWND h = HwndOfWindowId(e.motion.windowID);
        if (!h) break;
        // With a button held the pointer may be dragging this very window (a move or a size of
        // our own): its place on the screen, not in a window that is moving under it, counts.
        if (e.motion.state ? !PointerOnScreen(p) : !ToDesktop(h, e.motion.x, e.motion.y, p)) break;
        if (g_held) g_heldAt = p;
        USHORT kc = MouseKeyFlags(SDL_GetModState());
        later.push_back([p, kc] { WinInjectMouse(WM_MOUSEMOVE, p.x, p.y, kc); });
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int b = ButtonOf(e.button.button, WinQuerySysValue(HWND_DESKTOP, SV_SWAPBUTTON) != 0);
        POINTL p;
        HWND h = HwndOfWindowId(e.button.windowID);
        if (!b || !h) break;
        bool up = e.type == SDL_MOUSEBUTTONUP;
        if (up ? !PointerOnScreen(p) : !ToDesktop(h, e.button.x, e.button.y, p)) break;
        g_held = up ? g_held & ~(1u << b) : g_held | (1u << b);
        g_heldAt = p;
        ULONG msg = WM_BUTTON1DOWN + 3 * (b - 1) + (up ? 1 : 0);
        USHORT kc = MouseKeyFlags(SDL_GetModState());
        later.push_back([msg, p, kc] { WinInjectMouse(msg, p.x, p.y, kc); });
        break;
    }
    case SDL_MOUSEWHEEL: {
        // A wheel notch scrolls the window under the pointer by three lines.
        int mx = 0, my = 0;
        SDL_GetGlobalMouseState(&mx, &my);
        POINTL p{FromSdl(mx), DesktopHeight() - 1 - FromSdl(my)};
        HWND t = WinWindowFromPoint(HWND_DESKTOP, &p, TRUE);
        int notches = e.wheel.y;
        if (!t || t == HWND_DESKTOP || !notches) break;
        USHORT cmd = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
        for (int i = 0; i < 3 * std::abs(notches) && i < 30; ++i)
            WinPostMsg(t, WM_VSCROLL, MPFROMSHORT(FID_VERTSCROLL), MPFROM2SHORT(0, cmd));
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        std::string text;
        if (e.type == SDL_KEYDOWN) {
            // The text the key made follows it in the queue: one WM_CHAR carries both.
            SDL_Event next;
            if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                next.type == SDL_TEXTINPUT &&
                SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
                text = Utf8ToCodePage(next.text.text, ProcessCodePage());
        }
        std::vector<CharParams> v;
        TranslateKey(g_keys, e.type == SDL_KEYDOWN, e.key.repeat != 0, e.key.keysym.sym, e.key.keysym.scancode,
                     e.key.keysym.mod, text, v, e.key.timestamp);
        later.push_back([v] { InjectChars(v); });
        break;
    }
    case SDL_TEXTINPUT: {
        std::vector<CharParams> v;
        TranslateText(Utf8ToCodePage(e.text.text, ProcessCodePage()), v);
        later.push_back([v] { InjectChars(v); });
        break;
    }
    case SDL_DROPBEGIN: g_dropFiles.clear(); break;
    case SDL_DROPFILE:
        if (e.drop.file) {
            g_dropFiles.push_back(e.drop.file);
            SDL_free(e.drop.file);
        }
        break;
    case SDL_DROPCOMPLETE: {
        HWND h = HwndOfWindowId(e.drop.windowID);
        std::vector<std::string> files;
        files.swap(g_dropFiles);
        if (!h || files.empty()) break;
        int mx = 0, my = 0;
        SDL_GetGlobalMouseState(&mx, &my);
        POINTL p{FromSdl(mx), DesktopHeight() - 1 - FromSdl(my)};
        later.push_back([h, p, files] {
            std::vector<const char *> ptrs;
            for (const std::string &f : files) ptrs.push_back(f.c_str());
            DeliverFileDrop(h, p, (ULONG)ptrs.size(), ptrs.data());
        });
        break;
    }
    case SDL_DROPTEXT:
        if (e.drop.file) SDL_free(e.drop.file);
        break;
    default: break;
    }
}

// Desktop thread: while a button is held, a pointer that moved on the screen is a pointer move.
// Not once the server has let the button go: its release is still to be read (a busy program
// reads a quick tap's press alone), and the pointer's moves after it are no part of the drag.
void FollowHeldPointer() {
    POINTL p;
    if (!g_held || !PointerOnScreen(p) || (p.x == g_heldAt.x && p.y == g_heldAt.y) || ButtonsUpOnDisplay()) return;
    g_heldAt = p;
    WinInjectMouse(WM_MOUSEMOVE, p.x, p.y, MouseKeyFlags(SDL_GetModState()));
}

// Desktop thread: sounds the alarm that Alarm() left, a sine tone with soft edges (higher and
// shorter for a note, lower and longer for an error). The sound device opens on first use; when
// there is none the alarm stays silent from then on.
void SoundAlarm() {
    int type = g_alarm.exchange(-1);
    if (type < 0 || g_audioFailed) return;
    constexpr int kRate = 22050;
    if (!g_audio) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            g_audioFailed = true;
            return;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        g_audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!g_audio) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            g_audioFailed = true;
            return;
        }
        SDL_PauseAudioDevice(g_audio, 0);
    }
    if (SDL_GetQueuedAudioSize(g_audio) > 0) return;  // one alarm at a time
    double hz = type == WA_NOTE ? 880 : type == WA_ERROR ? 330 : 660;
    int ms = type == WA_NOTE ? 80 : type == WA_ERROR ? 250 : 120;
    int n = kRate * ms / 1000, edge = kRate / 200;
    std::vector<Sint16> tone(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double env = std::min({1.0, double(i) / edge, double(n - 1 - i) / edge});
        tone[size_t(i)] = Sint16(8000 * env * std::sin(2 * M_PI * hz * i / kRate));
    }
    SDL_QueueAudio(g_audio, tone.data(), Uint32(tone.size() * sizeof(Sint16)));
}

void Shutdown() {
    if (g_audio) {
        SDL_CloseAudioDevice(g_audio);
        g_audio = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    g_audioFailed = false;
    g_alarm = -1;
    // The windows live on as they do headless: their images leave the native windows' surfaces.
    // A native window whose surface an image still lies on (a presentation space of another
    // thread draws on it) is left alive, and SDL with it.
    bool inUse = false;
    for (auto &[h, n] : g_natives) {
        {
            std::lock_guard lk(pmwin::Lock());
            if (pmwin::Window *w = pmwin::Find(h)) MoveOff(w, *n.px);
        }
        EndNative(std::move(n));
    }
    g_natives.clear();
    EndRetired();
    inUse = !g_retired.empty();
    if (inUse) {
        std::fprintf(stderr, "[desktop] a window's image is still drawn on as the desktop ends; its native window stays\n");
        for (Native &n : g_retired) (void)n.px.release();
        g_retired.clear();
    }
    g_raised = g_keyboardAt = 0;
    g_held = 0;
    for (auto &[h, c] : g_cursors) SDL_FreeCursor(c);
    g_cursors.clear();
    ForgetDisplay();
    if (inUse) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

// The display went away (the X server ended): the desktop is over for this process. Nothing more
// goes to SDL's video, whose windows are simply forgotten; our windows live on as they do
// headless; and the program is told as the end of a desktop session tells it, by a hang-up
// (SIGHUP), which the host turns into the control panel's end-of-session exit with everything
// saved. True when the display is lost (the caller stops there).
bool EndIfLost() {
    if (!DisplayLost()) return false;
    if (g_mode == Mode::Desktop) {
        std::fprintf(stderr, "[desktop] the connection to the display was lost; ending the session\n");
        g_mode = Mode::Ended;
        g_queue = nullptr;
        // Nothing frees the native windows' surfaces any more: images stay on them.
        for (auto &[h, n] : g_natives) (void)n.px.release();
        for (Native &n : g_retired) (void)n.px.release();
        g_natives.clear();
        g_retired.clear();
        g_cursors.clear();
        kill(getpid(), SIGHUP);
    }
    return true;
}

#endif  // QUILLET_HAVE_SDL2

}  // namespace

void QueueCreated(pmwin::Queue *q) {
    if (g_mode != Mode::Undecided) return;
    if ((pid_t)syscall(SYS_gettid) != getpid()) return;  // only the main thread decides
    Mode m = Mode::Headless;
#ifdef QUILLET_HAVE_SDL2
    const char *headless = std::getenv("QUILLET_HEADLESS");
    const char *x11 = std::getenv("DISPLAY"), *wl = std::getenv("WAYLAND_DISPLAY");
    bool display = (x11 && *x11) || (wl && *wl);
    if (display && !(headless && std::strcmp(headless, "1") == 0)) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // Our windows are images drawn by cairo: the window surfaces are plain shared memory,
        // never an OpenGL texture (which, on a machine without a graphics processor, loads a
        // software OpenGL driver of a hundred megabytes and slows the start).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // The fonts' configuration is read meanwhile: opening the display waits on the server.
        pmgpi::StartFontWarmUp();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            g_wakeEvent = SDL_RegisterEvents(1);
            std::string resources;
            bool haveResources = DisplayResources(resources);
            pmgpi::SetDisplayResolution(DesktopResolution(haveResources ? resources.c_str() : nullptr,
                                                          std::getenv("GDK_SCALE")));
            g_scale = pmgpi::DisplayScale();
            g_density = 1;
            if (SDL_GetDisplayBounds(0, &g_bounds) != 0) g_bounds = SDL_Rect{0, 0, 0, 0};
            SizeDesktop();
            // On the desktop the user answers what no script does.
            WinScriptSetUnanswered(SCRIPT_UNANSWERED_WAIT);
            g_queue = q;
            m = Mode::Desktop;
        } else {
            std::fprintf(stderr, "[desktop] SDL video did not start (%s); running headless\n", SDL_GetError());
        }
    }
#else
    (void)q;
#endif
    g_mode = m;
}

void QueueDestroyed(pmwin::Queue *q) {
    if (g_mode != Mode::Desktop || g_queue.load() != q) return;
#ifdef QUILLET_HAVE_SDL2
    // The desktop lives with the main thread's queue; a later queue of that thread decides again.
    g_mode = Mode::Ended;
    g_queue = nullptr;
    Shutdown();
    g_mode = Mode::Undecided;
#endif
}

bool Drives(const pmwin::Queue *q) { return q && g_mode == Mode::Desktop && g_queue.load() == q; }

void Pump() {
#ifdef QUILLET_HAVE_SDL2
    if (!OnDesktopThread() || g_pumping || EndIfLost()) return;
    g_pumping = true;
    Later later;
    SDL_Event e;
    while (SDL_PollEvent(&e)) OnEvent(e, later);
    if (EndIfLost()) {
        g_pumping = false;
        return;
    }
    for (auto &f : later) f();
    FollowHeldPointer();
    Sync();
    ApplyPointer();
    SoundAlarm();
    if (Clock::now() - g_lastPresent > std::chrono::milliseconds(40)) PresentDamaged();
    g_pumping = false;
#endif
}

void IdleWait(std::chrono::steady_clock::time_point deadline) {
#ifdef QUILLET_HAVE_SDL2
    if (!OnDesktopThread() || EndIfLost()) return;
    Sync();
    PresentDamaged();
    ApplyPointer();
    SoundAlarm();
    // Wake-ups are events, so the wait could be endless; a cap keeps a lost one harmless.
    auto now = Clock::now();
    // While a button is held the pointer is followed on the screen (FollowHeldPointer): often.
    long cap = g_held ? 10 : 250, ms = cap;
    if (deadline != Clock::time_point::max())
        ms = std::clamp<long>((long)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1,
                              0, cap);
    SDL_WaitEventTimeout(nullptr, (int)ms);
#else
    (void)deadline;
#endif
}

void Wake(const pmwin::Queue *q) {
#ifdef QUILLET_HAVE_SDL2
    if (!Drives(q)) return;
    if (!g_wakePending.exchange(true)) {
        SDL_Event e{};
        e.type = g_wakeEvent;
        SDL_PushEvent(&e);
    }
#else
    (void)q;
#endif
}

void Damage(HWND top) {
#ifdef QUILLET_HAVE_SDL2
    if (g_mode != Mode::Desktop) return;
    g_damaged.insert(top);
    Wake(g_queue.load());
#else
    (void)top;
#endif
}

void SetPointerState(HPOINTER hptr, bool shown) {
#ifdef QUILLET_HAVE_SDL2
    g_pointer = hptr;
    g_pointerShown = shown;
    if (g_mode != Mode::Desktop) return;
    g_pointerDirty = true;
    Wake(g_queue.load());
#else
    (void)hptr;
    (void)shown;
#endif
}

void Alarm(ULONG type) {
#ifdef QUILLET_HAVE_SDL2
    if (g_mode != Mode::Desktop) return;
    g_alarm = int(type);
    Wake(g_queue.load());
#else
    (void)type;
#endif
}

bool ClipboardPut(const std::string &text) {
#ifdef QUILLET_HAVE_SDL2
    if (g_mode != Mode::Desktop) return false;
    std::string utf8 = CodePageToUtf8(text, ProcessCodePage());
    auto put = [utf8]() -> MRESULT { return (MRESULT)(uintptr_t)(SDL_SetClipboardText(utf8.c_str()) == 0); };
    if (OnDesktopThread()) return put() != nullptr;
    return pmwin::RunOnQueueThread(g_queue.load(), put) != nullptr;
#else
    (void)text;
    return false;
#endif
}

bool ClipboardGet(std::string &text, bool &hasText) {
#ifdef QUILLET_HAVE_SDL2
    if (g_mode != Mode::Desktop) return false;
    std::string utf8;
    bool has = false;
    auto get = [&]() -> MRESULT {
        if (!SDL_HasClipboardText()) return (MRESULT)1;
        char *s = SDL_GetClipboardText();
        if (s) {
            utf8 = s;
            has = true;
            SDL_free(s);
        }
        return (MRESULT)1;
    };
    if (OnDesktopThread())
        get();
    else if (!pmwin::RunOnQueueThread(g_queue.load(), get))
        return false;
    hasText = has;
    text = has ? Utf8ToCodePage(utf8, ProcessCodePage()) : std::string();
    return true;
#else
    (void)text;
    (void)hasText;
    return false;
#endif
}

PFNFILEDROP SetFileDropHook(PFNFILEDROP pfn) { return g_dropHook.exchange(pfn); }

BOOL DeliverFileDrop(HWND hwndTop, POINTL ptl, ULONG cFiles, const char *const *apszFiles) {
    PFNFILEDROP hook = g_dropHook.load();
    if (!hook || !cFiles || !apszFiles) return FALSE;
    POINTL p = ptl;
    HWND target = WinWindowFromPoint(HWND_DESKTOP, &p, TRUE);
    if (!target || target == HWND_DESKTOP) target = hwndTop;
    if (!target || !WinIsWindow(0, target)) return FALSE;
    hook(target, ptl, cFiles, apszFiles);
    return TRUE;
}

}  // namespace pmdisplay
