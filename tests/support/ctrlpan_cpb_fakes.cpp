/* Recording fakes of the control panel's window for the subscription and tree code (strong:
 * they replace the product's stand-ins in the programs that link them). The columns are the
 * views' real ones. */
#include "support/ctrlpan_cpb_fakes.h"

#include <cstring>

#include <pm/win.h>

#include "ctrlpan/cpb_needs.h"
#include "ctrlpan/subs.h"
#include "dblock/subs.h"
#include "hdl/ctlhelp.h"
#include "treeview/treeview.h"

CpbFakes &CpbFake()
{
    static CpbFakes fakes;
    return fakes;
}

void ResetCpbFakes()
{
    CpbFakes &f = CpbFake();
    std::lock_guard<std::mutex> g(f.lock);
    f.view = 0;
    f.listServers.clear();
    f.iconUpdates = 0;
}

namespace {
TreeColumn Column(const char *title, UCHAR kind, SHORT width, USHORT length, USHORT flags)
{
    TreeColumn c;
    std::memset(&c, 0, sizeof c);
    c.kind = kind;
    c.alignment = 1;
    c.wantedWidth = width;
    c.dataLength = length;
    c.flags = flags;
    std::strncpy(c.title, title, sizeof c.title - 1);
    return c;
}
}  // namespace

extern "C" {

ULONG QueryControlPanelView(void) { return CpbFake().view; }

void RecordGroupListServer(ULONG view, LONG server)
{
    std::lock_guard<std::mutex> g(CpbFake().lock);
    CpbFake().listServers.push_back({view, server});
}

void SetupSubscriptionColumns(HWND tree)
{
    TreeColumn cols[4] = {
        Column("Flags", TCK_BITMAPS, 60, SUBS_COL_FLAGS, TCF_SIZABLE | TCF_SEPARATOR),
        Column("Group Name", TCK_TEXT, 300, SUBS_COL_NAME, 0x203f),
        Column("Total", TCK_TEXT, 80, SUBS_COL_COUNT, 0x2d),
        Column("Unread", TCK_TEXT, 80, SUBS_COL_COUNT, 0x24),
    };
    TreeColumnSet set = {cols, 4};
    WinSendMsg(tree, CTM_SETCOLUMNS, MPFROMP(&set), 0);
}

void SetupGroupListColumns(HWND tree)
{
    TreeColumn cols[2] = {
        Column("Flags", TCK_BITMAPS, 80, LIST_COL_FLAGS, TCF_SIZABLE | TCF_SEPARATOR),
        Column("Group Name", TCK_TEXT, 400, LIST_COL_NAME, 0x1be),
    };
    TreeColumnSet set = {cols, 2};
    WinSendMsg(tree, CTM_SETCOLUMNS, MPFROMP(&set), 0);
}

void FillBookComboBox(HWND combo)
{
    ListInsertWithHandle(combo, "Root", ROOT_BOOK_ID);
    for (LONG i = 1; i < Subscriptions.count; ++i)
        if (Subscriptions.nodes[i]->type == NODE_BOOK)
            ListInsertWithHandle(combo, Subscriptions.nodes[i]->name, Subscriptions.nodes[i]->id);
}

void UpdateGroupTaskIcons(ULONG) { CpbFake().iconUpdates++; }

}  // extern "C"
