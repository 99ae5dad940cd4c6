// The "Server Error" dialog: the message of a failed server exchange, loaded from the string
// table and expanded, shown with the server and the group or post it concerns.
#include "nntp/servererror.h"

#include <pm/dlg.h>
#include <pm/gpi.h>
#include <pm/sock.h>

#include <pm/kernel.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "artwnd/wndhooks.h"
#include "dblock/storehooks.h"
#include "dynalloc/mutex.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "pcsmgr/pcsmgr.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "msgbox/msgbox.h"
#include "profile/serverflags.h"
#include "profile/settings.h"
#include "resid.h"

namespace {

// Reports failed news server exchanges to the user and decides whether a lost connection is tried
// again. ShowServerError loads and expands a message, then passes a record on its own stack to
// ServerErrorDlgProc, which fills the dialog from it. AskReconnectAfterLoss takes the server
// offline, counts the loss, asks the user and leaves the wait to a thread that ends in GoOnline.
// The loss counts and the number of pending reconnects are atomic because several threads change
// them. ServerConnectionServed has to be called after served tasks, or separate losses add up to
// the limit.
const struct {
    int number;
    const char *text;
} kSocketErrorTexts[] = {
    {10001, "Not owner"},
    {10003, "No such process"},
    {10004, "Interrupted system call"},
    {10006, "No such device or address"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10032, "Broken pipe"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Wrong protocol type"},
    {10042, "Protocol not available"},
    {10044, "Protocol not supported"},
    {10045, "Operation not supported"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "Filename too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10100, "OS/2 Error"},
};

} // namespace

// The result points to a string literal in the table, so the caller must not free it.
extern "C" const char *SocketErrorText(int sockErrno) {
    for (const auto &e : kSocketErrorTexts)
        if (e.number == sockErrno) return e.text;
    return nullptr;
}

// With server "news" and error 10061, "%S: %e" becomes "news: Connection refused". Inserted text
// is not scanned again, so a "%" in a server's reply stays as it is. A null server or extra gives
// nothing, but text must not be null.
extern "C" void ExpandServerErrorText(const char *text, const char *server, const char *extra, int sockErrno,
                                      char *out, size_t size) {
    std::string result;
    for (const char *p = text; *p; ++p) {
        // A "%" at the very end is copied as it is; taking it for a placeholder would step over
        // the terminating null and read on past the text.
        if (*p != '%' || !p[1]) {
            result += *p;
            continue;
        }
        // The cast keeps characters above 127 from reaching toupper as negative values, for which
        // it is undefined.
        char c = (char)std::toupper((unsigned char)*++p);
        if (c == 'C') {
            result += extra ? extra : "";
        } else if (c == 'E') {
            const char *errorText = SocketErrorText(sockErrno);
            // A number the table lacks is shown in digits, 12345 as "12345".
            result += errorText ? errorText : std::to_string(sockErrno);
        } else if (c == 'S') {
            result += server ? server : "";
        } else {
            result += *p; // "%%" and any other placeholder give the character alone
        }
    }
    if (size) std::snprintf(out, size, "%s", result.c_str());
}

extern "C" MRESULT ServerErrorDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) {
        const ServerErrorInfo *info = (const ServerErrorInfo *)PVOIDFROMMP(mp2);
        // Only the pointer is kept: the record belongs to ShowServerError, whose stack frame
        // outlives the modal dialog.
        WinSetWindowPtr(hwnd, QWL_USER, (void *)info);
        WinSetDlgItemText(hwnd, DID_SERVERERR_SERVER, info->server);
        WinSetDlgItemText(hwnd, DID_SERVERERR_GROUP, info->second);
        WinSetDlgItemText(hwnd, DID_SERVERERR_TEXT, info->message);
        if (info->postLabel == 1) WinSetDlgItemText(hwnd, DID_SERVERERR_GROUPLABEL, "Post:");
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 1);
        // Returning 0 leaves the initial focus to the dialog manager.
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

extern "C" void ShowServerError(ULONG server, const char *second, ULONG stringId, ULONG value, ULONG postLabel,
                                const char *extra) {
    // Connection threads fail independently: each call has its own record and text, which the
    // dialog reads for as long as it is open.
    char text[513] = "";
    WinLoadString(NULLHANDLE, NULLHANDLE, stringId, sizeof text, text);
    char expanded[2048];
    // A slot out of range gives an empty record instead of a lookup. The copy has to live until
    // the dialog closes, since name is taken from it.
    const ServerRecord record = server < MAX_SERVERS ? QueryServerRecord((LONG)server) : ServerRecord{};
    const char *name = record.name;
    ExpandServerErrorText(text, name, extra, sock_errno(), expanded, sizeof expanded);
    ServerErrorInfo info;
    info.server = name;
    info.second = second ? second : "N/A";
    info.message = expanded;
    info.postLabel = postLabel;
    info.value = value;
    HWND owner = hdlQueryClient();
    WinDlgBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, ServerErrorDlgProc, NULLHANDLE, DLG_SERVERERROR, &info);
}

