/* For the ctrlpan and menuhdlr suites: the network clients' two connection starters, wrapped at
 * link time (-Wl,--wrap): these unit suites have no servers, so a connection asked for is noted
 * and never opened. Everything else the suites check is the real control panel's state. */
#ifndef TESTS_SUPPORT_CTRLPAN_CPC_FAKES_H
#define TESTS_SUPPORT_CTRLPAN_CPC_FAKES_H

#include <pm/os2def.h>

#include <mutex>
#include <utility>
#include <vector>

struct CpcFakes {
    std::mutex lock;
    /* Connections asked for: {server, kind}; mail connections. */
    std::vector<std::pair<LONG, LONG>> connections;
    ULONG mailConnections = 0;
};
CpcFakes &CpcFake();
void ResetCpcFakes();

#endif
