/* The progress texts of the control panel and of the group windows. */
#include "pcsmgrtest.h"
#include "support/processcp.h"

#include "artwnd/artwnd.h"
#include "controls/statpanel.h"
#include "support/groupwindow.h"

#include <atomic>
#include <thread>

namespace {
const std::string G1 = std::string("\x01") + "comp.lang.c";

std::string MainText()
{
    // Both helpers give the builders a buffer larger than any text expected here, so the
    // comparisons see whole texts.
    char text[512];
    BuildMainTaskStatus(text, sizeof text);
    return text;
}
// With current at -1 the text is that of the group's tasks. The number of an article inside a
// queued or running retrieval gives the shorter text for that article.
std::string GroupText(const std::string &key, LONG current = -1, LONG server = 0)
{
    char text[512];
    BuildGroupTaskStatus(key.c_str(), server, current, text, sizeof text);
    return text;
}
}  // namespace

class ProgressTest : public PcsTest {
public:
    // The test plays the connection: it takes the head of the queue as the slot's current task and
    // then sets states and counts by hand. The slot is remembered so that TearDown gives it back.
    // current is null when the queue has no task to take.
    ConnectionSlot *Running(LONG kind, LONG server = 0)
    {
        ConnectionSlot *slot = AllocConnectionSlot(State(), server, kind);
        DosPostEventSem(slot->nextEvent);
        slot->current = GetNextTask(slot);
        slots_.push_back(slot);
        return slot;
    }
    // Needs a slot with a current task. The area starts zeroed and carries its own release
    // function, so whoever ends the task frees it with the delete that matches this new. requested
    // is -1 for a total not yet known; a zero would be shown as a real total.
    TaskWork *Work(ConnectionSlot *slot)
    {
        auto *w = new TaskWork{};
        w->release = [](TaskWork *p) { delete p; };
        w->requested = -1;
        slot->current->work = w;
        return w;
    }
    void TearDown() override
    {
        // Each task is ended, and its work area with it, before the slot is freed and the base
        // class takes the manager down.
        for (ConnectionSlot *s : slots_) {
            ProcessMgrReady(s, 1);
            FreeConnectionSlot(s);
        }
        PcsTest::TearDown();
    }
    std::vector<ConnectionSlot *> slots_;
};

TEST_F(ProgressTest, HeaderTasksShowTheirStepAndCounts)
{
    ASSERT_EQ(AddGroupTask(213, 0, G1), 1u);
    EXPECT_EQ(MainText(), "Retrieving new article headers (Queued)");
    EXPECT_EQ(GroupText(G1), "Retrieving new article headers (Queued)");
    EXPECT_EQ(GroupText(Key(1, "other")), "");
    ConnectionSlot *slot = Running(KIND_ARTICLE);
    ASSERT_NE(slot->current, nullptr);
    // A running task is no longer "Queued", and without a work area there are no counts to show,
    // so the text is empty.
    EXPECT_EQ(MainText(), ""); /* running without a work area yet */
    TaskWork *w = Work(slot);
    // The percentage uses the items received, the bracket the one now under way: 120 of 400 is 30%
    // and shows 121, and 1 of 3 is cut to 33% and shows 2. A total of -1 reads as waiting, and a
    // total of 0 must give 0% without a division.
    struct Case {
        LONG state, received, requested;
        const char *want;
    } cases[] = {
        {CSTATE_GROUP_NEW, 0, -1, "Retrieving new article headers (Sending GROUP command)"},
        {CSTATE_OVERVIEW, 0, -1, "Retrieving new article headers (Waiting for data)"},
        {CSTATE_OVERVIEW, 120, 400, "Retrieving new article headers (30% [121/400] headers retrieved)"},
        {CSTATE_XREF, 0, -1, "Retrieving XRef information (Waiting for data)"},
        {CSTATE_XREF, 1, 3, "Retrieving XRef information (33% [2/3] retrieved)"},
        {CSTATE_XHDR, 0, -1, "Retrieving XRef information (Sending XHDR command)"},
        {CSTATE_GROUP_ALL, 0, -1, ""}, /* the other command's GROUP state */
        {CSTATE_OVERVIEW, 0, 0, "Retrieving new article headers (0% [1/0] headers retrieved)"},
    };
    for (const Case &c : cases) {
        slot->state = c.state;
        w->received = c.received;
        w->requested = c.requested;
        EXPECT_EQ(MainText(), c.want) << c.state;
        EXPECT_EQ(GroupText(G1), c.want) << c.state;
    }
}

