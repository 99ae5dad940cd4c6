/* What the store's tests see of the article jobs the store starts: each start is noted through
 * the article thread's start hook (the jobs themselves run). The store's other neighbours are
 * the real ones: tests/support/controlpanel.h and groupwindow.h. */
#ifndef TESTS_SUPPORT_STORE_FAKES_H
#define TESTS_SUPPORT_STORE_FAKES_H

#include <pm/os2def.h>

typedef struct _StoreFakes {
    /* Article jobs asked for (the jobs themselves run). */
    ULONG jobCount;
    ULONG lastJobFlags;
    char lastJobKey[256];
} StoreFakes;
extern StoreFakes StoreFake;
/* Back to nothing recorded. */
void ResetStoreFakes(void);

#endif
