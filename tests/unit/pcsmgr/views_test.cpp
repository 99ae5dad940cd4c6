/* The Queue Manager and Connections Manager trees: which exist, their nodes and placeholders,
 * where task rows stand, the Active column's pictures (queued pair, running animation), and a
 * picture of both with queued and running tasks. */
#include "viewtest.h"

#include <future>
#include <thread>

#include "support/pictures.h"

namespace {
// The prefix is a literal of its own because a hex escape takes every hex digit after it: written
// as one literal, "\x01comp" would begin with the escape \x01c.
const std::string G1 = std::string("\x01") + "comp.lang.c";
}

TEST_F(ViewTest, TreesExistForDefinedServersAndTheMailServer)
{
    // SetUp names servers 0 and 3, and 14 is the mail server. Comparing both ways also proves that
    // no other server below TASK_SERVERS has a tree.
    for (LONG s = 0; s < TASK_SERVERS; ++s)
        EXPECT_EQ(QueueTree(s) != 0, s == 0 || s == 3 || s == 14) << s;
    // The handle is kept to show that a second CreateServerWindows adds the trees of the newly
    // defined server 5 and leaves server 0's tree as it was, rather than making it again.
    HWND before = QueueTree(0);
    Servers[5].flags = SERVER_DEFINED;
    CreateServerWindows();
    EXPECT_NE(QueueTree(5), 0u);
    EXPECT_NE(ConnectionTree(5), 0u);
    EXPECT_EQ(QueueTree(0), before);
    EXPECT_EQ(QueueTree(6), 0u);
    /* The columns, as the view sets them. */
    TreeInfo *info = Info(QueueTree(0));
    // The count is asserted first, since the checks below index the column array.
    ASSERT_EQ(info->columnCount, 3);
    EXPECT_STREQ(info->columns[0].title, "Active");
    EXPECT_EQ(info->columns[1].dataLength, 257);
    EXPECT_TRUE(info->columns[1].flags & TCF_TREE);
    EXPECT_EQ(info->columns[2].dataLength, 82);
    ASSERT_EQ(Info(ConnectionTree(0))->columnCount, 2);
    EXPECT_STREQ(Info(ConnectionTree(0))->columns[1].title, "Limited To");
}

TEST_F(ViewTest, TasksStandBetweenTheirNodeAndItsPlaceholder)
{
    // Each of the four nodes is followed at once by its placeholder, a row with an empty
    // description, so a server without tasks shows eight rows.
    std::vector<std::string> empty = {"Article Activities (0 tasks)", "", "Binary Activities (0 tasks)", "",
                                      "Miscellaneous Activities (0 tasks)", "", "Post Queue (0 tasks)", ""};
    EXPECT_EQ(Descriptions(0), empty);
    auto rows = QueueRows(0);
    // Both flags are masked and then compared, so the second check also proves that a placeholder
    // is not underlined, which is what tells it from a node.
    EXPECT_EQ(rows[0].flags & (TIF_NOSELECT | TIF_UNDERLINE), TIF_NOSELECT | TIF_UNDERLINE);
    EXPECT_EQ(rows[1].flags & (TIF_NOSELECT | TIF_UNDERLINE), TIF_NOSELECT);

    ASSERT_EQ(ProcessMgrAddCommand(215, 0, nullptr, 0, 0), 1u);
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    // PMA_FRONT puts this task ahead of the one added before it, so alt.first is expected above
    // comp.lang.c although it came later.
    ASSERT_EQ(AddGroupTask(211, 0, Key(1, "alt.first"), PMA_FRONT), 1u);
    // A task goes in just above the placeholder of its own node, and the node's count follows,
    // with "task" in the singular for exactly one.
    std::vector<std::string> want = {"Article Activities (2 tasks)",
                                     "Retrieving headers for alt.first",
                                     "Retrieving headers for comp.lang.c",
                                     "",
                                     "Binary Activities (0 tasks)",
                                     "",
                                     "Miscellaneous Activities (1 task)",
                                     "Retrieving all groups",
                                     "",
                                     "Post Queue (0 tasks)",
                                     ""};
    EXPECT_EQ(Descriptions(0), want);
    EXPECT_EQ(QueueRows(0)[1].status, "Queued");

    /* The mail server: one node and its placeholder; a mail stands between them. */
    EXPECT_EQ(Descriptions(14), (std::vector<std::string>{"Post Queue (0 tasks)", ""}));
    // The buffer is zeroed, so the two bytes copied into the subject field are followed by a
    // terminator.
    std::vector<BYTE> mail(MAIL_TASK_PARAM_SIZE, 0);
    std::memcpy(mail.data() + MAIL_PARAM_SUBJECT, "Hi", 2);
    ASSERT_EQ(ProcessMgrAddCommand(16003, 14, mail.data(), MAIL_TASK_PARAM_SIZE, 0), 1u);
    EXPECT_EQ(Descriptions(14),
              (std::vector<std::string>{"Post Queue (1 task)", "Posting article \"Hi\" via SMTP", ""}));
}

