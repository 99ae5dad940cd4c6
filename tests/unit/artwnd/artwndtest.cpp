// The group window stand-in of the article-processing tests (see artwndtest.h).
#include "artwndtest.h"

#include <cstring>

namespace artwndtest {

// Answers lookups of a window's article tree and HotFilter list from two globals and collects
// status texts in a third, so a test can set the state and read back what was reported. Both
// lookups match the client handle against g_window, so g_hotFilters is not returned until g_window
// is set too.
ArticleTreeWindow *g_window = nullptr;
HotFilterList *g_hotFilters = nullptr;
std::vector<std::string> g_status;

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A 12 x 12 round mark in a colour, with its mask (1 = keep the screen).
std::pair<HBITMAP, HBITMAP> Dot(ULONG rgb)
{
    const int n = 12;
    // Rows fill whole 4-byte units: 12 pixels of 3 bytes give 36, and 12 mask bits are padded to 4
    // bytes.
    std::vector<BYTE> colour(n * 36, 0), mask(n * 4, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Doubled coordinates keep the centre at 5.5 in integers; 64 is then a radius of 4
            // pixels, so x = 2 (dx = -7) can be inside and x = 1 (dx = -9) cannot.
            int dx = 2 * x - 11, dy = 2 * y - 11;
            bool in = dx * dx + dy * dy <= 64;
            BYTE *p = &colour[y * 36 + x * 3];
            ULONG v = in ? rgb : 0;
            // Blue is stored first: 0xFF8000 becomes 00 80 FF.
            p[0] = (BYTE)v, p[1] = (BYTE)(v >> 8), p[2] = (BYTE)(v >> 16);
            if (!in)
                mask[y * 4 + x / 8] |= (BYTE)(0x80 >> (x % 8));
        }
    auto make = [](int bits, const std::vector<BYTE> &data) {
        BITMAPINFOHEADER2 h{};
        h.cbFix = sizeof h;
        h.cx = 12;
        h.cy = 12;
        h.cPlanes = 1;
        h.cBitCount = (USHORT)bits;
        // A 1-bit bitmap needs two colours, but BITMAPINFO2 has room for one; the extra entry
        // makes 0 black and 1 white.
        struct {
            BITMAPINFO2 info;
            RGB2 more;
        } t{};
        std::memcpy(&t.info, &h, sizeof h);
        t.more = RGB2{0xFF, 0xFF, 0xFF, 0};
        return GpiCreateBitmap(NULLHANDLE, &h, CBM_INIT, (PBYTE)data.data(), &t.info);
    };
    return {make(24, colour), make(1, mask)};
}

}  // namespace artwndtest

using namespace artwndtest;

extern "C" ArticleTreeWindow *QueryArticleTreeWindow(HWND hwndClient)
{
    return g_window && g_window->hwndClient == hwndClient ? g_window : nullptr;
}

extern "C" HotFilterList *QueryHotFilterList(HWND hwndClient)
{
    return g_window && g_window->hwndClient == hwndClient ? g_hotFilters : nullptr;
}

extern "C" void SetArticleStatusText(HWND, const char *text)
{
    // The text is copied into a string, so the caller may reuse its buffer; it must not be null.
    g_status.push_back(text);
}
