/* The body display thread of a group window: it turns the window's current row into text in the
 * body viewer (the stored article through the MIME reader, or a placeholder when no body is
 * stored), so that the main thread never reads article bodies. Also the viewer's two subclass
 * procedures (focus feedback, Enter, live slider scrolling, the context menu). */
#include "artwnd/artwnd.h"

#include <pm/kernel.h>
#include <pm/mle.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "artwnd/artjob.h"
#include "controls/textops.h"
#include "dblock/bodies.h"
#include "dblock/storefiles.h"
#include "dynalloc/dynalloc.h"
#include "dynalloc/mutex.h"
#include "emls/emls.h"
#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "mime/charset.h"
#include "mime/mime.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"

namespace {

constexpr ULONG kReadPiece = 32767;
constexpr ULONG kLineMax = 4000;
constexpr LONG kOutputSize = 1500000;
/* The thread waits for a busy group in steps of this many milliseconds, so that a close that
 * asks it to end is seen between them. */
constexpr ULONG kGroupWaitStep = 250;

void ShowText(ArticleWndData *w, const char *text)
{
    ClearEditor(w->hwndViewer);
    AppendEditorText(text, w->hwndViewer);
}

/* Locks the window's group; waits for a busy one in bounded steps while the window lives. */
bool LockGroup(ArticleWndData *w, GroupHeaderData **data)
{
    HMTX busy = NULLHANDLE;
    if (LockHeaderData(data, 1, w->key, &busy, __LINE__, __FILE__) == 1)
        return true;
    if (!busy || !*data)
        return false;
    ShowText(w, "Waiting for header data to unlock...\n");
    w->placeholder = PLACEHOLDER_NONE;
    for (;;) {
        if (__atomic_load_n(&w->quit, __ATOMIC_ACQUIRE))
            return false;
        const APIRET rc = MutexRequestTimeout(busy, kGroupWaitStep, __FILE__, __LINE__);
        if (rc == NO_ERROR)
            return true;
        if (rc != ERROR_TIMEOUT)
            return false;
    }
}

void ImportPieces(HWND viewer, const char *text, ULONG length, IPT *ipt)
{
    while (length > 0) {
        const ULONG n = length < TEXTOPS_TRANSFER_SIZE ? length : TEXTOPS_TRANSFER_SIZE;
        ImportEditorText(viewer, text, n, ipt);
        text += n;
        length -= n;
    }
}

/* Reads the stored article through the MIME reader into out (kOutputSize bytes); its length. */
LONG DecodeStoredArticle(ArticleWndData *w, GroupHeaderData *data, const ArticleHeader *h, char *out)
{
    FILE *fp = OpenHeaderData(data, "rb", GROUP_FILE_DAT);
    if (!fp)
        return -1;
    BYTE head[BODY_ENTRY_HEADER_SIZE];
    BodyEntryHeader e{};
    if (std::fseek(fp, (long)h->datOffset, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, fp) != sizeof head) {
        std::fclose(fp);
        return -1;
    }
    BodyEntryFromBytes(head, &e);
    std::unique_ptr<MimeState> s(new MimeState);
    MimeInit(s.get(), nullptr, w->key);
    MimeSetMemoryOutput(s.get(), out, kOutputSize);
    s->counters[0] = s->counters[1] = 0;
    s->forcedCharset = (SHORT)w->charsetOverride;
    s->forcedCodePage = (SHORT)w->codepageOverride;
    s->charsetTable = MimeSelectBodyCharset("", s.get());
    s->sawEightBit = (e.flags & BODY_HIGH_BYTES) ? 1 : 0;
    WinSendMsg(w->hwndViewer, EMLSM_SETQUOTEDSTRINGS, MPFROMLONG(w->colourQuotes), nullptr);

    char *buffer = (char *)AllocCommitted(kReadPiece + 1);
    std::unique_ptr<CHAR[]> line(new CHAR[MIME_LINE_SIZE + 1]);
    if (!buffer) {
        std::fclose(fp);
        return -1;
    }
    ULONG remaining = e.length;
    ULONG held = 0; /* bytes of an unfinished line at the start of the buffer */
    auto feed = [&](const char *p, ULONG n) {
        std::memcpy(line.get(), p, n);
        line[n] = 0;
        MimeProcessLine(s.get(), line.get());
    };
    while (remaining > 0) {
        ULONG want = kReadPiece - held;
        if (want > remaining)
            want = remaining;
        const size_t got = std::fread(buffer + held, 1, want, fp);
        if (got == 0)
            break;
        remaining -= (ULONG)got;
        const ULONG filled = held + (ULONG)got;
        ULONG start = 0;
        for (ULONG i = 0; i < filled; ++i) {
            if (buffer[i] == '\n') {
                feed(buffer + start, i - start);
                start = i + 1;
            } else if (i + 1 - start == kLineMax) {
                feed(buffer + start, kLineMax);
                start = i + 1;
            }
        }
        held = filled - start;
        std::memmove(buffer, buffer + start, held);
    }
    if (held > 0)
        feed(buffer, held);
    MimeFinishAttachment(s.get());
    std::fclose(fp);
    DosFreeMem(buffer);
    return s->outputLength;
}

void ShowBody(ArticleWndData *w, GroupHeaderData *data, ArticleHeader *h, bool skipQuotes)
{
    if (!(h->flags & HF_READ)) {
        ULONG n = h->number;
        StartArticleThread(0, AJ_MARK, w->key, MakeArticleMarkList(&n, 1, 1));
    }
    ClearEditor(w->hwndViewer);
    DisableEditorRefresh(w->hwndViewer);
    WinSendMsg(w->hwndViewer, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), nullptr);
    std::unique_ptr<char[]> out(new (std::nothrow) char[kOutputSize + 1]);
    const LONG length = out ? DecodeStoredArticle(w, data, h, out.get()) : -1;
    if (length >= 0) {
        ULONG headerLength = 0, bodyStart = 0;
        SplitArticleText(out.get(), (ULONG)length, &headerLength, &bodyStart);
        IPT ipt = 0;
        LONG bodyIpt = -1;
        if (w->showHeaders) {
            ImportPieces(w->hwndViewer, out.get(), headerLength, &ipt);
            bodyIpt = (LONG)ipt;
        }
        ImportPieces(w->hwndViewer, out.get() + bodyStart, (ULONG)length - bodyStart, &ipt);
        const LONG first = bodyIpt < 0 ? 0 : bodyIpt;
        WinSendMsg(w->hwndViewer, MLM_SETFIRSTCHAR, MPFROMLONG(first), nullptr);
        WinSendMsg(w->hwndViewer, MLM_SETSEL, MPFROMLONG(first), MPFROMLONG(first));
        WinSendMsg(w->hwndViewer, EMLSM_FORMAT, nullptr, nullptr);
        if (w->showHeaders)
            WinSendMsg(w->hwndViewer, EMLSM_SKIPHEADERS, nullptr, nullptr);
        if (skipQuotes && std::strncmp(HeaderSubject(h), "Re:", 3) == 0)
            ScrollPastQuotedText(w->hwndViewer, FALSE);
        __atomic_fetch_add(&w->bodyShows, 1, __ATOMIC_RELEASE); /* counted on this thread, read on others */
    }
    EnableEditorRefresh(w->hwndViewer);
    w->placeholder = PLACEHOLDER_NONE;
}

