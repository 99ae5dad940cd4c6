/* The fillers of a new post window's body: the quotation of an answered or forwarded article
 * (from the store or from the group window's selection) with its attribution line, the
 * signature, and the text of a queued post that is edited again (EditQueuedPost rebuilds the
 * window's parameters from POST.DAT and the message file). Text is collected in blocks and
 * handed to the body, or to the external editor's file while the editor owns the body. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>

#include "controls/textops.h"
#include "dblock/bodies.h"
#include "dblock/groupinfo.h"
#include "dblock/lockdata.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "mime/mime.h"
#include "msgbox/msgbox.h"
#include "postq/postqueue.h"
#include "postwnd/posthooks.h"
#include "postwnd/postwin.h"
#include "postwnd/recipients.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "profile/textutil.h"

// A threshold, not a limit: Collector hands its text over once it holds more than this, so a block
// can exceed it by the length of the last piece added.
#define HANDOVER_AT 31000
// Buffer size of one line read from a queued message file. It counts the terminating null, so 254
// characters of a line remain.
#define QUEUED_LINE 255

static const char *const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void HandOverText(PostWindowData *w, const char *text, ULONG length, PIPT insertion)
{
    if (!length)
        return;
    // The editor thread clears editorRunning when it ends, hence the atomic read. Both tests must
    // hold: with the flag set but no file open, the text goes to the body control.
    if (__atomic_load_n(&w->editorRunning, __ATOMIC_ACQUIRE) && w->editorFile) {
        fwrite(text, 1, length, w->editorFile);
        return;
    }
    ImportEditorText(w->body, text, length, insertion);
}

/* Collects text and hands it over in blocks of a little over 31000 characters. */
struct Collector {
    // Borrowed, as is insertion: the window's record must outlive the collector. Nothing is
    // flushed on destruction, so a filler has to call Flush after its last Add.
    PostWindowData *w;
    PIPT insertion;
    std::string text;
    void Add(const char *s, size_t n)
    {
        text.append(s, n);
        // The check comes after the append, so a piece is never split across two blocks: 30990
        // characters held plus a piece of 80 go out together as 31070.
        if (text.size() > HANDOVER_AT)
            Flush();
    }
    void Add(const char *s) { Add(s, strlen(s)); }
    void Flush()
    {
        HandOverText(w, text.data(), (ULONG)text.size(), insertion);
        text.clear();
    }
};

// Builds the whole result in a string first and cuts it to size at the end. The letter after %
// counts in either case, and inserted values are not scanned again, so a % in a subject stays as
// it is. With author Ann, "%c wrote:" gives "Ann wrote:".
void ExpandAttribution(CHAR *out, size_t size, const char *tmpl, const char *date, const char *author,
                       const char *subject)
{
    std::string r;
    for (const char *p = tmpl; *p; p++) {
        if (*p != '%') {
            r += *p;
            continue;
        }
        // Steps to the character after the %. A % that ends the template has none and is dropped;
        // the break also keeps the loop from stepping past the terminator.
        if (!*++p)
            break;
        switch (toupper((unsigned char)*p)) {
        case 'C': r += author; break;
        case 'D': r += date; break;
        case 'S': r += subject; break;
        // Any other character stands for itself, so "100%%" gives "100%".
        default: r += *p; break;
        }
    }
    snprintf(out, size, "%s", r.c_str());
}

// Tells whether the global settings or the group's own apply, separately for posting texts and
// user identity. When no group record can be had, both flags become 1 and info may be unfilled, so
// callers read info only where the matching flag is 0.
static void GroupPostingSettings(const char *key, GroupInfo *info, int *useGlobalPosting, int *useGlobalUser)
{
    GroupHeaderData *data = nullptr;
    LockHeaderData(&data, 0, key, nullptr, __LINE__, __FILE__);
    int have = data && QueryGroupInfo(key, info);
    *useGlobalPosting = !have || info->postingUseDefaults;
    *useGlobalUser = !have || info->userUseDefaults;
}

