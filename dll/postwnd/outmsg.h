/* One outgoing message being written into the post directory, and the fixed texts of the
 * message headers. The text pointers point into the post window's record; From and Subject are
 * translated and encoded in copies of this message's own. */
#ifndef QUILLET_POSTWND_OUTMSG_H
#define QUILLET_POSTWND_OUTMSG_H

#include <pm/os2def.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PRODUCT_VERSION_TEXT "Quillet/2 Version 1.50 ia093a"
#define MAX_MESSAGE_LIST 50
#define MESSAGE_LIST_ITEM 255
/* Room for a typed subject (its entry field's limit and the NUL), and for an encoded header
 * text: a text in other scripts can grow to four times its bytes as encoded words. */
#define POST_SUBJECT_SIZE 1024
#define ENCODED_HEADER_SIZE 4096

typedef struct _OutgoingMessage {
    const CHAR *from;
    const CHAR *noSpamFrom;
    const CHAR *replyTo;
    const CHAR *noSpamReplyTo;
    const CHAR *followupTo;
    const CHAR *expires;
    const CHAR *distribution;
    const CHAR *dateText;
    const CHAR *organization;
    LONG isMultipart;
    CHAR (*newsgroups)[MESSAGE_LIST_ITEM];
    LONG newsgroupCount;
    CHAR (*recipients)[MESSAGE_LIST_ITEM];
    LONG recipientCount;
    CHAR *subject; /* points at subjectText */
    const CHAR *references;
    FILE *file;
    CHAR fileName[255];
    CHAR groupKey[256];
    LONG codePage;
    UCHAR encoding;
    UCHAR charset;
    /* This message's own subject: as typed (up to 255 characters), then as the headers left
     * it (replaced by "(No subject)" when empty, translated, encoded). */
    CHAR subjectText[ENCODED_HEADER_SIZE];
} OutgoingMessage;

#ifdef __cplusplus
}
#endif

#endif
