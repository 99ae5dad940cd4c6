/* The queue commands: moving tasks and their rows, moving a queued post to another server,
 * running tasks at once, killing all tasks of a server, going offline and cancelling one
 * article's retrieval. */
#include "viewtest.h"

namespace {
// The literal is in two parts because a hex escape takes in every hex digit that follows: in
// "\x01comp" the c would become part of the character's number.
const std::string G1 = std::string("\x01") + "comp.lang.c";

// Queues one news post for a single group and passes on the result of EnqueuePost, which the
// callers expect to be 0. The group count of 1 must match the rows of list.
LONG QueuePost(const char *file)
{
    char list[1][255] = {};
    std::strcpy(list[0], "comp.lang.c");
    StoredTime when{1, 2, 3, 4, 5, 124, 0, 0, 0};
    return EnqueuePost(file, "Subject here", "me@example.org", &when, 12, POST_KIND_NEWS, G1.c_str(), list, 1, "");
}
}  // namespace

// Keys reads the queue and ArticleRows reads the displayed tree, so comparing both with one list
// shows that a command kept the two in step.
class CommandTest : public ViewTest {
public:
    /* Four header tasks a, b, c, d on server 0. */
    void QueueFour()
    {
        // A failed assertion ends this helper but not the calling test, which would go on with
        // fewer than four tasks.
        for (const char *g : {"a", "b", "c", "d"})
            ASSERT_EQ(AddGroupTask(211, 0, Key(1, g)), 1u);
    }
    /* The article node's task rows, by their group. */
    static std::vector<std::string> ArticleRows()
    {
        std::vector<std::string> out;
        auto rows = Descriptions(0);
        // Row 0 is the node's own heading and an empty description ends its tasks. The group is
        // the text after the last space.
        for (size_t i = 1; i < rows.size() && !rows[i].empty(); ++i)
            out.push_back(rows[i].substr(rows[i].rfind(' ') + 1));
        return out;
    }
};

TEST_F(CommandTest, MovingATaskMovesItsRowAlike)
{
    // The index counts from 0 in the order a, b, c, d: moving index 3 to the top gives d, a, b, c.
    // Moving the head up or the tail down must leave the order alone.
    struct Case {
        void (*op)(ProcessManagerState *, struct _TreeItem *);
        const char *name;
        int index;
        std::vector<std::string> want;
    } cases[] = {
        {MoveTaskUp, "up", 2, {"a", "c", "b", "d"}},       {MoveTaskUp, "up the head", 0, {"a", "b", "c", "d"}},
        {MoveTaskDown, "down", 1, {"a", "c", "b", "d"}},   {MoveTaskDown, "down the tail", 3, {"a", "b", "c", "d"}},
        {MoveTaskToTop, "top", 3, {"d", "a", "b", "c"}},   {MoveTaskToTop, "top", 2, {"c", "a", "b", "d"}},
        {MoveTaskToBottom, "bottom", 0, {"b", "c", "d", "a"}},
    };
    for (const Case &c : cases) {
        // The manager is rebuilt for each case so that the moves do not add up and every index
        // refers to the order a, b, c, d.
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
        QueueFour();
        c.op(State(), QueuedTasks(0, KIND_ARTICLE)[c.index]->row);
        EXPECT_EQ(Keys(0, KIND_ARTICLE), c.want) << c.name << " " << c.index;
        EXPECT_EQ(ArticleRows(), c.want) << c.name << " " << c.index;
    }
}

