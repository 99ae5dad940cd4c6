// Windows and window classes: the handle table (32-bit handles with a generation count, so a
// stale handle is refused), class registration, creation and destruction, the window tree with
// parent, owner and z-order, window words, ids, texts, enumeration and subclassing.
#include <cstring>
#include <map>
#include <memory>

#include "nls.h"
#include "winint.h"

namespace pmwin {

namespace {

// One entry of the handle table. A handle is the generation in the high 16 bits and the slot index
// in the low 16: slot 3 in generation 1 gives 0x00010003. After that window is freed the slot's
// next handle is 0x00020003, and the old one no longer matches.
struct Slot {
    Window *w = nullptr;
    USHORT gen = 1;
};

// All state shared by the window functions; it is read and written with Lock() held. Windows are
// owned through raw pointers in slots, while the two roots are members and must never be deleted.
struct Tables {
    std::vector<Slot> slots;
    std::vector<ULONG> freeSlots;
    std::map<std::string, std::unique_ptr<WinClass>> classes;
    // Each open enumeration keeps the child handles not yet returned. The entry stays until
    // WinEndEnumWindows, even when its list has run empty.
    std::map<ULONG, std::vector<HWND>> enums;
    ULONG nextEnum = 1;
    Window desktop, object;
    WinClass rootClass;
    Tables() {
        // Slots 0 to 2 are reserved: 0 stays empty so that a null handle finds nothing, 1 and 2
        // are the desktop and object roots. Loops over real windows therefore start at 3.
        slots.resize(3);
        rootClass.name = "#32766";
        for (Window *w : {&desktop, &object}) {
            w->cls = &rootClass;
            w->proc = WinDefWindowProc;
            w->style = WS_VISIBLE;
            w->created = true;
        }
        desktop.hwnd = HWND_DESKTOP;
        object.hwnd = HWND_OBJECT;
        desktop.cx = 1024;
        desktop.cy = 768;
        object.cx = 1024;
        object.cy = 768;
        slots[1].w = &desktop;
        slots[2].w = &object;
    }
};

Tables &T() {
    static Tables *t = new Tables;  // never destroyed: threads may still end after exit
    return *t;
}

// Reuses the most recently freed slot, or grows the table. The lock must be held. The caller has
// to store the returned handle in the window and delete the window itself if the result is 0.
HWND NewHandle(Window *w) {
    Tables &t = T();
    ULONG idx;
    if (!t.freeSlots.empty()) {
        idx = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        idx = (ULONG)t.slots.size();
        // The index must fit the low 16 bits of the handle; a larger one would run into the
        // generation.
        if (idx > 0xffff) return 0;
        t.slots.push_back(Slot{});
    }
    t.slots[idx].w = w;
    return ((HWND)t.slots[idx].gen << 16) | idx;
}

void FreeHandle(HWND h) {
    Tables &t = T();
    ULONG idx = h & 0xffff;
    if (idx < 3 || idx >= t.slots.size()) return;
    t.slots[idx].w = nullptr;
    // The generation is raised on release, so old handles fail at once and not just when the slot
    // is reused. After 0xffff it wraps to 1, skipping 0, because a zero high half is the form
    // reserved for the root handles.
    USHORT g = (USHORT)(t.slots[idx].gen + 1);
    t.slots[idx].gen = g ? g : 1;
    t.freeSlots.push_back(idx);
}

// Accepts a class name either as text or as an atom packed into the pointer value: 0xffff0003
// becomes the key "#3", which is also what the text "#3" finds. The numeric tests must come first,
// since a packed atom cannot be read as a string. The lock must be held.
WinClass *ClassFromName(PCSZ psz) {
    if (!psz) return nullptr;
    uintptr_t v = (uintptr_t)psz;
    std::string key;
    if ((v >> 16) == 0xffff) {
        key = "#" + std::to_string(v & 0xffff);
    } else if (v < 0x10000) {
        return nullptr;
    } else {
        key = psz;
    }
    auto it = T().classes.find(key);
    return it == T().classes.end() ? nullptr : it->second.get();
}

// The children list is the z-order, with the topmost window first. Erasing the handle beforehand
// keeps it unique if it is already in the list. A sibling named in behind that is not found puts
// the window on top.
void InsertChild(Window *parent, HWND h, HWND behind) {
    auto &c = parent->children;
    std::erase(c, h);
    if (behind == HWND_BOTTOM) {
        c.push_back(h);
    } else if (behind == HWND_TOP || behind == 0) {
        c.insert(c.begin(), h);
    } else {
        auto it = std::find(c.begin(), c.end(), behind);
        if (it == c.end())
            c.insert(c.begin(), h);
        else
            c.insert(it + 1, h);
    }
}

// Parses a PRESPARAMS block into the window's list.
void ParsePresParams(Window *w, const void *pp) {
    if (!pp) return;
    const BYTE *p = (const BYTE *)pp;
    ULONG cb;
    std::memcpy(&cb, p, 4);
    ULONG off = 4;
    // The block is a length cb, not counting itself, followed by entries of id, length and data;
    // hence the end at cb + 4. With cb 12, one entry with 4 data bytes runs from offset 4 to 16
    // and ends the loop. A later entry with the same id replaces the earlier one.
    while (off + 8 <= cb + 4) {
        ULONG id, len;
        std::memcpy(&id, p + off, 4);
        std::memcpy(&len, p + off + 4, 4);
        if (off + 8 + len > cb + 4) break;
        PresParam pr{id, std::vector<BYTE>(p + off + 8, p + off + 8 + len)};
        std::erase_if(w->presParams, [&](const PresParam &x) { return x.id == id; });
        w->presParams.push_back(std::move(pr));
        off += 8 + len;
    }
}

// Word access: offset -> slot and half. Lock held.
uintptr_t *WordSlot(Window *w, LONG index) {
    // index is a byte offset, but each 4 bytes of window data get a whole uintptr_t so that a
    // pointer fits. Offsets 4 and 6 both give slot 1. Negative offsets are refused here, so
    // callers handle the special indices first.
    if (index < 0) return nullptr;
    size_t slot = (size_t)index / 4;
    if (slot >= w->words.size()) return nullptr;
    return &w->words[slot];
}

void DestroyNow(HWND hwnd);

}  // namespace

// The one lock for the handle table and the windows. It is a plain mutex: a thread that holds it
// must not call a Win function that takes it, nor run a window procedure. It is never destroyed,
// so threads that outlive static destruction can still use it.
std::mutex &Lock() {
    static std::mutex *m = new std::mutex;
    return *m;
}

// The lock must be held, and the pointer is good only while it is; after releasing it, look the
// handle up again. A window being destroyed is still found until FreeHandle, so callers that care
// must test destroying themselves.
Window *FindAny(HWND hwnd) {
    Tables &t = T();
    ULONG idx = hwnd & 0xffff;
    if (idx == 0 || idx >= t.slots.size()) return nullptr;
    Window *w = t.slots[idx].w;
    if (!w) return nullptr;
    if (idx >= 3 && (hwnd >> 16) != t.slots[idx].gen) return nullptr;
    if (idx < 3 && (hwnd >> 16) != 0) return nullptr;
    return w;
}

Window *Find(HWND hwnd) { return FindAny(hwnd); }
Window *Desktop() { return &T().desktop; }
Window *ObjectRoot() { return &T().object; }

// Climbs to the ancestor directly below the desktop or object root. A root passed in is returned
// unchanged, and if a parent handle is no longer valid the last window reached is returned.
Window *TopLevelOf(Window *w) {
    while (w && w->parent && w->parent != HWND_DESKTOP && w->parent != HWND_OBJECT) {
        Window *p = Find(w->parent);
        if (!p) break;
        w = p;
    }
    return w;
}

// True only if the window and all its ancestors have WS_VISIBLE and the chain ends at the desktop.
// Windows below the object root never show. Size and clipping are not considered; VisibleRect
// deals with those.
bool IsShowing(Window *w) {
    while (w) {
        if (!(w->style & WS_VISIBLE)) return false;
        if (w->hwnd == HWND_DESKTOP) return true;
        if (w->hwnd == HWND_OBJECT) return false;
        w = Find(w->parent);
    }
    return false;
}

RECTL WindowRect(Window *w) { return RECTL{0, 0, w->cx, w->cy}; }

// Adds to x and y without clearing them, so callers start from 0 or from a point in the window. A
// child at x 10 in a frame at x 100 turns 0 into 110.
void WindowToDesktop(Window *w, LONG &x, LONG &y) {
    while (w && w->hwnd != HWND_DESKTOP && w->hwnd != HWND_OBJECT) {
        x += w->x;
        y += w->y;
        w = Find(w->parent);
    }
}

// Clips the window to each ancestor below the root, in the window's own coordinates. For a child
// 100 wide at x 10 in a parent 50 wide, the parent spans -10 to 40, which leaves 0 to 40. Siblings
// on top and WS_VISIBLE are not taken into account.
bool VisibleRect(Window *w, RECTL &r) {
    r = WindowRect(w);
    LONG ox = 0, oy = 0;  // offset of the current ancestor relative to w
    Window *a = w;
    while (a->parent && a->parent != HWND_DESKTOP && a->parent != HWND_OBJECT) {
        ox -= a->x;
        oy -= a->y;
        a = Find(a->parent);
        if (!a) return false;
        RECTL pr{ox, oy, ox + a->cx, oy + a->cy};
        r = Intersect(r, pr);
    }
    return !RectEmpty(r);
}

// Runs the window procedure on the calling thread. The pointer is copied under the lock and called
// after its release, because the procedure will itself call functions that lock. A window that is
// gone yields nullptr.
MRESULT CallProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    PFNWP proc;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w) return nullptr;
        proc = w->proc;
    }
    if (!proc) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    return proc(hwnd, msg, mp1, mp2);
}

