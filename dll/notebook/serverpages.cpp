// The server section of the program notebook: the Servers page edits a working copy of the server
// table, the Connections page sets each news server's limits in it and puts the fields the two
// pages edit back into the live table when it stores, and the Mail page edits the mail server.
// Passwords are typed into an unreadable field and are never logged.
#include "notebook/notebook.h"
#include "notebook/nbhooks.h"
#include "notebook/pagekit.h"
#include "notebook/pages.h"

#include <pm/dlg.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "hdl/ctlhelp.h"
#include "hdl/hdl.h"
#include "msgbox/msgbox.h"
#include "nntp/utctime.h"
#include "pcsmgr/pcsmgrint.h"
#include "profile/serverflags.h"
#include "profile/settings.h"

// Lets the user edit the news servers on a private copy of the server table and the mail server
// directly. The Servers page fills the copy from the live table when it is created, so it has to
// exist before the Connections page shows or stores a server. Both pages then change slots of that
// copy, and list items carry the slot number as their handle. Nothing reaches the live table until
// the Connections page gets WM_STOREPAGE, which writes the edits of both pages. The Mail page has
// no copy: it reads Globals and the mail slot and writes them at its own WM_STOREPAGE.
ServerRecord ServerWorkingCopy[MAX_SERVERS];
// Zero while no Connections page exists; the Servers page tests it before it mirrors an added,
// changed or deleted list item there.
HWND ConnectionsPageWindow = 0;

namespace {

// The pages are separate dialogs, so an id may mean different controls on different pages; kOnline
// and kOffline are used by both the Connections and the Mail page.
enum : USHORT {
    kServerList = 113, kAdd = 114, kDelete = 115, kChange = 116, kHost = 1001, kAlias = 118, kPort = 1002,
    kUser = 1003, kPassword = 1004, kRefresh = 111, kWaitAuth = 108,
    kConnList = 300, kArticleMax = 130, kBinaryMax = 131, kPostMax = 132, kMiscMax = 133, kArticleClose = 120,
    kBinaryClose = 121, kPostClose = 122, kMiscClose = 123, kOnline = 3109, kOffline = 1110,
};
// Indexes into maxConnections and closeWhenDone. Index 4 has no name here and the loops over the
// activity kinds skip it.
enum { kBinary = 0, kArticle = 1, kMisc = 2, kPost = 3, kMail = 5 };

// The slot whose values the Connections controls hold now, or -1 for none. StoreConnectionControls
// writes to this slot, so it must change together with what the controls show.
LONG g_connCurrent = -1;

// N is deduced from the array, so this takes real arrays and no pointers. A longer text is cut: a
// field of 256 keeps 255 characters and the closing zero.
template <size_t N> void SetText(CHAR (&field)[N], const char *text) { std::snprintf(field, N, "%.*s", (int)(N - 1), text); }

// The alias wins when it has text; with alias "" and host "news" the name becomes "news". The name
// is derived, so it has to be set again after host or alias changes.
void SetDisplayName(ServerRecord &s) { SetText(s.name, s.alias[0] ? s.alias : s.host); }

// Host "news" with alias "Main" gives "news (Main)"; a result longer than the buffer is cut by
// snprintf.
void ServerListText(const ServerRecord &s, char *out, size_t size) { std::snprintf(out, size, "%s (%s)", s.host, s.alias); }

// The port and the two check boxes keep their values for the next entry. Removing the selection
// also matters: Enter in the password field then means Add instead of Change.
void ClearServerFields(HWND page) {
    for (USHORT id : {kHost, kAlias, kUser, kPassword}) WinSetDlgItemText(page, id, "");
    WinSendDlgItemMsg(page, kServerList, LM_SELECTITEM, MPFROMLONG(LIT_NONE), 0);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(page, kHost));
}

// The fields the Servers page edits, from its controls into one working slot.
void ReadServerFields(HWND page, ServerRecord &s) {
    // Marks the slot as in use, which is what the free-slot search in AddServer and the copy-back
    // test. The limits, the online setting and the new-groups time are left alone here, so a
    // change keeps them.
    s.flags = SERVER_DEFINED;
    QueryText(page, kHost, s.host, sizeof s.host);
    QueryText(page, kUser, s.user, sizeof s.user);
    QueryText(page, kPassword, s.password, sizeof s.password);
    QueryText(page, kAlias, s.alias, sizeof s.alias);
    // The spin button runs from 0 to 65535, so the value fits 16 bits.
    s.port = (USHORT)SpinQueryValue(page, kPort);
    s.newGroupsAtStart = IsChecked(page, kRefresh);
    s.authOnRequest = IsChecked(page, kWaitAuth);
}