TEST_F(ProgressTest, PostsAndMailsShowTheirBytesInKilobytes)
{
    auto post = PostParam(0, "Hello");
    ASSERT_EQ(ProcessMgrAddCommand(600, 0, post.data(), POST_TASK_PARAM_SIZE, 0), 1u);
    EXPECT_EQ(MainText(), "Posting article \"Hello\" (Queued)");
    ConnectionSlot *slot = Running(KIND_POST);
    // Unlike the header and retrieval tasks, a taken post already has its work area, so Work() is
    // not called here; it would replace that area. The same goes for the mail below.
    auto *p = static_cast<PostProgress *>(slot->current->work);
    // A size of -1 means that the text has not been started, and sent at -1 that all of it is out
    // and the answer is awaited. The percentage comes from the bytes: 2048 of 5000 is 40%,
    // although the rounded-down 2K of 4K would suggest 50%.
    struct Case {
        LONG size, sent;
        const char *want;
    } cases[] = {{-1, 0, "Posting article \"Hello\" (Sending POST command)"},
                 {5000, -1, "Posting article \"Hello\" (Waiting for acknowledgement...)"},
                 {5000, 2048, "Posting article \"Hello\" ([40% [2K/4K])"},
                 {0, 0, "Posting article \"Hello\" ([0% [0K/0K])"}};
    for (const Case &c : cases) {
        p->size = c.size;
        p->sent = c.sent;
        EXPECT_EQ(MainText(), c.want);
    }

    std::vector<BYTE> mail(MAIL_TASK_PARAM_SIZE, 0);
    std::memcpy(mail.data() + MAIL_PARAM_SUBJECT, "Note", 4);
    ASSERT_EQ(ProcessMgrAddCommand(16003, 14, mail.data(), MAIL_TASK_PARAM_SIZE, 0), 1u);
    // The mail is only queued and the post is already running, yet the mail is shown.
    EXPECT_EQ(MainText(), "Posting article \"Note\" via SMTP (Queued)"); /* mail before post */
    ConnectionSlot *smtp = Running(KIND_MAIL, 14);
    auto *m = static_cast<MailProgress *>(smtp->current->work);
    // While the size is -1 the slot's state picks the text, and a state without a text of its own
    // gives an empty line. Once the size is known the counts decide, whatever the state.
    struct MailCase {
        LONG state, size, sent;
        const char *want;
    } mails[] = {{CSTATE_RCPT, -1, 0, "Posting article \"Note\" via SMTP (Sending RCPT command)"},
                 {CSTATE_MAIL, -1, 0, "Posting article \"Note\" via SMTP (Sending MAIL command)"},
                 {0, -1, 0, ""},
                 {0, 3072, -1, "Posting article \"Note\" via SMTP (Waiting for acknowledgement...)"},
                 {0, 3072, 1024, "Posting article \"Note\" via SMTP ([33% [1K/3K])"}};
    for (const MailCase &c : mails) {
        smtp->state = c.state;
        m->size = c.size;
        m->sent = c.sent;
        EXPECT_EQ(MainText(), c.want) << c.state;
    }
}

