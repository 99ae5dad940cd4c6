/* Stand-ins for the group window's neighbours until they are built: each logs one line saying
 * so and fails; the real functions (or a test's fakes) replace them at link time. */
#include "artwnd/wndpeers.h"

#include "log/log.h"
#include "log/pending.h"

extern "C" QUILLET_PENDING ULONG FocusControlPanelView(void)
{
    LogOut(LOG_DEBUG1, "[ARTWND] FocusControlPanelView: the control panel is not built yet");
    return 0;
}

extern "C" QUILLET_PENDING ULONG PostGroupWindowClosed(void)
{
    LogOut(LOG_DEBUG1, "[ARTWND] PostGroupWindowClosed: the control panel is not built yet");
    return 0;
}

extern "C" QUILLET_PENDING MRESULT HandleMenuCommand(HWND, ULONG command)
{
    LogOut(LOG_DEBUG1, "[ARTWND] HandleMenuCommand %lu: the control panel is not built yet", (unsigned long)command);
    return 0;
}
