/* The ctrlpan suite's fakes of the subscription and group-list views and the group data worker
 * (see ctrlpan_cpa_fakes.h). */
#include "support/ctrlpan_cpa_fakes.h"

#include <cstring>

#include "ctrlpan/cpa_needs.h"
#include "ctrlpan/ctrlpan.h"
#include "hdl/hdl.h"
#include "profile/settings.h"
#include "treeview/treeview.h"

CpaFakes &CpaFake()
{
    static CpaFakes fakes;
    return fakes;
}

void ResetCpaFakes() { CpaFake() = CpaFakes{}; }

namespace {

#pragma pack(push, 1)
struct SubsRow {
    ULONG task[2];
    ULONG fresh[2];
    CHAR text[160];
    ULONG icon[2];
    signed char nameColour[2];
    CHAR total[20];
    signed char totalColour[2];
    CHAR unread[20];
    signed char unreadColour[2];
};
struct ListRow {
    ULONG fresh[2];
    const char *entry;
    UCHAR start, end;
    signed char colour[2];
};
#pragma pack(pop)

HWND MakeTree(LONG capacity)
{
    HWND client = hdlQueryClient();
    TreeCreateData cd;
    std::memset(&cd, 0, sizeof cd);
    cd.capacity = capacity;
    cd.colours[0] = {17, 0x000000};
    cd.colours[1] = {18, 0xFFFFFF};
    cd.colours[2] = {23, 0x000080};
    cd.colours[3] = {24, 0xFFFFFF};
    cd.colourCount = 4;
    CpaFake().viewsCreated++;
    return WinCreateWindow(client, TREE_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, client, HWND_BOTTOM, 0, &cd, nullptr);
}

void AddSubsRow(HWND tree, const char *text, const char *key, LONG user1, LONG user2, const char *total,
                const char *unread, signed char colour)
{
    SubsRow row;
    std::memset(&row, 0, sizeof row);
    size_t n = std::strlen(text);
    std::memcpy(row.text, text, n);
    if (key)
        std::strcpy(row.text + n + 1, key);
    row.nameColour[0] = row.totalColour[0] = row.unreadColour[0] = colour;
    row.nameColour[1] = row.totalColour[1] = row.unreadColour[1] = (signed char)(colour + 1);
    std::strcpy(row.total, total);
    std::strcpy(row.unread, unread);
    TreeItem *item = AddTreeItem(&row, user1, user2, tree);
    if (item && colour == 23 && user1 == 0)
        item->flags |= TIF_NOSELECT | TIF_UNDERLINE;
}

const char *const kGroups[] = {"alt.test", "comp.lang.c", "comp.os.linux.misc", "comp.os.os2.apps",
                               "news.announce.newgroups", "rec.outdoors.hiking"};

HWND MakeList(bool fresh)
{
    HWND tree = MakeTree(160000);
    if (!tree)
        return 0;
    SetupGroupListColumns(tree);
    for (size_t i = 0; i < sizeof kGroups / sizeof *kGroups; ++i) {
        if (fresh && i % 2)
            continue;
        ListRow row;
        std::memset(&row, 0, sizeof row);
        row.entry = kGroups[i];
        row.start = 0;
        row.end = (UCHAR)std::strlen(kGroups[i]);
        row.colour[0] = 17;
        row.colour[1] = 18;
        AddTreeItem(&row, (TREEVALUE)(i + 2), 0, tree);
    }
    CloseTreeView(tree);
    return tree;
}

}  // namespace

extern "C" HWND CreateSubscriptionsView(void)
{
    HWND tree = MakeTree(10000);
    if (!tree)
        return 0;
    SetupSubscriptionColumns(tree);
    AddSubsRow(tree, "Subscribed Groups", nullptr, 0, 0, "", "", 23);
    AddSubsRow(tree, "alt.test (News One)", "\x01" "alt.test", 2, 0, "12", "3", 17);
    AddSubsRow(tree, "comp.os.linux.misc (News One)", "\x01" "comp.os.linux.misc", 2, 0, "840", "97", 17);
    AddSubsRow(tree, "rec.outdoors.hiking (News Three)", "\x01" "rec.outdoors.hiking", 2, 0, "56", "0", 17);
    AddSubsRow(tree, "", nullptr, SUBS_ROW_SPECIAL, 0, "", "", 23);
    AddSubsRow(tree, "Special Groups", nullptr, SUBS_ROW_SPECIAL, 0, "", "", 23);
    AddSubsRow(tree, "Saved Messages", "\xffSaved Messages", SUBS_ROW_SPECIAL, 0, "4", "0", 17);
    AddSubsRow(tree, "Sent Messages", "\xffSent Messages", SUBS_ROW_SPECIAL, 0, "9", "0", 17);
    CloseTreeView(tree);
    hdlSetSubsTree(tree);
    return tree;
}

extern "C" HWND CreateAllGroupsView(void)
{
    HWND tree = MakeList(false);
    hdlSetAllTree(tree);
    RecordGroupListServer(VIEW_ALLGROUPS, (LONG)CurrentServer);
    return tree;
}

extern "C" HWND CreateNewGroupsView(void)
{
    HWND tree = MakeList(true);
    hdlSetNewTree(tree);
    RecordGroupListServer(VIEW_NEWGROUPS, (LONG)CurrentServer);
    return tree;
}

extern "C" TID ThreadProcessGroupData(struct _GroupList *, struct _SubsTree *, LONG, ULONG flags)
{
    CpaFake().workerFlags.push_back(flags);
    return 0;
}

extern "C" ULONG ControlPanelCommand(HWND, USHORT id)
{
    CpaFake().commands.push_back(id);
    if (id >= 27002 && id <= 27102)
        SelectServerRow(id - 27002);
    else
        ShowViewById(id);
    DropContextRows();
    return 1;
}
