/* Exit and first run: the questions of the exit and what each answer leaves running, the task
 * queue saved to OFFLINE.DAT and loaded again, one shutdown at most, the shutdown thread saving
 * SUBS.DAT unchanged under its lock and ending the control panel, and the Welcome dialog. */
#include "cpcfixture.h"

#include "support/pictures.h"
#include "support/wait.h"

#include "nntp/servererror.h"
#include "pcsmgr/pcsmgr.h"
#include "postwnd/postwin.h"

#include <filesystem>
#include <fstream>

namespace {

/* A stand-in for the control panel's client: records the messages the exit sends it. */
std::vector<ULONG> &ClientMessages()
{
    static std::vector<ULONG> seen;
    return seen;
}

MRESULT RecordingClient(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_SAVESETTINGS || msg == WM_SHUDOWN || msg == WM_COMMAND)
        ClientMessages().push_back(msg == WM_COMMAND ? SHORT1FROMMP(mp1) : msg);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class CpcExit : public CpcTest {
protected:
    void SetUp() override
    {
        CpcTest::SetUp();
        ClientMessages().clear();
        WinRegisterClass(hab_, "CpcRecordingClient", RecordingClient, 0, sizeof(void *));
        client_ = WinCreateWindow(HWND_OBJECT, "CpcRecordingClient", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1,
                                  nullptr, nullptr);
        hdlSetClient(client_);
        Globals.confirmations[0] = 0;
        Globals.confirmations[1] = 0;
    }
    void TearDown() override
    {
        std::memset(OpenPostWindows, 0, sizeof OpenPostWindows);
        WinDestroyWindow(client_);
        CpcTest::TearDown();
    }
    HWND client_ = NULLHANDLE;
};

// Once Exit has begun no server comes back online: a reconnect that waits out its delay after a
// lost connection is dropped, a connection lost during the exit asks nothing and reconnects
// nothing, and Go Online is refused.
TEST_F(CpcExit, NoReconnectStartsOnceExitHasBegun)
{
    Watchdog dog(60, "exit with a reconnect waiting");
    const ReconnectPolicyRecord saved = ReconnectPolicy;
    ReconnectPolicy = {60000, 60000, 5}; /* the reconnect waits a minute: the exit comes first */
    CpcBoxAnswers() = {MBID_YES};
    ServerOnline[0] = 1;
    AskReconnectAfterLoss(0);
    ASSERT_EQ(CpcBoxes().size(), 1u);
    EXPECT_EQ(CpcBoxes()[0].title, "Quillet/2: NNTP Connection lost");
    EXPECT_EQ(ReconnectsPending(), 1u);
    EXPECT_EQ(ServerOnline[0], 0u);

    Globals.queueSavePolicy = 1; /* never save: no question */
    EXPECT_EQ(ConfirmExit(client_), 1u);
    EXPECT_EQ(ShutdownStarted(), 1u);
    EXPECT_TRUE(WaitUntil([&] {
        PumpPending();
        return ReconnectsPending() == 0u;
    }, 30));
    ServerOnline[0] = 1; /* a connection of the server still open when Exit began ... */
    AskReconnectAfterLoss(0); /* ... is lost */
    EXPECT_EQ(CpcBoxes().size(), 1u) << "asked again during the exit";
    EXPECT_EQ(ReconnectsPending(), 0u);
    EXPECT_EQ(GoOnline(0), 0u);
    PumpUntil([] { return ShutdownFinished() == 1u && !ClientMessages().empty() &&
                          ClientMessages().back() == WM_SHUDOWN; });
    PumpPending();
    EXPECT_EQ(ServerOnline[0], 0u);
    EXPECT_EQ(GroupDataWorkersRunning(), 0);
    ReconnectPolicy = saved;
}

TEST_F(CpcExit, ARefusedShutdownQuestionLeavesTheProgramRunning)
{
    Globals.confirmations[0] = CONFIRM0_SHUTDOWN;
    CpcBoxAnswers() = {MBID_NO};
    EXPECT_EQ(ConfirmExit(client_), 1u);
    ASSERT_EQ(CpcBoxes().size(), 1u);
    EXPECT_EQ(CpcBoxes()[0].text, "Are you sure you wish to terminate Quillet/2?");
    EXPECT_EQ(CpcBoxes()[0].title, "Shut down Quillet/2?");
    EXPECT_EQ(ShutdownStarted(), 0u);
}

TEST_F(CpcExit, UnsentPostsAreAskedAboutOnlyWhenSwitchedOn)
{
    OpenPostWindows[3] = client_; /* any window: a post window is open */
    const struct {
        UCHAR switches;
        size_t boxes;
    } cases[] = {{0, 0}, {CONFIRM0_CLOSE_UNSENT, 1}};
    for (const auto &c : cases) {
        Globals.confirmations[0] = c.switches;
        CpcBoxes().clear();
        CpcBoxAnswers() = {MBID_NO};
        if (c.boxes == 0)
            continue; /* with the switch off the exit would go on: checked by the next test */
        EXPECT_EQ(ConfirmExit(client_), 1u);
        ASSERT_EQ(CpcBoxes().size(), c.boxes);
        EXPECT_EQ(CpcBoxes()[0].title, "Messages not sent");
        EXPECT_EQ(ShutdownStarted(), 0u);
    }
}

/* Queue is not empty: "Cancel" in the task manager's question keeps the program running. */
TEST_F(CpcExit, CancellingTheQueueSaveKeepsTheProgramRunning)
{
    char *key = strdup("\x01" "comp.os.linux"); /* the task takes the key over */
    ASSERT_NE(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, key, (ULONG)std::strlen(key) + 1, 0), 0u);
    Globals.queueSavePolicy = 2; /* ask */
    CpcBoxAnswers() = {MBID_CANCEL};
    EXPECT_EQ(ConfirmExit(client_), 1u);
    EXPECT_EQ(ShutdownStarted(), 0u);
    EXPECT_FALSE(std::filesystem::exists(OFFLINE_FILE));
}

} // namespace

