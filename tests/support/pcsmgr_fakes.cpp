/* Recording fakes of the task manager's neighbours in the control panel, which is not built yet
 * (strong: they replace the product's pending stand-ins in the programs that link them). */
#include "support/pcsmgr_fakes.h"

PcsFakes &PcsFake()
{
    static PcsFakes fakes;
    return fakes;
}

void ResetPcsFakes()
{
    PcsFakes &f = PcsFake();
    std::lock_guard<std::mutex> g(f.lock);
    f.panelStatus.clear();
    f.groupDataRequests.clear();
    f.serversPaneRefreshes = 0;
    f.selectMenu = 0;
    f.panelBusy = 0;
    f.taskStateQueries = 0;
}

extern "C" {

void SetControlPanelStatus(const char *text)
{
    std::lock_guard<std::mutex> g(PcsFake().lock);
    PcsFake().panelStatus.push_back(text ? text : "");
}

TID ThreadProcessGroupData(struct _GroupList *, struct _SubsTree *, LONG server, ULONG flags)
{
    std::lock_guard<std::mutex> g(PcsFake().lock);
    PcsFake().groupDataRequests.push_back({flags, server});
    return 1;
}

void RefreshServersPane(void)
{
    std::lock_guard<std::mutex> g(PcsFake().lock);
    PcsFake().serversPaneRefreshes++;
}

HWND QueryServerSelectMenu(void) { return PcsFake().selectMenu; }

ULONG ControlPanelStatusBusy(void) { return PcsFake().panelBusy; }

ULONG QueryGroupTaskState(const char *)
{
    std::lock_guard<std::mutex> g(PcsFake().lock);
    PcsFake().taskStateQueries++;
    return 1;
}

}  // extern "C"
