// Our own drawings of the tree's bitmaps and pointers: the expand boxes, the sort marks, the
// seven drag pointers and the column-sizing pointer. They stand in whenever the library's
// resources do not hold the ids, so the tree looks the same with or without them.
#include <string.h>

#include <vector>

#include "fieldbar/fieldbar.h"
#include "treeview/treeint.h"

namespace {

// ---- Pictures, top row first ---------------------------------------------------------------

const char *const kCollapsed[12] = {
    "###########.", "#.........##", "#.........##", "#....#....##", "#....#....##", "#..#####..##",
    "#....#....##", "#....#....##", "#.........##", "#.........##", "############", ".###########",
};
// Frame with a minus sign, where kCollapsed has a plus. '#' is ink and '.' background. The strings
// must be as long and as many as the 12 by 12 passed in TreeBuiltinBitmap, because At reads them
// without a bounds check.
const char *const kExpanded[12] = {
    "###########.", "############", "##.........#", "##.........#", "##.........#", "##.........#",
    "##..#####..#", "##.........#", "##.........#", "##.........#", "##.........#", ".###########",
};
const char *const kSortUp[10] = {
    "..........", "....##....", "....##....", "...####...", "...####...",
    "..######..", "..######..", ".########.", ".########.", "##########",
};
// The rows of kSortUp in reverse order; change both together to keep the marks mirror images.
const char *const kSortDown[10] = {
    "##########", ".########.", ".########.", "..######..", "..######..",
    "...####...", "...####...", "....##....", "....##....", "..........",
};

// Pointers, drawn at 16 x 16 and shown at 32 x 32. '.' is transparent.
const char *const kBook[16] = {
    "................", "..kkkkkkkkkkk...", "..krrrrrrrrrkk..", "..krrrrrrrrrkwk.",
    "..krkkkkkkrrkwk.", "..krkyyyykrrkwk.", "..krkkkkkkrrkwk.", "..krrrrrrrrrkwk.",
    "..krrrrrrrrrkwk.", "..krrrrrrrrrkwk.", "..krrrrrrrrrkwk.", "..krrrrrrrrrkwk.",
    "..krrrrrrrrrkkk.", "..kkkkkkkkkkkk..", "................", "................",
};
// A yellow folder. The colour letters are resolved by Rgb, and a letter missing there comes out
// white, not transparent.
const char *const kLocalGroup[16] = {
    "................", "................", ".kkkkk..........", "kyyyyyk.........",
    "kyyyyyykkkkkkkk.", "kyyyyyyyyyyyyyyk", "kykkkkkkkkkkkkyk", "kykwwwwwwwwwwkyk",
    "kykwkkkkkkkwwkyk", "kykwwwwwwwwwwkyk", "kykwkkkkkkwwwkyk", "kykwwwwwwwwwwkyk",
    "kyyyyyyyyyyyyyyk", ".kkkkkkkkkkkkkk.", "................", "................",
};
const char *const kGroup[16] = {
    "................", "..kkkkkkkkkkkk..", ".kccccccccccccck", ".kcwwwwwwwwwwcck",
    ".kcckkkkkkkkccck", ".kccccccccccccck", ".kcckkkkkkccccck", ".kccccccccccccck",
    ".kcckkkkkkkkkcck", ".kccccccccccccck", "..kkkkccckkkkkk.", ".....kcck.......",
    "....kcck........", "...kck..........", "...kk...........", "................",
};
const char *const kArticle[16] = {
    "................", "..kkkkkkkkk.....", "..kwwwwwwwkk....", "..kwkkkkwwkwk...",
    "..kwwwwwwwkkkk..", "..kwkkkkkkwwwk..", "..kwwwwwwwwwwk..", "..kwkkkkkkkwwk..",
    "..kwwwwwwwwwwk..", "..kwkkkkkkwwwk..", "..kwwwwwwwwwwk..", "..kwkkkkkkkwwk..",
    "..kwwwwwwwwwwk..", "..kkkkkkkkkkkk..", "................", "................",
};
const char *const kArticles[16] = {
    "................", ".....kkkkkkkkk..", ".....kwwwwwwwk..", "..kkkkkkkkkwwk..",
    "..kwwwwwwwkwwk..", "..kwkkkkkwkwwk..", "..kwwwwwwwkwwk..", "..kwkkkkkwkwwk..",
    "..kwwwwwwwkwwk..", "..kwkkkkkwkkkk..", "..kwwwwwwwk.....", "..kwkkkkkwk.....",
    "..kwwwwwwwk.....", "..kkkkkkkkk.....", "................", "................",
};
const char *const kServer[16] = {
    "................", "....kkkkkkkk....", "....kggggggk....", "....kgkkkkgk....",
    "....kggggggk....", "....kgkkkkgk....", "....kggggggk....", "....kgGGgggk....",
    "....kggggggk....", "....kggggggk....", "....kgddddgk....", "....kggggggk....",
    "....kkkkkkkk....", "...kkkkkkkkkk...", "................", "................",
};
// A clock face. Its hot spot is the centre, unlike the other drag pictures, and falls on the
// horizontal hand.
const char *const kTask[16] = {
    "................", ".....kkkkkk.....", "...kkwwwwwwkk...", "..kwwwwkwwwwwk..",
    "..kwwwwkwwwwwk..", ".kwwwwwkwwwwwwk.", ".kwwwwwkwwwwwwk.", ".kwwwwwkkkkkwwk.",
    ".kwwwwwwwwwwwwk.", ".kwwwwwwwwwwwwk.", "..kwwwwwwwwwwk..", "..kwwwwwwwwwwk..",
    "...kkwwwwwwkk...", ".....kkkkkk.....", "................", "................",
};
// Column sizing: a double bar with arrows to both sides (hot spot in the middle).
const char *const kSize[16] = {
    "................", "......k..k......", "......k..k......", "......k..k......",
    "....k.k..k.k....", "...kk.k..k.kk...", "..kkkkk..kkkkk..", ".kkkkkk..kkkkkk.",
    "..kkkkk..kkkkk..", "...kk.k..k.kk...", "....k.k..k.k....", "......k..k......",
    "......k..k......", "......k..k......", "................", "................",
};

// Values are 0xRRGGBB; MakePointer splits them into bytes.
ULONG Rgb(char c) {
    switch (c) {
    case 'k': return 0x000000;
    case 'w': return 0xFFFFFF;
    case 'r': return 0xB22222;
    case 'y': return 0xF0C040;
    case 'c': return 0x3C7DC4;
    case 'g': return 0xC0C0C0;
    case 'd': return 0x606060;
    case 'G': return 0x20A020;
    default: return 0xFFFFFF;
    }
}

bool Ink(char c) { return c != '.' && c != ' '; }

// y counts from the top row, while bitmap rows count from the bottom, so callers flip y before
// asking.
char At(const char *const *rows, int x, int y) { return rows[y][x]; }

// The data must hold cy rows, bottom row first, each padded to a multiple of 4 bytes; callers
// compute the same stride. The colour table matters for one-bit bitmaps alone: 0 is black, 1
// white.
HBITMAP MakeBitmap(int cx, int cy, int bits, const std::vector<BYTE> &data) {
    BITMAPINFOHEADER2 hdr{};
    hdr.cbFix = sizeof hdr;
    hdr.cx = (ULONG)cx;
    hdr.cy = (ULONG)cy;
    hdr.cPlanes = 1;
    hdr.cBitCount = (USHORT)bits;
    // BITMAPINFO2 declares room for one colour, and a one-bit bitmap needs two, so more supplies
    // the entry right behind it.
    struct {
        BITMAPINFO2 info;
        RGB2 more;
    } table{};
    memcpy(&table.info, &hdr, sizeof hdr);
    table.info.argbColor[0] = RGB2{0, 0, 0, 0};
    table.more = RGB2{0xFF, 0xFF, 0xFF, 0};
    return GpiCreateBitmap(NULLHANDLE, &hdr, CBM_INIT, data.data(), &table.info);
}

// A one-bit bitmap: ink is 1 (drawn in the foreground colour).
HBITMAP MonoBitmap(const char *const *rows, int cx, int cy) {
    // Rows are rounded up to 32 bits: 12 or 10 pixels take 4 bytes.
    int stride = ((cx + 31) / 32) * 4;
    std::vector<BYTE> data((size_t)stride * cy, 0);
    // Bitmap row 0 is the picture's last row. The leftmost pixel is the highest bit of a byte, so
    // x = 9 sets 0x40 in byte 1.
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            if (Ink(At(rows, x, cy - 1 - y))) data[(size_t)y * stride + x / 8] |= (BYTE)(0x80 >> (x % 8));
    return MakeBitmap(cx, cy, 1, data);
}

// A pointer from a 16 x 16 picture shown twice as large; monochrome pictures give a
// monochrome pointer.
HPOINTER MakePointer(const char *const *rows, LONG xHot, LONG yHot, bool colour) {
    const int n = 16, s = 2, cx = n * s, cy = n * s;
    // One-bit rows of 32 pixels take 4 bytes, and the doubled height makes room for two masks: 4 *
    // 32 * 2 = 256 bytes.
    int mstride = ((cx + 31) / 32) * 4;
    std::vector<BYTE> mask((size_t)mstride * cy * 2, 0);
    int cstride = ((cx * 3 + 3) / 4) * 4;
    std::vector<BYTE> rgb((size_t)cstride * cy, 0);
    for (int y = 0; y < cy; ++y) {
        for (int x = 0; x < cx; ++x) {
            // Halving both coordinates doubles the picture: y = 30 and 31 both read picture row 0,
            // and y = 0 and 1 read row 15.
            char c = At(rows, x / s, n - 1 - y / s);
            bool ink = Ink(c);
            // AND mask (upper half): 1 keeps the screen; XOR mask (lower half) stays 0.
            if (!ink) mask[(size_t)(y + cy) * mstride + x / 8] |= (BYTE)(0x80 >> (x % 8));
            // Transparent pixels get 0 explicitly, since Rgb would answer white for '.'.
            ULONG v = ink ? Rgb(c) : 0;
            BYTE *p = &rgb[(size_t)y * cstride + x * 3];
            // 24-bit pixels are stored blue, green, red: 0xB22222 becomes 22 22 B2.
            p[0] = (BYTE)v;
            p[1] = (BYTE)(v >> 8);
            p[2] = (BYTE)(v >> 16);
        }
    }
    POINTERINFO pi{};
    pi.fPointer = TRUE;
    pi.xHotspot = xHot;
    pi.yHotspot = yHot;
    pi.hbmPointer = MakeBitmap(cx, cy * 2, 1, mask);
    // Without a colour bitmap the masks alone draw the pointer: both are 0 under ink, which shows
    // black, so the picture's colour letters have no effect.
    pi.hbmColor = colour ? MakeBitmap(cx, cy, 24, rgb) : NULLHANDLE;
    return WinCreatePointerIndirect(HWND_DESKTOP, &pi);
}

}  // namespace

