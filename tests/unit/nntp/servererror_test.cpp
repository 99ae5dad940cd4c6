// The "Server Error" dialog: its placeholders, the socket error numbering, and the dialog's
// fields and look.
#include <gtest/gtest.h>
#include <pm/dlg.h>
#include <pm/sock.h>
#include <pm/win.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "nntp/servererror.h"
#include "profile/settings.h"
#include "resid.h"
#include "support/pictures.h"
#include "support/winfixture.h"

namespace {

class ServerErrorDialog : public WinTest {
  protected:
    // The desktop size is set before the base SetUp runs, so the dialogs come up on a desktop of
    // known size. The test that compares them with reference pictures depends on that.
    void SetUp() override {
        WinSetDesktopSize(1000, 800);
        WinTest::SetUp();
    }
    void TearDown() override {
        WinScriptReset();
        WinTest::TearDown();
    }
};

// An unknown placeholder loses its percent sign but keeps its letter (%x gives x), and a lone
// percent sign at the end stays.
struct ExpandCase {
    const char *text;
    const char *expected;
};

TEST(ServerErrorText, PlaceholdersExpandInAnyCase) {
    const ExpandCase cases[] = {
        {"Error connecting (%e).", "Error connecting (Connection refused)."},
        {"Error connecting (%E).", "Error connecting (Connection refused)."},
        {"The news server reported error \"%c\".", "The news server reported error \"480 Authentication required\"."},
        {"%S said %C", "news.example.org said 480 Authentication required"},
        {"100%% sure, %x and %", "100% sure, x and %"},
    };
    for (const ExpandCase &c : cases) {
        char out[256];
        ExpandServerErrorText(c.text, "news.example.org", "480 Authentication required", 10061, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.text;
    }
    char out[64];
    ExpandServerErrorText("%e", "s", "", 12345, out, sizeof out); // no text: the number
    EXPECT_STREQ(out, "12345");
    // Three copies of a 100-character reply would need 300 characters. The result is cut to the 63
    // that fit in out, with the last byte left for the terminator.
    ExpandServerErrorText("%c%c%c", "s", std::string(100, 'y').c_str(), 0, out, sizeof out);
    EXPECT_EQ(std::strlen(out), sizeof out - 1);
}

TEST(ServerErrorText, LinuxErrorsMapIntoTheSocketNumbering) {
    // sock_set_errno takes a Linux errno value, returns its number in the socket numbering and
    // keeps it for sock_errno. Zero stays zero.
    EXPECT_EQ(sock_set_errno(ECONNREFUSED), 10061);
    EXPECT_EQ(sock_errno(), 10061);
    EXPECT_EQ(sock_set_errno(EWOULDBLOCK), SOCEWOULDBLOCK);
    EXPECT_STREQ(SocketErrorText(sock_set_errno(EHOSTUNREACH)), "No route to host");
    EXPECT_EQ(sock_set_errno(0), 0);
}

// Filled in by ReadServerErrorDialog while the dialog is open, since its fields are gone once
// ShowServerError returns. The test sets picture before each call; looks starts as a failure, so a
// dialog that was not shown cannot pass.
struct SeenDialog {
    std::string server, second, secondLabel, message;
    const char *picture = nullptr;  // the reference picture to compare the dialog with
    ::testing::AssertionResult looks = ::testing::AssertionFailure();
};
SeenDialog g_seen;

void ReadServerErrorDialog(HWND dlg, PVOID) {
    char buf[600];
    WinQueryDlgItemText(dlg, DID_SERVERERR_SERVER, sizeof buf, buf);
    g_seen.server = buf;
    WinQueryDlgItemText(dlg, DID_SERVERERR_GROUP, sizeof buf, buf);
    g_seen.second = buf;
    WinQueryDlgItemText(dlg, DID_SERVERERR_GROUPLABEL, sizeof buf, buf);
    g_seen.secondLabel = buf;
    WinQueryDlgItemText(dlg, DID_SERVERERR_TEXT, sizeof buf, buf);
    g_seen.message = buf;
    g_seen.looks = MatchesReferenceWindow(dlg, g_seen.picture);
}

TEST_F(ServerErrorDialog, ServerErrorDialogShowsTheServerTheSubjectAndTheExpandedText) {
    BuildDefaultServers(Servers);
    std::strcpy(Servers[0].name, "News");
    const SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
    ASSERT_TRUE(WinScriptDialog(DLG_SERVERERROR, nullptr, 1, ok, ReadServerErrorDialog, nullptr, 2));
    // The second dialog below gets its "Connection reset by peer" from this error. The first one
    // quotes the server's reply instead.
    sock_set_errno(ECONNRESET);
    g_seen.picture = "server_error_post";
    ShowServerError(0, "A subject", STR_POST_FAILED, 0, 1, "441 Posting failed");
    EXPECT_EQ(g_seen.server, "News");
    EXPECT_EQ(g_seen.second, "A subject");
    EXPECT_EQ(g_seen.secondLabel, "Post:");
    EXPECT_EQ(g_seen.message, "The newsserver reported the post failed (441 Posting failed).");
    EXPECT_TRUE(g_seen.looks);
    g_seen.picture = "server_error_socket";
    ShowServerError(0, nullptr, STR_RECV_ERROR, 0, 0, nullptr);
    EXPECT_EQ(g_seen.second, "N/A");
    EXPECT_EQ(g_seen.secondLabel, "Group:");
    EXPECT_EQ(g_seen.message, "Socket error: Connection reset by peer.  Reverting that server to offline mode.");
    EXPECT_TRUE(g_seen.looks);
}

// Two connections fail at once: while the first dialog is open, a second thread shows its own
// and, when that one is closed, reads what the first dialog holds, then closes it.
std::string g_firstMessageAfterSecond;
std::thread g_second;

// Runs as the first dialog's script callback and returns without joining, so the first dialog's
// thread stays free to handle the message that closes it.
void ShowSecondErrorMeanwhile(HWND first, PVOID) {
    g_second = std::thread([first] {
        // A thread needs its own message queue before it can show a PM dialog.
        HAB hab2 = WinInitialize(0);
        HMQ hmq2 = WinCreateMsgQueue(hab2, 0);
        ShowServerError(0, "second.group", STR_POST_FAILED, 0, 0, "second failure");
        // Texts kept in storage shared by both dialogs would show "second failure" here.
        auto *info = static_cast<const ServerErrorInfo *>(WinQueryWindowPtr(first, QWL_USER));
        g_firstMessageAfterSecond = info ? std::string(info->second) + " | " + info->message : "";
        WinPostMsg(first, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        WinDestroyMsgQueue(hmq2);
        WinTerminate(hab2);
    });
}

TEST_F(ServerErrorDialog, ServerErrorsOfTwoThreadsKeepTheirOwnTexts) {
    BuildDefaultServers(Servers);
    std::strcpy(Servers[0].name, "News");
    const SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
    // The scripts are registered in the order the dialogs open. The first has no actions, so that
    // dialog waits for the second thread's posted DID_OK; the second presses OK itself.
    ASSERT_TRUE(WinScriptDialog(DLG_SERVERERROR, nullptr, 0, nullptr, ShowSecondErrorMeanwhile, nullptr, 1));
    ASSERT_TRUE(WinScriptDialog(DLG_SERVERERROR, nullptr, 1, ok, nullptr, nullptr, 1));
    WinScriptSetUnanswered(SCRIPT_UNANSWERED_WAIT);
    ShowServerError(0, "first.group", STR_POST_FAILED, 0, 0, "first failure");
    WinScriptSetUnanswered(SCRIPT_UNANSWERED_DEFAULT);
    // The join comes before the string is read, because the other thread writes it, and a
    // std::thread still joinable when destroyed would end the program.
    g_second.join();
    EXPECT_EQ(g_firstMessageAfterSecond,
              "first.group | The newsserver reported the post failed (first failure).");
}

} // namespace
