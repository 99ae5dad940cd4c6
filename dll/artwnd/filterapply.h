/* Filter application: refiltering a group's headers with the global, the group's and the
 * window's HotFilters, filtering once with one filter, and the actions of a matching filter.
 * The actions that reach beyond the header are collected during the pass and carried out after
 * it. All with the group locked by the article thread. */
#ifndef QUILLET_ARTWND_FILTERAPPLY_H
#define QUILLET_ARTWND_FILTERAPPLY_H

#include <pm/os2def.h>
#include "dblock/filters.h"
#include "dblock/lockdata.h"

#include <vector>

#define FILTER_LIST_CAPACITY 50000
#define COPY_TABLE_CAPACITY 255
#define COPY_ENTRY_CAPACITY 255
/* How long the copy follow-up waits for a busy target group before it skips it. */
#define COPY_TARGET_WAIT_MS 30000

struct _ArticleJob;

/* The work lists of one pass (capacities above). */
struct CopyEntry {
    char key[GROUP_KEY_SIZE];
    std::vector<ULONG> numbers;
};
struct FilterPassLists {
    std::vector<ULONG> decode;
    std::vector<ULONG> read;
    std::vector<ULONG> unread;
    std::vector<CopyEntry> copies;
};

/* Changes the header's flags by the filter's actions, in their fixed order, and adds to the
 * lists. */
void ApplyFilterActions(GroupHeaderData *data, ArticleHeader *header, const FilterRecord *filter,
                        FilterPassLists &lists);

extern "C" {

/* Refilters every header (the caller holds the global filter lock). */
void RefilterHeaders(GroupHeaderData *data);
/* Runs one filter over the headers without clearing earlier results. */
void FilterHeadersOnce(struct _ArticleJob *job, GroupHeaderData *data, const FilterRecord *filter);

}

#endif
