// Reader and writer of OS/2 bitmap files. Layouts (little-endian):
//   file header v1 (BITMAPFILEHEADER, 26 bytes): type u16, cbSize u32, xHotspot i16, yHotspot i16,
//     offBits u32, then the 12-byte information header (cbFix u32 = 12, cx u16, cy u16, planes
//     u16, bit count u16) and 3-byte colour entries (blue, green, red).
//   file header v2 (BITMAPFILEHEADER2, 14 + cbFix bytes): the same first 14 bytes, then an
//     information header of cbFix = 16 to 64 bytes (cbFix u32, cx u32, cy u32, planes u16,
//     bit count u16, compression u32, image size u32, ... colours used u32 at 32) and 4-byte
//     colour entries (blue, green, red, 0).
//   "CI"/"CP": two file headers in a row (the 1-bit AND/XOR mask pair, then the colour image),
//     each followed by its colour table; "IC"/"PT": the mask pair only; "BA": a chain of
//     array headers (type u16, cbSize u32, offNext u32, cxDisplay u16, cyDisplay u16) each
//     followed by a file header. offBits and offNext are offsets from the start of the file.
//   Pels: rows from the bottom up, each padded to 32 bits; 1, 4, 8 or 24 bits per pel.
#include "bmpfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pmbmp {

namespace {

uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
}

bool IsType(const uint8_t *p, const char *t) { return p[0] == uint8_t(t[0]) && p[1] == uint8_t(t[1]); }

const LONG kMaxSide = 32768;

struct Header {
    size_t at = 0;          // offset of the file header
    size_t end = 0;         // offset just behind the colour table
    USHORT version = 2;
    LONG cx = 0, cy = 0;
    int bits = 0;           // planes x bit count
    int planes = 1, bitCount = 0;
    uint32_t offBits = 0;
    LONG xHot = 0, yHot = 0;
    std::vector<uint32_t> palette;
};

// Reads the file header at 'at' (its type already checked by the caller).
LONG ReadHeader(const uint8_t *d, size_t size, size_t at, Header &h) {
    if (at > size || size - at < 18) return BMF_ERROR_TRUNCATED;
    h.at = at;
    h.xHot = int16_t(U16(d + at + 6));
    h.yHot = int16_t(U16(d + at + 8));
    h.offBits = U32(d + at + 10);
    uint32_t cbFix = U32(d + at + 14);
    size_t info = at + 14;
    uint32_t colorsUsed = 0;
    if (cbFix == 12) {
        if (size - info < 12) return BMF_ERROR_TRUNCATED;
        h.version = 1;
        h.cx = U16(d + info + 4);
        h.cy = U16(d + info + 6);
        h.planes = U16(d + info + 8);
        h.bitCount = U16(d + info + 10);
    } else if (cbFix >= 16 && cbFix <= 64) {
        if (size - info < cbFix) return BMF_ERROR_TRUNCATED;
        h.version = 2;
        uint32_t cx = U32(d + info + 4), cy = U32(d + info + 8);
        if (cx > uint32_t(kMaxSide) || cy > uint32_t(kMaxSide)) return BMF_ERROR_HEADER;
        h.cx = LONG(cx);
        h.cy = LONG(cy);
        h.planes = U16(d + info + 12);
        h.bitCount = U16(d + info + 14);
        if (cbFix >= 20 && U32(d + info + 16) != BCA_UNCOMP) return BMF_ERROR_UNSUPPORTED;
        if (cbFix >= 36) colorsUsed = U32(d + info + 32);
    } else {
        return BMF_ERROR_HEADER;
    }
    if (h.cx <= 0 || h.cy <= 0 || h.cx > kMaxSide || h.cy > kMaxSide) return BMF_ERROR_HEADER;
    if (h.planes < 1 || h.planes > 24 || h.bitCount < 1 || h.bitCount > 24) return BMF_ERROR_HEADER;
    h.bits = h.planes * h.bitCount;
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24) return BMF_ERROR_HEADER;
    size_t table = info + cbFix;
    if (h.bits <= 8) {
        size_t n = size_t(1) << h.bits;
        if (h.version == 2 && colorsUsed > 0 && colorsUsed < n) n = colorsUsed;
        size_t entry = h.version == 1 ? 3 : 4;
        if (table > size || (size - table) / entry < n) return BMF_ERROR_TRUNCATED;
        h.palette.resize(n);
        for (size_t i = 0; i < n; i++) {
            const uint8_t *e = d + table + i * entry;
            h.palette[i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
        }
        h.end = table + n * entry;
    } else {
        h.end = table;
    }
    return BMF_OK;
}