// The reverse of ReadServerFields; a field added to one belongs in the other too, or a Change
// would store a stale control value.
void ShowServer(HWND page, const ServerRecord &s) {
    WinSetDlgItemText(page, kHost, s.host);
    WinSetDlgItemText(page, kUser, s.user);
    WinSetDlgItemText(page, kPassword, s.password);
    WinSetDlgItemText(page, kAlias, s.alias);
    WinSendDlgItemMsg(page, kPort, SPBM_SETCURRENTVALUE, MPFROMLONG(s.port), 0);
    SetCheck(page, kRefresh, s.newGroupsAtStart);
    SetCheck(page, kWaitAuth, s.authOnRequest);
}

void AddServer(HWND page) {
    LONG slot = -1;
    // Takes the lowest free slot, so a deleted slot is used again: with 0 and 2 taken the new
    // server gets 1. The search ends before the mail server's slot.
    for (LONG i = 0; i < MAIL_SERVER_SLOT && slot < 0; ++i)
        if (!(ServerWorkingCopy[i].flags & SERVER_DEFINED)) slot = i;
    if (slot < 0) {
        ShowOwnedBox(page, "Error:  Maximum server count reached.", "Cannot add server",
                      MB_OK | MB_ERROR | MB_MOVEABLE);
        return;
    }
    ServerRecord &s = ServerWorkingCopy[slot];
    ReadServerFields(page, s);
    // CopyBackEditedFields passes this time on only if the live slot is still undefined at that
    // moment.
    GetCurrentUtcTime(&s.lastNewGroups);
    // Ordered by the activity indexes above: article reading gets 2 connections and the other
    // named kinds 1, while posting and mail start with close-when-done set.
    static const ULONG maxConn[ACTIVITY_KINDS] = {1, 2, 1, 1, 0, 1};
    static const ULONG close[ACTIVITY_KINDS] = {0, 0, 0, 1, 0, 1};
    for (int k = 0; k < ACTIVITY_KINDS; ++k) {
        if (k == 4) continue;  // the unused kind keeps what the slot held
        s.maxConnections[k] = maxConn[k];
        s.closeWhenDone[k] = close[k];
    }
    s.onlineAtStart = 1;
    // Must follow ReadServerFields, and the Connections list below shows the result.
    SetDisplayName(s);
    char text[1100];
    ServerListText(s, text, sizeof text);
    // The handle is the slot, because after deletions and reuse the position in the list no longer
    // equals it.
    ListInsertWithHandle(WinWindowFromID(page, kServerList), text, (ULONG_PTR)slot);
    if (ConnectionsPageWindow) ListInsertWithHandle(WinWindowFromID(ConnectionsPageWindow, kConnList), s.name, (ULONG_PTR)slot);
    ClearServerFields(page);
}

void ChangeServer(HWND page) {
    LONG sel = ListSelection(page, kServerList);
    if (sel < 0) return;
    LONG slot = (LONG)ListItemHandle(page, kServerList, sel);
    // Keeps a bad handle from reaching outside the news servers, in particular into the mail slot.
    if (slot < 0 || slot >= MAIL_SERVER_SLOT) return;
    ServerRecord &s = ServerWorkingCopy[slot];
    ReadServerFields(page, s);
    SetDisplayName(s);
    char text[1100];
    ServerListText(s, text, sizeof text);
    // Only the text is replaced; the item keeps its handle and so its slot. The Connections list
    // is addressed with the same index, so the two lists must stay in the same order.
    WinSendDlgItemMsg(page, kServerList, LM_SETITEMTEXT, MPFROMLONG(sel), MPFROMP(text));
    if (ConnectionsPageWindow)
        WinSendDlgItemMsg(ConnectionsPageWindow, kConnList, LM_SETITEMTEXT, MPFROMLONG(sel), MPFROMP(s.name));
    ClearServerFields(page);
}

