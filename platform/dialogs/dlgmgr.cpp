// The dialog manager: dialogs built from binary templates (dlg.h), the modal loop that keeps
// every window of the thread alive and handles messages sent from other threads, the default
// dialog procedure with PM's keyboard interface, and the dialog-item helpers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pm/dlg.h>
#include <pm/kernel.h>

#include "../win/draw.h"
#include "../win/winint.h"

// A weak symbol: when nothing linked in defines it, its address is null. That is why the loaders
// below test &DosGetResource before calling it.
extern "C" APIRET DosGetResource(HMODULE hmod, ULONG idType, ULONG idName, PVOID *ppb) __attribute__((weak));

namespace pmwin {

namespace {

struct Item {
    DLGTITEM it;
    // The items are stored in the order of the walk, parents first, so this index is smaller than
    // the item's own.
    int parent;  // index of the parent item, -1 for the dialog itself
};

// Reads the items of a template, checking every size and offset against cbTemplate.
bool ParseTemplate(const BYTE *p, std::vector<Item> &items) {
    // Copied with memcpy because the template need not be aligned. The size cb is itself read from
    // the template and bounds what follows.
    USHORT cb, off;
    std::memcpy(&cb, p, 2);
    std::memcpy(&off, p + 6, 2);
    if (cb < 14 + sizeof(DLGTITEM) || off < 14 || off + sizeof(DLGTITEM) > cb) return false;
    // The number of items that fit between off and the end. It stops the walk when the child
    // counts promise more than there are.
    ULONG maxItems = (cb - off) / sizeof(DLGTITEM);
    // Pre-order walk with cChildren counting direct children.
    std::function<bool(int, ULONG &)> walk = [&](int parent, ULONG &idx) -> bool {
        // idx is shared by the whole recursion, so a sibling goes on after the last descendant of
        // the one before. A dialog with two children, the first holding one of its own, gives the
        // parents -1, 0, 1, 0.
        if (idx >= maxItems) return false;
        DLGTITEM it;
        std::memcpy(&it, p + off + idx * sizeof(DLGTITEM), sizeof it);
        // Added as ULONG, so 65000 + 1000 is compared as 66000 instead of wrapping round to a
        // small offset.
        auto inside = [&](USHORT o, USHORT n) { return (ULONG)o + n <= cb; };
        // With a name length of zero the offset field holds a class number (see ClassOf) and is
        // not checked as an offset.
        if (it.cchClassName && !inside(it.offClassName, it.cchClassName)) return false;
        if (it.cchText && !inside(it.offText, it.cchText)) return false;
        if (it.offPresParams != DLGT_NOITEM) {
            if (!inside(it.offPresParams, 4)) return false;
            ULONG ppcb;
            std::memcpy(&ppcb, p + it.offPresParams, 4);
            // The four length bytes are not part of ppcb and are added here. The control data
            // below differs: its count is measured from its own first byte.
            if ((ULONG)it.offPresParams + 4 + ppcb > cb) return false;
        }
        if (it.offCtlData != DLGT_NOITEM) {
            if (!inside(it.offCtlData, 2)) return false;
            USHORT cdcb;
            std::memcpy(&cdcb, p + it.offCtlData, 2);
            if ((ULONG)it.offCtlData + cdcb > cb) return false;
        }
        int me = (int)items.size();
        items.push_back(Item{it, parent});
        ++idx;
        for (USHORT c = 0; c < it.cChildren; ++c)
            if (!walk(me, idx)) return false;
        return true;
    };
    ULONG idx = 0;
    return walk(-1, idx);
}

// Gives the class in one of two ways. A class number comes back in cls with 0xffff in the high
// word, like the WC_ constants, so 3 becomes 0xffff0003. For a name cls is null and the returned
// string holds it; the caller must keep that string alive while it uses c_str().
std::string ClassOf(const BYTE *p, const DLGTITEM &it, PCSZ &cls) {
    if (it.cchClassName == 0) {
        cls = (PCSZ)(uintptr_t)(0xffff0000UL | it.offClassName);
        return {};
    }
    std::string s((const char *)p + it.offClassName, it.cchClassName);
    cls = nullptr;
    return s;
}

// Horizontal dialog units are quarters of the average character width, vertical ones eighths of
// the font height. Multiplying first keeps the fraction until the end: 10 units at a width of 6
// give 60 / 4 = 15 pixels.
LONG DuX(ULONG base, LONG v) { return v * (LONG)base / 4; }
LONG DuY(ULONG base, LONG v) { return v * (LONG)base / 8; }

// Average character width and height of a window's font, from GPI when it is there.
void FontBase(HWND hwnd, ULONG &cx, ULONG &cy) {
    // The defaults go in first, so a failure further down still leaves usable, nonzero units.
    DefaultDialogUnits(cx, cy);
    HPS hps = WinGetPS(hwnd);
    if (!hps) return;
    FONTMETRICS fm;
    if (GpiQueryFontMetrics(hps, sizeof fm, &fm) && fm.lAveCharWidth > 0 && fm.lMaxBaselineExt > 0) {
        cx = (ULONG)fm.lAveCharWidth;
        cy = (ULONG)fm.lMaxBaselineExt;
    }
    WinReleasePS(hps);
}

// Sets the result and the flag that RunModal tests on each round. It neither hides nor destroys
// the window.
void Dismiss(HWND hwnd, ULONG result) {
    Queue *q = nullptr;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w) return;
        w->dlgDismissed = true;
        w->dlgResult = result;
        q = w->queue;
        if (q) {
            // The loop may be waiting in WinGetMsg; this empty message wakes it to look at the
            // flag. Without it the dialog would stay up until some other message came.
            PostToQueue(q, 0, WM_NULL, nullptr, nullptr, POINTL{0, 0});
        }
    }
}

