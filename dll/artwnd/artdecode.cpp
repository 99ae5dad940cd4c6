/* The group window's decode commands that need more than one call: Manual Decode with its order
 * dialog, "Execute now" (one more connection that works the chosen articles' queued tasks
 * first) and opening the folder the decoded files are written to. */
#include "artwnd/artwnd.h"
#include "artwnd/artdecode.h"

#include <pm/dlg.h>
#include <pm/kernel.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "artwnd/multipart.h"
#include "dblock/headers.h"
#include "dynalloc/mutex.h"
#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "mime/codecgroup.h"
#include "mime/filenames.h"
#include "msgbox/msgbox.h"
#include "nntp/connection.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/storedirs.h"

namespace {

/* What the "Manual Decode" dialog works on; it owns the record and frees it when it closes. */
struct ManualDecodeRecord {
    // Article numbers in ascending order, allocated with calloc, so FreeRecord releases them with
    // free while the record itself goes with delete.
    ULONG *numbers;
    ULONG count;
    // Copy of the group's key. The dialog uses it to lock the headers, to queue the decode and to
    // find the group window again.
    CHAR key[GROUP_KEY_SIZE];
};

// Yields null for a null record as well as for a missing tree, so callers test only the result
// before they use w.
TreeInfo *TreeOf(const ArticleWndData *w)
{
    return w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
}

// A context row takes precedence over the whole selection. The result keeps selection order and
// may be empty; info must not be null.
std::vector<TreeItem *> ChosenRows(TreeInfo *info)
{
    std::vector<TreeItem *> rows;
    if (info->context)
        rows.push_back(info->context);
    else
        for (LONG i = 0; i < info->selectionCount; ++i)
            rows.push_back(info->selection[i]);
    // Null entries and rows whose state is not 1 are dropped here, so callers can read user1 as an
    // article number without further tests.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](TreeItem *r) { return !r || r->state != 1; }), rows.end());
    return rows;
}

void FreeRecord(ManualDecodeRecord *r)
{
    if (r) {
        std::free(r->numbers);
        delete r;
    }
}

/* Exchanges list items a and b (texts and handles). */
void SwapItems(HWND list, LONG a, LONG b)
{
    char ta[256] = "", tb[256] = "";
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(a, sizeof ta), MPFROMP(ta));
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(b, sizeof tb), MPFROMP(tb));
    // The handle is the article number that OK reads back, so it has to move together with the
    // text; otherwise the list would show one order and decode another.
    MRESULT ha = WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMLONG(a), nullptr);
    MRESULT hb = WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMLONG(b), nullptr);
    WinSendMsg(list, LM_SETITEMTEXT, MPFROMLONG(a), MPFROMP(tb));
    WinSendMsg(list, LM_SETITEMTEXT, MPFROMLONG(b), MPFROMP(ta));
    WinSendMsg(list, LM_SETITEMHANDLE, MPFROMLONG(a), (MPARAM)hb);
    WinSendMsg(list, LM_SETITEMHANDLE, MPFROMLONG(b), (MPARAM)ha);
}

/* Reaps a program the folder command started, so that it leaves no zombie behind. */
void Reap(PID pid)
{
    // The wait blocks until the program ends, so it runs on a detached thread. The pid is captured
    // by value because this function has returned by then.
    std::thread([pid] {
        RESULTCODES ended{};
        DosWaitChildProcess(pid, &ended);
    }).detach();
}

} // namespace

