/* The article-job recorder of store_fakes.h. */
#include "support/store_fakes.h"

#include "artwnd/artjob.h"
#include "dblock/storebytes.h"

#include <cstring>

// One global record holds the count of all job starts but only the latest flags and key;
// ResetStoreFakes must run first, as it also installs the hook.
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
    ArticleJobStartHook = RecordJob;
}