TEST_F(ViewTest, ADecodeRequestShowsOneRowPerArticleUnderItsOwn)
{
    // The window must be open and recording before the request is added, or the notes checked
    // below would be missed.
    RealGroupWindow window(G1);
    ASSERT_TRUE(window.IsOpen());
    window.RecordMessages(WM_ARTICLEQUEUED, WM_ARTICLEUNQUEUED);
    ArticleRequest req = Request(G1, {11, 12, 13}, 1);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &req, sizeof req, 0), 1u);
    TaskRecord *task = QueuedTasks(0, KIND_BINARY).at(0);
    ASSERT_NE(task->row, nullptr);
    // QueueRows returns just the rows in the display chain, so the task is expanded first to bring
    // its article rows into it.
    ExpandTreeItem(QueueTree(0), nullptr, task->row, 0);
    auto rows = QueueRows(0);
    // Four nodes, four placeholders, the task and its three articles make 12 rows. The articles
    // have 100, 200 and 300 lines, hence the 600 in the task's own row.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[2].description, "Binary Activities (1 task)");
    EXPECT_EQ(rows[3].description, "Decoding article part 11");
    EXPECT_EQ(rows[3].status, "0% [0/600] lines decoded (Queued)");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[4 + i].description, "part " + std::to_string(11 + i));
        EXPECT_EQ(rows[4 + i].status, "0% [0/" + std::to_string(100 * (i + 1)) + "] lines decoded (Queued)");
        EXPECT_EQ(rows[4 + i].level, rows[3].level + 1);
    }
    EXPECT_EQ(rows[7].description, "");
    /* The group's window hears of each queued article. */
    auto notes = window.Notes();
    // One note for each article and none for the task as a whole.
    ASSERT_EQ(notes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notes[i].msg, (ULONG)WM_ARTICLEQUEUED);
        EXPECT_EQ(notes[i].number, 11u + i);
    }
    /* Requeued after a lost connection, the rows read as queued again. */
    ConnectionSlot *slot = AllocConnectionSlot(State(), 0, KIND_BINARY);
    // The event is posted before the task is asked for, so that a wait on it cannot hold up the
    // test's only thread.
    DosPostEventSem(slot->nextEvent);
    slot->current = GetNextTask(slot);
    ASSERT_EQ(slot->current, task);
    SetTaskRowStatus(task, "50% [300/600] lines decoded");
    EXPECT_EQ(QueueRows(0)[3].status, "50% [300/600] lines decoded");
    // The slot lets go of the task before it is requeued, so the task is not both waiting in the
    // queue and current on a connection.
    slot->current = nullptr;
    RequeueTask(State(), task);
    EXPECT_EQ(QueueRows(0)[3].status, "0% [0/600] lines decoded (Queued)");
    FreeConnectionSlot(slot);
}