HWND FocusTarget(HWND dlg) {
    HWND f = WinQueryFocus(HWND_DESKTOP);
    // The focus may be on a window deeper inside, such as the entry field of a combination box;
    // ItemOf finds the item it belongs to.
    return (f && WinIsChild(f, dlg)) ? f : 0;
}

// Presses a push button (or whatever the id names) as the user would.
void Press(HWND dlg, HWND btn) {
    if (btn) WinSendMsg(btn, BM_CLICK, MPFROMSHORT(0), nullptr);
    (void)dlg;
}

bool IsTabItem(HWND h) {
    ULONG st = WinQueryWindowULong(h, QWL_STYLE);
    return (st & WS_TABSTOP) && (st & WS_VISIBLE) && !(st & WS_DISABLED);
}

// Returns a copy made under the lock, so callers can send messages to the items without holding
// it. An item may be destroyed in the meantime, and the handles must be used with that in mind.
std::vector<HWND> Items(HWND dlg) {
    std::vector<HWND> out;
    std::lock_guard lk(Lock());
    Window *w = Find(dlg);
    if (!w) return out;
    for (HWND c : w->children) {
        Window *k = Find(c);
        // Leaves out windows on their way to destruction and the frame's own controls, whose ids
        // run from FID_SYSMENU to FID_CLIENT; Tab and the mnemonics should not reach them.
        if (k && !k->destroying && !(k->id >= FID_SYSMENU && k->id <= FID_CLIENT)) out.push_back(c);
    }
    return out;
}

char MnemonicOf(const char *text) {
    for (const char *p = text; *p; ++p)
        if (*p == '~' && p[1] && p[1] != '~') return p[1];
    return 0;
}

// Folds the letters A to Z and passes other codes through unchanged.
int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// A dialog that is a window inside another (a notebook's page), not a window of the desktop.
bool IsNested(HWND dlg) { return WinQueryWindow(dlg, QW_PARENT) != HWND_DESKTOP; }

// A key the nested dialog does not use, passed to its owner as windows pass unused keys.
MRESULT ToOwner(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND owner = WinQueryWindow(dlg, QW_OWNER);
    if (!owner || owner == HWND_DESKTOP || owner == HWND_OBJECT) return nullptr;
    return WinSendMsg(owner, msg, mp1, mp2);
}

// The dialog item that holds h: h itself, or the item a nested control belongs to (the entry
// field of a combination box or spin button).
HWND ItemOf(HWND dlg, HWND h) {
    // Climbs until the parent is the dialog. When that does not happen, as with h equal to 0, h
    // itself comes back and WinEnumDlgItem treats it as no current item.
    for (HWND p = h; p && p != HWND_DESKTOP; p = WinQueryWindow(p, QW_PARENT))
        if (WinQueryWindow(p, QW_PARENT) == dlg) return p;
    return h;
}

