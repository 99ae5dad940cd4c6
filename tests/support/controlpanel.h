/* A real control panel for the suites that test the control panel's neighbours (the store, the
 * task manager, the settings notebook, the status panels): the window classes it needs, a message
 * queue for the test's thread when it has none yet, and the window made by CreateGroupWindow in
 * the test's data directory with the settings and servers the test set (never the first start's
 * welcome dialog). What the neighbours
 * changed is read back from the real windows: the status line, the New Groups tab, the Servers
 * pane's pictures and the Subscriptions tree. */
#ifndef TESTS_SUPPORT_CONTROLPANEL_H
#define TESTS_SUPPORT_CONTROLPANEL_H

#include <pm/os2def.h>
#include <pm/win.h>

#include <functional>
#include <string>

class RealControlPanel {
  public:
    /* Opens the control panel and waits until the group data workers its start-up asked for
     * have ended. client() is 0 when it did not open. */
    RealControlPanel();
    ~RealControlPanel();
    RealControlPanel(const RealControlPanel &) = delete;
    RealControlPanel &operator=(const RealControlPanel &) = delete;

    HWND client() const { return client_; }
    HAB hab() const { return hab_; }
    /* Dispatches whatever the thread's queue holds. */
    void Pump();
    /* Dispatches messages until pred() holds (true) or the time is up (false). */
    bool PumpUntil(const std::function<bool()> &pred, double seconds = 20.0);
    /* Waits, dispatching, until every group data worker has ended. */
    bool WaitWorkers(double seconds = 60.0);

    /* Has the panel's group data worker build the Subscriptions tree from the stored
     * subscriptions, and waits for it. */
    bool BuildSubscriptions();

    /* The Subscriptions tree's row of a group key, also inside a closed book (null when none),
     * and its Total and Unread texts ("?" without a row). */
    static struct _TreeItem *SubsRow(const std::string &key);
    static std::string SubsTotal(const std::string &key);
    static std::string SubsUnread(const std::string &key);
    /* A command as the menus send it (a view it shows is filled when it returns). */
    void Command(USHORT id);
    /* The group list view (12007 All Groups, 12006 New Groups) holds a row of the group (also
     * inside a closed branch). */
    static bool ListShows(ULONG view, const std::string &name);
    /* The state the task-state cache holds for the group (TASK_STATE_...), -1 when it holds
     * none. */
    static int CachedTaskState(const std::string &key);
    /* The text the status line shows. */
    static std::string StatusText();
    /* The title of a view's tab (its command id, e.g. 12006 for New Groups); "" without one. */
    static std::string TabTitle(ULONG view);
    /* The Servers pane shows the server's row with the online picture (1), the offline one (0);
     * -1 when the server has no row. */
    static int ServerShownOnline(LONG server);

  private:
    HAB hab_ = 0;
    HMQ hmq_ = 0; /* ours to destroy; 0 when the thread had a queue */
    HWND client_ = 0;
    bool ownTreeView_ = false;
};

#endif
