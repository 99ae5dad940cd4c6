/* Stand-ins for the group window and the task manager until they are built: each logs one line
 * saying so and fails; the real functions (or a test's fakes) replace them at link time. */
#include "artwnd/wndhooks.h"

#include "log/log.h"
#include "log/pending.h"

static void Pending(const char *what)
{
    LogOut(LOG_DEBUG1, "[ARTWND] %s: the group window or task manager is not built yet", what);
}

extern "C" QUILLET_PENDING struct _ArticleTreeWindow *QueryArticleTreeWindow(HWND)
{
    Pending("QueryArticleTreeWindow");
    return nullptr;
}

extern "C" QUILLET_PENDING struct _HotFilterList *QueryHotFilterList(HWND)
{
    Pending("QueryHotFilterList");
    return nullptr;
}

extern "C" QUILLET_PENDING void SetArticleStatusText(HWND, const char *)
{
    Pending("SetArticleStatusText");
}

extern "C" QUILLET_PENDING void ShowSortMark(HWND)
{
    Pending("ShowSortMark");
}

extern "C" QUILLET_PENDING ULONG NavigateArticles(HWND, ULONG)
{
    Pending("NavigateArticles");
    return 0;
}

extern "C" QUILLET_PENDING void MarkQueuedRetrievals(const char *, LONG)
{
    Pending("MarkQueuedRetrievals");
}

extern "C" QUILLET_PENDING ULONG QueryArticleQueueState(const char *, LONG, ULONG)
{
    Pending("QueryArticleQueueState");
    return 0;
}

extern "C" QUILLET_PENDING ULONG IsLocalGroup(const char *)
{
    Pending("IsLocalGroup");
    return 0;
}

extern "C" QUILLET_PENDING void SetArticleStatusHold(HWND, int) { Pending("SetArticleStatusHold"); }

extern "C" QUILLET_PENDING LONG ArticleWindowSplitterPos(HWND)
{
    Pending("ArticleWindowSplitterPos");
    return 0;
}

extern "C" QUILLET_PENDING void ClearArticleWindowOpen(HWND) { Pending("ClearArticleWindowOpen"); }

extern "C" QUILLET_PENDING void StopBodyDisplayThread(HWND) { Pending("StopBodyDisplayThread"); }

extern "C" QUILLET_PENDING void NotifyArticleWindow(HWND, ULONG, ULONG, ULONG) { Pending("NotifyArticleWindow"); }

extern "C" QUILLET_PENDING void MarkIncompletePartRows(HWND, const ULONG *, ULONG)
{
    Pending("MarkIncompletePartRows");
}

extern "C" QUILLET_PENDING void CacheArticleWindowGroupEntry(HWND) { Pending("CacheArticleWindowGroupEntry"); }

extern "C" QUILLET_PENDING void UpdateGroupTaskStatus(HWND, LONG) { Pending("UpdateGroupTaskStatus"); }

extern "C" QUILLET_PENDING ULONG QueryGroupTaskState(const char *)
{
    Pending("QueryGroupTaskState");
    return 0;
}

extern "C" QUILLET_PENDING void RedrawQueueTree(LONG) { Pending("RedrawQueueTree"); }
