// The line channel of a server connection: connect with a time-out over IPv4 or IPv6, read lines
// out of the buffer of received bytes, send commands whole. The socket is non-blocking; waits go
// through poll() in short slices so that the abort flag is seen within a tenth of a second.
#include "nntp/netline.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pm/sock.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "log/log.h"
#include "pcsmgr/pcsmgr.h"
#include "nntp/servererror.h"
#include "profile/settings.h"
#include "resid.h"

NetLimitsRecord NetLimits = {NET_DEFAULT_TIMEOUT, 60, 1024, 3};

static time_t SystemClock(void) { return time(nullptr); }
time_t (*NetClock)(void) = SystemClock;
int (*NetLookup)(const char *, const char *, const addrinfo *, addrinfo **) = getaddrinfo;

namespace {

constexpr int kSliceMs = 100;                   // longest wait before the abort flag is looked at again
constexpr ULONG kConsumeMax = 2 * NET_LINE_MAX; // bytes one line may consume (a flood of CRs)

const char *Tag(const NetChannel *ch) { return ch->server == MAX_SERVERS - 1 ? "SMTP" : "NNTP"; }

// A look-up of a name, on a thread of its own: the system's look-up cannot be interrupted, and a
// name server that does not answer would keep the connection (and the user who went offline)
// waiting for it. The channel's owner waits in slices; when it is ended the look-up is left to
// finish alone and its result is dropped.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false, abandoned = false;
    int rc = EAI_FAIL;
    addrinfo *list = nullptr;
};

enum class LookupEnd { Found, Failed, Ended };

LookupEnd LookUpName(NetChannel *ch, const char *host, const char *service, const addrinfo &hints, addrinfo **list) {
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, name = std::string(host), port = std::string(service), hints] {
            addrinfo *found = nullptr;
            int rc = NetLookup(name.c_str(), port.c_str(), &hints, &found);
            std::lock_guard<std::mutex> lock(pending->mutex);
            if (pending->abandoned) {
                if (rc == 0 && found) freeaddrinfo(found);
                return;
            }
            pending->rc = rc;
            pending->list = found;
            pending->done = true;
            pending->answered.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the look-up runs here, as it always could.
        int rc = NetLookup(host, service, &hints, list);
        return rc == 0 && *list ? LookupEnd::Found : LookupEnd::Failed;
    }
    std::unique_lock<std::mutex> lock(pending->mutex);
    while (!pending->done) {
        pending->answered.wait_for(lock, std::chrono::milliseconds(kSliceMs));
        if (!pending->done && NetAborted(ch)) {
            pending->abandoned = true;
            return LookupEnd::Ended;
        }
    }
    *list = pending->list;
    return pending->rc == 0 && pending->list ? LookupEnd::Found : LookupEnd::Failed;
}

void Progress(NetChannel *ch, ULONG state, const char *text) {
    if (ch->progress) ch->progress(ch, state, text);
}

// Shows a server error box for the first connection that takes its server offline.
void OfflineWithBox(NetChannel *ch, ULONG stringId) {
    if (SetServerOffline((LONG)ch->server)) {
        ShowServerError(ch->server, "N/A", stringId, 0, 0, nullptr);
        ClearServerErrorLatch();
    }
}

void Fail(NetChannel *ch, ULONG failure, int linuxErrno) {
    ch->failure = failure;
    ch->failureErrno = linuxErrno ? sock_set_errno(linuxErrno) : 0;
    NetSetFlags(ch, NETF_ABORT);
}

// Waits until the socket is ready for events or the abort flag is set (0) or the time is up (-1).
int WaitSocket(NetChannel *ch, short events, int slices) {
    for (int i = 0; slices < 0 || i < slices; ++i) {
        if (NetAborted(ch)) return 0;
        pollfd fd = {ch->socket, events, 0};
        int r = poll(&fd, 1, kSliceMs);
        if (r > 0) return 1;
        if (r < 0 && errno != EINTR) return 1; // let the next call report the error
    }
    return -1;
}

} // namespace

extern "C" BOOL NetChannelInit(NetChannel *ch, ULONG server) {
    std::memset(ch, 0, sizeof *ch);
    ch->socket = -1;
    ch->server = server;
    ch->lastActivity = -1;
    ch->cutByte = -1;
    // "-t" on the command line: the server is waited for without end.
    ch->timeoutSeconds = (CommandLineFlags & CMDFLAG_NO_TIMEOUT) ? 0 : NetLimits.idleSeconds;
    ch->ring = (char *)std::malloc(NET_BUFFER_SIZE);
    ch->recvBuffer = (char *)std::malloc(NET_BUFFER_SIZE);
    if (!ch->ring || !ch->recvBuffer) {
        NetChannelClose(ch);
        return FALSE;
    }
    return TRUE;
}

