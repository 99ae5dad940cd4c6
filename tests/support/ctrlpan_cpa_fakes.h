/* Recording fakes of what the control panel's window calls in the control panel's other halves
 * (the subscription and group-list views, the group data worker), for the ctrlpan suite only:
 * the three views are plain trees with a few rows, the worker's requests are recorded. */
#ifndef TESTS_SUPPORT_CTRLPAN_CPA_FAKES_H
#define TESTS_SUPPORT_CTRLPAN_CPA_FAKES_H

#include <pm/os2def.h>

#include <vector>

struct CpaFakes {
    std::vector<ULONG> workerFlags; /* ThreadProcessGroupData's flags, in order */
    ULONG viewsCreated = 0;
};
CpaFakes &CpaFake();
void ResetCpaFakes();

#endif
