/* Recording fakes of the task manager's neighbours (strong: they replace the product's pending
 * stand-ins in the programs that link them). */
#include "support/pcsmgr_fakes.h"

#include <cstdio>
#include <cstdlib>

#include "artwnd/wndhooks.h"
#include "dblock/storebytes.h"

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
    f.notes.clear();
    f.chosenServer = -1;
    f.serverChoices = 0;
    f.window = 0;
    f.windowKey.clear();
    f.windowServer = 0;
    f.windowCurrent = -1;
    f.windowStatus.clear();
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

void NotifyGroupWindows(const char *, LONG server, const BYTE *list, ULONG length, ULONG msg)
{
    LONG number = list && length >= 4 ? (LONG)GetU32(list, 0) : -1;
    std::lock_guard<std::mutex> g(PcsFake().lock);
    PcsFake().notes.push_back({msg, number, server});
}

LONG ChooseDownloadServer(HWND)
{
    std::lock_guard<std::mutex> g(PcsFake().lock);
    PcsFake().serverChoices++;
    return PcsFake().chosenServer;
}

ULONG QueryGroupWindowTaskInfo(HWND client, char *key, size_t size, LONG *server, LONG *current)
{
    PcsFakes &f = PcsFake();
    if (!client || client != f.window)
        return 0;
    snprintf(key, size, "%s", f.windowKey.c_str());
    *server = f.windowServer;
    *current = f.windowCurrent;
    return 1;
}

void SetArticleStatusText(HWND, const char *text)
{
    std::lock_guard<std::mutex> g(PcsFake().lock);
    PcsFake().windowStatus.push_back(text ? text : "");
}

}  // extern "C"