extern "C" void NetChannelClose(NetChannel *ch) {
    if (ch->socket >= 0) close(ch->socket);
    ch->socket = -1;
    std::free(ch->ring);
    std::free(ch->recvBuffer);
    ch->ring = ch->recvBuffer = nullptr;
    ch->readIndex = ch->writeIndex = 0;
}

extern "C" void NetTaskStarted(NetChannel *ch) {
    ch->lastActivity = NetClock();
    ch->rateStart = ch->lastActivity;
    ch->rateBytes = 0;
    ch->slowWindows = 0;
}

// Counts received bytes into the rate's windows; true when the reply trickles below the minimum
// rate for too long.
static bool TooSlow(NetChannel *ch, ULONG received, time_t now) {
    if (!ch->timeoutSeconds || !NetLimits.rateWindowSeconds || !NetLimits.rateWindows) return false;
    if (ch->rateStart <= 0 || now < ch->rateStart) {
        ch->rateStart = now;
        ch->rateBytes = 0;
    }
    ch->rateBytes += received;
    if (now - ch->rateStart < (time_t)NetLimits.rateWindowSeconds) return false;
    ch->slowWindows = ch->rateBytes < NetLimits.rateMinBytes ? ch->slowWindows + 1 : 0;
    ch->rateStart = now;
    ch->rateBytes = 0;
    return ch->slowWindows >= NetLimits.rateWindows;
}

extern "C" BOOL NetAborted(const NetChannel *ch) {
    const ULONG *flags = ch->flags ? ch->flags : &ch->ownFlags;
    return (__atomic_load_n(flags, __ATOMIC_ACQUIRE) & NETF_ABORT) != 0;
}

extern "C" void NetSetFlags(NetChannel *ch, ULONG bits) {
    ULONG *flags = ch->flags ? ch->flags : &ch->ownFlags;
    __atomic_fetch_or(flags, bits, __ATOMIC_ACQ_REL);
}

extern "C" BOOL NetConnect(NetChannel *ch, const char *host, USHORT port, ULONG timeoutSeconds) {
    if (ch->socket >= 0) close(ch->socket);
    ch->socket = -1;
    ch->failure = NET_OK;
    char service[8];
    std::snprintf(service, sizeof service, "%u", (unsigned)port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *list = nullptr;
    // An address as it stands needs no look-up; anything else is a name.
    if (getaddrinfo(host, service, &hints, &list) != 0) {
        Progress(ch, NETSTATE_LOOKUP, "Looking up address...");
        LogOut(LOG_DEBUG1, "[%s] Issuing lookup of (%s)", Tag(ch), host);
        hints.ai_flags = AI_NUMERICSERV;
        list = nullptr;
        const LookupEnd end = LookUpName(ch, host, service, hints, &list);
        if (end == LookupEnd::Ended) {
            // Ended by its owner while looking up (offline, closing): not a failure of the server.
            Fail(ch, NET_FAIL_ENDED, 0);
            return FALSE;
        }
        if (end == LookupEnd::Failed) {
            if (list) freeaddrinfo(list);
            LogOut(LOG_ERROR, "(%s) DNS lookup failed for [%s].", Tag(ch), host);
            Fail(ch, NET_FAIL_LOOKUP, EHOSTUNREACH);
            return FALSE;
        }
    }
    Progress(ch, NETSTATE_CONNECTING, "Attempting to connect...");
    int lastErrno = ECONNREFUSED;
    int slices = timeoutSeconds ? (int)(timeoutSeconds * 1000 / kSliceMs) : -1;
    for (addrinfo *a = list; a; a = a->ai_next) {
        int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastErrno = errno;
            LogOut(LOG_ERROR, "[%s] Error creating socket (%x)", Tag(ch), (unsigned)sock_set_errno(errno));
            continue;
        }
        ch->socket = fd;
        int r = connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            int w = WaitSocket(ch, POLLOUT, slices);
            int soError = ETIMEDOUT;
            socklen_t len = sizeof soError;
            if (w > 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            else if (w == 0) soError = ECONNABORTED;
            r = soError ? -1 : 0;
            errno = soError;
        }
        if (r == 0) {
            // Commands and the end of an article are small writes that wait for the answer: they
            // go out at once instead of waiting for the acknowledgement of the previous write.
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            freeaddrinfo(list);
            ch->readIndex = ch->writeIndex = 0;
            NetTaskStarted(ch);
            LogOut(LOG_INFO, "(%s) Successfully connected to [%s].", Tag(ch), host);
            return TRUE;
        }
        lastErrno = errno;
        close(fd); // a failed attempt never keeps its descriptor
        ch->socket = -1;
        if (NetAborted(ch)) break;
    }
    freeaddrinfo(list);
    if (NetAborted(ch)) {
        // Ended by its owner while connecting (offline, closing): not a failure of the server.
        Fail(ch, NET_FAIL_ENDED, 0);
        return FALSE;
    }
    LogOut(LOG_ERROR, "(%s) Connect failed for [%s] (%d).", Tag(ch), host, sock_set_errno(lastErrno));
    Fail(ch, NET_FAIL_CONNECT, lastErrno);
    return FALSE;
}

