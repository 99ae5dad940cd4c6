/* Loaded into the real quillet program with LD_PRELOAD by bench/road_vs_readers.sh (never part of
 * the product): it times the program as a user meets it and writes what it measured to the file
 * named by QUILLET_ROAD_REPORT, then closes the program as SIGTERM (Exit) does.
 *
 *   panel_ms  from QUILLET_ROAD_T0 (the script's clock just before the program was started, in
 *             nanoseconds since the epoch) until the control panel has been painted: its frame
 *             updated on the main thread once the client exists
 *   panel_cpu_ms  the processor time the program's threads had used by then (this library's own
 *             thread, which polls for the control panel, left out): on a busy machine it says
 *             more than the wall time
 *   road_ms   from the moment the group's window is opened on the main thread, as Enter on the
 *             group's row opens it (the window's opening queues "get new headers"), until the
 *             task is done, no article job runs, the tree holds QUILLET_ROAD_ROWS rows and the
 *             window has been painted
 *   peak_kb   the process's peak resident size at that moment
 *   queued_ms from the same moment until the "get new headers" task is in the queue (or already
 *             taken by a connection): how long the window's opening kept the fetch waiting
 *
 * With QUILLET_ROAD_SMAPS=FILE it also writes, at that moment, the process's memory map with each
 * mapping's resident size (/proc/self/smaps) and the top-level windows (handle, shown, size in
 * pels, first line of the title) to FILE: where the peak's memory lies. With QUILLET_ROAD_HOLD=N the
 * program is left running N seconds more before it is ended (to look at it or its memory).
 *
 * Without QUILLET_ROAD_GROUP only panel_ms is measured (start-up). */
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <pm/win.h>

#include "artwnd/artjob.h"
#include "artwnd/artwnd.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "hdl/hdl.h"
#include "pcsmgr/pcsmgr.h"

namespace {

constexpr ULONG WM_ROAD_PAINT = WM_USER + 0x3e20;
constexpr ULONG WM_ROAD_OPEN = WM_USER + 0x3e21;
PFNWP g_clientProc = nullptr;
char g_key[INDEX_KEY_SIZE]; /* plain data: set before static constructors may run */
HWND g_window = NULLHANDLE; /* the group's window, once it is there */

double ClockMs(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

double NowMs()
{
    return ClockMs(CLOCK_REALTIME);
}

MRESULT RoadClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_ROAD_PAINT) {
        HWND w = (HWND)LONGFROMMP(mp1);
        WinUpdateWindow(WinQueryWindow(w, QW_PARENT));
        return (MRESULT)1;
    }
    if (msg != WM_ROAD_OPEN)
        return g_clientProc(hwnd, msg, mp1, mp2);
    GroupHeaderData *data = nullptr;
    /* As Enter on the group's row: the group's data made when it has none yet. */
    if (LockHeaderData(&data, 1, g_key, nullptr, __LINE__, __FILE__) != 1 || !data)
        return 0;
    OpenArticleWindow(g_key, data);
    UnlockHeaderData(data, __LINE__, __FILE__);
    return (MRESULT)1;
}

/* A task's record is in use: from its queuing until it has ended (a fresh data directory queues
 * nothing else). */
bool TaskQueued()
{
    ProcessManagerState *pm = QueryProcessManagerState();
    return pm && __atomic_load_n(&pm->poolUsed, __ATOMIC_RELAXED) > 0;
}

bool RoadDone(ULONG rows)
{
    ProcessManagerState *pm = QueryProcessManagerState();
    if (!pm || RunningArticleThreads() != 0)
        return false;
    for (LONG k = 0; k < TASK_KINDS; ++k)
        if (pm->head[0][k])
            return false;
    for (auto &slot : pm->slots)
        if ((slot.flags & CONN_IN_USE) && (slot.current || (slot.flags & CONN_CONNECTING)))
            return false;
    if (!g_window)
        g_window = FindArticleWindow(g_key);
    ArticleWndData *w = g_window ? ArticleWndRecord(g_window) : nullptr;
    return w && w->tree.locationCount >= rows;
}