TEST_F(ProgressTest, TheControlPanelShowsGroupListsFirstAndConnectingBeforeAll)
{
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    auto post = PostParam(0, "Hello");
    ASSERT_EQ(ProcessMgrAddCommand(600, 0, post.data(), POST_TASK_PARAM_SIZE, 0), 1u);
    // The 211 was queued first, but a post comes before header tasks, and the list of groups added
    // next comes before the post.
    EXPECT_EQ(MainText(), "Posting article \"Hello\" (Queued)");
    ASSERT_EQ(ProcessMgrAddCommand(215, 3, nullptr, 0, 0), 1u);
    EXPECT_EQ(MainText(), "Retrieving all groups (Queued)");
    ConnectionSlot *slot = Running(KIND_MISC, 3);
    TaskWork *w = Work(slot);
    slot->state = CSTATE_LIST;
    // A group list has no known total, so the count is shown as it is, without a percentage and
    // without the one added for headers.
    w->received = 4200;
    EXPECT_EQ(MainText(), "Retrieving all groups (4200 groups received)");
    /* A connection being made, to any server, comes before every task, in every window. */
    ConnectionSlot *connecting = AllocConnectionSlot(State(), 3, KIND_ARTICLE);
    // This slot takes nothing from a queue; it is given a connecting task of its own. It belongs
    // to server 3, while the group text below is asked for server 0 and still shows it.
    ASSERT_NE(AddConnectingTask(connecting, 0, "Connecting"), nullptr);
    struct Case {
        LONG state;
        const char *want;
    } cases[] = {{CSTATE_LOOKUP, "Connecting to server... (Looking up address)"},
                 {CSTATE_CONNECT, "Connecting to server... (Issuing connect)"},
                 {CSTATE_GREETING, "Connecting to server... (Waiting for reply)"},
                 {7, "Connecting to server..."}};
    for (const Case &c : cases) {
        connecting->state = c.state;
        EXPECT_EQ(MainText(), c.want);
        EXPECT_EQ(GroupText(G1), c.want);
    }
    // The slot was not made by Running(), so TearDown does not know it and it has to be freed
    // here.
    FreeConnectionSlot(connecting);
}

TEST_F(ProgressTest, RetrievalsNameTheirArticleAndCountLines)
{
    std::string subject(40, 'x');
    subject.replace(0, 5, "Movie");
    ArticleRequest req = Request(G1, {5, 6}, 1);
    // Only the subject of the first part changes. Its list and its 100 lines stay, so the total
    // remains 100 + 200 = 300.
    SetArticleRequestPart(&req.parts[0], 5, req.parts[0].locations, req.parts[0].locationsLength, 100,
                          subject.c_str(), 1);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &req, sizeof req, 0), 1u);
    // The subject has 40 characters, so 32 of them and the dots are shown. "part 6" further down
    // is short enough to stay whole.
    const std::string name = subject.substr(0, 32) + "...";
    EXPECT_EQ(MainText(), "Decoding article \"" + name + "\" (Queued) ... (0% [0/300] total)");
    EXPECT_EQ(GroupText(G1, 6), "Decoding is queued... (0% [0/300] total)");
    /* An article not in the request: the group's tasks, the retrieval among them. */
    EXPECT_EQ(GroupText(G1, 7), "Decoding article \"" + name + "\" (Queued) ... (0% [0/300] total)");
    ConnectionSlot *slot = Running(KIND_BINARY);
    TaskWork *w = Work(slot);
    // Items count from 0, so this is article 6 with its 200 lines. 50 of them are 25%, and with
    // the 100 lines of article 5 the total is 150 of 300, or 50%.
    w->item = 1;
    w->received = 50;
    w->totalReceived = 150;
    EXPECT_EQ(MainText(), "Decoding article \"part 6\"... 25% [50/200] lines decoded (50% [150/300] total)");
    EXPECT_EQ(GroupText(G1, 6), "Decoding article... 25% [50/200] lines decoded (50% [150/300] total)");
    w->item = 9; /* kept within the items */
    EXPECT_EQ(MainText(), "Decoding article \"part 6\"... 25% [50/200] lines decoded (50% [150/300] total)");
}

// The article's name is cut after 32 whole characters, whatever their bytes.
TEST_F(ProgressTest, ARetrievalsArticleNameIsCutAfter32WholeCharacters)
{
    // Code page 1208 is UTF-8. A cut after 32 bytes would fall inside the fourth letter of the
    // third word; counted in characters it comes after the third letter of "naïve".
    ScopedProcessCodePage cp(1208);
    const std::string subject = "Grüße Καλημέρα Привет 漢字かな 😀 naïve café"; // 39 characters, 60 bytes
    ArticleRequest req = Request(G1, {5}, 1);
    SetArticleRequestPart(&req.parts[0], 5, req.parts[0].locations, req.parts[0].locationsLength, 100,
                          subject.c_str(), 1);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &req, sizeof req, 0), 1u);
    const std::string name = "Grüße Καλημέρα Привет 漢字かな 😀 naï...";
    EXPECT_EQ(MainText(), "Decoding article \"" + name + "\" (Queued) ... (0% [0/100] total)");
    // The item stays 0 from the zeroed work area, so the name and the 100 lines are those of the
    // request's only article.
    TaskWork *w = Work(Running(KIND_BINARY));
    w->received = 50;
    w->totalReceived = 50;
    EXPECT_EQ(MainText(), "Decoding article \"" + name + "\"... 50% [50/100] lines decoded (50% [50/100] total)");
}

