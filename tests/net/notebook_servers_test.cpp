// The server page of the settings notebook against the private INN: a server switched there to
// the authenticating port with its login is what the task manager's next connection uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>

#include <pm/dlg.h>
#include <pm/win.h>

#include "dblock/lockdata.h"
#include "net/netenv.h"
#include "nntp/netline.h"
#include "notebook/notebook.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "support/storefixture.h"
#include "support/wait.h"
#include "support/winfixture.h"
#include "support/slots.h"

namespace {

// Edits a server through the real settings notebook, driven by a scripted user, and then checks
// that a header fetch works with the new values. SetUp fills server slot 0 with the plain port,
// the test posts articles there over a channel of its own, and RunNotebookOk changes the slot
// through the dialog. The queued task then connects by itself, so the test learns of its success
// by polling the stored header count.
class NotebookServer : public StoreTest {
  protected:
    void SetUp() override {
        REQUIRE_NET_SERVERS(env_);
        StoreTest::SetUp();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinScriptReset();
        // The plain port, no login: the server as it was before the user edits it.
        std::strcpy(Servers[0].host, "127.0.0.1");
        std::strcpy(Servers[0].alias, "inn");
        Servers[0].port = (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_PORT"));
        Servers[0].maxConnections[KIND_ARTICLE] = 1;
        ServerOnline[0] = 1;
        // Process id and the last five digits of the time keep group names apart between runs: pid
        // 812 at 1700012345 gives "quillet.nb812.12345".
        prefix_ = "quillet.nb" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
    }
    void TearDown() override {
        // An empty dir_ means SetUp ended before the store was made, so there is nothing to take
        // down.
        if (dir_.empty()) return;
        // Connections are stopped and waited for before the queue and the store go, so that none
        // still runs while these are torn down.
        KillAllConnections();
        EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
        WinScriptReset();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        StoreTest::TearDown();
    }
    // The program notebook, the scripted user doing act on it and then pressing OK.
    static ULONG RunNotebookOk(std::function<void(HWND)> act) {
        // The dialog callback captures nothing and gets act through its pointer argument. ctx
        // lives in this stack frame, so it is valid only until OpenSettingsNotebook returns.
        struct Ctx {
            std::function<void(HWND)> act;
        } ctx{std::move(act)};
        WinScriptDialog(DLG_SETTINGSNOTEBOOK, nullptr, 0, nullptr,
                        [](HWND dlg, PVOID p) {
                            ((Ctx *)p)->act(dlg);
                            // Posted, not sent: OK is handled from the queue after the callback
                            // has returned, when the edits of act are complete.
                            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                        },
                        &ctx, 1);
        Watchdog dog(60, "settings notebook");
        return OpenSettingsNotebook(HWND_DESKTOP);
    }
    // Looks up the page window by its dialog id, 0 if the table has none. The test calls it inside
    // act, while the notebook is open.
    static HWND Page(ULONG dialog) {
        for (auto &row : ProgramPageTable)
            if (row.dialog == dialog) return row.page;
        return 0;
    }
    void Post(const std::string &group, int count) {
        NetChannel ch;
        ASSERT_TRUE(NetChannelInit(&ch, 0));
        ASSERT_TRUE(NetConnect(&ch, "127.0.0.1", (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_PORT")), 10));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&ch, line));
        // Each article takes two exchanges: 340 invites the text, and 240 confirms it after the
        // line with a lone dot. A count of 3 gives the subjects "edited 1" to "edited 3".
        for (int i = 1; i <= count; ++i) {
            ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
            std::string article = "From: Tester <t@quillet.test>\r\nNewsgroups: " + group + "\r\nSubject: edited " +
                                  std::to_string(i) + "\r\n\r\nbody\r\n.\r\n";
            ASSERT_TRUE(NetSendBytes(&ch, article.data(), article.size()));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "240") << line;
        }
        NetChannelClose(&ch);
    }
    // A failed lock counts as 0 headers, so a caller can poll before the group's data is
    // available. The count is copied while the lock is held.
    static ULONG StoredHeaders(const std::string &key) {
        GroupHeaderData *d = nullptr;
        if (LockHeaderDataWait(&d, key.c_str(), __LINE__, __FILE__) != 1) return 0;
        ULONG n = d->info.headerCount;
        UnlockHeaderData(d, __LINE__, __FILE__);
        return n;
    }

    HAB hab_ = 0;
    HMQ hmq_ = 0;
    std::map<std::string, std::string> env_;
    std::string prefix_;
};

TEST_F(NotebookServer, ThePortAndLoginChangedOnTheServersPageAreUsedByTheNextConnection) {
    const std::string group = prefix_ + ".edited";
    ASSERT_TRUE(NewTestGroup(env_, group));
    Post(group, 3);
    const USHORT authPort = (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_AUTH_PORT"));
    const std::string user = env_.at("QUILLET_TEST_NNTP_USER"), password = env_.at("QUILLET_TEST_NNTP_PASSWORD");

    ASSERT_EQ(RunNotebookOk([&](HWND) {
                  HWND page = Page(7);
                  // The list entry is selected before the fields are set, and Change comes last,
                  // so the typed values belong to that entry.
                  WinSendDlgItemMsg(page, 113, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
                  WinSendDlgItemMsg(page, 1002, SPBM_SETCURRENTVALUE, MPFROMLONG(authPort), 0);
                  WinSetDlgItemText(page, 1003, user.c_str());
                  WinSetDlgItemText(page, 1004, password.c_str());
                  WinSendMsg(page, WM_COMMAND, MPFROMSHORT(116), 0);  // Change
              }),
              1u);
    ASSERT_EQ(Servers[0].port, authPort);
    ASSERT_EQ(std::string(Servers[0].user), user);
    // The host was not typed, so this shows that Change kept the fields the user left alone.
    ASSERT_EQ(std::string(Servers[0].host), "127.0.0.1");

    // A header task now connects to the authenticating port, logs in and fetches.
    const std::string key = Key(1, group.c_str());
    // The length includes the terminating zero of the key.
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    // Three articles were posted through the plain port, but slot 0 now names only the
    // authenticating one, so a count of 3 means the task fetched them there.
    EXPECT_TRUE(WaitUntil([&] { return StoredHeaders(key) == 3u; }, kServerSeconds));
    EXPECT_TRUE(RecordedBoxes().empty());
}

}  // namespace