TEST_F(ViewTest, AConnectionWithItsOwnListServesTheTasksLeftThenEnds)
{
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ASSERT_EQ(AddGroupTask(211, 0, Key(1, "b")), 1u);
    ASSERT_EQ(ProcessMgrAddCommand(215, 0, nullptr, 0, 0), 1u);
    auto article = QueuedTasks(0, KIND_ARTICLE);
    auto misc = QueuedTasks(0, KIND_MISC);
    // The list is allocated on the heap and left with the slot once it is stored in ownList; the
    // test does not free it.
    auto *list = static_cast<ULONG *>(calloc(3, sizeof(ULONG)));
    list[0] = article[0]->id;
    list[1] = article[1]->id;
    list[2] = misc[0]->id;
    // The second task is killed after its id went into the list, so the list names a task that no
    // longer exists. GetNextTask has to pass over it and go on to the third.
    KillTaskByItem(State(), article[1]->row);
    // The slot is of the miscellaneous kind, yet its list begins with an article task: with
    // CONN_OWN_LIST set, the list decides what is served, not the kind.
    ConnectionSlot *slot = AllocConnectionSlot(State(), 0, KIND_MISC);
    slot->ownList = list;
    slot->ownCount = 3;
    slot->flags |= CONN_OWN_LIST;
    AddConnectionRow(slot, "Idle", "Miscellaneous");
    std::vector<LONG> served;
    DosPostEventSem(slot->nextEvent);
    // ProcessMgrReady finishes the current task before the next one is asked for. The loop ends
    // when GetNextTask finds nothing left in the list.
    while ((slot->current = GetNextTask(slot)) != nullptr) {
        served.push_back(slot->current->command);
        ProcessMgrReady(slot, 1);
    }
    EXPECT_EQ(served, (std::vector<LONG>{211, 215}));
    // Using up its own list marks the connection to end, instead of leaving it idle for further
    // tasks.
    EXPECT_TRUE(FlagBits(&slot->flags) & CONN_KILL);
    EXPECT_EQ(CountServerTasks(0, KIND_ARTICLE) + CountServerTasks(0, KIND_MISC), 0u);
    FreeConnectionSlot(slot);
}

// "Execute now" keeps its tasks by id: a task that ended while its connection opened is not
// found again in the record a new task took (here another server's), and a task of another
// server is never run on this server's connection.
TEST_F(ViewTest, AnOwnListRunsNeitherATaskThatTookAnEndedOnesRecordNorAnotherServersTask)
{
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    TaskRecord *ended = QueuedTasks(0, KIND_ARTICLE)[0];
    const ULONG endedId = ended->id;
    // The id is saved before this call because the record is free afterwards, and the next task
    // added may take it over.
    KillTaskByItem(State(), ended->row);
    ASSERT_EQ(AddGroupTask(211, 3, Key(1, "b")), 1u);
    TaskRecord *other = QueuedTasks(3, KIND_ARTICLE)[0];
    // The rest of the test depends on this reuse: with a fresh record, a lookup that held on to
    // the pointer instead of the id would go unnoticed.
    ASSERT_EQ(other, ended) << "the freed record is given to the next task";
    EXPECT_EQ(FindTaskById(State(), endedId, nullptr), nullptr);
    EXPECT_EQ(FindTaskById(State(), other->id, nullptr), other);
    // The first id belongs to no task any more; the second belongs to a living task, but of server
    // 3, while the slot is for server 0. Both must yield nothing.
    for (ULONG id : {endedId, other->id}) {
        auto *list = static_cast<ULONG *>(calloc(1, sizeof(ULONG)));
        list[0] = id;
        ConnectionSlot *slot = AllocConnectionSlot(State(), 0, KIND_MISC);
        slot->ownList = list;
        slot->ownCount = 1;
        slot->flags |= CONN_OWN_LIST;
        DosPostEventSem(slot->nextEvent);
        EXPECT_EQ(GetNextTask(slot), nullptr);
        FreeConnectionSlot(slot);
    }
    // The refused task must still be waiting in its own server's queue, neither taken nor dropped.
    ASSERT_EQ(QueuedTasks(3, KIND_ARTICLE).size(), 1u);
    EXPECT_EQ(QueuedTasks(3, KIND_ARTICLE)[0], other);
}