extern "C" {

MRESULT ManualDecodeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ManualDecodeRecord *rec = (ManualDecodeRecord *)WinQueryWindowPtr(hwnd, QWL_USER);
    HWND list = WinWindowFromID(hwnd, DID_MANDEC_LIST);
    switch (msg) {
    case WM_INITDLG: {
        // The window word is still unset during this message, so the record comes from the
        // creation data and is stored for later messages.
        rec = (ManualDecodeRecord *)mp2;
        WinSetWindowPtr(hwnd, QWL_USER, rec);
        GroupHeaderData *data = nullptr;
        HMTX busy = NULLHANDLE;
        // Either the lock is obtained at once, or a busy mutex is handed back and LockedWait waits
        // for it. Only a path that ends with data set enters the block, which must then unlock.
        if (rec && (LockHeaderData(&data, 1, rec->key, &busy, __LINE__, __FILE__) == 1 ||
                    (busy && LockedWait(rec->key, "Decode Article", busy) && data))) {
            // Numbers no longer found in the group get no list item, and are therefore left out of
            // the decode too.
            for (ULONG i = 0; i < rec->count; ++i)
                if (const ArticleHeader *h = FindHeaderByNumber(data, rec->numbers[i]))
                    ListInsertWithHandle(list, HeaderSubject(h), (ULONG_PTR)h->number);
            UnlockHeaderData(data, __LINE__, __FILE__);
        }
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return 0;
    }
    case WM_COMMAND: {
        // Without a selection this is LIT_NONE, a negative value, which the tests on sel below
        // turn into no action.
        const LONG sel = LONGFROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), nullptr));
        const LONG count = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, nullptr, nullptr));
        switch (SHORT1FROMMP(mp1)) {
        case DID_MANDEC_UP:
            if (sel > 0) {
                SwapItems(list, sel, sel - 1);
                // The selection follows the moved article: with item 2 selected, Up swaps 2 and 1
                // and selects 1, so pressing again moves the same article on.
                WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(sel - 1), MPFROMLONG(TRUE));
            }
            return 0;
        case DID_MANDEC_DOWN:
            // With three items and item 2 selected, 2 + 1 < 3 fails and nothing moves. The first
            // test is needed because a selection of -1 would pass the second one.
            if (sel >= 0 && sel + 1 < count) {
                SwapItems(list, sel, sel + 1);
                WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(sel + 1), MPFROMLONG(TRUE));
            }
            return 0;
        case DID_MANDEC_DELETE:
            if (sel >= 0)
                WinSendMsg(list, LM_DELETEITEM, MPFROMLONG(sel), nullptr);
            return 0;
        case DID_OK:
            // The order comes from the list, not from rec->numbers, so moves and deletions count.
            // An emptied list just closes the dialog.
            if (rec && count > 0) {
                std::vector<ULONG> order;
                for (LONG i = 0; i < count; ++i)
                    order.push_back(
                        (ULONG)(uintptr_t)WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMLONG(i), nullptr));
                DecodeSelected(rec->key, order.data(), (LONG)order.size());
                // The dialog is modeless, so the group window is looked up by key and its status
                // is refreshed only if it is found.
                if (HWND w = FindArticleWindow(rec->key))
                    UpdateGroupTaskStatus(w, -1);
            }
            // Destroying the window is what leads to WM_DESTROY, where the record is released.
            WinDestroyWindow(hwnd);
            return 0;
        case DID_CANCEL:
            WinDestroyWindow(hwnd);
            return 0;
        }
        return 0;
    }
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE) {
            WinDestroyWindow(hwnd);
            return 0;
        }
        break;
    case WM_HELP:
        DisplayHelp(10530);
        return 0;
    case WM_DESTROY:
        /* However the dialog ends (its buttons, or its owner going), the record goes with it. */
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        // rec was read on entry to this call, so it is still valid although the window word has
        // just been cleared.
        FreeRecord(rec);
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

HWND OpenManualDecodeDialog(HWND hwndClient, TreeItem *const *rows, ULONG count)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w || !rows || count == 0)
        return NULLHANDLE;
    ManualDecodeRecord *rec = new (std::nothrow) ManualDecodeRecord{};
    // When the record itself could not be allocated the second test is skipped, and deleting the
    // null pointer is harmless.
    if (!rec || !(rec->numbers = (ULONG *)std::calloc(count, sizeof(ULONG)))) {
        LogOut(LOG_ERROR, "[ARTWND] Manual decode: out of memory");
        delete rec;
        return NULLHANDLE;
    }
    // Numbers are copied instead of row pointers, so the open dialog does not depend on the tree
    // rows staying in place.
    for (ULONG i = 0; i < count; ++i)
        rec->numbers[i] = (ULONG)rows[i]->user1;
    rec->count = count;
    // The starting order for the user: rows chosen as 12, 9, 10 are listed as 9, 10, 12.
    std::sort(rec->numbers, rec->numbers + count);
    std::snprintf(rec->key, sizeof rec->key, "%s", w->key);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndClient, ManualDecodeDlgProc, NULLHANDLE, DLG_MANUALDECODE, rec);
    if (!dlg) {
        LogOut(LOG_ERROR, "[ARTWND] The Manual Decode dialog could not be loaded");
        FreeRecord(rec);
    }
    return dlg;
}

