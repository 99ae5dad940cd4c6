/* The program-wide command handler: closing a window or the program, new connections by kind and
 * server (the mail server takes only mail), the toolbar switch, the support items greyed while
 * their settings are empty, and the group-list requests refused while one runs. */
#include "../ctrlpan/cpcfixture.h"

#include "hdl/ctlhelp.h"
#include "menuhdlr/menuhdlr.h"
#include "ctrlpan/ctrlpan.h"
#include "notebook/notebook.h"
#include "support/controlpanel.h"

#include <pm/prf.h>

#include <cstring>
#include <filesystem>

namespace {

// The close and size messages received by the recorder windows, in order of arrival. It is a
// function-local static because the window procedure is a plain function and cannot reach the
// fixture; SetUp empties it for each test.
std::vector<std::pair<HWND, ULONG>> &Seen()
{
    static std::vector<std::pair<HWND, ULONG>> seen;
    return seen;
}

// Notes WM_CLOSE and WM_SIZE and answers them itself. Without passing WM_CLOSE on, the window
// outlives the command under test, and TearDown can still destroy it.
MRESULT Recorder(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CLOSE || msg == WM_SIZE) {
        Seen().emplace_back(hwnd, msg);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Gives each test two recorder windows, one standing for a group window and one for the control
// panel. Only their handles tell them apart, as class and id are the same.
class MenuCommands : public CpcTest {
protected:
    void SetUp() override
    {
        CpcTest::SetUp();
        Seen().clear();
        WinRegisterClass(hab_, "MenuRecorder", Recorder, 0, sizeof(void *));
        group_ = Make();
        panel_ = Make();
        // Commands meant for the control panel find it through this cell, even when they are
        // handled for the group window.
        hdlSetClient(panel_);
    }
    void TearDown() override
    {
        // The windows go before the base class cleans up, in the reverse order of SetUp.
        WinDestroyWindow(group_);
        WinDestroyWindow(panel_);
        CpcTest::TearDown();
    }
    HWND Make()
    {
        return WinCreateWindow(HWND_OBJECT, "MenuRecorder", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr,
                               nullptr);
    }
    // Opens and closes the profile around each write, so the value is stored before the code under
    // test reads it. A failed ASSERT here leaves only this helper, not the calling test.
    static void WriteSetting(const char *key, const char *value)
    {
        HINI ini = PrfOpenProfile(NULLHANDLE, INI_FILE);
        ASSERT_NE(ini, NULLHANDLE);
        PrfWriteProfileString(ini, INI_APP, key, value);
        PrfCloseProfile(ini);
    }
    HWND group_ = NULLHANDLE, panel_ = NULLHANDLE;
};

TEST_F(MenuCommands, ExitClosesTheControlPanelAndCloseWindowOnlyTheWindow)
{
    HandleMenuCommand(group_, 108);
    HandleMenuCommand(group_, 111);
    // Comparing the whole list also checks the order and that no other window got a close or size
    // message.
    EXPECT_EQ(Seen(), (std::vector<std::pair<HWND, ULONG>>{{group_, WM_CLOSE}, {panel_, WM_CLOSE}}));
}

TEST_F(MenuCommands, NewConnectionsByKindAndServer)
{
    // The 167xx commands take the server from CurrentServer. The others carry it in their number,
    // as an offset from a base for each kind: 18581 + 3 is an article connection to server 3
    // although the current server is 0. The bases lie 20 apart.
    const struct {
        ULONG current;
        ULONG command;
        LONG server, kind; /* -1: none opened */
        ULONG mail;
    } cases[] = {
        {0, 16765, 0, KIND_ARTICLE, 0},
        {3, 16766, 3, KIND_BINARY, 0},
        {0, 16764, 0, KIND_MISC, 0},
        {0, 16767, 0, KIND_POST, 0},
        {MAIL_SERVER_SLOT, 16765, -1, 0, 0}, /* the mail server takes no news connection */
        {MAIL_SERVER_SLOT, 16766, -1, 0, 0},
        {MAIL_SERVER_SLOT, 16764, -1, 0, 0},
        {MAIL_SERVER_SLOT, 16767, -1, 0, 1}, /* ... but a mail connection */
        {0, 18621 + MAIL_SERVER_SLOT, -1, 0, 1},
        {0, 18581 + MAIL_SERVER_SLOT, -1, 0, 0},
        {0, 18581 + 3, 3, KIND_ARTICLE, 0},
        {0, 18601 + 3, 3, KIND_BINARY, 0},
        {0, 18641 + 3, 3, KIND_MISC, 0},
        {0, 18621 + 3, 3, KIND_POST, 0},
    };
    for (const auto &c : cases) {
        // The fakes collect what is opened, so without a reset the counts below would include
        // earlier rows.
        ResetCpcFakes();
        CurrentServer = c.current;
        HandleMenuCommand(group_, c.command);
        if (c.server < 0) {
            EXPECT_TRUE(CpcFake().connections.empty()) << c.command;
        } else {
            ASSERT_EQ(CpcFake().connections.size(), 1u) << c.command;
            EXPECT_EQ(CpcFake().connections[0], std::make_pair(c.server, c.kind)) << c.command;
        }
        // Checked for news rows too, so a command that opened both kinds of connection would fail.
        EXPECT_EQ(CpcFake().mailConnections, c.mail) << c.command;
    }
}

TEST_F(MenuCommands, ShowToolbarTwiceLeavesTheSettingAsItWas)
{
    // Both starting values are tried, since a command that merely set the flag to 1 would pass the
    // first check from 0. The 1 - start below needs the flag to be 0 or 1.
    for (ULONG start : {0u, 1u}) {
        Globals.panelToolbarShown = start;
        HandleMenuCommand(panel_, 12019);
        EXPECT_EQ(Globals.panelToolbarShown, 1 - start);
        HandleMenuCommand(panel_, 12019);
        EXPECT_EQ(Globals.panelToolbarShown, start);
    }
}

TEST_F(MenuCommands, SaveQueueAsksTheWorker)
{
    /* The worker saves the waiting tasks into OFFLINE.DAT. */
    Globals.queueSavePolicy = 0;
    // The literal is split because a hex escape takes every hex digit that follows: "\x01comp"
    // would read the c as part of the number. sizeof key is 15: the leading byte, 13 characters
    // and the final zero.
    const char key[] = "\x01" "comp.os.linux";
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key), sizeof key, 0), 1u);
    // Adding the task must not write the file by itself, or its presence later would prove nothing
    // about command 16126.
    ASSERT_FALSE(std::filesystem::exists(OFFLINE_FILE));
    HandleMenuCommand(group_, 16126);
    // The file is written by a worker, so looking for it straight after the command would be a
    // race.
    WaitForWorkers();
    EXPECT_TRUE(std::filesystem::exists(OFFLINE_FILE));
    EXPECT_GT(std::filesystem::file_size(OFFLINE_FILE), 4u);
}

