/* The program-wide command handler. The control panel, the group windows, the post windows and
 * the print dialog hand it what they do not handle themselves, so these commands behave the
 * same from every window that offers them. */
#include "menuhdlr/menuhdlr.h"

#include "browser/browser.h"
#include "ctrlpan/cpcmd.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"
#include "dynalloc/dynalloc.h"
#include "hdl/ctlhelp.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "nntp/connection.h"
#include "nntp/servererror.h"
#include "notebook/notebook.h"
#include "pcsmgr/pcsmgr.h"
#include "postwnd/posthooks.h"
#include "postwnd/postwin.h"
#include "print/print.h"
#include "profile/settings.h"
#include "resid.h"
#include "smtp/smtpconn.h"
#include "tbmenus/tbframe.h"

#include <pm/prf.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a command id into an action. HandleMenuCommand cuts the id to 16 bits, tries the fixed
// cases, then six blocks of ids that carry a server index, and answers 0 whatever happened. The
// helpers before it check the server index, open mail windows, read the support settings and
// switch the toolbar, while views, queue and connections are left to other modules. The toolbar
// state lives in Globals, and the support settings are read from the INI file at each use, so a
// changed value counts from the next command on.
constexpr ULONG kHelpKeys = 14005;
constexpr char kSentGroup[] = "Sent Messages";

// The range is tested first and && stops there, so -1 or MAX_SERVERS never indexes Servers. A slot
// within range still fails while its SERVER_DEFINED flag is clear.
bool ValidServer(LONG s) { return s >= 0 && s < MAX_SERVERS && (Servers[s].flags & SERVER_DEFINED); }

void QueryIniText(const char *key, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    // Emptied before the profile is opened, so a failed open leaves "", which the callers read as
    // "not set".
    out[0] = 0;
    HINI ini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    if (!ini)
        return;
    PrfQueryProfileString(ini, INI_APP, key, "", out, (ULONG)size);
    PrfCloseProfile(ini);
}

/* A plain mail address: one '@', no blanks, quotes, angle brackets or control characters. */
bool PlainAddress(const char *s)
{
    const char *at = std::strchr(s, '@');
    // Both sides of the '@' must hold something and a second '@' is refused: "a@b" passes, while
    // "@b", "a@" and "a@b@c" fail.
    if (!at || at == s || !at[1] || std::strchr(at + 1, '@'))
        return false;
    // Read as unsigned, so that 8-bit bytes compare above 0x7f and are refused instead of turning
    // negative. The loop ends before the terminator, which strchr would otherwise find in the
    // list.
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p)
        if (*p <= ' ' || *p >= 0x7f || std::strchr("\"<>(),;:\\[]", *p))
            return false;
    return true;
}

/* The "Sent Messages" key: id byte 255 and the name. */
void SentMessagesKey(char *key, size_t size) { std::snprintf(key, size, "%c%s", (char)255, kSentGroup); }

/* A new mail window from the "Sent Messages" group, to one recipient or none. */
ULONG OpenNewMail(const char *recipient, const char *title)
{
    char key[GROUP_KEY_SIZE];
    SentMessagesKey(key, sizeof key);
    GroupHeaderData *data = nullptr;
    LockHeaderData(&data, 0, key, nullptr, __LINE__, __FILE__);
    // Zero-filled, so mail without a recipient goes on with a null list and a count of 0.
    auto *p = static_cast<PostWindowParams *>(std::calloc(1, sizeof(PostWindowParams)));
    if (!p)
        return 0;
    CopyText(p->groupKey, sizeof p->groupKey, key);
    p->quoteArticle = -1;
    if (recipient && recipient[0]) {
        p->recipients = static_cast<CHAR(*)[POST_LIST_ITEM]>(std::calloc(1, POST_LIST_ITEM));
        // When this allocation fails the window still opens, just without the recipient.
        if (p->recipients) {
            std::snprintf(p->recipients[0], POST_LIST_ITEM, "%s", recipient);
            p->recipientCount = 1;
        }
    }
    // data started as null, so if the group's header was not delivered the window opens with no
    // identity filled in.
    if (data)
        FillPostIdentity(p, data);
    char text[300];
    std::snprintf(text, sizeof text, "%s", title);
    HWND w = CreatePostWindow(p, text, key);
    std::free(p);
    return w ? 1 : 0;
}