// Coming into a radio group by Tab or Backtab lands on its checked button, when it has one.
HWND CheckedOfGroup(HWND dlg, HWND h) {
    // Items that are not radio buttons pass through, so the Tab handling can call this for
    // whatever it lands on.
    if (!h || !(LONGFROMMR(WinSendMsg(h, WM_QUERYDLGCODE, nullptr, nullptr)) & DLGC_RADIOBUTTON)) return h;
    HWND first = WinEnumDlgItem(dlg, h, EDI_FIRSTGROUPITEM);
    for (HWND r = first; r; r = WinQueryWindow(r, QW_NEXT)) {
        // The first item is exempt, since it normally has WS_GROUP itself; the next one with that
        // style belongs to another group.
        if (r != first && (WinQueryWindowULong(r, QWL_STYLE) & WS_GROUP)) break;
        if ((LONGFROMMR(WinSendMsg(r, WM_QUERYDLGCODE, nullptr, nullptr)) & DLGC_RADIOBUTTON) && WinIsWindowVisible(r) &&
            WinIsWindowEnabled(r) && LONGFROMMR(WinSendMsg(r, BM_QUERYCHECK, nullptr, nullptr)) == 1)
            return r;
    }
    return h;
}

}  // namespace

// The fallback of FontBase and WinMapDlgPoints. With these values an item 80 units wide becomes 80
// * 6 / 4 = 120 pixels.
void DefaultDialogUnits(ULONG &cx, ULONG &cy) {
    // 8.Helv at 96 dpi, as our font mapping draws it.
    cx = 6;
    cy = 14;
}

HWND CreateDialogFrame(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, PCSZ title, ULONG style, ULONG fcf,
                       ULONG id, ULONG templateId, PVOID presParams) {
    FRAMECDATA fcd{sizeof(FRAMECDATA), fcf, 0, 0};
    // Created hidden and without size, because both depend on later steps: the size on the font of
    // the finished window, the showing on the items and WM_INITDLG.
    HWND h = CreateWindowOn(hwndParent ? hwndParent : HWND_DESKTOP, WC_FRAME, title, style & ~WS_VISIBLE, 0, 0, 0, 0,
                            hwndOwner, HWND_TOP, id, &fcd, presParams, nullptr, [&](Window *w) {
                                w->isDialog = true;
                                w->dlgTemplateId = templateId;
                            });
    if (!h) return 0;
    // The dialog procedure is put in after the creation, so it does not see the messages sent
    // while the window was being made.
    if (pfnDlgProc) WinSubclassWindow(h, pfnDlgProc);
    return h;
}

