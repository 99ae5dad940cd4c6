// Test code loaded into the real quillet program with LD_PRELOAD by the program crash test (never
// part of the product): once the control panel is there, it opens a group window for each group
// named in QUILLET_CRASH_OPEN (comma-separated, news server 0) on the program's main thread, as a
// double click on the group's row does. Once the program has nothing left to do (no task queued
// or running, no article job, no group data worker, for 200 ms on end) it writes "ready N" (N the
// windows opened) to the file named by QUILLET_CRASH_READY. Closing the program then closes those
// windows, and each purges, compacts and saves its group on the way out: the work the crash test
// wants to kill in the middle of.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pm/win.h>

#include "artwnd/artjob.h"
#include "artwnd/artwnd.h"
#include "ctrlpan/subs.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "hdl/hdl.h"
#include "pcsmgr/pcsmgrint.h"

namespace {

constexpr ULONG WM_CRASH_OPEN = WM_USER + 0x3e10;
std::atomic<PFNWP> g_clientProc{nullptr};
std::vector<std::string> g_groups;
int g_opened = 0;

MRESULT OpenerClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_CRASH_OPEN)
        return g_clientProc.load()(hwnd, msg, mp1, mp2);
    for (const std::string &name : g_groups) {
        char key[INDEX_KEY_SIZE];
        MakeGroupKey(key, sizeof key, 1, name.c_str());
        GroupHeaderData *data = nullptr;
        if (LockHeaderDataWait(&data, key, __LINE__, __FILE__) != 1 || !data)
            continue;
        g_opened += OpenArticleWindow(key, data) != 0;
        UnlockHeaderData(data, __LINE__, __FILE__);
    }
    return (MRESULT)1;
}

bool Idle()
{
    if (RunningArticleThreads() != 0 || GroupDataWorkersRunning() != 0)
        return false;
    ProcessManagerState *state = QueryProcessManagerState();
    if (!state || !state->mutex)
        return false;
    PcsLock lock(state); // the connections change the queues and their slots under it
    for (LONG k = 0; k < TASK_KINDS; ++k)
        if (state->head[0][k])
            return false;
    for (auto &slot : state->slots)
        if (SlotInUse(&slot) && (slot.current || (FlagBits(&slot.flags) & CONN_CONNECTING)))
            return false;
    return true;
}

void Run(std::string report)
{
    for (int i = 0; i < 6000 && !hdlQueryClient(); ++i)
        usleep(10000);
    HWND client = hdlQueryClient();
    if (!client)
        return;
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    /* The window's thread may be sending to the client already (its start is still running): the
     * procedure to pass messages on to is known before the subclass can be called. */
    g_clientProc.store((PFNWP)WinQueryWindowPtr(client, QWP_PFNWP));
    WinSubclassWindow(client, OpenerClientProc);
    WinSendMsg(client, WM_CRASH_OPEN, 0, 0);
    /* No bound of its own: the test bounds its wait for the report, and a loaded news server can
     * take minutes to greet a connection (a report written before the work is done would let the
     * test close the program while its fetches still run). */
    for (int quiet = 0; quiet < 20;) {
        quiet = Idle() ? quiet + 1 : 0;
        usleep(10000);
    }
    if (FILE *f = std::fopen((report + ".tmp").c_str(), "w")) {
        std::fprintf(f, "ready %d\n", g_opened);
        std::fclose(f);
        std::rename((report + ".tmp").c_str(), report.c_str());
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

__attribute__((constructor)) void StartOpener()
{
    const char *groups = std::getenv("QUILLET_CRASH_OPEN");
    const char *report = std::getenv("QUILLET_CRASH_READY");
    if (!groups || !*groups || !report || !*report)
        return;
    std::stringstream in(groups);
    for (std::string g; std::getline(in, g, ',');)
        if (!g.empty())
            g_groups.push_back(g);
    // The thread takes no signal: the program blocks SIGTERM in main, after this runs, and takes
    // it on a thread of its own; a thread of ours that let it through would end the program.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread(Run, std::string(report)).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

} // namespace
