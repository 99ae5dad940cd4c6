// Direct manipulation within the process: drag information blocks, the modal drag loop that
// follows the pointer and talks to the windows under it (DM_DRAGOVER, DM_DRAGLEAVE, DM_DROP,
// DM_DROPHELP), the transfer records of the rendering conversation, and file drops from the
// desktop as DRM_OS2FILE items.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <pm/drg.h>

#include "../win/winint.h"

namespace {

// Blocks are counted: the source holds one reference, a target that accesses the block a
// second; a block is not freed while its drag still runs.
struct InfoState {
    // May reach 0 while the drag still runs; the block then lives until the drag's end frees it.
    ULONG refs = 1;
    // Keeps repeated DrgAccessDraginfo calls from counting more than one extra reference.
    bool accessed = false;
    // Holds off the freeing: the drag code goes on using the block after each message it sends.
    bool inDrag = false;
};
// The allocator has the first reference, and the other party gets a second the first time the
// record is handed over. given keeps later messages about the same record from adding more.
struct TransferState {
    ULONG refs = 1;
    bool given = false;
};

struct Registry {
    // Guards the two maps and the flag, not the contents of the blocks. It must not be held while
    // a message is sent: the window procedure may call a Drg function, which takes this same
    // non-recursive lock.
    std::mutex lock;
    std::map<PDRAGINFO, InfoState> infos;
    std::map<PDRAGTRANSFER, TransferState> transfers;
    bool dragging = false;
};

Registry &R() {
    static Registry r;
    return r;
}

// Compares the address only, so a pointer that is not ours is never followed. The lock is released
// on return, so the caller must hold a reference for as long as it uses the block.
bool KnownInfo(PDRAGINFO p) {
    std::lock_guard lk(R().lock);
    return p && R().infos.count(p);
}

// The items follow the header at the first offset aligned for them.
constexpr size_t kItemsAt = (sizeof(DRAGINFO) + alignof(DRAGITEM) - 1) / alignof(DRAGITEM) * alignof(DRAGITEM);
// Rounding up the header's size keeps the items aligned: a header of 42 bytes with an alignment of
// 8 would put them at (42 + 7) / 8 * 8 = 48. The index is not checked here, so callers compare it
// with cditem first.
PDRAGITEM ItemAt(PDRAGINFO p, ULONG i) { return (PDRAGITEM)((BYTE *)p + kItemsAt + (size_t)i * sizeof(DRAGITEM)); }

// ---- The modal drag ----------------------------------------------------------------------

struct Drag {
    HWND source = 0;
    PDRAGINFO info = nullptr;
    PDRAGIMAGE image = nullptr;
    ULONG images = 0;
    LONG vkTerminate = VK_ENDDRAG;
    HWND over = 0;          // the window last asked with DM_DRAGOVER
    // Belongs to the window in over, and goes back to DOR_NODROP whenever that window is left or
    // asked again.
    USHORT reply = DOR_NODROP;
    bool done = false;
    // Stays 0 unless DM_DROP is sent.
    HWND result = 0;
    USHORT keys = 0;        // KC_CTRL / KC_SHIFT as last seen
};

USHORT OperationFor(USHORT kc) {
    bool ctrl = kc & KC_CTRL, shift = kc & KC_SHIFT;
    // Both keys together must be tested first, since either of the single tests below would be
    // true as well.
    if (ctrl && shift) return DO_LINK;
    if (ctrl) return DO_COPY;
    if (shift) return DO_MOVE;
    return DO_DEFAULT;
}

void SetDragPointer(Drag *d) {
    HPOINTER p = 0;
    if (d->reply == DOR_DROP) {
        // The first image that is an icon with a handle becomes the pointer; without one, a file
        // pointer for one or for several items stands in.
        for (ULONG i = 0; i < d->images && !p; ++i)
            if (d->image[i].fl & DRG_ICON) p = (HPOINTER)d->image[i].hImage;
        if (!p) p = WinQuerySysPointer(HWND_DESKTOP, d->info->cditem > 1 ? SPTR_MULTFILE : SPTR_FILE, FALSE);
    } else {
        p = WinQuerySysPointer(HWND_DESKTOP, SPTR_ILLEGAL, FALSE);
    }
    if (p) WinSetPointer(HWND_DESKTOP, p);
}

void Leave(Drag *d) {
    // The target may have been destroyed since it was last asked, so it is looked up before the
    // message goes out.
    if (d->over && WinIsWindow(0, d->over)) WinSendMsg(d->over, DM_DRAGLEAVE, d->info, nullptr);
    d->over = 0;
    d->reply = DOR_NODROP;
}

// The window under the desktop point (not the tracking window, not the desktop): a group box
// drawn over a list lets the drop through to the list.
HWND TargetAt(LONG x, LONG y) {
    // The desktop itself is no target, so 0 stands for "nothing to drop on" in over.
    HWND t = pmwin::DropWindowAt(x, y);
    return t == HWND_DESKTOP ? 0 : t;
}

void Over(Drag *d, LONG x, LONG y) {
    HWND t = TargetAt(x, y);
    // Position and operation must be in the block before DM_DRAGOVER goes out, because the target
    // reads them from there.
    d->info->xDrop = (SHORT)x;
    d->info->yDrop = (SHORT)y;
    d->info->usOperation = OperationFor(d->keys);
    // The old window hears DM_DRAGLEAVE before the new one is asked, so no two windows think they
    // are the target at once.
    if (t != d->over) Leave(d);
    d->over = t;
    d->reply = DOR_NODROP;
    if (t) {
        MRESULT r = WinSendMsg(t, DM_DRAGOVER, d->info, MPFROM2SHORT(x, y));
        d->reply = SHORT1FROMMR(r);
        // The window may have been destroyed while it answered. Finish needs a window as well as a
        // DOR_DROP reply, so the reply alone drops nothing.
        if (!WinIsWindow(0, t)) d->over = 0;
    }
    SetDragPointer(d);
}

void Finish(Drag *d, bool drop) {
    if (d->done) return;
    // Set before any message is sent: a target may run a message loop of its own while it handles
    // the drop, and a button release arriving then must not finish the drag twice.
    d->done = true;
    if (drop && d->over && d->reply == DOR_DROP && WinIsWindow(0, d->over)) {
        d->result = d->over;
        WinSendMsg(d->over, DM_DROP, d->info, nullptr);
        // A window that got DM_DROP is not told DM_DRAGLEAVE as well.
        d->over = 0;
    } else {
        Leave(d);
    }
}

// A named button ends the drag only by its own release. Any other value, VK_ENDDRAG among them,
// lets the release of any of the three do it.
bool EndsDrag(const Drag *d, ULONG msg) {
    switch (d->vkTerminate) {
    case VK_BUTTON1: return msg == WM_BUTTON1UP;
    case VK_BUTTON2: return msg == WM_BUTTON2UP;
    case VK_BUTTON3: return msg == WM_BUTTON3UP;
    default: return msg == WM_BUTTON1UP || msg == WM_BUTTON2UP || msg == WM_BUTTON3UP;
    }
}

MRESULT TrackProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Drag *d = (Drag *)WinQueryWindowPtr(hwnd, 0);
    // Messages that come before DrgDrag has stored its state, or after it has cleared it, get the
    // default treatment.
    if (!d) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_MOUSEMOVE: {
        POINTL p{MOUSEMSG_X(mp1), MOUSEMSG_Y(mp1)};
        // The mouse position is relative to this window, while xDrop, yDrop and the search for a
        // target use desktop coordinates.
        WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
        d->keys = SHORT2FROMMP(mp2) & (KC_CTRL | KC_SHIFT);
        Over(d, p.x, p.y);
        return (MRESULT)TRUE;
    }
    case WM_BUTTON1UP:
    case WM_BUTTON2UP:
    case WM_BUTTON3UP:
        if (EndsDrag(d, msg)) {
            POINTL p{MOUSEMSG_X(mp1), MOUSEMSG_Y(mp1)};
            WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
            // The target is asked again if the pointer has moved since the last question or if
            // there was no target, so the reply Finish relies on is for the point of release.
            if (p.x != d->info->xDrop || p.y != d->info->yDrop || !d->over) Over(d, p.x, p.y);
            Finish(d, true);
        }
        return (MRESULT)TRUE;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
        if (!(fs & KC_VIRTUALKEY)) return (MRESULT)TRUE;
        if (vk == VK_CTRL || vk == VK_SHIFT) {
            // The operation follows the keys while the pointer rests.
            USHORT bit = vk == VK_CTRL ? KC_CTRL : KC_SHIFT;
            // With Ctrl held, pressing Shift sets both bits and means DO_LINK; letting go of Ctrl
            // then leaves Shift, which means DO_MOVE.
            d->keys = (fs & KC_KEYUP) ? (USHORT)(d->keys & ~bit) : (USHORT)(d->keys | bit);
            Over(d, d->info->xDrop, d->info->yDrop);
            return (MRESULT)TRUE;
        }
        if (fs & KC_KEYUP) return (MRESULT)TRUE;
        // Cancelling sends DM_DRAGLEAVE to the current target and leaves the result 0.
        if (vk == VK_ESC) Finish(d, false);
        if (vk == VK_F1) {
            if (d->over && WinIsWindow(0, d->over)) WinSendMsg(d->over, DM_DROPHELP, d->info, nullptr);
            // DM_DROPHELP takes the place of DM_DRAGLEAVE: with over cleared, Finish has no window
            // left to tell.
            d->over = 0;
            Finish(d, false);
        }
        return (MRESULT)TRUE;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Handing a transfer record to the other party of the conversation counts a reference.
void Give(PDRAGTRANSFER x, HWND to) {
    std::lock_guard lk(R().lock);
    // hwndClient is read only once the record is found in the map, so an unknown pointer is
    // ignored without being followed. A record sent to its own client window counts nothing.
    auto it = R().transfers.find(x);
    if (it != R().transfers.end() && !it->second.given && to != x->hwndClient) {
        it->second.given = true;
        it->second.refs++;
    }
}

}  // namespace

