// Shared helpers of the GPI tests: a memory presentation space on a 24-bit bitmap, pel readback
// through GpiQueryBitmapBits, and comparison with the reference pictures.
#ifndef TESTS_UNIT_PLATFORM_GPI_GPITEST_H
#define TESTS_UNIT_PLATFORM_GPI_GPITEST_H

#include <pm/gpi.h>

#include <gtest/gtest.h>

#include "support/pictures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gpitest {

// A memory PS with a cx x cy bitmap selected, filled white.
class MemPS {
public:
    MemPS(LONG cx, LONG cy, USHORT bits = 24);
    ~MemPS();
    MemPS(const MemPS &) = delete;
    MemPS &operator=(const MemPS &) = delete;
    HPS hps() const { return hps_; }
    HBITMAP bitmap() const { return hbm_; }
    LONG cx() const { return cx_; }
    LONG cy() const { return cy_; }
    // 0xRRGGBB of a pel (window coordinates, y up).
    uint32_t Pel(LONG x, LONG y) const;
    std::vector<uint32_t> Pels() const;  // row 0 at the bottom
    void Fill(uint32_t rgb);
    // Number of pels that are not 'rgb'.
    int CountNot(uint32_t rgb) const;
    // Writes the bitmap as PNG (for people looking at a failing test).
    void SavePng(const std::string &path) const;

private:
    HDC hdc_ = 0;
    HPS hps_ = 0;
    HBITMAP hbm_ = 0;
    LONG cx_, cy_;
};

// Pels of a bitmap handle (row 0 at the bottom).
std::vector<uint32_t> BitmapPels(HBITMAP hbm, LONG *cx, LONG *cy);

// Writes the picture to the pictures directory and compares it with the reference PNG
// tests/fixtures/platform_gpi/<name>.png (see support/pictures.h).
::testing::AssertionResult MatchesReference(const MemPS &m, const std::string &name,
                                            double maxShare = kPictureShare);

}  // namespace gpitest

#endif
