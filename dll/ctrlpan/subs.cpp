/* Subscribing to groups from the All Groups and New Groups lists, by typing a name, or as a local
 * group of the user's own; unsubscribing from the Subscriptions tree. Every change is made under
 * the subscription tree's lock, which is then handed to the group data worker to save SUBS.DAT
 * and rebuild the tree. None of these waits for the lock: a busy tree is reported. */
#include "ctrlpan/subs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <pm/dlg.h>
#include <pm/win.h>

#include "ctrlpan/cpcmd.h"
#include "ctrlpan/ctrlpan.h"
#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dblock/purge.h"
#include "dblock/storebytes.h"
#include "dynalloc/dynalloc.h"
#include "hdl/ctlhelp.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "profile/settings.h"
#include "resid.h"
#include "treeview/treeview.h"

namespace {

const ULONG kMaxCollected = 100000;

/* The rows a command acts on, each once, and whether a branch was among them. */
struct Collected {
    std::vector<TreeItem *> rows;
    std::unordered_set<TreeItem *> seen;
    bool wholeTree = false;
    void Add(TreeItem *row)
    {
        if (rows.size() >= kMaxCollected || !seen.insert(row).second)
            return;
        rows.push_back(row);
    }
};

TreeItem *NextInWholeTree(TreeItem *item)
{
    if ((item->flags & TIF_PARENT) && item->firstChild && !(item->flags & TIF_EXPANDED))
        return item->firstChild;
    return item->next;
}

bool IsGroupRow(const TreeItem *row, bool subscriptions)
{
    if (subscriptions)
        return row->user1 >= SUBS_ROW_GROUP && row->user1 != SUBS_ROW_SPECIAL;
    return row->user1 >= 2;
}

/* The context row alone when there is one, else the selection; branches give every group row
 * below them. */
void CollectRows(HWND tree, bool subscriptions, Collected &out)
{
    TreeInfo *info = tree ? static_cast<TreeInfo *>(WinQueryWindowPtr(tree, 0)) : nullptr;
    if (!info)
        return;
    LockTreeRead(info);
    std::vector<TreeItem *> acted;
    if (info->context)
        acted.push_back(info->context);
    else
        for (LONG i = 0; i < info->selectionCount; ++i)
            acted.push_back(info->selection[i]);
    for (TreeItem *row : acted) {
        if (!row || row->state != 1)
            continue;
        if (subscriptions && row->user1 == SUBS_ROW_SPECIAL)
            continue;
        if (IsGroupRow(row, subscriptions)) {
            out.Add(row);
            continue;
        }
        out.wholeTree = true;
        for (TreeItem *r = NextInWholeTree(row); r; r = NextInWholeTree(r)) {
            if (r->state != 1)
                continue;
            if (r->level <= row->level)
                break;
            if (IsGroupRow(r, subscriptions))
                out.Add(r);
        }
    }
    UnlockTreeRead(info);
}

HWND Client() { return hdlQueryClient(); }

ULONG Ask(HWND owner, const char *text, const char *title)
{
    return ShowOwnedBox(owner, text, title, MB_YESNO | MB_QUERY | MB_MOVEABLE);
}

/* The lowest id from 1 to 254 that no group node of that name has; 0 when all are taken. */
UCHAR FreeGroupId(SubsTree *tree, const char *name)
{
    bool used[256] = {};
    for (LONG i = 0; i < tree->count; ++i) {
        SubsNode *n = tree->nodes[i];
        if (n && n->type == NODE_GROUP && std::strcmp(n->name, name) == 0)
            used[n->id] = true;
    }
    for (int id = 1; id <= 254; ++id)
        if (!used[id])
            return (UCHAR)id;
    return 0;
}

void LowerCase(char *s)
{
    for (; *s; ++s)
        *s = (char)std::tolower((unsigned char)*s);
}

/* Whether the name is subscribed on the server already (compared in lower case). */
bool SubscribedOn(const char *name, LONG server)
{
    char buffer[INDEX_KEY_SIZE];
    std::snprintf(buffer, sizeof buffer, "%s", name);
    LowerCase(buffer);
    std::string wanted = buffer;
    FindGroupKeyOnServer(buffer, sizeof buffer, server);
    /* A key found is the id byte then the name; a name left as it was found nothing. */
    return buffer[0] && std::strcmp(buffer, wanted.c_str()) != 0 && std::strcmp(GroupKeyName(buffer), wanted.c_str()) == 0;
}

/* A new subscription's alias: its first 80 bytes of whole characters. */
void SetSubscribedAlias(GroupInfo *info, const char *alias)
{
    CopyText(info->alias, 81, alias ? alias : "");
}

/* Adds the group node (steps shared by the two kinds of subscription). The node, or null. */
SubsNode *AddGroupNode(SubsTree *tree, char *name, UCHAR book, char *key, size_t keySize)
{
    LowerCase(name);
    if (std::strlen(name) >= SUBS_NAME_SIZE) {
        char shown[201];
        CopyText(shown, sizeof shown, name);
        ShowErrorBox("The group name \"%s\" is longer than %d characters and cannot be subscribed", shown,
                     SUBS_NAME_SIZE - 1);
        return nullptr;
    }
    UCHAR id = FreeGroupId(tree, name);
    if (!id) {
        ShowErrorBox("Error: Out of unique ID's for group \"%s\"", name);
        return nullptr;
    }
    SubsNode *parent = FindBook(tree, book);
    SubsNode *node = AddSubsNode(tree, parent ? parent : tree->nodes[0], name, id, NODE_GROUP);
    if (!node) {
        ShowErrorBox("The group \"%s\" could not be added to the subscriptions", name);
        return nullptr;
    }
    node->expanded = 0;
    MakeGroupKey(key, keySize, id, name);
    return node;
}

/* Unlinks a node from its siblings and its parent; the node keeps no links. */
void UnlinkNode(SubsNode *node)
{
    if (node->previous)
        node->previous->next = node->next;
    if (node->next)
        node->next->previous = node->previous;
    if (SubsNode *p = node->parent) {
        if (p->firstChild == node)
            p->firstChild = node->next;
        if (p->lastChild == node)
            p->lastChild = node->previous;
    }
    node->next = node->previous = node->parent = nullptr;
}

/* Takes a node just added back out of the tree (a later step failed). */
void RemoveNewNode(SubsTree *tree, SubsNode *node)
{
    UnlinkNode(node);
    for (LONG i = 0; i < tree->count; ++i)
        if (tree->nodes[i] == node) {
            for (LONG j = i; j + 1 < tree->count; ++j) {
                tree->nodes[j] = tree->nodes[j + 1];
                DynHeapSetOwner(tree->nodes[j], reinterpret_cast<void **>(&tree->nodes[j]));
            }
            tree->count--;
            tree->nodes[tree->count] = nullptr;
            break;
        }
    /* The record stays in the heap: freeing it would move the other nodes under their links. */
}

/* Takes the subscriptions of the keys out of the locked tree (their groups' files and tasks too
 * when removeData is set), saves SUBS.DAT and hands the tree to the worker to rebuild the view. */
void RemoveSubscriptions(SubsTree *tree, const std::vector<std::string> &keys, bool removeData)
{
    std::vector<bool> removed((size_t)tree->count, false);
    for (const std::string &key : keys) {
        UCHAR id = (UCHAR)key[0];
        const char *name = key.c_str() + 1;
        for (LONG i = 1; i < tree->count; ++i) {
            SubsNode *n = tree->nodes[i];
            if (removed[(size_t)i] || n->type != NODE_GROUP || n->id != id || std::strcmp(n->name, name) != 0)
                continue;
            removed[(size_t)i] = true;
            UnlinkNode(n);
        }
    }
    std::vector<std::string> deletedKeys;
    LONG kept = 0;
    for (LONG i = 0; i < tree->count; ++i) {
        SubsNode *n = tree->nodes[i];
        if (removed[(size_t)i]) {
            char key[INDEX_KEY_SIZE];
            MakeGroupKey(key, sizeof key, n->id, n->name);
            deletedKeys.emplace_back(key);
            continue;
        }
        tree->nodes[kept] = n;
        DynHeapSetOwner(n, reinterpret_cast<void **>(&tree->nodes[kept]));
        kept++;
    }
    for (LONG i = kept; i < tree->count; ++i)
        tree->nodes[i] = nullptr;
    tree->count = kept;
    if (removeData)
        for (const std::string &key : deletedKeys)
            DeleteGroupFiles(key.c_str());
    SaveSubsFile(tree, SUBS_FILE);
    ThreadProcessGroupData(nullptr, tree, 0, GDR_BUILD_SUBS);
}

/* Locks the group's header data for writing, waiting with the dialog when it is busy. */
GroupHeaderData *LockForSubscribe(const char *key)
{
    GroupHeaderData *data = nullptr;
    HMTX busy = NULLHANDLE;
    if (LockHeaderData(&data, 1, key, &busy, __LINE__, __FILE__))
        return data;
    /* A busy group gives its data and mutex: once the wait has the mutex, the caller holds it. */
    if (!data || !busy || !LockedWait(key, "Subscribe", busy))
        return nullptr;
    return data;
}

void FillServerCombo(HWND dialog, ULONG id)
{
    HWND box = WinWindowFromID(dialog, id);
    for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s)
        if (Servers[s].flags & SERVER_DEFINED)
            ListInsertWithHandle(box, Servers[s].name, (ULONG_PTR)s);
    if (!ListSelectByHandle(box, (ULONG_PTR)CurrentServer))
        WinSendMsg(box, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
}

/* Root and the books below a node, indented four blanks per level, from a tree the caller holds
 * (the shared filler takes the tree's lock itself, which the subscribe command already holds). */
void FillHeldBooks(HWND box, const SubsNode *node, int depth)
{
    for (const SubsNode *n = node; n; n = n->next) {
        if (n->type != NODE_BOOK)
            continue;
        std::string text(4 * (size_t)depth, ' ');
        text += n->name;
        ListInsertWithHandle(box, text.c_str(), n->id);
        if (depth < 254)
            FillHeldBooks(box, n->firstChild, depth + 1);
    }
}

void FillBookCombo(HWND dialog, ULONG id, UCHAR book, const SubsTree *held)
{
    HWND box = WinWindowFromID(dialog, id);
    if (held) {
        ListInsertWithHandle(box, "Root", ROOT_BOOK_ID);
        if (held->nodes && held->count > 0)
            FillHeldBooks(box, held->nodes[0]->firstChild, 1);
    } else {
        FillBookComboBox(box);
    }
    if (!ListSelectByHandle(box, (ULONG_PTR)book))
        WinSendMsg(box, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
}

/* The item handle of a combo box's selection, or def when nothing is selected. */
ULONG_PTR SelectedHandle(HWND dialog, ULONG id, ULONG_PTR def)
{
    HWND box = WinWindowFromID(dialog, id);
    LONG sel = LONGFROMMR(WinSendMsg(box, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), nullptr));
    if (sel < 0)
        return def;
    return (ULONG_PTR)WinSendMsg(box, LM_QUERYITEMHANDLE, MPFROMLONG(sel), nullptr);
}

ULONG_PTR FirstHandle(HWND dialog, ULONG id, ULONG_PTR def)
{
    HWND box = WinWindowFromID(dialog, id);
    if (LONGFROMMR(WinSendMsg(box, LM_QUERYITEMCOUNT, nullptr, nullptr)) <= 0)
        return def;
    return (ULONG_PTR)WinSendMsg(box, LM_QUERYITEMHANDLE, MPFROMLONG(0), nullptr);
}

ULONG OperationOf(HWND dialog)
{
    if (WinSendDlgItemMsg(dialog, DID_SUBSCRIBE_HEADERS, BM_QUERYCHECK, nullptr, nullptr))
        return SUBSCRIBE_ALL_HEADERS;
    if (WinSendDlgItemMsg(dialog, DID_SUBSCRIBE_CATCHUP, BM_QUERYCHECK, nullptr, nullptr))
        return SUBSCRIBE_CATCH_UP;
    return SUBSCRIBE_NONE;
}

/* The name of a group-list row (the part of its entry's name up to the row's end). */
bool ListRowName(const TreeItem *row, char *out, size_t size)
{
    if (!row || !row->data)
        return false;
    const auto *d = reinterpret_cast<const ListRowData *>(row->data);
    if (!d->entry)
        return false;
    std::snprintf(out, size, "%.*s", (int)strnlen(d->entry->name, GROUP_LIST_NAME_SIZE - 1), d->entry->name);
    return out[0] != 0;
}

struct DlgCreate {
    USHORT size;
    void *p;
} __attribute__((packed));

/* Subscribes the groups of group-list rows into a book, each once per server, with the tree
 * held locked; the tree is handed to the group data worker (saved and shown again) when any was
 * subscribed, else released. */
bool SubscribeRows(SubsTree *tree, const std::vector<TreeItem *> &rows, UCHAR book, LONG server, ULONG operation)
{
    bool attempted = false;
    for (TreeItem *row : rows) {
        char name[GROUP_LIST_NAME_SIZE + 1];
        if (!ListRowName(row, name, sizeof name))
            continue;
        if (SubscribedOn(name, server)) {
            char text[300];
            std::snprintf(text, sizeof text, "You may not subscribe to the group \"%s\" more than once on the same server",
                          name);
            ShowOwnedBox(Client(), text, "Cannot subscribe", MB_OK | MB_ERROR | MB_MOVEABLE);
            continue;
        }
        attempted = true;
        AddSubscription(tree, name, book, "", server, operation);
    }
    if (attempted) {
        ThreadProcessGroupData(nullptr, tree, 0, GDR_SAVE_SUBS | GDR_BUILD_SUBS);
        SaveHeadersIndex();
    } else {
        UnlockSubsData(tree);
    }
    return attempted;
}

}  // namespace

