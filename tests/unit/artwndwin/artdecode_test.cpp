// The decode commands: Manual Decode at once for one article and through its order dialog for
// several, "Execute now" opening one more connection, and the decode folder opened with the
// desktop's opener (one argument, no shell).
#include "groupwindow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "artwnd/artdecode.h"
#include "artwnd/artjob.h"
#include "artwnd/artreq.h"
#include "mime/codecgroup.h"
#include "net/fakeserver.h"
#include "nntp/connection.h"
#include "pcsmgr/pcsmgr.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "support/pictures.h"
#include "support/slots.h"

using namespace gw;

namespace {

class Decoding : public GroupWindowTest {
  protected:
    void TearDown() override
    {
        KillAllConnections();
        // Connections end some time after they are told to, so the test waits, with a limit, until
        // none is open.
        WaitUntil([&] { return OpenConnections() == 0; }, 30);
        if (!oldPath_.empty())
            setenv("PATH", oldPath_.c_str(), 1);
        GroupWindowTest::TearDown();
    }
    // The decode requests queued on a server, each as its article numbers in order.
    static std::vector<std::vector<ULONG>> DecodeRequests(LONG server)
    {
        std::vector<std::vector<ULONG>> out;
        for (LONG k = 0; k < TASK_KINDS; ++k)
            for (TaskRecord *t : QueuedTasks(server, k)) {
                // The cast alone reads nothing. The parameter has this layout for retrievals, so
                // the command is tested before any field is touched; the parameter of
                // CMD_NEW_HEADERS, for one, is a group key.
                const ArticleRequest *r = (const ArticleRequest *)t->param;
                if (t->command != CMD_RETRIEVE || !r || !r->decode)
                    continue;
                std::vector<ULONG> numbers;
                for (LONG i = 0; i < r->partCount; ++i)
                    numbers.push_back(r->parts[i].number);
                // One entry per request keeps the grouping visible: a set sent together gives
                // {{11, 12, 13}}, three separate requests would give {{11}, {12}, {13}}.
                out.push_back(numbers);
            }
        return out;
    }
    void ThreeBinaries()
    {
        // The articles are given out of order, as 7, 3 and 5, so that an ascending list cannot
        // come from the order of entry.
        MakeGroup(key_, {{7, "holiday.jpg", "h7", ""}, {3, "map.png", "h3", ""}, {5, "notes.txt", "h5", ""}});
    }
    // A stand-in for the desktop's opener that writes each argument on a line of its own.
    std::string FakeOpener()
    {
        const std::string bin = dir_ + "/bin";
        mkdir(bin.c_str(), 0700);
        const std::string log = dir_ + "/opened.txt";
        std::ofstream script(bin + "/xdg-open");
        // The quoted "$@" keeps each argument whole, so a path with spaces fills one line of the
        // log; had the path been split on its way here, there would be several.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n";
        // Closing writes out the buffered text, so the script is complete before anything runs it.
        script.close();
        chmod((bin + "/xdg-open").c_str(), 0700);
        // Copied into a string before setenv, which may invalidate the pointer from getenv. The
        // fallback applies when PATH is not set.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        // The folder goes in front, so the search by name finds this script before an installed
        // opener.
        setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
        return log;
    }
    // A file that does not exist reads as an empty string, which lets a test poll for a log that
    // the opener has yet to create.
    static std::string ReadFile(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The PATH to restore; empty as long as it has not been changed.
    std::string oldPath_;
};

TEST_F(Decoding, ManualDecodeOfOneArticleQueuesAtOnce)
{
    ThreeBinaries();
    HWND client = Open(key_, 3);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
    Select(client, 5);
    // With one row there is no order to settle, so no dialog comes up and the request is queued by
    // the time the call returns.
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18020), nullptr);
    const auto requests = DecodeRequests(server);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::vector<ULONG>{5});
}

