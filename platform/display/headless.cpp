// The headless desktop: each top-level window owns a cairo image the size of the window, made
// on demand and replaced when the window's size changes; PNG pictures of any window or of the
// whole desktop; and the scripted user that answers modal UI in tests.
#include <cairo.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pm/dlg.h>
#include <pm/win.h>

#include "../gpi/gpiint.h"
#include "../win/winint.h"

namespace pmwin {

namespace {

// Handed out by SurfaceFor for the desktop and object roots, which get no image of their own. It
// is not stored in a window, so ReleaseSurface does not reach it.
cairo_surface_t *g_scratch = nullptr;

// rgb is 0xRRGGBB: 0xFF8000 gives red 1.0, green about 0.5 and blue 0. The fill has full alpha, so
// no transparent pels remain.
void FillOpaque(cairo_surface_t *s, LONG rgb) {
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
}

// One scripted answer. actions and texts run in parallel by index: the text pointers inside
// actions still belong to the caller of WinScriptDialog, so OnModalShown reads texts instead.
struct ScriptEntry {
    ULONG idDlg;
    bool anyTitle;
    std::string title;
    std::vector<SCRIPTACTION> actions;
    std::vector<std::string> texts;  // owned copies of the action texts
    PFNSCRIPT pfn;
    PVOID user;
    ULONG times;  // 0: forever
};
// Kept in order of registration, and the first entry that matches wins, so a general entry added
// early hides a specific one added later. Guarded by Lock().
std::vector<ScriptEntry> g_script;
ULONG g_unansweredPolicy = SCRIPT_UNANSWERED_DEFAULT;
ULONG g_unanswered = 0;
std::string g_lastUnanswered;

// The desktop's resolution (96 unless configured): at 192 dpi and more every pel of a window is
// a block of device pels in its image and in its pictures (GPI's display scale).
LONG g_dpi = 96;

// Reads the environment once. The flag is a plain bool, so callers hold Lock(). The setters below
// call this before storing their own values; otherwise a later first call would overwrite them.
bool DesktopFromEnv() {
    static bool done = false;
    if (done) return true;
    done = true;
    const char *e = std::getenv("QUILLET_DESKTOP");
    int cx, cy, dpi = 0;
    int n = e ? std::sscanf(e, "%dx%d@%d", &cx, &cy, &dpi) : 0;
    // "1280x800" yields n = 2 and leaves the resolution alone; "1280x800@192" yields 3 and sets
    // both. A size out of range drops the resolution too, while a bad resolution still leaves the
    // size in force.
    if (n >= 2 && cx > 0 && cy > 0 && cx <= 16384 && cy <= 16384) {
        Desktop()->cx = cx;
        Desktop()->cy = cy;
        ObjectRoot()->cx = cx;
        ObjectRoot()->cy = cy;
        // Only a resolution named here is set: the desktop backend may have set the display's.
        if (n == 3 && dpi >= 48 && dpi <= 480) {
            g_dpi = dpi;
            pmgpi::SetDisplayResolution(g_dpi);  // the size is the backend's to report
        }
    }
    return true;
}

// Copies the part of the top-level image that shows w into a new surface. Lock held.
cairo_surface_t *Snapshot(Window *w) {
    Window *top = TopLevelOf(w);
    cairo_surface_t *src = SurfaceFor(top);
    LONG ox = 0, oy = 0;
    // Window positions are relative to the parent, so they are summed up to, but not including,
    // the top-level window, whose image starts at its own corner.
    for (Window *a = w; a && a != top; a = Find(a->parent)) {
        ox += a->x;
        oy += a->y;
    }
    int cx = std::max<LONG>(w->cx, 1), cy = std::max<LONG>(w->cy, 1);
    LONG k = pmgpi::SurfaceScale(src);
    cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx * k, cy * k);
    cairo_surface_set_device_scale(out, k, k);  // device pel for device pel
    cairo_t *cr = cairo_create(out);
    LONG H = std::max<LONG>(top->cy, 1);
    // Window y counts up from the bottom, cairo's down from the top. In a top-level window 100
    // high, a child at oy = 10 with cy = 20 has its upper edge 100 - 10 - 20 = 70 down, so the
    // source shifts up by 70.
    cairo_set_source_surface(cr, src, -ox, -(H - oy - w->cy));
    cairo_paint(cr);
    cairo_destroy(cr);
    return out;
}

// Only the address of this key matters; cairo tells user data apart by it.
const cairo_user_data_key_t kMappedPixels{};

}  // namespace

