/* The saved task queue: its bytes, the round trip by each policy, what is never saved, and a
 * damaged file that is reported and left as it is. */
#include "pcsmgrtest.h"

namespace {
// The key is one leading byte and then the group's name. The literal is joined from two pieces
// because a hex escape takes every hex digit behind it, so the c of "comp" would become part of
// "\x01c".
const std::string G1 = std::string("\x01") + "comp.lang.c";
const std::string G2 = std::string("\x03") + "alt.binaries.x";

// Low byte first, whatever the host's own byte order: 501 is 0x1F5 and gives F5 01 00 00.
std::vector<BYTE> U32Bytes(ULONG v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }
void Append(std::vector<BYTE> &out, const std::vector<BYTE> &more) { out.insert(out.end(), more.begin(), more.end()); }
}  // namespace

class OfflineTest : public PcsTest {
public:
    void SetUp() override
    {
        PcsTest::SetUp();
        AddListedGroup("comp.lang.c"); /* so that NEWGROUPS stays NEWGROUPS */
        // Policy 0 saves and loads without a question, so the tests that don't set a policy never
        // depend on a scripted box answer.
        Globals.queueSavePolicy = 0;
        Globals.queueLoadPolicy = 0;
    }
    /* A queue of every kind of saved task, a post and a mail that are not saved, and (when asked)
     * a retrieval running on a connection. */
    void QueueEverything(bool running)
    {
        ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
        ASSERT_EQ(AddGroupTask(213, 3, G2), 1u);
        ASSERT_EQ(ProcessMgrAddCommand(231, 0, nullptr, 0, 0), 1u);
        ASSERT_EQ(AddGroupTask(16004, 3, G1), 1u);
        auto cancel = Cancel("my old post", "comp.lang.c");
        ASSERT_EQ(ProcessMgrAddCommand(16007, 0, cancel.data(), CANCEL_PARAM_SIZE, 0), 1u);
        // Decode 1 sends this retrieval to server 3's binary queue. The one below has decode 0 and
        // joins the article queue of server 0, behind the 211.
        ArticleRequest three = Request(G2, {101, 102, 103}, 1);
        ASSERT_EQ(ProcessMgrAddCommand(501, 3, &three, sizeof three, 0), 1u);
        auto post = PostParam(0, "a post");
        ASSERT_EQ(ProcessMgrAddCommand(600, 0, post.data(), POST_TASK_PARAM_SIZE, 0), 1u);
        std::vector<BYTE> mail(MAIL_TASK_PARAM_SIZE, 0);
        ASSERT_EQ(ProcessMgrAddCommand(16003, 14, mail.data(), MAIL_TASK_PARAM_SIZE, 0), 1u);
        ArticleRequest one = Request(G1, {7}, 0);
        ASSERT_EQ(ProcessMgrAddCommand(501, 0, &one, sizeof one, 0), 1u);
        if (!running)
            return;
        running_ = AllocConnectionSlot(State(), 0, KIND_ARTICLE);
        ASSERT_NE(running_, nullptr);
        /* The connection takes the article queue's head: the 211, then the retrieval. */
        DosPostEventSem(running_->nextEvent);
        TaskRecord *first = GetNextTask(running_);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->command, 211);
        // The 211 must be the slot's current task and be finished through ProcessMgrReady before
        // the second take. That take then gets the retrieval queued behind it, which stays
        // current, so a save meets a running task that has a parameter.
        running_->current = first;
        ProcessMgrReady(running_, 1);
        running_->current = GetNextTask(running_);
        ASSERT_NE(running_->current, nullptr);
        ASSERT_EQ(running_->current->command, 501);
    }
    void TearDown() override
    {
        // The slot is given back while its manager still exists, so before the base class takes
        // that down. A test that frees the slot itself has to set running_ to nullptr, or it would
        // be freed twice here.
        if (running_) {
            ProcessMgrReady(running_, 1);
            FreeConnectionSlot(running_);
        }
        PcsTest::TearDown();
    }
    ConnectionSlot *running_ = nullptr;
};