// Follows the group's user settings, not its posting settings. The caller's buffer must have 2049
// bytes: up to 2048 characters and the terminator. A signature file that cannot be opened yields a
// message in place of the signature, so the user sees it in the text.
void LoadSignature(const char *key, CHAR *out)
{
    out[0] = 0;
    GroupInfo info;
    int globalPosting, globalUser;
    GroupPostingSettings(key, &info, &globalPosting, &globalUser);
    ULONG useFile = globalUser ? Globals.useSignatureFile : (ULONG)info.useSignatureFile;
    if (!useFile) {
        snprintf(out, 2049, "%.2048s", globalUser ? Globals.signature : info.signature);
        return;
    }
    const char *name = globalUser ? Globals.signatureFile : info.signatureFile;
    FILE *f = fopen(name, "rb");
    if (!f) {
        strcpy(out, "(Unable to open signature file)");
        return;
    }
    size_t n = fread(out, 1, 2048, f);
    fclose(f);
    // Removes carriage returns in place. k never runs ahead of i, so no unread character is
    // overwritten: "a", CR, LF, "b" is read as 4 bytes and becomes 3. At most out[2048] takes the
    // terminator.
    size_t k = 0;
    for (size_t i = 0; i < n; i++)
        if (out[i] != '\r')
            out[k++] = out[i];
    out[k] = 0;
}

static ArticleHeader *FindHeader(GroupHeaderData *data, LONG number)
{
    // Slots of the header table may be null and are skipped. The result points into the locked
    // group data, so callers use it only until they unlock.
    for (ULONG i = 0; i < data->info.headerCount; i++)
        if (data->headers[i] && (LONG)data->headers[i]->number == number)
            return data->headers[i];
    return nullptr;
}

// Adds the intro line, an empty line and, for a forward, the opening marker that CollectEnd later
// closes. The posting settings choose the template, and p->forward chooses between the forward and
// the reply intro.
static void CollectAttribution(Collector &c, GroupHeaderData *data, ArticleHeader *h, const PostWindowParams *p,
                               const char *key)
{
    GroupInfo info;
    int globalPosting, globalUser;
    GroupPostingSettings(key, &info, &globalPosting, &globalUser);
    const char *tmpl = p->forward ? (globalPosting ? Globals.forwardIntro : info.forwardIntro)
                                  : (globalPosting ? Globals.replyIntro : info.replyIntro);
    CHAR date[64];
    const StoredTime t = HeaderDate(h);
    // The remainders keep the weekday and month inside their tables whatever the stored values
    // are. The year counts from 1900: wday 1, mday 5, mon 0, year 98 starts the text with "Mon, 5
    // Jan 1998".
    snprintf(date, sizeof date, "%s, %d %s %d %02d:%02d:%02d", kDays[(unsigned)t.wday % 7], (int)t.mday,
             kMonths[(unsigned)t.mon % 12], (int)t.year + 1900, (int)t.hour, (int)t.min, (int)t.sec);
    CHAR author[256];
    snprintf(author, sizeof author, "%s", HeaderComposer(h));
    GetBodyHeaderLine(data, (LONG)h->number, "From: ", author, sizeof author);
    CHAR line[2048];
    CHAR tmplCopy[256];
    snprintf(tmplCopy, sizeof tmplCopy, "%.255s", tmpl);
    ExpandAttribution(line, sizeof line, tmplCopy, date, author, HeaderSubject(h));
    c.Add(line);
    c.Add("\n\n");
    if (p->forward)
        c.Add("---BEGIN FORWARDED MESSAGE---\n");
}

// Must be the last call on a collector: the final Flush delivers whatever remains below the
// threshold, which for a short article is the entire quotation.
static void CollectEnd(Collector &c, const PostWindowParams *p)
{
    c.Add("\n");
    if (p->forward)
        c.Add("---END FORWARDED MESSAGE---\n");
    c.Flush();
}

