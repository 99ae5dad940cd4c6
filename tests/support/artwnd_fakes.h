/* Recording fakes of the group window, control panel and task manager functions that the article
 * jobs call. The window itself is the store's fake window (StoreFake.window / windowKey). Every
 * record is guarded: jobs run on their own threads. */
#ifndef TESTS_SUPPORT_ARTWND_FAKES_H
#define TESTS_SUPPORT_ARTWND_FAKES_H

#include <pm/os2def.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dblock/filters.h"

struct _ArticleTreeWindow;
struct _HotFilterList;

struct WindowNote {
    HWND window;
    ULONG msg;
    ULONG number;
    ULONG value;
};

struct ArtWndFakes {
    std::mutex lock;
    std::vector<std::string> statusTexts;
    /* What the window was asked, in order: "hold 1", "open 0", "stop body", "entry", "task status". */
    std::vector<std::string> calls;
    std::vector<WindowNote> notes;
    std::vector<ULONG> incompleteRows;
    /* The group window's parts that the tree build and the HotFilter commands use (null: no
     * window), and the articles the task manager has queued. */
    struct _ArticleTreeWindow *treeWindow = nullptr;
    struct _HotFilterList *hotFilters = nullptr;
    std::set<ULONG> queuedArticles;
    LONG splitterPos = 0;
    ULONG taskStateQueries = 0;

    std::vector<std::string> Status()
    {
        std::lock_guard<std::mutex> g(lock);
        return statusTexts;
    }
    std::vector<WindowNote> Notes()
    {
        std::lock_guard<std::mutex> g(lock);
        return notes;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }
};

ArtWndFakes &ArtFakes();
/* Back to nothing recorded. */
void ResetArtWndFakes();

#endif
