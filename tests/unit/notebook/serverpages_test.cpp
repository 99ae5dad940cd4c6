// The server section: servers added, changed and deleted in the working copy reach the live table
// only when the notebook stores, and then only the fields these pages edit; the mail server's
// limits and the password's handling.
#include "nbtest.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "nntp/grouplist.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "profile/serverflags.h"
#include "support/wait.h"

namespace {

enum : USHORT { kList = 113, kAdd = 114, kDelete = 115, kChange = 116, kHost = 1001, kAlias = 118, kPort = 1002,
                kUser = 1003, kPassword = 1004 };

void FillServer(HWND page, const char *host, const char *alias, const char *user, const char *password, LONG port) {
    WinSetDlgItemText(page, kHost, host);
    WinSetDlgItemText(page, kAlias, alias);
    WinSetDlgItemText(page, kUser, user);
    WinSetDlgItemText(page, kPassword, password);
    WinSendDlgItemMsg(page, kPort, SPBM_SETCURRENTVALUE, MPFROMLONG(port), 0);
}

std::string ItemText(HWND page, USHORT list, LONG i) {
    char text[600] = "";
    WinSendDlgItemMsg(page, list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
    return text;
}

std::string FileText(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs act on this thread while another thread repeats step, from before act begins until after
// it has ended (as a connection or worker does while the notebook is open).
void WhileAnotherThreadRepeats(const std::function<void()> &step, const std::function<void()> &act) {
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread other([&] {
        while (!done.load()) {
            step();
            rounds++;
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return rounds.load() > 0; }));
    act();
    const int roundsAtTheEnd = rounds.load();
    EXPECT_TRUE(WaitUntil([&] { return rounds.load() > roundsAtTheEnd; }));
    done = true;
    other.join();
}

TEST_F(NotebookTest, AServerAddedTakesTheLowestFreeSlotWithTheNewServerDefaults) {
    Servers[2].flags = SERVER_DEFINED;
    std::strcpy(Servers[2].host, "two.example");
    RunNotebook(
        [](HWND) {
            HWND page = Page(7);
            FillServer(page, "news.example.org", "", "reader", "s3cret", 563);
            WinSendDlgItemMsg(page, 111, BM_SETCHECK, MPFROMSHORT(1), 0);
            Command(page, kAdd);
            EXPECT_EQ(ItemText(page, kList, 2), "news.example.org ()") << "an empty alias shows empty parentheses";
            EXPECT_EQ(ItemText(Page(2), 300, 2), "news.example.org");
            char host[16];
            WinQueryDlgItemText(page, kHost, sizeof host, host);
            EXPECT_STREQ(host, "") << "the fields are emptied for the next server";
            EXPECT_EQ(Servers[1].flags, 0u) << "nothing reaches the live table before the notebook stores";
        },
        DID_OK);
    const ServerRecord &s = Servers[1];
    EXPECT_EQ(s.flags, (ULONG)SERVER_DEFINED);
    EXPECT_STREQ(s.host, "news.example.org");
    EXPECT_STREQ(s.name, "news.example.org");
    EXPECT_STREQ(s.user, "reader");
    EXPECT_STREQ(s.password, "s3cret");
    EXPECT_EQ(s.port, 563);
    EXPECT_EQ(s.newGroupsAtStart, 1u);
    const ULONG maxConn[4] = {1, 2, 1, 1}, close[4] = {0, 0, 0, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s.maxConnections[k], maxConn[k]) << k;
        EXPECT_EQ(s.closeWhenDone[k], close[k]) << k;
    }
    EXPECT_EQ(s.maxConnections[5], 1u);
    EXPECT_EQ(s.closeWhenDone[5], 1u);
    EXPECT_EQ(s.onlineAtStart, 1u);
    EXPECT_GT(s.lastNewGroups.year, 100) << "the new-groups clock starts now";
}

// Connections, workers and the task manager read the live table while the notebook stores: a
// store writes only what the pages changed, and a server that appears has its fields when its
// flag says so (under ThreadSanitizer a rewrite of what another thread reads is a report).
TEST_F(NotebookTest, StoringTheServerPagesWritesOnlyWhatChangedWhileAnotherThreadReadsTheTable) {
    std::strcpy(Servers[0].host, "zero.example");
    std::atomic<bool> torn{false};
    WhileAnotherThreadRepeats(
        [&] {
            for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s)
                if ((QueryServerFlags(s) & SERVER_DEFINED) && s == 1 && std::strcmp(Servers[1].host, "news.example.org") != 0)
                    torn = true;
            ServerRecord zero;
            std::memcpy(&zero, &Servers[0], sizeof zero);
            if (std::strcmp(zero.host, "zero.example") != 0) torn = true;
        },
        [this] {
            RunNotebook(
                [](HWND) {
                    HWND page = Page(7);
                    FillServer(page, "news.example.org", "", "reader", "s3cret", 563);
                    Command(page, kAdd);
                },
                DID_APPLY);
        });
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(QueryServerFlags(1), (ULONG)SERVER_DEFINED);
    EXPECT_STREQ(Servers[1].host, "news.example.org");
    EXPECT_STREQ(Servers[0].host, "zero.example");
}

// A connection records its new-groups check and takes its server's record (the host it connects
// to) while the notebook opens on the table and stores a changed host: both sides hold the task
// manager's mutex (under ThreadSanitizer an unguarded copy or store is a report), and the
// connection sees the host whole, as it was or as it was changed to.
TEST_F(NotebookTest, OpeningAndStoringTheServerPagesWhileAConnectionSetsItsClockAndReadsTheHost) {
    std::strcpy(Servers[0].host, "zero.example");
    auto session = std::make_unique<NntpSession>();
    session->net.server = 0;
    std::atomic<bool> torn{false};
    WhileAnotherThreadRepeats(
        [&] {
            NntpNewGroupsDone(session.get());
            const ServerRecord record = QueryServerRecord(0);
            if (std::strcmp(record.host, "zero.example") != 0 && std::strcmp(record.host, "other.example") != 0)
                torn = true;
        },
        [this] {
            RunNotebook(
                [](HWND) {
                    HWND page = Page(7);
                    SelectItem(page, kList, 0);
                    WinSetDlgItemText(page, kHost, "other.example");
                    Command(page, kChange);
                },
                DID_APPLY);
        });
    EXPECT_FALSE(torn.load());
    EXPECT_STREQ(QueryServerRecord(0).host, "other.example");
}

TEST_F(NotebookTest, ChangingAServerKeepsItsLimitsAndOnlineMode) {
    Servers[0].maxConnections[1] = 5;
    Servers[0].onlineAtStart = 0;
    RunNotebook(
        [](HWND) {
            HWND page = Page(7);
            SelectItem(page, kList, 0);
            WinSetDlgItemText(page, kHost, "other.example");
            WinSetDlgItemText(page, kAlias, "Other");
            Command(page, kChange);
            EXPECT_EQ(ItemText(page, kList, 0), "other.example (Other)");
            EXPECT_EQ(ItemText(Page(2), 300, 0), "Other");
        },
        DID_OK);
    EXPECT_STREQ(Servers[0].host, "other.example");
    EXPECT_STREQ(Servers[0].name, "Other");
    EXPECT_EQ(Servers[0].maxConnections[1], 5u);
    EXPECT_EQ(Servers[0].onlineAtStart, 0u);
}

TEST_F(NotebookTest, StoringTheServerPagesKeepsWhatTheProgramChangedMeanwhile) {
    // A new-groups check ends while the notebook is open: its time must survive OK.
    RunNotebook([](HWND) { Servers[0].lastNewGroups.year = 127; }, DID_OK);
    EXPECT_EQ(Servers[0].lastNewGroups.year, 127);
}

TEST_F(NotebookTest, DeletingAServerAsksFirstAndKeepsTheLastOne) {
    Servers[3].flags = SERVER_DEFINED;
    std::strcpy(Servers[3].host, "three.example");
    BoxAnswer() = MBID_YES;
    RunNotebook(
        [](HWND) {
            HWND page = Page(7);
            SelectItem(page, kList, 1);
            Command(page, kDelete);
            EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(page, kList, LM_QUERYITEMCOUNT, 0, 0)), 1);
            EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(Page(2), 300, LM_QUERYITEMCOUNT, 0, 0)), 1);
            SelectItem(page, kList, 0);
            Command(page, kDelete);
            EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(page, kList, LM_QUERYITEMCOUNT, 0, 0)), 1);
        },
        DID_OK);
    EXPECT_EQ(Servers[3].flags, 0u);
    EXPECT_EQ(Servers[0].flags, (ULONG)SERVER_DEFINED);
    ASSERT_EQ(RecordedBoxes().size(), 3u);
    EXPECT_EQ(RecordedBoxes()[0], "Are you SURE you want to delete this server?");
    EXPECT_EQ(RecordedBoxes()[2], "Error:  You must have at least 1 server.");
}

