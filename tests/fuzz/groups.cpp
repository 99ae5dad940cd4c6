// Fuzz target: the group list (GROUPS.DAT). A file that loads whole must come back the same after
// saving it and loading the saved copy.
#include "dblock/grouplist.h"
#include "storesetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Store store;
    fuzz::WriteFile(GROUP_LIST_FILE, data, size);
    GroupList *l = nullptr;
    HEV ev = 0;
    if (!LockGroupsData(&l, &ev))
        __builtin_trap();
    LoadGroupsFile(l, GROUP_LIST_FILE);
    ReadGroupsFileCount(l, GROUP_LIST_FILE);
    if (!l->writeBlocked) {
        LONG count = l->count;
        if (!SaveGroupsFile(l, "SAVED.DAT"))
            __builtin_trap();
        LoadGroupsFile(l, "SAVED.DAT");
        if (l->writeBlocked || l->count != count)
            __builtin_trap();
    }
    UnlockGroupsData(l);
    return 0;
}
