// Fuzz target: the group list (GROUPS.DAT), read as in a run: its count at start-up, the whole
// file on the first lock. A file that loads whole must come back after saving it and loading the
// saved copy, less the groups no server carries (saving drops them).
#include "dblock/grouplist.h"
#include "storesetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Store store;
    fuzz::WriteFile(GROUP_LIST_FILE, data, size);
    DeInitDBLock();
    InitDBLock();
    GroupList *l = nullptr;
    HEV ev = 0;
    if (!LockGroupsData(&l, &ev))
        __builtin_trap();
    if (!l->writeBlocked) {
        LONG carried = 0;
        for (LONG i = 0; i < l->count; i++)
            carried += l->entries[i]->carriedMask != 0;
        if (!SaveGroupsFile(l, "SAVED.DAT"))
            __builtin_trap();
        LoadGroupsFile(l, "SAVED.DAT");
        if (l->writeBlocked || l->count != carried)
            __builtin_trap();
    }
    UnlockGroupsData(l);
    return 0;
}
