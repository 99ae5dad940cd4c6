// The pages of the group notebook: the twins of the program's group default pages, and the
// group's own filters and headings, which are put back under the group's lock.
#include "gnotebook/gnotebook.h"

#include <pm/dlg.h>
#include "msgbox/msgbox.h"

#include "dblock/lockdata.h"
#include "log/log.h"
#include "notebook/pagekit.h"
#include "notebook/twinpages.h"

// Supplies the page procedures that the notebook's page table names. Nine of them only forward to
// TwinPageProc with their kind; the filters and headings pages run on common page code, which
// calls back through a host table to read and store the lists. Reading takes no lock, while
// storing copies the lists into the group's header data between LockGroupLists and
// UnlockHeaderData. The check box of each of these two pages goes into the GroupInfo copy instead,
// outside that lock.
#define GROUP_TWIN(name, kind) \
    extern "C" MRESULT name(HWND h, ULONG m, MPARAM a, MPARAM b) { return TwinPageProc(h, m, a, b, kind, 1); }
GROUP_TWIN(GroupOptionsPageProc, TWIN_OPTIONS)
GROUP_TWIN(GroupSettingsPageProc, TWIN_SETTINGS)
GROUP_TWIN(GroupUserPageProc, TWIN_USER)
GROUP_TWIN(GroupPostingPageProc, TWIN_POSTING)
GROUP_TWIN(GroupPurgingPageProc, TWIN_PURGING)
GROUP_TWIN(GroupMiscPageProc, TWIN_MISC)
GROUP_TWIN(GroupSortingPageProc, TWIN_SORTING)
GROUP_TWIN(GroupCodepagePageProc, TWIN_CODEPAGE)
GROUP_TWIN(GroupOtherPageProc, TWIN_OTHER)

namespace {

GroupNotebookTarget *FilterTarget(HWND page) { return (GroupNotebookTarget *)FilterPageHostData(page); }
GroupNotebookTarget *HeadingTarget(HWND page) { return (GroupNotebookTarget *)HeadingPageHostData(page); }

// The loaded group's lists, found without locking (for reading at page creation).
FilterLists *FindLists(GroupNotebookTarget *t) {
    if (!t) return nullptr;
    GroupHeaderData *d = nullptr;
    // Called without a lock request or a mutex to fill, so no UnlockHeaderData belongs to the
    // result. d stays null if the call does not set it.
    LockHeaderData(&d, 0, t->key, nullptr, __LINE__, __FILE__);
    return d;
}

// The group's lists under its lock, waiting for it while the window stays alive; null when the
// user gave up waiting (nothing may then be changed).
GroupHeaderData *LockGroupLists(GroupNotebookTarget *t) {
    GroupHeaderData *d = nullptr;
    HMTX mutex = NULLHANDLE;
    if (LockHeaderData(&d, 1, t->key, &mutex, __LINE__, __FILE__)) return d;
    // A refused lock that still filled in d and mutex means the group is in use, so the wait is on
    // that mutex. After either successful return the caller holds the lock and must call
    // UnlockHeaderData.
    if (d && mutex && LockedWait(t->key, "Group settings", mutex)) return d;
    LogOut(LOG_ERROR, "[GNOTEBOOK] The group %s could not be locked; its lists were not stored", t->key + 1);
    ShowOwnedBox(HWND_DESKTOP, "The group is in use; its filters and headings were not stored.",
                  "Attention", MB_OK | MB_WARNING | MB_MOVEABLE);
    return nullptr;
}

FilterLists *FilterSource(HWND page) { return FindLists(FilterTarget(page)); }

ULONG FilterStore(HWND page, FilterRecord *const *filters, LONG count) {
    GroupNotebookTarget *t = FilterTarget(page);
    if (!t) return 0;
    // The box belongs to the GroupInfo copy and not to the locked lists, so it is taken over first
    // and stays set even when the lock fails and 0 is returned.
    t->info->useGlobalFilters = (LONG)IsChecked(page, 110);
    GroupHeaderData *d = LockGroupLists(t);
    if (!d) return 0;
    // The list must exist before the filters are copied into it.
    if (!d->filters) InitFilterLists(d);
    CopyFiltersInto(d, filters, count);
    UnlockHeaderData(d, __LINE__, __FILE__);
    return 1;
}

// Leaves the mark that ApplyGroupSettings reads to add the filter bits to the job's flags.
void FilterChanged(HWND page) {
    GroupNotebookTarget *t = FilterTarget(page);
    if (t && t->filtersChanged) *t->filtersChanged = 1;
}

void FilterCreated(HWND page) {
    GroupNotebookTarget *t = FilterTarget(page);
    if (!t) return;
    SetCheck(page, 110, t->info->useGlobalFilters);
    // Cleared last, after the box has been set, so that a newly created page starts as unchanged.
    if (t->filtersChanged) *t->filtersChanged = 0;
}

const FilterPageHost kGroupFilterHost = {1, FilterSource, FilterStore, FilterChanged, FilterCreated};

FilterLists *HeadingSource(HWND page) { return FindLists(HeadingTarget(page)); }

ULONG HeadingStore(HWND page, char *const *lines, LONG count) {
    GroupNotebookTarget *t = HeadingTarget(page);
    if (!t) return 0;
    t->info->includeGlobalHeaders = (LONG)IsChecked(page, 102);
    GroupHeaderData *d = LockGroupLists(t);
    // Without the lock nothing is copied and there is nothing to unlock.
    if (!d) return 0;
    if (!d->extraHeaders) InitFilterLists(d);
    CopyHeadingsInto(d, lines, count);
    UnlockHeaderData(d, __LINE__, __FILE__);
    return 1;
}

void HeadingCreated(HWND page) {
    GroupNotebookTarget *t = HeadingTarget(page);
    if (t) SetCheck(page, 102, t->info->includeGlobalHeaders);
}

// Unlike the filter host this one has no changed callback: editing headings sets no change mark
// here.
const HeadingPageHost kGroupHeadingHost = {1, HeadingSource, HeadingStore, HeadingCreated};

}  // namespace

extern "C" MRESULT GroupFiltersPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Box 110 exists for the group's own setting, so its click is caught before the common code
    // and counts as a filter change. The new state itself is only read in FilterStore.
    if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == 110 && SHORT2FROMMP(mp1) == BN_CLICKED) {
        FilterChanged(hwnd);
        return 0;
    }
    return FilterPageCommon(hwnd, msg, mp1, mp2, &kGroupFilterHost);
}

extern "C" MRESULT GroupHeadingsPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return HeadingPageCommon(hwnd, msg, mp1, mp2, &kGroupHeadingHost);
}