TEST_F(NotebookTest, CancelDropsEditsOfTheServerPages) {
    RunNotebook(
        [](HWND) {
            HWND page = Page(7);
            FillServer(page, "dropped.example", "", "", "", 119);
            Command(page, kAdd);
        },
        DID_CANCEL);
    EXPECT_EQ(Servers[1].flags, 0u);
}

TEST_F(NotebookTest, ThePostLimitOfANewsServerIsAlsoItsMailLimitAndTheMailPageKeepsItsOwn) {
    RunNotebook(
        [](HWND) {
            HWND conn = Page(2);
            Spin(conn, 132, 4);
            Check(conn, 122, 0);
            Spin(conn, 130, 6);
            HWND mail = Page(12);
            Spin(mail, 132, 5);
            WinSetDlgItemText(mail, 1001, "smtp.example.org");
            Spin(mail, 1002, 587);
        },
        DID_OK);
    EXPECT_EQ(Servers[0].maxConnections[3], 4u);
    EXPECT_EQ(Servers[0].maxConnections[5], 4u);
    EXPECT_EQ(Servers[0].closeWhenDone[3], 0u);
    EXPECT_EQ(Servers[0].closeWhenDone[5], 0u);
    EXPECT_EQ(Servers[0].maxConnections[1], 6u);
    EXPECT_EQ(Servers[MAIL_SERVER_SLOT].maxConnections[5], 5u);
    EXPECT_STREQ(Globals.mailHost, "smtp.example.org");
    EXPECT_EQ(Globals.mailPort, 587);
}