// Works in a fixed order: check the template, make the window, measure its font, size it, make the
// items, send WM_INITDLG and show it last. The units must be known before anything is placed, and
// the items must exist before the dialog procedure fills them in.
HWND CreateDlgFromTemplate(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, const BYTE *p, PVOID pCreateParams,
                           ULONG templateId) {
    std::vector<Item> items;
    if (!p || !ParseTemplate(p, items) || items.empty()) return 0;
    USHORT iFocus;
    // The index of the item that should get the focus; DLGT_NOITEM means that the template names
    // none.
    std::memcpy(&iFocus, p + 10, 2);
    const DLGTITEM &d = items[0].it;
    PCSZ cls;
    std::string clsName = ClassOf(p, d, cls);
    std::string title = d.cchText ? std::string((const char *)p + d.offText, d.cchText) : std::string();
    PVOID pp = d.offPresParams != DLGT_NOITEM ? (PVOID)(p + d.offPresParams) : nullptr;
    ULONG fcf = 0;
    if (d.offCtlData != DLGT_NOITEM) {
        FRAMECDATA fcd{};
        USHORT cdcb;
        std::memcpy(&cdcb, p + d.offCtlData, 2);
        // Copies no more than the structure holds; shorter data leaves the remaining fields zero.
        std::memcpy(&fcd, p + d.offCtlData, std::min<size_t>(cdcb, sizeof fcd));
        fcf = fcd.flCreateFlags;
    }
    HWND dlg;
    if (!cls || cls == WC_FRAME) {
        dlg = CreateDialogFrame(hwndParent, hwndOwner, pfnDlgProc, title.c_str(), d.flStyle, fcf, d.id, templateId, pp);
    } else {
        dlg = CreateWindowOn(hwndParent ? hwndParent : HWND_DESKTOP, cls ? cls : clsName.c_str(), title.c_str(),
                             d.flStyle & ~WS_VISIBLE, 0, 0, 0, 0, hwndOwner, HWND_TOP, d.id, nullptr, pp, nullptr,
                             [&](Window *w) {
                                 w->isDialog = true;
                                 w->dlgTemplateId = templateId;
                             });
        if (dlg && pfnDlgProc) WinSubclassWindow(dlg, pfnDlgProc);
    }
    if (!dlg) return 0;
    ULONG bx, by;
    // Measured on the dialog itself, so a font given in its presentation parameters can count. The
    // units are stored in the window so that WinMapDlgPoints later converts with the same ones.
    FontBase(dlg, bx, by);
    {
        std::lock_guard lk(Lock());
        Window *w = Find(dlg);
        if (w) {
            w->dlgFontCx = bx;
            w->dlgFontCy = by;
        }
    }
    WinSetWindowPos(dlg, 0, DuX(bx, d.x), DuY(by, d.y), DuX(bx, d.cx), DuY(by, d.cy), SWP_MOVE | SWP_SIZE | SWP_NOADJUST);
    // Runs parallel to items. A zero marks an item that could not be made, and its children are
    // then skipped.
    std::vector<HWND> made(items.size(), 0);
    made[0] = dlg;
    for (size_t i = 1; i < items.size(); ++i) {
        const DLGTITEM &it = items[i].it;
        HWND parent = made[(size_t)items[i].parent];
        if (!parent) continue;
        PCSZ c;
        std::string cn = ClassOf(p, it, c);
        std::string text = it.cchText ? std::string((const char *)p + it.offText, it.cchText) : std::string();
        PVOID ipp = it.offPresParams != DLGT_NOITEM ? (PVOID)(p + it.offPresParams) : nullptr;
        PVOID icd = it.offCtlData != DLGT_NOITEM ? (PVOID)(p + it.offCtlData) : nullptr;
        LONG y = DuY(by, it.y), cy = DuY(by, it.cy);
        if (c == WC_ENTRYFIELD && (it.flStyle & ES_MARGIN)) {
            // The field's text takes the template's rectangle (one line of the dialog's font for
            // a field of eight units); its border lies around it.
            y -= pmdraw::kEntryMarginCy;
            cy += 2 * pmdraw::kEntryMarginCy;
        }
        // The dialog is the owner even of items nested in another item, so their notices reach the
        // dialog procedure. HWND_BOTTOM puts a new item below its earlier siblings, which keeps
        // the template's order for Tab and the groups.
        made[i] = WinCreateWindow(parent, c ? c : cn.c_str(), text.c_str(), it.flStyle, DuX(bx, it.x), y,
                                  DuX(bx, it.cx), cy, dlg, HWND_BOTTOM, it.id, icd, ipp);
        // One failed item does not give up the dialog; the rest is still built.
        if (!made[i]) std::fprintf(stderr, "[DLG] dialog %lu: item %lu (id %u) could not be created\n",
                                   (unsigned long)templateId, (unsigned long)i, it.id);
    }
    HWND focus = 0;
    if (iFocus != DLGT_NOITEM && iFocus < made.size()) focus = made[iFocus];
    if (!focus) focus = WinEnumDlgItem(dlg, 0, EDI_FIRSTTABITEM);
    // A nonzero answer means that the dialog procedure has set the focus itself. Otherwise the
    // item is noted in focusSave. The lock is taken after the message has returned, since the
    // dialog procedure calls back into the window functions.
    if (!WinSendMsg(dlg, WM_INITDLG, (MPARAM)(uintptr_t)focus, pCreateParams)) {
        std::lock_guard lk(Lock());
        Window *w = Find(dlg);
        if (w && focus) w->focusSave = focus;
    }
    // The dialog procedure may have destroyed the dialog during WM_INITDLG.
    if (!WinIsWindow(0, dlg)) return 0;
    // WS_VISIBLE was held back at creation and takes effect here, with the items in place.
    if (d.flStyle & WS_VISIBLE) {
        WinShowWindow(dlg, TRUE);
        WinSetActiveWindow(HWND_DESKTOP, dlg);
    }
    return dlg;
}

// The window that was active before the dialog, while it can still be activated: a shown,
// enabled top-level window that is not minimised; 0 otherwise.
static HWND ActiveBeforeDialog(HWND hwndDlg) {
    std::lock_guard lk(Lock());
    Window *d = Find(hwndDlg);
    Window *b = d ? Find(d->activeBefore) : nullptr;
    // Find gives null for a window that has gone since. The dialog itself does not count, as it is
    // about to be hidden.
    if (!b || b == d || b->destroying || b->parent != HWND_DESKTOP || !IsShowing(b) ||
        (b->style & (WS_DISABLED | WS_MINIMIZED)))
        return 0;
    return b->hwnd;
}