void DestroyWindowsOfQueue(Queue *q, bool sendMessages) {
    for (;;) {
        HWND victim = 0;
        {
            std::lock_guard lk(Lock());
            // The scan restarts after each victim, since destroying one window can remove others
            // and its messages can change the table. Windows already marked destroying are
            // skipped, so one whose destruction is in progress further up the stack cannot be
            // picked again.
            Tables &t = T();
            // Destroy top-most ancestors first so each tree goes in one call.
            for (size_t i = 3; i < t.slots.size() && !victim; ++i) {
                Window *w = t.slots[i].w;
                if (!w || w->queue != q || w->destroying) continue;
                Window *p = Find(w->parent);
                if (p && p->queue == q && !p->destroying) continue;
                victim = w->hwnd;
            }
        }
        if (!victim) return;
        (void)sendMessages;
        DestroyNow(victim);
    }
}

namespace {

// Destroys a window in a fixed order: owned top-level windows, WM_DESTROY, children, then the
// record itself. The lock is released around each step that runs window procedures, so the window
// is looked up again afterwards. It calls the procedure directly and therefore belongs on the
// window's own thread.
void DestroyNow(HWND hwnd) {
    std::vector<HWND> kids, owned;
    HWND parent = 0, owner = 0;
    bool wasTop = false, wasShowing = false, wasActive = false;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w || w->destroying || hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT) return;
        // Set before any message goes out. If a handler destroys the same window again, the nested
        // call returns above and does not free it twice.
        w->destroying = true;
        parent = w->parent;
        owner = w->owner;
        wasTop = parent == HWND_DESKTOP;
        wasShowing = IsShowing(w);
        if (wasShowing && !wasTop) {
            // The uncovered area is invalidated in the parent's coordinates. It must happen while
            // the window is still linked and its position readable.
            Window *p = Find(parent);
            if (p) InvalidateLocked(p, RECTL{w->x, w->y, w->x + w->cx, w->y + w->cy}, true);
        }
        for (size_t i = 3; i < T().slots.size(); ++i) {
            Window *o = T().slots[i].w;
            // Only owned windows directly on the desktop and of the same queue go along. Those of
            // another queue survive and merely lose their owner in the loop further down.
            if (o && o->owner == hwnd && o->parent == HWND_DESKTOP && o->queue == w->queue && !o->destroying)
                owned.push_back(o->hwnd);
        }
    }
    FocusWindowGoing(hwnd, wasActive);
    for (HWND o : owned) DestroyNow(o);
    CallProc(hwnd, WM_DESTROY, nullptr, nullptr);
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        // Read only after WM_DESTROY, when the children still exist for the handler to use.
        // Children it destroyed are no longer in the list, and those it added are.
        if (w) kids = w->children;
    }
    for (HWND k : kids) DestroyNow(k);
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w) return;
        Window *p = Find(w->parent);
        if (p) std::erase(p->children, hwnd);
        RemoveTimersOf(w->queue, hwnd);
        Tables &t = T();
        // Clears what other windows still remember of this handle, so neither an owner nor a saved
        // focus refers to a window that is gone.
        for (size_t i = 3; i < t.slots.size(); ++i) {
            Window *o = t.slots[i].w;
            if (o && o->owner == hwnd) o->owner = 0;
            if (o && o->focusSave == hwnd) o->focusSave = 0;
        }
        ReleaseSurface(w);
        FreeHandle(hwnd);
        delete w;
    }
    if (wasTop && wasActive) {
        // Activation passes to the owner, as when a dialog goes away.
        ActivateAfterClose(owner);
    }
}

}  // namespace

