/* Messages of attached files: each file uuencoded or base64-encoded into the body, optionally
 * after the typed text, and when asked split into numbered parts of at most maxLines lines,
 * each part a message of its own whose subject carries its number; an optional part 0 carries
 * the typed text alone. Parts after the first continue the encoding where the previous stopped. */
#include "postwnd/postsend.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "log/log.h"
#include "mime/attachenc.h"
#include "mime/charset.h"
#include "mime/codecgroup.h"
#include "mime/encoders.h"
#include "mime/msgdate.h"
#include "msgbox/msgbox.h"
#include "postwnd/sendhooks.h"

/* The current Universal Time, written as the window's Date text of the next part. */
static void StampPartDate(PostWindowData *w, struct tm *utc)
{
    time_t now = time(nullptr);
    gmtime_r(&now, utc);
    // The outgoing message points at this same buffer, so the stamp has to come before
    // BeginMessagePart writes the headers.
    FormatGmtDate(w->dateText, sizeof w->dateText, utc);
}

/* The lines the body writer gives for the typed text, counted by a dry run. */
static LONG TypedTextLines(PostWindowData *post, const OutgoingMessage *m)
{
    FILE *sink = fopen("/dev/null", "wb");
    if (!sink)
        return CountBodyLines(ReadPostBody, post);
    LONG lines = 0;
    WriteMessageBody(ReadPostBody, post, sink, &lines, m->groupKey, m->codePage, m->charset, m->encoding);
    fclose(sink);
    return lines;
}

// Queues a part only after its file closed without error. By then m->subject holds the encoded
// text that the header writer left there.
static int FinishPart(PostWindowData *post, OutgoingMessage *m, const char *senderAddress, struct tm *date,
                      LONG lines, int isMail, const char *attachmentPath)
{
    (void)post;
    if (!CloseMessageFile(m))
        return 0;
    return QueueMessage(m, m->subject, senderAddress, date, lines, isMail, attachmentPath);
}

