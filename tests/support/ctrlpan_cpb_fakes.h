/* Recording fakes of the parts of the control panel that the subscription, tree and group data
 * code calls (the window's state, its view columns, the book combo box and the activity icons),
 * for the control panel's suite until the whole window is there. */
#ifndef TESTS_SUPPORT_CTRLPAN_CPB_FAKES_H
#define TESTS_SUPPORT_CTRLPAN_CPB_FAKES_H

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <pm/os2def.h>

struct CpbFakes {
    std::mutex lock;
    ULONG view = 0; /* what QueryControlPanelView answers */
    std::vector<std::pair<ULONG, LONG>> listServers;
    std::atomic<int> iconUpdates{0};
};
CpbFakes &CpbFake();
void ResetCpbFakes();

#endif
