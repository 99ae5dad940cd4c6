// Anchor blocks, message queues and the one mechanism by which messages cross threads: a send
// to another thread's window is put on that thread's sent list and the sender waits, handling
// whatever is sent to itself meanwhile, until the owner has run the window procedure. Posted
// messages, WM_PAINT and WM_TIMER come out of WinGetMsg/WinPeekMsg in PM's order.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "../display/backend.h"
#include <pm/kernel.h>

#include "../kernel/kwait.h"
#include "winint.h"

namespace pmwin {

namespace {

// Live queues by handle. Dead queues stay allocated in the graveyard: other threads may still
// hold a pointer to one (a window of it being looked up). Neither is ever destroyed.
std::map<HMQ, Queue *> &g_queues = *new std::map<HMQ, Queue *>;
std::vector<Queue *> &g_graveyard = *new std::vector<Queue *>;
HMQ g_nextHmq = 0x100;

thread_local Queue *t_queue = nullptr;
thread_local HAB t_hab = 0;
thread_local ULONG t_lastError = 0;
thread_local std::condition_variable t_sendCv;  // wakes a sender that has no queue

// Ends the thread's queue when the thread ends without WinDestroyMsgQueue.
struct QueueGuard {
    ~QueueGuard() {
        if (t_queue) WinDestroyMsgQueue(t_queue->hmq);
    }
};
thread_local QueueGuard t_guard;

// Wakes the thread of q wherever it waits: on its condition, or in the desktop's event wait.
// Lock held.
void Notify(Queue *q) {
    q->cv.notify_all();
    pmdisplay::Wake(q);
}

ULONG NowMs() {
    return (ULONG)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Runs one sent record on the calling (owning) thread. No lock held.
void RunSent(Queue *q, SentMsg *s) {
    MRESULT r = nullptr;
    q->inSend++;
    if (s->fn) {
        r = s->fn();
    } else {
        r = CallProc(s->hwnd, s->msg, s->mp1, s->mp2);
    }
    q->inSend--;
    std::lock_guard lk(Lock());
    s->result = r;
    s->done = true;
    if (s->waker) s->waker->notify_all();
}

// Handles every message sent to the calling thread that is waiting. No lock held.
void DispatchSent() {
    Queue *q = t_queue;
    if (!q) return;
    for (;;) {
        SentMsg *s;
        {
            std::lock_guard lk(Lock());
            if (q->sent.empty()) return;
            s = q->sent.front();
            q->sent.pop_front();
        }
        RunSent(q, s);
    }
}

void AlertService() { DispatchSent(); }

bool Matches(const QMSG &m, HWND hwndFilter, ULONG first, ULONG last) {
    if (hwndFilter && m.hwnd != hwndFilter) {
        // The filter window's descendants also match.
        Window *w = Find(m.hwnd);
        bool under = false;
        while (w) {
            if (w->hwnd == hwndFilter) { under = true; break; }
            w = Find(w->parent);
        }
        if (!under) return false;
    }
    if (first == 0 && last == 0) return true;
    if (first <= last) return m.msg >= first && m.msg <= last;
    return m.msg >= first || m.msg <= last;
}

int Depth(Window *w) {
    int d = 0;
    while (w && w->parent) { ++d; w = Find(w->parent); }
    return d;
}

// The top-level window that took the last key press (lock held). A modifier's release counts as
// a lone key only for the window that took its press: when a window opened in between (a box
// that Alt+F4 of the window manager brought up), the release is no lone Alt for that window.
HWND g_keyPressTop = 0;

void NoteKeyRead(QMSG &key, Window *to, bool remove) {
    USHORT fs = SHORT1FROMMP(key.mp1);
    HWND top = to ? TopLevelOf(to)->hwnd : 0;
    if ((fs & KC_KEYUP) && (fs & KC_LONEKEY) && top != g_keyPressTop)
        key.mp1 = MPFROMSH2CH((USHORT)(fs & ~KC_LONEKEY), CHAR3FROMMP(key.mp1), CHAR4FROMMP(key.mp1));
    if (remove && !(fs & KC_KEYUP)) g_keyPressTop = top;
}

// Looks for a message for WinGetMsg/WinPeekMsg. Lock held. true when *pq is filled.
bool TakeMessage(Queue *q, PQMSG pq, HWND hwndFilter, ULONG first, ULONG last, bool remove) {
    for (auto it = q->posted.begin(); it != q->posted.end();) {
        if (it->reserved == kKeyInput) {
            // A key: it goes to the focus as it is now.
            HWND to = KeyTargetLocked();
            Window *tw = Find(to);
            if (!tw || !tw->queue || tw->queue->dead) {
                it = q->posted.erase(it);  // nothing takes keys now: the key is dropped
                continue;
            }
            if (tw->queue != q) {
                // Another thread's window has the focus: the key moves on to that queue, behind
                // the keys already waiting there and ahead of its other posted messages.
                QMSG key = *it;
                it = q->posted.erase(it);
                auto &dst = tw->queue->posted;
                dst.insert(std::find_if(dst.begin(), dst.end(), [](const QMSG &m) { return m.reserved != kKeyInput; }), key);
                Notify(tw->queue);
                continue;
            }
            QMSG key = *it;
            key.hwnd = to;
            key.reserved = 0;
            if (!Matches(key, hwndFilter, first, last)) {
                ++it;
                continue;
            }
            NoteKeyRead(key, tw, remove);
            *pq = key;
            if (remove) q->posted.erase(it);
            return true;
        }
        if ((!Matches(*it, hwndFilter, first, last) && it->msg != WM_QUIT) ||
            (it->msg == WM_QUIT && !Matches(*it, 0, first, last))) {
            ++it;
            continue;
        }
        *pq = *it;
        if (remove) q->posted.erase(it);
        return true;
    }
    // WM_PAINT: the shallowest showing window with an invalid area, so parents paint first.
    Window *best = nullptr;
    int bestDepth = 0;
    for (size_t i = 0; i < q->paintList.size();) {
        Window *w = Find(q->paintList[i]);
        if (!w || !w->invalid || w->queue != q) {
            q->paintList[i] = q->paintList.back();
            q->paintList.pop_back();
            continue;
        }
        ++i;
        if (!IsShowing(w) || w->updateLock) continue;
        QMSG m{w->hwnd, WM_PAINT, nullptr, nullptr, 0, {0, 0}, 0};
        if (!Matches(m, hwndFilter, first, last)) continue;
        int d = Depth(w);
        if (!best || d < bestDepth) { best = w; bestDepth = d; }
    }
    if (best) {
        *pq = QMSG{best->hwnd, WM_PAINT, nullptr, nullptr, NowMs(), {0, 0}, 0};
        return true;
    }
    // WM_TIMER: the first due timer.
    auto now = Clock::now();
    for (auto &t : q->timers) {
        if (t.due > now) continue;
        QMSG m{t.hwnd, WM_TIMER, MPFROMSHORT(t.id), nullptr, NowMs(), {0, 0}, 0};
        if (!Matches(m, hwndFilter, first, last)) continue;
        if (remove) t.due = now + std::chrono::milliseconds(t.interval);
        *pq = m;
        return true;
    }
    return false;
}

Clock::time_point NextTimer(Queue *q) {
    Clock::time_point next = Clock::time_point::max();
    for (auto &t : q->timers) next = std::min(next, t.due);
    return next;
}

// Post to a queue. Lock held.
bool PostLocked(Queue *q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (!q || q->dead) return false;
    QMSG m{hwnd, msg, mp1, mp2, NowMs(), {0, 0}, 0};
    q->posted.push_back(m);
    Notify(q);
    return true;
}

}  // namespace

Queue *CurrentQueue() { return t_queue; }

Queue *FindQueue(HMQ hmq) {
    if (hmq == HMQ_CURRENT) return t_queue;
    auto it = g_queues.find(hmq);
    return it == g_queues.end() ? nullptr : it->second;
}

TID CurrentTid() { return pmkern::CurrentTid(); }

void WakeQueue(Queue *q) {
    if (q) Notify(q);
}

void SetLastError(ULONG e) { t_lastError = e; }

namespace {

// Puts rec on target's sent list and waits until target's thread has run it, handling what is
// sent to the calling thread meanwhile. Lock held on entry (through lk), released on return.
MRESULT SendAndWait(std::unique_lock<std::mutex> &lk, Queue *target, SentMsg &rec, bool holdsNoSendMutex) {
    if (holdsNoSendMutex) {
        // The receiver may be waiting for that very mutex: in debug builds this ends the program.
        lk.unlock();
        DosCheckNoSendMutex(rec.fn ? "a call run on another thread" : "a message sent to another thread's window",
                            rec.msg);
        lk.lock();
        if (target->dead) return nullptr;
    }
    rec.waker = t_queue ? &t_queue->cv : &t_sendCv;
    target->sent.push_back(&rec);
    Notify(target);
    TID tid = target->tid;
    lk.unlock();
    pmkern::AlertThread(tid);
    lk.lock();
    while (!rec.done) {
        if (t_queue && !t_queue->sent.empty()) {
            lk.unlock();
            DispatchSent();
            lk.lock();
            continue;
        }
        rec.waker->wait(lk);
    }
    return rec.result;
}

}  // namespace

MRESULT RunOnOwner(HWND hwnd, std::function<MRESULT()> fn) {
    SentMsg rec;
    const bool held = DosQueryNoSendMutex() != 0; // before the window lock: it may register the thread
    std::unique_lock lk(Lock());
    Window *w = Find(hwnd);
    if (!w) { t_lastError = PMERR_INVALID_HWND; return nullptr; }
    Queue *target = w->queue;
    if (!target || target == t_queue) {
        lk.unlock();
        return fn();
    }
    if (target->dead) return nullptr;
    rec.fn = std::move(fn);
    return SendAndWait(lk, target, rec, held);
}

MRESULT RunOnQueueThread(const Queue *q, std::function<MRESULT()> fn) {
    SentMsg rec;
    const bool held = DosQueryNoSendMutex() != 0;
    std::unique_lock lk(Lock());
    if (q == t_queue) {
        lk.unlock();
        return fn();
    }
    Queue *target = nullptr;
    for (auto &[h, live] : g_queues)
        if (live == q) target = live;
    if (!target || target->dead) return nullptr;
    rec.fn = std::move(fn);
    return SendAndWait(lk, target, rec, held);
}

void DestroyQueueLocked(Queue *q) {
    q->dead = true;
    for (SentMsg *s : q->sent) {
        s->done = true;
        s->result = nullptr;
        if (s->waker) s->waker->notify_all();
    }
    q->sent.clear();
    q->posted.clear();
    q->timers.clear();
    q->paintList.clear();
    q->paintList.shrink_to_fit();
    g_queues.erase(q->hmq);
    g_graveyard.push_back(q);
}

}  // namespace pmwin

using namespace pmwin;

extern "C" {

HAB WinInitialize(ULONG) {
    if (!t_hab) t_hab = (HAB)(0x10000 | pmkern::CurrentTid());
    return t_hab;
}

BOOL WinTerminate(HAB hab) {
    if (!hab || hab != t_hab) return FALSE;
    t_hab = 0;
    return TRUE;
}

HAB WinQueryAnchorBlock(HWND) { return t_hab; }

ULONG WinGetLastError(HAB) {
    ULONG e = t_lastError;
    t_lastError = 0;
    return e;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
    if (t_queue) return 0;
    (void)t_guard;  // make sure the guard exists on this thread
    RegisterSystemClasses();
    auto *q = new Queue;
    q->hab = hab ? hab : WinInitialize(0);
    q->tid = pmkern::CurrentTid();
    q->pid = (PID)getpid();
    {
        std::lock_guard lk(Lock());
        q->hmq = g_nextHmq++;
        g_queues[q->hmq] = q;
    }
    t_queue = q;
    pmkern::SetThreadAlertService(AlertService);
    pmdisplay::QueueCreated(q);
    return q->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    Queue *q = t_queue;
    if (!q || (hmq != q->hmq && hmq != HMQ_CURRENT)) return FALSE;
    // Windows first (their procedures still run on this thread), then the queue.
    DestroyWindowsOfQueue(q, true);
    DispatchSent();
    pmdisplay::QueueDestroyed(q);
    {
        std::lock_guard lk(Lock());
        DestroyQueueLocked(q);
    }
    pmkern::SetThreadAlertService(nullptr);
    t_queue = nullptr;
    return TRUE;
}

BOOL WinQueryQueueInfo(HMQ hmq, PMQINFO pmqi, ULONG cbCopy) {
    std::lock_guard lk(Lock());
    Queue *q = FindQueue(hmq);
    if (!q || q->dead || !pmqi) return FALSE;
    MQINFO info{sizeof(MQINFO), q->pid, q->tid, (ULONG)q->posted.size(), nullptr};
    std::memcpy(pmqi, &info, std::min<ULONG>(cbCopy, sizeof info));
    return TRUE;
}

void WinDispatchSentMsgs(void) { DispatchSent(); }

BOOL WinInSendMsg(HAB) { return t_queue && t_queue->inSend > 0; }

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    SentMsg rec;
    const bool held = DosQueryNoSendMutex() != 0; // before the window lock: it may register the thread
    std::unique_lock lk(Lock());
    Window *w = Find(hwnd);
    if (!w) { t_lastError = PMERR_INVALID_HWND; return nullptr; }
    Queue *target = w->queue;
    if (!target || target == t_queue) {
        lk.unlock();
        return CallProc(hwnd, msg, mp1, mp2);
    }
    if (target->dead) return nullptr;
    rec.hwnd = hwnd;
    rec.msg = msg;
    rec.mp1 = mp1;
    rec.mp2 = mp2;
    return SendAndWait(lk, target, rec, held);
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::lock_guard lk(Lock());
    if (!hwnd) return PostLocked(t_queue, 0, msg, mp1, mp2);
    Window *w = Find(hwnd);
    if (!w) { t_lastError = PMERR_INVALID_HWND; return FALSE; }
    return PostLocked(w->queue, hwnd, msg, mp1, mp2);
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::lock_guard lk(Lock());
    Queue *q = FindQueue(hmq);
    if (!q) { t_lastError = PMERR_INVALID_HMQ; return FALSE; }
    return PostLocked(q, 0, msg, mp1, mp2);
}

// BMSG_POSTQUEUE posts to every thread's queue (hwndParent plays no part). Otherwise the
// message goes to hwndParent's children, or with BMSG_DESCENDANTS to every window below it
// (parents before their children, each level front to back), only to frames with
// BMSG_FRAMEONLY; BMSG_SEND sends, else it is posted. The list is taken first, so windows made
// by the receivers do not get it; one destroyed meanwhile is skipped.
BOOL WinBroadcastMsg(HWND hwndParent, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG rgf) {
    constexpr ULONG kKnown = BMSG_SEND | BMSG_POSTQUEUE | BMSG_DESCENDANTS | BMSG_FRAMEONLY;
    if ((rgf & ~kKnown) || ((rgf & BMSG_SEND) && (rgf & BMSG_POSTQUEUE))) {
        t_lastError = PMERR_INVALID_FLAG;
        return FALSE;
    }
    std::vector<HWND> targets;
    {
        std::lock_guard lk(Lock());
        if (rgf & BMSG_POSTQUEUE) {
            for (auto &[h, q] : g_queues)
                PostLocked(q, 0, msg, mp1, mp2);
            return TRUE;
        }
        Window *parent = Find(hwndParent ? hwndParent : HWND_DESKTOP);
        if (!parent) { t_lastError = PMERR_INVALID_HWND; return FALSE; }
        std::vector<Window *> level{parent};
        while (!level.empty()) {
            std::vector<Window *> next;
            for (Window *p : level) {
                for (HWND c : p->children) {
                    Window *w = Find(c);
                    if (!w || w->destroying) continue;
                    if (!(rgf & BMSG_FRAMEONLY) || (w->cls && (w->cls->style & CS_FRAME))) targets.push_back(c);
                    if (rgf & BMSG_DESCENDANTS) next.push_back(w);
                }
            }
            level = std::move(next);
        }
    }
    for (HWND h : targets) {
        if (rgf & BMSG_SEND)
            WinSendMsg(h, msg, mp1, mp2);
        else
            WinPostMsg(h, msg, mp1, mp2);
    }
    return TRUE;
}

BOOL WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
    Queue *q = t_queue;
    if (!q || !pqmsg) { t_lastError = PMERR_NO_MSG_QUEUE; return FALSE; }
    DispatchSent();
    if (pmdisplay::Drives(q)) pmdisplay::Pump();
    std::unique_lock lk(Lock());
    if (!TakeMessage(q, pqmsg, hwndFilter, first, last, (fl & PM_REMOVE) != 0)) return FALSE;
    lk.unlock();
    if ((fl & PM_REMOVE) && pqmsg->msg == WM_CHAR && pqmsg->hwnd)
        WinSendMsg(pqmsg->hwnd, WM_TRANSLATEACCEL, MPFROMP(pqmsg), nullptr);
    return TRUE;
}

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
    Queue *q = t_queue;
    if (!q || !pqmsg) { t_lastError = PMERR_NO_MSG_QUEUE; return FALSE; }
    bool desktop = pmdisplay::Drives(q);
    for (;;) {
        DispatchSent();
        if (desktop) pmdisplay::Pump();
        std::unique_lock lk(Lock());
        if (!q->sent.empty()) continue;
        if (TakeMessage(q, pqmsg, hwndFilter, first, last, true)) {
            lk.unlock();
            if (pqmsg->msg == WM_CHAR && pqmsg->hwnd)
                WinSendMsg(pqmsg->hwnd, WM_TRANSLATEACCEL, MPFROMP(pqmsg), nullptr);
            return pqmsg->msg != WM_QUIT;
        }
        Clock::time_point next = NextTimer(q);
        if (desktop) {
            // The desktop thread waits for desktop events; queue work wakes it with one.
            lk.unlock();
            pmdisplay::IdleWait(next);
            desktop = pmdisplay::Drives(q);
            continue;
        }
        if (next == Clock::time_point::max())
            q->cv.wait(lk);
        else
            q->cv.wait_until(lk, next);
    }
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
    if (!pqmsg || !pqmsg->hwnd) return nullptr;
    bool foreign;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(pqmsg->hwnd);
        if (!w) return nullptr;
        foreign = w->queue && w->queue != t_queue;
    }
    // Only the owning thread runs a window's procedure; another thread's window is sent to.
    if (foreign) return WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
    return CallProc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

