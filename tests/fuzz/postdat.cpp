// Fuzz target: the post queue file (POST.DAT), loaded as at start-up (each entry queued again),
// then every queued entry filed as sent, as a connection does after sending it. One message file,
// "00000001.PQ", waits in the post directory; whatever other names the entries give must be
// refused without a file outside the store being read or deleted (the sandbox check).
#include <string>

#include "storesetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Store store;
    static const std::string message = "Newsgroups: alt.fuzz\r\nSubject: queued\r\nMessage-ID: <1@fuzz>\r\n\r\nbody\r\n";
    fuzz::WriteFile("POSTQ/00000001.PQ", reinterpret_cast<const uint8_t *>(message.data()), message.size());
    fuzz::WriteFile(POST_QUEUE_FILE, data, size);
    LoadPostQueue();
    for (LONG slot = 0; slot < POST_QUEUE_SLOTS; slot++) {
        PostQueueEntry *e = QueryPostQueueEntry(slot);
        if (!e || !e->inUse)
            continue;
        if (e->count < 0 || e->count > POST_RECIPIENTS)
            __builtin_trap();
        StoreSentPost(nullptr, slot);
    }
    return 0;
}
