/* Recorders of the control panel's worker requests, commands and activity icons, and the
 * connection starters wrapped so that no real connection is opened. */
#include "support/ctrlpan_cpc_fakes.h"

#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"
#include "dblock/subs.h"

CpcFakes &CpcFake()
{
    static CpcFakes fakes;
    return fakes;
}

void ResetCpcFakes()
{
    CpcFakes &f = CpcFake();
    std::lock_guard<std::mutex> g(f.lock);
    f.workerFlags.clear();
    f.commands.clear();
    f.iconUpdates = 0;
    f.viewsShown.clear();
    f.contextDrops = 0;
    f.sortedBooks.clear();
    f.userGroups.clear();
    f.userGroupAnswer = 1;
    f.currentView = 0;
    f.scanState = 0;
    f.connections.clear();
    f.mailConnections = 0;
}

/* The real functions run; the suites link with --wrap so that each call made from another source
 * of the control panel is recorded on its way. */
extern "C" {

TID __real_ThreadProcessGroupData(struct _GroupList *, struct _SubsTree *, LONG, ULONG);
TID __wrap_ThreadProcessGroupData(struct _GroupList *list, struct _SubsTree *tree, LONG server, ULONG flags)
{
    {
        std::lock_guard<std::mutex> g(CpcFake().lock);
        CpcFake().workerFlags.push_back(flags);
    }
    return __real_ThreadProcessGroupData(list, tree, server, flags);
}

ULONG __real_ControlPanelCommand(HWND, USHORT);
ULONG __wrap_ControlPanelCommand(HWND client, USHORT id)
{
    {
        std::lock_guard<std::mutex> g(CpcFake().lock);
        CpcFake().commands.push_back(id);
    }
    return __real_ControlPanelCommand(client, id);
}

void __real_UpdateGroupTaskIcons(void);
void __wrap_UpdateGroupTaskIcons(void)
{
    CpcFake().iconUpdates++;
    __real_UpdateGroupTaskIcons();
}

#define RECORD_VIEW(name, id)                                                                           \
    void __real_##name(void);                                                                         \
    void __wrap_##name(void)                                                                          \
    {                                                                                                   \
        {                                                                                               \
            std::lock_guard<std::mutex> g(CpcFake().lock);                                              \
            CpcFake().viewsShown.push_back(id);                                                         \
        }                                                                                               \
        __real_##name();                                                                              \
    }
RECORD_VIEW(ShowSubscriptionsView, 12005)
RECORD_VIEW(ShowNewGroupsView, 12006)
RECORD_VIEW(ShowAllGroupsView, 12007)
RECORD_VIEW(ShowQueueView, 12012)
RECORD_VIEW(ShowConnectionsView, 16016)

void __real_DropContextRows(void);
void __wrap_DropContextRows(void)
{
    CpcFake().contextDrops++;
    __real_DropContextRows();
}

void __real_SortSubscriptionList(SubsNode *);
void __wrap_SortSubscriptionList(SubsNode *book)
{
    CpcFake().sortedBooks.push_back(book ? book->name : "");
    __real_SortSubscriptionList(book);
}

ULONG __real_AddSubscriptionNoTask(char *, UCHAR, const char *);
ULONG __wrap_AddSubscriptionNoTask(char *name, UCHAR book, const char *alias)
{
    CpcFake().userGroups.push_back({name ? name : "", book, alias ? alias : ""});
    if (!CpcFake().userGroupAnswer)
        return 0;
    return __real_AddSubscriptionNoTask(name, book, alias);
}

ULONG __real_QueryControlPanelView(void);
ULONG __wrap_QueryControlPanelView(void)
{
    return CpcFake().currentView ? CpcFake().currentView : __real_QueryControlPanelView();
}

ULONG __real_ScanGroupTaskState(const char *);
ULONG __wrap_ScanGroupTaskState(const char *key)
{
    return CpcFake().scanState ? CpcFake().scanState : __real_ScanGroupTaskState(key);
}

/* The network clients' connection starters, wrapped: these suites have no servers, so a
 * connection is recorded and never opened. */
ULONG __wrap_StartServerConnection(LONG server, struct _TreeItem **, LONG, LONG kind)
{
    std::lock_guard<std::mutex> g(CpcFake().lock);
    CpcFake().connections.emplace_back(server, kind);
    return 1;
}

ULONG __wrap_StartSmtpConnection(void)
{
    std::lock_guard<std::mutex> g(CpcFake().lock);
    CpcFake().mailConnections++;
    return 1;
}

}