extern "C" {

PDRAGINFO DrgAllocDraginfo(ULONG cditem) {
    // The limit also keeps the count within the 16 bits of cditem.
    if (cditem == 0 || cditem > 4096) return nullptr;
    size_t size = kItemsAt + (size_t)cditem * sizeof(DRAGITEM);
    // Zeroed memory matters: string handles never set are 0, which DrgDeleteDraginfoStrHandles
    // skips.
    auto *p = (PDRAGINFO)std::calloc(1, size);
    if (!p) return nullptr;
    p->cbDraginfo = (ULONG)size;
    p->cbDragitem = sizeof(DRAGITEM);
    p->usOperation = DO_DEFAULT;
    p->cditem = (USHORT)cditem;
    std::lock_guard lk(R().lock);
    R().infos[p] = InfoState{};
    return p;
}

BOOL DrgFreeDraginfo(PDRAGINFO pdinfo) {
    std::lock_guard lk(R().lock);
    auto it = R().infos.find(pdinfo);
    if (it == R().infos.end()) return FALSE;
    // The count can already be 0 while a drag runs, and taking 1 from an unsigned zero would wrap.
    if (it->second.refs) it->second.refs--;
    // During a drag the block stays registered with a count of 0, and the call still returns TRUE.
    if (it->second.refs == 0 && !it->second.inDrag) {
        R().infos.erase(it);
        std::free(pdinfo);
    }
    return TRUE;
}

// Each target that calls this owes one DrgFreeDraginfo, but only the first call adds a reference.
BOOL DrgAccessDraginfo(PDRAGINFO pdinfo) {
    std::lock_guard lk(R().lock);
    auto it = R().infos.find(pdinfo);
    if (it == R().infos.end()) return FALSE;
    if (!it->second.accessed) {
        it->second.accessed = true;
        it->second.refs++;
    }
    return TRUE;
}

PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG i) {
    if (!KnownInfo(pdinfo) || i >= pdinfo->cditem) return nullptr;
    // Points into the block itself, so changes through it are seen by all parties and it is valid
    // only while the block is.
    return ItemAt(pdinfo, i);
}

ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo) { return KnownInfo(pdinfo) ? pdinfo->cditem : 0; }

