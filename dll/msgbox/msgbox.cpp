// The one road by which the core services show a message box, so that a test (or, later, a
// scripted user) can see and answer every box.
#include "msgbox/msgbox.h"

#include <pm/gpi.h>
#include <pm/kernel.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "hdl/hdl.h"

static std::atomic<BoxHook> g_hook{nullptr};

extern "C" void SetBoxHook(BoxHook hook) { g_hook.store(hook); }

extern "C" ULONG ShowOwnedBox(HWND owner, PCSZ text, PCSZ title, ULONG style) {
    // A box waits for the user: never while holding a lock that another thread's windows need
    // (checked in debug builds, also when a test answers the box).
    DosCheckNoSendMutex("a message box", 0);
    if (BoxHook hook = g_hook.load()) return hook(text, title, style);
    return WinMessageBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, text, title, 0, style);
}

extern "C" ULONG ShowDesktopBox(PCSZ text, PCSZ title, ULONG style) {
    return ShowOwnedBox(HWND_DESKTOP, text, title, style);
}

extern "C" ULONG MessageBox(HWND owner, PCSZ text, ULONG style) {
    return ShowOwnedBox(owner, text, "quillet Message", style);
}

// A message of the library's string table (at most 512 bytes).
static void LoadMessage(ULONG stringId, char (&text)[513]) {
    text[0] = 0;
    WinLoadString(NULLHANDLE, NULLHANDLE, stringId, sizeof text, text);
}

extern "C" ULONG QueryResponse(HWND owner, PCSZ caption, ULONG stringId) {
    char text[513];
    LoadMessage(stringId, text);
    return ShowOwnedBox(owner, text, caption, MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE);
}

extern "C" ULONG ReportError(HWND owner, PCSZ caption, ULONG stringId) {
    char text[513];
    LoadMessage(stringId, text);
    return ShowOwnedBox(owner, text, caption, MB_OK | MB_WARNING | MB_MOVEABLE);
}

extern "C" ULONG ShowErrorBox(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return ShowOwnedBox(hdlQueryClient(), text, "Quillet Error", MB_OK | MB_WARNING | MB_MOVEABLE);
}
