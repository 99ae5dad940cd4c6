/* The two print jobs: a post window's message (optional header block, then the body editor's
 * text) and a stored article of a group (the header lines the options select, then the body as
 * the MIME reader decodes it). Both stream their text through fixed buffers, one document per
 * job, on the print thread. */
#include "print/print.h"

#include <pm/mle.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "dblock/bodies.h"
#include "dblock/lockdata.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "mime/mime.h"
#include "msgbox/msgbox.h"
#include "print/printhooks.h"
#include "resid.h"

namespace {

// Size of the buffer lent to the body editor and also the byte count asked for in each export
// round, so the editor can't write past the buffer's end.
constexpr LONG kExportChunk = 36863;
// Length at which LineAssembler gives up waiting for a line feed. It is tested after a character
// is added, so a tab can take a line slightly over it: 36862 characters plus eight blanks are
// emitted as 36870.
constexpr LONG kLineBuffer = 36863;
constexpr LONG kReadChunk = 32768;
// Must stay well above twice MIME_OUT_MAX, because PrintArticle empties the buffer as soon as less
// than that is free.
constexpr LONG kMimeOutput = 128000;

/* The post window's controls (ids of its children, searched below its group boxes too). */
constexpr ULONG kNewsgroupList = 103;
constexpr ULONG kEmailList = 105;
constexpr ULONG kSubjectEntry = 107;
constexpr ULONG kBodyEditor = 110;

// Looks at the direct children first, then searches each child's own children depth first. The
// first hit wins, so an id used twice below the window gives whichever is met first; 0 means the
// id is nowhere in the tree.
HWND FindControl(HWND parent, ULONG id)
{
    if (HWND w = WinWindowFromID(parent, id)) return w;
    HENUM e = WinBeginEnumWindows(parent);
    HWND found = 0;
    for (HWND c = WinGetNextWindow(e); c && !found; c = WinGetNextWindow(e)) found = FindControl(c, id);
    // Reached on a hit as well, since the loop ends through its condition and not by a return;
    // otherwise the enumeration handle would leak at each level.
    WinEndEnumWindows(e);
    return found;
}

/* One job's printer: DC, PS, page, font and page state. */
struct Job {
    HAB hab = 0;
    HDC hdc = 0;
    HPS hps = 0;
    // Area the text may fill, in 0.1 mm, margins already taken off; CreatePrinterPS sets it.
    RECTL page{};
    FONTMETRICS fm{};
    // Upper edge of the next line, not its baseline: PrintWrapped goes down by the ascent to draw
    // and then by the descent.
    POINTL pos{};
    // Page 1, drawing on, not stopped; Open changes this when only a page range is wanted.
    PrintPageState st{1, 1, 1, 0};
    PrintOptions *options = nullptr;
    bool docStarted = false;
    std::string title, printer; /* the document's title and the printer's name, for the user */

    /* Opens the DC for the chosen queue and starts the document; false when nothing can be
     * printed (no queue, no printer, no form). */
    bool Open(const char *docName, const char *title)
    {
        // A failure below leaves the handles opened so far in the job. Close releases them, so a
        // caller must call Close whatever Open returns.
        LONG q = ChosenPrintQueue();
        if (q < 0) {
            LogOut(2, "(PRINT) No print queue is chosen: \"%s\" is not printed", title);
            return false;
        }
        hdc = OpenPrinterDC(hab, docName, ULONG(q));
        if (!hdc) {
            LogOut(2, "(PRINT) The printer %s did not open", PrintQueueAt(ULONG(q))->pszName);
            return false;
        }
        hps = CreatePrinterPS(hab, hdc, &page);
        if (!hps) return false;
        if (PrinterStartDoc(hdc, title) != DEV_OK) {
            LogOut(2, "(PRINT) The document \"%s\" did not start", title);
            return false;
        }
        // Set only once the start was accepted, so that Close doesn't end a document that never
        // began.
        docStarted = true;
        this->title = title ? title : "";
        printer = PrintQueueAt(ULONG(q))->pszComment ? PrintQueueAt(ULONG(q))->pszComment : "";
        // Has to come before the first Line call: it selects the font and fills the metrics and
        // the start position that all line layout works from.
        SetupPrintFont(hps, &page, &fm, &pos);
        SetPrintStatus(DID_PRINTSTATUS_TITLE, title);
        CHAR on[300];
        snprintf(on, sizeof on, "on %s", PrintQueueAt(ULONG(q))->pszComment);
        SetPrintStatus(DID_PRINTSTATUS_PRINTER, on);
        // Layout still begins at page 1. With a range from page 3, the status shows 3 at once
        // while pages 1 and 2 are measured without drawing, until PrintNextPage turns drawing on.
        if (options && options->pagesOnly) {
            st.shown = LONG(options->fromPage);
            st.drawing = options->fromPage == 1;
        }
        CHAR text[32];
        snprintf(text, sizeof text, "Page %d", (int)st.shown);
        SetPrintStatus(DID_PRINTSTATUS_STATUS, text);
        return true;
    }