// Returns 1 with the lock held, and the caller must then call UnlockHeaderData on each way out. On
// 0 the caller just returns. The user is told only when the group's data was found but could not
// be locked.
static int LockForQuote(HWND client, const char *key, GroupHeaderData **data)
{
    *data = nullptr;
    if (LockHeaderData(data, 1, key, nullptr, __LINE__, __FILE__))
        return 1;
    if (*data)
        ShowOwnedBox(client, "Unable to post the message.  The headers data is locked.", "Unable to post",
                     MB_OK | MB_MOVEABLE);
    return 0;
}

// Reads the stored article, runs it line by line through the MIME decoder and collects the decoded
// text. A reply quotes only the body, with a prefix; a forward takes the header too. When the
// header is not found or has no stored body, nothing is inserted.
void QuoteArticle(HWND client, const PostWindowParams *p, const char *key, PIPT insertion)
{
    PostWindowData *w = QueryPostWindowData(client);
    GroupHeaderData *data;
    if (!w || !LockForQuote(client, key, &data))
        return;
    ArticleHeader *h = FindHeader(data, p->quoteArticle);
    FILE *fp = (h && (h->flags & HF_BODY)) ? OpenHeaderData(data, "rb", GROUP_FILE_DAT) : nullptr;
    if (fp) {
        // With MLFIE_NOTRANS the edit control takes a single line feed as the line end, which is
        // what the collected text uses. It must be set before the first block is imported.
        WinSendMsg(w->body, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), 0);
        CHAR prefix[256];
        QueryQuotePrefix(key, prefix, sizeof prefix);
        Collector c{w, insertion, {}};
        CollectAttribution(c, data, h, p, key);
        std::unique_ptr<MimeState> s(new MimeState);
        MimeInit(s.get(), nullptr, key);
        std::unique_ptr<CHAR[]> out(new CHAR[65000]);
        MimeSetMemoryOutput(s.get(), out.get(), 65000);
        s->showPartHeaders = 0;
        BYTE head[BODY_ENTRY_HEADER_SIZE];
        BodyEntryHeader e;
        // A failed seek or a short read leaves the zeroed length, so the loop below has nothing to
        // do and only the attribution and end are inserted.
        memset(&e, 0, sizeof e);
        if (SeekClamped(fp, (LONG)h->datOffset, SEEK_SET) == 0 && fread(head, 1, sizeof head, fp) == sizeof head)
            BodyEntryFromBytes(head, &e);
        std::string text(e.length, '\0');
        // Shrinks the text to what was really read, so a file that ends early adds no null
        // characters to the quotation.
        if (e.length)
            text.resize(fread(&text[0], 1, e.length, fp));
        bool inBody = false;
        std::unique_ptr<CHAR[]> line(new CHAR[MIME_LINE_SIZE + 1]);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            // Keeps room for the terminator in the line buffer. pos moves past the whole source
            // line, so the part of a line beyond this length is left out rather than quoted as
            // another line.
            size_t n = std::min(end - pos, (size_t)MIME_LINE_SIZE - 1);
            memcpy(line.get(), text.data() + pos, n);
            line[n] = 0;
            pos = end + 1;
            RemoveCrLf(line.get());
            // Taken from the raw line before decoding, because the first empty raw line separates
            // header and body, while the decoder may also return nothing for lines that are not
            // empty.
            bool empty = line[0] == 0;
            // Starting each line at output position 0 leaves only that line's decoded text in the
            // buffer, so 65000 bytes need to hold one line, not the article.
            s->outputLength = 0;
            out[0] = 0;
            // Header lines pass through the decoder even for a reply, which does not quote them:
            // they tell it how the body is encoded.
            MimeProcessLine(s.get(), line.get());
            std::string decoded(out.get(), (size_t)s->outputLength);
            if (!p->forward) {
                if (!inBody) {
                    // The separating empty line is itself skipped, as continue follows. Quoting
                    // starts with the line after it, and inBody never goes back to false.
                    inBody = empty;
                    continue;
                }
                if (!decoded.empty()) {
                    c.Add(prefix);
                    c.Add(decoded.data(), decoded.size());
                }
            } else {
                if (empty)
                    inBody = true; /* the empty line and the body carry no prefix */
                if (!decoded.empty()) {
                    if (!inBody)
                        c.Add(prefix);
                    c.Add(decoded.data(), decoded.size());
                }
            }
        }
        CollectEnd(c, p);
        fclose(fp);
    }
    // Reached whether or not the article was found or its file opened, so the lock from
    // LockForQuote is released on each path.
    UnlockHeaderData(data, __LINE__, __FILE__);
}