extern "C" void ShowServerTimedOut(void)
{
    const char *text = "News server timed out.";
    HWND frames[255];
    ULONG n = QueryArticleWindowFrames(frames, 255);
    for (ULONG i = 0; i < n; ++i)
        SetArticleStatusText(WinWindowFromID(frames[i], FID_CLIENT), text);
    SetControlPanelStatus(text);
}

// With these values the waits are 5, 10, 20, 40 and 80 seconds; the sixth loss in a row ends the
// attempts before the 300 second cap matters.
ReconnectPolicyRecord ReconnectPolicy = {5000, 300000, 5};

namespace {

std::atomic<ULONG> g_lossesInARow[MAX_SERVERS];
std::atomic<ULONG> g_reconnectsPending{0};

// Allocated for one reconnect; the thread deletes it, or AskReconnectAfterLoss does when no thread
// could be started.
struct DelayedReconnect {
    LONG server;
    ULONG delayMs;
};

// Waits for the delay in short steps, so that an exit meanwhile is seen at once, then takes the
// server online again (unless the program is shutting down or the user did it already).
void DelayedReconnectThread(void *arg) {
    auto *r = static_cast<DelayedReconnect *>(arg);
    // A delay of 120 ms sleeps 50, 50 and 20. The subtraction cannot wrap, as the loop condition
    // has just found waited below the delay.
    for (ULONG waited = 0; waited < r->delayMs && !ShutdownStarted(); waited += 50)
        DosSleep(r->delayMs - waited < 50 ? r->delayMs - waited : 50);
    if (!ShutdownStarted() && QueryServerOnline(r->server) != 1) {
        LogOut(LOG_INFO, "[NNTP] Reconnecting to server %ld after %lu ms", (long)r->server, (unsigned long)r->delayMs);
        GoOnline(r->server);
    }
    delete r;
    // Counted down last, so the reconnect still counts as pending while GoOnline runs.
    g_reconnectsPending--;
}

} // namespace

extern "C" void ServerConnectionServed(LONG server) {
    if (server >= 0 && server < MAX_SERVERS) g_lossesInARow[server] = 0;
}

extern "C" ULONG ReconnectsPending(void) { return g_reconnectsPending.load(); }

extern "C" void AskReconnectAfterLoss(LONG server)
{
    // Connections of one server often drop together; those that find it already offline leave
    // here, so they neither count a loss nor ask again.
    if (!SetServerOffline(server))
        return;
    // A slot out of range has no counter and is treated as a first loss each time.
    const ULONG losses = server >= 0 && server < MAX_SERVERS ? ++g_lossesInARow[server] : 1;
    if (ShutdownStarted()) {
        // The program is closing: the server stays offline, nobody is asked.
    } else if (losses > ReconnectPolicy.maxLosses) {
        // Only the loss just past the limit is reported, the sixth with a limit of 5; later ones
        // stay silent.
        if (losses == ReconnectPolicy.maxLosses + 1) {
            LogOut(LOG_ERROR, "[NNTP] Server %ld lost its connection %lu times in a row: no more reconnects",
                   (long)server, (unsigned long)ReconnectPolicy.maxLosses);
            SetControlPanelStatus("The server keeps closing its connections: it stays offline.");
        }
    } else if (ShowOwnedBox(hdlQueryFrame(),
                            "Quillet/2 Error: Server connection lost.  Would you like to attempt to "
                            "re-establish connections?",
                            "Quillet/2: NNTP Connection lost", MB_YESNO | MB_ICONQUESTION) == MBID_YES &&
               !ShutdownStarted()) {
        // Each loss in a row doubles the wait before the next attempt.
        ULONG delay = ReconnectPolicy.firstDelayMs;
        // The third loss doubles twice, 5000 to 10000 to 20000. Stopping at the maximum also keeps
        // a long row of losses from overflowing the delay.
        for (ULONG i = 1; i < losses && delay < ReconnectPolicy.maxDelayMs; ++i)
            delay *= 2;
        // The last doubling can overshoot: 160000 becomes 320000 and is cut to 300000.
        if (delay > ReconnectPolicy.maxDelayMs)
            delay = ReconnectPolicy.maxDelayMs;
        auto *r = new DelayedReconnect{server, delay};
        // Raised before the thread starts; a thread that finished first would otherwise take the
        // unsigned count below 0.
        g_reconnectsPending++;
        // Without a thread nobody else will undo the count or free the record, so both are done
        // here and the server stays offline.
        if (StartThread(65536, DelayedReconnectThread, r) == (TID)-1) {
            g_reconnectsPending--;
            delete r;
        }
    }
    // Reached after a No, a shutdown or a passed limit as well as after a Yes; only the early
    // return above skips it.
    ClearServerErrorLatch();
}