    void Close()
    {
        // Also works after a failed Open, as each step checks what exists. The document is ended
        // while its device context is still open.
        if (docStarted && PrinterEndDoc(hdc) != DEV_OK) {
            /* The printer or the PDF folder did not take the document: the user is told, since
             * the status window closes as it does after a document that was printed. */
            LogOut(2, "(PRINT) The spooler refused the document");
            char text[700];
            // Two names of at most 250 characters and 51 characters of fixed text stay below the
            // 700 of the buffer.
            snprintf(text, sizeof text, "\"%.250s\" was not printed: the printer \"%.250s\" did not take it.",
                     title.c_str(), printer.c_str());
            ShowDesktopBox(text, "Can't print", MB_OK | MB_WARNING | MB_MOVEABLE);
        }
        // The presentation space is associated with the device context, so it goes first.
        if (hps) GpiDestroyPS(hps);
        if (hdc) DevCloseDC(hdc);
        hps = 0;
        hdc = 0;
        SetPrintStatus(DID_PRINTSTATUS_STATUS, "");
        SetPrintStatus(DID_PRINTSTATUS_TITLE, "");
    }

    void Line(const char *text, LONG len) { PrintLine(hps, hdc, text, len, &page, &pos, &st, &fm, options); }
};

/* Builds lines from streamed text: tabs become eight blanks, CR is dropped, a line feed ends a
 * line. A line longer than the line buffer is printed in pieces of the buffer's size. */
class LineAssembler {
public:
    // Keeps an unfinished line between calls, so the text may be cut into blocks anywhere. The
    // pointer given to emit is good only during that call, because the line is cleared right after
    // it; an empty line arrives with length 0.
    template <class F>
    void Feed(const char *p, LONG n, F emit)
    {
        for (LONG i = 0; i < n; i++) {
            char c = p[i];
            if (c == '\r') continue;
            if (c == '\n') {
                emit(line_.data(), LONG(line_.size()));
                line_.clear();
                continue;
            }
            if (c == '\t') line_.append(8, ' ');
            else line_ += c;
            if (LONG(line_.size()) >= kLineBuffer) {
                emit(line_.data(), LONG(line_.size()));
                line_.clear();
            }
        }
    }
    // Emits a last line that had no line feed. Text ending in a line feed leaves nothing here, so
    // no extra blank line is printed.
    template <class F>
    void Finish(F emit)
    {
        if (!line_.empty()) emit(line_.data(), LONG(line_.size()));
        line_.clear();
    }

private:
    std::string line_;
};

// Joins the items with line feeds, which PrintLabelledText later splits into one indented line
// each. An empty list gives an empty string, and the caller then omits the label.
std::string ListText(HWND list)
{
    std::string out;
    LONG n = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0)) & 0xFFFF;
    for (LONG i = 0; i < n; i++) {
        CHAR item[256] = "";
        WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof item), MPFROMP(item));
        if (!out.empty()) out += '\n';
        out += item;
    }
    return out;
}

void ShowStatusDialog()
{
    if (HWND d = PrintStatusDialog()) {
        WinShowWindow(d, TRUE);
        WinSetActiveWindow(HWND_DESKTOP, d);
    }
}

void HideStatusDialog()
{
    // The dialog is only hidden, because the same window serves the next job.
    if (HWND d = PrintStatusDialog()) WinShowWindow(d, FALSE);
}

/* The header bit of an article's header line (the last matching name decides). */
ULONG HeaderBit(const char *line)
{
    static const struct {
        const char *name;
        ULONG bit;
    } names[] = {{"Subject", APL_SUBJECT},       {"Date", APL_DATE},           {"From", APL_FROM},
                 {"X-Newsreader", APL_NEWSREADER}, {"Newsgroups", APL_NEWSGROUPS}, {"Message-ID", APL_MESSAGEID},
                 {"References", APL_REFERENCES}};
    // Stays in force for a line that begins with none of the names; the comparison ignores case
    // and covers just the length of the name.
    ULONG bit = APL_OTHER;
    for (const auto &n : names)
        if (strncasecmp(line, n.name, strlen(n.name)) == 0) bit = n.bit;
    return bit;
}

}  // namespace

