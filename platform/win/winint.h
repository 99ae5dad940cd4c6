// Internal state of the window system: the window table with generation-counted handles, the
// per-thread message queues with their sent-message lists and timers, and the one lock that
// guards them. Window procedures are never called with that lock held.
#ifndef PLATFORM_WIN_WININT_H
#define PLATFORM_WIN_WININT_H

#include <pm/win.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace pmwin {

using Clock = std::chrono::steady_clock;

struct Queue;

struct WinClass {
    std::string name;   // registered name, or "#<n>" for a predefined class
    ULONG atom = 0;     // predefined class number (WC_FRAME -> 1), 0 for a named class
    PFNWP proc = nullptr;
    ULONG style = 0;
    ULONG cbWords = 0;  // bytes of window words as registered (4 per slot)
};

struct PresParam {
    ULONG id;
    std::vector<BYTE> data;
};

struct Window {
    HWND hwnd = 0;
    WinClass *cls = nullptr;
    PFNWP proc = nullptr;
    Queue *queue = nullptr;   // null for the desktop and object roots
    TID tid = 0;
    HWND parent = 0, owner = 0;
    std::vector<HWND> children;  // z-order: front() is the top
    ULONG style = 0;
    ULONG id = 0;
    std::string text;
    LONG x = 0, y = 0, cx = 0, cy = 0;  // relative to the parent
    std::vector<uintptr_t> words;
    std::vector<PresParam> presParams;
    bool destroying = false;
    bool created = false;      // WM_CREATE returned
    // Invalid area (bounding rectangle, window coordinates).
    bool invalid = false;
    RECTL update{0, 0, 0, 0};
    int updateLock = 0;        // WinEnableWindowUpdate(FALSE) nesting
    // Frames: restore rectangle for minimise/maximise.
    bool hasRestore = false;
    LONG rx = 0, ry = 0, rcx = 0, rcy = 0;
    ULONG frameFlags = 0;      // FCF_* given at creation
    HWND focusSave = 0;        // last focus inside this frame
    HACCEL accel = 0;
    // Dialogs.
    bool isDialog = false;
    bool dlgModal = false;
    bool dlgDismissed = false;
    ULONG dlgResult = 0;
    ULONG dlgTemplateId = 0;
    ULONG dlgFontCx = 0, dlgFontCy = 0;  // dialog unit base (average char width, height)
    HWND activeBefore = 0;     // the window that was active when this dialog first became active
    // Top-level windows own the pixels of their whole tree.
    cairo_surface_t *surface = nullptr;
    bool surfaceStale = true;
};

struct SentMsg {
    HWND hwnd = 0;
    ULONG msg = 0;
    MPARAM mp1 = nullptr, mp2 = nullptr;
    std::function<MRESULT()> fn;   // when set, runs on the owner thread in place of a message
    MRESULT result = nullptr;
    bool done = false;
    std::condition_variable *waker = nullptr;
};

struct Timer {
    HWND hwnd;
    ULONG id;
    ULONG interval;
    Clock::time_point due;
};

struct Queue {
    HMQ hmq = 0;
    HAB hab = 0;
    TID tid = 0;
    PID pid = 0;
    std::deque<QMSG> posted;
    std::deque<SentMsg *> sent;
    std::vector<Timer> timers;
    std::condition_variable cv;
    bool dead = false;
    int inSend = 0;        // depth of messages from other threads being handled
    HACCEL accel = 0;
    std::vector<HWND> paintList;  // windows of this queue that may need WM_PAINT
};

// The lock over every table of the window system.
std::mutex &Lock();

// Handle table. Lookups need the lock held.
Window *Find(HWND hwnd);            // live window or null
Window *FindAny(HWND hwnd);         // also one being destroyed
Window *Desktop();
Window *ObjectRoot();
Queue *CurrentQueue();              // the calling thread's queue, or null
Queue *FindQueue(HMQ hmq);
TID CurrentTid();

// Calls the window's procedure on the calling thread (no lock held on entry).
MRESULT CallProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Runs fn on the thread that owns hwnd (directly when that is the calling thread), handling
// messages sent to the calling thread while it waits. 0 when the window or its thread is gone.
MRESULT RunOnOwner(HWND hwnd, std::function<MRESULT()> fn);
// Wakes the queue's thread (condition and kernel alert). Lock held.
void WakeQueue(Queue *q);
void NotePaint(Window *w);  // lock held: w may need a WM_PAINT