void QuoteSelection(HWND client, const PostWindowParams *p, const char *key, PIPT insertion)
{
    PostWindowData *w = QueryPostWindowData(client);
    HWND groupWindow = FindArticleWindow(key);
    HWND viewer = groupWindow ? QueryGroupViewer(groupWindow) : 0;
    GroupHeaderData *data;
    // LockForQuote stands last, so that a missing window or viewer returns before a lock is taken.
    if (!w || !viewer || !LockForQuote(client, key, &data))
        return;
    ArticleHeader *h = FindHeader(data, p->quoteArticle);
    if (h) {
        // Includes the terminator, so 999999 characters fit. The length test uses >= for that
        // reason: a selection of exactly 1000000 is refused.
        const size_t size = 1000000;
        /* A multi-line edit control copies its whole selection: ask its length first. */
        if (!IsEmlsWindow(viewer) &&
            (size_t)LONGFROMMR(WinSendMsg(viewer, MLM_QUERYSELTEXT, 0, 0)) >= size) {
            UnlockHeaderData(data, __LINE__, __FILE__);
            ShowOwnedBox(client, "The selection is too long to quote (at most 999999 characters).", "Sorry",
                         MB_OK | MB_WARNING | MB_MOVEABLE);
            return;
        }
        std::unique_ptr<CHAR[]> sel(new CHAR[size]);
        // Terminated at both ends around the query: an unanswered message leaves an empty string,
        // and a buffer filled to the end still stops at its last byte.
        sel[0] = 0;
        WinSendMsg(viewer, MLM_QUERYSELTEXT, MPFROMP(sel.get()), MPFROMLONG(size));
        sel[size - 1] = 0;
        WinSendMsg(w->body, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), 0);
        CHAR prefix[256];
        // Forwarded text stands between the BEGIN and END markers and carries no prefix.
        if (p->forward)
            prefix[0] = 0;
        else
            QueryQuotePrefix(key, prefix, sizeof prefix);
        Collector c{w, insertion, {}};
        CollectAttribution(c, data, h, p, key);
        const char *s = sel.get();
        // Takes one line per pass and ends after the piece that has no line feed. Carriage returns
        // at line ends are dropped and one line feed is added: "a", CR, LF, "b" with prefix "> "
        // becomes "> a" and "> b", each on its own line.
        for (;;) {
            const char *nl = strchr(s, '\n');
            std::string line(s, nl ? (size_t)(nl - s) : strlen(s));
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            c.Add(prefix);
            c.Add(line.data(), line.size());
            c.Add("\n");
            if (!nl)
                break;
            s = nl + 1;
        }
        CollectEnd(c, p);
    }
    UnlockHeaderData(data, __LINE__, __FILE__);
}

/* ---- Re-editing a queued post ------------------------------------------------------------- */

static void QueuedFilePath(const PostQueueEntry *e, CHAR *out, size_t size)
{
    // The room left for the file name is worked out after the backslash is added; the 1 taken off
    // is for the terminator that strncat writes.
    snprintf(out, size, "%s", StoreDirectory(Globals.postQueueDir));
    AddBackslashN(out, size);
    strncat(out, e->file, size - strlen(out) - 1);
}

