/* The fixture of the send tests: a temporary working directory with default settings, the
 * news store and the post queue started empty, and the queue read back after each send. */
#ifndef QUILLET_TESTS_POSTTEST_H
#define QUILLET_TESTS_POSTTEST_H

#include "unit/mime/codectest.h"

#include "dblock/groupindex.h"
#include "support/store_fakes.h"
#include "dynalloc/dynalloc.h"
#include "testpost.h"
#include "controls/statpanel.h"
#include "pcsmgr/pcsmgr.h"
#include "postq/postqueue.h"
#include "postwnd/postsend.h"
#include "msgbox/msgbox.h"
#include "profile/storedirs.h"

/* Every box of a send test is recorded instead of shown. */
inline std::vector<std::string> Boxes;
inline ULONG RecordBox(PCSZ text, PCSZ, ULONG)
{
    Boxes.push_back(text);
    return MBID_OK;
}

class PostTest : public codectest::CodecTest {
protected:
    TestPost post;
    HAB hab = 0;
    HMQ hmq = 0;
    std::vector<QueuedPost> Queued;

    void SetUp() override
    {
        static bool pool = false;
        if (!pool) {
            InitDynAlloc();
            pool = true;
        }
        CodecTest::SetUp();
        CreateStoreDirectories();
        ResetStoreFakes();
        ResetPostQueue();
        InitDBLock();
        /* The real task manager, with news server 0 defined and offline: posts stay queued. */
        InitPcsMgr();
        Servers[0].flags |= SERVER_DEFINED;
        ServerOnline[0] = 0;
        ProcessMgrCreate();
        Boxes.clear();
        SetBoxHook(RecordBox);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        InitControls(hab);
        InitPostWindow(hab);
        post.Open();
        ASSERT_NE(post.record, nullptr);
    }
    void TearDown() override
    {
        post.Close();
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        SetBoxHook(nullptr);
        ProcessMgrDestroy();
        DeInitDBLock();
        ResetPostQueue();
        CodecTest::TearDown();
    }
    void Send(TestPost &p)
    {
        p.Apply();
        BuildAndQueuePost(p.record);
        Queued = QueuedPosts();
    }
    void Send() { Send(post); }
    void ResetQueue()
    {
        ResetPostQueue();
        Queued.clear();
    }
    std::string Message(size_t i) { return codectest::ReadFile(dir / "POSTQ" / Queued.at(i).file); }
};

#endif
