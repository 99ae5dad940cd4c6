/* For the ctrlpan suite only: a recorder of the group data worker's requests (the real worker
 * runs; see ctrlpan_cpa_fakes.cpp), and a recording fake of the control panel's commands that
 * does what the real handler does with views and servers. */
#ifndef TESTS_SUPPORT_CTRLPAN_CPA_FAKES_H
#define TESTS_SUPPORT_CTRLPAN_CPA_FAKES_H

#include <pm/os2def.h>

#include <mutex>
#include <vector>

struct CpaFakes {
    std::mutex lock;                /* the worker's requests come from any thread */
    std::vector<ULONG> workerFlags; /* ThreadProcessGroupData's flags, in order */
    std::vector<USHORT> commands; /* the commands the control panel handed on, in order */
};
CpaFakes &CpaFake();
void ResetCpaFakes();

#endif
