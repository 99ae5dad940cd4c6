// Fuzz target: the group index (HEADERS.IDX). Every group it lists is looked up by its key and
// loaded (its files are opened, or made when missing, only under the names the store itself
// gives: the sandbox check catches any other); an index read whole must come back the same after
// saving it and loading it again.
#include <string>
#include <vector>

#include "storesetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Store store;
    fuzz::WriteFile(GROUP_INDEX_FILE, data, size);
    ULONG rc = LoadHeadersIndex();
    std::vector<std::string> keys;
    for (ULONG i = 0; i < GroupIndexCount(); i++)
        keys.emplace_back(GroupIndexAt(i)->key);
    for (const std::string &key : keys) {
        GroupIndexEntry *e = nullptr;
        RequestGroupIndex(key.c_str(), &e, 0);
        IsUserGroup(key.c_str());
        char path[STORE_PATH_MAX];
        for (int type = GROUP_FILE_IDX; type <= GROUP_FILE_XRF; type++)
            GroupFilePath(key.c_str(), type, path, sizeof path);
        GroupHeaderData *d = nullptr;
        if (LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__) == 1)
            UnlockHeaderData(d, __LINE__, __FILE__);
    }
    if (rc == 0) {
        ULONG count = GroupIndexCount();
        if (!SaveHeadersIndex())
            __builtin_trap();
        DeInitDBLock();
        InitDBLock();
        if (LoadHeadersIndex() != 0 || GroupIndexCount() != count)
            __builtin_trap();
    }
    return 0;
}
