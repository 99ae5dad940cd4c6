// Message boxes until the window system draws them: the box goes to standard error and the
// first button of its set is the answer.
#include <pm/win.h>

#include <cstdio>

extern "C" ULONG WinMessageBox(HWND, HWND, PCSZ pszText, PCSZ pszCaption, ULONG, ULONG flStyle) {
    std::fprintf(stderr, "[%s]\n%s\n", pszCaption ? pszCaption : "", pszText ? pszText : "");
    switch (flStyle & 0x000F) {
    case MB_RETRYCANCEL: return MBID_RETRY;
    case MB_ABORTRETRYIGNORE: return MBID_ABORT;
    case MB_YESNO:
    case MB_YESNOCANCEL: return MBID_YES;
    case MB_CANCEL: return MBID_CANCEL;
    case MB_ENTER:
    case MB_ENTERCANCEL: return MBID_ENTER;
    default: return MBID_OK;
    }
}