TEST_F(MenuCommands, SupportItemsAreGreyedWhileTheirSettingsAreEmptyOrUnusable)
{
    HWND menu = CtlMenuCreatePopup(HWND_OBJECT, 800);
    ASSERT_NE(menu, NULLHANDLE);
    ASSERT_GE(CtlMenuInsertItem(menu, IDM_HELP_MAILMAKER, "~EMail support..."), 0);
    CtlMenuInsertItem(menu, IDM_HELP_VISITMAKER, "~Visit the web page");
    // TRUE makes the query search submenus as well; the item counts as enabled when MIA_DISABLED
    // is absent from the answer.
    auto enabled = [&](ULONG id) {
        return !(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED))) &
                 MIA_DISABLED);
    };
    const struct {
        const char *address, *page;
        bool mail, web;
    } cases[] = {{"", "", false, false},
                 {"help@example.org", "https://example.org/quillet", true, true},
                 {"not an address", "javascript:alert(1)", false, false},
                 {"a@b@c", "ftp://example.org", false, false}};
    // All rows use the same menu, so the third must grey again what the second enabled: the update
    // has to work in both directions.
    for (const auto &c : cases) {
        WriteSetting(INI_KEY_SUPPORT_ADDRESS, c.address);
        WriteSetting(INI_KEY_SUPPORT_PAGE, c.page);
        UpdateSupportMenuItems(menu);
        EXPECT_EQ(enabled(IDM_HELP_MAILMAKER), c.mail) << c.address;
        EXPECT_EQ(enabled(IDM_HELP_VISITMAKER), c.web) << c.page;
    }
    WinDestroyWindow(menu);
}

