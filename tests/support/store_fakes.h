/* Recording fakes of the store's neighbours (the group window, the control panel, the
 * Subscriptions view, the article thread and the task manager) for the test programs that link
 * store_fakes.cpp: strong definitions that take the place of the product's weak stand-ins and
 * record what they were asked. */
#ifndef TESTS_SUPPORT_STORE_FAKES_H
#define TESTS_SUPPORT_STORE_FAKES_H

#include "dblock/storehooks.h"

#define FAKE_SUBS_ROWS 32
typedef struct _StoreFakes {
    /* Control panel. */
    ULONG displayUpdates;
    ULONG expandStateSaves;
    char tabTitle[64];
    ULONG taskStateRechecks;
    /* Subscriptions view: rows with their previous links (-1 none) and the selected row. */
    SubsRowInfo rows[FAKE_SUBS_ROWS];
    int rowPrevious[FAKE_SUBS_ROWS];
    int rowCount;
    int selectedRow; /* -1: none */
    int viewExists;
    /* Article jobs asked for (the jobs themselves run). */
    ULONG jobCount;
    ULONG lastJobFlags;
    char lastJobKey[256];
    /* Tasks: every command is recorded; it is queued (answer 1) unless refuseTasks is set. */
    int refuseTasks;
    ULONG tasksAdded;
    ULONG lastTaskCommand;
    LONG lastTaskServer;
    ULONG lastTaskSize;
    BYTE lastTaskParam[2376];
    ULONG killCalls;
    char lastKillKey[256];
    char runningTaskStatus[128];
} StoreFakes;
extern StoreFakes StoreFake;
/* Back to no rows, nothing recorded, tasks accepted. */
void ResetStoreFakes(void);

#endif