// Runs the dialog until it is dismissed or destroyed and returns the result. The window is hidden
// afterwards, not destroyed, so the caller can still read its items or run it again.
ULONG RunModal(HWND hwndDlg) {
    DosCheckNoSendMutex("a modal loop", 0);
    HWND owner;
    bool ownerWasEnabled = false;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwndDlg);
        // WinGetMsg below reads the calling thread's queue, so the loop works just for a dialog
        // that belongs to this thread.
        if (!w || !w->queue || w->queue != CurrentQueue()) return DID_ERROR;
        // Tells WinDismissDlg to leave the hiding to this loop. The flag below is reset so that
        // the result of an earlier run does not end this one.
        w->dlgModal = true;
        w->dlgDismissed = false;
        owner = w->owner;
        Window *o = Find(owner);
        if (o) {
            // The owner's top-level window is what the user cannot use meanwhile.
            o = TopLevelOf(o);
            // The owner may lie inside the dialog; disabling its top-level window would then lock
            // the dialog itself.
            if (o->hwnd == hwndDlg) o = nullptr;
        }
        owner = o ? o->hwnd : 0;
    }
    if (owner) {
        // Remembered so that an owner already disabled stays so: when a second dialog runs with
        // the same owner, its end must not enable the owner while the first is still up.
        ownerWasEnabled = WinIsWindowEnabled(owner);
        if (ownerWasEnabled) WinEnableWindow(owner, FALSE);
    }
    WinShowWindow(hwndDlg, TRUE);
    WinSetActiveWindow(HWND_DESKTOP, hwndDlg);
    OnModalShown(hwndDlg);
    ULONG result = DID_ERROR;
    HAB hab = WinQueryAnchorBlock(hwndDlg);
    for (;;) {
        {
            std::lock_guard lk(Lock());
            Window *w = Find(hwndDlg);
            // The dialog was destroyed without being dismissed, and the result stays DID_ERROR.
            if (!w) break;
            // Tested before the next message is fetched, so a dismissal made while dispatching
            // ends the loop at once. The lock is released again before WinGetMsg, which may wait
            // for long.
            if (w->dlgDismissed) {
                result = w->dlgResult;
                w->dlgModal = false;
                break;
            }
        }
        QMSG qmsg;
        if (!WinGetMsg(hab, &qmsg, 0, 0, 0)) {
            // WM_QUIT ends the dialog and stays for the thread's own loop.
            WinPostMsg(0, WM_QUIT, qmsg.mp1, qmsg.mp2);
            // The flag is set before the loop goes round, so the test at its top leaves before
            // WinGetMsg could take the WM_QUIT just posted.
            Dismiss(hwndDlg, DID_CANCEL);
            WinShowWindow(hwndDlg, FALSE);
            continue;
        }
        WinDispatchMsg(hab, &qmsg);
    }
    // Comes before the activation: ActiveBeforeDialog refuses disabled windows, and the window to
    // go back to may be this very owner.
    if (owner && ownerWasEnabled) WinEnableWindow(owner, TRUE);
    // The user goes back to the window they were in when the dialog came up (a box the control
    // panel owns, shown while a group window was active, leaves that group window in front); when
    // that window can no longer take it, the owner does. Activated before the dialog is hidden, so
    // that hiding it does not pass the activation to its owner first.
    HWND back = ActiveBeforeDialog(hwndDlg);
    if (!back) back = owner;
    if (back) WinSetActiveWindow(HWND_DESKTOP, back);
    if (WinIsWindow(0, hwndDlg)) WinShowWindow(hwndDlg, FALSE);
    {
        // Shown again (WinProcessDlg once more), it remembers the window active then.
        std::lock_guard lk(Lock());
        if (Window *w = Find(hwndDlg)) w->activeBefore = 0;
    }
    return result;
}

}  // namespace pmwin

using namespace pmwin;

extern "C" {

HWND WinCreateDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, PDLGTEMPLATE pdlgt, PVOID pCreateParams) {
    // There is no resource id here, so 0 is recorded as the template id.
    return CreateDlgFromTemplate(hwndParent, hwndOwner, pfnDlgProc, (const BYTE *)pdlgt, pCreateParams, 0);
}

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
    PVOID p = nullptr;
    if (!&DosGetResource || DosGetResource(hmod, RT_DIALOG, idDlg, &p) != NO_ERROR || !p) {
        SetLastError(PMERR_RESOURCE_NOT_FOUND);
        return 0;
    }
    return CreateDlgFromTemplate(hwndParent, hwndOwner, pfnDlgProc, (const BYTE *)p, pCreateParams, idDlg);
}

ULONG WinProcessDlg(HWND hwndDlg) { return RunModal(hwndDlg); }