TEST_F(Decoding, TheOrderDialogListsAscendingAndDecodesInTheOrderGiven)
{
    ThreeBinaries();
    HWND client = Open(key_, 3);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
    // The rows are passed as 7, 3, 5 and must be listed as 3, 5, 7, which are map.png, notes.txt
    // and holiday.jpg.
    TreeItem *rows[] = {Row(client, 7), Row(client, 3), Row(client, 5)};
    HWND dlg = OpenManualDecodeDialog(client, rows, 3);
    ASSERT_NE(dlg, NULLHANDLE);
    HWND list = WinWindowFromID(dlg, DID_MANDEC_LIST);
    // Reads the list box afresh on each call, so a comparison shows what the user would see and
    // not a copy held by the dialog.
    auto items = [&] {
        std::vector<std::string> out;
        const LONG n = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, nullptr, nullptr));
        for (LONG i = 0; i < n; ++i) {
            char text[256] = "";
            WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
            out.push_back(text);
        }
        return out;
    };
    EXPECT_EQ(items(), (std::vector<std::string>{"map.png", "notes.txt", "holiday.jpg"}));
    WinShowWindow(dlg, TRUE);
    EXPECT_TRUE(MatchesReferenceWindow(dlg, "manual_decode"));
    // The press is sent, not posted, so the list has changed before the next line reads it.
    auto press = [&](ULONG id) { WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(id), nullptr); };
    // The first item cannot go up nor the last down.
    WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
    press(DID_MANDEC_UP);
    WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(2), MPFROMLONG(TRUE));
    press(DID_MANDEC_DOWN);
    EXPECT_EQ(items(), (std::vector<std::string>{"map.png", "notes.txt", "holiday.jpg"}));
    press(DID_MANDEC_UP); // holiday.jpg up, the selection with it
    // No new selection is made between the two presses: holiday.jpg goes from index 2 to 1 to 0
    // only if the selection moves with it.
    press(DID_MANDEC_UP);
    EXPECT_EQ(items(), (std::vector<std::string>{"holiday.jpg", "map.png", "notes.txt"}));
    // Index 1 is map.png; moved down, it leaves holiday.jpg, notes.txt, map.png. Index 1 is then
    // notes.txt, which is the one deleted.
    WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(1), MPFROMLONG(TRUE));
    press(DID_MANDEC_DOWN);
    WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(1), MPFROMLONG(TRUE));
    press(DID_MANDEC_DELETE); // notes.txt
    EXPECT_EQ(items(), (std::vector<std::string>{"holiday.jpg", "map.png"}));
    EXPECT_TRUE(DecodeRequests(server).empty()) << "nothing before OK";
    press(DID_OK);
    EXPECT_FALSE(WinIsWindow(0, dlg));
    const auto requests = DecodeRequests(server);
    ASSERT_EQ(requests.size(), 1u);
    // The request keeps the order of the dialog, 7 before 3, although it is not ascending; the
    // deleted article 5 is missing from it.
    EXPECT_EQ(requests[0], (std::vector<ULONG>{7, 3}));
}

TEST_F(Decoding, SeveralChosenRowsOpenTheDialogAndCancelQueuesNothing)
{
    ThreeBinaries();
    HWND client = Open(key_, 3);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 3);
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 5), 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18020), nullptr);
    HWND dlg = NULLHANDLE;
    // The command hands back no window handle, so the dialog is looked up among the desktop's
    // windows: it is owned by the client and contains the order list. The enumeration handle has
    // to be released afterwards.
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    for (HWND h; (h = WinGetNextWindow(e));)
        if (WinQueryWindow(h, QW_OWNER) == client && WinWindowFromID(h, DID_MANDEC_LIST))
            dlg = h;
    WinEndEnumWindows(e);
    ASSERT_NE(dlg, NULLHANDLE) << "the modeless order dialog is open";
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), nullptr);
    EXPECT_FALSE(WinIsWindow(0, dlg));
    EXPECT_TRUE(DecodeRequests(Rec(client)->settings.server).empty());
}