/* One pass: shows the current row when it needs showing. */
void ShowCurrent(ArticleWndData *w)
{
    TreeItem *row = nullptr;
    GroupHeaderData *data = nullptr;
    for (;;) {
        row = __atomic_load_n(&w->currentRow, __ATOMIC_ACQUIRE); // the window's thread sets it
        if (w->bodyPane == PANE_HIDDEN || !row ||
            (row == __atomic_load_n(&w->lastShownRow, __ATOMIC_ACQUIRE) && !w->reshow))
            return;
        if (!LockGroup(w, &data))
            return; /* not shown: the next wake tries again */
        /* The tree is rebuilt with the group locked, and the rebuild replaces the window's rows:
         * a row taken before the lock may be gone. Only now is the row read. */
        if (__atomic_load_n(&w->currentRow, __ATOMIC_ACQUIRE) == row)
            break;
        UnlockHeaderData(data, __LINE__, __FILE__);
    }
    if (row->state != 1) {
        UnlockHeaderData(data, __LINE__, __FILE__);
        return;
    }
    __atomic_store_n(&w->lastShownRow, row, __ATOMIC_RELEASE);
    w->reshow = 0;
    const bool skipQuotes = w->settings.otherUseDefaults ? Globals.skipQuoted != 0
                                                         : (w->settings.options & GOF_SKIP_QUOTED) != 0;
    ArticleHeader *h = nullptr;
    const ULONG number = (ULONG)row->user1;
    for (ULONG i = 0; i < data->info.headerCount && !h; ++i)
        if (data->headers[i]->number == number)
            h = data->headers[i];
    if (!h) {
        ShowText(w, "Article not found.\n");
        w->placeholder = PLACEHOLDER_NOT_FOUND;
        UnlockHeaderData(data, __LINE__, __FILE__);
        return;
    }
    const ArticleRowData *rd = (const ArticleRowData *)row->data;
    char title[600];
    if (h->flags & HF_DELETED)
        std::snprintf(title, sizeof title, "%.255s (Deleted)", rd ? rd->subject : "");
    else
        std::snprintf(title, sizeof title, "%.255s (%.255s)", rd ? rd->subject : "", rd ? rd->composer : "");
    WinSendMsg(w->hwndBodyBar, ABM_SETTITLE, MPFROMP(title), nullptr);
    if (h->flags & HF_BODY) {
        ShowBody(w, data, h, skipQuotes);
    } else if (h->flags & HF_UNAVAILABLE) {
        if (w->placeholder != PLACEHOLDER_GONE) {
            w->placeholder = PLACEHOLDER_GONE;
            ShowText(w, "Article is no longer available\n");
        }
    } else if (w->placeholder != PLACEHOLDER_NOT_RETRIEVED) {
        w->placeholder = PLACEHOLDER_NOT_RETRIEVED;
        ShowText(w, IsLocalGroup(w->key)
                        ? "Article body has not been retrieved.\nPress [ENTER] to select a server to retrieve it from."
                        : "Article body has not been retrieved.\nPress [ENTER] to retrieve now.");
    }
    UnlockHeaderData(data, __LINE__, __FILE__);
}

