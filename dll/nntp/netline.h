/* A server connection's line channel, shared by the news and the mail dialogue: the socket, the
 * buffer of received bytes not yet returned as lines, the last remembered command, and the
 * connect, read and send operations over a non-blocking socket. The task manager's connection
 * slot holds one (NetChannel) and points its flags at the slot's own flags word. */
#ifndef QUILLET_NETLINE_H
#define QUILLET_NETLINE_H

#include <pm/os2def.h>
#include <stdio.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NET_BUFFER_SIZE 128000 /* bytes of the ring and of the receive buffer */
#define NET_RECV_BLOCK 16384   /* at most this many bytes per recv */
#define NET_LINE_MAX 4000      /* characters of a returned line; destinations hold NET_LINE_MAX + 1 */
#define NET_COMMAND_MAX 1024   /* the remembered last command, terminator included */
#define NET_DEFAULT_TIMEOUT 180

/* The connection's flag bits this channel reads and sets (the same bits as the slot's flags). */
#define NETF_ABORT 0x80 /* the connection is to end */
#define NETF_LOST 0x200 /* the server closed the connection */

/* Why a channel stopped (NetChannel.failure). */
#define NET_OK 0
#define NET_FAIL_CLOSED 1  /* the server closed the connection */
#define NET_FAIL_RECV 2    /* recv failed */
#define NET_FAIL_SEND 3    /* send failed */
#define NET_FAIL_TIMEOUT 4 /* no data within the time-out */
#define NET_FAIL_LOOKUP 5  /* the host name was not found */
#define NET_FAIL_CONNECT 6 /* connect failed or timed out */
#define NET_FAIL_AUTH 7    /* the login was refused or is not set up */
#define NET_FAIL_REFUSED 8 /* a command was refused before it was sent (CR, LF in a value) */
#define NET_FAIL_ENDED 9   /* the connection was ended (abort flag set by another) while connecting */

/* Progress states while connecting (the slot's state field). */
#define NETSTATE_LOOKUP 16000
#define NETSTATE_CONNECTING 16001
#define NETSTATE_GREETING 16002

typedef struct _NetChannel {
    int socket;            /* -1 when none */
    ULONG server;          /* server slot: 0 to 13 news, 14 the mail server */
    ULONG *flags;          /* the connection's flags (NETF_*); the channel's own word when null */
    ULONG ownFlags;
    char *ring;            /* NET_BUFFER_SIZE bytes: received, not yet returned */
    char *recvBuffer;      /* NET_BUFFER_SIZE bytes: what one recv brought */
    ULONG readIndex;       /* where the next line starts in ring */
    ULONG writeIndex;      /* where the next received byte goes in ring */
    time_t lastActivity;   /* when data last came; -1 until set */
    ULONG timeoutSeconds;  /* no data for longer ends the connection; 0: wait for ever */
    ULONG failure;         /* NET_FAIL_*: why the channel stopped */
    int failureErrno;      /* the socket error of a failed call (100xx numbering) */
    ULONG overflows;       /* received blocks dropped because the buffer was full */
    BOOL lineCut;          /* the last line returned was cut at NET_LINE_MAX characters */
    BOOL continued;        /* the last line returned is the rest of a cut one */
    int cutByte;           /* the byte consumed and left out where that line was cut; -1 when none */
    time_t rateStart;      /* start of the current window of the minimum rate */
    ULONG rateBytes;       /* bytes received in that window */
    ULONG slowWindows;     /* windows in a row that brought less than the minimum */
    /* Told of the connect's progress (NETSTATE_* and the text for the row's Status). */
    void (*progress)(struct _NetChannel *, ULONG state, const char *text);
    void *owner;           /* the connection slot, for progress */
    char lastCommand[NET_COMMAND_MAX];
} NetChannel;

