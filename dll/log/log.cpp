// QUILLET.LOG, SEM.LOG and the debug pipe. Each log line opens, appends to and closes the file
// under the log mutex, so a crash never loses more than the line being written. Lines end in a
// plain LF on disk (the Linux text convention).
#include "log/log.h"

#include <pm/kernel.h>
#include <pm/win.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <ctime>

#include <unistd.h>

#include "dynalloc/mutex.h"

UCHAR LogLevel = 2;
ULONG SemLogEnabled = 0;
ULONG LogSizeLimit = LOG_SIZE_LIMIT;

static HMTX g_logMutex = NULLHANDLE;
static std::atomic<ULONG> g_logOpen{0};
static std::atomic<HFILE> g_debugPipe{0};

static const char *const kLevelTags[] = {"[INFO]", "[WARNING]", "[ERROR]", "[DEBUG1]", "[DEBUG2]"};
static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static char g_dateStamp[32];

extern "C" APIRET OpenLogSem(void) {
    APIRET rc = NO_ERROR;
    if (g_logMutex == NULLHANDLE) rc = DosCreateMutexSem(nullptr, &g_logMutex, 0, FALSE);
    if (rc == NO_ERROR) g_logOpen.store(1);
    return rc;
}

extern "C" void CloseLogSem(void) { g_logOpen.store(0); }

extern "C" const char *FormatLogDate(const struct tm *when) {
    if (when->tm_mon < 0 || when->tm_mon > 11) {
        std::strcpy(g_dateStamp, "BAD DATE");
    } else {
        std::snprintf(g_dateStamp, sizeof g_dateStamp, "%2d %3s %02d:%02d", when->tm_mday,
                      kMonths[when->tm_mon], when->tm_hour, when->tm_min);
    }
    return g_dateStamp;
}

// Takes the log mutex: threads with a message queue keep handling sent messages meanwhile.
static void RequestLogMutex() {
    if (ThreadHasMsgQueue())
        WinRequestMutexSem(g_logMutex, SEM_INDEFINITE_WAIT);
    else
        DosRequestMutexSem(g_logMutex, SEM_INDEFINITE_WAIT);
}

// Appends one line (date stamp, optional tag, message) to a file under the log mutex. A file
// that would grow past LogSizeLimit is renamed to "<name>.1" first (replacing the one before).
static int AppendLine(const char *fileName, const char *tag, const char *message) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    RequestLogMutex();
    char line[4096];
    const char *stamp = FormatLogDate(&local);
    if (tag)
        std::snprintf(line, sizeof line, "%s %s %s\n", stamp, tag, message);
    else
        std::snprintf(line, sizeof line, "%s %s\n", stamp, message);
    size_t len = std::strlen(line);
    if (len == sizeof line - 1) line[len - 1] = '\n'; // a cut line still ends the line
    FILE *file = std::fopen(fileName, "a");
    if (file && std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) + (long)len > (long)LogSizeLimit &&
        std::ftell(file) > 0) {
        // Full: the file becomes the previous one (one is kept) and a new one is begun.
        std::fclose(file);
        char previous[64];
        std::snprintf(previous, sizeof previous, "%s.1", fileName);
        std::rename(fileName, previous);
        file = std::fopen(fileName, "a");
    }
    if (!file) {
        DosReleaseMutexSem(g_logMutex);
        return 0;
    }
    // Written past the stream's buffer, so that nothing is left to write at the close; a line
    // the disk took only part of is cut off again: the next line must not run on from it.
    const long end = std::ftell(file);
    const int fd = fileno(file);
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd, line + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    const bool whole = done == len;
    if (!whole && end >= 0 && ftruncate(fd, end) != 0)
        done = 0; // nothing more can be done: the file keeps the piece
    std::fclose(file);
    DosReleaseMutexSem(g_logMutex);
    return whole ? 1 : 0;
}

extern "C" int LogOut(int level, const char *format, ...) {
    if (!g_logOpen.load()) return 0;
    if (level < 0 || level > 4) return 0;
    if (LogLevel == 0) return 1;
    if (LogLevel == 1 && level != LOG_ERROR) return 1;
    if (LogLevel == 2 && level > LOG_ERROR) return 1;
    char message[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    return AppendLine("QUILLET.LOG", kLevelTags[level], message);
}

extern "C" int WriteSemLog(const char *format, ...) {
    if (!g_logOpen.load()) return 0;
    char message[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    return AppendLine("SEM.LOG", nullptr, message);
}

extern "C" ULONG OpenDebugPipe(void) {
    SemMonitorMutex();
    static const char kPipe[] = "\\PIPE\\DBG";
    const ULONG openFlags = OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
    const ULONG openMode = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_FAIL_ON_ERROR;
    HFILE pipe = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(kPipe, &pipe, &action, 0, FILE_NORMAL, openFlags, openMode, nullptr);
    if (rc == ERROR_PIPE_BUSY) {
        if (DosWaitNPipe(kPipe, 30000) != NO_ERROR) return 1;
        rc = DosOpen(kPipe, &pipe, &action, 0, FILE_NORMAL, openFlags, openMode, nullptr);
    }
    if (rc != NO_ERROR) return 1;
    if (DosSetNPHState(pipe, NP_WAIT | NP_READMODE_BYTE) != NO_ERROR) {
        DosClose(pipe);
        return 1;
    }
    g_debugPipe.store(pipe);
    return 0;
}

extern "C" void CloseDebugPipe(void) {
    HFILE pipe = g_debugPipe.exchange(0);
    if (!pipe) return;
    static const char kDone[] = "Client Done";
    ULONG written = 0;
    DosWrite(pipe, kDone, sizeof kDone - 1, &written);
    DosClose(pipe);
}

extern "C" int DisplayOut(const char *format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ULONG len = (ULONG)std::strlen(text);
    HFILE pipe = g_debugPipe.load();
    if (!pipe) return (int)len;
    ULONG written = 0;
    return (int)DosWrite(pipe, text, len, &written);
}
