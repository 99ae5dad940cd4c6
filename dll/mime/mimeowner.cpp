/* The reader's questions to the task that owns it, answered through hooks that the task
 * manager installs; until it does, a task carries no decode flag and nothing is noted. */
#include "mime/mime.h"

#include <atomic>

static std::atomic<int (*)(void *)> DecodeRequestedHook{nullptr};
static std::atomic<void (*)(void *)> AttachmentWrittenHook{nullptr};

const char MimeStoredDecodeOwner = 0;

void MimeSetOwnerHooks(const MimeOwnerHooks *hooks)
{
    DecodeRequestedHook.store(hooks ? hooks->decodeRequested : nullptr);
    AttachmentWrittenHook.store(hooks ? hooks->attachmentWritten : nullptr);
}

int MimeOwnerDecodeRequested(void *owner)
{
    if (owner == MIME_STORED_DECODE_OWNER)
        return 1;
    auto hook = DecodeRequestedHook.load();
    return owner && hook ? hook(owner) : 0;
}

void MimeOwnerAttachmentWritten(void *owner)
{
    auto hook = AttachmentWrittenHook.load();
    if (owner && owner != MIME_STORED_DECODE_OWNER && hook)
        hook(owner);
}
