/* The ctrlpan suite's recorder of the group data worker's requests and its fake of the commands
 * (see ctrlpan_cpa_fakes.h). */
#include "support/ctrlpan_cpa_fakes.h"

#include <mutex>

#include "ctrlpan/cpa_needs.h"
#include "ctrlpan/ctrlpan.h"

CpaFakes &CpaFake()
{
    static CpaFakes fakes;
    return fakes;
}

void ResetCpaFakes()
{
    std::lock_guard<std::mutex> g(CpaFake().lock);
    CpaFake().workerFlags.clear();
    CpaFake().commands.clear();
}

/* The real worker runs; the suite links with --wrap=ThreadProcessGroupData so that each request
 * the control panel makes is recorded on its way. */
extern "C" TID __real_ThreadProcessGroupData(struct _GroupList *, struct _SubsTree *, LONG, ULONG);
extern "C" TID __wrap_ThreadProcessGroupData(struct _GroupList *list, struct _SubsTree *tree, LONG server, ULONG flags)
{
    {
        std::lock_guard<std::mutex> g(CpaFake().lock);
        CpaFake().workerFlags.push_back(flags);
    }
    return __real_ThreadProcessGroupData(list, tree, server, flags);
}

extern "C" ULONG ControlPanelCommand(HWND, USHORT id)
{
    CpaFake().commands.push_back(id);
    if (id >= 27002 && id <= 27102)
        SelectServerRow(id - 27002);
    else
        ShowViewById(id);
    DropContextRows();
    return 1;
}