// Registering a name again overwrites the existing WinClass in place, so the cls pointers of live
// windows stay valid. Those windows keep the procedure and the number of words they got at
// creation; class name and style queries see the new record.
void RegisterClassInternal(const char *name, ULONG atom, PFNWP proc, ULONG style, ULONG cb) {
    std::lock_guard lk(Lock());
    std::string key = atom ? "#" + std::to_string(atom) : std::string(name);
    auto &slot = T().classes[key];
    if (!slot) slot = std::make_unique<WinClass>();
    slot->name = key;
    slot->atom = atom;
    slot->proc = proc;
    slot->style = style;
    slot->cbWords = cb;
}

// Builds the window and links it under the lock, then sends WM_CREATE and WM_SIZE without it. The
// calling thread must have a queue, which becomes the window's owner for messages. A result of 0
// means that no window remains.
HWND CreateWindowOn(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                    LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                    PVOID pCtlData, PVOID pPresParams, PFNWP procOverride,
                    const std::function<void(Window *)> &prepare) {
    Queue *q = CurrentQueue();
    if (!q) { SetLastError(PMERR_NO_MSG_QUEUE); return 0; }
    HWND h;
    CREATESTRUCT cs{};
    {
        std::lock_guard lk(Lock());
        WinClass *cls = ClassFromName(pszClass);
        Window *parent = Find(hwndParent ? hwndParent : HWND_DESKTOP);
        if (!cls || !parent || parent->destroying) { SetLastError(PMERR_INVALID_PARAMETER); return 0; }
        // An owner that does not exist is dropped without failing the call, unlike a bad parent or
        // class.
        if (hwndOwner && !Find(hwndOwner)) hwndOwner = 0;
        auto *w = new Window;
        h = NewHandle(w);
        if (!h) { delete w; return 0; }
        w->hwnd = h;
        w->cls = cls;
        // An override is in place before WM_CREATE, so it sees the very first message;
        // WinSubclassWindow could only take over later.
        w->proc = procOverride ? procOverride : cls->proc;
        w->queue = q;
        w->tid = q->tid;
        w->parent = parent->hwnd;
        w->owner = hwndOwner;
        w->style = flStyle | (cls->style & (CS_CLIPCHILDREN | CS_CLIPSIBLINGS | CS_PARENTCLIP | CS_SAVEBITS | CS_SYNCPAINT));
        w->id = id;
        w->text = pszName ? pszName : "";
        w->x = x;
        w->y = y;
        w->cx = cx;
        w->cy = cy;
        // Bytes are rounded up to groups of four: 6 bytes give (6 + 3) / 4 = 2 slots. All words
        // start at 0.
        w->words.assign((cls->cbWords + 3) / 4, 0);
        ParsePresParams(w, pPresParams);
        // Runs with the lock held, before the window is among its parent's children and before its
        // first message. The callback may fill in the record but must not call anything that takes
        // Lock().
        if (prepare) prepare(w);
        InsertChild(parent, h, hwndInsertBehind);
        cs = CREATESTRUCT{pPresParams, pCtlData, id, hwndInsertBehind, hwndOwner, cy, cx, y, x,
                          flStyle, (PSZ)pszName, (PSZ)pszClass, parent->hwnd};
    }
    // A nonzero answer to WM_CREATE refuses the creation, and the window is destroyed through the
    // normal path, WM_DESTROY included.
    if (CallProc(h, WM_CREATE, pCtlData, &cs)) {
        DestroyNow(h);
        return 0;
    }
    bool visible;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(h);
        // The WM_CREATE handler may have destroyed the window. It may also have resized it, so
        // size and visibility are read again here and not taken from the arguments.
        if (!w) return 0;
        w->created = true;
        cx = w->cx;
        cy = w->cy;
        visible = (w->style & WS_VISIBLE) != 0;
    }
    if (cx || cy) CallProc(h, WM_SIZE, MPFROM2SHORT(0, 0), MPFROM2SHORT(cx, cy));
    if (visible) {
        std::lock_guard lk(Lock());
        Window *w = Find(h);
        if (w) InvalidateLocked(w, WindowRect(w), true);
    }
    return h;
}

}  // namespace pmwin

