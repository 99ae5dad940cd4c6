/* A real group window for the suites that test the group window's neighbours (the store, the
 * article jobs, the task manager, the settings): the window classes it needs, a message queue for
 * the test's thread when it has none yet, the window opened on one group, and a record of the
 * notifications the window receives. */
#ifndef TESTS_SUPPORT_GROUPWINDOW_H
#define TESTS_SUPPORT_GROUPWINDOW_H

#include <pm/os2def.h>
#include <pm/win.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

/* A message the group window's client received: {message, first and second parameter}. */
struct GroupWindowNote {
    ULONG msg;
    ULONG number;
    ULONG value;
};

/* The group window's body display thread has ended its pass (the viewer refreshed) and has no
 * wake-up waiting: what it was asked to show is shown. False when client is no group window. */
bool BodyThreadSettled(HWND client);

class RealGroupWindow {
  public:
    /* Opens the group's window (the group must exist in the store and be unlocked) and waits until
     * its opening has settled: the first tree build has ended and the article it selected is
     * shown (and marked read when it was unread). client() is 0 when it did not open. */
    explicit RealGroupWindow(const std::string &key);
    ~RealGroupWindow();
    RealGroupWindow(const RealGroupWindow &) = delete;
    RealGroupWindow &operator=(const RealGroupWindow &) = delete;

    HWND client() const { return client_; }
    HAB hab() const { return hab_; }
    /* Still open (the store or a job may close it). */
    bool IsOpen() const;
    /* Dispatches whatever the thread's queue holds. */
    void Pump();
    /* Dispatches messages until pred() holds (true) or the time is up (false). */
    bool PumpUntil(const std::function<bool()> &pred, double seconds = 20.0);
    /* Closes the window through WM_CLOSE and waits until it is gone and its jobs have ended. */
    void Close();

    /* From now on, messages from msgFirst to msgLast that reach the client are recorded (and
     * still handled by the window). */
    void RecordMessages(ULONG msgFirst, ULONG msgLast);
    std::vector<GroupWindowNote> Notes();
    void ClearNotes();

  private:
    /* The article that the window's opening selected has been shown, and marked read when that
     * was due (true when there is nothing to show). */
    static bool OpeningShown(HWND client);
    static MRESULT ClientHook(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

    std::string key_;
    HAB hab_ = 0;
    HMQ hmq_ = 0; /* ours to destroy; 0 when the thread had a queue */
    HWND client_ = 0;
    PFNWP oldProc_ = nullptr;
    ULONG first_ = 0, last_ = 0;
    std::mutex lock_;
    std::vector<GroupWindowNote> notes_;
};

#endif
