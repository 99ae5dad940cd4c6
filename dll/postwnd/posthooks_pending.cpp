/* Stand-ins for the post window's neighbours until they are linked in: each logs that its
 * neighbour is not built yet and fails. */
#include "postwnd/posthooks.h"

#include "log/log.h"
#include "log/pending.h"
#include "msgbox/msgbox.h"

extern "C" QUILLET_PENDING void FillPostIdentity(PostWindowParams *params, struct _GroupHeaderData *)
{
    LogOut(LOG_ERROR, "[POSTWND] The group window is not built yet: no sender identity filled in");
    params->reEdit = 0;
}