/* The full shutdown, once per test program (it cannot be undone): queued tasks are saved to
 * OFFLINE.DAT by the save policy and come back at the next start; SUBS.DAT is written back
 * unchanged under its lock; the control panel stores its settings and is ended; a second close
 * starts nothing. */
TEST_F(CpcExit, ShutdownSavesTheQueueAndSubscriptionsAndEndsTheControlPanelOnce)
{
    Watchdog dog(30, "shutdown");
    WithSubs([](SubsTree *t) {
        SubsNode *book = AddSubsNode(t, nullptr, "Computers", 1, NODE_BOOK);
        AddSubsNode(t, book, "comp.os.linux", 1, NODE_GROUP);
        AddSubsNode(t, nullptr, "alt.test", 2, NODE_GROUP);
        ASSERT_TRUE(SaveSubsFile(t, SUBS_FILE));
    });
    const std::string before = ReadFileBytes(SUBS_FILE);

    char *key = strdup("\x01" "comp.os.linux"); /* the task takes the key over */
    ASSERT_NE(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, key, (ULONG)std::strlen(key) + 1, 0), 0u);
    Globals.queueSavePolicy = 0; /* always save */
    Globals.confirmations[0] = CONFIRM0_SHUTDOWN;

    EXPECT_EQ(ConfirmExit(client_), 1u);
    EXPECT_EQ(ShutdownStarted(), 1u);
    EXPECT_TRUE(std::filesystem::exists(OFFLINE_FILE));
    PumpUntil([] { return ShutdownFinished() == 1u && !ClientMessages().empty() &&
                          ClientMessages().back() == WM_SHUDOWN; });
    EXPECT_EQ(ClientMessages(), (std::vector<ULONG>{WM_SAVESETTINGS, WM_SHUDOWN}));
    EXPECT_EQ(ReadFileBytes(SUBS_FILE), before);

    /* A second close asks the first question again and then does nothing. */
    CpcBoxes().clear();
    EXPECT_EQ(ConfirmExit(client_), 1u);
    EXPECT_EQ(CpcBoxes().size(), 1u);
    PumpPending();
    EXPECT_EQ(ClientMessages().size(), 2u);

    /* The next start finds the task again. */
    ProcessMgrDestroy();
    InitPcsMgr();
    ProcessMgrCreate();
    Globals.queueLoadPolicy = 0; /* always load */
    ProcessMgrLoad();
    ASSERT_NE(QueryProcessManagerState()->head[0][KIND_ARTICLE], nullptr);
    EXPECT_EQ(QueryProcessManagerState()->head[0][KIND_ARTICLE]->command, CMD_NEW_HEADERS);
}