extern "C" {

void ShowGroupsLockedMessage(void)
{
    char text[256] = "The groups data is locked.  Please wait until the data is unlocked.";
    WinLoadString(NULLHANDLE, NULLHANDLE, STR_GROUPDATA_LOCKED, sizeof text, text);
    ShowOwnedBox(Client(), text, "Group Data Locked", MB_OK | MB_WARNING | MB_MOVEABLE);
}

ULONG AddSubscription(SubsTree *tree, char *name, UCHAR book, const char *alias, LONG server, ULONG operation)
{
    if (!tree || !name || !name[0])
        return 0;
    char key[INDEX_KEY_SIZE];
    SubsNode *node = AddGroupNode(tree, name, book, key, sizeof key);
    if (!node)
        return 0;
    GroupHeaderData *data = LockForSubscribe(key);
    if (!data) {
        /* The subscription was not made: no half-made node is left behind. */
        RemoveNewNode(tree, node);
        return 0;
    }
    data->info.server = server;
    GroupIndexEntry *entry = nullptr;
    if (RequestGroupIndex(key, &entry, 1) && entry)
        entry->userGroup = 0;
    SetSubscribedAlias(&data->info, alias);
    UpdateGroupCounts(data);
    UnlockHeaderData(data, __LINE__, __FILE__);
    ULONG command = operation == SUBSCRIBE_ALL_HEADERS ? CMD_ALL_HEADERS
                    : operation == SUBSCRIBE_CATCH_UP  ? CMD_CATCH_UP
                                                       : 0;
    if (command) {
        char *block = static_cast<char *>(std::calloc(1, INDEX_KEY_SIZE));
        if (block) {
            std::snprintf(block, INDEX_KEY_SIZE, "%s", key);
            ProcessMgrAddCommand(command, server, block, (ULONG)std::strlen(block) + 1, 0);
            RefreshTaskStatus();
        }
    }
    return 1;
}

ULONG SubscribeGroup(char *name, UCHAR book, const char *alias, LONG server, ULONG operation)
{
    SubsTree *tree = nullptr;
    if (!LockSubsData(&tree, nullptr)) {
        ShowGroupsLockedMessage();
        return 0;
    }
    if (!AddSubscription(tree, name, book, alias, server, operation)) {
        UnlockSubsData(tree);
        return 0;
    }
    ThreadProcessGroupData(nullptr, tree, 0, GDR_SAVE_SUBS | GDR_BUILD_SUBS);
    SaveHeadersIndex();
    return 1;
}

ULONG AddSubscriptionNoTask(char *name, UCHAR book, const char *alias)
{
    SubsTree *tree = nullptr;
    if (!LockSubsData(&tree, nullptr)) {
        ShowGroupsLockedMessage();
        return 0;
    }
    char key[INDEX_KEY_SIZE];
    SubsNode *node = name ? AddGroupNode(tree, name, book, key, sizeof key) : nullptr;
    if (!node) {
        UnlockSubsData(tree);
        return 0;
    }
    GroupHeaderData *data = LockForSubscribe(key);
    if (!data) {
        RemoveNewNode(tree, node);
        UnlockSubsData(tree);
        return 0;
    }
    GroupIndexEntry *entry = nullptr;
    if (RequestGroupIndex(key, &entry, 1) && entry)
        entry->userGroup = 1;
    SetSubscribedAlias(&data->info, alias);
    UpdateGroupCounts(data);
    UnlockHeaderData(data, __LINE__, __FILE__);
    SaveHeadersIndex();
    ThreadProcessGroupData(nullptr, tree, 0, GDR_SAVE_SUBS | GDR_BUILD_SUBS);
    return 1;
}

void SubscribeSelected(void)
{
    ULONG view = QueryControlPanelView();
    HWND list = view == 12007 ? hdlQueryAllTree() : view == 12006 ? hdlQueryNewTree() : NULLHANDLE;
    if (!list)
        return;
    SubsTree *tree = nullptr;
    if (!LockSubsData(&tree, nullptr)) {
        ShowGroupsLockedMessage();
        return;
    }
    Collected c;
    CollectRows(list, false, c);
    if (c.wholeTree && c.rows.size() > 1) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Are you sure you would like to subscribe to the entire tree(s) you selected? (%d items)",
                      (int)c.rows.size());
        if (Ask(Client(), text, "Subscribe to the entire tree?") != MBID_YES) {
            UnlockSubsData(tree);
            return;
        }
    }
    SubscribeRequest request{c.rows.data(), (ULONG)c.rows.size(), QuerySelectedBookId(), (LONG)CurrentServer,
                             SUBSCRIBE_ALL_HEADERS, tree};
    DlgCreate create{(USHORT)sizeof(DlgCreate), &request};
    if (WinDlgBox(HWND_DESKTOP, Client(), SubscribeDlgProc, 0, DLG_SUBSCRIBE, &create) != 1) {
        UnlockSubsData(tree);
        return;
    }
    SubscribeRows(tree, c.rows, request.book, request.server, request.operation);
}

