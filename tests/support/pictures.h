// Pictures in tests: a PNG the test wrote is compared with its reference under
// tests/fixtures/<folder>/ — a pel differs when a colour channel is off by more than 64, and at
// most maxShare of the pels may differ (fonts render a little differently on other hosts).
// QUILLET_UPDATE_PICTURES=1 makes the written picture the new reference.
#ifndef TESTS_SUPPORT_PICTURES_H
#define TESTS_SUPPORT_PICTURES_H

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

// Where tests write their pictures: <build>/pictures.
inline std::string PicturesDir() {
    auto dir = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "pictures";
    std::filesystem::create_directories(dir);
    return dir.string();
}

inline std::string TestSourceDir() { return QUILLET_SOURCE_DIR; }

inline ::testing::AssertionResult MatchesReferencePicture(const std::string &written, const std::string &folder,
                                                          const std::string &name, double maxShare) {
    std::string ref = TestSourceDir() + "/tests/fixtures/" + folder + "/" + name + ".png";
    const char *update = std::getenv("QUILLET_UPDATE_PICTURES");
    if (update && std::strcmp(update, "1") == 0) {
        std::filesystem::create_directories(std::filesystem::path(ref).parent_path());
        std::filesystem::copy_file(written, ref, std::filesystem::copy_options::overwrite_existing);
    }
    cairo_surface_t *a = cairo_image_surface_create_from_png(written.c_str());
    cairo_surface_t *b = cairo_image_surface_create_from_png(ref.c_str());
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (cairo_surface_status(a) != CAIRO_STATUS_SUCCESS) {
        result = ::testing::AssertionFailure() << "no picture " << written;
    } else if (cairo_surface_status(b) != CAIRO_STATUS_SUCCESS) {
        result = ::testing::AssertionFailure() << "no reference picture " << ref;
    } else if (cairo_image_surface_get_width(a) != cairo_image_surface_get_width(b) ||
               cairo_image_surface_get_height(a) != cairo_image_surface_get_height(b)) {
        result = ::testing::AssertionFailure() << name << ": the size differs from the reference; see " << written;
    } else {
        int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
        long bad = 0;
        for (int y = 0; y < h; ++y) {
            auto *ra = (const uint32_t *)(cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a));
            auto *rb = (const uint32_t *)(cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b));
            for (int x = 0; x < w; ++x)
                for (int sh : {0, 8, 16})
                    if (std::abs(int((ra[x] >> sh) & 255) - int((rb[x] >> sh) & 255)) > 64) {
                        ++bad;
                        break;
                    }
        }
        double share = double(bad) / (double(w) * h);
        if (share > maxShare)
            result = ::testing::AssertionFailure() << name << ": " << bad << " pels differ (" << share * 100
                                                   << "%); see " << written;
    }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return result;
}

#endif