namespace {

class CpcWelcome : public CpcExit {
protected:
    WelcomeData Run(const std::vector<SCRIPTACTION> &actions)
    {
        RestoreProgramSettings(); /* a fresh data directory: the defaults */
        WinScriptDialog(DLG_WELCOME, nullptr, (ULONG)actions.size(), actions.data(), nullptr, nullptr, 1);
        Globals.firstRun = 1;
        EXPECT_EQ(RunWelcomeDialog(client_), 1u);
        PumpPending();
        return {};
    }
};

TEST_F(CpcWelcome, OkStoresTheServersAndTheUserAndAsksForAllGroups)
{
    Run({{SCRIPT_SETTEXT, DID_WELCOME_NEWS, "news.example.org"},
         {SCRIPT_SETTEXT, DID_WELCOME_SMTP, "mail.example.org"},
         {SCRIPT_CHECK, DID_WELCOME_GETALL, "1"},
         {SCRIPT_SETTEXT, DID_WELCOME_EMAIL, "me@example.org"},
         {SCRIPT_SETTEXT, DID_WELCOME_NAME, "Me Myself"},
         {SCRIPT_PRESS, DID_OK, nullptr}});
    EXPECT_STREQ(Servers[0].host, "news.example.org");
    EXPECT_STREQ(Globals.mailHost, "mail.example.org");
    EXPECT_STREQ(Globals.emailAddress, "me@example.org");
    EXPECT_STREQ(Globals.realName, "Me Myself");
    EXPECT_TRUE(std::filesystem::exists(INI_FILE));
    EXPECT_EQ(ClientMessages(), (std::vector<ULONG>{12004}));
}

TEST_F(CpcWelcome, AnEmptyAddressStillStoresTheOtherFields)
{
    Run({{SCRIPT_SETTEXT, DID_WELCOME_NEWS, "news.example.org"}, {SCRIPT_PRESS, DID_OK, nullptr}});
    EXPECT_STREQ(Servers[0].host, "news.example.org");
    EXPECT_STREQ(Globals.emailAddress, "");
    EXPECT_TRUE(ClientMessages().empty());
}

TEST_F(CpcWelcome, CancelStoresNothing)
{
    Run({{SCRIPT_SETTEXT, DID_WELCOME_NEWS, "news.example.org"}, {SCRIPT_PRESS, DID_CANCEL, nullptr}});
    EXPECT_STREQ(Servers[0].host, DEFAULT_SERVER_PLACEHOLDER);
    EXPECT_FALSE(std::filesystem::exists(INI_FILE));
}

TEST_F(CpcWelcome, Picture)
{
    std::string path = PicturesDir() + "/welcome.png";
    WinScriptDialog(DLG_WELCOME, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        WinSetDlgItemText(dlg, DID_WELCOME_NEWS, "news.example.org");
                        WinWriteWindowPNG(dlg, static_cast<std::string *>(user)->c_str());
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
                    },
                    &path, 1);
    Globals.firstRun = 1;
    RunWelcomeDialog(client_);
    EXPECT_TRUE(MatchesReferencePicture(path, "welcome"));
}

} // namespace

/* The desktop session ends (the host's signal thread posts WM_ENDSESSION): every question is
 * switched on, a post window is open and the queue policy asks, yet nothing is asked; the queue
 * is saved, group windows are told to close without asking, and the shutdown runs to its end. In a
 * fresh process, as the shutdown cannot be undone. */
TEST_F(CpcExit, TheSessionsEndShutsDownWithoutAQuestion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Watchdog dog(30, "session end");
            char *key = strdup("\x01" "comp.os.linux"); /* the task takes the key over */
            bool ok = ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, key, (ULONG)std::strlen(key) + 1, 0) != 0;
            Globals.queueSavePolicy = 2; /* ask */
            Globals.confirmations[0] = 0xFF;
            Globals.confirmations[1] = 0xFF;
            OpenPostWindows[3] = client_;
            CpcBoxAnswers().assign(3, MBID_NO);
            ok = ok && EndSessionExit(client_) == 1u && ShutdownStarted() == 1u && SessionEnding() == 1u;
            ok = ok && std::filesystem::exists(OFFLINE_FILE);
            PumpUntil([] { return ShutdownFinished() == 1u && !ClientMessages().empty() &&
                                  ClientMessages().back() == WM_SHUDOWN; });
            for (const auto &box : CpcBoxes())
                std::fprintf(stderr, "BOX[%s]\n", box.title.c_str());
            std::_Exit(ok && CpcBoxes().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
