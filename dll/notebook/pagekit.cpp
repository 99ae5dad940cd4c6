// The page kit: bindings between a page's controls and the fields of GlobalSettings or a
// GroupInfo copy, and the little helpers every page uses. A binding table names each field once
// with both of its places, so the program page and its group twin cannot drift apart.
#include "notebook/pagekit.h"
#include "notebook/notebook.h"

#include <pm/dlg.h>
#include <pm/stddlg.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "hdl/ctlhelp.h"
#include "msgbox/msgbox.h"
#include "profile/filedlg.h"

namespace {

// Moves values between a page's controls and the raw bytes of a settings record. LoadBindings and
// StoreBindings walk the same FieldBinding rows, and for each row FieldAt picks the global or the
// group offset by the record's group flag; NO_FIELD gives null, and no value is moved for that
// row. A kind must be read the same way in both, or a value could change merely by opening a page
// and storing it. The other functions wrap control messages for the page procedures, whose
// unhandled messages go to PageDefault.
BYTE *FieldAt(const FieldBinding &f, const PageRecord &rec) {
    LONG off = rec.group ? f.groupOffset : f.globalOffset;
    return off == NO_FIELD ? nullptr : rec.base + off;
}

// Copied as bytes because a base plus a table offset need not be aligned for the type.
ULONG GetL(const BYTE *p) { ULONG v; std::memcpy(&v, p, 4); return v; }
void PutL(BYTE *p, ULONG v) { std::memcpy(p, &v, 4); }
USHORT GetS(const BYTE *p) { USHORT v; std::memcpy(&v, p, 2); return v; }
void PutS(BYTE *p, USHORT v) { std::memcpy(p, &v, 2); }

}  // namespace

ULONG IsChecked(HWND page, USHORT id) {
    // Only 1 counts as checked, so a box in the indeterminate state (2) reads as 0.
    return LONGFROMMR(WinSendDlgItemMsg(page, id, BM_QUERYCHECK, 0, 0)) == 1 ? 1 : 0;
}

// Any nonzero value becomes 1 first: MPFROMSHORT keeps 16 bits, and a flag such as 0x10000 would
// be lost.
void SetCheck(HWND page, USHORT id, ULONG on) { WinSendDlgItemMsg(page, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), 0); }

void EnableControl(HWND page, USHORT id, BOOL enable) { WinEnableWindow(WinWindowFromID(page, id), enable); }

void SetSpin(HWND page, USHORT id, LONG lo, LONG hi, LONG value) {
    // The upper limit goes first in this message. The limits are set before the value because the
    // control checks the value against them.
    WinSendDlgItemMsg(page, id, SPBM_SETLIMITS, MPFROMLONG(hi), MPFROMLONG(lo));
    WinSendDlgItemMsg(page, id, SPBM_SETCURRENTVALUE, MPFROMLONG(value), 0);
}

// Gives the position in ids, not the control id, or -1 when none is checked; this position is what
// the records store.
LONG CheckedRadio(HWND page, const USHORT *ids, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (IsChecked(page, ids[i])) return (LONG)i;
    return -1;
}

void CheckRadio(HWND page, const USHORT *ids, size_t n, LONG position) {
    for (size_t i = 0; i < n; ++i) SetCheck(page, ids[i], (LONG)i == position);
}

void QueryText(HWND page, USHORT id, char *out, size_t size) {
    if (!size) return;
    out[0] = 0;
    WinQueryDlgItemText(page, id, (LONG)size, out);
    out[size - 1] = 0;
}