/* The viewers' own procedures by class, for the messages that come after the window's record
 * went away. */
PFNWP g_ownViewerProc[2];

PFNWP OwnViewerProc(HWND viewer)
{
    char cls[64] = "";
    WinQueryClassName(viewer, sizeof cls, cls);
    return g_ownViewerProc[std::strcmp(cls, EMLS_CLASS) == 0 ? 1 : 0];
}

} // namespace

extern "C" {

void RememberViewerProc(ULONG kind, PFNWP proc)
{
    if (proc)
        g_ownViewerProc[kind ? 1 : 0] = proc;
}

void SplitArticleText(const char *text, ULONG length, ULONG *headerLength, ULONG *bodyStart)
{
    ULONG lastLf = 0;
    bool lfSeen = false;
    for (ULONG i = 0; i < length; ++i) {
        if (text[i] != '\n')
            continue;
        if (i == 0 || text[i - 1] == '\n') {
            *headerLength = i + 1;
            ULONG b = i + 1;
            while (b < length && text[b] == '\n')
                ++b;
            *bodyStart = b;
            return;
        }
        lastLf = i;
        lfSeen = true;
    }
    /* No empty line: everything up to the last line feed counts as headers. */
    *headerLength = lfSeen ? lastLf + 1 : 0;
    *bodyStart = *headerLength;
}

void ShowSelectedArticle(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
    if (!info || info->selectionCount < 1)
        return;
    TreeItem *row = info->selection[0];
    __atomic_store_n(&w->currentNumber, (LONG)row->user1, __ATOMIC_RELEASE); // jobs show articles too
    UpdateGroupTaskStatus(hwndClient, -1);
    __atomic_store_n(&w->currentRow, row, __ATOMIC_RELEASE); // read by the body thread
    DosPostEventSem(w->bodyEvent);
}

void ArticleBodyThread(void *arg)
{
    HWND *cell = (HWND *)arg;
    const HWND client = cell ? *cell : NULLHANDLE;
    std::free(cell);
    ArticleWndData *w = ArticleWndRecord(client);
    if (!w)
        return;
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 500);
    while (!__atomic_load_n(&w->quit, __ATOMIC_ACQUIRE)) {
        ULONG posts = 0;
        /* Idle is set only once a pass has ended (the viewer refreshed) and cleared before the
         * wake-up is taken, so "idle and nothing posted" means the current row is fully shown. */
        __atomic_store_n(&w->bodyIdle, 1u, __ATOMIC_SEQ_CST);
        DosWaitEventSem(w->bodyEvent, SEM_INDEFINITE_WAIT);
        __atomic_store_n(&w->bodyIdle, 0u, __ATOMIC_SEQ_CST);
        DosResetEventSem(w->bodyEvent, &posts);
        if (__atomic_load_n(&w->quit, __ATOMIC_ACQUIRE))
            break;
        ShowCurrent(w);
    }
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
    DosPostEventSem(w->bodyEnded);
}

