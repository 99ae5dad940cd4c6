/* Recording fakes of the task manager's neighbours (the control panel and the group window) for
 * the test programs that link pcsmgr_fakes.cpp. Connections are the real ones. */
#ifndef TESTS_SUPPORT_PCSMGR_FAKES_H
#define TESTS_SUPPORT_PCSMGR_FAKES_H

#include <mutex>
#include <string>
#include <vector>

#include "pcsmgr/pcsmgrhooks.h"

struct PcsFakes {
    std::mutex lock;
    /* Control panel. */
    std::vector<std::string> panelStatus;
    std::vector<std::pair<ULONG, LONG>> groupDataRequests;
    ULONG serversPaneRefreshes = 0;
    HWND selectMenu = 0;
    ULONG panelBusy = 0;
    ULONG taskStateQueries = 0;
    /* Group windows: notifications {message, first article number of the list}. */
    struct Note {
        ULONG msg;
        LONG number;
        LONG server;
    };
    std::vector<Note> notes;
    LONG chosenServer = -1;
    ULONG serverChoices = 0;
    /* One group window: its client, key, server, current article, and the texts it was shown. */
    HWND window = 0;
    std::string windowKey;
    LONG windowServer = 0;
    LONG windowCurrent = -1;
    std::vector<std::string> windowStatus;
};
PcsFakes &PcsFake();
void ResetPcsFakes();

#endif