ULONG SubscribeDroppedGroups(TreeItem *const *rows, ULONG count, UCHAR book)
{
    SubsTree *tree = nullptr;
    if (!rows || !count)
        return 0;
    if (!LockSubsData(&tree, nullptr)) {
        ShowGroupsLockedMessage();
        return 0;
    }
    return SubscribeRows(tree, std::vector<TreeItem *>(rows, rows + count), book, (LONG)CurrentServer,
                         SUBSCRIBE_ALL_HEADERS)
               ? 1
               : 0;
}

void UnsubscribeSelected(void)
{
    if (QueryControlPanelView() != 12005)
        return;
    HWND view = hdlQuerySubsTree();
    if (!view)
        return;
    SubsTree *tree = nullptr;
    if (!LockSubsData(&tree, nullptr)) {
        ShowGroupsLockedMessage();
        return;
    }
    Collected c;
    CollectRows(view, true, c);
    if (c.rows.empty()) {
        UnlockSubsData(tree);
        return;
    }
    if (c.wholeTree && c.rows.size() > 1 &&
        Ask(Client(), "Are you sure you would like to unsubscribe from the entire tree(s) you selected?",
            "Unsubscribe from the entire tree?") != MBID_YES) {
        UnlockSubsData(tree);
        return;
    }
    bool removeData = Ask(Client(), "Do you want to remove all tasks and data files associated with this group?",
                          "Remove group data?") == MBID_YES;
    std::vector<std::string> keys;
    for (TreeItem *row : c.rows)
        if (const char *key = SubsRowKey(row); key[0])
            keys.emplace_back(key);
    RemoveSubscriptions(tree, keys, removeData);
}

