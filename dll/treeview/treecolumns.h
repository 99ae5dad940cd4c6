/* The tree control's column descriptor and saved column layout, in memory and as stored (108
 * and 2164 bytes) inside the settings and each group's header file. The control's own fields at
 * offsets 92..107 are written as 4 bytes each and never trusted when a layout is read back. */
#ifndef QUILLET_TREECOLUMNS_H
#define QUILLET_TREECOLUMNS_H

#include <pm/os2def.h>
#include <string.h>

/* Describes a tree column and a set of 20 of them, and converts both to and from fixed byte
   records. The converters go field by field, low byte first, so the stored form depends on neither
   structure padding nor the size of a pointer. A layout record is the valid word followed by all
   columns, used or not. Writing and reading use the same offsets and have to be changed together. */
#define TREE_MAX_COLUMNS 20
#define TREE_COLUMN_STORED_SIZE 108
#define TREE_LAYOUT_STORED_SIZE 2164

#define TCK_TEXT 1
#define TCK_BITMAPS 2
#define TCK_STRING 3

/* Bits of TreeColumn.flags, which is a USHORT and stored in two bytes, so no flag may go above
   0x8000. */
#define TCF_SIZABLE 0x0001
#define TCF_TREE 0x0002
#define TCF_HSCROLL 0x0004
#define TCF_SEPARATOR 0x0008
#define TCF_INDENT 0x0010
#define TCF_COLOURED 0x0020
#define TCF_HIDDEN 0x0040
#define TCF_POINTER 0x0080
#define TCF_SUBSTRING 0x0100
#define TCF_SORTABLE 0x0200
#define TCF_PRESSED 0x0400
#define TCF_SORTUP 0x0800
#define TCF_SORTDOWN 0x1000
#define TCF_ICON 0x2000

struct _TreeItem;

typedef struct _TreeColumn {
    UCHAR kind;
    UCHAR alignment;
    SHORT width;
    SHORT wantedWidth;
    USHORT dataLength;
    USHORT inlineLength;
    USHORT flags;
    CHAR title[80];
    /* The control's own. */
    HWND hwndScroll;
    LONG widestExtent;
    LONG scrollOffset;
    struct _TreeItem *widestRow;
} TreeColumn;

typedef struct _TreeColumnLayout {
    LONG valid; /* 1: holds a layout */
    TreeColumn columns[TREE_MAX_COLUMNS];
} TreeColumnLayout;

static inline void TreeColumnToBytes(const TreeColumn *c, BYTE *out)
{
    out[0] = c->kind;
    out[1] = c->alignment;
    out[2] = (BYTE)c->width;
    out[3] = (BYTE)((USHORT)c->width >> 8);
    out[4] = (BYTE)c->wantedWidth;
    out[5] = (BYTE)((USHORT)c->wantedWidth >> 8);
    out[6] = (BYTE)c->dataLength;
    out[7] = (BYTE)(c->dataLength >> 8);
    out[8] = (BYTE)c->inlineLength;
    out[9] = (BYTE)(c->inlineLength >> 8);
    out[10] = (BYTE)c->flags;
    out[11] = (BYTE)(c->flags >> 8);
    /* At most 79 characters are taken, so the 80-byte field ends in at least one zero even if
       title is unterminated. */
    size_t n = strnlen(c->title, sizeof c->title - 1);
    memcpy(out + 12, c->title, n);
    memset(out + 12 + n, 0, 80 - n);
    /* The fourth word stands for widestRow, an address, and is written as 0. */
    ULONG words[4] = {(ULONG)c->hwndScroll, (ULONG)c->widestExtent, (ULONG)c->scrollOffset, 0};
    for (int w = 0; w < 4; w++)
        for (int b = 0; b < 4; b++)
            out[92 + w * 4 + b] = (BYTE)(words[w] >> (8 * b));
}

static inline void TreeColumnFromBytes(const BYTE *in, TreeColumn *c)
{
    c->kind = in[0];
    c->alignment = in[1];
    /* The cast restores the sign: bytes FF FF give 65535, which becomes -1. */
    c->width = (SHORT)(in[2] | (in[3] << 8));
    c->wantedWidth = (SHORT)(in[4] | (in[5] << 8));
    c->dataLength = (USHORT)(in[6] | (in[7] << 8));
    c->inlineLength = (USHORT)(in[8] | (in[9] << 8));
    c->flags = (USHORT)(in[10] | (in[11] << 8));
    size_t n = strnlen((const char *)in + 12, 79);
    memcpy(c->title, in + 12, n);
    c->title[n] = 0;
    /* Handles, extents and row addresses of a past run mean nothing now. */
    c->hwndScroll = NULLHANDLE;
    c->widestExtent = 0;
    c->scrollOffset = 0;
    c->widestRow = nullptr;
}

/* out must have room for 2164 bytes. Column i starts at 4 + 108 * i, so the last one, 19, fills
   bytes 2056 to 2163. */
static inline void TreeColumnLayoutToBytes(const TreeColumnLayout *l, BYTE *out)
{
    ULONG v = (ULONG)l->valid;
    for (int b = 0; b < 4; b++)
        out[b] = (BYTE)(v >> (8 * b));
    for (int i = 0; i < TREE_MAX_COLUMNS; i++)
        TreeColumnToBytes(&l->columns[i], out + 4 + i * TREE_COLUMN_STORED_SIZE);
}

static inline void TreeColumnLayoutFromBytes(const BYTE *in, TreeColumnLayout *l)
{
    /* Taken as stored, without a check; SetTreeColumnWidths ignores a layout whose valid is not 1. */
    l->valid = (LONG)((ULONG)in[0] | ((ULONG)in[1] << 8) | ((ULONG)in[2] << 16) | ((ULONG)in[3] << 24));
    for (int i = 0; i < TREE_MAX_COLUMNS; i++)
        TreeColumnFromBytes(in + 4 + i * TREE_COLUMN_STORED_SIZE, &l->columns[i]);
}

#ifdef __cplusplus
static_assert(4 + TREE_MAX_COLUMNS * TREE_COLUMN_STORED_SIZE == TREE_LAYOUT_STORED_SIZE);
#endif

#endif