/* One line of a message file: at most 254 characters kept, the rest of a longer line skipped,
 * CR and LF removed. 0 at the end of the file. */
static int ReadQueuedLine(FILE *f, CHAR *line)
{
    if (!fgets(line, QUEUED_LINE, f))
        return 0;
    size_t n = strlen(line);
    // No line feed means the line was too long or is the last one of the file. The rest is read
    // away so that the next call starts on a new line. For a line of exactly 254 characters this
    // consumes just its line feed.
    if (n && line[n - 1] != '\n') {
        int ch;
        while ((ch = fgetc(f)) != EOF && ch != '\n') {
        }
    }
    RemoveCrLf(line);
    return 1;
}

static int StartsWithNoCase(const char *s, const char *prefix)
{
    return strncasecmp(s, prefix, strlen(prefix)) == 0;
}

/* The whole values of the To and Cc lines of a message file's header (continuation lines
 * joined); the file is left at its start. */
static void ReadAddressHeaders(FILE *f, std::string *to, std::string *cc)
{
    // last points to the value that a continuation line extends, and is null after other headers
    // so that their continuations are ignored. "To: a," followed by " b" gives " a, b". Reading by
    // character avoids the 254 character limit of ReadQueuedLine, which could cut a long address
    // list.
    std::string line, *last = nullptr;
    int ch;
    for (;;) {
        line.clear();
        while ((ch = fgetc(f)) != EOF && ch != '\n')
            if (ch != '\r')
                line += (char)ch;
        if (line.empty())
            break;
        if (line[0] == ' ' || line[0] == '\t') {
            if (last)
                *last += line;
        } else if (strncasecmp(line.c_str(), "To:", 3) == 0) {
            *to = line.substr(3);
            last = to;
        } else if (strncasecmp(line.c_str(), "Cc:", 3) == 0) {
            *cc = line.substr(3);
            last = cc;
        } else {
            last = nullptr;
        }
        if (ch == EOF)
            break;
    }
    // EditQueuedPost reads the same header again for its other fields.
    rewind(f);
}

