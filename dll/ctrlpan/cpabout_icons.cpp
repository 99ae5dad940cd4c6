/* The activity icons of the Subscriptions tree: a group with a queued task shows the queued
 * pair, a group a connection works for shows the running animation, and the icon goes when the
 * task has gone. The control panel's 500 ms timer moves them with the task-state cache's mutex
 * held; anyone who changed tasks asks for the states to be worked out again. */
#include "ctrlpan/cpcmd.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"

#include "artwnd/artwnd.h"
#include "hdl/hdl.h"

#include <cstring>

namespace {

/* The task-state pair: the first two picture handles of a group row's data. */
bool SetRowPair(TreeItem *row, HBITMAP first, HBITMAP second)
{
    if (!row || !row->data)
        return false;
    ULONG pair[2];
    std::memcpy(pair, row->data, sizeof pair);
    if (pair[0] == first && pair[1] == second)
        return false;
    pair[0] = first;
    pair[1] = second;
    std::memcpy(row->data, pair, sizeof pair);
    return true;
}

/* The frame of the running animation the next tick shows. */
ULONG g_phase = 0;

} // namespace

extern "C" {

void UpdateGroupTaskIcons(void)
{
    GroupTaskStateEntry *cache = GroupTaskStates;
    const ULONG count = TASK_STATE_SLOTS;
    const ULONG phase = g_phase;
    g_phase = (g_phase + 1) % 3;
    HWND tree = hdlQuerySubsTree();
    const ArticleIconSet *icons = ArticleIcons();
    for (ULONG i = 0; i < count; ++i) {
        GroupTaskStateEntry &e = cache[i];
        if (!__atomic_load_n(&e.inUse, __ATOMIC_ACQUIRE))
            continue;
        TreeItem *item = __atomic_load_n(&e.item, __ATOMIC_RELAXED);
        switch (__atomic_load_n(&e.state, __ATOMIC_RELAXED)) {
        case 1:
            if (SetRowPair(item, icons->queued[0], icons->queued[1]) && tree)
                InvalidateTreeCell(tree, item, 0);
            break;
        case 2:
            SetRowPair(item, icons->running[phase], icons->runningSecond[phase]);
            if (tree && item)
                InvalidateTreeCell(tree, item, 0);
            break;
        default:
            SetRowPair(item, NULLHANDLE, NULLHANDLE);
            if (tree && item)
                InvalidateTreeCell(tree, item, 0);
            __atomic_store_n(&e.inUse, 0, __ATOMIC_RELEASE);
            break;
        }
    }
}

}
