/* Refiltering and filtering once: the pass over the headers, the actions of a matching filter,
 * and the follow-ups (decode, mark, copy) after the pass. */
#include "artwnd/filterapply.h"

#include "artwnd/artjob.h"
#include "artwnd/filterexpr.h"
#include "artwnd/hotfilter.h"
#include "artwnd/multipart.h"
#include "artwnd/wndhooks.h"
#include "dblock/groupindex.h"
#include "dblock/purge.h"
#include "dblock/storebytes.h"
#include "dblock/storehooks.h"
#include "log/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Keeps a number once, however many filters pick it. When the list is full, further numbers are
// dropped without notice.
void AddOnce(std::vector<ULONG> &list, ULONG number)
{
    if (list.size() < FILTER_LIST_CAPACITY && std::find(list.begin(), list.end(), number) == list.end())
        list.push_back(number);
}

/* The filter's target group as a key; false when it names no group. */
bool TargetKey(const FilterRecord *filter, char *key, size_t size)
{
    CopyText(key, size, filter->target);
    return key[0] && ResolveGroupKey(key, size) != 0;
}

// Collects numbers under their target group for FollowUps. A new group beyond the table's
// capacity, or a number beyond an entry's, is dropped silently.
void AddCopy(FilterPassLists &lists, const char *key, ULONG number)
{
    auto it = std::find_if(lists.copies.begin(), lists.copies.end(),
                           [key](const CopyEntry &e) { return std::strcmp(e.key, key) == 0; });
    if (it == lists.copies.end()) {
        if (lists.copies.size() >= COPY_TABLE_CAPACITY)
            return;
        lists.copies.emplace_back();
        it = lists.copies.end() - 1;
        CopyText(it->key, sizeof it->key, key);
    }
    if (it->numbers.size() < COPY_ENTRY_CAPACITY)
        it->numbers.push_back(number);
}

/* Runs one list of filters over a header; stops the list at a deleted header. */
void RunFilters(GroupHeaderData *data, ArticleHeader *h, FilterRecord *const *filters, LONG count,
                FilterPassLists &lists)
{
    for (LONG i = 0; i < count; i++) {
        // Tested before each filter, so a filter that deletes the header ends the list, and a
        // header deleted earlier gets no filter at all.
        if (h->flags & HF_DELETED)
            return;
        const FilterRecord *f = filters[i];
        if (f && EvaluateFilterExpr(f->expression, &data->info, h, data->key, 0) == FILTER_MATCH)
            ApplyFilterActions(data, h, f, lists);
    }
}

// Shows multiples of 5 percent, each once. With 200 headers, index 9 gives 4 and is passed over,
// index 10 gives 5 and is shown, and index 11 gives 5 again and is skipped. The caller starts
// shown at -1 so that 0% appears.
void ShowProgress(const char *key, ULONG index, ULONG count, int &shown)
{
    // Widened before the multiplication, so that index times 100 cannot overflow in a large group.
    int pct = count ? (int)((unsigned long long)index * 100 / count) : 0;
    if (pct % 5 != 0 || pct == shown)
        return;
    shown = pct;
    HWND w = FindArticleWindow(key);
    if (w) {
        char text[64];
        std::snprintf(text, sizeof text, "Filtering headers... (%d%%)", pct);
        SetArticleStatusText(w, text);
    }
}

// Starts no job for an empty list. Failure to build the list is logged, and the rest of the
// follow-ups still run.
void StartMarkJob(const char *key, const std::vector<ULONG> &numbers, UCHAR markRead)
{
    if (numbers.empty())
        return;
    ArticleMarkList *list = MakeArticleMarkList(numbers.data(), (LONG)numbers.size(), markRead);
    if (!list) {
        LogOut(LOG_ERROR, "(FILTER) No memory to mark %u articles of [%s].", (unsigned)numbers.size(), key);
        return;
    }
    StartArticleThread(0, AJ_MARK, key, list);
}

/* After the pass: decode, marks and copies. The marks run as a job of their own, which takes the
 * cross-group job mutex before any group, instead of locking cross-posted groups while this
 * group is held. */
void FollowUps(GroupHeaderData *data, FilterPassLists &lists)
{
    UpdateGroupDisplay(nullptr, data);
    LogOut(LOG_DEBUG1, "Marking %d articles read, %d unread", (int)lists.read.size(), (int)lists.unread.size());
    if (!lists.decode.empty())
        StartDecodeJob(data->key, (LONG)lists.decode.size(), lists.decode.data());
    StartMarkJob(data->key, lists.read, 1);
    StartMarkJob(data->key, lists.unread, 0);
    for (const CopyEntry &e : lists.copies) {
        GroupHeaderData *target = nullptr;
        // The source group is already held by this pass, so it is not locked again as a target.
        if (std::strcmp(e.key, data->key) == 0)
            continue;
        // A target that stays busy past the limit loses just its own copies; the loop goes on with
        // the next one.
        if (!LockOtherGroup(&target, e.key, COPY_TARGET_WAIT_MS, "Drop Article"))
            continue;
        CopyArticlesToGroup(e.key, data->key, data, target, e.numbers.data(), (ULONG)e.numbers.size());
        UnlockHeaderData(target, __LINE__, __FILE__);
    }
}

} // namespace

