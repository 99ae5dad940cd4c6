/* The product's stand-in for the group window's SelectArticleNode until that window is built:
 * weak, so the real one replaces it; it logs once that the neighbour is missing and fails, and
 * the tree falls back to moving its cursor. Delete it when the real function lands. */
#include "treeview/treehooks.h"

#include "log/log.h"
#include "log/pending.h"

#include <atomic>

extern "C" QUILLET_PENDING ULONG SelectArticleNode(HWND, TreeItem *)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogOut(LOG_WARNING, "[TREEVIEW] SelectArticleNode: the group window is not built yet");
    return 0;
}