// Globals.panelToolbarShown picks the direction and is flipped even when the frame, menu or
// toolbar does not exist. Each handle is tested by itself, so a missing menu does not keep the
// toolbar from being attached or removed.
void ToggleToolbar(HWND hwnd)
{
    HWND frame = hdlQueryFrame();
    HWND toolbar = hdlQueryPanelToolbar();
    HWND menu = frame ? WinWindowFromID(frame, FID_MENU) : NULLHANDLE;
    if (Globals.panelToolbarShown) {
        if (frame && toolbar)
            TBMUtilsRemoveFromFrame(frame, toolbar);
        if (menu)
            CtlMenuUncheckItem(menu, 12019);
        Globals.panelToolbarShown = 0;
    } else {
        if (frame && toolbar)
            TBMUtilsAddToFrame(frame, toolbar, 1);
        if (menu)
            CtlMenuCheckItem(menu, 12019);
        Globals.panelToolbarShown = 1;
    }
    if (toolbar)
        WinShowWindow(toolbar, Globals.panelToolbarShown ? TRUE : FALSE);
    // Sent rather than posted: hwnd has dealt with the size change before its whole area is
    // invalidated for repainting.
    WinSendMsg(hwnd, WM_SIZE, 0, 0);
    WinInvalidateRect(hwnd, nullptr, TRUE);
}

/* A new connection of the kind to the server; the mail server takes only a mail connection,
 * and that for the post kind. */
void NewConnection(LONG server, LONG kind)
{
    // Has to come before the range test below, which ends just under the mail slot and would drop
    // mail connections as well.
    if (server == MAIL_SERVER_SLOT) {
        if (kind == KIND_POST)
            StartSmtpConnection();
        return;
    }
    if (server < 0 || server >= MAIL_SERVER_SLOT)
        return;
    StartServerConnection(server, nullptr, 0, kind);
}

/* "alloc.txt" in the working directory: the record pools' figures, appended. */
void WriteAllocationReport(void)
{
    FILE *f = std::fopen("alloc.txt", "a");
    if (!f) {
        LogOut(LOG_ERROR, "[MENU] alloc.txt could not be opened");
        return;
    }
    ULONG total = 0, used = 0, freeBytes = 0;
    DynAllocQueryStats(&total, &used, &freeBytes);
    std::fprintf(f, "Record pools: %lu bytes allocated, %lu used, %lu free\n", (unsigned long)total,
                 (unsigned long)used, (unsigned long)freeBytes);
    std::fclose(f);
}

void ShowControlPanel(void)
{
    HWND frame = hdlQueryFrame();
    if (!frame)
        return;
    // Without SWP_MOVE and SWP_SIZE the four zeros are ignored and the frame keeps its place and
    // size. SWP_RESTORE brings it back from the minimized state.
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE);
    WinSetActiveWindow(HWND_DESKTOP, frame);
}

void HelpMessage(ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // With no help instance the request is dropped silently.
    HWND help = hdlQueryHelpInstance();
    if (help)
        WinSendMsg(help, msg, mp1, mp2);
}

ULONG QueueGroupList(LONG server, LONG command)
{
    // The mail slot is refused even when defined, and a refusal here shows no message, unlike the
    // busy case below.
    if (!ValidServer(server) || server == MAIL_SERVER_SLOT)
        return 0;
    // Either kind of group-list task blocks both requests: a queued LIST also holds back NEWGROUPS
    // for the same server, and the other way round. Other servers are not affected.
    if (TaskExists(CMD_GROUP_LIST, server, nullptr) || TaskExists(CMD_NEW_GROUPS, server, nullptr)) {
        ShowServerError((ULONG)server, "N/A", STR_GROUPLIST_BUSY, 0, 0, nullptr);
        return 0;
    }
    return ProcessMgrAddCommand((ULONG)command, server, nullptr, 0, 0) ? 1 : 0;
}

} // namespace