// Geometry helpers, lock held.
void WindowToDesktop(Window *w, LONG &x, LONG &y);
Window *TopLevelOf(Window *w);      // the ancestor whose parent is the desktop (or w itself)
bool IsShowing(Window *w);          // w and every ancestor visible, rooted at the desktop
bool VisibleRect(Window *w, RECTL &r);  // w's rectangle clipped by its ancestors, w's coordinates
void InvalidateLocked(Window *w, const RECTL &r, bool children);
RECTL WindowRect(Window *w);

void SetLastError(ULONG e);
void RemoveTimersOf(Queue *q, HWND hwnd);  // lock held: timers and posted messages of hwnd
bool PostToQueue(Queue *q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, POINTL ptl);  // lock held

// Keyboard input waits in the queues without a window (QMSG.reserved == kKeyInput): the window
// it goes to is chosen when it is read, the focus window then (or the active window when nothing
// has the focus), so a key typed ahead reaches whatever the keys before it made the target.
constexpr ULONG kKeyInput = 0x4b455949;
HWND KeyTargetLocked();  // lock held: the window a key read now goes to, or 0

// Destruction of a queue's windows when its thread ends.
void DestroyWindowsOfQueue(Queue *q, bool sendMessages);

// Window creation with an optional procedure in place of the class's and a hook that sees the
// record before WM_CREATE (dialogs and frames use both).
HWND CreateWindowOn(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                    LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                    PVOID pCtlData, PVOID pPresParams, PFNWP procOverride,
                    const std::function<void(Window *)> &prepare);
void RegisterClassInternal(const char *name, ULONG atom, PFNWP proc, ULONG style, ULONG cb);
MRESULT DefaultWindowParams(HWND hwnd, ULONG msg, PWNDPARAMS wp);
// Focus bookkeeping when a window goes (no lock held).
void FocusWindowGoing(HWND hwnd, bool &wasActive);
void ActivateAfterClose(HWND owner);

// Internal procedures used by the default window procedure.
MRESULT FrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void RegisterSystemClasses();
HWND InputFocus();
// The window a drop at a desktop point goes to: the topmost one there, but a window that answers
// WM_HITTEST with HT_TRANSPARENT (a group box, a label) lets a window below it in the same parent
// have the drop; it keeps it when there is none. 0 for none. Lock not held.
HWND DropWindowAt(LONG x, LONG y);

// Surfaces (display/): the top-level window's image, made or resized on demand. Lock held.
cairo_surface_t *SurfaceFor(Window *top);
// A new ARGB32 image of cx x cy device pels at a device scale, in memory of its own that goes back
// to the system when the image ends. Any lock.
cairo_surface_t *NewWindowImage(int cx, int cy, LONG scale);
void ReleaseSurface(Window *w);

// Hooks for the display backend and the scripted user.
void OnModalShown(HWND hwndDlg);  // called by every modal loop once its window is up

// Dialog frames (dialog manager and message boxes) and the modal loop.
HWND CreateDialogFrame(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, PCSZ title, ULONG style, ULONG fcf,
                       ULONG id, ULONG templateId, PVOID presParams);
ULONG RunModal(HWND hwndDlg);
void RegisterFrameClasses();
void RegisterControlClasses();

// Message boxes and dialog templates share this: the dialog-unit base of the default font.
void DefaultDialogUnits(ULONG &cx, ULONG &cy);

inline bool RectEmpty(const RECTL &r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }
inline RECTL Intersect(const RECTL &a, const RECTL &b) {
    RECTL r{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
            std::min(a.yTop, b.yTop)};
    if (RectEmpty(r)) r = RECTL{0, 0, 0, 0};
    return r;
}
inline RECTL Union(const RECTL &a, const RECTL &b) {
    if (RectEmpty(a)) return b;
    if (RectEmpty(b)) return a;
    return RECTL{std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom), std::max(a.xRight, b.xRight),
                 std::max(a.yTop, b.yTop)};
}

}  // namespace pmwin

#endif
