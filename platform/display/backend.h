// What the window system asks of the display backend: which thread drives the desktop, how that
// thread waits (desktop events and queue work wake it alike), which top-level images changed, the
// pointer shape and the desktop's clipboard. Headless, every call is a no-op or answers "not mine".
#ifndef PLATFORM_DISPLAY_BACKEND_H
#define PLATFORM_DISPLAY_BACKEND_H

#include <pm/win.h>

#include <chrono>
#include <functional>
#include <string>

namespace pmwin {
struct Queue;
// Runs fn on q's thread (directly when that is the calling thread) the way a sent message runs,
// handling what is sent to the caller meanwhile; 0 when q's thread has gone. (queue.cpp)
MRESULT RunOnQueueThread(const Queue *q, std::function<MRESULT()> fn);
}

namespace pmdisplay {

// WinCreateMsgQueue: the first queue of the process's main thread chooses the backend (SDL when
// a display is there, $QUILLET_HEADLESS is not 1 and SDL starts; headless otherwise).
void QueueCreated(pmwin::Queue *q);
// WinDestroyMsgQueue, before the queue goes: the desktop thread closes its native windows.
void QueueDestroyed(pmwin::Queue *q);
// True when q is the queue of the thread that drives the desktop (and the desktop is live).
bool Drives(const pmwin::Queue *q);
// Desktop thread, no lock held: turns waiting desktop events into messages and brings native
// windows in line with the window tree.
void Pump();
// Desktop thread, no lock held: shows what changed, then waits for a desktop event, a wake-up
// or the deadline.
void IdleWait(std::chrono::steady_clock::time_point deadline);
// Any thread, lock may be held: q has new work (a post, a send, a paint, a timer).
void Wake(const pmwin::Queue *q);
// Lock held: the image of top-level window top changed.
void Damage(HWND top);
// The pointer shape or its visibility changed (any thread, lock may be held).
void SetPointerState(HPOINTER hptr, bool shown);
// The desktop's alarm of a kind (WA_WARNING, WA_NOTE, WA_ERROR): a short tone on the desktop's
// sound device, played by the desktop thread. Headless, or without a sound device, nothing.
// Any thread, lock may be held.
void Alarm(ULONG type);
// The desktop's clipboard, text in the process code page; false when no desktop clipboard is
// live (the window system keeps its own). Any thread, no lock held.
bool ClipboardPut(const std::string &text);
bool ClipboardGet(std::string &text, bool &hasText);

}  // namespace pmdisplay

#endif
