// Helpers of the control tests: class registration, direct key and mouse messages, and the
// comparison of window pictures with the reference PNGs under tests/fixtures/controls2.
#include "ctl2test.h"

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../../../platform/controls/mleint.h"

namespace ctl2test {

void ControlTest::SetUp() {
    WinTest::SetUp();
    pmctl::RegisterMleClass();
    pmctl::RegisterNotebookClass();
}

MRESULT Key(HWND hwnd, USHORT vk, USHORT ch, USHORT extra) {
    USHORT fs = (USHORT)((vk ? KC_VIRTUALKEY : 0) | (ch ? KC_CHAR : 0) | extra);
    return WinSendMsg(hwnd, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(ch, vk));
}

void Type(HWND hwnd, const std::string &text) {
    for (char c : text) {
        if (c == '\n')
            Key(hwnd, VK_NEWLINE, '\r');
        else
            Key(hwnd, 0, (UCHAR)c);
    }
}

MRESULT Mouse(HWND hwnd, ULONG msg, LONG x, LONG y, USHORT fsKC) {
    return WinSendMsg(hwnd, msg, MPFROM2SHORT(x, y), MPFROM2SHORT(HT_NORMAL, fsKC));
}

static std::string BuildDir() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
}

std::string SourceDir() {
    std::ifstream cache(BuildDir() + "/CMakeCache.txt");
    std::string line, key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (std::getline(cache, line))
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return ".";
}

::testing::AssertionResult MatchesReference(HWND hwnd, const std::string &name, double maxShare) {
    std::string outDir = BuildDir() + "/pictures";
    std::filesystem::create_directories(outDir);
    std::string out = outDir + "/" + name + ".png";
    if (!WinWriteWindowPNG(hwnd, out.c_str())) return ::testing::AssertionFailure() << "no picture of " << name;
    std::string ref = SourceDir() + "/tests/fixtures/controls2/" + name + ".png";
    const char *upd = std::getenv("QUILLET_UPDATE_PICTURES");
    if (upd && std::string(upd) == "1") std::filesystem::copy_file(out, ref, std::filesystem::copy_options::overwrite_existing);
    cairo_surface_t *a = cairo_image_surface_create_from_png(out.c_str());
    cairo_surface_t *b = cairo_image_surface_create_from_png(ref.c_str());
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (cairo_surface_status(b) != CAIRO_STATUS_SUCCESS) {
        result = ::testing::AssertionFailure() << "no reference picture " << ref;
    } else if (cairo_image_surface_get_width(a) != cairo_image_surface_get_width(b) ||
               cairo_image_surface_get_height(a) != cairo_image_surface_get_height(b)) {
        result = ::testing::AssertionFailure() << name << ": size differs from the reference";
    } else {
        int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
        int sa = cairo_image_surface_get_stride(a) / 4, sb = cairo_image_surface_get_stride(b) / 4;
        auto *pa = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(a));
        auto *pb = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(b));
        long bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t u = pa[(size_t)y * sa + x], v = pb[(size_t)y * sb + x];
                for (int sh : {0, 8, 16})
                    if (std::abs(int((u >> sh) & 255) - int((v >> sh) & 255)) > 64) {
                        ++bad;
                        break;
                    }
            }
        double share = double(bad) / (double(w) * h);
        if (share > maxShare)
            result = ::testing::AssertionFailure() << name << ": " << share * 100 << "% of the pels differ (see " << out << ")";
    }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return result;
}

}  // namespace ctl2test
