// Shared pieces of the tests of the edit, notebook, dialog, help, DDE and drag facilities: the
// window fixture with the control classes registered, key and mouse helpers that talk to a
// window directly, and the comparison of a window's picture with a reference PNG.
#ifndef TESTS_UNIT_PLATFORM_CONTROLS2_CTL2TEST_H
#define TESTS_UNIT_PLATFORM_CONTROLS2_CTL2TEST_H

#include <string>

#include "../platform_win/winfixture.h"

namespace ctl2test {

// A window test whose classes include the multi-line edit and the notebook.
class ControlTest : public WinTest {
  protected:
    void SetUp() override;
};

// A key as the keyboard would send it (key-down) straight to the window.
MRESULT Key(HWND hwnd, USHORT vk, USHORT ch = 0, USHORT extraFlags = 0);
// Types a text, one character message per byte ('\n' as the Enter key).
void Type(HWND hwnd, const std::string &text);
// A pointer message at window coordinates.
MRESULT Mouse(HWND hwnd, ULONG msg, LONG x, LONG y, USHORT fsKC = 0);

// The source tree, from the build directory's CMakeCache.txt.
std::string SourceDir();

// Writes the window's picture to <build>/pictures/<name>.png and compares it with
// tests/fixtures/controls2/<name>.png: the share of pels that differ by more than 64 in a
// channel must stay below maxShare. QUILLET_UPDATE_PICTURES=1 replaces the reference.
::testing::AssertionResult MatchesReference(HWND hwnd, const std::string &name, double maxShare = 0.02);

}  // namespace ctl2test

#endif
