/* Recording fakes of the article jobs' neighbours (strong: they replace the product's pending
 * stand-ins in every test program). */
#include "support/artwnd_fakes.h"

#include "artwnd/arttree.h"
#include "artwnd/hotfilter.h"
#include "artwnd/wndhooks.h"

#include <string>

ArtWndFakes &ArtFakes()
{
    static ArtWndFakes fakes;
    return fakes;
}

void ResetArtWndFakes()
{
    ArtWndFakes &f = ArtFakes();
    std::lock_guard<std::mutex> g(f.lock);
    f.statusTexts.clear();
    f.calls.clear();
    f.notes.clear();
    f.incompleteRows.clear();
    f.treeWindow = nullptr;
    f.hotFilters = nullptr;
    f.queuedArticles.clear();
    f.splitterPos = 0;
    f.taskStateQueries = 0;
}

static void Call(const std::string &what)
{
    std::lock_guard<std::mutex> g(ArtFakes().lock);
    ArtFakes().calls.push_back(what);
}

extern "C" {

void SetArticleStatusText(HWND, const char *text)
{
    std::lock_guard<std::mutex> g(ArtFakes().lock);
    ArtFakes().statusTexts.push_back(text);
}

void SetArticleStatusHold(HWND, int hold) { Call("hold " + std::to_string(hold)); }

LONG ArticleWindowSplitterPos(HWND)
{
    std::lock_guard<std::mutex> g(ArtFakes().lock);
    return ArtFakes().splitterPos;
}

void ClearArticleWindowOpen(HWND) { Call("open 0"); }

void StopBodyDisplayThread(HWND) { Call("stop body"); }

void NotifyArticleWindow(HWND window, ULONG msg, ULONG number, ULONG value)
{
    std::lock_guard<std::mutex> g(ArtFakes().lock);
    ArtFakes().notes.push_back({window, msg, number, value});
    if (msg == WM_SHUDOWN)
        ArtFakes().calls.push_back("shutdown");
}

void MarkIncompletePartRows(HWND, const ULONG *numbers, ULONG count)
{
    std::lock_guard<std::mutex> g(ArtFakes().lock);
    ArtFakes().incompleteRows.assign(numbers, numbers + count);
}

void CacheArticleWindowGroupEntry(HWND) { Call("entry"); }

void UpdateGroupTaskStatus(HWND, LONG) { Call("task status"); }

ULONG QueryGroupTaskState(const char *)
{
    std::lock_guard<std::mutex> g(ArtFakes().lock);
    ArtFakes().taskStateQueries++;
    return 3;
}

ArticleTreeWindow *QueryArticleTreeWindow(HWND hwndClient)
{
    ArticleTreeWindow *w = ArtFakes().treeWindow;
    return w && w->hwndClient == hwndClient ? w : nullptr;
}

HotFilterList *QueryHotFilterList(HWND hwndClient)
{
    ArticleTreeWindow *w = ArtFakes().treeWindow;
    return w && w->hwndClient == hwndClient ? ArtFakes().hotFilters : nullptr;
}

ULONG QueryArticleQueueState(const char *, LONG, ULONG number)
{
    std::lock_guard<std::mutex> g(ArtFakes().lock);
    return ArtFakes().queuedArticles.count(number) ? 8 : 0;
}

void RedrawQueueTree(LONG) { Call("queue tree"); }

}