MRESULT SubscribeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        const auto *c = static_cast<const DlgCreate *>(mp2);
        auto *r = c ? static_cast<SubscribeRequest *>(c->p) : nullptr;
        WinSetWindowPtr(hwnd, QWL_USER, r);
        FillServerCombo(hwnd, DID_SUBSCRIBE_SERVER);
        FillBookCombo(hwnd, DID_SUBSCRIBE_BOOK, r ? r->book : ROOT_BOOK_ID, r ? r->tree : nullptr);
        HWND groups = WinWindowFromID(hwnd, DID_SUBSCRIBE_GROUPS);
        if (r)
            for (ULONG i = 0; i < r->count; ++i) {
                char name[GROUP_LIST_NAME_SIZE + 1];
                if (ListRowName(r->rows[i], name, sizeof name))
                    WinSendMsg(groups, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(name));
            }
        WinSendDlgItemMsg(hwnd, DID_SUBSCRIBE_HEADERS, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        CenterWindow(hwnd, hdlQueryFrame() ? hdlQueryFrame() : HWND_DESKTOP, 0);
        return 0;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            auto *r = static_cast<SubscribeRequest *>(WinQueryWindowPtr(hwnd, QWL_USER));
            if (r) {
                r->operation = OperationOf(hwnd);
                r->book = (UCHAR)SelectedHandle(hwnd, DID_SUBSCRIBE_BOOK, ROOT_BOOK_ID);
                r->server = (LONG)SelectedHandle(hwnd, DID_SUBSCRIBE_SERVER, (ULONG_PTR)CurrentServer);
            }
            WinDismissDlg(hwnd, 1);
            return 0;
        }
        case DID_CANCEL:
            WinDismissDlg(hwnd, 0);
            return 0;
        }
        break;
    case WM_HELP:
        DisplayHelp(HLP_PANEL_SUBSCRIBE);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT ManualSubscribeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        const auto *c = static_cast<const DlgCreate *>(mp2);
        UCHAR book = c && c->p ? *static_cast<UCHAR *>(c->p) : ROOT_BOOK_ID;
        WinSendDlgItemMsg(hwnd, DID_MANUAL_GROUP, EM_SETTEXTLIMIT, MPFROMSHORT(255), nullptr);
        WinSendDlgItemMsg(hwnd, DID_MANUAL_ALIAS, EM_SETTEXTLIMIT, MPFROMSHORT(80), nullptr);
        FillServerCombo(hwnd, DID_SUBSCRIBE_SERVER);
        FillBookCombo(hwnd, DID_SUBSCRIBE_BOOK, book, nullptr);
        WinSendDlgItemMsg(hwnd, DID_SUBSCRIBE_HEADERS, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        CenterWindow(hwnd, hdlQueryFrame() ? hdlQueryFrame() : HWND_DESKTOP, 0);
        return 0;
    }
    case WM_HELP:
        DisplayHelp(10510);
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            ULONG operation = OperationOf(hwnd);
            char name[256] = "", alias[81] = "";
            WinQueryDlgItemText(hwnd, DID_MANUAL_GROUP, sizeof name, name);
            WinQueryDlgItemText(hwnd, DID_MANUAL_ALIAS, sizeof alias, alias);
            LONG server = (LONG)SelectedHandle(hwnd, DID_SUBSCRIBE_SERVER, (ULONG_PTR)CurrentServer);
            UCHAR book = (UCHAR)SelectedHandle(hwnd, DID_SUBSCRIBE_BOOK, FirstHandle(hwnd, DID_SUBSCRIBE_BOOK, ROOT_BOOK_ID));
            /* The subscriptions are read under their lock (tried: a busy tree is reported). */
            SubsTree *held = nullptr;
            if (!LockSubsData(&held, nullptr)) {
                ShowGroupsLockedMessage();
                return 0;
            }
            bool twice = SubscribedOn(name, server);
            UnlockSubsData(held);
            if (twice) {
                ShowOwnedBox(hwnd, "You may not subscribe to the same group more than once on the same server",
                             "Cannot subscribe", MB_OK | MB_ERROR | MB_MOVEABLE);
                return 0;
            }
            if (std::strchr(name, ' ')) {
                ShowOwnedBox(hwnd, "The group name must not contain any spaces", "Cannot create group",
                             MB_OK | MB_ERROR | MB_MOVEABLE);
                return 0;
            }
            if (name[0] && !SubscribeGroup(name, book, alias, server, operation))
                return 0;
            WinDismissDlg(hwnd, 1);
            return 0;
        }
        case DID_CANCEL:
            WinDismissDlg(hwnd, 0);
            return 0;
        }
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