// The task manager asks for a mail connection from any thread (a task queued by a worker) while
// the Mail page stores: the page writes the host under the mutex the connection's copy is taken
// under (under ThreadSanitizer an unguarded write is a report). With no host no connection opens.
TEST_F(NotebookTest, StoringTheMailPageWhileAnotherThreadAsksForAMailConnection) {
    Globals.mailHost[0] = 0;
    std::atomic<ULONG> opened{0};
    WhileAnotherThreadRepeats([&] { opened += StartSmtpConnection(); },
                              [this] { RunNotebook([](HWND) { Spin(Page(12), 1002, 587); }, DID_OK); });
    EXPECT_EQ(opened.load(), 0u);
    EXPECT_EQ(Globals.mailPort, 587);
    EXPECT_STREQ(Globals.mailHost, "");
}

TEST_F(NotebookTest, ThePasswordIsTypedUnreadableAndNeverWrittenAsPlainText) {
    RunNotebook(
        [](HWND) {
            HWND page = Page(7);
            EXPECT_TRUE(WinQueryWindowULong(WinWindowFromID(page, kPassword), QWL_STYLE) & ES_UNREADABLE);
            SelectItem(page, kList, 0);
            WinSetDlgItemText(page, kPassword, "PlainPassword42");
            Command(page, kChange);
        },
        DID_OK);
    EXPECT_STREQ(Servers[0].password, "PlainPassword42");
    std::string ini = FileText(INI_FILE);
    ASSERT_FALSE(ini.empty());
    EXPECT_EQ(ini.find("PlainPassword42"), std::string::npos);
    EXPECT_EQ(FileText("QUILLET.LOG").find("PlainPassword42"), std::string::npos);
}

}  // namespace