TEST_F(OfflineTest, TheFileHoldsTheQueuedTasksThenTheRunningOnesAndNoPostsOrMails)
{
    ArticleRequest one = Request(G1, {7}, 0);
    ASSERT_EQ(AddGroupTask(211, 3, G2), 1u);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &one, sizeof one, 0), 1u);
    ConnectionSlot *slot = AllocConnectionSlot(State(), 0, KIND_ARTICLE);
    ASSERT_NE(slot, nullptr);
    DosPostEventSem(slot->nextEvent);
    // The slot belongs to server 0, so it takes the 501 and passes over the 211 of server 3,
    // although that was queued first.
    slot->current = GetNextTask(slot);
    ASSERT_NE(slot->current, nullptr);
    // Queued last but expected first in the file: the tasks are added as 211, 501, 500 and saved
    // as 500, 211, 501.
    ASSERT_EQ(AddGroupTask(500, 0, G1), 1u);
    auto post = PostParam(0, "a post");
    ASSERT_EQ(ProcessMgrAddCommand(600, 0, post.data(), POST_TASK_PARAM_SIZE, 0), 1u);
    ASSERT_EQ(ProcessMgrSave(0), (ULONG)MBID_YES);

    /* Server 0's 500 first (queues in server order), then 3's 211, then the running retrieval. */
    std::vector<BYTE> want = U32Bytes(3);
    Append(want, U32Bytes(500));
    want.push_back(0);
    Append(want, U32Bytes((ULONG)G1.size() + 1));
    want.insert(want.end(), G1.begin(), G1.end());
    want.push_back(0);
    Append(want, U32Bytes(211));
    want.push_back(3);
    Append(want, U32Bytes((ULONG)G2.size() + 1));
    want.insert(want.end(), G2.begin(), G2.end());
    want.push_back(0);
    Append(want, U32Bytes(501));
    want.push_back(0);
    // The size field of a retrieval covers the fixed request block only. The part block and the
    // part's location list follow it uncounted, so a reader has to take their lengths from the
    // request itself.
    Append(want, U32Bytes(ARTICLE_REQUEST_SIZE));
    const ArticleRequest *req = static_cast<const ArticleRequest *>(slot->current->param);
    std::vector<BYTE> block(ARTICLE_REQUEST_SIZE), part(ARTICLE_REQUEST_PART_SIZE);
    ArticleRequestToBytes(req, block.data());
    ArticleRequestPartToBytes(&req->parts[0], part.data());
    Append(want, block);
    Append(want, part);
    want.insert(want.end(), req->parts[0].locations, req->parts[0].locations + req->parts[0].locationsLength);
    EXPECT_EQ(ReadBytes(OFFLINE_FILE), want);

    /* Loaded again, the running retrieval waits at the tail of its queue. */
    ProcessMgrReady(slot, 1);
    FreeConnectionSlot(slot);
    // A new manager stands for the next program start. What its queues hold after the load comes
    // from the file and not from the tasks queued above.
    ProcessMgrDestroy();
    InitPcsMgr();
    ProcessMgrCreate();
    EXPECT_EQ(ProcessMgrLoad(), 3u);
    EXPECT_EQ(Commands(0, KIND_ARTICLE), (std::vector<LONG>{500, 501}));
    EXPECT_EQ(Commands(3, KIND_ARTICLE), (std::vector<LONG>{211}));
}

TEST_F(OfflineTest, SavedTasksComeBackAndSaveToTheSameBytes)
{
    QueueEverything(false);
    ASSERT_EQ(ProcessMgrSave(0), (ULONG)MBID_YES);
    auto saved = ReadBytes(OFFLINE_FILE);
    // Stops the test before the count is read from a file that has no records or is missing.
    ASSERT_GT(saved.size(), 4u);
    EXPECT_EQ(U32(saved, 0), 7u); /* 211, 231, 16007, 213, 16004 and two retrievals; no post, no mail */

    ProcessMgrDestroy();
    InitPcsMgr();
    ProcessMgrCreate();
    EXPECT_EQ(ProcessMgrLoad(), 7u);
    // A load that succeeds uses the file up, so the same tasks can't be loaded a second time at
    // the next start.
    EXPECT_FALSE(std::filesystem::exists(OFFLINE_FILE));
    EXPECT_EQ(Commands(0, KIND_ARTICLE), (std::vector<LONG>{211, 501}));
    EXPECT_EQ(Commands(3, KIND_ARTICLE), (std::vector<LONG>{213, 16004}));
    /* The retrieval of three has its three lists, each ended by a NUL of its own. */
    auto binary = QueuedTasks(3, KIND_BINARY);
    ASSERT_EQ(binary.size(), 1u);
    const ArticleRequest *req = static_cast<const ArticleRequest *>(binary[0]->param);
    ASSERT_EQ(req->partCount, 3);
    for (LONG i = 0; i < 3; ++i) {
        EXPECT_EQ(req->parts[i].number, 101u + (ULONG)i);
        // The byte just behind the counted length has to be there and be zero; locationsLength
        // does not include it.
        EXPECT_EQ(req->parts[i].locations[req->parts[i].locationsLength], 0);
        EXPECT_TRUE(ArticleListContains(G2.c_str(), 101 + i, req->parts[i].locations, req->parts[i].locationsLength));
    }
    /* Saving what came back writes the same bytes. */
    ASSERT_EQ(ProcessMgrSave(0), (ULONG)MBID_YES);
    // Equal bytes mean that the order of the queues, the servers and every saved parameter
    // survived the trip, also for the tasks not looked at one by one above.
    EXPECT_EQ(ReadBytes(OFFLINE_FILE), saved);
}