BOOL DrgSetDragitem(PDRAGINFO pdinfo, PDRAGITEM pditem, ULONG cbBuffer, ULONG iItem) {
    // A larger buffer is accepted, a smaller one refused. The item is copied with its string
    // handles, not with the strings behind them.
    if (!KnownInfo(pdinfo) || !pditem || cbBuffer < sizeof(DRAGITEM) || iItem >= pdinfo->cditem) return FALSE;
    *ItemAt(pdinfo, iItem) = *pditem;
    return TRUE;
}

BOOL DrgQueryDragitem(PDRAGINFO pdinfo, ULONG cbBuffer, PDRAGITEM pditem, ULONG iItem) {
    if (!KnownInfo(pdinfo) || !pditem || cbBuffer < sizeof(DRAGITEM) || iItem >= pdinfo->cditem) return FALSE;
    *pditem = *ItemAt(pdinfo, iItem);
    return TRUE;
}

BOOL DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo) {
    if (!KnownInfo(pdinfo)) return FALSE;
    for (ULONG i = 0; i < pdinfo->cditem; ++i) {
        PDRAGITEM it = ItemAt(pdinfo, i);
        // Each handle is set to 0 after its deletion, so calling this twice deletes nothing twice.
        for (HSTR *h : {&it->hstrType, &it->hstrRMF, &it->hstrContainerName, &it->hstrSourceName, &it->hstrTargetName}) {
            if (*h) DrgDeleteStrHandle(*h);
            *h = 0;
        }
    }
    return TRUE;
}