LONG ReadBits(const uint8_t *d, size_t size, const Header &h, Image &img) {
    size_t row = RowBytes(h.cx, h.bits);
    uint64_t need = uint64_t(row) * uint64_t(h.cy);
    if (h.offBits > size || need > size - h.offBits) return BMF_ERROR_TRUNCATED;
    img.cx = h.cx;
    img.cy = h.cy;
    img.bitCount = USHORT(h.bits);
    img.palette = h.palette;
    img.pixels.assign(size_t(h.cx) * size_t(h.cy), 0);
    for (LONG y = 0; y < h.cy; y++) {
        const uint8_t *r = d + h.offBits + size_t(y) * row;
        uint32_t *out = &img.pixels[size_t(y) * size_t(h.cx)];
        for (LONG x = 0; x < h.cx; x++) {
            uint32_t v;
            switch (h.bits) {
            case 1: v = (r[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: v = (r[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            case 8: v = r[x]; break;
            default: {
                const uint8_t *p = r + size_t(x) * 3;
                out[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                continue;
            }
            }
            out[x] = v < img.palette.size() ? img.palette[v] : 0;
        }
    }
    return BMF_OK;
}

bool PointerType(const uint8_t *p) { return IsType(p, "IC") || IsType(p, "PT"); }
bool ColorPointerType(const uint8_t *p) { return IsType(p, "CI") || IsType(p, "CP"); }

// One image (a "BM", "IC", "PT", "CI" or "CP" at 'at').
LONG ReadSingle(const uint8_t *d, size_t size, size_t at, FileImage &out) {
    if (at > size || size - at < 2) return BMF_ERROR_TRUNCATED;
    const uint8_t *t = d + at;
    if (!IsType(t, "BM") && !PointerType(t) && !ColorPointerType(t)) return BMF_ERROR_TYPE;
    out.type.assign(reinterpret_cast<const char *>(t), 2);
    Header h;
    if (LONG rc = ReadHeader(d, size, at, h)) return rc;
    out.version = h.version;
    out.xHot = h.xHot;
    out.yHot = h.yHot;
    if (!IsType(t, "BM") && (h.bits != 1 || h.cy % 2)) return BMF_ERROR_HEADER;
    if (LONG rc = ReadBits(d, size, h, out.bitmap)) return rc;
    if (ColorPointerType(t)) {
        if (h.end > size || size - h.end < 2) return BMF_ERROR_TRUNCATED;
        if (!ColorPointerType(d + h.end)) return BMF_ERROR_TYPE;
        Header c;
        if (LONG rc = ReadHeader(d, size, h.end, c)) return rc;
        if (c.cx != h.cx || c.cy * 2 != h.cy) return BMF_ERROR_HEADER;
        if (LONG rc = ReadBits(d, size, c, out.color)) return rc;
        out.hasColor = true;
    }
    return BMF_OK;
}

}  // namespace

size_t RowBytes(LONG cx, int bitCount) { return (size_t(cx) * size_t(bitCount) + 31) / 32 * 4; }

size_t NearestIndex(const std::vector<uint32_t> &pal, uint32_t rgb) {
    size_t best = 0;
    long bestD = -1;
    for (size_t i = 0; i < pal.size(); i++) {
        long dr = long((pal[i] >> 16) & 255) - long((rgb >> 16) & 255);
        long dg = long((pal[i] >> 8) & 255) - long((rgb >> 8) & 255);
        long db = long(pal[i] & 255) - long(rgb & 255);
        long dd = dr * dr + dg * dg + db * db;
        if (bestD < 0 || dd < bestD) bestD = dd, best = i;
        if (dd == 0) break;
    }
    return best;
}

LONG Parse(const uint8_t *d, size_t size, const Display &disp, FileImage &out) {
    out = FileImage{};
    if (!d || size < 2) return BMF_ERROR_TRUNCATED;
    if (!IsType(d, "BA")) return ReadSingle(d, size, 0, out);

    // Walk the array; offsets must move forward so that a file cannot make us loop.
    size_t at = 0, best = 0;
    bool haveBest = false;
    LONG bestColors = 0, bestDist = 0;
    for (int guard = 0;; guard++) {
        if (guard > 4096) return BMF_ERROR_LOOP;
        if (at > size || size - at < 14 + 18) return BMF_ERROR_TRUNCATED;
        if (!IsType(d + at, "BA")) return BMF_ERROR_TYPE;
        uint32_t next = U32(d + at + 6);
        LONG cxd = U16(d + at + 10), cyd = U16(d + at + 12);
        if (cxd == 0 && cyd == 0) cxd = 640, cyd = 480;
        Header h;
        const uint8_t *t = d + at + 14;
        if (!IsType(t, "BM") && !PointerType(t) && !ColorPointerType(t)) return BMF_ERROR_TYPE;
        if (LONG rc = ReadHeader(d, size, at + 14, h)) return rc;
        LONG colors = h.bits >= 24 ? 16777216 : (1L << h.bits);
        LONG dist = std::labs(cxd - disp.cx) + std::labs(cyd - disp.cy);
        if (colors == disp.colors && dist == 0) {
            best = at + 14, haveBest = true;
            break;
        }
        bool lower = colors > std::min(bestColors, disp.colors) && colors < std::max(bestColors, disp.colors);
        if (!haveBest || dist < bestDist || lower) {
            best = at + 14, haveBest = true;
            bestColors = colors, bestDist = dist;
        }
        if (next == 0) break;
        if (next <= at) return BMF_ERROR_LOOP;
        at = next;
    }
    return ReadSingle(d, size, best, out);
}

// ---- Writing ----------------------------------------------------------------------------

std::vector<uint32_t> PaletteFor(const Image &img, int bits) {
    if (bits != 1 && bits != 4 && bits != 8) return {};  // true colour: the pels are the colours
    std::vector<uint32_t> pal = img.palette;
    size_t n = size_t(1) << bits;
    if (pal.size() > n) pal.resize(n);
    if (pal.empty()) pal.push_back(0);
    pal.resize(n, 0);
    return pal;
}

namespace {

size_t HeaderSize(int version) { return version == 1 ? 26 : 78; }

// Appends a file header of the given type, the information header and colour table at the end
// of 'out'; offBits is filled in later by the caller at 'at + 10'.
size_t AppendHeader(std::vector<uint8_t> &out, const char *type, LONG cx, LONG cy, int bits,
                    const std::vector<uint32_t> &pal, int version, LONG xHot, LONG yHot) {
    size_t at = out.size();
    size_t hs = HeaderSize(version);
    out.resize(at + hs, 0);
    out[at] = uint8_t(type[0]);
    out[at + 1] = uint8_t(type[1]);
    Put32(out, at + 2, uint32_t(hs));
    Put16(out, at + 6, uint32_t(xHot));
    Put16(out, at + 8, uint32_t(yHot));
    if (version == 1) {
        Put32(out, at + 14, 12);
        Put16(out, at + 18, uint32_t(cx));
        Put16(out, at + 20, uint32_t(cy));
        Put16(out, at + 22, 1);
        Put16(out, at + 24, uint32_t(bits));
    } else {
        Put32(out, at + 14, 64);
        Put32(out, at + 18, uint32_t(cx));
        Put32(out, at + 22, uint32_t(cy));
        Put16(out, at + 26, 1);
        Put16(out, at + 28, uint32_t(bits));
    }
    if (bits <= 8) {
        for (uint32_t c : pal) {
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
            out.push_back(uint8_t(c >> 16));
            if (version != 1) out.push_back(0);
        }
    }
    return at;
}

void AppendBits(std::vector<uint8_t> &out, const Image &img, int bits, const std::vector<uint32_t> &pal) {
    size_t row = RowBytes(img.cx, bits);
    size_t base = out.size();
    out.resize(base + row * size_t(img.cy), 0);
    for (LONG y = 0; y < img.cy; y++) {
        uint8_t *r = &out[base + size_t(y) * row];
        for (LONG x = 0; x < img.cx; x++) {
            uint32_t c = img.At(x, y) & 0xFFFFFF;
            if (bits == 24) {
                r[x * 3] = uint8_t(c);
                r[x * 3 + 1] = uint8_t(c >> 8);
                r[x * 3 + 2] = uint8_t(c >> 16);
                continue;
            }
            uint32_t v = uint32_t(NearestIndex(pal, c));
            if (bits == 1) r[x >> 3] |= uint8_t((v & 1) << (7 - (x & 7)));
            else if (bits == 4) r[x >> 1] |= uint8_t((v & 15) << ((x & 1) ? 0 : 4));
            else r[x] = uint8_t(v);
        }
    }
}

int BitsOf(const Image &img) {
    int b = img.bitCount;
    return (b == 1 || b == 4 || b == 8) ? b : 24;
}

}  // namespace

std::vector<uint8_t> WriteBitmap(const Image &img, int version) {
    std::vector<uint8_t> out;
    int bits = BitsOf(img);
    auto pal = PaletteFor(img, bits);
    size_t at = AppendHeader(out, "BM", img.cx, img.cy, bits, pal, version, 0, 0);
    Put32(out, at + 10, uint32_t(out.size()));
    AppendBits(out, img, bits, pal);
    return out;
}

std::vector<uint8_t> WritePointer(const char *type, const Image &mask, const Image *color, int version,
                                  LONG xHot, LONG yHot) {
    std::vector<uint8_t> out;
    auto mpal = PaletteFor(mask, 1);
    if (mask.palette.size() < 2) mpal = {0x000000, 0xFFFFFF};
    size_t m = AppendHeader(out, type, mask.cx, mask.cy, 1, mpal, version, xHot, yHot);
    size_t c = 0;
    int cbits = 0;
    std::vector<uint32_t> cpal;
    if (color) {
        cbits = BitsOf(*color);
        cpal = PaletteFor(*color, cbits);
        c = AppendHeader(out, type, color->cx, color->cy, cbits, cpal, version, xHot, yHot);
    }
    Put32(out, m + 10, uint32_t(out.size()));
    Image mk = mask;
    mk.palette = mpal;
    AppendBits(out, mk, 1, mpal);
    if (color) {
        Put32(out, c + 10, uint32_t(out.size()));
        AppendBits(out, *color, cbits, cpal);
    }
    return out;
}

std::vector<uint8_t> WriteArray(const std::vector<ArrayEntry> &entries) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < entries.size(); i++) {
        const auto &f = entries[i];
        size_t at = out.size();
        out.resize(at + 14, 0);
        out[at] = 'B';
        out[at + 1] = 'A';
        Put32(out, at + 2, 14 + 26);
        Put16(out, at + 10, uint32_t(f.cxDisplay));
        Put16(out, at + 12, uint32_t(f.cyDisplay));
        // The embedded file's offsets are relative to its own start: move them.
        size_t base = out.size();
        out.insert(out.end(), f.file.begin(), f.file.end());
        if (f.file.size() >= 14) {
            Put32(out, base + 10, U32(&f.file[10]) + uint32_t(base));
            // A second header (colour icons) follows the first one's colour table.
            uint32_t cbFix = U32(&f.file[14]);
            if (f.file.size() > 18 && (IsType(f.file.data(), "CI") || IsType(f.file.data(), "CP"))) {
                size_t second = 14 + cbFix + (cbFix == 12 ? 6 : 8);
                if (second + 14 <= f.file.size())
                    Put32(out, base + second + 10, U32(&f.file[second + 10]) + uint32_t(base));
            }
        }
        if (i + 1 < entries.size()) Put32(out, at + 6, uint32_t(out.size()));
    }
    return out;
}

}  // namespace pmbmp