/* The limits of waiting for a server (the reader's time-outs): no data at all for idleSeconds,
 * or less than rateMinBytes in each of rateWindows windows of rateWindowSeconds in a row (a
 * reply that trickles), end the read as a time-out; a slower but steady reply is never cut.
 * Neither applies with "-t". NetClock gives the time in seconds (time() unless a test sets
 * another). */
typedef struct _NetLimitsRecord {
    ULONG idleSeconds;
    ULONG rateWindowSeconds;
    ULONG rateMinBytes;
    ULONG rateWindows;
} NetLimitsRecord;
extern NetLimitsRecord NetLimits;
extern time_t (*NetClock)(void);
/* The look-up of a host name (getaddrinfo unless a test sets another). */
struct addrinfo;
extern int (*NetLookup)(const char *host, const char *service, const struct addrinfo *hints, struct addrinfo **list);

/* Sets up a channel for a server (buffers allocated, socket none); 0 when out of memory. */
BOOL NetChannelInit(NetChannel *ch, ULONG server);
/* Closes the socket and releases the buffers. */
void NetChannelClose(NetChannel *ch);

/* A task starts on the channel: its waits count from now (however long the connection was idle). */
void NetTaskStarted(NetChannel *ch);

BOOL NetAborted(const NetChannel *ch);
void NetSetFlags(NetChannel *ch, ULONG bits);

/* Opens the TCP connection to host:port (a name or an IPv4 or IPv6 address) within
 * timeoutSeconds (0: the system's own limit), then makes the socket non-blocking. The abort flag
 * ends it at any step, the look-up of a name included (which is left to finish on its own). On failure the
 * socket is closed, failure and failureErrno tell why, and 0 is returned; no box is shown. */
BOOL NetConnect(NetChannel *ch, const char *host, USHORT port, ULONG timeoutSeconds);

/* Reads the next line into dest (NET_LINE_MAX + 1 bytes), without its CR LF; always
 * terminated. Returns 1 with a line, 0 when the channel stopped (abort flag set; dest is then
 * empty and failure tells why, NET_OK when it was aborted from outside). A line longer than
 * NET_LINE_MAX characters is cut (lineCut): the character after the cut is consumed and left
 * out (cutByte keeps it), and the rest up to its CR LF comes as the next lines (continued); bare
 * line feeds stay inside the line; carriage returns are never copied. */
BOOL ReadServerLine(NetChannel *ch, char *dest);

/* Formats one command line (it must end with CR LF) and sends it all. remember keeps it as the
 * last command (its first 1023 characters). A line with CR, LF or NUL before its end is refused
 * unsent (a value from a server or an article would inject a command): the channel stops (abort
 * flag, failure NET_FAIL_REFUSED), so that no caller waits for an answer that cannot come.
 * Returns 1 when sent. */
BOOL SendServerCommand(NetChannel *ch, BOOL remember, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/* Sends bytes as they stand, all of them (an article's or a mail's text). 1 when sent. */
BOOL NetSendBytes(NetChannel *ch, const char *data, size_t size);

/* Sends an open file in blocks of 1024 bytes with the transparency rule (a line that begins with
 * "." gets one more in front); *sent (may be null) follows the bytes of the file sent. 1 when all
 * was sent; *endsWithLine tells whether the file's last byte was a line feed (or it was empty);
 * progress (may be null) is told the bytes sent after each block. */
BOOL NetSendDottedFile(NetChannel *ch, FILE *file, volatile LONG *sent, BOOL *endsWithLine,
                       void (*progress)(void *context, LONG sent), void *context);

/* True when a value may go into a command line: no CR, LF or NUL within its length. */
BOOL NetSafeValue(const char *value, size_t length);

/* The AUTHINFO exchange with the server's user name and password: 1 only when the server
 * answers 281 (to the user name alone, or to the password after 381). A refusal, or a login
 * that is not set up, sets the abort flag and failure NET_FAIL_AUTH, takes the server offline and
 * shows the error box once (the offline latch). */
BOOL NntpAuthenticate(NetChannel *ch, const char *user, const char *password);

#ifdef __cplusplus
}
#endif

#endif
