// The mail dialogue. Replies of several lines ("250-...") are read to their final line before
// anything is done, so one reply moves the dialogue one step and shows at most one box.
#include "smtp/smtp.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

namespace {

// The dialogue's state, mirrored in the connection's slot for the task manager's texts.
void SetState(SmtpSession *s, LONG state) {
    s->state = state;
    if (s->connection) static_cast<ConnectionSlot *>(s->connection)->state = state;
}

// The file's size and the bytes sent, as the progress texts read them.
void SetProgress(SmtpSession *s, LONG size, LONG sent) {
    if (!s->progress) return;
    SetCounter(&s->progress->size, size);
    SetCounter(&s->progress->sent, sent);
}

void MailSendProgress(void *context, LONG sent) {
    auto *s = static_cast<SmtpSession *>(context);
    if (s->progress) SetCounter(&s->progress->sent, sent);
}

void Fail(SmtpSession *s, int code, const char *text) {
    s->failed = TRUE;
    SetState(s, SS_IDLE);
    s->errorCode = code;
    std::snprintf(s->errorText, sizeof s->errorText, "%s", text);
    NetSetFlags(&s->net, NETF_ABORT);
}

// A final reply line: three digits and then a blank or nothing ("250-" goes on).
bool IsFinal(const char *line) { return std::strlen(line) < 4 || line[3] != '-'; }

// Adds the text of a reply line (after its code) to the reply's text; true on the reply's final
// line, whose reading starts the next reply afresh.
bool TakeReplyLine(SmtpSession *s, const char *line) {
    const bool final = IsFinal(line);
    if (s->replyEnded) s->reply[0] = 0;
    s->replyEnded = final;
    const char *text = std::strlen(line) > 4 ? line + 4 : "";
    if (!*text) return final;
    const size_t used = std::strlen(s->reply);
    std::snprintf(s->reply + used, sizeof s->reply - used, "%s%s", used ? " " : "", text);
    return final;
}

// The server refused the connection (its greeting, or HELO): the mail server goes offline with
// the error box, and the mail stays queued.
void Refused(SmtpSession *s, const char *what, const char *line) {
    int code = std::atoi(line);
    LogOut(LOG_ERROR, "(SMTP) The mail server refused the %s [%s].", what, line);
    if (SetServerOffline(MAIL_SERVER_SLOT)) {
        ShowErrorBox("Error: The mail server reported error number %d (%s).", code, s->reply);
        ClearServerErrorLatch();
    }
    Fail(s, code, line);
}

void Recipient(SmtpSession *s) {
    SendServerCommand(&s->net, FALSE, "RCPT TO:<%s>\r\n", s->recipients[s->recipientIndex]);
    ++s->recipientIndex;
    if (s->progress) s->progress->reserved = s->recipientIndex;
}

} // namespace

BOOL SmtpSessionInit(SmtpSession *s) {
    *s = SmtpSession();
    return NetChannelInit(&s->net, MAIL_SERVER_SLOT);
}

void SmtpSessionClose(SmtpSession *s) { NetChannelClose(&s->net); }

BOOL SmtpHello(SmtpSession *s) {
    char line[NET_LINE_MAX + 1];
    do { // a greeting of several lines: the last one counts
        if (!ReadServerLine(&s->net, line)) return FALSE;
        LogOut(LOG_DEBUG1, "Server: \"%s\"", line);
    } while (!TakeReplyLine(s, line));
    if (std::atoi(line) != 220 || line[0] < '0' || line[0] > '9') {
        Refused(s, "greeting", line);
        return FALSE;
    }
    char host[256] = ".";
    if (gethostname(host, sizeof host - 1) != 0 || !host[0] || !NetSafeValue(host, std::strlen(host)))
        std::strcpy(host, ".");
    if (!SendServerCommand(&s->net, FALSE, "HELO %s\r\n", host)) return FALSE;
    do {
        if (!ReadServerLine(&s->net, line)) return FALSE;
    } while (!TakeReplyLine(s, line));
    int code = std::atoi(line);
    if (code >= 200 && code < 300) return TRUE;
    Refused(s, "HELO", line);
    return FALSE;
}

