/* For the ctrlpan and menuhdlr suites: recorders of the group data worker's requests, of the
 * commands, views, context-row drops, sorts, user groups and activity icons (the real functions
 * run, wrapped at link time), two steering switches, and fakes of the network clients'
 * connection starters. */
#ifndef TESTS_SUPPORT_CTRLPAN_CPC_FAKES_H
#define TESTS_SUPPORT_CTRLPAN_CPC_FAKES_H

#include <pm/os2def.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct CpcFakes {
    std::mutex lock;
    /* Group data worker requests (their flags), from any thread, in order. */
    std::vector<ULONG> workerFlags;
    /* The commands the window handed to ControlPanelCommand, in order. */
    std::vector<USHORT> commands;
    /* Runs of the activity icons. */
    std::atomic<int> iconUpdates{0};
    /* Connections opened: {server, kind}; mail connections. */
    std::vector<std::pair<LONG, LONG>> connections;
    ULONG mailConnections = 0;
    /* Views shown through Show...View from the commands; context-row drops; books sorted. */
    std::vector<ULONG> viewsShown;
    ULONG contextDrops = 0;
    std::vector<std::string> sortedBooks;
    /* User groups asked for: {name, book, alias}; with answer 0 the request fails unasked. */
    struct UserGroup {
        std::string name;
        UCHAR book;
        std::string alias;
    };
    std::vector<UserGroup> userGroups;
    ULONG userGroupAnswer = 1;
    /* When not 0: the view QueryControlPanelView answers, the state every group is found in. */
    ULONG currentView = 0;
    ULONG scanState = 0;
};
CpcFakes &CpcFake();
void ResetCpcFakes();

#endif