using namespace pmwin;

extern "C" {

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
    if (!pszClassName) return FALSE;
    uintptr_t v = (uintptr_t)pszClassName;
    if ((v >> 16) == 0xffff) {
        RegisterClassInternal(nullptr, (ULONG)(v & 0xffff), pfnWndProc, flStyle, cbWindowData);
        return TRUE;
    }
    // The numeric test comes first because a value below 0x10000 is no string address and must not
    // be read. An empty name is refused.
    if (v < 0x10000 || !*pszClassName) return FALSE;
    RegisterClassInternal(pszClassName, 0, pfnWndProc, flStyle, cbWindowData);
    return TRUE;
}

BOOL WinQueryClassInfo(HAB, PCSZ pszClassName, PCLASSINFO pci) {
    std::lock_guard lk(Lock());
    WinClass *c = ClassFromName(pszClassName);
    if (!c || !pci) return FALSE;
    pci->flClassStyle = c->style;
    pci->pfnWindowProc = c->proc;
    pci->cbWindowData = c->cbWords;
    return TRUE;
}

LONG WinQueryClassName(HWND hwnd, LONG cchMax, PCH pch) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w || !pch || cchMax <= 0) return 0;
    const std::string &n = w->cls->name;
    // One byte is kept for the terminator: cchMax 4 and "Button" give "But" and the result 3. A
    // class registered by atom reports its key, such as "#3".
    LONG len = std::min<LONG>((LONG)n.size(), cchMax - 1);
    std::memcpy(pch, n.data(), (size_t)len);
    pch[len] = 0;
    return len;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams) {
    return CreateWindowOn(hwndParent, pszClass, pszName, flStyle, x, y, cx, cy, hwndOwner,
                          hwndInsertBehind, id, pCtlData, pPresParams, nullptr, nullptr);
}

