/* Recording fakes of the task manager's neighbours in the control panel, which is not built yet,
 * for the test programs that link pcsmgr_fakes.cpp. Connections and group windows are the real
 * ones. */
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
};
PcsFakes &PcsFake();
void ResetPcsFakes();

#endif
