// Helpers of the control tests: class registration, direct key and mouse messages, and the
// comparison of window pictures with the reference PNGs under tests/fixtures/controls2.
#include "ctl2test.h"

#include "support/pictures.h"

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../../../platform/controls/mleint.h"

namespace ctl2test {

// A derived fixture that overrides this must call it, or these registrations are skipped.
void ControlTest::SetUp() {
    WinTest::SetUp();
    pmctl::RegisterMleClass();
    pmctl::RegisterNotebookClass();
}

MRESULT Key(HWND hwnd, USHORT vk, USHORT ch, USHORT extra) {
    // Zero means absent: vk 0 with 'a' gives KC_CHAR alone, while VK_NEWLINE with '\r' sets both
    // flags.
    USHORT fs = (USHORT)((vk ? KC_VIRTUALKEY : 0) | (ch ? KC_CHAR : 0) | extra);
    return WinSendMsg(hwnd, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(ch, vk));
}

void Type(HWND hwnd, const std::string &text) {
    // The UCHAR cast keeps a byte such as 0xC3 at 0x00C3; a signed char would widen to 0xFFC3.
    for (char c : text) {
        if (c == '\n')
            Key(hwnd, VK_NEWLINE, '\r');
        else
            Key(hwnd, 0, (UCHAR)c);
    }
}

MRESULT Mouse(HWND hwnd, ULONG msg, LONG x, LONG y, USHORT fsKC) {
    // Sent, not posted, so the window has handled the message on return; HT_NORMAL stands in for a
    // hit test.
    return WinSendMsg(hwnd, msg, MPFROM2SHORT(x, y), MPFROM2SHORT(HT_NORMAL, fsKC));
}



std::string SourceDir() { return TestSourceDir(); }

::testing::AssertionResult MatchesReference(HWND hwnd, const std::string &name, double maxShare) {
    std::string out = PicturesDir() + "/" + name + ".png";
    // Without a written picture there is nothing to compare, so the failure names it here.
    if (!WinWriteWindowPNG(hwnd, out.c_str())) return ::testing::AssertionFailure() << "no picture of " << name;
    return MatchesReferencePicture(out, "controls2", name, maxShare);
}

}  // namespace ctl2test
