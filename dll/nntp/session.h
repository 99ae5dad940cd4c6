/* The news dialogue of one connection: a task's first command, then every line the server sends
 * dispatched by reply code, the connection's state and the task's command. Multi-line answers go
 * to the task's reader, the closing "." to its finisher. The session tells its caller (the
 * connection's worker) when the task is done or failed; the caller hands it to the task manager. */
#ifndef QUILLET_NNTPSESSION_H
#define QUILLET_NNTPSESSION_H

#include <pm/os2def.h>

#include "dblock/lockdata.h"
#include "nntp/netline.h"
#include "nntp/overview.h"
#include "pcsmgr/pcsmgr.h"

/* Dialogue states (the slot's state): 0 waiting for a reply; the data states. */
#define NS_WAIT 0
#define NS_LIST 215
#define NS_ARTICLE 220
#define NS_OVERVIEW 224
#define NS_NEWGROUPS 231
#define NS_XREF 16005
#define NS_XHDR_SENT 16006

#define CANCEL_RECORD_SIZE 1020 /* subject, From, Message-ID, newsgroup: 255 characters each */

/* Times a server may answer 503 in a row before its connections are no longer renewed. */
#define NNTP_503_LIMIT 3

struct GroupListFetch;
struct ArticleFetch;
struct _TaskRecord;

struct NntpSession {
    NetChannel net;
    LONG state = NS_WAIT;
    LONG command = 0;
    char groupKey[GROUP_KEY_SIZE] = "";
    char user[512] = "", password[512] = "";
    HeaderFetch *headers = nullptr;
    GroupListFetch *groups = nullptr;
    ArticleFetch *article = nullptr;  /* a retrieval's work area */
    BOOL ownsArticle = FALSE;         /* no task took it over: the session frees it */
    struct _TaskRecord *task = nullptr; /* the task being served (null when run without one) */
    LONG lastShownTotal = -1, lastShownItem = -1; /* the last counts written to the rows */
    TaskWork *progress = nullptr;     /* the counters the task manager's texts read (owned by the task) */
    LONG lastShownPercent = -1;       /* a post's last percentage written to its row */
    LONG xrefLines = 0;
    BYTE param[CANCEL_RECORD_SIZE] = {}; /* the post task record or the cancel record */
    volatile LONG postSize = -1, postSent = -1; /* a post's progress */
    void *connection = nullptr; /* the connection slot, for the filing's status text */
    BOOL done = FALSE;      /* the task was carried out */
    BOOL failed = FALSE;    /* the task failed; it goes back to its queue */
    BOOL reconnect = FALSE; /* a replacement connection should be opened (503, time-out, a stale group) */
    ULONG tasksStarted = 0;  /* tasks begun on this connection, the current one included */
    ULONG loginsForCommand = 0;
    BOOL restLeftOut = FALSE; /* the rest of an over-long line is being left out (said once) */
    BOOL strayLineTold = FALSE; /* a line outside any answer was left out (said once a task) */
    char errorLine[NET_LINE_MAX + 1] = ""; /* the reply that failed the task */
    /* Asks how many headers to retrieve (the Modify Number of Headers dialog); null: all. */
    LONG (*askHeaders)(LONG available, LONG askAbove, const char *key) = nullptr;
};

/* The header limits of a group: ask when more than askAbove, retrieve at most atMost (0: off). */
struct HeaderLimits {
    LONG askAbove;
    LONG atMost;
};
HeaderLimits GroupHeaderLimits(const GroupInfo *info);
/* The range of a GROUP reply's numbers to fetch for all headers (newOnly false) or new headers
 * above highMark; sets first (last stays). Never more numbers than one retrieval keeps
 * (FetchHeaderLimit): the newest. Computed in 64 bits: a first raised past a high mark
 * of 2^31-1 is 2^31, above any last. */
void HeaderRange(BOOL newOnly, long long highMark, const HeaderLimits &limits, NntpSession *s, long long *first,
                 long long last);
/* The largest article number (the stored formats keep them in 32 signed bits). */
#define ARTICLE_NUMBER_MAX 2147483647LL
/* The count, first and last number of a GROUP reply ("211 count first last group"): 1 only when
 * all three are whole numbers from 0 to ARTICLE_NUMBER_MAX. */
BOOL ParseGroupReply(const char *line, long long *count, long long *first, long long *last);

/* A news server's reader process may go on showing a group as it was when the connection first
 * looked at the server (a group created since then stays empty, or missing, to it), while a new
 * connection sees it as it is. On a connection that began tasks before the current one, the
 * current task is failed so as to go back to the head of its queue for a new connection, which
 * trusts its own view (so this happens once per connection and cannot loop); why goes into the
 * log. FALSE on a connection whose first task this is: nothing is done. */
BOOL HandToNewConnection(NntpSession *s, const char *why);

BOOL NntpSessionInit(NntpSession *s, ULONG server);
void NntpSessionClose(NntpSession *s);
/* Starts a task: its work area and its first command. 0 when nothing could be sent. */
BOOL NntpStartTask(NntpSession *s, LONG command, const char *key, const void *param = nullptr, ULONG size = 0);
/* After 340: the post task's message file, or the cancel task's control article. */
BOOL SendPostFile(NntpSession *s);
BOOL SendCancelArticle(NntpSession *s);
/* One line from the server. */
void HandleServerLine(NntpSession *s, char *line);
/* Reads and dispatches lines until the task is done or failed or the connection stops; 1 when
 * the task was carried out. */
BOOL NntpRunTask(NntpSession *s);
/* Whether a server's connection may be renewed after it timed out (503): not once it did so
 * NNTP_503_LIMIT times in a row without a task carried out between. */
BOOL NntpMayReconnect(ULONG server);

/* Writes a text into the Status column of the connection's current task (the column keeps what
 * fits) and refreshes the status lines. Nothing without a connection. */
void SetConnectionStatus(void *connection, const char *format, ...) __attribute__((format(printf, 2, 3)));

#endif
