// OS/2 bitmap files in memory: bitmaps ("BM"), icons ("IC", "CI"), pointers ("PT", "CP") and
// bitmap arrays ("BA"), with version 1 or version 2 information headers. Pure byte handling,
// no GPI objects, so that the resource compiler checks bitmap files with the same code that
// loads them at run time. Every size and offset is checked against the data.
#ifndef PLATFORM_GPI_BMPFILE_H
#define PLATFORM_GPI_BMPFILE_H

#include <pm/gpi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pmbmp {

// A decoded image: pixels 0xRRGGBB, row 0 at the bottom, cx * cy of them.
struct Image {
    LONG cx = 0, cy = 0;
    USHORT bitCount = 24;
    std::vector<uint32_t> palette;  // for bit counts up to 8
    std::vector<uint32_t> pixels;
    uint32_t At(LONG x, LONG y) const { return pixels[size_t(y) * size_t(cx) + size_t(x)]; }
};

struct FileImage {
    std::string type;       // "BM", "IC", "PT", "CI" or "CP" (of the chosen array entry)
    USHORT version = 2;     // 1 or 2: the information header's
    LONG xHot = 0, yHot = 0;
    Image bitmap;           // "BM": the bitmap; icons and pointers: the AND/XOR mask pair (2 x cy)
    bool hasColor = false;  // "CI"/"CP": color holds the colour image
    Image color;
};

// The screen that picks an entry of a bitmap array.
struct Display {
    LONG cx = 1024, cy = 768;
    LONG colors = 16777216;
};

// BMF_OK or a BMF_ERROR_ result (gpi.h).
LONG Parse(const uint8_t *data, size_t size, const Display &disp, FileImage &out);

// A "BM" file (version 1 or 2 header) of the image in its own bit count.
std::vector<uint8_t> WriteBitmap(const Image &img, int version);
// An icon or pointer file: type "IC"/"PT" (mask only) or "CI"/"CP" (mask and colour image).
std::vector<uint8_t> WritePointer(const char *type, const Image &mask, const Image *color, int version,
                                  LONG xHot, LONG yHot);
// A bitmap array of whole single-image files, each for a display size (0, 0: 640 x 480).
struct ArrayEntry {
    LONG cxDisplay = 0, cyDisplay = 0;
    std::vector<uint8_t> file;
};
std::vector<uint8_t> WriteArray(const std::vector<ArrayEntry> &entries);

// The colour table a file of that bit count carries: the image's own entries, cut or padded
// with black to 2^bits; none for 24 bits (true-colour pels are their own colours).
std::vector<uint32_t> PaletteFor(const Image &img, int bits);
// Row length in bytes of packed pels (padded to 32 bits).
size_t RowBytes(LONG cx, int bitCount);
// Index of the palette entry nearest a colour.
size_t NearestIndex(const std::vector<uint32_t> &palette, uint32_t rgb);

}  // namespace pmbmp

#endif