// Loads, runs and destroys in one call. The result is kept in r because the window that held it is
// gone afterwards, and a dialog that cannot be loaded gives DID_ERROR.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
    HWND dlg = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!dlg) return DID_ERROR;
    ULONG r = RunModal(dlg);
    WinDestroyWindow(dlg);
    return r;
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    bool modal;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwndDlg);
        if (!w) return FALSE;
        // Read before Dismiss, because the modal loop clears the flag once it sees the dismissal.
        modal = w->dlgModal;
    }
    Dismiss(hwndDlg, usResult);
    // No loop is there to hide a modeless dialog, so it happens here. The window still exists, and
    // destroying it is up to its creator.
    if (!modal) WinShowWindow(hwndDlg, FALSE);
    return TRUE;
}

// Works on a snapshot of the items in sibling order. If hwnd is not among them cur stays -1: the
// group codes then return 0, while the tab codes start from one end.
HWND WinEnumDlgItem(HWND hwndDlg, HWND hwnd, ULONG code) {
    std::vector<HWND> items = Items(hwndDlg);
    if (items.empty()) return 0;
    int n = (int)items.size();
    int cur = -1;
    for (int i = 0; i < n; ++i)
        if (items[i] == hwnd) cur = i;
    // Group bounds around cur: a group starts at an item with WS_GROUP.
    auto groupStart = [&](int i) {
        while (i > 0 && !(WinQueryWindowULong(items[i], QWL_STYLE) & WS_GROUP)) --i;
        return i;
    };
    // Expects the index of a group's first item, since it looks for WS_GROUP from the next one on.
    // With the style on items 0 and 2 of four, the groups are 0 to 1 and 2 to 3. Items before the
    // first WS_GROUP form a group that starts at 0.
    auto groupEnd = [&](int i) {
        int j = i + 1;
        while (j < n && !(WinQueryWindowULong(items[j], QWL_STYLE) & WS_GROUP)) ++j;
        return j - 1;
    };
    switch (code) {
    case EDI_FIRSTTABITEM:
        for (int i = 0; i < n; ++i)
            if (IsTabItem(items[i])) return items[i];
        return 0;
    case EDI_LASTTABITEM:
        for (int i = n - 1; i >= 0; --i)
            if (IsTabItem(items[i])) return items[i];
        return 0;
    case EDI_NEXTTABITEM:
    case EDI_PREVTABITEM: {
        int step = code == EDI_NEXTTABITEM ? 1 : -1;
        // Without a current item the search begins just outside the list, so the first step lands
        // on item 0 going forward and on n - 1 going back.
        int start = cur < 0 ? (step > 0 ? -1 : n) : cur;
        for (int k = 1; k <= n; ++k) {
            // The added n keeps the remainder from going negative: with 5 items, one step back
            // from 0 is (-1 + 5) % 5 = 4. The loop runs to k = n, so the current item is tried
            // last.
            int i = ((start + step * k) % n + n) % n;
            if (IsTabItem(items[i])) return items[i];
        }
        return cur >= 0 ? items[cur] : 0;
    }
    case EDI_FIRSTGROUPITEM:
        return cur < 0 ? 0 : items[groupStart(cur)];
    case EDI_LASTGROUPITEM:
        return cur < 0 ? 0 : items[groupEnd(groupStart(cur))];
    case EDI_NEXTGROUPITEM:
    case EDI_PREVGROUPITEM: {
        if (cur < 0) return 0;
        int s = groupStart(cur), e = groupEnd(s), len = e - s + 1;
        int step = code == EDI_NEXTGROUPITEM ? 1 : -1;
        for (int k = 1; k <= len; ++k) {
            // Wraps round inside the group: with s 3, len 3 and cur 5, one step forward gives 3 +
            // (2 + 1) % 3 = 3.
            int i = s + (((cur - s) + step * k) % len + len) % len;
            ULONG st = WinQueryWindowULong(items[i], QWL_STYLE);
            if ((st & WS_VISIBLE) && !(st & WS_DISABLED)) return items[i];
        }
        return items[cur];
    }
    }
    return 0;
}

