/* The header blocks of outgoing mail and news messages, in their fixed order, written into a
 * new message file of the post directory. Values are kept to one line, so that a stray line
 * end in a field can never start a header of its own. */
#include "postwnd/postsend.h"

#include <errno.h>
#include <string.h>
#include <memory>

#include "log/log.h"
#include "mime/attachenc.h"
#include "mime/charset.h"
#include "mime/codecgroup.h"
#include "mime/encoders.h"
#include "postwnd/msgid.h"
#include "postwnd/recipients.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "profile/textutil.h"

static void PutHeader(FILE *f, const char *name, const char *value)
{
    fputs(name, f);
    fputs(": ", f);
    /* A text with encoded words is folded at its blanks to lines of about 78 characters (an
     * unfolding reader takes the line break out and keeps the blank). */
    const bool fold = strstr(value, "=?") != nullptr;
    size_t column = strlen(name) + 2;
    for (const char *p = value; *p; p++) {
        if (fold && *p == ' ' && column > 1) {
            size_t word = strcspn(p + 1, " ");
            if (column + 1 + word > 78) {
                fputs("\r\n", f);
                column = 0;
            }
        }
        fputc(*p == '\r' || *p == '\n' ? ' ' : *p, f);
        column++;
    }
    fputs("\r\n", f);
}

static void PutOptional(FILE *f, const char *name, const char *value)
{
    if (value && *value)
        PutHeader(f, name, value);
}

static void PutList(FILE *f, const char *name, CHAR (*items)[MESSAGE_LIST_ITEM], LONG count)
{
    fputs(name, f);
    fputs(": ", f);
    for (LONG i = 0; i < count; i++) {
        if (i)
            fputc(',', f);
        for (const char *p = items[i]; *p; p++)
            fputc(*p == '\r' || *p == '\n' ? ' ' : *p, f);
    }
    fputs("\r\n", f);
}

/* The To line names the plain entries of the e-mail list, the Cc line (only when there is one)
 * the "Cc:" entries without their prefix; "Bcc:" entries are named by no header. A mail for
 * blind copies only is addressed to "undisclosed-recipients:;". */
static void EncodedCopy(const OutgoingMessage *m, const char *text, CHAR *out, size_t size, bool addresses);

static void PutRecipients(const OutgoingMessage *m, FILE *f, CHAR (*items)[MESSAGE_LIST_ITEM], LONG count)
{
    CHAR encoded[ENCODED_HEADER_SIZE];
    static const char *names[] = {"To", "Cc"};
    for (int kind = RECIPIENT_TO; kind <= RECIPIENT_CC; kind++) {
        int written = 0;
        for (LONG i = 0; i < count; i++) {
            const char *address;
            if (RecipientKind(items[i], &address) != kind || !address[strspn(address, " \t")])
                continue;
            fputs(written ? "," : names[kind], f);
            if (!written)
                fputs(": ", f);
            /* a name in other letters goes as encoded words */
            EncodedCopy(m, address, encoded, sizeof encoded, true);
            address = encoded;
            for (const char *p = address; *p; p++)
                fputc(*p == '\r' || *p == '\n' ? ' ' : *p, f);
            written = 1;
        }
        if (!written && kind == RECIPIENT_TO)
            fputs("To: undisclosed-recipients:;", f);
        if (written || kind == RECIPIENT_TO)
            fputs("\r\n", f);
    }
}

static int CreateMessageFile(OutgoingMessage *m)
{
    const char *dir = StoreDirectory(Globals.postQueueDir);
    if (!MakeUniqueFileName(m->fileName, sizeof m->fileName, 0, dir, "PQ")) {
        LogOut(LOG_ERROR, "[POSTWND] No message file could be created in \"%s\"", dir);
        return 0;
    }
    char path[1024];
    size_t d = strlen(dir);
    snprintf(path, sizeof path, "%s%s%s", dir, (d == 0 || dir[d - 1] == PATH_SEP) ? "" : "/", m->fileName);
    m->file = fopen(path, "wb");
    if (!m->file) {
        LogOut(LOG_ERROR, "[POSTWND] Cannot open message file \"%s\": %s", path, strerror(errno));
        return 0;
    }
    return 1;
}

/* An encoded copy of a header text of the message's group; in a header of addresses the
 * addresses stay as they are. */
static void EncodedCopy(const OutgoingMessage *m, const char *text, CHAR *out, size_t size, bool addresses)
{
    snprintf(out, size, "%s", text ? text : "");
    if (addresses)
        EncodeAddressHeaderText(m->groupKey, out, size);
    else
        EncodeHeaderText(m->groupKey, out, size);
}

