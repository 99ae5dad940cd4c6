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