extern "C" {

void PrintPost(HAB hab, HWND client, PrintOptions *options)
{
    Job job;
    job.hab = hab;
    job.options = options;
    CHAR subject[256] = "";
    // Serves both as the document's title and as the Subject line.
    WinQueryWindowText(FindControl(client, kSubjectEntry), sizeof subject, subject);
    ShowStatusDialog();
    if (job.Open("Quillet/2 Post", subject)) {
        // Any nonzero value prints the whole block; for a post the single bits are not looked at.
        if (options && options->headers) {
            std::string to = ListText(FindControl(client, kEmailList));
            if (!to.empty()) PrintLabelledText(job.hps, job.hdc, "EMail-To: ", to.c_str(), &job.page, &job.pos, &job.st, &job.fm, options);
            std::string groups = ListText(FindControl(client, kNewsgroupList));
            if (!groups.empty())
                PrintLabelledText(job.hps, job.hdc, "Newsgroups: ", groups.c_str(), &job.page, &job.pos, &job.st, &job.fm, options);
            CHAR date[256] = "";
            QueryPostPrintDate(client, date, sizeof date);
            PrintLabelledText(job.hps, job.hdc, "Date: ", date, &job.page, &job.pos, &job.st, &job.fm, options);
            PrintLabelledText(job.hps, job.hdc, "Subject: ", subject, &job.page, &job.pos, &job.st, &job.fm, options);
            // With no label and a lone line feed as its value, this prints exactly one blank line
            // between header block and body.
            PrintLabelledText(job.hps, job.hdc, "", "\n", &job.page, &job.pos, &job.st, &job.fm, options);
        }
        HWND body = FindControl(client, kBodyEditor);
        char *chunk = static_cast<char *>(malloc(kExportChunk));
        if (body && chunk) {
            // Line ends then come as plain line feeds, which is what LineAssembler cuts at.
            WinSendMsg(body, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), 0);
            // The editor exports into the buffer set here, so this must precede the first
            // MLM_EXPORT.
            WinSendMsg(body, MLM_SETIMPORTEXPORT, MPFROMP(chunk), MPFROMLONG(kExportChunk));
            IPT at = 0;
            LineAssembler lines;
            auto emit = [&](const char *l, LONG n) { job.Line(l, n); };
            while (!job.st.stop) {
                // Set anew in each round because the editor writes its own count back; it also
                // moves the position forward, so the next round goes on where this one ended.
                ULONG want = kExportChunk;
                ULONG got = LONGFROMMR(WinSendMsg(body, MLM_EXPORT, MPFROMP(&at), MPFROMP(&want)));
                if (got == 0) break;
                lines.Feed(chunk, LONG(got), emit);
            }
            if (!job.st.stop) lines.Finish(emit);
        }
        free(chunk);
    }
    // Reached even when Open failed; otherwise the window would stay marked as printing.
    SetPostNotPrinting(client, 1);
    job.Close();
    HideStatusDialog();
    if (HWND body = FindControl(client, kBodyEditor)) WinSetFocus(HWND_DESKTOP, body);
}

