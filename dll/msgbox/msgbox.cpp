// The one road by which the core services show a message box, so that a test (or, later, a
// scripted user) can see and answer every box.
#include "msgbox/msgbox.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

static std::atomic<BoxHook> g_hook{nullptr};

extern "C" void SetBoxHook(BoxHook hook) { g_hook.store(hook); }

extern "C" ULONG ShowDesktopBox(PCSZ text, PCSZ title, ULONG style) {
    if (BoxHook hook = g_hook.load()) return hook(text, title, style);
    return WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, title, 0, style);
}

extern "C" ULONG ShowErrorBox(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return ShowDesktopBox(text, "Quillet Error", MB_OK | MB_WARNING | MB_MOVEABLE);
}
