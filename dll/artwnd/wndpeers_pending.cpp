/* Stand-ins for the group window's neighbours until they are built: each logs one line saying
 * so and fails; the real functions (or a test's fakes) replace them at link time. */
#include "artwnd/wndpeers.h"

#include "log/log.h"
#include "log/pending.h"
#include "msgbox/msgbox.h"

extern "C" QUILLET_PENDING ULONG PrintGroupArticles(HWND groupClient)
{
    LogOut(LOG_ERROR, "[ARTWND] Printing is not built yet");
    ShowOwnedBox(groupClient, "Printing is not available.", "Sorry", MB_OK | MB_WARNING | MB_MOVEABLE);
    return 0;
}
