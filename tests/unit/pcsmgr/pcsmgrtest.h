/* Fixture of the task manager tests: the store fixture (its directories, post queue and the real
 * task manager with news servers 0 and 3 and the mail server defined, all offline), the
 * control panel's recording stand-ins, and helpers that build parameters and read the queues (group
 * windows are the real ones, tests/support/groupwindow.h). The servers' hosts
 * are a local server that accepts connections and never greets: a connection the task manager
 * opens stays connecting, takes no task, and ends when the fixture closes that server. */
#ifndef TESTS_UNIT_PCSMGR_PCSMGRTEST_H
#define TESTS_UNIT_PCSMGR_PCSMGRTEST_H

#include "support/storefixture.h"

#include <pm/dlg.h>

#include "artwnd/artreq.h"
#include "artwnd/wndhooks.h"
#include "dblock/grouplist.h"
#include "dblock/storebytes.h"
#include "pcsmgr/pcsmgr.h"
#include "net/fakeserver.h"
#include "resid.h"
#include "support/controlpanel.h"
#include "support/groupwindow.h"
#include "ctrlpan/subs.h"
#include "support/slots.h"
#include "support/wait.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

class PcsTest : public StoreTest {
public:
    void SetUp() override
    {
        StoreTest::SetUp();
        mute_ = std::make_unique<FakeServer>(std::vector<FakeStep>{{FakeStep::Silence, ""}});
        PointServersAt(mute_->Port());
    }
    void TearDown() override
    {
        EndConnections();
        StoreTest::TearDown();
    }
    /* Closing the servers ends the connections the task manager opened, and their threads; before
     * the task manager goes. A connection that loses its server may show the server error box, owned by this
     * thread's window: keep this thread's messages flowing while waiting, or the box waits for
     * us while we wait for it. */
    void EndConnections()
    {
        mute_.reset();
        greeting_.reset();
        EXPECT_TRUE(WaitUntil(
            [] {
                QMSG q;
                HAB hab = WinQueryAnchorBlock(HWND_DESKTOP);
                while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                    WinDispatchMsg(hab, &q);
                return OpenedConnections(-1, -1) == 0 && ConnectionThreadsRunning() == 0;
            },
            30));
    }
    static void PointServersAt(int port)
    {
        for (LONG s : {0, 3}) {
            std::strcpy(Servers[s].host, "127.0.0.1");
            Servers[s].port = (USHORT)port;
        }
        std::strcpy(Globals.mailHost, "127.0.0.1");
        Globals.mailPort = (USHORT)port;
    }
    /* From here the servers greet and then say nothing: connections get ready and take tasks. */
    void UseGreetingServer()
    {
        greeting_ = std::make_unique<FakeServer>(
            std::vector<FakeStep>{{FakeStep::Send, "200 ready\r\n"}, {FakeStep::Silence, ""}});
        PointServersAt(greeting_->Port());
    }
    /* Connections the task manager opened (they have a thread) of a server and kind (-1: any). */
    static ULONG OpenedConnections(LONG server, LONG kind)
    {
        ProcessManagerState *state = QueryProcessManagerState();
        if (!state || !state->mutex)
            return 0;
        return UnderTaskManager([&] { /* a slot's thread is stored under the mutex */
            ULONG n = 0;
            for (auto &slot : state->slots)
                if (SlotInUse(&slot) && slot.thread && (server == -1 || slot.server == server) &&
                    (kind == -1 || slot.kind == kind))
                    ++n;
            return n;
        });
    }
    std::unique_ptr<FakeServer> mute_, greeting_;
    ProcessManagerState *State() { return QueryProcessManagerState(); }
    /* A group key as the caller hands it over (malloc'd, taken over by the task manager). */
    static void *KeyParam(const std::string &key) { return strdup(key.c_str()); }
    static ULONG KeySize(const std::string &key) { return (ULONG)key.size() + 1; }
    ULONG AddGroupTask(ULONG command, LONG server, const std::string &key, ULONG flags = 0)
    {
        return ProcessMgrAddCommand(command, server, KeyParam(key), KeySize(key), flags);
    }
    /* A retrieval request of the articles (number, subject, lines) of the key's group. */
    static ArticleRequest Request(const std::string &key, const std::vector<ULONG> &numbers, UCHAR decode,
                                  LONG serverChosen = 1)
    {
        ArticleRequest req;
        InitArticleRequest(&req, key.c_str(), "", decode, serverChosen);
        req.parts = static_cast<ArticleRequestPart *>(DynAlloc((ULONG)(numbers.size() * sizeof(ArticleRequestPart))));
        req.partCount = (LONG)numbers.size();
        const char *name = key.c_str() + 1;
        for (size_t i = 0; i < numbers.size(); ++i) {
            BYTE *list = static_cast<BYTE *>(DynAlloc(128));
            ULONG n = numbers[i];
            ULONG length = PackArticleLocations(list, 128, &n, &name, 1);
            SetArticleRequestPart(&req.parts[i], numbers[i], list, length, 100 * (ULONG)(i + 1),
                                  ("part " + std::to_string(numbers[i])).c_str(), decode);
            req.totalLines += 100 * (ULONG)(i + 1);
        }
        return req;
    }
    /* A cancel record of the subject and newsgroup. */
    static std::vector<BYTE> Cancel(const std::string &subject, const std::string &group)
    {
        std::vector<BYTE> c(CANCEL_PARAM_SIZE, 0);
        std::memcpy(c.data() + CANCEL_PARAM_SUBJECT, subject.data(), subject.size());
        std::memcpy(c.data() + CANCEL_PARAM_NEWSGROUP, group.data(), group.size());
        return c;
    }
    /* A post task record naming a post-queue slot, with its subject. */
    static std::vector<BYTE> PostParam(LONG slot, const std::string &subject)
    {
        std::vector<BYTE> p(POST_TASK_PARAM_SIZE, 0);
        std::memcpy(p.data() + POST_PARAM_SUBJECT, subject.data(), subject.size());
        PutU32(p.data(), POST_PARAM_SLOT, (ULONG)slot);
        return p;
    }
    /* Commands of a queue, head first. */
    static std::vector<LONG> Commands(LONG server, LONG kind)
    {
        std::vector<LONG> out;
        for (TaskRecord *t : QueuedTasks(server, kind))
            out.push_back(t->command);
        return out;
    }
    /* The keys of a queue's group tasks, head first; the walk backwards must agree. */
    static std::vector<std::string> Keys(LONG server, LONG kind)
    {
        std::vector<std::string> out, back;
        ProcessManagerState *s = QueryProcessManagerState();
        for (TaskRecord *t = s->head[server][kind]; t; t = t->next)
            out.push_back(static_cast<const char *>(t->param) + 1);
        for (TaskRecord *t = s->tail[server][kind]; t; t = t->prev)
            back.insert(back.begin(), static_cast<const char *>(t->param) + 1);
        EXPECT_EQ(out, back) << "links forwards and backwards disagree";
        return out;
    }
    /* Adds a group to the group list, so that it is not empty. */
    static void AddListedGroup(const char *name)
    {
        GroupList *list = nullptr;
        HEV ev = 0;
        ASSERT_TRUE(LockGroupsData(&list, &ev));
        AddGroupListEntry(list, name, 0, 0);
        UnlockGroupsData(list);
    }
};

#endif
