/* Recording fakes of what the control panel's window calls in the control panel's other halves
 * (the subscription and group-list views, the group data worker, the commands), for the ctrlpan
 * suite only: the three views are plain trees with a few rows, the worker's requests are recorded,
 * and the commands are recorded and then do what the real handler does with views and servers. */
#ifndef TESTS_SUPPORT_CTRLPAN_CPA_FAKES_H
#define TESTS_SUPPORT_CTRLPAN_CPA_FAKES_H

#include <pm/os2def.h>

#include <vector>

struct CpaFakes {
    std::vector<ULONG> workerFlags; /* ThreadProcessGroupData's flags, in order */
    ULONG viewsCreated = 0;
    std::vector<USHORT> commands; /* the commands the control panel handed on, in order */
};
CpaFakes &CpaFake();
void ResetCpaFakes();

#endif