TEST_F(OfflineTest, ThePoliciesDecideWhetherToSaveAskAndLoad)
{
    // ask is the argument of ProcessMgrSave and answer the button the recorded box returns. result
    // tells the caller whether to go on: No still gives MBID_YES, since only the queue is given
    // up, while Cancel comes back as itself.
    struct Case {
        ULONG policy, ask, answer;
        ULONG result;
        bool fileAfter; /* an old file existed before */
        bool written;
    } cases[] = {
        {1, 1, MBID_YES, MBID_YES, true, false},   /* never: nothing touched */
        {0, 1, MBID_YES, MBID_YES, true, true},    /* at shutdown: no question */
        {2, 1, MBID_YES, MBID_YES, true, true},    /* ask, Yes */
        {2, 1, MBID_NO, MBID_YES, false, false},   /* ask, No: the old file is deleted */
        {2, 1, MBID_CANCEL, MBID_CANCEL, true, false}, /* Cancel: the shutdown stops */
        {2, 0, MBID_NO, MBID_YES, true, true},     /* "Save Queue" never asks */
    };
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    for (const Case &c : cases) {
        // The old file is a bare count of zero, four bytes long, so its size tells it from a new
        // one. Saving the 211 gives 4 + 4 + 1 + 4 + 13 = 26 bytes, and only a file longer than
        // four bytes counts as written.
        WriteBytes(OFFLINE_FILE, {0, 0, 0, 0});
        Globals.queueSavePolicy = c.policy;
        RecordedBoxes().clear();
        BoxAnswer() = c.answer;
        EXPECT_EQ(ProcessMgrSave(c.ask), c.result) << c.policy << "/" << c.ask << "/" << c.answer;
        EXPECT_EQ(std::filesystem::exists(OFFLINE_FILE), c.fileAfter) << c.policy << "/" << c.ask;
        if (c.fileAfter) {
            EXPECT_EQ(ReadBytes(OFFLINE_FILE).size() > 4, c.written) << c.policy << "/" << c.ask;
        }
        // The question comes only when the policy is 2 and the caller lets it ask, and then just
        // once.
        EXPECT_EQ(RecordedBoxes().size(), (c.policy == 2 && c.ask == 1) ? 1u : 0u);
    }
    BoxAnswer() = MBID_OK;
}

TEST_F(OfflineTest, AQueueOfPostsAndMailsCountsAsEmpty)
{
    auto post = PostParam(0, "a post");
    ASSERT_EQ(ProcessMgrAddCommand(600, 0, post.data(), POST_TASK_PARAM_SIZE, 0), 1u);
    // Policy 2 with ask set would bring up the question for a queue worth saving. That no box
    // appears shows that the post was left out before the question was considered.
    Globals.queueSavePolicy = 2;
    EXPECT_EQ(ProcessMgrSave(1), (ULONG)MBID_YES);
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_FALSE(std::filesystem::exists(OFFLINE_FILE));
}

TEST_F(OfflineTest, LoadingFollowsItsPolicy)
{
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ASSERT_EQ(ProcessMgrSave(0), (ULONG)MBID_YES);
    auto saved = ReadBytes(OFFLINE_FILE);
    // queued is the number of tasks loaded, and kept tells whether the file is still there. Policy
    // 1 leaves the file for later, a No deletes it, and policy 0 loads without looking at the
    // answer.
    struct Case {
        ULONG policy, answer;
        ULONG queued;
        bool kept;
    } cases[] = {{1, MBID_YES, 0, true}, {2, MBID_NO, 0, false}, {2, MBID_YES, 1, false}, {0, MBID_NO, 1, false}};
    for (const Case &c : cases) {
        // Three of the cases remove the file, so each case starts from the saved bytes again. The
        // manager is made anew as well, or the 211 loaded by the third case would still be queued
        // in the fourth.
        WriteBytes(OFFLINE_FILE, saved);
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
        Globals.queueLoadPolicy = c.policy;
        BoxAnswer() = c.answer;
        EXPECT_EQ(ProcessMgrLoad(), c.queued) << c.policy << "/" << c.answer;
        EXPECT_EQ(TaskExists(211, 0, G1.c_str()), c.queued) << c.policy << "/" << c.answer;
        EXPECT_EQ(std::filesystem::exists(OFFLINE_FILE), c.kept) << c.policy << "/" << c.answer;
    }
    BoxAnswer() = MBID_OK;
}