extern "C" BOOL ReadServerLine(NetChannel *ch, char *dest) {
    dest[0] = '\0';
    if (ch->lastActivity == -1) ch->lastActivity = NetClock();
    for (;;) {
        // A complete line in what is buffered? Carriage returns are dropped; a line feed ends the
        // line only after a carriage return; a line ends after NET_LINE_MAX characters (the next
        // one is dropped) or after kConsumeMax bytes, so that no stream can fill the buffer.
        // The usual line first: CR LF at its end and no other CR or LF in it, copied whole.
        if (ch->readIndex < ch->writeIndex) {
            const char *start = ch->ring + ch->readIndex;
            size_t avail = ch->writeIndex - ch->readIndex;
            const char *lf = (const char *)std::memchr(start, '\n', avail < NET_LINE_MAX + 2 ? avail : NET_LINE_MAX + 2);
            if (lf && lf > start && lf[-1] == '\r' && !std::memchr(start, '\r', (size_t)(lf - start - 1))) {
                size_t length = (size_t)(lf - start - 1);
                std::memcpy(dest, start, length);
                dest[length] = '\0';
                ch->continued = ch->lineCut;
                ch->lineCut = FALSE;
                ch->cutByte = -1;
                ch->readIndex += (ULONG)length + 2;
                if (ch->readIndex == ch->writeIndex) ch->readIndex = ch->writeIndex = 0;
                return TRUE;
            }
        }
        ULONG copied = 0, i = ch->readIndex;
        bool afterCR = false, ended = false, cut = false;
        int left = -1; // the character consumed at the cut
        while (i < ch->writeIndex) {
            if (i - ch->readIndex >= kConsumeMax) {
                ended = cut = true;
                break;
            }
            char c = ch->ring[i++];
            if (c == '\r') {
                afterCR = true;
                continue;
            }
            if (c == '\n' && afterCR) {
                ended = true;
                break;
            }
            afterCR = false;
            if (copied == NET_LINE_MAX) {
                ended = cut = true;
                left = (unsigned char)c;
                break;
            }
            dest[copied++] = c;
        }
        if (ended) {
            dest[copied] = '\0';
            ch->continued = ch->lineCut;
            ch->lineCut = cut;
            ch->cutByte = left;
            ch->readIndex = i;
            if (ch->readIndex == ch->writeIndex) ch->readIndex = ch->writeIndex = 0;
            return TRUE;
        }
        dest[0] = '\0';
        if (NetAborted(ch)) return FALSE;
        // Keep the partial line at the front and receive behind it.
        if (ch->readIndex > 0) {
            std::memmove(ch->ring, ch->ring + ch->readIndex, ch->writeIndex - ch->readIndex);
            ch->writeIndex -= ch->readIndex;
            ch->readIndex = 0;
        }
        ULONG room = NET_BUFFER_SIZE - ch->writeIndex;
        if (room == 0) { // cannot happen while a line consumes at most kConsumeMax bytes
            ++ch->overflows;
            ShowServerError(ch->server, "N/A", STR_RECEIVE_FULL, 0, 0, nullptr);
            ch->readIndex = ch->writeIndex = 0;
            continue;
        }
        ssize_t n = recv(ch->socket, ch->recvBuffer, room < NET_RECV_BLOCK ? room : NET_RECV_BLOCK, MSG_DONTWAIT);
        if (n > 0) {
            std::memcpy(ch->ring + ch->writeIndex, ch->recvBuffer, (size_t)n);
            ch->writeIndex += (ULONG)n;
            ch->lastActivity = NetClock();
            if (TooSlow(ch, (ULONG)n, ch->lastActivity)) {
                LogOut(LOG_INFO, "[%s] News server timed out (the reply trickles below %lu bytes in %lu s)", Tag(ch),
                       (unsigned long)NetLimits.rateMinBytes, (unsigned long)NetLimits.rateWindowSeconds);
                Fail(ch, NET_FAIL_TIMEOUT, ETIMEDOUT);
                return FALSE;
            }
            continue;
        }
        if (n == 0) {
            LogOut(LOG_DEBUG1, "revc() returned connection closed");
            Fail(ch, NET_FAIL_CLOSED, 0);
            NetSetFlags(ch, NETF_LOST);
            return FALSE;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Fail(ch, NET_FAIL_RECV, errno);
            LogOut(LOG_ERROR, "(%s) Socket error: %d", Tag(ch), ch->failureErrno);
            OfflineWithBox(ch, STR_RECV_ERROR);
            return FALSE;
        }
        const time_t now = NetClock();
        if (ch->timeoutSeconds && (now - ch->lastActivity > (time_t)ch->timeoutSeconds || TooSlow(ch, 0, now))) {
            LogOut(LOG_INFO, "[%s] News server timed out", Tag(ch));
            Fail(ch, NET_FAIL_TIMEOUT, ETIMEDOUT);
            return FALSE;
        }
        WaitSocket(ch, POLLIN, 1);
    }
}

