/* The about box with its live memory figures, the address book opened again after closing, the
 * text panel, and the activity icons of the Subscriptions tree following a group's task. */
#include "cpcfixture.h"

#include "support/pictures.h"
#include "support/wait.h"

#include "artwnd/artwnd.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"

#include <algorithm>
#include <string>

namespace {

using CpcAbout = CpcTest;

TEST_F(CpcAbout, TheMemoryFiguresFollowThePoolsWhileTheBoxIsOpen)
{
    struct Seen {
        std::string first, later, build, program, rights, path;
        HAB hab;
    } seen;
    seen.path = PicturesDir() + "/about.png";
    WinScriptDialog(DLG_ABOUT, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        auto *s = static_cast<Seen *>(user);
                        char text[64] = "";
                        WinQueryDlgItemText(dlg, DID_ABOUT_USED, sizeof text, text);
                        s->first = text;
                        WinQueryDlgItemText(dlg, DID_ABOUT_BUILD, sizeof text, text);
                        s->build = text;
                        WinQueryDlgItemText(dlg, DID_ABOUT_PROGRAM, sizeof text, text);
                        s->program = text;
                        char rights[128] = "";
                        WinQueryDlgItemText(dlg, DID_ABOUT_LICENCE, sizeof rights, rights);
                        s->rights = rights;
                        /* Take a lot from the pools, then let the box's timer run. */
                        void *held[64];
                        for (void *&p : held)
                            p = DynAlloc(16 * 1024);
                        WinSendMsg(dlg, WM_TIMER, MPFROMSHORT(1), 0);
                        WinQueryDlgItemText(dlg, DID_ABOUT_USED, sizeof text, text);
                        s->later = text;
                        for (void *p : held)
                            DynAllocFree(p);
                        WinSendMsg(dlg, WM_TIMER, MPFROMSHORT(1), 0);
                        WinWriteWindowPNG(dlg, s->path.c_str());
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                    },
                    &seen, 1);
    EXPECT_EQ(ShowAboutBox(HWND_DESKTOP, HWND_DESKTOP), 1u);
    EXPECT_NE(seen.first, seen.later);
    EXPECT_EQ(seen.first.back(), 'K');
    EXPECT_EQ(seen.build.rfind("Build ", 0), 0u);
    EXPECT_EQ(seen.program.rfind("Quillet/2 version ", 0), 0u);
    /* A plain rights statement, no licence the program does not carry. */
    EXPECT_EQ(seen.rights, "Copyright (C) 2026 the Quillet/2 developers. All rights reserved.");
    /* The figures change from run to run: the picture is compared loosely. */
    EXPECT_TRUE(MatchesReferencePicture(seen.path, "about", 0.01));
}

TEST_F(CpcAbout, ClosingTheAddressBookLetsTheCommandOpenANewOne)
{
    InitAddressBookWindow(hab_);
    ASSERT_EQ(OpenAddressBook(), 1u);
    HWND first = hdlQueryAddressBook();
    ASSERT_NE(first, NULLHANDLE);
    EXPECT_EQ(OpenAddressBook(), 1u);
    EXPECT_EQ(hdlQueryAddressBook(), first); /* one at a time */
    PumpPending();
    WinSendMsg(WinWindowFromID(first, FID_CLIENT), WM_CLOSE, 0, 0);
    EXPECT_FALSE(WinIsWindow(hab_, first));
    EXPECT_EQ(hdlQueryAddressBook(), NULLHANDLE);
    ASSERT_EQ(OpenAddressBook(), 1u);
    EXPECT_NE(hdlQueryAddressBook(), NULLHANDLE);
    WinDestroyWindow(hdlQueryAddressBook());
    hdlSetAddressBook(NULLHANDLE);
}

TEST_F(CpcAbout, TheTextPanelShowsATextOf254CharactersWhole)
{
    /* The control panel registers the class with its own. */
    WinRegisterClass(hab_, FAKE_FIELDBAR_CLASS, FakeFieldbarWndProc, CS_SIZEREDRAW, sizeof(void *));
    HWND panel = WinCreateWindow(HWND_DESKTOP, FAKE_FIELDBAR_CLASS, "", WS_VISIBLE, 0, 0, 200, 20, NULLHANDLE,
                                 HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(panel, NULLHANDLE);
    const std::string text(254, 'x');
    WinSendMsg(panel, WM_SETPANELTEXT, MPFROMP(text.c_str()), 0);
    EXPECT_EQ(std::string(static_cast<const char *>(WinQueryWindowPtr(panel, 0))), text);
    const std::string longer(400, 'y');
    WinSendMsg(panel, WM_SETPANELTEXT, MPFROMP(longer.c_str()), 0);
    EXPECT_EQ(std::string(static_cast<const char *>(WinQueryWindowPtr(panel, 0))), longer.substr(0, 254));
    WinDestroyWindow(panel);
}

TEST_F(CpcAbout, AGroupsIconFollowsItsTaskFromQueuedToRunningToGone)
{
    struct {
        ULONG pair[2];
        char rest[64];
    } data{};
    TreeItem row{};
    row.state = 1;
    row.data = reinterpret_cast<PBYTE>(&data);
    std::memset(GroupTaskStates, 0, sizeof GroupTaskStates);
    GroupTaskStateEntry &e = GroupTaskStates[7];
    e.inUse = 1;
    std::strcpy(e.key, "\x01" "comp.os.linux");
    e.item = &row;
    InitArticleWnd(hab_);
    const ArticleIconSet *icons = ArticleIcons();
    ASSERT_NE(icons->queued[0], 0u);

    /* Queued: a task for the group waits (its server is offline). */
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(e.key), (ULONG)std::strlen(e.key) + 1, 0), 1u);
    RecheckGroupTaskStates();
    EXPECT_EQ(e.state, 1);
    UpdateGroupTaskIcons();
    EXPECT_EQ(data.pair[0], icons->queued[0]);
    EXPECT_EQ(data.pair[1], icons->queued[1]);

    /* Running: a connection took it. */
    ConnectionSlot *slot = AllocConnectionSlot(QueryProcessManagerState(), 0, KIND_ARTICLE);
    ASSERT_NE(slot, nullptr);
    ProcessMgrReady(slot, 0);
    TaskRecord *task = slot->current = GetNextTask(slot);
    ASSERT_NE(task, nullptr);
    RecheckGroupTaskStates();
    std::vector<ULONG> frames;
    for (int i = 0; i < 3; ++i) {
        UpdateGroupTaskIcons();
        frames.push_back(data.pair[0]);
    }
    /* Three ticks show the three frames of the animation, in some order. */
    std::sort(frames.begin(), frames.end());
    std::vector<ULONG> want(icons->running, icons->running + 3);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(frames, want);

    /* Gone: the task ended. */
    FinishTask(task);
    ProcessMgrReady(slot, 1);
    FreeConnectionSlot(slot);
    RecheckGroupTaskStates();
    UpdateGroupTaskIcons();
    EXPECT_EQ(data.pair[0], 0u);
    EXPECT_EQ(data.pair[1], 0u);
    EXPECT_EQ(e.inUse, 0);
}

} // namespace