TEST_F(OfflineTest, ADamagedFileIsReportedLoadsNothingAndIsKept)
{
    // With a retrieval running, the last record is the one of the running task, and its location
    // list ends the file. The first cut below falls there.
    QueueEverything(true);
    ASSERT_EQ(ProcessMgrSave(0), (ULONG)MBID_YES);
    const auto good = ReadBytes(OFFLINE_FILE);
    // The loop below destroys the manager this slot belongs to, so the slot is given back now and
    // not left to TearDown.
    ProcessMgrReady(running_, 1);
    FreeConnectionSlot(running_);
    running_ = nullptr;
    struct Case {
        const char *what;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"cut inside the last record", std::vector<BYTE>(good.begin(), good.end() - 3)});
    cases.push_back({"cut inside the count", std::vector<BYTE>(good.begin(), good.begin() + 2)});
    auto more = good;
    more[0] = 8; /* one record more than there are */
    cases.push_back({"count too large", more});
    auto trailing = good;
    trailing.push_back(0);
    cases.push_back({"bytes after the last record", trailing});
    auto size = good;
    // The count takes 4 bytes, the command 4 and the server 1, so the size field starts at offset
    // 9 and its high byte is at 12. With 0x7f there the size is at least 0x7f000000, about two
    // billion bytes.
    size[4 + 4 + 1 + 3] = 0x7f; /* the first record's parameter size */
    cases.push_back({"parameter beyond the file", size});
    auto unknown = good;
    // 999 is 0x03E7, low byte first. The two upper bytes of the command are zero already.
    unknown[4] = 0xE7; /* the first record's command becomes 999 */
    unknown[5] = 0x03;
    cases.push_back({"a task that is never saved", unknown});
    // The size says 12 and 12 bytes follow, so the record fits the file exactly and only the
    // missing NUL can give it away.
    std::vector<BYTE> unended = U32Bytes(1); /* all headers of a group key without its end */
    Append(unended, U32Bytes(211));
    unended.push_back(0);
    Append(unended, U32Bytes((ULONG)G1.size()));
    Append(unended, std::vector<BYTE>(G1.begin(), G1.end()));
    cases.push_back({"a group name without its end", unended});
    for (const Case &c : cases) {
        WriteBytes(OFFLINE_FILE, c.bytes);
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
        RecordedBoxes().clear();
        EXPECT_EQ(ProcessMgrLoad(), 0u) << c.what;
        EXPECT_EQ(ReadBytes(OFFLINE_FILE), c.bytes) << c.what;
        ASSERT_EQ(RecordedBoxes().size(), 1u) << c.what;
        EXPECT_NE(RecordedBoxes()[0].find("damaged"), std::string::npos) << c.what;
        // Nothing may stay behind from the whole records in front of the damage either: a load
        // takes the full file or no task at all.
        for (LONG s : {0, 3})
            for (LONG k = 0; k < TASK_KINDS; ++k)
                EXPECT_EQ(CountServerTasks(s, k), 0u) << c.what;
    }
}

TEST_F(OfflineTest, AListOfNewGroupsIsLoadedWithoutTheParameterBytesItsRecordCarries)
{
    // Command and server only. The loaded and the expected file share these five bytes and differ
    // in what follows: size 3 with three bytes in the one, size 0 in the other.
    std::vector<BYTE> record = U32Bytes(CMD_NEW_GROUPS);
    record.push_back(0);
    std::vector<BYTE> file = U32Bytes(1);
    Append(file, record);
    Append(file, U32Bytes(3));
    Append(file, {1, 2, 3});
    WriteBytes(OFFLINE_FILE, file);
    EXPECT_EQ(ProcessMgrLoad(), 1u);
    auto misc = QueuedTasks(0, KIND_MISC);
    ASSERT_EQ(misc.size(), 1u);
    EXPECT_EQ(misc[0]->command, CMD_NEW_GROUPS);
    // The three bytes are passed over to reach the end of the record, but they don't become the
    // task's parameter.
    EXPECT_EQ(misc[0]->param, nullptr);
    /* Saved again: the same task, with no parameter. */
    ASSERT_EQ(ProcessMgrSave(0), (ULONG)MBID_YES);
    std::vector<BYTE> expected = U32Bytes(1);
    Append(expected, record);
    Append(expected, U32Bytes(0));
    EXPECT_EQ(ReadBytes(OFFLINE_FILE), expected);
}