// Called by dialog procedures for the messages they do not handle. It supplies the keyboard
// interface and the closing behaviour, and leaves the rest to the frame.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        // The zero answer makes CreateDlgFromTemplate note the chosen focus item.
        return nullptr;
    case WM_COMMAND:
        // Whatever the command, it ends the dialog with the command's id as the result. A dialog
        // procedure must therefore handle itself the commands that should leave the dialog open.
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return nullptr;
    case WM_CLOSE:
        // Turned into a DID_CANCEL command, so the dialog procedure can handle closing in the same
        // place as its Cancel button.
        WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, 0));
        return nullptr;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        if (fs & KC_KEYUP) return nullptr;
        USHORT vk = SHORT2FROMMP(mp2), ch = SHORT1FROMMP(mp2);
        HWND focus = FocusTarget(hwndDlg);
        if (fs & KC_VIRTUALKEY) {
            switch (vk) {
            case VK_TAB:
            case VK_BACKTAB: {
                bool back = vk == VK_BACKTAB || (fs & KC_SHIFT);
                // Starts from the item that holds the focus window, because a nested entry field
                // is not in the list of items. Without a focus in the dialog, Tab goes to the
                // first tab item and Backtab to the last.
                HWND next = WinEnumDlgItem(hwndDlg, ItemOf(hwndDlg, focus), back ? EDI_PREVTABITEM : EDI_NEXTTABITEM);
                next = CheckedOfGroup(hwndDlg, next);
                if (next) WinSetFocus(HWND_DESKTOP, next);
                return (MRESULT)1;
            }
            case VK_DOWN:
            case VK_RIGHT:
            case VK_UP:
            case VK_LEFT: {
                if (!focus) return nullptr;
                bool fwd = vk == VK_DOWN || vk == VK_RIGHT;
                HWND item = ItemOf(hwndDlg, focus);
                HWND next = WinEnumDlgItem(hwndDlg, item, fwd ? EDI_NEXTGROUPITEM : EDI_PREVGROUPITEM);
                // Arrow keys move the focus within the group and wrap at its ends. They do not
                // press anything, so the check of a radio button is not changed here.
                if (next && next != item) WinSetFocus(HWND_DESKTOP, next);
                return (MRESULT)1;
            }
            case VK_ENTER:
            case VK_NEWLINE: {
                // Enter has three stages: a focused push button is pressed, otherwise the default
                // button, and without one the dialog gets a DID_OK command.
                if (focus && (LONGFROMMR(WinSendMsg(focus, WM_QUERYDLGCODE, nullptr, nullptr)) & DLGC_PUSHBUTTON)) {
                    Press(hwndDlg, focus);
                    return (MRESULT)1;
                }
                for (HWND c : Items(hwndDlg)) {
                    if (LONGFROMMR(WinSendMsg(c, WM_QUERYDLGCODE, nullptr, nullptr)) & DLGC_DEFAULT) {
                        if (WinIsWindowEnabled(c)) Press(hwndDlg, c);
                        // A disabled default button still uses up the key, so Enter does not reach
                        // the DID_OK command below.
                        return (MRESULT)1;
                    }
                }
                WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_OTHER, 0));
                return (MRESULT)1;
            }
            case VK_ESC:
                WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, 0));
                return (MRESULT)1;
            }
        }
        // A mnemonic: the letter after '~' in an item's text, with or without Alt.
        if (ch && ch < 256 && (fs & (KC_CHAR | KC_ALT)) && !(fs & KC_CTRL)) {
            std::vector<HWND> items = Items(hwndDlg);
            for (size_t i = 0; i < items.size(); ++i) {
                char text[256];
                WinQueryWindowText(items[i], sizeof text, text);
                char m = MnemonicOf(text);
                if (!m || Lower((UCHAR)m) != Lower(ch)) continue;
                // The search goes on after a hidden or disabled item, so a later item with the
                // same letter can take the key.
                if (!WinIsWindowEnabled(items[i]) || !WinIsWindowVisible(items[i])) continue;
                ULONG code = LONGFROMMR(WinSendMsg(items[i], WM_QUERYDLGCODE, nullptr, nullptr));
                if (code & DLGC_STATIC) {
                    // A label gives the focus to the item that follows it.
                    for (size_t j = i + 1; j < items.size(); ++j)
                        if (IsTabItem(items[j]) || (WinQueryWindowULong(items[j], QWL_STYLE) & WS_VISIBLE)) {
                            WinSetFocus(HWND_DESKTOP, items[j]);
                            break;
                        }
                } else {
                    // The focus moves before the press, so the button has it when its command or
                    // notice goes out. Items that are not buttons just get the focus.
                    WinSetFocus(HWND_DESKTOP, items[i]);
                    if (code & (DLGC_BUTTON | DLGC_PUSHBUTTON | DLGC_CHECKBOX | DLGC_RADIOBUTTON)) Press(hwndDlg, items[i]);
                }
                return (MRESULT)1;
            }
            // Alt+letter of an item whose mnemonics are not its text (a notebook's tabs): the
            // item that claims the letter takes the key.
            if (fs & KC_ALT) {
                for (HWND item : items)
                    if (WinIsWindowEnabled(item) && WinIsWindowVisible(item) &&
                        WinSendMsg(item, WM_MATCHMNEMONIC, MPFROMSHORT(ch), nullptr))
                        return WinSendMsg(item, WM_CHAR, mp1, mp2);
                // Not this dialog's: a page passes it on to the notebook it is in.
                if (IsNested(hwndDlg)) return ToOwner(hwndDlg, msg, mp1, mp2);
            }
        }
        return nullptr;
    }
    }
    return FrameWndProc(hwndDlg, msg, mp1, mp2);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
    HWND h = WinWindowFromID(hwndDlg, idItem);
    if (!h) {
        // A missing item still yields an empty string, so the caller's buffer does not keep its
        // old contents.
        if (pchBuffer && cchBufferMax > 0) pchBuffer[0] = 0;
        return 0;
    }
    return (ULONG)WinQueryWindowText(h, cchBufferMax, pchBuffer);
}