TEST_F(MenuCommands, AGroupListRequestIsRefusedWhileOneIsQueued)
{
    EXPECT_EQ(QueueGetAllGroups(0), 1u);
    EXPECT_TRUE(TaskExists(CMD_GROUP_LIST, 0, nullptr));
    // The waiting full list for server 0 blocks a new-groups request for that server as well as a
    // second full list. Server 3 is still accepted below, so the check is made per server, while
    // the mail server is refused with nothing queued for it.
    EXPECT_EQ(QueueGetNewGroups(0), 0u);
    EXPECT_EQ(QueueGetAllGroups(0), 0u);
    EXPECT_EQ(QueueGetAllGroups(MAIL_SERVER_SLOT), 0u);
    EXPECT_EQ(QueueGetNewGroups(3), 1u);
}

TEST_F(MenuCommands, ViewCommandsShowTheirViews)
{
    /* The real control panel shows each. */
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    // Each view is identified by the id of the command that shows it, so the same number is sent
    // and expected back. The commands come from the group window, yet it is the panel's view that
    // changes.
    for (ULONG id : {12006u, 12005u, 12007u, 12012u, 16016u}) {
        HandleMenuCommand(group_, id);
        panel.WaitWorkers();
        EXPECT_EQ(QueryControlPanelView(), id);
    }
}

} // namespace

namespace {

TEST(MenuSettings, TheNewNotebookFromVersion20Point40OnComparedAsANumber)
{
    // The major number decides first: 21.0 counts as later than 20.40 although its minor is
    // smaller, and 19.99 as earlier although its minor is larger. Only 20.30, 20.40 and 20.45
    // depend on the minor.
    const struct {
        ULONG major, minor, dialog;
    } cases[] = {{20, 30, 31}, {20, 40, 998}, {20, 45, 998}, {21, 0, 998}, {19, 99, 31}, {30, 10, 998}};
    for (const auto &c : cases)
        EXPECT_EQ(NotebookDialogForVersion(c.major, c.minor, DLG_SETTINGSNOTEBOOK, DLG_SETTINGSNOTEBOOK_OLD), c.dialog)
            << c.major << "." << c.minor;
}

} // namespace

#include "support/helpshown.h"

namespace {

TEST_F(MenuCommands, KeysHelpShowsItsPanel)
{
    ASSERT_EQ(StartProgramHelp(hab_), 1u);
    // Empties what earlier help calls left, so the panel found below was shown by this command.
    ClearShownHelp();
    HandleMenuCommand(group_, IDM_HELP_KEYS);
    EXPECT_TRUE(ShowsHelpPanel(14005)) << ShownHelpText();
    EndProgramHelp();
}

// General help (F1) of the control panel and of a group window shows that window's own panel,
// not the post window's.
TEST_F(MenuCommands, GeneralHelpShowsThePanelOfTheWindowItWasAskedIn)
{
    ASSERT_EQ(StartProgramHelp(hab_), 1u);
    const struct {
        HWND window;
        unsigned panel;
        const char *title;
    } cases[] = {{panel_, 10001, "The control panel"}, {group_, 10002, "The group window"}};
    for (const auto &c : cases) {
        ClearShownHelp();
        // Both rows send the same command and differ only in the window, so the panel must be
        // chosen from the window handed in.
        HandleMenuCommand(c.window, IDM_HELP_GENERAL);
        EXPECT_TRUE(ShowsHelpPanel(c.panel)) << c.title << ": " << ShownHelpText();
        EXPECT_EQ(HelpPanelTitle(c.panel), c.title);
    }
    EndProgramHelp();
}

} // namespace
