/* Stand-ins for the control panel's part of the article jobs until it is built: each logs one line
 * saying so and fails; the real functions (or a test's fakes) replace them at link time. */
#include "artwnd/wndhooks.h"

#include "log/log.h"
#include "log/pending.h"

static void Pending(const char *what)
{
    LogOut(LOG_DEBUG1, "[ARTWND] %s: the control panel is not built yet", what);
}