TEST_F(ViewTest, TheActiveColumnShowsTheQueuedPairAndTheRunningTasksAnimationFrame)
{
    const ArticleIconSet *icons = ArticleIcons();
    // Without loaded pictures the handles would be zero, and the comparisons below could match
    // without showing anything.
    ASSERT_NE(icons->queued[0], 0u);
    using Pair = std::pair<ULONG, ULONG>;
    auto active = [](const TaskRecord *t) {
        auto *d = reinterpret_cast<const QueueRowData *>(t->row->data);
        return Pair{d->bitmap, d->mask};
    };
    auto frame = [&](ULONG phase) { return Pair{icons->running[phase], icons->runningSecond[phase]}; };
    const Pair queued{icons->queued[0], icons->queued[1]};
    // Neighbouring frames must differ, or a row that never moved on would pass the checks after
    // each tick.
    ASSERT_NE(frame(0), frame(1));
    ASSERT_NE(frame(1), frame(2));

    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ASSERT_EQ(AddGroupTask(213, 0, Key(1, "alt.test")), 1u);
    TaskRecord *first = QueuedTasks(0, KIND_ARTICLE).at(0), *second = QueuedTasks(0, KIND_ARTICLE).at(1);
    EXPECT_EQ(active(first), queued);
    EXPECT_EQ(active(second), queued);
    /* Node rows and placeholders have no picture. */
    for (TreeItem *p = Info(QueueTree(0))->head; p; p = p->next) {
        if (p->flags & 0x10) {
            EXPECT_EQ(reinterpret_cast<const QueueRowData *>(p->data)->bitmap, 0u);
        }
    }

    // Nothing is running yet, so this tick just sets the current phase to 0, the frame expected of
    // the task taken next.
    AnimateRunningTasks(0);
    ConnectionSlot *slot = AllocConnectionSlot(State(), 0, KIND_ARTICLE);
    DosPostEventSem(slot->nextEvent);
    slot->current = GetNextTask(slot);
    ASSERT_EQ(slot->current, first);
    EXPECT_EQ(active(first), frame(0));
    /* Each tick moves the running row to its frame; the waiting one keeps its pair. */
    for (ULONG phase : {1u, 2u, 0u, 1u}) {
        AnimateRunningTasks(phase);
        EXPECT_EQ(active(first), frame(phase)) << phase;
        EXPECT_EQ(active(second), queued) << phase;
    }
    /* A task taken between ticks starts at the current frame. */
    ConnectionSlot *other = AllocConnectionSlot(State(), 0, KIND_ARTICLE);
    DosPostEventSem(other->nextEvent);
    other->current = GetNextTask(other);
    ASSERT_EQ(other->current, second);
    EXPECT_EQ(active(second), frame(1));
    /* A connection's placeholder row while it connects is not animated. */
    ConnectionSlot *connecting = AllocConnectionSlot(State(), 0, KIND_ARTICLE);
    TaskRecord *placeholder = AddConnectingTask(connecting, 0, "Connecting");
    ASSERT_NE(placeholder, nullptr);
    ASSERT_NE(placeholder->row, nullptr);
    // The picture is noted while the phase is 1 and compared after the tick to phase 2, so an
    // animated placeholder would be caught.
    const Pair shown = active(placeholder);
    /* A tick that finds the task manager busy changes nothing; the next one catches up. */
    std::promise<void> held, release;
    // The mutex is held by a second thread because its owner may request it again: held by this
    // thread, it would not look busy to AnimateRunningTasks.
    std::thread holder([&] {
        DosRequestMutexSem(State()->mutex, SEM_INDEFINITE_WAIT);
        held.set_value();
        release.get_future().wait();
        DosReleaseMutexSem(State()->mutex);
    });
    // The tick must not start before the other thread really owns the mutex.
    held.get_future().wait();
    // This call has to return without waiting for the mutex. The holder lets go only after release
    // is set further down, so a tick that waited would hang the test.
    AnimateRunningTasks(2);
    EXPECT_EQ(active(first), frame(1));
    release.set_value();
    // Once the thread has ended the mutex is surely free, so the next tick cannot be skipped by
    // chance.
    holder.join();
    AnimateRunningTasks(2);
    EXPECT_EQ(active(first), frame(2));
    EXPECT_EQ(active(second), frame(2));
    EXPECT_EQ(active(placeholder), shown);
    FreeConnectionSlot(connecting);
    // Both slots still have a running task, which is finished before its slot is freed.
    for (ConnectionSlot *s : {slot, other}) {
        ProcessMgrReady(s, 1);
        FreeConnectionSlot(s);
    }
}