void ManualDecodeCommand(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = TreeOf(w);
    if (!info)
        return;
    std::vector<TreeItem *> rows = ChosenRows(info);
    // A single article has no order to settle, so it bypasses the dialog.
    if (rows.size() == 1) {
        const ULONG number = (ULONG)rows[0]->user1;
        DecodeSelected(w->key, &number, 1);
    } else if (rows.size() > 1) {
        OpenManualDecodeDialog(hwndClient, rows.data(), (ULONG)rows.size());
    }
    // This covers the direct decode. With several articles the dialog is still open here, and its
    // OK branch refreshes the status itself.
    UpdateGroupTaskStatus(hwndClient, -1);
}

ULONG ExecuteArticleTasksNow(const char *key, const ULONG *numbers, ULONG count)
{
    if (!key || !numbers || count == 0)
        return 0;
    // One entry per article is enough room, since each number adds at most one row.
    TreeItem **list = (TreeItem **)std::calloc(count, sizeof(TreeItem *));
    if (!list) {
        LogOut(LOG_ERROR, "(EXENOW) malloc error");
        return 0;
    }
    GroupInfo gi;
    QueryGroupInfo(key, &gi);
    const LONG server = gi.server;
    ULONG n = 0;
    ProcessManagerState *state = QueryProcessManagerState();
    // The tasks are looked up with the state's mutex held. If it cannot be had, n stays 0 and a
    // plain connection is started.
    if (state && state->mutex && MUTEX_REQUEST(state->mutex)) {
        for (ULONG i = 0; i < count; ++i) {
            ConnectionSlot *slot = nullptr;
            // Several articles can belong to one task, so a row is added once: if 5 and 6 share a
            // task and 7 has its own, the list ends with two rows.
            TaskRecord *task = FindArticleTask(state, server, key, (LONG)numbers[i], &slot);
            /* A task is known to the connection by its Queue Manager row; one a connection has
             * taken already runs. */
            if (task && !slot && task->row && std::find(list, list + n, task->row) == list + n)
                list[n++] = task->row;
        }
        MUTEX_RELEASE(state->mutex);
    }
    if (n == 0) {
        std::free(list);
        return StartServerConnection(server, nullptr, 0, KIND_MISC) != 0;
    }
    return StartServerConnection(server, list, (LONG)n, KIND_MISC) != 0;
}

void ExecuteNowCommand(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = TreeOf(w);
    if (!info)
        return;
    // With nothing chosen the count is 0, and ExecuteArticleTasksNow returns before starting a
    // connection.
    std::vector<ULONG> numbers;
    for (TreeItem *r : ChosenRows(info))
        numbers.push_back((ULONG)r->user1);
    ExecuteArticleTasksNow(w->key, numbers.data(), (ULONG)numbers.size());
}

ULONG _decopen(const char *path)
{
    if (!path)
        return 0;
    char full[1024];
    // An empty path stands for the current directory.
    std::snprintf(full, sizeof full, "%s", path[0] ? path : ".");
    MakeFullPath(full, sizeof full);
    struct stat st;
    // Checked beforehand because a successful start of the opener says nothing about whether the
    // folder exists.
    if (stat(full, &st) != 0 || !S_ISDIR(st.st_mode)) {
        LogOut(LOG_WARNING, "[ARTWND] The folder \"%s\" does not exist", full);
        return 0;
    }
    /* The desktop's opener shows the folder in the file manager; the path is one argument,
     * whatever it holds, and no shell sees it. */
    const char *argv[] = {"xdg-open", full, nullptr};
    RESULTCODES started{};
    const APIRET rc = DosExecProgram(EXEC_ASYNC, argv, &started);
    if (rc != NO_ERROR) {
        LogOut(LOG_ERROR, "[ARTWND] The folder \"%s\" could not be opened (%lu)", full, (unsigned long)rc);
        return 0;
    }
    LogOut(LOG_DEBUG1, "[ARTWND] Opening the folder \"%s\"", full);
    // After an asynchronous start, codeTerminate holds the process id of the new program, not an
    // exit code.
    Reap((PID)started.codeTerminate);
    return 1;
}

ULONG OpenDecodeFolder(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w)
        return 0;
    CodecSettings cs;
    QueryCodecSettings(w->key, &cs);
    char dir[sizeof cs.decodeDir];
    std::snprintf(dir, sizeof dir, "%s", cs.decodeDir);
    // The result is not looked at here: if the folder is still missing, _decopen returns 0 and the
    // box below tells the user.
    EnsureDirectory(dir, __FILE__, __LINE__);
    if (_decopen(dir))
        return 1;
    ShowOwnedBox(hwndClient, "The folder of decoded files could not be opened.", "Open decode folder",
                 MB_OK | MB_WARNING | MB_MOVEABLE);
    return 0;
}

}
