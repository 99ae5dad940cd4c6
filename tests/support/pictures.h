// Pictures in tests: a PNG the test wrote is compared with its reference under
// tests/fixtures/<test folder>/ — a pel differs when a colour channel is off by more than
// kPelTolerance, and at most maxShare of the pels may differ. Every test program draws with the
// pinned test fonts (tests/support/fonts.conf), so a picture is the same on every machine and the
// tolerance only absorbs small differences of antialiasing between library versions: a different
// font face moves 1 to 14 % of the pels of the pictures kept here.
// QUILLET_UPDATE_PICTURES=1 makes the written picture the new reference. Pictures are written to
// <build>/pictures/<test folder>/ for people to look at. Pel probes read single pels back from a
// PNG.
#ifndef TESTS_SUPPORT_PICTURES_H
#define TESTS_SUPPORT_PICTURES_H

#include <gtest/gtest.h>
#include <pm/win.h>

#include <cstdint>
#include <string>
#include <vector>

// The test folder of this program: unit_<folder> tests tests/unit/<folder>.
std::string TestFolder();
// The source tree.
std::string TestSourceDir();
constexpr int kPelTolerance = 32;
constexpr double kPictureShare = 0.0025;

// <source>/tests/fixtures/<folder>.
std::string FixturesDir(const std::string &folder = TestFolder());
// Where this program writes its pictures (made on first use).
std::string PicturesDir();
// The build directory (its tests/ holds the test programs, tools/ the tools).
std::string BuildRootDir();

// Compares the PNG 'written' with tests/fixtures/<folder>/<name>.png.
::testing::AssertionResult MatchesReferencePicture(const std::string &written, const std::string &folder,
                                                   const std::string &name, double maxShare = kPictureShare);
// The same with this program's own folder.
::testing::AssertionResult MatchesReferencePicture(const std::string &written, const std::string &name,
                                                   double maxShare = kPictureShare);
// Writes the window's picture to PicturesDir()/<name>.png and compares it with the reference.
::testing::AssertionResult MatchesReferenceWindow(HWND hwnd, const std::string &name,
                                                  double maxShare = kPictureShare);

// 0xRRGGBB of the pel at x and y (counted from the bottom row, as window coordinates are) of a
// PNG; 0xFF000000 when the file cannot be read or the pel is outside.
uint32_t PngPel(const std::string &png, int x, int yFromBottom);
// A PNG read once for the many pels a test looks at (PngPel reads the file for each).
class PngPicture {
  public:
    explicit PngPicture(const std::string &png);
    ~PngPicture();
    PngPicture(const PngPicture &) = delete;
    PngPicture &operator=(const PngPicture &) = delete;
    // As PngPel.
    uint32_t At(int x, int yFromBottom) const;

  private:
    struct _cairo_surface *surface_;
};
// The width and height of a PNG in pels; false when it cannot be read.
bool PngSize(const std::string &png, int &width, int &height);
// The letters' ink inside an entry field's border, row by row from the top, without the empty rows
// above and below them (the field's picture is written to png): a field that cuts its letters
// shows fewer or thinner rows than the same text in a taller field.
std::vector<int> EntryLetterRows(HWND entry, const std::string &png);

// The headless desktop at another resolution for a test's span (96 dpi again afterwards).
struct ScopedDesktopResolution {
    explicit ScopedDesktopResolution(LONG dpi) { ok = WinSetDesktopResolution(dpi) != FALSE; }
    ~ScopedDesktopResolution() { WinSetDesktopResolution(96); }
    ScopedDesktopResolution(const ScopedDesktopResolution &) = delete;
    ScopedDesktopResolution &operator=(const ScopedDesktopResolution &) = delete;
    bool ok;
};

#endif