ULONG WinQueryMsgTime(HAB) { return NowMs(); }

ULONG WinGetCurrentTime(HAB) { return NowMs(); }

ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
    std::lock_guard lk(Lock());
    Queue *q;
    if (hwnd) {
        Window *w = Find(hwnd);
        if (!w || !w->queue) { t_lastError = PMERR_INVALID_HWND; return 0; }
        q = w->queue;
    } else {
        q = t_queue;
        if (!q) { t_lastError = PMERR_NO_MSG_QUEUE; return 0; }
        // A free id for a timer of the queue itself.
        ULONG id = 1;
        for (bool used = true; used; ) {
            used = false;
            for (auto &t : q->timers)
                if (!t.hwnd && t.id == id) { used = true; ++id; break; }
        }
        idTimer = id;
    }
    if (idTimer == 0 || idTimer > 0xffff) { t_lastError = PMERR_INVALID_PARAMETER; return 0; }
    auto due = Clock::now() + std::chrono::milliseconds(dtTimeout);
    for (auto &t : q->timers) {
        if (t.hwnd == hwnd && t.id == idTimer) {
            t.interval = dtTimeout;
            t.due = due;
            Notify(q);
            return idTimer;
        }
    }
    q->timers.push_back(Timer{hwnd, idTimer, dtTimeout, due});
    Notify(q);
    return idTimer;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
    std::lock_guard lk(Lock());
    Queue *q;
    if (hwnd) {
        Window *w = FindAny(hwnd);
        if (!w || !w->queue) { t_lastError = PMERR_INVALID_HWND; return FALSE; }
        q = w->queue;
    } else {
        q = t_queue;
        if (!q) return FALSE;
    }
    for (auto it = q->timers.begin(); it != q->timers.end(); ++it) {
        if (it->hwnd == hwnd && it->id == idTimer) {
            q->timers.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

}  // extern "C"

namespace pmwin {

void RemoveTimersOf(Queue *q, HWND hwnd) {
    if (!q) return;
    std::erase_if(q->timers, [&](const Timer &t) { return t.hwnd == hwnd; });
    std::erase_if(q->posted, [&](const QMSG &m) { return m.hwnd == hwnd; });
}

bool PostToQueue(Queue *q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, POINTL ptl) {
    if (!q || q->dead) return false;
    QMSG m{hwnd, msg, mp1, mp2, NowMs(), ptl, 0};
    q->posted.push_back(m);
    Notify(q);
    return true;
}

void KillQueueOfEndedThread(Queue *q) { DestroyQueueLocked(q); }

}  // namespace pmwin