TEST_F(Decoding, ExecuteNowOpensOneMoreMiscellaneousConnection)
{
    // The server greets and then stays silent, so the connection remains open while the slots are
    // examined.
    FakeServer server({{FakeStep::Send, "200 fake news server ready\r\n"}, {FakeStep::Silence, ""}});
    std::strcpy(Servers[0].host, "127.0.0.1");
    Servers[0].port = (USHORT)server.Port();
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    // The fake server was entered as server 0, so the group has to use that one for the test to
    // mean anything.
    ASSERT_EQ(Rec(client)->settings.server, 0);
    Select(client, 3); // nothing queued for it: a plain connection all the same
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18096), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return server.Connections() == 1; }));
    // Counting connections at the server does not tell their kind, so the process manager's slots
    // are searched for a miscellaneous one in use on this server.
    bool misc = false;
    for (auto &slot : QueryProcessManagerState()->slots)
        if (SlotInUse(&slot) && slot.server == 0)
            misc = misc || slot.kind == KIND_MISC;
    EXPECT_TRUE(misc);
}

TEST_F(Decoding, TheDecodeFolderIsOpenedAsOneArgument)
{
    const std::string log = FakeOpener();
    MakeSmallGroup(key_);
    {
        GroupHeaderData *d = Lock(key_);
        ASSERT_NE(d, nullptr);
        // The group's own decode path counts only when the group does not take its options from
        // the defaults.
        d->info.optionsUseDefaults = 0;
        // The name contains spaces and a semicolon. A shell would split it and run the second half
        // as a command; passed as an argument, it is an ordinary folder name.
        std::snprintf(d->info.decodePath, sizeof d->info.decodePath, "%s", "my files; rm -rf x");
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18501), nullptr);
    // The opener is a process of its own and may write after the command has returned, so the log
    // is polled.
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(log).empty(); }, 20));
    EXPECT_EQ(ReadFile(log), dir_ + "/my files; rm -rf x\n") << "made when missing, one argument";
    struct stat st;
    // The relative name was resolved against the test's folder and now exists there, although the
    // test did not create it.
    EXPECT_EQ(stat((dir_ + "/my files; rm -rf x").c_str(), &st), 0);
    EXPECT_TRUE(RecordedBoxes().empty());
    // A path that is no folder is not handed to the opener.
    EXPECT_EQ(_decopen((dir_ + "/no such folder").c_str()), 0u);
    // A null path gives 0 as well, the same result as a path that cannot be opened.
    EXPECT_EQ(_decopen(nullptr), 0u);
}

// The retrieval commands of the chosen rows: a thread's missing bodies, stopping a queued
// retrieval, dropping stored bodies (never a kept article's) and decoding several articles.
class Retrieval : public Decoding {
  protected:
    // The article numbers of the retrievals (not decodes) queued on a server.
    static std::vector<ULONG> Retrievals(LONG server)
    {
        std::vector<ULONG> out;
        for (LONG k = 0; k < TASK_KINDS; ++k)
            for (TaskRecord *t : QueuedTasks(server, k)) {
                const ArticleRequest *r = (const ArticleRequest *)t->param;
                // The decode flag separates this list from DecodeRequests, so a retrieval task
                // appears in one of the two and not in both. Here the parts of the requests are
                // joined into one flat list.
                if (t->command == CMD_RETRIEVE && r && !r->decode)
                    for (LONG i = 0; i < r->partCount; ++i)
                        out.push_back(r->parts[i].number);
            }
        return out;
    }
    void Command(HWND client, ULONG id) { WinSendMsg(client, WM_COMMAND, MPFROMSHORT(id), nullptr); }
};

TEST_F(Retrieval, RetrieveThreadQueuesOnlyTheMissingBodiesOfTheThread)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
    // The chosen article is not the missing one: the command works on the thread of articles 1 to
    // 3, starting from any row in it.
    Select(client, 2);
    Command(client, 18088);
    EXPECT_EQ(Retrievals(server), std::vector<ULONG>{3}) << "1 and 2 are stored; 4 to 6 are other threads";
}

