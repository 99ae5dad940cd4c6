// Picture comparison and pel probes (see pictures.h).
#include "support/pictures.h"

#include <cairo.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

// The name comes from the running program, so "unit_store" uses the folder "store"; a name without
// the prefix is used whole.
std::string TestFolder() {
    std::string name = std::filesystem::canonical("/proc/self/exe").filename().string();
    return name.rfind("unit_", 0) == 0 ? name.substr(5) : name;
}

std::string TestSourceDir() { return QUILLET_SOURCE_DIR; }

std::string FixturesDir(const std::string &folder) { return TestSourceDir() + "/tests/fixtures/" + folder; }

// Goes up two levels from the program: build/tests/unit_store gives build.
std::string BuildRootDir() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
}

// The folder is made on demand, so callers can write into the returned path at once.
std::string PicturesDir() {
    auto dir = std::filesystem::path(BuildRootDir()) / "pictures" / TestFolder();
    std::filesystem::create_directories(dir);
    return dir.string();
}

::testing::AssertionResult MatchesReferencePicture(const std::string &written, const std::string &folder,
                                                   const std::string &name, double maxShare) {
    std::string ref = FixturesDir(folder) + "/" + name + ".png";
    const char *update = std::getenv("QUILLET_UPDATE_PICTURES");
    // Only the value "1" switches updating on. The written picture then replaces the reference
    // before the comparison, which still runs, now against the fresh copy. A failing copy throws.
    if (update && std::strcmp(update, "1") == 0) {
        std::filesystem::create_directories(std::filesystem::path(ref).parent_path());
        std::filesystem::copy_file(written, ref, std::filesystem::copy_options::overwrite_existing);
    }
    // Cairo returns a surface object even when loading fails and reports the failure in its
    // status, so both can be queried and destroyed on every path below.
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
            // Rows are addressed by the stride, which may be larger than the width times four
            // bytes.
            auto *ra = (const uint32_t *)(cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a));
            auto *rb = (const uint32_t *)(cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b));
            // A pel counts once, however many of its three colour channels differ by more than the
            // tolerance. The top byte is not compared.
            for (int x = 0; x < w; ++x)
                for (int sh : {0, 8, 16})
                    if (std::abs(int((ra[x] >> sh) & 255) - int((rb[x] >> sh) & 255)) > kPelTolerance) {
                        ++bad;
                        break;
                    }
        }
        // In a picture of 100 by 50 pels, 10 differing ones give 10 / 5000 = 0.002, shown as 0.2%.
        // A share equal to maxShare still passes.
        double share = double(bad) / (double(w) * h);
        if (share > maxShare)
            result = ::testing::AssertionFailure() << name << ": " << bad << " pels differ (" << share * 100
                                                   << "%); see " << written;
    }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return result;
}

::testing::AssertionResult MatchesReferencePicture(const std::string &written, const std::string &name,
                                                   double maxShare) {
    return MatchesReferencePicture(written, TestFolder(), name, maxShare);
}

::testing::AssertionResult MatchesReferenceWindow(HWND hwnd, const std::string &name, double maxShare) {
    std::string out = PicturesDir() + "/" + name + ".png";
    /* Written aside and renamed into place, so that another run of the same suite beside this one
     * never finds the picture half written. */
    std::string part = out + "." + std::to_string(getpid());
    // The picture goes to a name with the process id first, so two runs do not write to the same
    // partial file.
    if (!WinWriteWindowPNG(hwnd, part.c_str())) return ::testing::AssertionFailure() << "no picture of " << name;
    std::error_code ec;
    std::filesystem::rename(part, out, ec);
    if (ec) return ::testing::AssertionFailure() << "no picture " << out << ": " << ec.message();
    return MatchesReferencePicture(out, name, maxShare);
}

// The object owns the surface until its destructor; a file that cannot be read shows up only as
// the failure value of At.
PngPicture::PngPicture(const std::string &png) : surface_(cairo_image_surface_create_from_png(png.c_str())) {}

PngPicture::~PngPicture() { cairo_surface_destroy(surface_); }

// The failure value 0xFF000000 cannot be mistaken for a colour, black included, because real pels
// are masked to their low 24 bits.
uint32_t PngPicture::At(int x, int yFromBottom) const {
    cairo_surface_t *s = surface_;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return 0xFF000000u;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (x < 0 || x >= w || yFromBottom < 0 || yFromBottom >= h) return 0xFF000000u;
    // The picture stores its top row first while y counts from the bottom: with a height of 100, y
    // 0 reads row 99 and y 99 reads row 0.
    auto *row = (const uint32_t *)(cairo_image_surface_get_data(s) + (h - 1 - yFromBottom) * cairo_image_surface_get_stride(s));
    return row[x] & 0xFFFFFF;
}

// Each call decodes the whole file; for many probes of one picture, keep a PngPicture instead.
uint32_t PngPel(const std::string &png, int x, int yFromBottom) { return PngPicture(png).At(x, yFromBottom); }

// Width and height keep their old values when the file cannot be read.
bool PngSize(const std::string &png, int &width, int &height) {
    cairo_surface_t *s = cairo_image_surface_create_from_png(png.c_str());
    bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        width = cairo_image_surface_get_width(s);
        height = cairo_image_surface_get_height(s);
    }
    cairo_surface_destroy(s);
    return ok;
}

// Counts the dark pels of each row from the top down. Blank rows above and below the letters are
// trimmed, those between them stay, and an entry without ink gives an empty list.
std::vector<int> EntryLetterRows(HWND entry, const std::string &png) {
    WinWriteWindowPNG(entry, png.c_str());
    const PngPicture pels(png);
    RECTL r;
    WinQueryWindowRect(entry, &r);
    std::vector<int> rows;
    // A margin is left out on each side so that the border is not counted as ink. With yTop 20 the
    // rows run from 17 down to 2.
    for (LONG y = r.yTop - 3; y >= 2; --y) {
        int ink = 0;
        for (LONG x = 4; x < r.xRight - 4; ++x) {
            uint32_t p = pels.At((int)x, (int)y);
            // Ink is a channel sum below 384: (127, 128, 128) counts with 383, (128, 128, 128)
            // does not. The failure value is excluded first, since its colour bits are zero and
            // would pass as black.
            if (p != 0xFF000000u && ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) < 3 * 0x80) ++ink;
        }
        rows.push_back(ink);
    }
    while (!rows.empty() && rows.back() == 0) rows.pop_back();
    rows.erase(rows.begin(), std::find_if(rows.begin(), rows.end(), [](int n) { return n != 0; }));
    return rows;
}