// Does not return until the drag is over: it runs its own message loop, in which TrackProc drives
// Over and Finish. The result is the window that was sent DM_DROP, or 0.
HWND DrgDrag(HWND hwndSource, PDRAGINFO pdinfo, PDRAGIMAGE pdimg, ULONG cdimg, LONG vkTerminate, PVOID) {
    if (!WinIsWindow(0, hwndSource)) return 0;
    HAB hab = WinQueryAnchorBlock(hwndSource);
    {
        std::lock_guard lk(R().lock);
        auto it = R().infos.find(pdinfo);
        // One drag at a time for the whole process. Checking and setting the flag under one lock
        // keeps two threads from both starting.
        if (it == R().infos.end() || R().dragging) return 0;
        R().dragging = true;
        it->second.inDrag = true;
    }
    Drag d;
    d.source = hwndSource;
    d.info = pdinfo;
    // Without an array or without a count both are cleared, so SetDragPointer never indexes a null
    // pointer.
    d.image = cdimg ? pdimg : nullptr;
    d.images = pdimg ? cdimg : 0;
    d.vkTerminate = vkTerminate;
    pdinfo->hwndSource = hwndSource;
    // A hidden window the size of the desktop takes the pointer and the keys meanwhile.
    WinRegisterClass(hab, "#dragtrack", TrackProc, 0, 4);
    LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    HWND track = WinCreateWindow(HWND_DESKTOP, "#dragtrack", "", 0, 0, 0, cx, cy, 0, HWND_BOTTOM, 0, nullptr, nullptr);
    HWND oldFocus = WinQueryFocus(HWND_DESKTOP);
    HPOINTER oldPointer = WinQueryPointer(HWND_DESKTOP);
    if (track) {
        // The state lives on this function's stack. It is stored before focus and capture move, so
        // TrackProc has it for the first input.
        WinSetWindowPtr(track, 0, &d);
        WinFocusChange(HWND_DESKTOP, track, FC_NOSETACTIVE | FC_NOLOSEACTIVE);
        WinSetCapture(HWND_DESKTOP, track);
        POINTL p;
        WinQueryPointerPos(HWND_DESKTOP, &p);
        // The window under the pointer is asked at once, before any movement. No keys have been
        // seen yet, so the operation is DO_DEFAULT.
        Over(&d, p.x, p.y);
        QMSG q;
        while (!d.done) {
            if (!WinGetMsg(hab, &q, 0, 0, 0)) {
                // WM_QUIT ends the drag and stays for the thread's own loop.
                WinPostMsg(0, WM_QUIT, q.mp1, q.mp2);
                Finish(&d, false);
                break;
            }
            WinDispatchMsg(hab, &q);
            // A drag whose source window has gone is cancelled; if it had already finished, this
            // does nothing.
            if (!WinIsWindow(0, hwndSource)) Finish(&d, false);
        }
        // Cleared before the window is destroyed, so its last messages no longer reach the drag's
        // state.
        WinSetWindowPtr(track, 0, nullptr);
        // Something else may have taken the capture during the drag, and it is left alone then.
        if (WinQueryCapture(HWND_DESKTOP) == track) WinSetCapture(HWND_DESKTOP, 0);
        if (oldFocus && WinIsWindow(0, oldFocus)) WinFocusChange(HWND_DESKTOP, oldFocus, FC_NOSETACTIVE | FC_NOLOSEACTIVE);
        WinDestroyWindow(track);
        WinSetPointer(HWND_DESKTOP, oldPointer ? oldPointer : WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    }
    {
        std::lock_guard lk(R().lock);
        R().dragging = false;
        auto it = R().infos.find(pdinfo);
        if (it != R().infos.end()) {
            it->second.inDrag = false;
            // The last reference was given up during the drag, when DrgFreeDraginfo could not free
            // the block, so it is freed here.
            if (it->second.refs == 0) {
                R().infos.erase(it);
                std::free(pdinfo);
            }
        }
    }
    return d.result;
}

BOOL DrgQueryDragStatus(void) {
    std::lock_guard lk(R().lock);
    return R().dragging;
}

HPS DrgGetPS(HWND hwnd) { return WinGetPS(hwnd); }
BOOL DrgReleasePS(HPS hps) { return WinReleasePS(hps); }

PDRAGTRANSFER DrgAllocDragtransfer(ULONG cdxfer) {
    if (cdxfer == 0 || cdxfer > 4096) return nullptr;
    auto *p = (PDRAGTRANSFER)std::calloc(cdxfer, sizeof(DRAGTRANSFER));
    if (!p) return nullptr;
    for (ULONG i = 0; i < cdxfer; ++i) p[i].cb = sizeof(DRAGTRANSFER);
    std::lock_guard lk(R().lock);
    // The whole array is registered under its first record's address, and that is the pointer to
    // free it with.
    R().transfers[p] = TransferState{};
    return p;
}

BOOL DrgFreeDragtransfer(PDRAGTRANSFER pdxfer) {
    std::lock_guard lk(R().lock);
    auto it = R().transfers.find(pdxfer);
    if (it == R().transfers.end()) return FALSE;
    // A record that was handed over has a count of 2 and goes with the second call, whichever
    // party makes it.
    if (--it->second.refs == 0) {
        R().transfers.erase(it);
        std::free(pdxfer);
    }
    return TRUE;
}

MRESULT DrgSendTransferMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (!WinIsWindow(0, hwnd)) return nullptr;
    // Counted before the message is sent, because the receiver may free its reference while
    // handling it.
    if (mp1) Give((PDRAGTRANSFER)mp1, hwnd);
    return WinSendMsg(hwnd, msg, mp1, mp2);
}