extern "C" {

ULONG QueueGetNewGroups(LONG server) { return QueueGroupList(server, CMD_NEW_GROUPS); }
ULONG QueueGetAllGroups(LONG server) { return QueueGroupList(server, CMD_GROUP_LIST); }

void QuerySupportAddress(char *out, size_t size)
{
    QueryIniText(INI_KEY_SUPPORT_ADDRESS, out, size);
    // out and size are tested again because QueryIniText returns without writing when either is
    // unusable, and out[0] could then not be read.
    if (out && size && out[0] && !PlainAddress(out)) {
        LogOut(LOG_WARNING, "[MENU] The support address setting is not a plain mail address; ignored");
        out[0] = 0;
    }
}

void QuerySupportPage(char *out, size_t size)
{
    QueryIniText(INI_KEY_SUPPORT_PAGE, out, size);
    if (out && size && out[0] &&
        ((std::strncmp(out, "https://", 8) != 0 && std::strncmp(out, "http://", 7) != 0) || !IsOpenableUrl(out))) {
        LogOut(LOG_WARNING, "[MENU] The support web page setting is not a web address; ignored");
        out[0] = 0;
    }
}

void UpdateSupportMenuItems(HWND menu)
{
    if (!menu)
        return;
    char text[MAX_URL_LENGTH + 1];
    QuerySupportAddress(text, sizeof text);
    CtlMenuEnableItem(menu, IDM_HELP_MAILMAKER, text[0] ? 1 : 0);
    // The buffer is used a second time. QueryIniText empties it first, so a set address cannot
    // enable the web page item.
    QuerySupportPage(text, sizeof text);
    CtlMenuEnableItem(menu, IDM_HELP_VISITMAKER, text[0] ? 1 : 0);
}

ULONG FindNextGroup(void) { return FindGroupInTree(LastFindPattern(), 0); }

MRESULT HandleMenuCommand(HWND hwnd, ULONG command)
{
    // Only the low 16 bits hold the id; anything a caller passes above them is ignored.
    const ULONG id = command & 0xffff;
    // Taken once, so one command works with a single server index throughout.
    const LONG current = (LONG)CurrentServer;
    switch (id) {
    case 108:
        // Closes the window that received the command, whereas 111 closes the client window
        // wherever the command came from. The message is sent, so hwnd may be gone afterwards and
        // must not be used again.
        WinSendMsg(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case 110:
        ShowPrinterSetup(hwnd);
        return 0;
    case 111:
        if (hdlQueryClient())
            WinSendMsg(hdlQueryClient(), WM_CLOSE, 0, 0);
        return 0;
    case 207:
        OpenFindGroupDialog();
        return 0;
    case 401:
        OpenSettingsNotebook(hwnd);
        return 0;
    case IDM_HELP_INDEX:
        HelpMessage(HM_HELP_INDEX, 0, 0);
        return 0;
    case IDM_HELP_CONTENTS:
        HelpMessage(HM_HELP_CONTENTS, 0, 0);
        return 0;
    case IDM_HELP_GENERAL:
        // The control panel and the group windows each have a panel of their own (the post
        // window answers this command itself).
        DisplayHelp(hwnd == hdlQueryClient() ? HLP_PANEL_CONTROLPANEL : HLP_PANEL_GROUPWINDOW);
        return 0;
    case IDM_HELP_USING:
        HelpMessage(HM_DISPLAY_HELP, 0, 0);
        return 0;
    case IDM_HELP_KEYS:
        DisplayHelp(kHelpKeys);
        return 0;
    case IDM_HELP_PRODUCT:
        ShowAboutBox(hwnd, WinQueryWindow(hwnd, QW_PARENT));
        return 0;
    case IDM_HELP_MAILMAKER: {
        char address[256];
        QuerySupportAddress(address, sizeof address);
        // The menu item may still be enabled from an earlier setting, so an empty or refused
        // address ends the command here.
        if (!address[0])
            return 0;
        char title[300];
        std::snprintf(title, sizeof title, "Post to %s\n", SUPPORT_NAME);
        OpenNewMail(address, title);
        return 0;
    }
    case IDM_HELP_VISITMAKER: {
        char url[MAX_URL_LENGTH + 1];
        QuerySupportPage(url, sizeof url);
        if (url[0])
            OpenUrl(url);
        return 0;
    }
    case 12001:
        // The result is dropped: a busy server has already been reported by QueueGroupList, and
        // this handler answers 0 in either case.
        QueueGetNewGroups(current);
        return 0;
    case 12004:
        QueueGetAllGroups(current);
        return 0;
    case 12005:
        ShowSubscriptionsView();
        return 0;
    case 12006:
        ShowNewGroupsView();
        return 0;
    case 12007:
        ShowAllGroupsView();
        return 0;
    case 12012:
        ShowQueueView();
        return 0;
    case 16016:
        ShowConnectionsView();
        return 0;
    case 12008:
        SubscribeSelected();
        return 0;
    case 12009:
        UnsubscribeSelected();
        return 0;
    case 12011:
        FindNextGroup();
        return 0;
    case 12019:
        ToggleToolbar(hwnd);
        return 0;
    case 16017:
        KillAllServerTasks();
        return 0;
    case 16126:
        ThreadProcessGroupData(nullptr, nullptr, 0, 0x80000);
        return 0;
    case 16764:
        NewConnection(current, KIND_MISC);
        return 0;
    case 16765:
        NewConnection(current, KIND_ARTICLE);
        return 0;
    case 16766:
        NewConnection(current, KIND_BINARY);
        return 0;
    case 16767:
        NewConnection(current, KIND_POST);
        return 0;
    case 18539:
        // -1 stands where the id blocks below pass a server index from 0 to 15.
        GoOnline(-1);
        return 0;
    case 18540:
        TerminateConnections(-1, 1);
        return 0;
    case 19011:
        TerminateConnections(-1, 0);
        return 0;
    case 24003:
        ShowControlPanel();
        return 0;
    case 24004:
        OpenNewMail(nullptr, "New Email Message");
        return 0;
    case 24005:
        OpenAddressBook();
        return 0;
    case 26003:
    case 26004:
        WriteAllocationReport();
        return 0;
    default:
        break;
    }
    // Each block holds 16 ids and the next starts 20 higher, so the index is the id less the
    // block's base: 18563 - 18561 = 2 ends server 2's connections. Ids in the gaps, such as 18557
    // to 18560, match nothing and fall through to the return.
    if (id >= 18541 && id < 18541 + 16) {
        GoOnline((LONG)(id - 18541));
    } else if (id >= 18561 && id < 18561 + 16) {
        TerminateConnections((LONG)(id - 18561), 1);
    } else if (id >= 18581 && id < 18581 + 16) {
        // The index is not checked here; NewConnection drops those outside its range, and for the
        // mail slot it acts on the KIND_POST block alone.
        NewConnection((LONG)(id - 18581), KIND_ARTICLE);
    } else if (id >= 18601 && id < 18601 + 16) {
        NewConnection((LONG)(id - 18601), KIND_BINARY);
    } else if (id >= 18621 && id < 18621 + 16) {
        NewConnection((LONG)(id - 18621), KIND_POST);
    } else if (id >= 18641 && id < 18641 + 16) {
        NewConnection((LONG)(id - 18641), KIND_MISC);
    }
    return 0;
}

}
