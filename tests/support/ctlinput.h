// Input for window tests, as a person makes it: keys and pointer messages sent straight to a
// window, keys injected into the system queue, and a window fixture whose classes include the
// multi-line edit and the notebook.
#ifndef TESTS_SUPPORT_CTLINPUT_H
#define TESTS_SUPPORT_CTLINPUT_H

#include <string>

#include "support/winfixture.h"

namespace ctlinput {

// A window test whose classes include the multi-line edit and the notebook.
class ControlTest : public WinTest {
  protected:
    void SetUp() override;
};

// A key as the keyboard would send it (key-down) straight to the window.
MRESULT Key(HWND hwnd, USHORT vk, USHORT ch = 0, USHORT extraFlags = 0);
// Types a text, one character message per character of the process code page ('\n' as the
// Enter key).
void Type(HWND hwnd, const std::string &text);
// A pointer message at window coordinates.
MRESULT Mouse(HWND hwnd, ULONG msg, LONG x, LONG y, USHORT fsKC = 0);

}  // namespace ctlinput

// A key as the keyboard makes it (down only), into the system queue: it goes to the focus window.
void InjectKey(USHORT vk, USHORT ch = 0, USHORT extraFlags = 0);

#endif
