/* Recording fakes of what the control panel's commands, dialogs and shutdown call in the other
 * halves of the control panel and in the network clients, for the test programs that link
 * ctrlpan_cpc_fakes.cpp (the ctrlpan and menuhdlr suites). */
#ifndef TESTS_SUPPORT_CTRLPAN_CPC_FAKES_H
#define TESTS_SUPPORT_CTRLPAN_CPC_FAKES_H

#include <pm/os2def.h>

#include <mutex>
#include <string>
#include <vector>

struct CpcFakes {
    std::mutex lock;
    /* Group data worker requests (their flags) and the views shown. */
    std::vector<ULONG> workerFlags;
    std::vector<ULONG> viewsShown;
    /* Connections opened: {server, kind}; mail connections. */
    std::vector<std::pair<LONG, LONG>> connections;
    ULONG mailConnections = 0;
    /* The view the control panel shows (its tab command). */
    ULONG currentView = 0;
    /* User groups asked for: {name, book, alias}; the answer given. */
    struct UserGroup {
        std::string name;
        UCHAR book;
        std::string alias;
    };
    std::vector<UserGroup> userGroups;
    ULONG userGroupAnswer = 1;
    std::vector<UCHAR> manualSubscribes;
    ULONG contextDrops = 0;
    std::vector<std::string> sortedBooks;
    /* The task state every group is found in. */
    ULONG scanState = 3;
};
CpcFakes &CpcFake();
void ResetCpcFakes();

#endif
