/* The page kit: what every settings page does the same way. A page's plain controls are named
 * in a table of field bindings (control, kind, place in GlobalSettings and in GroupInfo), so
 * that a program page and its group twin fill and store from one table; the helpers for check
 * boxes, radio groups, spin buttons, lists and Esc live here too. */
#ifndef QUILLET_PAGEKIT_H
#define QUILLET_PAGEKIT_H

#include <pm/os2def.h>
#include <pm/win.h>

#include <cstddef>

#include "dblock/filters.h"
#include "dblock/groupinfo.h"
#include "profile/settings.h"

/* Kinds of binding. Widths: L = 32 bits, S = 16 bits, B = 8 bits. */
enum FieldKind : UCHAR {
    FK_CHECK,    /* check box <-> u32 1/0 (group: a GroupOptionFlags bit when groupBit is set) */
    FK_TEXT,     /* entry field <-> zero-ended text of `size` bytes, limit `limit` */
    FK_SPIN,     /* spin button <-> u32, range lo..hi */
    FK_RADIO_L,  /* radio group (ids) <-> its position; unchanged when none is checked */
    FK_RADIO_S,
    FK_RADIO_B,
    FK_BITB,     /* check box <-> a bit (mask) of a byte */
};

#define NO_FIELD ((LONG)-1)

struct FieldBinding {
    FieldKind kind;
    USHORT id;          /* the control; for radios the first of `ids` */
    LONG globalOffset;  /* offset in GlobalSettings, NO_FIELD when the program page lacks it */
    LONG groupOffset;   /* offset in GroupInfo (in memory), NO_FIELD when the group lacks it */
    ULONG size;         /* FK_TEXT: field size; FK_BITB: mask; FK_CHECK: group flag bit (0: a u32) */
    LONG lo, hi;        /* FK_SPIN range; FK_TEXT: lo is the entry limit */
    const USHORT *ids;  /* radio buttons in value order */
    UCHAR count;
};

#define G_OFF(field) ((LONG)offsetof(GlobalSettings, field))
#define R_OFF(field) ((LONG)offsetof(GroupInfo, field))

/* Which record a page edits. */
struct PageRecord {
    BYTE *base;
    int group; /* 1: GroupInfo, use groupOffset */
};

void LoadBindings(HWND page, const FieldBinding *fields, size_t n, const PageRecord &rec);
void StoreBindings(HWND page, const FieldBinding *fields, size_t n, const PageRecord &rec);
/* Enables or disables every bound control (and the radio buttons of radio groups), except the
 * ids in `keep`. */
void EnableBindings(HWND page, const FieldBinding *fields, size_t n, BOOL enable, const USHORT *keep = nullptr,
                    size_t keepCount = 0);

/* Small control helpers. */
ULONG IsChecked(HWND page, USHORT id);
void SetCheck(HWND page, USHORT id, ULONG on);
void EnableControl(HWND page, USHORT id, BOOL enable);
void SetSpin(HWND page, USHORT id, LONG lo, LONG hi, LONG value);
/* The position of the checked button among ids, -1 when none is checked. */
LONG CheckedRadio(HWND page, const USHORT *ids, size_t n);
void CheckRadio(HWND page, const USHORT *ids, size_t n, LONG position);
/* Text of a control, bounded by the field. */
void QueryText(HWND page, USHORT id, char *out, size_t size);
LONG ListSelection(HWND page, USHORT id);
ULONG_PTR ListItemHandle(HWND page, USHORT id, LONG index);
void ListItemText(HWND page, USHORT id, LONG index, char *out, size_t size);
/* Swaps the item at index with the one at index+delta (texts and handles); the moved item stays
 * selected. 0 when there was nothing to move. */
ULONG ListMoveItem(HWND page, USHORT id, LONG index, LONG delta);

/* The tail of every page procedure: WM_HELP shows the page's panel; Esc is swallowed when the
 * page says so; the rest goes to the default dialog procedure. */
MRESULT PageDefault(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG help, int swallowEsc);

/* WM_CHAR with Esc: 1 when the page swallows it (it does not close the page). */
ULONG IsEscapeKey(ULONG msg, MPARAM mp2);

/* Runs the open-file dialog and puts the chosen path into the field. 1 when chosen. */
ULONG BrowseForFile(HWND page, USHORT field, const char *title, const char *filter);

/* The server combination box of the group pages: servers in use, handle = slot; selects the
 * stored slot or the first item. */
void FillServerBox(HWND page, USHORT id, LONG selected);
LONG QueryServerBox(HWND page, USHORT id);

/* The filter page shared by the two notebooks. The host says where the list lives. */
struct FilterPageHost {
    int group;
    /* The list to copy at creation; null when there is none to copy. */
    FilterLists *(*source)(HWND page);
    /* Puts the page's filters back; 0 when it could not (nothing was changed). */
    ULONG (*store)(HWND page, FilterRecord *const *filters, LONG count);
    void (*changed)(HWND page);   /* a filter command ran (group: the filters-changed flag) */
    void (*created)(HWND page);   /* after the common creation */
};
/* The host data handed to the page at creation (the group target, or null). */
void *FilterPageHostData(HWND page);
void *HeadingPageHostData(HWND page);
MRESULT FilterPageCommon(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, const FilterPageHost *host);

struct HeadingPageHost {
    int group;
    FilterLists *(*source)(HWND page);
    ULONG (*store)(HWND page, char *const *lines, LONG count);
    void (*created)(HWND page);
};
MRESULT HeadingPageCommon(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, const HeadingPageHost *host);

/* Copies a page's list into a record list under whatever lock the caller holds. */
void CopyFiltersInto(FilterLists *lists, FilterRecord *const *filters, LONG count);
void CopyHeadingsInto(FilterLists *lists, char *const *lines, LONG count);

#endif