TEST_F(CommandTest, ARunningTaskIsNotMoved)
{
    QueueFour();
    ConnectionSlot *slot = AllocConnectionSlot(State(), 0, KIND_ARTICLE);
    DosPostEventSem(slot->nextEvent);
    // Taking the task removes a from the queue while its row stays in the tree, which is why the
    // two expected lists below differ.
    slot->current = GetNextTask(slot); /* a */
    MoveTaskToBottom(State(), slot->current->row);
    MoveTaskDown(State(), slot->current->row);
    EXPECT_EQ(Keys(0, KIND_ARTICLE), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(ArticleRows(), (std::vector<std::string>{"a", "b", "c", "d"}));
    ProcessMgrReady(slot, 1);
    FreeConnectionSlot(slot);
}

TEST_F(CommandTest, AQueuedPostMovesToAnotherServerAndOtherRowsStay)
{
    ASSERT_EQ(QueuePost("00000001.PQ"), 0);
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    TaskRecord *post = QueuedTasks(0, KIND_POST).at(0);
    TaskRecord *header = QueuedTasks(0, KIND_ARTICLE).at(0);
    // A header task's row comes first to show that the command leaves anything but a post where it
    // is.
    TransferPostTask(header->row, 3);
    TransferPostTask(post->row, 3);
    EXPECT_EQ(Commands(0, KIND_POST), std::vector<LONG>{});
    EXPECT_EQ(Commands(3, KIND_POST), std::vector<LONG>{600});
    EXPECT_EQ(Commands(0, KIND_ARTICLE), std::vector<LONG>{211});
    // The heading is at 7 here but at 6 on server 3, because the header task left on server 0
    // takes up one row above it.
    EXPECT_EQ(Descriptions(0).at(7), "Post Queue (0 tasks)");
    EXPECT_EQ(Descriptions(0).size(), 9u);
    EXPECT_EQ(Descriptions(3).at(6), "Post Queue (1 task)");
    EXPECT_EQ(Descriptions(3).at(7), "Posting article \"Subject here\"");
    // The move must reach the post queue file too: the 32-bit value at byte 12 becomes the new
    // server's number.
    EXPECT_EQ(U32(ReadBytes(POST_QUEUE_FILE), 4 + 8), 3u);
}

// The first case prepares the answer No but does not turn the question on, so the tasks must go
// without a box. The post has to stay in all three cases, even after Yes.
TEST_F(CommandTest, KillAllKillsAServersTasksButItsPostsAfterAskingWhenAsked)
{
    struct Case {
        UCHAR confirm;
        ULONG answer;
        bool killed;
    } cases[] = {{0, MBID_NO, true}, {0x10, MBID_NO, false}, {0x10, MBID_YES, true}};
    for (const Case &c : cases) {
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
        // Posts are also kept in a file, so rebuilding the manager is not enough to start the case
        // with an empty post queue.
        ResetPostQueue();
        ASSERT_EQ(QueuePost("00000001.PQ"), 0);
        ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
        ASSERT_EQ(AddGroupTask(213, 0, Key(1, "b")), 1u);
        // KillAllServerTasks takes no argument; the server it works on is the current one.
        CurrentServer = 0;
        Globals.confirmations[0] = c.confirm;
        BoxAnswer() = c.answer;
        // Boxes recorded by an earlier case would spoil the count and the text at index 0.
        RecordedBoxes().clear();
        KillAllServerTasks();
        EXPECT_EQ(RecordedBoxes().size(), c.confirm ? 1u : 0u);
        if (c.confirm) {
            EXPECT_EQ(RecordedBoxes()[0], "Are you sure you want to kill all tasks on server \"News One\"?");
        }
        EXPECT_EQ(CountServerTasks(0, KIND_ARTICLE), c.killed ? 0u : 2u);
        EXPECT_EQ(Commands(0, KIND_POST), std::vector<LONG>{600});
    }
    BoxAnswer() = MBID_OK;
}

TEST_F(CommandTest, GoingOfflineWithoutConnectionsAsksNothing)
{
    Globals.confirmations[0] = 0x02;
    ServerOnline[3] = 1;
    TerminateConnections(3, 1);
    EXPECT_EQ(ServerOnline[3], 0u);
    EXPECT_TRUE(RecordedBoxes().empty());
    // No worker is running, so the server was taken offline within the call itself.
    EXPECT_EQ(GroupDataWorkersRunning(), 0);
    /* With a connection open, the user is asked; Yes has the group data thread end the server's
     * connections and take it offline (the other server stays online). */
    ConnectionSlot *slot = AllocConnectionSlot(State(), 3, KIND_ARTICLE);
    // No must come before Yes: the slot is shared by both rounds, and the kill flag that Yes sets
    // is not cleared between them.
    for (ULONG answer : {MBID_NO, MBID_YES}) {
        BoxAnswer() = answer;
        RecordedBoxes().clear();
        ServerOnline[0] = ServerOnline[3] = 1;
        TerminateConnections(3, 1);
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        EXPECT_EQ(RecordedBoxes()[0], "Are you sure you want to terminate all connections to server \"News Four\"?");
        // After Yes the work is done on another thread, so the states can be read only once it has
        // ended.
        EXPECT_TRUE(WaitGroupDataThreads(60000));
        EXPECT_EQ(ServerOnline[3], answer == MBID_YES ? 0u : 1u);
        EXPECT_EQ((FlagBits(&slot->flags) & CONN_KILL) != 0, answer == MBID_YES);
        EXPECT_EQ(ServerOnline[0], 1u);
    }
    /* Shutdown and the automatic offline do not ask. */
    RecordedBoxes().clear();
    // Server -1 takes in all servers, so server 0 goes offline as well. The second argument of 0
    // suppresses the question although its confirmation bit is still set.
    TerminateConnections(-1, 0);
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_TRUE(WaitGroupDataThreads(60000));
    EXPECT_EQ(ServerOnline[0], 0u);
    BoxAnswer() = MBID_OK;
    FreeConnectionSlot(slot);
}

TEST_F(CommandTest, ExecuteNowGivesEachServerAConnectionForItsSelectedTasks)
{
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ASSERT_EQ(AddGroupTask(213, 0, Key(1, "b")), 1u);
    ASSERT_EQ(AddGroupTask(211, 3, G1), 1u);
    std::vector<BYTE> mail(MAIL_TASK_PARAM_SIZE, 0);
    ASSERT_EQ(ProcessMgrAddCommand(16003, 14, mail.data(), MAIL_TASK_PARAM_SIZE, 0), 1u);
    // The rows of server 0 are kept apart by one of server 3, so tasks must be grouped by server
    // and not merely by neighbouring rows.
    std::vector<TreeItem *> rows = {QueuedTasks(0, KIND_ARTICLE)[1]->row, QueuedTasks(3, KIND_ARTICLE)[0]->row,
                                    QueuedTasks(0, KIND_ARTICLE)[0]->row, QueuedTasks(14, KIND_MAIL)[0]->row};
    UseGreetingServer();
    // The result counts connections, not tasks: four rows give one connection for server 0 and one
    // for server 3.
    EXPECT_EQ(ExecuteTasksNow(State(), rows.data(), (LONG)rows.size()), 2u);
    /* Each connection, once ready, holds the rows of its own server's tasks. */
    auto ownCount = [](LONG server) {
        PcsLock lock; // the connections set up their lists under it
        for (auto &slot : QueryProcessManagerState()->slots)
            if (SlotInUse(&slot) && slot.server == server && slot.kind == KIND_MISC &&
                (FlagBits(&slot.flags) & CONN_OWN_LIST))
                return slot.ownCount;
        // No matching connection has its list yet; -1 keeps that apart from a list with no tasks.
        // The lock is released on each return, so the connections can get on between two polls.
        return (LONG)-1;
    };
    EXPECT_TRUE(WaitUntil([&] { return ownCount(0) == 2 && ownCount(3) == 1; }, 30));
    EXPECT_EQ(OpenedConnections(-1, -1), 2u);
    EXPECT_EQ(OpenedConnections(0, KIND_MISC), 1u);
    EXPECT_EQ(OpenedConnections(3, KIND_MISC), 1u);
    /* The mail task was not among them: it waits in its queue. */
    EXPECT_EQ(QueuedTasks(14, KIND_MAIL).size(), 1u);
}

TEST_F(CommandTest, CancellingAnArticleKillsTheRetrievalThatHoldsIt)
{
    ArticleRequest one = Request(G1, {5, 6}, 0);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &one, sizeof one, 0), 1u);
    ArticleRequest other = Request(G1, {9}, 0);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &other, sizeof other, 0), 1u);
    // Article 6 shares its request with article 5, and the whole request goes: 5 is no longer
    // queued afterwards, while the separate request for 9 remains.
    CancelArticleTask(G1.c_str(), 0, 6);
    auto left = QueuedTasks(0, KIND_ARTICLE);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(static_cast<ArticleRequest *>(left[0]->param)->parts[0].number, 9u);
    EXPECT_EQ(QueryArticleQueueState(G1.c_str(), 0, 5), 0u);
    EXPECT_EQ(QueryArticleQueueState(G1.c_str(), 0, 9), 8u);
}