// Runs the filter's action bits in a fixed order. Header flags change at once, while marks,
// decodes and copies are collected in lists for FollowUps.
void ApplyFilterActions(GroupHeaderData *data, ArticleHeader *h, const FilterRecord *f, FilterPassLists &lists)
{
    ULONG a = f->actions;
    if (a & FA_HIDE)
        h->flags |= HF_HIDDEN;
    // Comes after hiding, so a filter with both actions leaves the header visible.
    if (a & FA_UNHIDE)
        h->flags &= ~(ULONG)HF_HIDDEN;
    // Tested before FA_KEEP is applied below: one filter with both actions deletes the header and
    // then keeps it, whereas a keep set by an earlier filter prevents the deletion.
    if ((a & FA_DELETE) && !(h->flags & HF_KEPT))
        h->flags |= HF_DELETED;
    if (a & FA_HIGHLIGHT)
        h->flags |= HF_HIGHLIGHTED;
    if (a & FA_KEEP)
        h->flags |= HF_KEPT;
    // Just recorded here. The mark job changes the flag later, so later filters in this pass still
    // see the old read state.
    if ((a & FA_MARK_READ) && !(h->flags & HF_READ))
        AddOnce(lists.read, h->number);
    if ((a & FA_MARK_UNREAD) && (h->flags & HF_READ))
        AddOnce(lists.unread, h->number);
    char target[GROUP_KEY_SIZE];
    // The target buffer is filled only when FA_COPY is set, so it may be read only where hasTarget
    // is true.
    bool hasTarget = (a & FA_COPY) && TargetKey(f, target, sizeof target);
    // A copy that also asks for a download waits while the body is missing; the download request
    // below carries the target instead. With the body present, or without FA_DOWNLOAD, it is
    // listed now.
    if ((a & FA_COPY) && !((a & FA_DOWNLOAD) && !(h->flags & HF_BODY)) && hasTarget)
        AddCopy(lists, target, h->number);
    if ((a & FA_DOWNLOAD) && !IsUserGroup(data->key)) {
        QueueArticleDownload(data, h, hasTarget ? target : "");
        QueryGroupTaskState(data->key);
    }
    if ((a & FA_DECODE) && lists.decode.size() < FILTER_LIST_CAPACITY)
        lists.decode.push_back(h->number);
}

// Runs the global filters, then the group's, then the window's HotFilters over every header. The
// group must stay locked throughout, as headers are changed in place.
extern "C" void RefilterHeaders(GroupHeaderData *data)
{
    HWND w = FindArticleWindow(data->key);
    FilterPassLists lists;
    /* The window's HotFilters are copied under the list's own lock: the main thread may change
     * the list while the pass runs. */
    std::unique_ptr<FilterRecord[]> hot;
    std::vector<FilterRecord *> hotFilters;
    if (w) {
        HotFilterList *list = QueryHotFilterList(w);
        if (list) {
            hot.reset(new FilterRecord[MAX_HOTFILTERS]);
            LONG n = CopyHotFilters(list, hot.get(), MAX_HOTFILTERS);
            // These pointers refer into hot, which is not resized and lives until the function
            // returns, after the pass.
            for (LONG i = 0; i < n; i++)
                hotFilters.push_back(&hot[i]);
        }
    }
    bool global = data->info.useGlobalFilters && GlobalFilters.filters && GlobalFilters.filterCount > 0;
    ULONG count = data->info.headerCount;
    int shown = -1;
    for (ULONG i = 0; i < count; i++) {
        ArticleHeader *h = data->headers[i];
        // Hiding and highlighting are worked out afresh, so marks from filters since removed
        // disappear. Deleted and kept flags stay as they are.
        h->flags &= ~(ULONG)(HF_HIDDEN | HF_HIGHLIGHTED);
        if (global)
            RunFilters(data, h, GlobalFilters.filters, GlobalFilters.filterCount, lists);
        if (data->filters)
            RunFilters(data, h, data->filters, data->filterCount, lists);
        // Each list tests for deletion itself, so a header deleted by the global or group filters
        // passes through here untouched. Without a window the list is empty.
        RunFilters(data, h, hotFilters.data(), (LONG)hotFilters.size(), lists);
        ShowProgress(data->key, i, count, shown);
    }
    FollowUps(data, lists);
}

// Applies one filter on top of the present state: unlike RefilterHeaders, it does not clear hidden
// or highlighted flags first. The job argument is not used.
extern "C" void FilterHeadersOnce(struct _ArticleJob *, GroupHeaderData *data, const FilterRecord *filter)
{
    FilterPassLists lists;
    ULONG count = data->info.headerCount;
    int shown = -1;
    for (ULONG i = 0; i < count; i++) {
        ArticleHeader *h = data->headers[i];
        if (!(h->flags & HF_DELETED) &&
            EvaluateFilterExpr(filter->expression, &data->info, h, data->key, 0) == FILTER_MATCH)
            ApplyFilterActions(data, h, filter, lists);
        ShowProgress(data->key, i, count, shown);
    }
    // Runs once the pass is over, so the display update shows all flag changes together.
    FollowUps(data, lists);
}