extern "C" BOOL NetSafeValue(const char *value, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (value[i] == '\r' || value[i] == '\n' || value[i] == '\0') return FALSE;
    return TRUE;
}

extern "C" BOOL NetSendBytes(NetChannel *ch, const char *data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        if (NetAborted(ch)) return FALSE;
        ssize_t n = send(ch->socket, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += (size_t)n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            WaitSocket(ch, POLLOUT, 1);
            continue;
        }
        Fail(ch, NET_FAIL_SEND, n < 0 ? errno : EPIPE);
        LogOut(LOG_ERROR, "(%s) Socket error: %d", Tag(ch), ch->failureErrno);
        OfflineWithBox(ch, STR_SEND_ERROR);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL SendServerCommand(NetChannel *ch, BOOL remember, const char *format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(length > 0 ? (size_t)length : 0, '\0');
    if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    // One line: CR LF at its end and nowhere else.
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0 ||
        !NetSafeValue(line.data(), line.size() - 2)) {
        std::string shown = line.substr(0, 200);
        for (char &c : shown)
            if (c == '\r' || c == '\n') c = '|';
        LogOut(LOG_ERROR, "(%s) Refused to send a command holding a line break: [%s]", Tag(ch), shown.c_str());
        // Nothing was sent, so no answer will come: the task fails now instead of timing out.
        Fail(ch, NET_FAIL_REFUSED, 0);
        return FALSE;
    }
    if (!NetSendBytes(ch, line.data(), line.size())) return FALSE;
    if (remember) {
        if (line.size() > NET_COMMAND_MAX - 1)
            LogOut(LOG_DEBUG1, "[NNTP] Output string \"%s\" is >1024 chars!", line.c_str());
        std::snprintf(ch->lastCommand, sizeof ch->lastCommand, "%s", line.c_str());
    }
    return TRUE;
}

extern "C" BOOL NntpAuthenticate(NetChannel *ch, const char *user, const char *password) {
    char reply[NET_LINE_MAX + 1];
    auto refuse = [&](ULONG stringId) {
        ch->failure = NET_FAIL_AUTH;
        NetSetFlags(ch, NETF_ABORT);
        OfflineWithBox(ch, stringId);
        return FALSE;
    };
    if (!user || !*user) return refuse(STR_NEED_AUTH);
    if (!NetSafeValue(user, std::strlen(user))) return refuse(STR_BAD_PASSWORD);
    if (!SendServerCommand(ch, FALSE, "AUTHINFO USER %s\r\n", user) || !ReadServerLine(ch, reply)) return FALSE;
    if (std::strncmp(reply, "281", 3) == 0) return TRUE; // the user name alone was enough
    if (std::strncmp(reply, "381", 3) != 0) {
        LogOut(LOG_ERROR, "(NNTP) The server refused the user name [%s].", reply);
        return refuse(STR_BAD_PASSWORD);
    }
    if (!password || !*password) return refuse(STR_NEED_AUTH);
    if (!NetSafeValue(password, std::strlen(password))) return refuse(STR_BAD_PASSWORD);
    if (!SendServerCommand(ch, FALSE, "AUTHINFO PASS %s\r\n", password) || !ReadServerLine(ch, reply)) return FALSE;
    if (std::strncmp(reply, "281", 3) == 0) return TRUE;
    LogOut(LOG_ERROR, "(NNTP) The server refused the login [%s].", reply);
    return refuse(STR_BAD_PASSWORD);
}

extern "C" BOOL NetSendDottedFile(NetChannel *ch, FILE *file, volatile LONG *sent, BOOL *endsWithLine,
                                  void (*progress)(void *context, LONG sent), void *context) {
    LONG done = 0;
    bool lineStart = true;
    char block[1024], out[2 * sizeof block];
    size_t n;
    if (sent) *sent = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        size_t o = 0;
        for (size_t i = 0; i < n; ++i) {
            if (lineStart && block[i] == '.') out[o++] = '.';
            out[o++] = block[i];
            lineStart = block[i] == '\n';
        }
        if (!NetSendBytes(ch, out, o)) return FALSE; // stop at the first error: one box, no terminator
        done += (LONG)n;
        if (sent) *sent = done;
        if (progress) progress(context, done);
    }
    if (endsWithLine) *endsWithLine = lineStart;
    return TRUE;
}