BOOL WinDestroyWindow(HWND hwnd) {
    if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT) return FALSE;
    // DestroyNow is wrapped so that it can run on the window's thread. The window is checked
    // inside the callback because it may have gone by the time that runs; nullptr then turns into
    // FALSE.
    MRESULT r = RunOnOwner(hwnd, [hwnd]() -> MRESULT {
        {
            std::lock_guard lk(Lock());
            Window *w = Find(hwnd);
            if (!w || w->destroying) return nullptr;
        }
        DestroyNow(hwnd);
        return (MRESULT)1;
    });
    return r != nullptr;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    // A window counts as gone as soon as its destruction begins, although its handle can still be
    // looked up by other functions until the end.
    return w && !w->destroying;
}

BOOL WinIsWindowVisible(HWND hwnd) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    return w && IsShowing(w);
}

BOOL WinIsWindowShowing(HWND hwnd) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    RECTL r;
    return w && IsShowing(w) && VisibleRect(w, r);
}

BOOL WinIsWindowEnabled(HWND hwnd) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL WinIsChild(HWND hwnd, HWND hwndParent) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w || !Find(hwndParent)) return FALSE;
    while (w) {
        // The test starts with the window itself, so a window counts as its own child.
        // WinEnableWindow relies on this to catch the focus on the disabled window as well as on
        // its descendants.
        if (w->hwnd == hwndParent) return TRUE;
        if (!w->parent) break;
        w = Find(w->parent);
    }
    return FALSE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
    bool changed;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w) return FALSE;
        bool enabled = !(w->style & WS_DISABLED);
        changed = enabled != (fEnable != 0);
        if (fEnable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        if (changed) InvalidateLocked(w, WindowRect(w), true);
    }
    if (changed) WinSendMsg(hwnd, WM_ENABLE, MPFROMSHORT(fEnable ? 1 : 0), nullptr);
    if (!fEnable) {
        // A disabled window loses the focus and the capture.
        HWND f = WinQueryFocus(HWND_DESKTOP);
        if (f && WinIsChild(f, hwnd)) WinSetFocus(HWND_DESKTOP, 0);
        if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
    }
    return TRUE;
}

BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) return FALSE;
    if (fEnable) {
        // updateLock is a flag, not a count: one enable undoes any number of disables. What was
        // missed is not tracked here, so the whole window is invalidated.
        w->updateLock = 0;
        InvalidateLocked(w, WindowRect(w), true);
    } else {
        w->updateLock = 1;
    }
    return TRUE;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) { SetLastError(PMERR_INVALID_HWND); return 0; }
    Window *p = Find(w->parent);
    switch (cmd) {
    case QW_PARENT: return w->parent;
    case QW_OWNER: return w->owner;
    case QW_TOP:
        return w->children.empty() ? 0 : w->children.front();
    case QW_BOTTOM:
        return w->children.empty() ? 0 : w->children.back();
    case QW_NEXT:
    // Next means further down in z-order and previous further up. Both give 0 at the end of the
    // list, where QW_NEXTTOP and QW_PREVTOP wrap around: with tops A, B, C, the next after C is A.
    case QW_PREV: {
        if (!p) return 0;
        auto &c = p->children;
        auto it = std::find(c.begin(), c.end(), hwnd);
        if (it == c.end()) return 0;
        if (cmd == QW_NEXT) return (it + 1 == c.end()) ? 0 : *(it + 1);
        return it == c.begin() ? 0 : *(it - 1);
    }
    case QW_FRAMEOWNER: {
        Window *o = Find(w->owner);
        if (!o) return 0;
        // The owner is reported only if it is a sibling, that is, has the same parent as this
        // window.
        if (o->parent == w->parent) return o->hwnd;
        return 0;
    }
    case QW_NEXTTOP:
    case QW_PREVTOP: {
        Window *top = TopLevelOf(w);
        Window *d = Find(top->parent);
        if (!d) return 0;
        auto &c = d->children;
        auto it = std::find(c.begin(), c.end(), top->hwnd);
        if (it == c.end()) return 0;
        if (cmd == QW_NEXTTOP) return (it + 1 == c.end()) ? c.front() : *(it + 1);
        return it == c.begin() ? c.back() : *(it - 1);
    }
    }
    SetLastError(PMERR_INVALID_PARAMETER);
    return 0;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    std::lock_guard lk(Lock());
    Window *p = Find(hwndParent ? hwndParent : HWND_DESKTOP);
    if (!p) { SetLastError(PMERR_INVALID_HWND); return 0; }
    // Only direct children are searched, topmost first, so if two share an id the one higher in
    // z-order is returned.
    for (HWND c : p->children) {
        Window *w = Find(c);
        if (w && w->id == id && !w->destroying) return c;
    }
    return 0;
}

HWND WinQueryDesktopWindow(HAB, ULONG) { return HWND_DESKTOP; }
HWND WinQueryObjectWindow(HWND) { return HWND_OBJECT; }

BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    Window *np = Find(hwndNewParent ? hwndNewParent : HWND_DESKTOP);
    if (!w || !np || w == np) return FALSE;
    // Climbs from the new parent; meeting the window itself means that it would become its own
    // ancestor, and every upward walk in the tree would then never end.
    for (Window *a = np; a; a = Find(a->parent))
        if (a == w) return FALSE;  // no cycles
    Window *op = Find(w->parent);
    bool wasTop = w->parent == HWND_DESKTOP;
    if (op) {
        // Must come before w->parent changes, since both the visibility test and the rectangle
        // refer to the old parent. The position itself is kept and then counts from the new
        // parent's origin.
        if (IsShowing(w)) InvalidateLocked(op, RECTL{w->x, w->y, w->x + w->cx, w->y + w->cy}, true);
        std::erase(op->children, hwnd);
    }
    w->parent = np->hwnd;
    InsertChild(np, hwnd, HWND_TOP);
    if (wasTop && np->hwnd != HWND_DESKTOP) ReleaseSurface(w);
    InvalidateLocked(w, WindowRect(w), true);
    return TRUE;
}

BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w || (hwndNewOwner && !Find(hwndNewOwner))) return FALSE;
    w->owner = hwndNewOwner;
    return TRUE;
}