TEST_F(ViewTest, PictureOfQueuedAndRunningTasksAndTheirConnections)
{
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ASSERT_EQ(AddGroupTask(213, 0, Key(1, "alt.test")), 1u);
    ArticleRequest req = Request(Key(1, "alt.binaries.pictures"), {21, 22}, 1);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &req, sizeof req, 0), 1u);
    auto post = PostParam(0, "Release notes");
    ASSERT_EQ(ProcessMgrAddCommand(600, 0, post.data(), POST_TASK_PARAM_SIZE, 0), 1u);
    ASSERT_EQ(ProcessMgrAddCommand(215, 0, nullptr, 0, 0), 1u);
    /* The 211 runs on one connection; a second one has finished its task and is idle. */
    ConnectionSlot *busy = AllocConnectionSlot(State(), 0, KIND_ARTICLE);
    AddConnectionRow(busy, "Idle", "Article");
    DosPostEventSem(busy->nextEvent);
    busy->current = GetNextTask(busy);
    SetTaskRowStatus(busy->current, "30% [121/400] headers retrieved");
    ConnectionSlot *idle = AllocConnectionSlot(State(), 0, KIND_MISC);
    // The row starts with the task's text; ProcessMgrReady below changes it to Idle, so the
    // picture shows one working and one idle connection.
    AddConnectionRow(idle, "Retrieving all groups", "Miscellaneous");
    DosPostEventSem(idle->nextEvent);
    idle->current = GetNextTask(idle);
    ProcessMgrReady(idle, 1);

    HWND q = QueueTree(0), c = ConnectionTree(0);
    // Window positions count from the bottom left: the connections take 0 to 116 and the queue
    // starts at 120, above them, with a gap of 4 pels.
    WinSetWindowPos(q, HWND_TOP, 0, 120, 640 - 16, 260, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinSetWindowPos(c, HWND_TOP, 0, 0, 640 - 16, 116, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    ExpandTreeItem(q, nullptr, QueuedTasks(0, KIND_BINARY).at(0)->row, 0);
    // The rows are recounted after the trees were resized and the decode task expanded, and the
    // frame is painted after that, so the picture shows the final layout.
    RecountTreeRows(q, 0);
    RecountTreeRows(c, 0);
    WinUpdateWindow(frame_);
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "queue_and_connections", 0.02));
    // The running 211 still counts along with the waiting 213: a task leaves its node when it is
    // finished, not when a connection takes it.
    EXPECT_EQ(Descriptions(0)[0], "Article Activities (2 tasks)");

    ProcessMgrReady(busy, 1);
    FreeConnectionSlot(busy);
    FreeConnectionSlot(idle);
}

TEST_F(ViewTest, RowsNameAGroupByItsAliasAndConnectionsShowTheirTask)
{
    // The alias is set under the header's lock and before the tasks are added, so it is there when
    // their rows get their text. The second group has no alias set and is shown by its name.
    GroupHeaderData *d = Lock(G1);
    std::strcpy(d->info.alias, "C talk");
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ASSERT_EQ(AddGroupTask(211, 0, Key(1, "alt.plain")), 1u);
    EXPECT_EQ(Descriptions(0)[1], "Retrieving headers for C talk");
    EXPECT_EQ(Descriptions(0)[2], "Retrieving headers for alt.plain");
    /* A connection shows the Description of the task it serves, and Idle after it. */
    ArticleRequest req = Request(G1, {4}, 1);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &req, sizeof req, 0), 1u);
    ConnectionSlot *slot = AllocConnectionSlot(State(), 0, KIND_BINARY);
    // The connection's row must exist before a task is taken, since GetNextTask is expected to
    // replace this first text with the task's description.
    AddConnectionRow(slot, "Connecting", "Binary");
    DosPostEventSem(slot->nextEvent);
    slot->current = GetNextTask(slot);
    ASSERT_NE(slot->current, nullptr);
    // The row's data is read anew at each call, so the same helper sees the text both before and
    // after the task is finished.
    auto activity = [&] { return std::string(reinterpret_cast<const ConnRowData *>(slot->row->data)->activity); };
    EXPECT_EQ(activity(), "Decoding article part 4");
    ProcessMgrReady(slot, 1);
    EXPECT_EQ(activity(), "Idle");
    FreeConnectionSlot(slot);
}
