/* Start-up and exit of the store: InitDBLock makes the locks and tables of every store part and
 * loads GLOBAL.FLT; DeInitDBLock gives all of it back (at exit, and between test cases). */
#include "dblock/filters.h"
#include "dblock/groupindex.h"
#include "dblock/grouplist.h"
#include "dblock/lockdata.h"
#include "dblock/subs.h"
#include "log/log.h"

int InitGroupIndex(void);
void DeInitGroupIndex(void);
int InitGlobalFilters(void);
void DeInitGlobalFilters(void);
void DeInitLockTable(void);

extern "C" ULONG InitDBLock(void)
{
    int ok = InitLockTable();
    ok &= InitGroupIndex();
    ok &= InitGlobalFilters();
    ok &= InitGroupList();
    ok &= InitSubsTree();
    LoadGlobalFilters();
    ReadGroupsFileCount(&GroupsData, GROUP_LIST_FILE);
    if (!ok)
        LogOut(LOG_ERROR, "[DBLOCK] The news store could not be set up completely");
    return ok ? 1 : 0;
}

extern "C" ULONG DeInitDBLock(void)
{
    /* No stream of the store stays open between calls: only the tables are given back. */
    DeInitLockTable();
    DeInitSubsTree();
    DeInitGroupList();
    DeInitGlobalFilters();
    DeInitGroupIndex();
    return 1;
}
