// Fuzz target: the post queue file (POST.DAT), loaded as at start-up (each entry queued again).
// Entries are not sent here, so the message files they name are never opened.
#include "storesetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Store store;
    fuzz::WriteFile(POST_QUEUE_FILE, data, size);
    LoadPostQueue();
    for (LONG slot = 0; slot < POST_QUEUE_SLOTS; slot++) {
        PostQueueEntry *e = QueryPostQueueEntry(slot);
        if (e && e->inUse && (e->count < 0 || e->count > POST_RECIPIENTS))
            __builtin_trap();
    }
    return 0;
}