TEST_F(ProgressTest, GroupWindowsShowTheirGroupsTasksInTheirOrder)
{
    /* The control panel's status line shows the main text (opened first: it sets up the queue). */
    Globals.firstRun = 0;
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    auto cancel = Cancel("Old news", "comp.lang.c");
    ASSERT_EQ(ProcessMgrAddCommand(16007, 0, cancel.data(), CANCEL_PARAM_SIZE, 0), 1u);
    ASSERT_EQ(AddGroupTask(16004, 0, G1), 1u);
    // A cancel carries no group key but a newsgroup name in its record, and that name matches it
    // to the window's group. The catch-up queued behind it is not shown yet.
    EXPECT_EQ(GroupText(G1), "Cancelling post \"Old news\" (Queued)");
    EXPECT_EQ(GroupText(Key(1, "other")), "");
    EXPECT_EQ(MainText(), "Catching up (Queued)"); /* the control panel shows no cancels */
    /* The window's own status line, for its current article only. */
    RealGroupWindow window(G1);
    ASSERT_TRUE(window.IsOpen());
    ArticleWndData *w = ArticleWndRecord(window.client());
    w->currentNumber = 3;
    // A marker text: it is still there after the update for article 4, which shows that an update
    // for an article other than the current one writes nothing.
    SetPanelText(w->hwndStatus, "before");
    auto statusLine = [&] { return std::string(((BoxPanelInfo *)WinQueryWindowPtr(w->hwndStatus, 0))->message); };
    UpdateGroupTaskStatus(window.client(), 4);
    EXPECT_EQ(statusLine(), "before");
    UpdateGroupTaskStatus(window.client(), 3);
    EXPECT_EQ(statusLine(), "Cancelling post \"Old news\" (Queued)");
    /* While a group data worker runs, the status line is the worker's. */
    SetControlPanelStatus("worker");
    // The flag only holds the task text back. Once it is 0 again, the next update writes over the
    // worker's text.
    GroupDataWorkerBusy = 1;
    UpdateMainTaskStatus();
    EXPECT_EQ(RealControlPanel::StatusText(), "worker");
    GroupDataWorkerBusy = 0;
    UpdateMainTaskStatus();
    EXPECT_EQ(RealControlPanel::StatusText(), "Catching up (Queued)");
}

/* A connection refreshes every group window's status line (RefreshTaskStatus) at any moment, also
 * while a window is still making its children: it finds the status line made or not at all. */
TEST_F(ProgressTest, StatusRefreshesFromAConnectionWhileAGroupWindowOpensReachItsStatusLine)
{
    Globals.firstRun = 0;
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    // Gives every refresh a text to write, and the check at the end a known one to find.
    ASSERT_EQ(AddGroupTask(16004, 0, G1), 1u);
    /* The connection refreshes from the moment the window is in the table (before its children
     * are made), a bounded number of times. */
    std::atomic<bool> stop{false};
    // Started before the window exists, so that the refreshes can meet it half made. Both loops
    // look at stop, so the thread also ends when no window ever reaches the table, and the join
    // below can't wait for ever.
    std::thread connection([&] {
        HWND frames[8];
        while (!stop.load() && QueryArticleWindowFrames(frames, 8) == 0) {
        }
        for (int i = 0; i < 200 && !stop.load(); ++i)
            RefreshTaskStatus();
    });
    {
        RealGroupWindow window(G1);
        stop = true;
        // Joined before the first ASSERT: that one may leave the test, and destroying a thread
        // that is still joinable ends the whole program.
        connection.join();
        ASSERT_TRUE(window.IsOpen());
        ArticleWndData *w = ArticleWndRecord(window.client());
        // One more update after the connection has ended, so the text checked does not depend on
        // how far its refreshes came.
        UpdateGroupTaskStatus(window.client(), -1);
        EXPECT_EQ(std::string(((BoxPanelInfo *)WinQueryWindowPtr(w->hwndStatus, 0))->message), "Catching up (Queued)");
    }
}