void PrintArticle(HAB hab, const char *groupKey, ULONG number, PrintOptions *options)
{
    ShowStatusDialog();
    GroupHeaderData *data = nullptr;
    HMTX mutex = 0;
    if (!groupKey || !LockHeaderData(&data, 1, groupKey, &mutex, __LINE__, __FILE__)) {
        // Tells two failures apart: without data or mutex there is no such group, while with both
        // it exists but is locked by someone else, and waiting makes sense.
        if (!groupKey || !data || !mutex) {
            LogOut(2, "(PRINT) The group of an article to print is not there");
            HideStatusDialog();
            return;
        }
        SetPrintStatus(DID_PRINTSTATUS_STATUS, "Waiting for header data to unlock...");
        if (!LockHeaderDataWait(&data, groupKey, __LINE__, __FILE__)) {
            SetPrintStatus(DID_PRINTSTATUS_STATUS, "");
            HideStatusDialog();
            return;
        }
        SetPrintStatus(DID_PRINTSTATUS_STATUS, "");
    }
    // The header belongs to the locked group data, so the lock is held until the job is closed.
    // The article may have gone since the job was queued.
    ArticleHeader *h = FindHeaderByNumber(data, number);
    if (!h) {
        LogOut(2, "(PRINT) Article %u is no longer in the group: not printed", (unsigned)number);
    } else {
        Job job;
        job.hab = hab;
        job.options = options;
        if (job.Open("Quillet/2 Article", HeaderSubject(h))) {
            FILE *fp = (h->flags & 0x1) ? OpenHeaderData(data, "rb", 1) : nullptr;
            char *readBuf = static_cast<char *>(malloc(kReadChunk));
            char *out = static_cast<char *>(malloc(kMimeOutput));
            CHAR *mimeLine = static_cast<CHAR *>(malloc(MIME_LINE_SIZE + 1));
            MimeState *ms = static_cast<MimeState *>(calloc(1, sizeof(MimeState)));
            BYTE head[BODY_ENTRY_HEADER_SIZE];
            // The tests run left to right, so the file is touched only when it is open and all
            // buffers exist. If one fails, the document ends without text and the cleanup below
            // still runs.
            if (fp && readBuf && out && mimeLine && ms && fseek(fp, long(h->datOffset), SEEK_SET) == 0 &&
                fread(head, 1, sizeof head, fp) == sizeof head) {
                BodyEntryHeader e;
                BodyEntryFromBytes(head, &e);
                MimeInit(ms, nullptr, groupKey);
                MimeSetMemoryOutput(ms, out, kMimeOutput);
                ms->showPartHeaders = 1;
                bool inHeader = true;
                LineAssembler printed;
                // The first empty line ends the header, and from then on every line is printed.
                // Before it, a line needs its bit in the options; without options no header line
                // appears.
                auto emit = [&](const char *l, LONG n) {
                    if (n == 0) {
                        inHeader = false;
                        job.Line(l, 0);
                        return;
                    }
                    if (inHeader) {
                        std::string t(l, size_t(n));
                        if (!(options && (options->headers & HeaderBit(t.c_str())))) return;
                    }
                    job.Line(l, n);
                };
                // Moves the decoded text to the line assembler and marks the buffer empty. A line
                // cut off at the buffer's end waits in the assembler for the next flush.
                auto flushMime = [&]() {
                    printed.Feed(out, ms->outputLength, emit);
                    ms->outputLength = 0;
                    out[0] = 0;
                };
                /* The raw article is cut into lines at line feeds; a line that spans two reads
                 * is taken whole (a line longer than the reader's line buffer in pieces). */
                std::string pending;
                auto feedLine = [&](const std::string &l) {
                    size_t at = 0;
                    // The body runs at least once, so an empty line also reaches the MIME reader;
                    // emit needs it to see where the header ends.
                    do {
                        size_t n = std::min(l.size() - at, size_t(MIME_LINE_SIZE - 1));
                        memcpy(mimeLine, l.data() + at, n);
                        mimeLine[n] = 0;
                        MimeProcessLine(ms, mimeLine);
                        at += n;
                        // Flushing early keeps room for at least two times MIME_OUT_MAX before the
                        // next piece is decoded.
                        if (ms->outputLength > kMimeOutput - MIME_OUT_MAX * 2) flushMime();
                    } while (at < l.size());
                };
                // The entry's own length limits the reading, not the end of the file. An entry of
                // 70000 bytes is read as 32768, 32768 and 4464.
                ULONG left = e.length;
                while (left > 0 && !job.st.stop) {
                    size_t n = fread(readBuf, 1, std::min<ULONG>(left, kReadChunk), fp);
                    if (n == 0) break;
                    left -= ULONG(n);
                    for (size_t i = 0; i < n; i++) {
                        char c = readBuf[i];
                        if (c == '\n') {
                            feedLine(pending);
                            pending.clear();
                        } else if (c != '\r') {
                            pending += c;
                        }
                    }
                    flushMime();
                }
                // The order matters: the last raw line goes in first, then the reader finishes and
                // may add output, then that is flushed, and only then is the unfinished printed
                // line emitted.
                if (!job.st.stop) {
                    if (!pending.empty()) feedLine(pending);
                    MimeFinishAttachment(ms);
                    flushMime();
                    printed.Finish(emit);
                }
            }
            free(readBuf);
            free(out);
            free(mimeLine);
            free(ms);
            if (fp) fclose(fp);
        }
        job.Close();
    }
    UnlockHeaderData(data, __LINE__, __FILE__);
    HideStatusDialog();
    if (HWND w = FindArticleWindow(groupKey)) FocusArticleTree(w);
}

}  // extern "C"