/* An optional header whose text may hold other letters (a name, an organization). */
static void PutOptionalEncoded(const OutgoingMessage *m, const char *name, const char *value, bool addresses)
{
    if (!value || !*value)
        return;
    CHAR encoded[ENCODED_HEADER_SIZE];
    EncodedCopy(m, value, encoded, sizeof encoded, addresses);
    PutHeader(m->file, name, encoded);
}

static void PutContentLines(OutgoingMessage *m)
{
    fputs("MIME-Version: 1.0\r\n", m->file);
    if (m->isMultipart) {
        fputs("Content-Type: multipart/mixed; boundary=\"" MIME_BOUNDARY "\"\r\n", m->file);
        return;
    }
    UCHAR enc = m->encoding < ENCODING_COUNT ? m->encoding : ENCODING_8BIT;
    fprintf(m->file, "Content-Type: text/plain; charset=\"%s\"\r\n", CharsetLabel(m->charset));
    fprintf(m->file, "Content-Transfer-Encoding: %s\r\n", EncodingNames[enc]);
}

static void PutExtraHeaders(OutgoingMessage *m)
{
    CodecSettings cs;
    QueryCodecSettings(m->groupKey, &cs);
    auto lines = std::make_unique<CHAR[][EXTRA_HEADER_SIZE]>(MAX_EXTRA_HEADER_LINES);
    LONG n = QueryExtraHeaderLines(m->groupKey, cs.includeGlobalHeaders, lines.get(), MAX_EXTRA_HEADER_LINES);
    for (LONG i = 0; i < n; i++) {
        for (const char *p = lines[i]; *p; p++)
            fputc(*p == '\r' || *p == '\n' ? ' ' : *p, m->file);
        fputs("\r\n", m->file);
    }
}

int WriteMailHeaders(OutgoingMessage *m)
{
    if (!CreateMessageFile(m))
        return 0;
    FILE *f = m->file;
    CHAR encoded[ENCODED_HEADER_SIZE];
    PutRecipients(m, f, m->recipients, m->recipientCount);
    EncodedCopy(m, m->from, encoded, sizeof encoded, true);
    PutHeader(f, "From", encoded);
    PutOptionalEncoded(m, "Reply-To", m->replyTo, true);
    PutOptionalEncoded(m, "Organization", m->organization, false);
    PutHeader(f, "Date", m->dateText ? m->dateText : "");
    EncodeHeaderText(m->groupKey, m->subject, ENCODED_HEADER_SIZE);
    PutHeader(f, "Subject", m->subject);
    PutHeader(f, "X-Mailer", PRODUCT_VERSION_TEXT);
    PutContentLines(m);
    PutExtraHeaders(m);
    return !ferror(f);
}

int WriteNewsHeaders(OutgoingMessage *m)
{
    if (!CreateMessageFile(m))
        return 0;
    FILE *f = m->file;
    CHAR encoded[ENCODED_HEADER_SIZE];
    int noSpam = m->noSpamFrom && *m->noSpamFrom;
    EncodedCopy(m, noSpam ? m->noSpamFrom : m->from, encoded, sizeof encoded, true);
    PutHeader(f, "From", encoded);
    PutOptionalEncoded(m, "Reply-To", noSpam ? m->noSpamReplyTo : m->replyTo, true);
    PutOptionalEncoded(m, "Organization", m->organization, false);
    PutOptional(f, "Followup-To", m->followupTo);
    PutOptional(f, "Expires", m->expires);
    PutOptional(f, "Distribution", m->distribution);
    if (!(CommandLineFlags & CMDFLAG_NO_MESSAGE_ID)) {
        CHAR id[512];
        MakeMessageId(id, sizeof id);
        fprintf(f, "Message-ID: <%s>\r\n", id);
    }
    PutList(f, "Newsgroups", m->newsgroups, m->newsgroupCount);
    EncodeHeaderText(m->groupKey, m->subject, ENCODED_HEADER_SIZE);
    PutHeader(f, "Subject", m->subject);
    PutOptional(f, "References", m->references);
    PutHeader(f, "X-Newsreader", PRODUCT_VERSION_TEXT);
    PutContentLines(m);
    PutExtraHeaders(m);
    return !ferror(f);
}

int CloseMessageFile(OutgoingMessage *m)
{
    if (!m->file)
        return 0;
    int ok = !ferror(m->file);
    if (fclose(m->file) != 0)
        ok = 0;
    m->file = nullptr;
    if (!ok)
        LogOut(LOG_ERROR, "[POSTWND] Error writing message file %s", m->fileName);
    return ok;
}
