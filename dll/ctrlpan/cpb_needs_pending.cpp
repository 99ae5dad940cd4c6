/* Stand-ins for the parts of the control panel that the subscription and tree code calls and
 * that are not built yet: weak, so the real functions replace them at link time; each logs once
 * and fails. Delete a stand-in when its real function lands. */
#include "ctrlpan/cpb_needs.h"

#include "log/log.h"
#include "log/pending.h"

#include <atomic>

namespace {
void NotBuilt(std::atomic<bool> &logged, const char *function)
{
    if (!logged.exchange(true))
        LogOut(LOG_WARNING, "[CTRLPAN] %s: the control panel window is not built yet", function);
}
}  // namespace

#define PENDING(function)                                                                               \
    do {                                                                                                \
        static std::atomic<bool> logged{false};                                                         \
        NotBuilt(logged, function);                                                                     \
    } while (0)

extern "C" {

QUILLET_PENDING void FillBookComboBox(HWND)
{
    PENDING("FillBookComboBox");
}

QUILLET_PENDING void UpdateGroupTaskIcons(void)
{
    PENDING("UpdateGroupTaskIcons");
}

}  // extern "C"