// cx and cy are device pels, already multiplied by scale. The caller owns the returned reference.
// The fresh mapping is all zero, thus transparent, until something is painted.
cairo_surface_t *NewWindowImage(int cx, int cy, LONG scale) {
    // Pixels mapped for the image alone: given back to the system when it ends, whatever the
    // allocator would have kept of a block this large.
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, cx);
    size_t bytes = size_t(stride) * size_t(cy);
    void *pixels = stride > 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                              : MAP_FAILED;
    if (pixels == MAP_FAILED) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);  // an error surface
    cairo_surface_t *s = cairo_image_surface_create_for_data(static_cast<unsigned char *>(pixels),
                                                             CAIRO_FORMAT_ARGB32, cx, cy, stride);
    struct Mapping {
        void *at;
        size_t bytes;
    };
    auto *m = new Mapping{pixels, bytes};
    // cairo runs this callback when the last reference goes, so the pixels outlast the window's
    // own reference if a drawing context still holds the image.
    if (cairo_surface_set_user_data(s, &kMappedPixels, m, [](void *d) {
            auto *mm = static_cast<Mapping *>(d);
            munmap(mm->at, mm->bytes);
            delete mm;
        }) != CAIRO_STATUS_SUCCESS) {
        // The callback was not attached, so the mapping and its record are released by hand, after
        // the surface that points at them.
        cairo_surface_destroy(s);
        munmap(pixels, bytes);
        delete m;
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
    }
    cairo_surface_set_device_scale(s, scale, scale);
    return s;
}

// Lock held; top must be a top-level window or one of the two roots. The window keeps the
// reference, so callers must not destroy the result, nor keep it past the lock: a later call may
// replace it after a change of size or scale.
cairo_surface_t *SurfaceFor(Window *top) {
    DesktopFromEnv();
    if (top->hwnd == HWND_DESKTOP || top->hwnd == HWND_OBJECT) {
        if (!g_scratch) g_scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        return g_scratch;
    }
    int cx = std::max<LONG>(top->cx, 1), cy = std::max<LONG>(top->cy, 1);
    LONG k = pmgpi::DisplayScale();
    // A 300x200 window at scale 2 needs 600x400 pixels. The scale is compared as well, because an
    // image left from 600x400 at scale 1 has the same pixel count.
    if (top->surface && (cairo_image_surface_get_width(top->surface) != cx * k ||
                         cairo_image_surface_get_height(top->surface) != cy * k ||
                         pmgpi::SurfaceScale(top->surface) != k)) {
        cairo_surface_destroy(top->surface);
        top->surface = nullptr;
    }
    if (!top->surface) {
        top->surface = NewWindowImage(cx * k, cy * k, k);
        FillOpaque(top->surface, 0xFFFFFF);
        // New pixels: everything in the tree must paint again.
        InvalidateLocked(top, WindowRect(top), true);
    }
    top->surfaceStale = false;
    return top->surface;
}

// Clearing the pointer makes the next SurfaceFor build a white image and invalidate the whole
// tree. A window without an image is left as it is.
void ReleaseSurface(Window *w) {
    if (w->surface) {
        cairo_surface_destroy(w->surface);
        w->surface = nullptr;
    }
}