LONG ListSelection(HWND page, USHORT id) {
    return LONGFROMMR(WinSendDlgItemMsg(page, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
}

ULONG_PTR ListItemHandle(HWND page, USHORT id, LONG index) {
    return (ULONG_PTR)WinSendDlgItemMsg(page, id, LM_QUERYITEMHANDLE, MPFROMLONG(index), 0);
}

void ListItemText(HWND page, USHORT id, LONG index, char *out, size_t size) {
    if (!size) return;
    out[0] = 0;
    WinSendDlgItemMsg(page, id, LM_QUERYITEMTEXT, MPFROM2SHORT(index, size), MPFROMP(out));
    out[size - 1] = 0;
}

// Swaps two items, text and handle, and lets the selection follow. A delta of 2 on A, B, C at
// index 0 gives C, B, A, not a shift. A target outside the list, such as -1 from the first item,
// changes nothing and returns 0.
ULONG ListMoveItem(HWND page, USHORT id, LONG index, LONG delta) {
    LONG count = LONGFROMMR(WinSendDlgItemMsg(page, id, LM_QUERYITEMCOUNT, 0, 0));
    LONG other = index + delta;
    if (index < 0 || other < 0 || other >= count) return 0;
    char a[256], b[256];
    ListItemText(page, id, index, a, sizeof a);
    ListItemText(page, id, other, b, sizeof b);
    ULONG_PTR ha = ListItemHandle(page, id, index), hb = ListItemHandle(page, id, other);
    WinSendDlgItemMsg(page, id, LM_SETITEMTEXT, MPFROMLONG(index), MPFROMP(b));
    WinSendDlgItemMsg(page, id, LM_SETITEMHANDLE, MPFROMLONG(index), (MPARAM)hb);
    WinSendDlgItemMsg(page, id, LM_SETITEMTEXT, MPFROMLONG(other), MPFROMP(a));
    WinSendDlgItemMsg(page, id, LM_SETITEMHANDLE, MPFROMLONG(other), (MPARAM)ha);
    WinSendDlgItemMsg(page, id, LM_SELECTITEM, MPFROMLONG(other), MPFROMLONG(TRUE));
    return 1;
}

ULONG IsEscapeKey(ULONG msg, MPARAM mp2) { return msg == WM_CHAR && SHORT2FROMMP(mp2) == VK_ESC; }

void LoadBindings(HWND page, const FieldBinding *fields, size_t n, const PageRecord &rec) {
    for (size_t i = 0; i < n; ++i) {
        const FieldBinding &f = fields[i];
        BYTE *p = FieldAt(f, rec);
        // For text rows lo is the typing limit, set even where this record has no field.
        if (f.kind == FK_TEXT && f.lo) WinSendDlgItemMsg(page, f.id, EM_SETTEXTLIMIT, MPFROMSHORT(f.lo), 0);
        if (!p) continue;
        switch (f.kind) {
        case FK_CHECK:
            // In a group record a nonzero size is a flag mask within a shared ULONG; in the global
            // record the whole ULONG is the switch.
            if (rec.group && f.size) SetCheck(page, f.id, (GetL(p) & f.size) != 0);
            else SetCheck(page, f.id, GetL(p));
            break;
        case FK_BITB: SetCheck(page, f.id, (*p & f.size) != 0); break;
        case FK_TEXT: {
            char text[2100];
            // The size includes the closing 0. The bounded length keeps the copy within the field
            // and within the buffer, even if the field holds no 0.
            size_t len = strnlen((const char *)p, f.size - 1 < sizeof text - 1 ? f.size - 1 : sizeof text - 1);
            std::memcpy(text, p, len);
            text[len] = 0;
            WinSetDlgItemText(page, f.id, text);
            break;
        }
        case FK_SPIN: SetSpin(page, f.id, f.lo, f.hi, (LONG)GetL(p)); break;
        case FK_RADIO_L: CheckRadio(page, f.ids, f.count, (LONG)GetL(p)); break;
        case FK_RADIO_S: CheckRadio(page, f.ids, f.count, GetS(p)); break;
        case FK_RADIO_B: CheckRadio(page, f.ids, f.count, *p); break;
        }
    }
}

void StoreBindings(HWND page, const FieldBinding *fields, size_t n, const PageRecord &rec) {
    for (size_t i = 0; i < n; ++i) {
        const FieldBinding &f = fields[i];
        BYTE *p = FieldAt(f, rec);
        if (!p) continue;
        switch (f.kind) {
        case FK_CHECK:
            // The other flags in the group's ULONG keep their values.
            if (rec.group && f.size) PutL(p, IsChecked(page, f.id) ? (GetL(p) | f.size) : (GetL(p) & ~f.size));
            else PutL(p, IsChecked(page, f.id));
            break;
        case FK_BITB: *p = IsChecked(page, f.id) ? (BYTE)(*p | f.size) : (BYTE)(*p & ~f.size); break;
        case FK_TEXT: {
            char text[2100];
            size_t size = f.size < sizeof text ? f.size : sizeof text;
            QueryText(page, f.id, text, size);
            // The whole field is cleared, so nothing of a longer old text stays behind the new
            // one, and the last byte is left at 0.
            std::memset(p, 0, f.size);
            std::memcpy(p, text, strnlen(text, f.size - 1));
            break;
        }
        case FK_SPIN: {
            LONG v = SpinQueryValue(page, f.id);
            // The value is brought inside the row's limits: with 1 to 99, a 150 is stored as 99.
            if (v < f.lo) v = f.lo;
            if (v > f.hi) v = f.hi;
            PutL(p, (ULONG)v);
            break;
        }
        case FK_RADIO_L:
        case FK_RADIO_S:
        case FK_RADIO_B: {
            LONG v = CheckedRadio(page, f.ids, f.count);
            // With no button checked the record keeps its old value.
            if (v < 0) break;
            if (f.kind == FK_RADIO_L) PutL(p, (ULONG)v);
            else if (f.kind == FK_RADIO_S) PutS(p, (USHORT)v);
            else *p = (BYTE)v;
            break;
        }
        }
    }
}

// Radio rows have every button in their ids switched, other rows their one id. Controls listed in
// keep are not touched, so they stay in whatever state they have.
void EnableBindings(HWND page, const FieldBinding *fields, size_t n, BOOL enable, const USHORT *keep,
                    size_t keepCount) {
    auto kept = [&](USHORT id) {
        for (size_t k = 0; k < keepCount; ++k)
            if (keep[k] == id) return true;
        return false;
    };
    for (size_t i = 0; i < n; ++i) {
        const FieldBinding &f = fields[i];
        if (f.ids) {
            for (UCHAR r = 0; r < f.count; ++r)
                if (!kept(f.ids[r])) EnableControl(page, f.ids[r], enable);
        } else if (!kept(f.id)) {
            EnableControl(page, f.id, enable);
        }
    }
}

ULONG BrowseForFile(HWND page, USHORT field, const char *title, const char *filter) {
    FILEDLG fd;
    std::memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.fl = FDS_OPEN_DIALOG | FDS_CENTER;
    fd.pszTitle = (PSZ)title;
    // szFullFile carries the filter in and the chosen path out.
    std::snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", filter);
    // A cancelled dialog shows in lReturn, so both results are tested; the field is then left
    // unchanged.
    if (!InvokeFileDlg(HWND_DESKTOP, page, &fd) || fd.lReturn != DID_OK) return 0;
    WinSetDlgItemText(page, field, fd.szFullFile);
    return 1;
}

void FillServerBox(HWND page, USHORT id, LONG selected) {
    HWND box = WinWindowFromID(page, id);
    WinSendMsg(box, LM_DELETEALL, 0, 0);
    // The slot number is the item's handle, because undefined slots leave gaps: with only slots 0
    // and 2 defined, the second item has position 1 but handle 2.
    for (ULONG slot = 0; slot < MAIL_SERVER_SLOT; ++slot)
        if (Servers[slot].flags & SERVER_DEFINED) ListInsertWithHandle(box, Servers[slot].name, slot);
    if (!ListSelectByHandle(box, (ULONG_PTR)selected)) WinSendMsg(box, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
}

LONG QueryServerBox(HWND page, USHORT id) {
    LONG sel = ListSelection(page, id);
    return sel < 0 ? 0 : (LONG)ListItemHandle(page, id, sel);
}

// Selects the first item whose handle is the value; nothing is selected when none matches.
extern "C" void SelectListItemByHandle(HWND list, ULONG_PTR value) { ListSelectByHandle(list, value); }

MRESULT PageDefault(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG help, int swallowEsc) {
    if (msg == WM_HELP) {
        DisplayHelp(help);
        return 0;
    }
    // Esc would otherwise reach WinDefDlgProc, which turns it into a cancel that dismisses the
    // page inside its notebook.
    if (swallowEsc && IsEscapeKey(msg, mp2)) return 0;
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