LONG WinQueryDlgItemTextLength(HWND hwndDlg, ULONG idItem) {
    HWND h = WinWindowFromID(hwndDlg, idItem);
    return h ? WinQueryWindowTextLength(h) : 0;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
    HWND h = WinWindowFromID(hwndDlg, idItem);
    return h ? WinSetWindowText(h, pszText) : FALSE;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND h = WinWindowFromID(hwndDlg, idItem);
    // Null also stands for a missing item, so it cannot be told from a zero answer of the control.
    return h ? WinSendMsg(h, msg, mp1, mp2) : nullptr;
}

BOOL WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, SHORT *pResult, BOOL fSigned) {
    char buf[32];
    if (!WinQueryDlgItemText(hwndDlg, idItem, sizeof buf, buf) || !pResult) return FALSE;
    char *end;
    // Leading blanks are skipped by strtol and trailing spaces by the loop below. "12 " is
    // accepted, while "12a" and text without digits fail.
    long v = std::strtol(buf, &end, 10);
    while (*end == ' ') ++end;
    if (*end || end == buf) return FALSE;
    // The range depends on fSigned, yet both kinds are stored in a SHORT: an unsigned 40000 passes
    // and is stored as -25536, and the caller must cast it back to USHORT.
    if (fSigned ? (v < -32768 || v > 32767) : (v < 0 || v > 65535)) return FALSE;
    *pResult = (SHORT)v;
    return TRUE;
}

// The same 16 bits are written in two ways: 65535 becomes "-1" when signed and "65535" when not.
// The longest result, "-32768", fits the buffer well.
BOOL WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue, BOOL fSigned) {
    char buf[16];
    if (fSigned)
        std::snprintf(buf, sizeof buf, "%d", (int)(SHORT)usValue);
    else
        std::snprintf(buf, sizeof buf, "%u", (unsigned)usValue);
    return WinSetDlgItemText(hwndDlg, idItem, buf);
}

BOOL WinMapDlgPoints(HWND hwndDlg, PPOINTL prgwptl, ULONG cwpt, BOOL fCalcWindowCoords) {
    ULONG bx, by;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwndDlg);
        if (!w || !prgwptl) return FALSE;
        bx = w->dlgFontCx;
        by = w->dlgFontCy;
    }
    // Windows without stored units, such as those not built from a template, use the defaults.
    // This also keeps the divisions below from dividing by zero.
    if (!bx || !by) DefaultDialogUnits(bx, by);
    for (ULONG i = 0; i < cwpt; ++i) {
        if (fCalcWindowCoords) {
            prgwptl[i].x = DuX(bx, prgwptl[i].x);
            prgwptl[i].y = DuY(by, prgwptl[i].y);
        } else {
            // The reverse of DuX, rounding towards zero, so small values do not survive both ways:
            // at a width of 6, 15 pixels give 10 units, but 1 unit becomes 1 pixel and then 0
            // units.
            prgwptl[i].x = prgwptl[i].x * 4 / (LONG)bx;
            prgwptl[i].y = prgwptl[i].y * 8 / (LONG)by;
        }
    }
    return TRUE;
}

HACCEL WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable) {
    PVOID p = nullptr;
    // The address test comes first, because calling the function when nothing defines it would
    // jump to null.
    if (!&DosGetResource || DosGetResource(hmod, RT_ACCELTABLE, idAccelTable, &p) != NO_ERROR || !p) {
        SetLastError(PMERR_RESOURCE_NOT_FOUND);
        return 0;
    }
    return WinCreateAccelTable(hab, (PACCELTABLE)p);
}

}  // extern "C"
