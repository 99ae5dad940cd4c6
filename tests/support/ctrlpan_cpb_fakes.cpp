/* Recording fakes of the control panel's dialogs and activity icons for the subscription and tree
 * code (strong: they replace the product's stand-ins in the programs that link them). */
#include "support/ctrlpan_cpb_fakes.h"

#include <cstring>

#include <pm/win.h>

#include "ctrlpan/cpb_needs.h"
#include "ctrlpan/subs.h"
#include "dblock/subs.h"
#include "hdl/ctlhelp.h"

CpbFakes &CpbFake()
{
    static CpbFakes fakes;
    return fakes;
}

void ResetCpbFakes()
{
    CpbFakes &f = CpbFake();
    std::lock_guard<std::mutex> g(f.lock);
    f.iconUpdates = 0;
}

extern "C" {

void FillBookComboBox(HWND combo)
{
    ListInsertWithHandle(combo, "Root", ROOT_BOOK_ID);
    for (LONG i = 1; i < Subscriptions.count; ++i)
        if (Subscriptions.nodes[i]->type == NODE_BOOK)
            ListInsertWithHandle(combo, Subscriptions.nodes[i]->name, Subscriptions.nodes[i]->id);
}

void UpdateGroupTaskIcons(void) { CpbFake().iconUpdates++; }

}  // extern "C"