HENUM WinBeginEnumWindows(HWND hwnd) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd ? hwnd : HWND_DESKTOP);
    if (!w) return 0;
    Tables &t = T();
    ULONG id = t.nextEnum++;
    // Skips 0 when the counter wraps, because 0 is the failure result.
    if (!id) id = t.nextEnum++;
    // The children are copied, so restacking or destroying windows does not disturb the
    // enumeration. WinGetNextWindow skips those that have gone since; children created later do
    // not appear.
    t.enums[id] = w->children;
    return id;
}

HWND WinGetNextWindow(HENUM henum) {
    std::lock_guard lk(Lock());
    auto it = T().enums.find(henum);
    if (it == T().enums.end()) return 0;
    while (!it->second.empty()) {
        HWND h = it->second.front();
        it->second.erase(it->second.begin());
        Window *w = Find(h);
        if (w && !w->destroying) return h;
    }
    return 0;
}

BOOL WinEndEnumWindows(HENUM henum) {
    std::lock_guard lk(Lock());
    return T().enums.erase(henum) ? TRUE : FALSE;
}

PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w || !pfnwp) return nullptr;
    PFNWP old = w->proc;
    // Only this window changes, not its class. The new procedure needs the returned one to pass on
    // messages it does not handle.
    w->proc = pfnwp;
    return old;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) { SetLastError(PMERR_INVALID_HWND); return nullptr; }
    if (index == QWP_PFNWP) return (PVOID)w->proc;
    uintptr_t *s = WordSlot(w, index);
    // nullptr can mean an offset outside the window words as well as a stored null; no error is
    // set for the former.
    return s ? (PVOID)*s : nullptr;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) { SetLastError(PMERR_INVALID_HWND); return FALSE; }
    if (index == QWP_PFNWP) {
        // A null procedure is accepted here, unlike in WinSubclassWindow; CallProc then uses
        // WinDefWindowProc.
        w->proc = (PFNWP)p;
        return TRUE;
    }
    uintptr_t *s = WordSlot(w, index);
    if (!s) { SetLastError(PMERR_INVALID_PARAMETER); return FALSE; }
    *s = (uintptr_t)p;
    return TRUE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) { SetLastError(PMERR_INVALID_HWND); return 0; }
    switch (index) {
    case QWL_STYLE: return w->style;
    case QWS_ID: return w->id;
    case QWL_HMQ: return w->queue ? w->queue->hmq : 0;
    }
    uintptr_t *s = WordSlot(w, index);
    return s ? (ULONG)*s : 0;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) { SetLastError(PMERR_INVALID_HWND); return FALSE; }
    // The style is stored as given, without a repaint or a message. WinSetWindowBits adds the
    // repaint when WS_VISIBLE changes.
    if (index == QWL_STYLE) { w->style = ul; return TRUE; }
    if (index == QWS_ID) { w->id = ul & 0xffff; return TRUE; }
    uintptr_t *s = WordSlot(w, index);
    if (!s) { SetLastError(PMERR_INVALID_PARAMETER); return FALSE; }
    *s = ul;
    return TRUE;
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) { SetLastError(PMERR_INVALID_HWND); return 0; }
    if (index == QWS_ID) return (USHORT)w->id;
    uintptr_t *s = WordSlot(w, index);
    if (!s) return 0;
    // Offsets 2 and 3 within a group of four give the upper half. With 0x12345678 stored at offset
    // 0, offset 0 reads 0x5678 and offset 2 reads 0x1234.
    return (index % 4) >= 2 ? (USHORT)(*s >> 16) : (USHORT)*s;
}

BOOL WinSetWindowUShort(HWND hwnd, LONG index, USHORT us) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) { SetLastError(PMERR_INVALID_HWND); return FALSE; }
    if (index == QWS_ID) { w->id = us; return TRUE; }
    uintptr_t *s = WordSlot(w, index);
    if (!s) { SetLastError(PMERR_INVALID_PARAMETER); return FALSE; }
    // Only the addressed 16 bits are replaced; the neighbouring half keeps its value.
    if ((index % 4) >= 2)
        *s = (*s & ~(uintptr_t)0xffff0000u) | ((uintptr_t)us << 16);
    else
        *s = (*s & ~(uintptr_t)0xffffu) | us;
    return TRUE;
}

