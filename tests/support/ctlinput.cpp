// Input helpers of the window tests (see ctlinput.h).
#include "support/ctlinput.h"

#include "../../platform/controls/mleint.h"

namespace ctlinput {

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

}  // namespace ctlinput

void InjectKey(USHORT vk, USHORT ch, USHORT extra) {
    USHORT fs = (USHORT)((vk ? KC_VIRTUALKEY : 0) | (ch ? KC_CHAR : 0) | extra);
    WinInjectKey(fs, 0, ch, vk);
}
