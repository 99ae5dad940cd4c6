// Sleep, the high-resolution timer, DosQuerySysInfo and the process code page. The timer runs
// on the steady clock at 1 MHz; the millisecond count wraps at 32 bits as it always did.
#include <pm/kernel.h>

#include <sys/sysinfo.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr ULONG kTimerFrequency = 1000000;
// UTF-8, as the desktop's own text is.
constexpr ULONG kDefaultCodePage = 1208;

uint64_t MonotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// 0 until DosSetProcessCp is called; then the code page it set.
std::atomic<ULONG> g_processCp{0};

ULONG CodePageFromEnvironment() {
    const char *s = std::getenv("QUILLET_CODEPAGE");
    if (!s || !*s) return kDefaultCodePage;
    char *end = nullptr;
    unsigned long cp = std::strtoul(s, &end, 10);
    if (*end || cp == 0 || cp > 65535) return kDefaultCodePage;
    return static_cast<ULONG>(cp);
}

// The code page the environment names, read at the first query and kept (0 until then): the
// variable belongs to the process's start, and the code page is asked for a character at a time.
std::atomic<ULONG> g_environmentCp{0};

ULONG EnvironmentCodePage() {
    ULONG cp = g_environmentCp.load(std::memory_order_relaxed);
    if (cp == 0) {
        cp = CodePageFromEnvironment();
        g_environmentCp.store(cp, std::memory_order_relaxed);
    }
    return cp;
}

}  // namespace

extern "C" APIRET DosSleep(ULONG msec) {
    if (msec == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(msec));
    return NO_ERROR;
}

extern "C" APIRET DosTmrQueryFreq(PULONG pulFreq) {
    if (!pulFreq) return ERROR_INVALID_PARAMETER;
    *pulFreq = kTimerFrequency;
    return NO_ERROR;
}

extern "C" APIRET DosTmrQueryTime(PQWORD pqwTime) {
    if (!pqwTime) return ERROR_INVALID_PARAMETER;
    uint64_t t = MonotonicMicros();
    pqwTime->ulLo = static_cast<ULONG>(t);
    pqwTime->ulHi = static_cast<ULONG>(t >> 32);
    return NO_ERROR;
}

// Only the values the system asks for are known; a range that includes any other is refused.
extern "C" APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
    if (iStart < QSV_VERSION_MAJOR || (iStart <= 13 && iLast >= 13) || iLast > QSV_TOTPHYSMEM || iLast < iStart || !pBuf)
        return ERROR_INVALID_PARAMETER;
    if (cbBuf < (iLast - iStart + 1) * sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
    auto *out = static_cast<PULONG>(pBuf);
    for (ULONG i = iStart; i <= iLast; ++i) {
        switch (i) {
        case QSV_VERSION_MAJOR: *out++ = 20; break;
        case QSV_VERSION_MINOR: *out++ = 45; break;
        case QSV_MS_COUNT: *out++ = static_cast<ULONG>(MonotonicMicros() / 1000u); break;
        case QSV_TIME_LOW:
        case QSV_TIME_HIGH: {
            uint64_t now = static_cast<uint64_t>(::time(nullptr));
            *out++ = static_cast<ULONG>(i == QSV_TIME_LOW ? now : now >> 32);
            break;
        }
        case QSV_TOTPHYSMEM: {
            struct sysinfo si{};
            uint64_t bytes = sysinfo(&si) == 0 ? static_cast<uint64_t>(si.totalram) * si.mem_unit : 0;
            *out++ = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(bytes);
            break;
        }
        }
    }
    return NO_ERROR;
}

// Gives the process code page as the only entry; *pcCP gets the bytes filled in.
extern "C" APIRET DosQueryCp(ULONG cb, PULONG arCP, PULONG pcCP) {
    if (!arCP || !pcCP) return ERROR_INVALID_PARAMETER;
    if (cb < sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
    ULONG cp = g_processCp.load();
    arCP[0] = cp ? cp : EnvironmentCodePage();
    *pcCP = sizeof(ULONG);
    return NO_ERROR;
}

extern "C" APIRET DosSetProcessCp(ULONG cp) {
    if (cp == 0 || cp > 65535) return ERROR_INVALID_PARAMETER;
    g_processCp.store(cp);
    return NO_ERROR;
}