TEST_F(Retrieval, StopEndsTheQueuedRetrievalOfTheChosenArticle)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
    Select(client, 3);
    Command(client, 18000);
    // A second retrieval is queued so that the test can tell stopping one article from emptying
    // the queue: {3, 5} must become {5}.
    Select(client, 5);
    Command(client, 18000);
    ASSERT_EQ(Retrievals(server), (std::vector<ULONG>{3, 5}));
    Select(client, 3);
    Command(client, 18021);
    EXPECT_EQ(Retrievals(server), std::vector<ULONG>{5});
}

TEST_F(Retrieval, DeleteBodiesSparesAKeptArticle)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    // Reads the stored header instead of the row, so the two can be checked separately. The
    // article must exist in the group, as the result of the lookup is used without a test; a
    // failed lock counts as not stored.
    auto stored = [&](ULONG n) {
        GroupHeaderData *d = LockPumping(key_);
        const bool body = d && (FindHeaderByNumber(d, n)->flags & HF_BODY);
        if (d)
            UnlockHeaderData(d, __LINE__, __FILE__);
        return body;
    };
    Select(client, 1);
    // This command is a toggle: the first use keeps the article, the second further down releases
    // it.
    Command(client, 18091); // keep it
    Command(client, 18022);
    EXPECT_TRUE(stored(1));
    // The row and the header each carry a body flag, and the two have to agree after either
    // outcome.
    EXPECT_TRUE(Row(client, 1)->user2 & ROWF_BODY);
    Command(client, 18091); // release it
    Command(client, 18022);
    EXPECT_FALSE(stored(1));
    EXPECT_FALSE(Row(client, 1)->user2 & ROWF_BODY);
    EXPECT_TRUE(stored(2)) << "only the chosen article";
}

TEST_F(Retrieval, DecodingSeveralArticlesStartsOneDecodeJob)
{
    ThreeBinaries();
    HWND client = Open(key_, 3);
    ASSERT_NE(client, NULLHANDLE);
    // Cleared after the window is open, so that the count covers this command alone.
    StoreFake.jobCount = 0;
    Select(client, 3);
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 7), 1);
    Command(client, 18011);
    EXPECT_EQ(StoreFake.jobCount, 1u);
    // Compared as a whole, so the job must carry no other flag.
    EXPECT_EQ(StoreFake.lastJobFlags, (ULONG)AJ_DECODE);
}

TEST_F(Retrieval, AGoneArticleOfALocalGroupIsFetchedFromTheChosenServer)
{
    const std::string saved = std::string(1, (char)255) + "Saved Messages";
    // In a news group an article marked as gone queues nothing; in a local group the user names a
    // server, so the retrieval is made all the same.
    MakeGroup(saved, {{1, "Kept one", "k1", "", HF_UNAVAILABLE}});
    HWND client = Open(saved, 1);
    ASSERT_NE(client, NULLHANDLE);
    auto second = [](HWND dlg, PVOID) {
        WinSendDlgItemMsg(dlg, DID_DOWNLOAD_SERVERS, LM_SELECTITEM, MPFROMLONG(1), MPFROMLONG(TRUE));
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
    };
    WinScriptDialog(DLG_DOWNLOAD_BODY, nullptr, 0, nullptr, second, nullptr, 1);
    Select(client, 1);
    Command(client, 18000);
    EXPECT_EQ(Retrievals(3), std::vector<ULONG>{1});
    EXPECT_TRUE(Retrievals(0).empty());
}

TEST_F(Retrieval, ASecondServerChoiceWhileOneIsOpenAnswersAtOnceAsCancelled)
{
    const std::string saved = std::string(1, (char)255) + "Saved Messages";
    MakeGroup(saved, {{1, "Kept one", "k1", ""}});
    HWND client = Open(saved, 1);
    ASSERT_NE(client, NULLHANDLE);
    // The start value 99 is neither a server used here nor the -1 for cancelled, so it would show
    // that the inner call never ran.
    struct Nested {
        HWND client;
        LONG inner = 99;
    } nested{client};
    auto choose = [](HWND dlg, PVOID user) {
        Nested *n = (Nested *)user;
        // Called from the script of the first dialog, so that one is certain to be open when the
        // second choice is asked for.
        n->inner = ChooseDownloadServer(n->client);
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
    };
    WinScriptDialog(DLG_DOWNLOAD_BODY, nullptr, 0, nullptr, choose, &nested, 1);
    SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}}; // pressed on the refused one: no effect
    WinScriptDialog(DLG_DOWNLOAD_BODY, nullptr, 1, ok, nullptr, nullptr, 1);
    // The outer dialog still returns its own choice: the refused inner call neither closed it nor
    // changed its answer.
    EXPECT_EQ(ChooseDownloadServer(client), 0) << "the first server listed";
    EXPECT_EQ(nested.inner, -1);
    EXPECT_EQ(Rec(client)->hwndServerDialog, NULLHANDLE);
}

} // namespace

