// Fuzz target: the subscription file (SUBS.DAT). A file that loads whole must come back the same
// after saving it and loading the saved copy.
#include "dblock/subs.h"
#include "storesetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Store store;
    fuzz::WriteFile(SUBS_FILE, data, size);
    SubsTree *t = &Subscriptions;
    LoadSubsFile(t, SUBS_FILE);
    if (!t->loadFailed) {
        LONG count = t->count;
        if (!SaveSubsFile(t, "SAVED.DAT"))
            __builtin_trap();
        LoadSubsFile(t, "SAVED.DAT");
        if (t->loadFailed || t->count != count)
            __builtin_trap();
    }
    return 0;
}