ULONG ManualSubscribe(UCHAR book)
{
    DlgCreate create{(USHORT)sizeof(DlgCreate), &book};
    return WinDlgBox(HWND_DESKTOP, Client(), ManualSubscribeDlgProc, 0, DLG_MANUAL_SUBSCRIBE, &create);
}

}  // extern "C"

/* ---- Groups the server does not have ---------------------------------------------------------- */

namespace {

std::mutex MissingMutex;
std::vector<std::pair<std::string, LONG>> MissingGroups; /* key, server: waiting for the main thread */

/* Whether the group's store has nothing from the server: a subscription that never had an answer
 * other than "no such group" (no header, and the server's numbers still unknown: a GROUP answer
 * sets them, 0 and up, even for an empty group). */
bool NothingReceived(const char *key, LONG server)
{
    GroupInfo info;
    QueryGroupInfo(key, &info);
    return info.server == server && info.headerCount == 0 && info.high < 0 && info.low < 0;
}

}  // namespace

int SubscriptionNeverServed(const char *key, LONG server)
{
    return key && key[0] && NothingReceived(key, server) ? 1 : 0;
}

void ForgetMissingSubscription(const char *key, LONG server)
{
    HWND client = hdlQueryClient();
    if (!key || !key[0] || !client)
        return;
    {
        std::lock_guard<std::mutex> lock(MissingMutex);
        MissingGroups.emplace_back(key, server);
    }
    WinPostMsg(client, WM_FORGETGROUPS, 0, 0);
}