long PeakKb()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

/* The memory map and the top-level windows, for QUILLET_ROAD_SMAPS. */
void WriteMemoryMap(const char *path)
{
    FILE *out = std::fopen(path, "w");
    if (!out)
        return;
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    for (HWND h; (h = WinGetNextWindow(e)) != NULLHANDLE;) {
        SWP swp{};
        WinQueryWindowPos(h, &swp);
        char title[80] = "";
        WinQueryWindowText(WinWindowFromID(h, FID_TITLEBAR), sizeof title, title);
        title[std::strcspn(title, "\r\n")] = 0;
        std::fprintf(out, "window %lx shown=%d %ldx%ld \"%s\"\n", (unsigned long)h, WinIsWindowVisible(h) ? 1 : 0,
                     (long)swp.cx, (long)swp.cy, title);
    }
    WinEndEnumWindows(e);
    std::ifstream in("/proc/self/smaps");
    for (std::string line; std::getline(in, line);)
        std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
}

void Run(double t0, std::string report, ULONG rows)
{
    for (int i = 0; i < 60000 && !hdlQueryClient(); ++i)
        usleep(1000);
    HWND client = hdlQueryClient();
    if (!client)
        return;
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    g_clientProc = WinSubclassWindow(client, RoadClientProc);
    WinSendMsg(client, WM_ROAD_PAINT, MPFROMLONG(client), 0);
    const double panel = NowMs();
    const double panelCpu = ClockMs(CLOCK_PROCESS_CPUTIME_ID) - ClockMs(CLOCK_THREAD_CPUTIME_ID);
    double road = -1, queued = -1;
    if (g_key[0]) {
        const double enter = NowMs();
        WinSendMsg(client, WM_ROAD_OPEN, 0, 0);
        /* Bounded: ten minutes for the largest groups. */
        bool done = false;
        for (int i = 0; i < 600000 && !(done = RoadDone(rows)); ++i) {
            if (queued < 0 && TaskQueued())
                queued = NowMs() - enter;
            usleep(1000);
        }
        if (done) {
            WinSendMsg(client, WM_ROAD_PAINT, MPFROMLONG(g_window), 0);
            road = NowMs() - enter;
        }
        if (const char *smaps = std::getenv("QUILLET_ROAD_SMAPS"); smaps && *smaps)
            WriteMemoryMap(smaps);
    }
    if (FILE *f = std::fopen((report + ".tmp").c_str(), "w")) {
        std::fprintf(f, "panel_ms=%.1f road_ms=%.1f peak_kb=%ld panel_cpu_ms=%.1f queued_ms=%.1f\n", panel - t0, road,
                     PeakKb(), panelCpu, queued);
        std::fclose(f);
        std::rename((report + ".tmp").c_str(), report.c_str());
    }
    if (const char *hold = std::getenv("QUILLET_ROAD_HOLD"); hold && std::atoi(hold) > 0)
        sleep((unsigned)std::atoi(hold));
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    kill(getpid(), SIGTERM);
}

__attribute__((constructor)) void StartRoad()
{
    const char *report = std::getenv("QUILLET_ROAD_REPORT");
    const char *t0 = std::getenv("QUILLET_ROAD_T0");
    if (!report || !*report || !t0)
        return;
    if (const char *group = std::getenv("QUILLET_ROAD_GROUP"); group && *group) {
        MakeGroupKey(g_key, sizeof g_key, 1, group);
    }
    const char *rows = std::getenv("QUILLET_ROAD_ROWS");
    // The thread takes no signal: the program takes SIGTERM on a thread of its own.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread(Run, std::atof(t0) / 1e6, std::string(report), (ULONG)(rows ? std::atol(rows) : 1)).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

} // namespace
