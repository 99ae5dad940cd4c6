/* Group windows in a benchmark: the window system headless, the classes a group window needs,
 * the message loop run while waiting, and opening and closing group windows. Header-only. */
#ifndef QUILLET_BENCH_WINDOW_H
#define QUILLET_BENCH_WINDOW_H

#include <pm/kernel.h>
#include <pm/win.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "artwnd/artjob.h"
#include "artwnd/artwnd.h"
#include "controls/statpanel.h"
#include "dblock/lockdata.h"
#include "emls/emls.h"
#include "fieldbar/fieldbar.h"
#include "profile/settings.h"
#include "treeview/treeview.h"

namespace bench {

struct WindowSystem {
    HAB hab = 0;
    HMQ hmq = 0;
    WindowSystem()
    {
        setenv("QUILLET_HEADLESS", "1", 0);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        InitializeTreeView(hab);
        InitFieldBar(hab);
        InitControls(hab);
        InitEMLS(hab);
        InitArticleWnd(hab);
        Globals.singleWindow = 0;
    }
    ~WindowSystem()
    {
        WaitArticleThreads();
        DeInitArtWnd();
        DeInitControls();
        DeInitTreeView();
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    void Pump()
    {
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
    }
    /* Runs the message loop until pred holds; false after a minute. Between messages the thread
     * waits in WinGetMsg, as the program's main loop does, so that a message another thread
     * sends it is handled at once; a 1 ms timer of the queue wakes it to ask pred again. */
    bool PumpUntil(const std::function<bool()> &pred)
    {
        const ULONG deadline = WinGetCurrentTime(hab) + 60000;
        const ULONG timer = WinStartTimer(hab, NULLHANDLE, 0, 1);
        bool held = false;
        for (;;) {
            Pump();
            if (pred()) {
                held = true;
                break;
            }
            if ((LONG)(WinGetCurrentTime(hab) - deadline) > 0)
                break;
            QMSG q;
            if (!timer) {
                DosSleep(1);
            } else if (WinGetMsg(hab, &q, 0, 0, 0)) {
                WinDispatchMsg(hab, &q);
            }
        }
        if (timer)
            WinStopTimer(hab, NULLHANDLE, timer);
        return held;
    }
    /* Opens the group's window and waits until its first tree job has ended; its client window,
     * or 0. */
    HWND OpenGroup(const std::string &key)
    {
        GroupHeaderData *d = nullptr;
        if (LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__) != 1)
            return NULLHANDLE;
        const ULONG opened = OpenArticleWindow(key.c_str(), d);
        UnlockHeaderData(d, __LINE__, __FILE__);
        HWND client = NULLHANDLE;
        if (!opened || !PumpUntil([&] {
                client = FindArticleWindow(key.c_str());
                return client && RunningArticleThreads() == 0;
            }))
            return NULLHANDLE;
        return client;
    }
    /* Closes every group window (each runs its last job, which saves its group) and waits for
     * the jobs. */
    void CloseGroups()
    {
        for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS; ++i)
            if (ArticleWndData *w = ArticleWndSlot(i))
                WinPostMsg(w->hwndClient, WM_CLOSE, nullptr, nullptr);
        PumpUntil([] {
            for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS; ++i)
                if (ArticleWndSlot(i))
                    return false;
            return RunningArticleThreads() == 0;
        });
    }
};

} // namespace bench

#endif