void DeleteServer(HWND page) {
    if ((Globals.confirmations[1] & CONFIRM1_DELETE_SERVER) &&
        ShowOwnedBox(page, "Are you SURE you want to delete this server?", "Really delete server?",
                      MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES)
        return;
    LONG sel = ListSelection(page, kServerList);
    if (sel < 0) return;
    // One item left in the list means one defined news server, and that one has to stay.
    if (LONGFROMMR(WinSendDlgItemMsg(page, kServerList, LM_QUERYITEMCOUNT, 0, 0)) == 1) {
        ShowOwnedBox(page, "Error:  You must have at least 1 server.", "Cannot delete server",
                      MB_OK | MB_ERROR | MB_MOVEABLE);
        return;
    }
    // Read the slot before deleting the item; afterwards the index belongs to the next item or to
    // none.
    LONG slot = (LONG)ListItemHandle(page, kServerList, sel);
    WinSendDlgItemMsg(page, kServerList, LM_DELETEITEM, MPFROMLONG(sel), 0);
    if (ConnectionsPageWindow) {
        WinSendDlgItemMsg(ConnectionsPageWindow, kConnList, LM_DELETEITEM, MPFROMLONG(sel), 0);
        // Without this the next selection or store would write the controls of the deleted server
        // into its slot, which AddServer may have given to a new server by then.
        if (g_connCurrent == slot) g_connCurrent = -1;
    }
    // Clearing the flags frees the slot in the working copy; the live server goes away when the
    // Connections page stores.
    if (slot >= 0 && slot < MAIL_SERVER_SLOT) ServerWorkingCopy[slot].flags = 0;
}

// ---- Connections ------------------------------------------------------------------------------

void StoreConnectionControls(HWND page, LONG slot) {
    // A slot of -1 ends here, so callers may pass g_connCurrent without testing it.
    if (slot < 0 || slot >= MAIL_SERVER_SLOT) return;
    ServerRecord &s = ServerWorkingCopy[slot];
    s.maxConnections[kArticle] = (ULONG)SpinQueryValue(page, kArticleMax);
    s.maxConnections[kBinary] = (ULONG)SpinQueryValue(page, kBinaryMax);
    // One spin button serves both posting and mail, so the two entries are kept equal.
    s.maxConnections[kPost] = s.maxConnections[kMail] = (ULONG)SpinQueryValue(page, kPostMax);
    s.maxConnections[kMisc] = (ULONG)SpinQueryValue(page, kMiscMax);
    s.closeWhenDone[kArticle] = IsChecked(page, kArticleClose);
    s.closeWhenDone[kBinary] = IsChecked(page, kBinaryClose);
    s.closeWhenDone[kPost] = s.closeWhenDone[kMail] = IsChecked(page, kPostClose);
    s.closeWhenDone[kMisc] = IsChecked(page, kMiscClose);
    // The offline button need not be read: when it is the checked one, this yields 0.
    s.onlineAtStart = IsChecked(page, kOnline);
}

void ShowConnectionControls(HWND page, LONG slot) {
    // There is no range check here; the caller has to pass a news server slot.
    const ServerRecord &s = ServerWorkingCopy[slot];
    WinSendDlgItemMsg(page, kArticleMax, SPBM_SETCURRENTVALUE, MPFROMLONG(s.maxConnections[kArticle]), 0);
    WinSendDlgItemMsg(page, kBinaryMax, SPBM_SETCURRENTVALUE, MPFROMLONG(s.maxConnections[kBinary]), 0);
    WinSendDlgItemMsg(page, kPostMax, SPBM_SETCURRENTVALUE, MPFROMLONG(s.maxConnections[kPost]), 0);
    WinSendDlgItemMsg(page, kMiscMax, SPBM_SETCURRENTVALUE, MPFROMLONG(s.maxConnections[kMisc]), 0);
    SetCheck(page, kArticleClose, s.closeWhenDone[kArticle]);
    SetCheck(page, kBinaryClose, s.closeWhenDone[kBinary]);
    SetCheck(page, kPostClose, s.closeWhenDone[kPost]);
    SetCheck(page, kMiscClose, s.closeWhenDone[kMisc]);
    // Any value other than 1 shows as offline, so exactly one of the two buttons ends up checked.
    SetCheck(page, kOnline, s.onlineAtStart == 1);
    SetCheck(page, kOffline, s.onlineAtStart != 1);
}

// Writes the bytes of a field of the live record that differ from the edited record's.
void PutChanged(ServerRecord &live, const ServerRecord &edited, size_t offset, size_t size) {
    BYTE *to = reinterpret_cast<BYTE *>(&live) + offset;
    const BYTE *from = reinterpret_cast<const BYTE *>(&edited) + offset;
    // Comparing first leaves equal bytes unwritten: turning "news1" into "news2" writes a single
    // byte.
    for (size_t b = 0; b < size; ++b)
        if (to[b] != from[b]) to[b] = from[b];
}

// Expands to two values, offset and size, and so fits both the pair initialisers and the last two
// parameters of PutChanged.
#define EDITED_FIELD(field) offsetof(ServerRecord, field), sizeof(ServerRecord::field)

// Puts back into the live table exactly the fields that the two news-server pages edit; the rest
// of each record (the last new-groups check, the mail server's record) stays as the program keeps
// it meanwhile. Connections, workers and the task manager read the live table while the notebook
// stores, so only the bytes the pages changed are written, the flags last and atomically (a
// server that appears is whole when its flag says so), under the task manager's mutex that their
// copies are taken under (QueryServerRecord).
void CopyBackEditedFields() {
    // Held until the function returns, so the whole table is updated under one lock.
    PcsLock lock;
    for (int i = 0; i < MAIL_SERVER_SLOT; ++i) {
        // A local copy, so that recomputing the name does not alter the working slot.
        ServerRecord edited = ServerWorkingCopy[i];
        ServerRecord &live = Servers[i];
        const bool defined = edited.flags & SERVER_DEFINED;
        if (defined) SetDisplayName(edited);
        const std::pair<size_t, size_t> fields[] = {
            {EDITED_FIELD(host)},          {EDITED_FIELD(alias)},       {EDITED_FIELD(port)},
            {EDITED_FIELD(user)},          {EDITED_FIELD(password)},    {EDITED_FIELD(newGroupsAtStart)},
            {EDITED_FIELD(authOnRequest)}, {EDITED_FIELD(onlineAtStart)}};
        for (auto [offset, size] : fields)
            PutChanged(live, edited, offset, size);
        // The arrays go element by element so that entry 4 of the live record stays untouched; k =
        // 3 addresses the ULONG 12 bytes into the array.
        for (int k = 0; k < ACTIVITY_KINDS; ++k) {
            if (k == 4) continue;
            PutChanged(live, edited, offsetof(ServerRecord, maxConnections) + k * sizeof(ULONG), sizeof(ULONG));
            PutChanged(live, edited, offsetof(ServerRecord, closeWhenDone) + k * sizeof(ULONG), sizeof(ULONG));
        }
        if (defined) PutChanged(live, edited, EDITED_FIELD(name));
        // A server added on the page starts its new-groups clock now.
        if (defined && !(QueryServerFlags(i) & SERVER_DEFINED)) PutChanged(live, edited, EDITED_FIELD(lastNewGroups));
        // This has to stay last: the new-groups test above still needs the old live flag to
        // recognise a newly added server.
        if (QueryServerFlags(i) != edited.flags) SetServerFlags(i, edited.flags);
    }
}

#undef EDITED_FIELD

}  // namespace

