/* The layout of a tree row's data record, written once for every owner that fills one: the
 * columns' data lie side by side in column order, each taking exactly its data length. Text
 * addresses are pointer-sized; bitmap and window handles are 32-bit ids, so handle fields keep
 * their 4 bytes. Trailing fields of a text column are counted back from the end of its data. */
#ifndef QUILLET_TREEROWDATA_H
#define QUILLET_TREEROWDATA_H

#include <pm/os2def.h>
#include <string.h>

#include "treeview/treecolumns.h"

/* Bytes of a text address inside a row (TCF_POINTER text, TCK_STRING columns). */
#define TREE_ADDRESS_SIZE ((USHORT)sizeof(const char *))
/* Bytes of a bitmap or window handle inside a row. */
#define TREE_HANDLE_SIZE 4
/* One {bitmap, mask} pair of a TCK_BITMAPS column. */
#define TREE_BITMAP_PAIR_SIZE 8

/* Trailing fields, as distances from the end of the column's data. */
#define TREE_ICON_FROM_END 10     /* icon bitmap handle */
#define TREE_ICONMASK_FROM_END 6  /* its mask handle */
#define TREE_SUBSTART_FROM_END 4  /* first character drawn (TCF_SUBSTRING) */
#define TREE_SUBEND_FROM_END 3    /* one past the last character drawn */
#define TREE_COLOUR_FROM_END 2    /* colour index of an unselected row (TCF_COLOURED) */
#define TREE_SELCOLOUR_FROM_END 1 /* colour index of a selected row */
/* Room a TCF_ICON column gives its icon before the text: a 16-pel icon and a gap of 4 pels (a
 * wider icon takes its width and the gap). */
#define TREE_ICON_ADVANCE 20
#define TREE_ICON_GAP 4

/* Bytes a text column's flags add behind its text. TCF_ICON and TCF_SUBSTRING share bytes
 * and are never combined. */
static inline USHORT TreeTextTrailer(USHORT flags)
{
    if (flags & TCF_ICON)
        return TREE_ICON_FROM_END;
    if (flags & TCF_SUBSTRING)
        return TREE_SUBSTART_FROM_END;
    if (flags & TCF_COLOURED)
        return TREE_COLOUR_FROM_END;
    return 0;
}

/* Data length of a TCK_TEXT column holding its text by address (TCF_POINTER). */
static inline USHORT TreePointerColumnLength(USHORT flags)
{
    return (USHORT)(TREE_ADDRESS_SIZE + TreeTextTrailer(flags));
}

/* Data length of a TCK_TEXT column holding up to textBytes bytes of text inline. */
static inline USHORT TreeInlineColumnLength(USHORT textBytes, USHORT flags)
{
    return (USHORT)(textBytes + TreeTextTrailer(flags));
}

/* Data length of a TCK_STRING column with heap storage (its text's address, then the colour
 * bytes with TCF_COLOURED). With pooled storage the owner gives the column its inline length
 * instead and the control stores the text itself. */
static inline USHORT TreeStringColumnLength(USHORT flags)
{
    return (USHORT)(TREE_ADDRESS_SIZE + ((flags & TCF_COLOURED) ? 2 : 0));
}

/* Data length of a TCK_BITMAPS column of pairs {bitmap, mask}. */
static inline USHORT TreeBitmapColumnLength(USHORT pairs)
{
    return (USHORT)(pairs * TREE_BITMAP_PAIR_SIZE);
}

/* Offset of column n's data inside the row (the data lengths of the columns before it). */
static inline ULONG TreeColumnDataOffset(const TreeColumn *columns, int n)
{
    ULONG offset = 0;
    for (int i = 0; i < n; i++)
        offset += columns[i].dataLength;
    return offset;
}

/* ---- Writing a column's fields (column = the column's first byte in the row) ------------ */

static inline void TreeRowPutAddress(BYTE *column, const void *address)
{
    memcpy(column, &address, sizeof address);
}

static inline void TreeRowPutHandle(BYTE *at, ULONG handle)
{
    memcpy(at, &handle, TREE_HANDLE_SIZE);
}

static inline void TreeRowPutIcon(BYTE *column, USHORT length, ULONG bitmap, ULONG mask)
{
    TreeRowPutHandle(column + length - TREE_ICON_FROM_END, bitmap);
    TreeRowPutHandle(column + length - TREE_ICONMASK_FROM_END, mask);
}

static inline void TreeRowPutSubstring(BYTE *column, USHORT length, BYTE start, BYTE end)
{
    column[length - TREE_SUBSTART_FROM_END] = start;
    column[length - TREE_SUBEND_FROM_END] = end;
}

/* Colour bytes: 0 to 127 index the tree's colour table, -1 black, -2 white. */
static inline void TreeRowPutColours(BYTE *column, USHORT length, signed char unselected, signed char selected)
{
    column[length - TREE_COLOUR_FROM_END] = (BYTE)unselected;
    column[length - TREE_SELCOLOUR_FROM_END] = (BYTE)selected;
}

static inline void TreeRowPutBitmapPair(BYTE *column, int pair, ULONG bitmap, ULONG mask)
{
    TreeRowPutHandle(column + pair * TREE_BITMAP_PAIR_SIZE, bitmap);
    TreeRowPutHandle(column + pair * TREE_BITMAP_PAIR_SIZE + 4, mask);
}

/* ---- Reading them ------------------------------------------------------------------------ */

static inline const char *TreeRowGetAddress(const BYTE *column)
{
    const char *address;
    memcpy(&address, column, sizeof address);
    return address;
}

static inline ULONG TreeRowGetHandle(const BYTE *at)
{
    ULONG handle;
    memcpy(&handle, at, TREE_HANDLE_SIZE);
    return handle;
}

#endif