// Defaults come first, then the queue entry's values, then those of the message file's header,
// each overwriting the earlier. The body is not read here: reEdit and queueSlot tell the new
// window which post to load.
ULONG EditQueuedPost(ULONG slot)
{
    const PostQueueEntry *e = QueryPostQueueEntry((LONG)slot);
    if (!e || !e->inUse)
        return 0;
    PostQueueEntry entry = *e;
    GroupHeaderData *data = nullptr;
    LockHeaderData(&data, 0, entry.key, nullptr, __LINE__, __FILE__);

    std::unique_ptr<PostWindowParams> p(new PostWindowParams);
    memset(p.get(), 0, sizeof *p);
    // CreatePostWindow takes over both lists and frees them in every case, so only a return before
    // that call has to free them here.
    p->newsgroups = (CHAR(*)[POST_LIST_ITEM])calloc(MAX_POST_LIST, POST_LIST_ITEM);
    p->recipients = (CHAR(*)[POST_LIST_ITEM])calloc(MAX_POST_LIST, POST_LIST_ITEM);
    FillPostIdentity(p.get(), data);
    snprintf(p->from, sizeof p->from, "%.254s", entry.sender);
    // Cleared after FillPostIdentity, so that a header missing from the queued message stays empty
    // in the window instead of taking a present default.
    p->replyTo[0] = p->noSpamFrom[0] = p->noSpamReplyTo[0] = p->organization[0] = 0;
    p->expires[0] = p->references[0] = 0;
    snprintf(p->subject, sizeof p->subject, "%.254s", entry.subject);
    snprintf(p->groupKey, sizeof p->groupKey, "%.254s", entry.key);
    p->quoteArticle = -1;
    p->reEdit = 1;
    p->queueSlot = slot;

    CHAR path[1024];
    QueuedFilePath(&entry, path, sizeof path);
    FILE *f = fopen(path, "rb");
    if (!f) {
        ShowErrorBox("Error opening %s for read", path);
        free(p->newsgroups);
        free(p->recipients);
        return 0;
    }
    int overflow = 0;
    if (entry.kind == POST_KIND_MAIL && p->recipients) {
        // Limited first to the recipients an entry can hold, then to what a window can show. Only
        // the second cut sets overflow and so leads to the message to the user.
        LONG n = entry.count;
        if (n > POST_RECIPIENTS)
            n = POST_RECIPIENTS;
        if (n > MAX_POST_LIST) {
            n = MAX_POST_LIST;
            overflow = 1;
        }
        std::string to, cc;
        ReadAddressHeaders(f, &to, &cc);
        for (LONG i = 0; i < n; i++) {
            CHAR slot[POST_RECIPIENT_SIZE + 1], bare[POST_LIST_ITEM];
            // The precision bounds the read, so a recipient that fills its whole field without a
            // terminator is still copied correctly.
            snprintf(slot, sizeof slot, "%.*s", POST_RECIPIENT_SIZE, entry.recipients[i]);
            // The bare address is used only to search the headers; the list keeps the recipient as
            // it was stored. Cc is asked first, so an address named in both headers becomes a Cc.
            EnvelopeAddress(slot, bare, sizeof bare);
            /* A recipient that no header names was a blind copy, and stays one. */
            const char *prefix = HeaderNamesAddress(cc.c_str(), bare)   ? "Cc: "
                                 : HeaderNamesAddress(to.c_str(), bare) ? ""
                                                                        : "Bcc: ";
            snprintf(p->recipients[i], POST_LIST_ITEM, "%s%s", prefix, slot);
        }
        p->recipientCount = (ULONG)(n < 0 ? 0 : n);
    }
    struct Field {
        const char *name;
        CHAR *out;
        size_t size;
    } fields[] = {{"References: ", p->references, sizeof p->references},
                  {"Expires: ", p->expires, sizeof p->expires},
                  {"Followup-To: ", p->followupTo, sizeof p->followupTo},
                  {"Distribution: ", p->distribution, sizeof p->distribution},
                  {"Organization: ", p->organization, sizeof p->organization},
                  {"From: ", p->from, sizeof p->from},
                  {"Reply-To: ", p->replyTo, sizeof p->replyTo}};
    CHAR line[QUEUED_LINE];
    // Stops at the empty line that ends the header, so body text that looks like a header is not
    // taken for one. The names in the table include the blank after the colon and match in any
    // case.
    while (ReadQueuedLine(f, line) && line[0]) {
        for (const Field &fd : fields)
            if (StartsWithNoCase(line, fd.name))
                snprintf(fd.out, fd.size, "%s", line + strlen(fd.name));
        if (StartsWithNoCase(line, "Newsgroups: ") && p->newsgroups) {
            // A further Newsgroups line replaces the groups of an earlier one. "a.b,c.d" gives two
            // entries; entries past MAX_POST_LIST are not stored and only set overflow.
            p->newsgroupCount = 0;
            const char *s = line + strlen("Newsgroups: ");
            for (;;) {
                const char *comma = strchr(s, ',');
                size_t n = comma ? (size_t)(comma - s) : strlen(s);
                if (p->newsgroupCount < MAX_POST_LIST)
                    snprintf(p->newsgroups[p->newsgroupCount++], POST_LIST_ITEM, "%.*s", (int)n, s);
                else
                    overflow = 1;
                if (!comma)
                    break;
                s = comma + 1;
            }
        }
    }
    fclose(f);
    if (overflow)
        ShowErrorBox("The queued message has more than %d newsgroups or recipients; only the first %d are shown.",
                     MAX_POST_LIST, MAX_POST_LIST);
    /* The title is a copy: the window may shorten it, and the subject must stay whole. */
    CHAR title[256];
    snprintf(title, sizeof title, "%s", p->subject);
    return CreatePostWindow(p.get(), title, entry.key) != 0;
}