extern "C" MRESULT ServersPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        // Takes the mail slot along too, but the loops that list, edit and copy back stop before
        // it.
        for (LONG i = 0; i < MAX_SERVERS; ++i) ServerWorkingCopy[i] = QueryServerRecord(i);
        HWND list = WinWindowFromID(hwnd, kServerList);
        for (LONG i = 0; i < MAIL_SERVER_SLOT; ++i)
            if (ServerWorkingCopy[i].flags & SERVER_DEFINED) {
                char text[1100];
                ServerListText(ServerWorkingCopy[i], text, sizeof text);
                ListInsertWithHandle(list, text, (ULONG_PTR)i);
            }
        for (USHORT id : {kHost, kAlias, kUser, kPassword}) {
            WinSendDlgItemMsg(hwnd, id, EM_SETTEXTLIMIT, MPFROMSHORT(255), 0);
            SubclassEnterKey(hwnd, id);
        }
        // New entries start with 119, the standard NNTP port.
        SetSpin(hwnd, kPort, 0, 65535, 119);
        return 0;
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kServerList && SHORT2FROMMP(mp1) == LN_SELECT) {
            LONG sel = ListSelection(hwnd, kServerList);
            // ClearServerFields removes the selection, and with none there is no server to show.
            if (sel >= 0) {
                LONG slot = (LONG)ListItemHandle(hwnd, kServerList, sel);
                if (slot >= 0 && slot < MAIL_SERVER_SLOT) ShowServer(hwnd, ServerWorkingCopy[slot]);
            }
            return 0;
        }
        break;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kAdd: AddServer(hwnd); break;
        case kChange: ChangeServer(hwnd); break;
        case kDelete: DeleteServer(hwnd); break;
        }
        return 0;
    case WM_FIELDENTER: {
        HWND field = (HWND)(ULONG_PTR)mp1;
        USHORT id = WinQueryWindowUShort(field, QWS_ID);
        // Enter walks from host to alias, user and password. From the password field it posts Add
        // when no server is selected and Change otherwise.
        USHORT next = id == kHost ? kAlias : id == kAlias ? kUser : id == kUser ? kPassword : 0;
        if (next) WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, next));
        else if (id == kPassword)
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(ListSelection(hwnd, kServerList) < 0 ? kAdd : kChange), 0);
        return 0;
    }
    case WM_STOREPAGE: return 0;  // the Connections page puts the working copy back
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12010, 1);
}