// Answers NULLHANDLE for an id it has no picture for. Each successful call creates a new bitmap,
// so a caller that asks twice holds two handles.
HBITMAP TreeBuiltinBitmap(HPS, ULONG id) {
    switch (id) {
    case IDB_TREE_COLLAPSED: return MonoBitmap(kCollapsed, 12, 12);
    case IDB_TREE_EXPANDED: return MonoBitmap(kExpanded, 12, 12);
    case IDB_SORT_UP: return MonoBitmap(kSortUp, 10, 10);
    case IDB_SORT_DOWN: return MonoBitmap(kSortDown, 10, 10);
    }
    return NULLHANDLE;
}

// Hot spots are in the 32 by 32 pointer, counted from the lower left. So 4, 28 is picture column 2
// in row 15 - 14 = 1, the upper left corner of the book, and 16, 16 is the middle.
HPOINTER TreeBuiltinPointer(ULONG id) {
    switch (id) {
    case IDP_DRAG_BOOK: return MakePointer(kBook, 4, 28, true);
    case IDP_DRAG_LOCALGROUP: return MakePointer(kLocalGroup, 4, 28, true);
    case IDP_DRAG_GROUP: return MakePointer(kGroup, 4, 28, true);
    case IDP_DRAG_ARTICLE: return MakePointer(kArticle, 4, 28, true);
    case IDP_DRAG_SERVER: return MakePointer(kServer, 8, 28, true);
    case IDP_DRAG_ARTICLES: return MakePointer(kArticles, 4, 28, true);
    case IDP_DRAG_TASK: return MakePointer(kTask, 16, 16, true);
    case IDP_COLUMN_SIZE: return MakePointer(kSize, 16, 16, false);
    }
    return NULLHANDLE;
}