TEST_F(Retrieval, RetrievingAPartOfAMultiPartPostDecodesItsWholeSetInOneRequest)
{
    // Part 1 alone would be decoded into a file cut short at its end: whichever part is
    // retrieved (Enter, Retrieve, a selection of them), the set goes as one decoding request.
    MakeGroup(key_, {{11, "pic.png (1/3)", "p1", ""}, {12, "pic.png (2/3)", "p2", ""}, {13, "pic.png (3/3)", "p3", ""},
                     {14, "notes", "n1", ""}});
    HWND client = Open(key_, 4);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
    // Each part is tried alone, then all three together: starting from the middle or the end must
    // still yield the full set, and three chosen parts must not yield three requests.
    const std::vector<std::vector<ULONG>> choices = {{11}, {12}, {13}, {11, 12, 13}};
    for (const auto &chosen : choices) {
        Select(client, chosen[0]);
        for (size_t i = 1; i < chosen.size(); i++)
            AddTreeSelection(Rec(client)->hwndTree, Row(client, chosen[i]), 1);
        Command(client, 18000);
        ASSERT_TRUE(PumpUntil(WaitIdle));
        EXPECT_EQ(DecodeRequests(server), (std::vector<std::vector<ULONG>>{{11, 12, 13}})) << chosen[0];
        EXPECT_TRUE(Retrievals(server).empty()) << chosen[0];
        // Asked again while it waits: nothing more.
        Command(client, 18000);
        ASSERT_TRUE(PumpUntil(WaitIdle));
        EXPECT_EQ(DecodeRequests(server).size(), 1u) << chosen[0];
        // The queue is emptied between the choices. Otherwise the waiting set would count as
        // already queued, and the next choice would pass without doing anything.
        for (LONG k = 0; k < TASK_KINDS; ++k)
            for (TaskRecord *t : QueuedTasks(server, k))
                RemoveTask(QueryProcessManagerState(), t);
        ASSERT_TRUE(DecodeRequests(server).empty());
    }
    // An article without a part counter is retrieved as before.
    Select(client, 14);
    Command(client, 18000);
    EXPECT_EQ(Retrievals(server), std::vector<ULONG>{14});
}

TEST_F(Retrieval, WhereTheGroupDoesNotDecodeAPartIsRetrievedAlone)
{
    MakeGroup(key_, {{11, "pic.png (1/3)", "p1", ""}, {12, "pic.png (2/3)", "p2", ""}, {13, "pic.png (3/3)", "p3", ""}});
    GroupHeaderData *d = LockPumping(key_);
    ASSERT_NE(d, nullptr);
    // The group's own options apply only when this default flag is off, so setting the option bit
    // alone would not be enough.
    d->info.otherUseDefaults = 0;
    d->info.options |= GROUPOPT_NO_DECODE;
    UnlockHeaderData(d, __LINE__, __FILE__);
    HWND client = Open(key_, 3);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
    Select(client, 12);
    Command(client, 18000);
    ASSERT_TRUE(PumpUntil(WaitIdle));
    // Article 12 goes as a plain retrieval, without parts 11 and 13, because gathering the set
    // serves decoding.
    EXPECT_EQ(Retrievals(server), std::vector<ULONG>{12});
    EXPECT_TRUE(DecodeRequests(server).empty());
}
