// Input helpers of the window tests (see ctlinput.h).
#include "support/ctlinput.h"

#include "../../platform/controls/mleint.h"

namespace ctlinput {

void ControlTest::SetUp() {
    // The base fixture's set-up runs first, then the two extra classes are registered.
    WinTest::SetUp();
    pmctl::RegisterMleClass();
    pmctl::RegisterNotebookClass();
}

MRESULT Key(HWND hwnd, USHORT vk, USHORT ch, USHORT extra) {
    // The flags follow from the arguments: VK_NEWLINE with '\r' sets both KC_VIRTUALKEY and
    // KC_CHAR, while a zero argument leaves its flag out.
    USHORT fs = (USHORT)((vk ? KC_VIRTUALKEY : 0) | (ch ? KC_CHAR : 0) | extra);
    return WinSendMsg(hwnd, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(ch, vk));
}

void Type(HWND hwnd, const std::string &text) {
    for (const char *p = text.c_str(); *p;) {
        // Stepping by WinNextChar keeps a multi-byte character whole.
        const char *next = WinNextChar(0, 0, 0, p);
        if (*p == '\n')
            Key(hwnd, VK_NEWLINE, '\r');
        else  // one message per character, whole (several bytes in code page 1208)
            WinSendMsg(hwnd, WM_CHAR, MPFROMSH2CH(KC_CHAR, 1, 0), WinCharMsgParam(p, (ULONG)(next - p), 0));
        p = next;
    }
}

MRESULT Mouse(HWND hwnd, ULONG msg, LONG x, LONG y, USHORT fsKC) {
    return WinSendMsg(hwnd, msg, MPFROM2SHORT(x, y), MPFROM2SHORT(HT_NORMAL, fsKC));
}

}  // namespace ctlinput

void InjectKey(USHORT vk, USHORT ch, USHORT extra) {
    USHORT fs = (USHORT)((vk ? KC_VIRTUALKEY : 0) | (ch ? KC_CHAR : 0) | extra);
    // This only queues the key: the test must dispatch messages before a window sees it.
    WinInjectKey(fs, 0, ch, vk);
}