extern "C" MRESULT ConnectionsPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        // The controls do not belong to a server yet, so the first selection must not store them.
        g_connCurrent = -1;
        ConnectionsPageWindow = hwnd;
        for (USHORT id : {kArticleMax, kBinaryMax, kPostMax, kMiscMax}) SetSpin(hwnd, id, 1, 8, 1);
        HWND list = WinWindowFromID(hwnd, kConnList);
        for (LONG i = 0; i < MAIL_SERVER_SLOT; ++i)
            if (Servers[i].flags & SERVER_DEFINED) ListInsertWithHandle(list, Servers[i].name, (ULONG_PTR)i);
        // Selecting the first item raises LN_SELECT, and the handler below loads that server into
        // the controls.
        WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
        return 0;
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kConnList && SHORT2FROMMP(mp1) == LN_SELECT) {
            LONG sel = ListSelection(hwnd, kConnList);
            if (sel < 0) return 0;
            // Saves the server being left before its controls are overwritten. Going from slot 0
            // to slot 2 writes the controls to 0, sets g_connCurrent to 2 and then shows 2.
            StoreConnectionControls(hwnd, g_connCurrent);
            LONG slot = (LONG)ListItemHandle(hwnd, kConnList, sel);
            if (slot < 0 || slot >= MAIL_SERVER_SLOT) return 0;
            g_connCurrent = slot;
            ShowConnectionControls(hwnd, slot);
            return 0;
        }
        break;
    case WM_STOREPAGE: {
        // The server still on display has not been saved by a change of selection, so it goes into
        // the copy before the copy goes live.
        StoreConnectionControls(hwnd, g_connCurrent);
        CopyBackEditedFields();
        if (HWND frame = hdlQueryFrame()) WinSetWindowText(frame, "Quillet/2 - Control panel");
        LONG mode = QueryServersPaneMode();
        // Runs after the copy-back, when the live table already holds the edits.
        if (mode == 0 || mode == 2) BuildServersTree(mode, 1);
        if (hdlQueryClient()) CreateServerWindows();
        return 0;
    }
    case WM_DESTROY:
        // The test protects the handle of another Connections page that may have registered itself
        // meanwhile.
        if (ConnectionsPageWindow == hwnd) ConnectionsPageWindow = 0;
        g_connCurrent = -1;
        break;
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12030, 1);
}

extern "C" MRESULT MailPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    enum : USHORT { kMailHost = 1001, kMailPort = 1002, kMailMax = 132, kMailClose = 122 };
    // A reference to the live record, so assignments through it take effect at once.
    ServerRecord &mail = Servers[MAIL_SERVER_SLOT];
    switch (msg) {
    case WM_INITDLG:
        WinSendDlgItemMsg(hwnd, kMailHost, EM_SETTEXTLIMIT, MPFROMSHORT(255), 0);
        SetSpin(hwnd, kMailPort, 0, 65535, Globals.mailPort);
        SetSpin(hwnd, kMailMax, 1, 8, (LONG)mail.maxConnections[kMail]);
        SetCheck(hwnd, kMailClose, mail.closeWhenDone[kMail]);
        WinSetDlgItemText(hwnd, kMailHost, Globals.mailHost);
        SetCheck(hwnd, kOnline, mail.onlineAtStart == 1);
        SetCheck(hwnd, kOffline, mail.onlineAtStart != 1);
        return 0;
    case WM_STOREPAGE: {
        // The controls are read into locals first, so no message goes to a window while the mutex
        // is held.
        const USHORT port = (USHORT)SpinQueryValue(hwnd, kMailPort);
        const ULONG most = (ULONG)SpinQueryValue(hwnd, kMailMax);
        const ULONG close = IsChecked(hwnd, kMailClose);
        const ULONG online = IsChecked(hwnd, kOnline);
        CHAR host[sizeof Globals.mailHost];
        QueryText(hwnd, kMailHost, host, sizeof host);
        // The mail connection copies the host and port, and the task manager reads the limits,
        // under its mutex.
        PcsLock lock;
        Globals.mailPort = port;
        // The buffer has the size of the field and the copy includes the closing zero, so bytes
        // after it keep their old contents.
        std::memcpy(Globals.mailHost, host, std::strlen(host) + 1);
        Globals.mailHost[sizeof Globals.mailHost - 1] = 0;
        mail.maxConnections[kMail] = most;
        mail.closeWhenDone[kMail] = close;
        mail.onlineAtStart = online;
        return 0;
    }
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12020, 1);
}