void ForgetMissingGroups(HWND client)
{
    std::vector<std::pair<std::string, LONG>> missing;
    {
        std::lock_guard<std::mutex> lock(MissingMutex);
        missing.swap(MissingGroups);
    }
    if (missing.empty())
        return;
    SubsTree *tree = nullptr;
    if (!LockSubsData(&tree, nullptr)) {
        /* The worker has the tree (saving or rebuilding it): once more in a moment. */
        std::lock_guard<std::mutex> lock(MissingMutex);
        MissingGroups.insert(MissingGroups.begin(), missing.begin(), missing.end());
        WinStartTimer(0, client, CP_TIMER_FORGET, CP_FORGET_RETRY_MS);
        return;
    }
    /* A group read from since the server's answer (headers fetched meanwhile) stays. */
    std::vector<std::string> keys;
    for (const auto &m : missing)
        if (NothingReceived(m.first.c_str(), m.second)) {
            LogOut(LOG_WARNING, "(CONTP) Group [%s] does not exist on its server: its subscription is removed.",
                   m.first.c_str() + 1);
            keys.push_back(m.first);
        }
    if (keys.empty()) {
        UnlockSubsData(tree);
        return;
    }
    RemoveSubscriptions(tree, keys, true);
    SaveHeadersIndex();
}
