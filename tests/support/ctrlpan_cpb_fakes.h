/* Recording fakes of the parts of the control panel that the subscription, tree and group data
 * code calls in the dialogs and activity icons (the book combo box, the icons), for the control
 * panel's suites until those are there. */
#ifndef TESTS_SUPPORT_CTRLPAN_CPB_FAKES_H
#define TESTS_SUPPORT_CTRLPAN_CPB_FAKES_H

#include <atomic>
#include <mutex>

#include <pm/os2def.h>

struct CpbFakes {
    std::mutex lock;
    std::atomic<int> iconUpdates{0};
};
CpbFakes &CpbFake();
void ResetCpbFakes();

#endif