BOOL SmtpStartMail(SmtpSession *s, const BYTE *param) {
    s->done = s->failed = s->refused = FALSE;
    s->errorCode = 0;
    GetText(param, 0, 255, s->file, sizeof s->file);
    GetText(param, 510, 255, s->sender, sizeof s->sender);
    s->postSlot = GetI32(param, 768);
    s->recipientCount = GetI32(param, 2372);
    if (s->recipientCount < 0 || s->recipientCount > POST_RECIPIENTS) s->recipientCount = 0;
    for (LONG i = 0; i < s->recipientCount; ++i)
        GetText(param, 772 + (size_t)i * POST_RECIPIENT_SIZE, POST_RECIPIENT_SIZE, s->recipients[i],
                sizeof s->recipients[i]);
    s->recipientIndex = 0;
    s->fileSize = 0;
    s->sent = -1;
    if (s->progress) s->progress->reserved = 0;
    SetProgress(s, -1, -1);
    if (s->recipientCount == 0) {
        LogOut(LOG_ERROR, "(SMTP) The mail \"%s\" names no recipient; it is not sent.", s->file);
        s->failed = TRUE;
        return FALSE;
    }
    char subject[256];
    GetText(param, 255, 255, subject, sizeof subject);
    if (RefuseDamagedQueuedMessage(s->file, subject, s->postSlot, "(SMTP)")) {
        s->refused = s->done = TRUE;
        return TRUE;
    }
    SetState(s, SS_MAIL);
    return SendServerCommand(&s->net, FALSE, "MAIL FROM:<%s>\r\n", s->sender);
}

void HandleSmtpLine(SmtpSession *s, char *line) {
    if (line[0] < '0' || line[0] > '9') return;
    LogOut(LOG_DEBUG1, "(SMTP) Server line [%s].", line);
    if (!TakeReplyLine(s, line)) return; // the reply goes on
    int code = std::atoi(line);
    if (code >= 400) {
        LogOut(LOG_ERROR, "(SMTP) The erver reported an error [%d][%s].", code, s->reply);
        ShowErrorBox("Error: The mail server reported error number %d (%s).", code, s->reply);
        Fail(s, code, s->reply);
        return;
    }
    if (code == 354 && s->state == SS_DATA) {
        if (SendMailFile(s)) SetState(s, SS_SENT);
        return;
    }
    if (code < 200 || code >= 300) return;
    switch (s->state) {
    case SS_MAIL:
        SetState(s, SS_RCPT);
        Recipient(s);
        break;
    case SS_RCPT:
        if (s->recipientIndex >= s->recipientCount) {
            SendServerCommand(&s->net, FALSE, "DATA\r\n");
            SetState(s, SS_DATA);
        } else {
            Recipient(s);
        }
        break;
    case SS_SENT:
        if (s->postSlot >= 0) StoreSentPost(s->connection, s->postSlot);
        SetState(s, SS_IDLE);
        s->done = TRUE;
        break;
    default:
        break;
    }
}

BOOL SendMailFile(SmtpSession *s) {
    char path[STORE_PATH_MAX];
    StoreJoinPath(path, sizeof path, StoreDirectory(Globals.postQueueDir), s->file);
    FILE *in = IsStoreFileName(s->file, POST_FILE_EXT) ? std::fopen(path, "rb") : nullptr;
    if (!in) {
        ShowErrorBox("Error:  Quillet/2 was unable to find the post \"%s\"", path);
        LogOut(LOG_ERROR, "(SMTP) Unable to find post data file [%s].", path);
        if (s->postSlot >= 0) StoreSentPost(s->connection, s->postSlot); // drops the mail from the queue
        NetSetFlags(&s->net, NETF_ABORT);
        s->done = TRUE;
        LogOut(LOG_ERROR, "(SMTP) Post connection closed. (Unable to fid data file).");
        return FALSE;
    }
    std::fseek(in, 0, SEEK_END);
    s->fileSize = (LONG)std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    s->sent = 0;
    SetProgress(s, s->fileSize, 0);
    BOOL endsWithLine = TRUE;
    if (!NetSendDottedFile(&s->net, in, &s->sent, &endsWithLine, MailSendProgress, s)) {
        std::fclose(in);
        s->failed = TRUE;
        s->sent = -1;
        SetProgress(s, -1, -1);
        return FALSE; // the mail stays queued; the box was shown by the sender
    }
    std::fclose(in);
    s->sent = -1;
    SetProgress(s, s->fileSize, -1);
    // The end of data; a file that does not end its last line gets the line end first.
    const char *end = endsWithLine ? ".\r\n" : "\r\n.\r\n";
    return NetSendBytes(&s->net, end, std::strlen(end));
}

BOOL SmtpRunTask(SmtpSession *s) {
    char line[NET_LINE_MAX + 1];
    while (!s->done && !s->failed) {
        if (!ReadServerLine(&s->net, line)) {
            s->failed = TRUE;
            break;
        }
        HandleSmtpLine(s, line);
    }
    return s->done && !s->failed;
}
