/* Stand-ins for the post window's neighbours until they are linked in: each logs that its
 * neighbour is not built yet and fails. */
#include "postwnd/posthooks.h"

#include "log/log.h"
#include "log/pending.h"
#include "msgbox/msgbox.h"

extern "C" QUILLET_PENDING MRESULT HandleMenuCommand(HWND, ULONG id)
{
    LogOut(LOG_ERROR, "[POSTWND] The control panel is not built yet: command %u not handled", (unsigned)id);
    return 0;
}