// Works in three steps: read the dialog's id and title under the lock, pick an entry under the
// lock, then act with the lock released, since the messages sent and the callback run other code
// that may take it.
void OnModalShown(HWND hwndDlg) {
    ULONG id = 0;
    std::string title;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwndDlg);
        if (!w) return;
        id = w->dlgTemplateId;
        HWND tb = 0;
        for (HWND c : w->children) {
            Window *k = Find(c);
            if (k && k->id == FID_TITLEBAR) tb = c;
        }
        Window *t = Find(tb);
        title = t ? t->text : w->text;
    }
    ScriptEntry entry{};
    bool found = false;
    {
        std::lock_guard lk(Lock());
        for (auto it = g_script.begin(); it != g_script.end(); ++it) {
            // An entry's id of 0 fits every dialog. Id and title must both fit, and the title is
            // compared whole.
            if (it->idDlg && it->idDlg != id) continue;
            if (!it->anyTitle && it->title != title) continue;
            // Copied before the entry may be erased; the copy also survives a WinScriptReset made
            // while the actions run.
            entry = *it;
            found = true;
            // A count of 3 drops to 2, and a count of 1 removes the entry. 0 matches neither
            // branch and so stays for good. The break below keeps the erased iterator from being
            // used again.
            if (it->times == 1) g_script.erase(it);
            else if (it->times > 1) it->times--;
            break;
        }
        // Under the waiting policy the dialog stays open for the user and is not counted as
        // unanswered.
        if (!found && g_unansweredPolicy == SCRIPT_UNANSWERED_WAIT) return;
        if (!found) {
            g_unanswered++;
            g_lastUnanswered = title;
        }
    }
    if (!found) {
        // Unanswered: the default push button, else Cancel.
        ULONG btn = DID_CANCEL;
        HENUM e = WinBeginEnumWindows(hwndDlg);
        for (HWND c; (c = WinGetNextWindow(e)) != 0;) {
            ULONG code = LONGFROMMR(WinSendMsg(c, WM_QUERYDLGCODE, nullptr, nullptr));
            if (code & DLGC_DEFAULT) {
                btn = WinQueryWindowUShort(c, QWS_ID);
                break;
            }
        }
        WinEndEnumWindows(e);
        std::fprintf(stderr, "[headless] unanswered modal window %lu \"%s\": pressed %lu\n", (unsigned long)id,
                     title.c_str(), (unsigned long)btn);
        // Posted, not sent: the dialog gets the command from its queue after this function has
        // returned.
        WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(btn), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        return;
    }
    for (size_t i = 0; i < entry.actions.size(); ++i) {
        const SCRIPTACTION &a = entry.actions[i];
        const char *text = entry.texts[i].c_str();
        switch (a.kind) {
        case SCRIPT_SETTEXT: WinSetDlgItemText(hwndDlg, a.id, text); break;
        case SCRIPT_CHECK:
            // The text is read as a number: "1" checks the button, and text that is not a number
            // gives 0 and unchecks it.
            WinSendDlgItemMsg(hwndDlg, a.id, BM_SETCHECK, MPFROMSHORT(std::atoi(text)), nullptr);
            break;
        case SCRIPT_PRESS: {
            // When no control has this id, the command such a button would send is posted to the
            // dialog itself.
            HWND b = WinWindowFromID(hwndDlg, a.id);
            if (b)
                WinPostMsg(b, BM_CLICK, MPFROMSHORT(0), nullptr);
            else
                WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(a.id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
            break;
        }
        case SCRIPT_KEY: {
            // A non-zero id is a virtual key; with 0 the first byte of the text is the character.
            // The cast through UCHAR keeps byte 0xE9 from turning into 0xFFE9. Enter and Esc carry
            // both a key and a character.
            USHORT vk = (USHORT)a.id;
            USHORT ch = vk ? 0 : (USHORT)(UCHAR)text[0];
            USHORT fs = (USHORT)((vk ? KC_VIRTUALKEY : KC_CHAR));
            if (vk == VK_ENTER || vk == VK_NEWLINE) { ch = '\r'; fs |= KC_CHAR; }
            if (vk == VK_ESC) { ch = 0x1b; fs |= KC_CHAR; }
            WinInjectKey(fs, 0, ch, vk);
            break;
        }
        }
    }
    // Runs after all the actions, but presses among them were only posted and may still be waiting
    // in the queue.
    if (entry.pfn) entry.pfn(hwndDlg, entry.user);
}

}  // namespace pmwin

using namespace pmwin;

extern "C" {

BOOL WinSetDesktopSize(LONG cx, LONG cy) {
    if (cx <= 0 || cy <= 0 || cx > 16384 || cy > 16384) return FALSE;
    std::lock_guard lk(Lock());
    DesktopFromEnv();
    Desktop()->cx = cx;
    Desktop()->cy = cy;
    ObjectRoot()->cx = cx;
    ObjectRoot()->cy = cy;
    pmgpi::SetDisplayInfo(cx, cy, 0);
    return TRUE;
}

BOOL WinSetDesktopResolution(LONG dpi) {
    if (dpi < 48 || dpi > 480) return FALSE;
    std::lock_guard lk(Lock());
    DesktopFromEnv();
    g_dpi = dpi;
    pmgpi::SetDisplayInfo(Desktop()->cx, Desktop()->cy, 0);
    pmgpi::SetDisplayResolution(g_dpi);
    // Every window's image is made anew at the new scale now (which invalidates the window and
    // all it holds), not in the middle of a later paint of one of its children.
    for (HWND c : Desktop()->children)
        if (Window *k = Find(c); k && k->surface) SurfaceFor(k);
    return TRUE;
}

// The image is made under the lock, the window is painted on its owner's thread without it, and
// the picture is copied under it again. hwnd is looked up a second time because the window may
// have ended during the paint.
BOOL WinWriteWindowPNG(HWND hwnd, PCSZ pszPath) {
    if (!pszPath) return FALSE;
    HWND top;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w || w->hwnd == HWND_DESKTOP || w->hwnd == HWND_OBJECT) return FALSE;
        top = TopLevelOf(w)->hwnd;
        SurfaceFor(TopLevelOf(w));  // make the image (and mark the tree invalid when new)
    }
    RunOnOwner(top, [top]() -> MRESULT { return (MRESULT)(uintptr_t)WinUpdateWindow(top); });
    cairo_surface_t *snap;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w) return FALSE;
        snap = Snapshot(w);
    }
    // The snapshot is a separate copy, so the slow encoding and file writing need no lock.
    cairo_status_t st = cairo_surface_write_to_png(snap, pszPath);
    cairo_surface_destroy(snap);
    return st == CAIRO_STATUS_SUCCESS;
}

