/* The mail dialogue of one connection to the mail server (server slot 14): HELO, then per mail
 * task MAIL FROM, one RCPT TO per recipient, DATA and the message file, filed as sent on the final
 * 250. Only the final line of a reply counts; any 2xx is positive; 400 and above end the task,
 * with a box that gives the texts of all the reply's lines. */
#ifndef QUILLET_SMTP_H
#define QUILLET_SMTP_H

#include <pm/os2def.h>

#include "nntp/netline.h"
#include "postq/postqueue.h"

/* Dialogue states (the slot's state). */
#define SS_IDLE 0
#define SS_RCPT 1
#define SS_MAIL 2
#define SS_DATA 3
#define SS_SENT 354

struct SmtpSession {
    NetChannel net;
    LONG state = SS_IDLE;
    /* The mail task's record: message file, sender, recipients, post-queue slot. */
    char file[256] = "", sender[256] = "";
    char recipients[POST_RECIPIENTS][POST_RECIPIENT_SIZE + 1] = {};
    LONG recipientCount = 0, recipientIndex = 0, postSlot = -1;
    LONG fileSize = 0;
    volatile LONG sent = -1;   /* bytes of the file sent; -1 when no transfer runs */
    BOOL done = FALSE, failed = FALSE;
    /* The message file was found damaged and not offered: the task ends, the mail stays queued. */
    BOOL refused = FALSE;
    int errorCode = 0;          /* the reply that failed the task */
    char errorText[NET_LINE_MAX + 1] = "";
    /* The texts of the lines of the reply being read, joined by blanks (a reply of several lines
     * explains itself over all of them). */
    char reply[NET_LINE_MAX + 1] = "";
    BOOL replyEnded = TRUE;
    void *connection = nullptr; /* the connection slot: its state mirrors the dialogue's */
    /* The mail task's progress record (null without a task): the next recipient, the file's
     * size (-1 until the file is sent) and the bytes sent (-1 when no transfer runs). */
    struct _MailProgress *progress = nullptr;
};

BOOL SmtpSessionInit(SmtpSession *s);
void SmtpSessionClose(SmtpSession *s);
/* Reads the greeting and says HELO; 1 when the server accepted it (a 2xx final reply). A refusal
 * (400 and above) fails the connection at once. */
BOOL SmtpHello(SmtpSession *s);
/* Takes a mail task's parameter record (MAIL_TASK_SIZE bytes) and sends MAIL FROM. 0 when the
 * record names no recipient (refused with a log line) or nothing could be sent. A damaged message
 * file sends nothing: the mail is done and refused (its box shown), and stays queued. */
BOOL SmtpStartMail(SmtpSession *s, const BYTE *param);
void HandleSmtpLine(SmtpSession *s, char *line);
/* Sends the message file with the dot rule and the end-of-data line. */
BOOL SendMailFile(SmtpSession *s);
/* Reads and dispatches until the mail is filed or failed or the connection stops; 1 when sent. */
BOOL SmtpRunTask(SmtpSession *s);

#endif