BOOL DrgPostTransferMsg(HWND hwnd, ULONG msg, PDRAGTRANSFER pdxfer, ULONG fl, ULONG, BOOL fRetry) {
    if (!WinIsWindow(0, hwnd)) return FALSE;
    if (pdxfer) Give(pdxfer, hwnd);
    BOOL ok = WinPostMsg(hwnd, msg, pdxfer, MPFROMLONG((LONG)fl));
    // Up to 50 more attempts follow each other without a pause, and they stop early if the window
    // goes away.
    for (int i = 0; !ok && fRetry && i < 50 && WinIsWindow(0, hwnd); ++i) ok = WinPostMsg(hwnd, msg, pdxfer, MPFROMLONG((LONG)fl));
    return ok;
}

// Plays the source's part for files from outside: one DM_DRAGOVER, then DM_DROP or DM_DRAGLEAVE by
// the answer, with no tracking window or loop.
HWND PmDropFiles(LONG x, LONG y, ULONG cFiles, PCSZ const *apszContainers, PCSZ const *apszNames) {
    if (!cFiles || !apszContainers || !apszNames) return 0;
    HWND t = TargetAt(x, y);
    if (!t) return 0;
    PDRAGINFO di = DrgAllocDraginfo(cFiles);
    if (!di) return 0;
    di->xDrop = (SHORT)x;
    di->yDrop = (SHORT)y;
    for (ULONG i = 0; i < cFiles; ++i) {
        PDRAGITEM it = ItemAt(di, i);
        it->hstrType = DrgAddStrHandle(DRT_TEXT);
        it->hstrRMF = DrgAddStrHandle("<DRM_OS2FILE,DRF_TEXT>");
        std::string dir = apszContainers[i] ? apszContainers[i] : "";
        // The container must end in a slash so that the name can simply follow it: "/tmp" becomes
        // "/tmp/". An empty one stays empty.
        if (!dir.empty() && dir.back() != '/') dir += '/';
        it->hstrContainerName = DrgAddStrHandle(dir.c_str());
        it->hstrSourceName = DrgAddStrHandle(apszNames[i] ? apszNames[i] : "");
        it->hstrTargetName = DrgAddStrHandle(apszNames[i] ? apszNames[i] : "");
        it->fsControl = 0;
        it->fsSupportedOps = DO_COPYABLE | DO_MOVEABLE;
    }
    HWND result = 0;
    {
        std::lock_guard lk(R().lock);
        // A target that frees the block while handling a message cannot take it away from the
        // lines below.
        R().infos[di].inDrag = true;
    }
    MRESULT r = WinSendMsg(t, DM_DRAGOVER, di, MPFROM2SHORT(x, y));
    if (WinIsWindow(0, t)) {
        if (SHORT1FROMMR(r) == DOR_DROP) {
            WinSendMsg(t, DM_DROP, di, nullptr);
            result = t;
        } else {
            WinSendMsg(t, DM_DRAGLEAVE, di, nullptr);
        }
    }
    // The strings end here, so a target must read the names before it returns from DM_DROP, even
    // if it keeps the block.
    DrgDeleteDraginfoStrHandles(di);
    {
        std::lock_guard lk(R().lock);
        R().infos[di].inDrag = false;
    }
    // inDrag has to be off by now, or this call would leave the block allocated. If the target
    // holds a reference, the block lives until the target frees it.
    DrgFreeDraginfo(di);
    return result;
}

}  // extern "C"
