/* The print server: the list of print queues and the chosen one, the ring of print jobs that the
 * windows fill and the one print thread empties, and the modeless "Print Status" dialog. One
 * producer (the main thread) and one consumer (the print thread) share the ring: the producer
 * writes the entry before it advances the write index, the consumer reads it before it advances
 * the read index. A full ring refuses the job instead of overwriting the oldest one.
 *
 * The queue list is read when printing first needs it (the printer selection dialog, the first
 * job), not at start: reading it loads the system's printing library and asks its server, which
 * would hold up every start of a program that mostly prints nothing. It is read once. */
#include "print/print.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dynalloc/mutex.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "resid.h"

namespace {

PrintJob g_ring[PRINT_RING_SIZE];
std::atomic<ULONG> g_write{0};
std::atomic<ULONG> g_read{0};
HEV g_printEvent = 0;
HWND g_statusDlg = 0;
/* 1 while the print thread holds a job: set before it takes one from the ring, so that a job is
 * always either waiting in the ring or held. Posted each time the thread has nothing left. */
std::atomic<ULONG> g_holding{0};
std::atomic<bool> g_threadStarted{false};
HEV g_idleEvent = 0;

BYTE *g_queueBuf = nullptr;
ULONG g_queueCount = 0;
std::atomic<LONG> g_chosen{-1};
bool g_queuesRead = false; /* LoadPrintQueues has run (main thread) */

ULONG Next(ULONG i) { return i + 1 >= PRINT_RING_SIZE ? 0 : i + 1; }

void PrintThread(void *)
{
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 500);
    for (;;) {
        PrintJob job;
        g_holding = 1;
        if (!TakePrintJob(&job)) {
            g_holding = 0;
            DosPostEventSem(g_idleEvent);
            ULONG posts = 0;
            WinWaitEventSem(g_printEvent, SEM_INDEFINITE_WAIT);
            DosResetEventSem(g_printEvent, &posts);
            continue;
        }
        RunPrintJob(hab, &job);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

}  // namespace

extern "C" {

ULONG LoadPrintQueues(void)
{
    g_queuesRead = true;
    ULONG returned = 0, total = 0, needed = 0;
    ULONG rc = SplEnumQueue(nullptr, 3, nullptr, 0, &returned, &total, &needed, nullptr);
    if (rc != ERROR_MORE_DATA_SPL) return 0;
    free(g_queueBuf);
    g_queueBuf = nullptr;
    g_queueCount = 0;
    g_chosen = -1;
    g_queueBuf = static_cast<BYTE *>(malloc(needed));
    if (!g_queueBuf) return 0;
    rc = SplEnumQueue(nullptr, 3, g_queueBuf, needed, &returned, &total, &needed, nullptr);
    if (rc != 0) {
        free(g_queueBuf);
        g_queueBuf = nullptr;
        return 0;
    }
    g_queueCount = returned;
    PPRQINFO3 q = reinterpret_cast<PPRQINFO3>(g_queueBuf);
    for (ULONG i = 0; i < g_queueCount; i++) {
        if (q[i].fsType & PRQ3_TYPE_APPDEFAULT) {
            g_chosen = LONG(i);
            return 1;
        }
    }
    return 0;
}

void NeedPrintQueues(void)
{
    if (g_queuesRead) return;
    if (!LoadPrintQueues()) LogOut(LOG_ERROR, "(PRINT) No application-default print queue");
    if (PCSZ problem = SplQuerySpoolerProblem()) {
        LogOut(LOG_ERROR, "(PRINT) The printers cannot be listed: %s", problem);
        char text[600];
        snprintf(text, sizeof text,
                 "The printers cannot be listed: %s.\n\nDocuments can still be saved as PDF files (\"Save as PDF\").",
                 problem);
        ShowDesktopBox(text, "Printing", MB_OK | MB_WARNING | MB_MOVEABLE);
    }
}

void UnloadPrintQueues(void)
{
    free(g_queueBuf);
    g_queueBuf = nullptr;
    g_queueCount = 0;
    g_chosen = -1;
}

ULONG PrintQueueCount(void) { return g_queueCount; }

PPRQINFO3 PrintQueueAt(ULONG index)
{
    if (!g_queueBuf || index >= g_queueCount) return nullptr;
    return reinterpret_cast<PPRQINFO3>(g_queueBuf) + index;
}

LONG ChosenPrintQueue(void)
{
    LONG c = g_chosen;
    return (c >= 0 && ULONG(c) < g_queueCount) ? c : -1;
}

void SetChosenPrintQueue(LONG index)
{
    if (index >= 0 && ULONG(index) < g_queueCount) g_chosen = index;
}

HWND PrintStatusDialog(void) { return g_statusDlg; }

void SetPrintStatus(ULONG id, const char *text)
{
    if (g_statusDlg) WinSetDlgItemText(g_statusDlg, id, text);
}

ULONG PrintJobsWaiting(void)
{
    ULONG w = g_write, r = g_read;
    return w >= r ? w - r : w + PRINT_RING_SIZE - r;
}

ULONG QueuePrintJob(ULONG kind, ULONG value, void *first, void *second)
{
    NeedPrintQueues();
    if (ChosenPrintQueue() < 0) {
        LogOut(2, "(PRINT) No print queue: the job is refused");
        ShowDesktopBox("There is no printer to print on.", "Can't print", MB_OK | MB_WARNING | MB_MOVEABLE);
        return 0;
    }
    ULONG w = g_write.load(std::memory_order_relaxed);
    if (Next(w) == g_read.load(std::memory_order_acquire)) {
        LogOut(2, "(PRINT) The print queue is full: the job is refused");
        ShowDesktopBox("Too many print jobs are waiting. Please wait until some have been printed.", "Can't print",
                       MB_OK | MB_WARNING | MB_MOVEABLE);
        return 0;
    }
    g_ring[w] = PrintJob{kind, value, first, second};
    g_write.store(Next(w), std::memory_order_release);
    if (g_printEvent) DosPostEventSem(g_printEvent);
    return 1;
}

ULONG TakePrintJob(PrintJob *job)
{
    ULONG r = g_read.load(std::memory_order_relaxed);
    if (r == g_write.load(std::memory_order_acquire)) return 0;
    *job = g_ring[r];
    g_read.store(Next(r), std::memory_order_release);
    return 1;
}

void RunPrintJob(HAB hab, PrintJob *job)
{
    switch (job->kind & 0xFF) {
    case PRINTJOB_ARTICLE:
        PrintArticle(hab, static_cast<const char *>(job->first), job->value, static_cast<PrintOptions *>(job->second));
        break;
    case PRINTJOB_POST:
        PrintPost(hab, HWND(job->value), static_cast<PrintOptions *>(job->first));
        break;
    default:
        LogOut(2, "(PRINT) A print job of kind %u is skipped", (unsigned)job->kind);
        break;
    }
    free(job->first);
    free(job->second);
    job->first = job->second = nullptr;
}

ULONG WaitPrintJobs(ULONG milliseconds)
{
    /* Without the print thread nothing queued will ever print: there is nothing to wait for. */
    if (!g_threadStarted || !g_idleEvent) return 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (!g_holding && PrintJobsWaiting() == 0) return 1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        DosWaitEventSem(g_idleEvent, ULONG(left.count()));
        ULONG posts = 0;
        DosResetEventSem(g_idleEvent, &posts);
    }
}

TID InitPrintServer(void)
{
    if (DosCreateEventSem(nullptr, &g_printEvent, 0, FALSE) != 0 ||
        DosCreateEventSem(nullptr, &g_idleEvent, 0, FALSE) != 0) {
        LogOut(2, "(PRINT) The print event could not be created");
        return 0;
    }
    g_statusDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, NULLHANDLE, DLG_PRINTSTATUS, nullptr);
    TID tid = StartThread(128000, PrintThread, nullptr);
    if (tid == (TID)-1) {
        LogOut(2, "(PRINT) The print thread did not start");
        return 0;
    }
    g_threadStarted = true;
    return tid;
}

}  // extern "C"