MRESULT ViewerPopupProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ArticleWndData *w = ArticleWndRecord(WinQueryWindow(hwnd, QW_PARENT));
    if (!w || !w->viewerProc) {
        /* The window's record is gone before its children (WM_DESTROY reaches the client first):
         * the viewer's own procedure still has to see its messages. */
        PFNWP own = OwnViewerProc(hwnd);
        return own ? own(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    switch (msg) {
    case WM_SETFOCUS:
        if (w->hwndBodyBar)
            WinSendMsg(w->hwndBodyBar, WM_SETFOCUS, mp1, mp2);
        break;
    case WM_CHAR:
        if (SHORT1FROMMP(mp2) == 13 && !(SHORT1FROMMP(mp1) & KC_KEYUP))
            WinPostMsg(w->hwndClient, WM_CHAR, mp1, mp2);
        break;
    case WM_VSCROLL:
        if (SHORT2FROMMP(mp2) == SB_SLIDERTRACK) {
            if (!w->sliderTracking) {
                w->sliderTracking = 1;
                w->deferredPending = 0;
            }
            mp2 = MPFROM2SHORT(SHORT1FROMMP(mp2), SB_SLIDERPOSITION);
        } else if (SHORT2FROMMP(mp2) == SB_SLIDERPOSITION && w->sliderTracking) {
            w->sliderTracking = 0;
            if (w->deferredPending) {
                w->deferredPending = 0;
                WinSendMsg(WinWindowFromID(hwnd, 20), SBM_SETTHUMBSIZE, MPFROMLONG(w->deferredThumb[0]),
                           MPFROMLONG(w->deferredThumb[1]));
            }
        }
        break;
    case WM_CONTEXTMENU: {
        POINTL pt{SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)};
        WinSetFocus(HWND_DESKTOP, hwnd);
        WinMapWindowPoints(hwnd, HWND_DESKTOP, &pt, 1);
        if (!w->hwndViewerMenu)
            return 0;
        char url[TEXTOPS_URL_SIZE + 1] = "";
        CtlMenuEnableItem(w->hwndViewerMenu, 22003, GetSelectedUrl(hwnd, url) ? 1 : 0);
        LogOut(LOG_DEBUG1, "[ARTWND] EMLS Popup Parent=%x Owner=%x Menu=%x", 1u, (unsigned)w->hwndClient,
               (unsigned)w->hwndViewerMenu);
        if (!WinPopupMenu(HWND_DESKTOP, w->hwndClient, w->hwndViewerMenu, pt.x, pt.y, 0,
                          PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_KEYBOARD))
            LogOut(LOG_ERROR, "[ARTWND] WinPopupMenu failed. rc=%x", (unsigned)WinGetLastError(0));
        return 0;
    }
    }
    return w->viewerProc(hwnd, msg, mp1, mp2);
}

MRESULT ViewerSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    static PFNWP scrollOwn = nullptr;
    ArticleWndData *w = ArticleWndRecord(WinQueryWindow(WinQueryWindow(hwnd, QW_PARENT), QW_PARENT));
    if (w && msg == SBM_SETTHUMBSIZE && w->sliderTracking) {
        w->deferredThumb[0] = LONGFROMMP(mp1);
        w->deferredThumb[1] = LONGFROMMP(mp2);
        w->deferredPending = 1;
        return 0;
    }
    if (w && w->scrollProc)
        scrollOwn = w->scrollProc;
    PFNWP own = w && w->scrollProc ? w->scrollProc : scrollOwn;
    return own ? own(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}