BOOL WinWriteDesktopPNG(PCSZ pszPath) {
    if (!pszPath) return FALSE;
    std::vector<HWND> tops;
    {
        std::lock_guard lk(Lock());
        DesktopFromEnv();
        for (HWND c : Desktop()->children) {
            Window *k = Find(c);
            if (k && (k->style & WS_VISIBLE)) {
                tops.push_back(c);
                SurfaceFor(k);
            }
        }
    }
    for (HWND t : tops)
        RunOnOwner(t, [t]() -> MRESULT { return (MRESULT)(uintptr_t)WinUpdateWindow(t); });
    LONG dcx, dcy;
    {
        std::lock_guard lk(Lock());
        // Read after the repaints, so the picture takes the desktop's size as it is then.
        dcx = Desktop()->cx;
        dcy = Desktop()->cy;
    }
    LONG k = pmgpi::DisplayScale();
    cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, dcx * k, dcy * k);
    cairo_surface_set_device_scale(out, k, k);
    FillOpaque(out, WinQuerySysColor(HWND_DESKTOP, SYSCLR_BACKGROUND, 0));
    cairo_t *cr = cairo_create(out);
    {
        std::lock_guard lk(Lock());
        // Bottom of the z-order first.
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            // A window that ended or lost its image since the list was made is skipped.
            Window *k = Find(*it);
            if (!k || !k->surface) continue;
            // Flips y as Snapshot does: on a desktop 600 high, a window at y = 100 with cy = 200
            // is drawn 600 - 100 - 200 = 300 from the top.
            cairo_set_source_surface(cr, k->surface, k->x, dcy - k->y - k->cy);
            cairo_paint(cr);
        }
    }
    cairo_destroy(cr);
    cairo_status_t st = cairo_surface_write_to_png(out, pszPath);
    cairo_surface_destroy(out);
    return st == CAIRO_STATUS_SUCCESS;
}

// A null title fits any dialog, and cTimes of 0 keeps the entry until WinScriptReset. Actions and
// texts are copied, but pUser is stored as given and must stay valid as long as the entry can be
// used.
BOOL WinScriptDialog(ULONG idDlg, PCSZ pszTitle, ULONG cActions, const SCRIPTACTION *pActions, PFNSCRIPT pfn,
                     PVOID pUser, ULONG cTimes) {
    if (cActions && !pActions) return FALSE;
    ScriptEntry e{};
    e.idDlg = idDlg;
    e.anyTitle = pszTitle == nullptr;
    e.title = pszTitle ? pszTitle : "";
    for (ULONG i = 0; i < cActions; ++i) {
        e.actions.push_back(pActions[i]);
        e.texts.push_back(pActions[i].pszText ? pActions[i].pszText : "");
    }
    e.pfn = pfn;
    e.user = pUser;
    e.times = cTimes;
    std::lock_guard lk(Lock());
    g_script.push_back(std::move(e));
    return TRUE;
}

// The policy set by WinScriptSetUnanswered is kept.
void WinScriptReset(void) {
    std::lock_guard lk(Lock());
    g_script.clear();
    g_unanswered = 0;
    g_lastUnanswered.clear();
}

void WinScriptSetUnanswered(ULONG policy) {
    std::lock_guard lk(Lock());
    g_unansweredPolicy = policy;
}

ULONG WinScriptQueryUnanswered(PSZ pszLast, ULONG cbLast) {
    std::lock_guard lk(Lock());
    if (pszLast && cbLast) {
        // One byte is kept for the terminator: a buffer of 10 takes at most 9 bytes of the title.
        // The count is returned even without a buffer.
        size_t n = std::min<size_t>(g_lastUnanswered.size(), cbLast - 1);
        std::memcpy(pszLast, g_lastUnanswered.data(), n);
        pszLast[n] = 0;
    }
    return g_unanswered;
}

}  // extern "C"