// Plans the number of parts, writes the optional part 0, then writes data parts until the encoder
// reports the end of the file. An empty address list counts as success with nothing done. An
// unreadable file or a failed part gives 0, and parts queued before the failure are not taken back
// here.
int BuildAttachmentParts(PostWindowData *post, const char *path, int isMail, LONG encoding)
{
    ULONG listId = isMail ? POSTLIST_RECIPIENTS : POSTLIST_NEWSGROUPS;
    if (PostListCount(post, listId) <= 0)
        return 1;
    PostWindowData *w = post;
    AttachmentOptions *o = &w->attachments;
    CodecSettings cs;
    QueryCodecSettings(w->groupKey, &cs);
    CHAR typedSubject[POST_SUBJECT_SIZE] = "";
    PostQuerySubject(post, typedSubject, sizeof typedSubject);

    CHAR status[600];
    snprintf(status, sizeof status, "Creating attachment %s", path);
    PostSetStatus(post, status);

    FILE *in = fopen(path, "rb");
    struct stat st;
    if (!in || fstat(fileno(in), &st) != 0) {
        LogOut(LOG_ERROR, "[POSTWND] Cannot read the attached file \"%s\": %s", path, strerror(errno));
        ShowErrorBox("The attached file \"%s\" cannot be read; it was not sent.", path);
        if (in)
            fclose(in);
        return 0;
    }
    const char *slash = strrchr(path, '/');
    const char *fileName = slash ? slash + 1 : path;

    OutgoingMessage m;
    memset(&m, 0, sizeof m);
    /* The message settings are needed for the plan before the first part exists. */
    if (!FillOutgoingMessage(post, &m, typedSubject, isMail)) {
        fclose(in);
        ReleaseOutgoingMessage(&m);
        return 0;
    }

    LONG parts = 1;
    if (o->split && o->maxLines > 0) {
        // Lines planned ahead of the data in part 1. With 10 lines of typed text, uuencode gives 1
        // + 10 + 2 = 13 and base64 gives 4 + 10 + 5 = 19.
        LONG firstLines = encoding == ATTACH_BASE64 ? 4 : 1;
        if (o->bodyWithAttachments)
            firstLines += TypedTextLines(post, &m) + (encoding == ATTACH_BASE64 ? 5 : 2);
        parts = PlanAttachmentParts((unsigned long long)st.st_size, (int)encoding, firstLines, o->maxLines);
    }

    int ok = 1;
    struct tm utc;
    CHAR subject[ENCODED_HEADER_SIZE];
    LONG lines = 0;

    if (o->bodyAsPart0) {
        snprintf(status, sizeof status, "Creating part [0/%d] - %s", (int)parts, path);
        PostSetStatus(post, status);
        StampPartDate(w, &utc);
        ExpandSubjectTemplate(subject, 256, o->subjectTemplate, typedSubject, fileName, 0, parts);
        // Part 0 is plain text even when the file goes as base64, so the multipart flag is off for
        // its headers and set again below.
        m.isMultipart = 0;
        ok = BeginMessagePart(post, &m, subject, &lines, isMail) &&
             WriteMessageBody(ReadPostBody, post, m.file, &lines, m.groupKey, m.codePage, m.charset, m.encoding);
        // FinishPart stands first so that the file is closed even after a failed write, and the &&
        // keeps the earlier failure.
        ok = FinishPart(post, &m, cs.senderAddress, &utc, lines, isMail, "") && ok;
    }

    m.isMultipart = encoding == ATTACH_BASE64;
    // src and b64 live across the loop because the parts form one continuous encoding; set up anew
    // for each part, they would start the file again.
    AttachSource src = {in, (unsigned long long)st.st_size, 0};
    Base64Writer b64;
    memset(&b64, 0, sizeof b64);
    int done = 0;
    // The loop ends on done, not on the planned count. The value of parts only fills the total in
    // the status and subject texts, so it does not decide how much data is written.
    for (LONG k = 1; ok && !done; k++) {
        snprintf(status, sizeof status, "Creating part [%d/%d] - %s", (int)k, (int)parts, path);
        PostSetStatus(post, status);
        StampPartDate(w, &utc);
        ExpandSubjectTemplate(subject, 256, o->subjectTemplate, typedSubject, fileName, k, parts);
        if (!BeginMessagePart(post, &m, subject, &lines, isMail)) {
            ok = 0;
            break;
        }
        FILE *f = m.file;
        // Only part 1 carries the typed text and the opening lines; later parts go from the
        // headers straight to the data.
        if (k == 1 && encoding != ATTACH_BASE64) {
            if (o->bodyWithAttachments) {
                ok = WriteMessageBody(ReadPostBody, post, f, &lines, m.groupKey, m.codePage, m.charset, m.encoding);
                fputs("\r\n\r\n", f);
                lines += 2;
            }
            fprintf(f, "begin 666 %s\r\n", fileName);
            lines += 1;
        } else if (k == 1) {
            if (o->bodyWithAttachments) {
                // An encoding number outside the name table is labelled as 8-bit, as
                // PutContentLines does for a plain message.
                UCHAR enc = m.encoding < ENCODING_COUNT ? m.encoding : ENCODING_8BIT;
                fprintf(f, "--%s\r\n", MIME_BOUNDARY);
                fprintf(f, "Content-Type: text/plain; charset=\"%s\"\r\n", CharsetLabel(m.charset));
                fprintf(f, "Content-Transfer-Encoding: %s\r\n\r\n", EncodingNames[enc]);
                lines += 3;
                ok = WriteMessageBody(ReadPostBody, post, f, &lines, m.groupKey, m.codePage, m.charset, m.encoding);
                fputs("\r\n\r\n", f);
                lines += 2;
            }
            CHAR quoted[ATTACH_NAME_SIZE], extended[ATTACH_NAME_SIZE];
            EncodeAttachmentName(m.groupKey, fileName, quoted, extended);
            fprintf(f, "--%s\r\n", MIME_BOUNDARY);
            lines += 1;
            fprintf(f, "Content-Type: application/octet-stream; name=\"%s\"\r\n", quoted);
            if (extended[0]) { /* a name beyond ASCII, as readers of RFC 2231 take it */
                fprintf(f, "Content-Disposition: attachment; filename*=%s\r\n", extended);
                lines += 1;
            }
            fputs("Content-Transfer-Encoding: base64\r\n\r\n", f);
            lines += 3;
        }
        // Zero when splitting is off, the same value that a maxLines of 0 gives. In part 1, lines
        // already includes the text and opening lines written above.
        LONG limit = o->split ? o->maxLines : 0;
        if (encoding == ATTACH_BASE64) {
            done = WriteBase64Data(&src, &b64, f, &lines, limit);
            // The closing boundary belongs after the end of the data, so the earlier parts of a
            // split file go without it.
            if (done) {
                fprintf(f, "\r\n\r\n--%s--\r\n", MIME_BOUNDARY);
                lines += 3;
            }
        } else {
            done = WriteUuData(&src, f, &lines, limit);
            if (done) {
                fputs("end\r\n", f);
                lines += 1;
            }
        }
        if (src.readError) {
            LogOut(LOG_ERROR, "[POSTWND] Error reading the attached file \"%s\"", path);
            // Clearing ok ends the loop after this part even if done was not set.
            ok = 0;
        }
        ok = FinishPart(post, &m, cs.senderAddress, &utc, lines, isMail, path) && ok;
    }
    fclose(in);
    ReleaseOutgoingMessage(&m);
    return ok;
}

int BuildAttachmentMessages(PostWindowData *post, int isMail)
{
    AttachmentOptions *o = &post->attachments;
    int ok = 1;
    // A failed file does not stop the ones after it, because the call stands before && ok. A null
    // paths array or a count of 0 gives 1.
    for (LONG i = 0; i < o->count && i < MAX_ATTACHMENTS && o->paths; i++)
        ok = BuildAttachmentParts(post, o->paths[i], isMail, o->encoding) && ok;
    return ok;
}