/* "begin NNN name": the first line of a uuencoded attachment (the mode is octal). */
static int IsUuBeginLine(const char *line)
{
    if (strncasecmp(line, "begin ", 6) != 0)
        return 0;
    const char *p = line + 6;
    if (*p < '0' || *p > '7')
        return 0;
    while (*p >= '0' && *p <= '7')
        p++;
    if (*p != ' ')
        return 0;
    return p[1] != 0;
}

// Finds the message text by counting empty lines. state 0 is the main header, 1 the part of a
// multipart message up to its next empty line, 2 the text, which ends at the next boundary, a
// uuencoded attachment or the end of the file.
void LoadQueuedPostBody(HWND client, ULONG slot, PIPT insertion)
{
    PostWindowData *w = QueryPostWindowData(client);
    const PostQueueEntry *e = QueryPostQueueEntry((LONG)slot);
    if (!w || !e || !e->inUse)
        return;
    PostQueueEntry entry = *e;
    std::unique_ptr<MimeState> s(new MimeState);
    MimeInit(s.get(), nullptr, "Sent Messages");
    std::unique_ptr<CHAR[]> out(new CHAR[MIME_LINE_SIZE * 2]);
    MimeSetMemoryOutput(s.get(), out.get(), MIME_LINE_SIZE * 2);
    s->showPartHeaders = 0;
    CHAR path[1024];
    QueuedFilePath(&entry, path, sizeof path);
    FILE *f = fopen(path, "rb");
    if (!f) {
        ShowErrorBox("Error opening %s for read", path);
        return;
    }
    WinSendMsg(w->body, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), 0);
    Collector c{w, insertion, {}};
    int state = 0;
    CHAR boundary[QUEUED_LINE] = "";
    CHAR line[QUEUED_LINE];
    while (ReadQueuedLine(f, line)) {
        if (state == 0 && StartsWithNoCase(line, "Content-Type:")) {
            const char *b = strstr(line, "boundary=\"");
            if (b) {
                // 10 is the length of boundary=" with its quote. The last character is then
                // removed as the closing quote, so boundary="abc" at the end of a line gives abc.
                snprintf(boundary, sizeof boundary, "%s", b + 10);
                size_t n = strlen(boundary);
                if (n)
                    boundary[n - 1] = 0;
            }
        }
        // In state 2 the first part's own boundary line is already past, so a match here starts
        // the next part, which is not message text.
        if (boundary[0] && line[0] == '-' && line[1] == '-' && strcmp(line + 2, boundary) == 0 && state == 2)
            break;
        if (state == 2 && IsUuBeginLine(line))
            break;
        if (!line[0] && state < 2) {
            // Without a boundary the first empty line leads straight from 0 to 2. With one, the
            // first leads to 1 and the second to 2. Empty lines in state 2 do not come here and
            // stay in the text.
            state = boundary[0] ? state + 1 : 2;
            // The decoder needs the empty line too, to see where the headers end.
            MimeProcessLine(s.get(), line);
            continue;
        }
        s->outputLength = 0;
        out[0] = 0;
        MimeProcessLine(s.get(), line);
        if (state == 2) {
            std::string text(out.get(), (size_t)s->outputLength);
            // Strips the line ends the decoder may have left and adds exactly one, so the edited
            // text keeps one line for each line read.
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            c.Add(text.data(), text.size());
            c.Add("\n");
        }
    }
    fclose(f);
    c.Flush();
    // The loop stopped before the encoded attachment, so the file is attached again by its path
    // from the queue entry, provided the list exists and has room.
    if (entry.attachment[0] && w->attachments.paths && w->attachments.count < MAX_ATTACHMENTS) {
        snprintf(w->attachments.paths[w->attachments.count++], ATTACH_PATH_SIZE, "%.254s", entry.attachment);
        w->attachments.subjectTemplate[0] = 0;
    }
}
