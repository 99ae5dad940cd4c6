/* Recording fakes of the store's neighbours: they only note what they were asked, so the store,
 * the post queue and the send thread can be tested on their own. */
#include "support/store_fakes.h"

#include <pm/win.h>
#include "artwnd/artjob.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"

#include <cstring>

StoreFakes StoreFake;

static void RecordJob(ULONG, ULONG flags, const char *key)
{
    StoreFake.jobCount++;
    StoreFake.lastJobFlags = flags;
    CopyText(StoreFake.lastJobKey, sizeof StoreFake.lastJobKey, key);
}

void ResetStoreFakes(void)
{
    std::memset(&StoreFake, 0, sizeof StoreFake);
    StoreFake.selectedRow = -1;
    ArticleJobStartHook = RecordJob;
}

/* Article jobs of several groups call it at once. */
extern "C" void UpdateGroupDisplay(void *, GroupHeaderData *)
{
    __atomic_fetch_add(&StoreFake.displayUpdates, 1, __ATOMIC_RELAXED);
}

extern "C" int SaveBookExpandState(struct _SubsTree *)
{
    StoreFake.expandStateSaves++;
    return StoreFake.viewExists;
}

extern "C" void SetNewGroupsTabTitle(const char *title)
{
    CopyText(StoreFake.tabTitle, sizeof StoreFake.tabTitle, title);
}

extern "C" void RecheckGroupTaskStates(void) { StoreFake.taskStateRechecks++; }

static int RowIndex(void *row)
{
    auto i = (int)((SubsRowInfo *)row - StoreFake.rows);
    return i >= 0 && i < StoreFake.rowCount ? i : -1;
}

extern "C" void *SubsTreeSelectedRow(void)
{
    if (!StoreFake.viewExists || StoreFake.selectedRow < 0 || StoreFake.selectedRow >= StoreFake.rowCount)
        return nullptr;
    return &StoreFake.rows[StoreFake.selectedRow];
}

extern "C" void *SubsTreeRowPrevious(void *row)
{
    int i = RowIndex(row);
    if (i < 0 || StoreFake.rowPrevious[i] < 0)
        return nullptr;
    return &StoreFake.rows[StoreFake.rowPrevious[i]];
}

extern "C" int SubsTreeRowInfo(void *row, SubsRowInfo *info)
{
    int i = RowIndex(row);
    if (i < 0)
        return 0;
    *info = StoreFake.rows[i];
    return 1;
}

