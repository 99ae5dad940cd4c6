// Helpers of the GPI tests (see gpitest.h).
#include "gpitest.h"

#include "support/pictures.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>


namespace gpitest {

// Builds the chain that drawing needs: a memory DC, a PS associated with it, then a bitmap
// selected into that PS. The final Fill gives tests a white start and also leaves the default
// colour table in force.
MemPS::MemPS(LONG cx, LONG cy, USHORT bits) : cx_(cx), cy_(cy) {
    hdc_ = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{cx, cy};
    hps_ = GpiCreatePS(0, hdc_, &sz, PU_PELS | GPIA_ASSOC);
    BITMAPINFOHEADER2 h{};
    // 16 bytes cover just the fields set here: three of 4 bytes (cbFix, cx, cy) and two of 2
    // bytes.
    h.cbFix = 16;
    h.cx = ULONG(cx);
    h.cy = ULONG(cy);
    h.cPlanes = 1;
    h.cBitCount = bits;
    hbm_ = GpiCreateBitmap(hps_, &h, 0, nullptr, nullptr);
    GpiSetBitmap(hps_, hbm_);
    Fill(0xFFFFFF);
}

// The bitmap has to be deselected first, because deleting it fails while it is still selected. The
// rest is released in reverse order of creation.
MemPS::~MemPS() {
    GpiSetBitmap(hps_, 0);
    GpiDeleteBitmap(hbm_);
    GpiDestroyPS(hps_);
    DevCloseDC(hdc_);
}

// RGB mode lets any 24-bit value be used as it is. Afterwards the table is reset to the default,
// not to what it was before, so a test that loads its own table must do so after calling Fill.
void MemPS::Fill(uint32_t rgb) {
    GpiCreateLogColorTable(hps_, 0, LCOLF_RGB, 0, 0, nullptr);
    RECTL r{0, 0, cx_, cy_};
    WinFillRect(hps_, &r, LONG(rgb));
    GpiCreateLogColorTable(hps_, LCOL_RESET, LCOLF_DEFAULT, 0, 0, nullptr);
}

// Returns cx_ * cy_ values, bottom row first, so pel (x, y) is at index y * cx_ + x.
std::vector<uint32_t> MemPS::Pels() const {
    // Rows of 24-bit data are padded to a multiple of 4 bytes: 5 pels take 15 bytes and occupy 16.
    std::vector<uint8_t> buf(size_t((cx_ * 3 + 3) / 4 * 4) * size_t(cy_));
    std::vector<uint8_t> info(sizeof(BITMAPINFO2) + 256 * 4, 0);
    auto *bmi = reinterpret_cast<PBITMAPINFO2>(info.data());
    bmi->cbFix = 16;
    bmi->cPlanes = 1;
    bmi->cBitCount = 24;
    GpiQueryBitmapBits(hps_, 0, cy_, buf.data(), bmi);
    std::vector<uint32_t> out(size_t(cx_) * size_t(cy_));
    size_t rb = size_t((cx_ * 3 + 3) / 4 * 4);
    for (LONG y = 0; y < cy_; y++)
        for (LONG x = 0; x < cx_; x++) {
            const uint8_t *p = &buf[size_t(y) * rb + size_t(x) * 3];
            // The bytes are stored blue, green, red: 99 66 33 in hex becomes 0x336699.
            out[size_t(y) * cx_ + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    return out;
}

// Reads back the whole bitmap for each call and does not check the range, so x and y must lie
// inside the bitmap.
uint32_t MemPS::Pel(LONG x, LONG y) const { return Pels()[size_t(y) * cx_ + x]; }

int MemPS::CountNot(uint32_t rgb) const {
    int n = 0;
    for (uint32_t p : Pels()) n += p != rgb;
    return n;
}

void MemPS::SavePng(const std::string &path) const {
    auto px = Pels();
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(cx_), int(cy_));
    // Cairo requires a flush before its pixel memory is accessed directly, and mark_dirty after it
    // has been changed.
    cairo_surface_flush(s);
    auto *d = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(s));
    int stride = cairo_image_surface_get_stride(s) / 4;
    // Cairo stores the top row first while Pels starts at the bottom, so the rows are flipped: y =
    // 0 goes to row cy_ - 1.
    for (LONG y = 0; y < cy_; y++)
        for (LONG x = 0; x < cx_; x++) d[size_t(cy_ - 1 - y) * stride + x] = px[size_t(y) * cx_ + x];
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// Reads a bitmap through a temporary DC and PS of its own, in the same order and format as
// MemPS::Pels. The bitmap is only deselected at the end, not deleted, so it stays with the caller.
// Either size pointer may be null.
std::vector<uint32_t> BitmapPels(HBITMAP hbm, LONG *pcx, LONG *pcy) {
    BITMAPINFOHEADER2 h{};
    h.cbFix = 16;
    GpiQueryBitmapInfoHeader(hbm, &h);
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{0, 0};
    HPS hps = GpiCreatePS(0, hdc, &sz, PU_PELS | GPIA_ASSOC);
    GpiSetBitmap(hps, hbm);
    LONG cx = LONG(h.cx), cy = LONG(h.cy);
    size_t rb = size_t((cx * 3 + 3) / 4 * 4);
    std::vector<uint8_t> buf(rb * size_t(cy));
    std::vector<uint8_t> info(sizeof(BITMAPINFO2) + 256 * 4, 0);
    auto *bmi = reinterpret_cast<PBITMAPINFO2>(info.data());
    bmi->cbFix = 16;
    bmi->cPlanes = 1;
    bmi->cBitCount = 24;
    GpiQueryBitmapBits(hps, 0, cy, buf.data(), bmi);
    GpiSetBitmap(hps, 0);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
    std::vector<uint32_t> out(size_t(cx) * size_t(cy));
    for (LONG y = 0; y < cy; y++)
        for (LONG x = 0; x < cx; x++) {
            const uint8_t *p = &buf[size_t(y) * rb + size_t(x) * 3];
            out[size_t(y) * cx + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    if (pcx) *pcx = cx;
    if (pcy) *pcy = cy;
    return out;
}

::testing::AssertionResult MatchesReference(const MemPS &m, const std::string &name, double maxShare) {
    std::string out = PicturesDir() + "/" + name + ".png";
    // The picture has to be on disk before the comparison, which is given its path and not the
    // pels.
    m.SavePng(out);
    return MatchesReferencePicture(out, name, maxShare);
}

}  // namespace gpitest