BOOL WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask) {
    ULONG v = WinQueryWindowULong(hwnd, index);
    bool styleVisible = index == QWL_STYLE && ((v ^ flData) & flMask & WS_VISIBLE);
    // Bits outside flMask keep their old value: 0x0F with data 0x30 and mask 0x33 becomes 0x0C |
    // 0x30 = 0x3C.
    if (!WinSetWindowULong(hwnd, index, (v & ~flMask) | (flData & flMask))) return FALSE;
    if (styleVisible) WinInvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    WNDPARAMS wp{};
    wp.fsStatus = WPM_TEXT;
    wp.pszText = (PSZ)(pszText ? pszText : "");
    wp.cchText = (ULONG)std::strlen(wp.pszText);
    {
        std::lock_guard lk(Lock());
        if (!Find(hwnd)) { SetLastError(PMERR_INVALID_HWND); return FALSE; }
    }
    // The text goes by message and not straight into the window, so a window procedure can react
    // to it or keep it its own way. DefaultWindowParams does the plain storing.
    return WinSendMsg(hwnd, WM_SETWINDOWPARAMS, &wp, nullptr) != nullptr;
}

LONG WinQueryWindowTextLength(HWND hwnd) {
    WNDPARAMS wp{};
    wp.fsStatus = WPM_CCHTEXT;
    if (!WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, &wp, nullptr)) return 0;
    return (LONG)wp.cchText;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
    if (!pchBuffer || cchBufferMax <= 0) return 0;
    // Terminated before the query, so the buffer holds an empty string even if the window does not
    // exist or does not answer.
    pchBuffer[0] = 0;
    WNDPARAMS wp{};
    wp.fsStatus = WPM_TEXT;
    wp.cchText = (ULONG)cchBufferMax;
    wp.pszText = pchBuffer;
    if (!WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, &wp, nullptr)) return 0;
    return (LONG)std::strlen(pchBuffer);
}

BOOL WinQueryWindowProcess(HWND hwnd, PPID ppid, PTID ptid) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w || !w->queue) return FALSE;
    if (ppid) *ppid = w->queue->pid;
    if (ptid) *ptid = w->tid;
    return TRUE;
}

HMQ WinQueryWindowQueue(HWND hwnd) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    return w && w->queue ? w->queue->hmq : 0;
}

}  // extern "C"

namespace pmwin {

// The default handling of window texts (WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS).
MRESULT DefaultWindowParams(HWND hwnd, ULONG msg, PWNDPARAMS wp) {
    if (!wp) return nullptr;
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) return nullptr;
    if (msg == WM_SETWINDOWPARAMS) {
        if (wp->fsStatus & WPM_TEXT) {
            // The length comes from cchText, not from a terminator, so the sender must set both. A
            // null pointer empties the text.
            w->text.assign(wp->pszText ? wp->pszText : "", wp->pszText ? wp->cchText : 0);
            InvalidateLocked(w, WindowRect(w), false);
        }
        return (MRESULT)1;
    }
    if (wp->fsStatus & WPM_TEXT) {
        if (wp->pszText && wp->cchText > 0) {
            // On input cchText is the buffer size with the terminator: 10 leaves room for 9 bytes,
            // fewer if the ninth would split a character. On return it is the number of bytes
            // copied.
            size_t n = pmnls::Boundary(pmnls::ProcessCp(), w->text, wp->cchText - 1);  // whole characters
            std::memcpy(wp->pszText, w->text.data(), n);
            wp->pszText[n] = 0;
            wp->cchText = (ULONG)n;
        }
    }
    // Comes after the copy on purpose: if both flags are set, cchText ends up as the full length
    // and not the copied one, which lets the caller notice a cut text.
    if (wp->fsStatus & WPM_CCHTEXT) wp->cchText = (ULONG)w->text.size();
    if (wp->fsStatus & WPM_CBPRESPARAMS) wp->cbPresParams = 0;
    if (wp->fsStatus & WPM_CBCTLDATA) wp->cbCtlData = 0;
    return (MRESULT)1;
}

}  // namespace pmwin

namespace pmwin {

void RegisterSystemClasses() {
    static std::once_flag once;
    // May be called any number of times and from several threads. The classes are registered once,
    // and callers arriving meanwhile wait until that is finished.
    std::call_once(once, [] {
        RegisterFrameClasses();
        RegisterControlClasses();
    });
}

}  // namespace pmwin
