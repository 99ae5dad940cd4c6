/* Fixture of the article jobs: the store fixture, the recording window fakes, and helpers to run
 * jobs to their end and to read back what the store saved. */
#ifndef TESTS_ARTWND_JOBFIXTURE_H
#define TESTS_ARTWND_JOBFIXTURE_H

#include "support/storefixture.h"

#include "artwnd/artjob.h"
#include "artwnd/wndhooks.h"
#include "dblock/bodies.h"
#include "dblock/subs.h"
#include "dblock/xref.h"
#include "support/artwnd_fakes.h"
#include "support/wait.h"

#include <map>

class JobTest : public StoreTest {
public:
    void SetUp() override
    {
        StoreTest::SetUp();
        ResetArtWndFakes();
        InitGroupInfo(&windowInfo_);
    }
    void TearDown() override
    {
        EXPECT_TRUE(JobsEnd());
        StoreTest::TearDown();
    }

    /* Every article thread has ended (and is joined); false when one is still running after the
     * limit (a deadlock). */
    static bool JobsEnd()
    {
        bool ended = WaitUntil([] { return RunningArticleThreads() == 0; }, 60.0);
        if (ended)
            WaitArticleThreads();
        return ended;
    }
    static bool RunJob(ULONG flags, const std::string &key, void *data = nullptr)
    {
        return StartArticleThread(0, flags, key.c_str(), data) != 0 && JobsEnd();
    }
    /* The fake group window of a group, whose GroupInfo copy is windowInfo_. */
    void OpenWindow(const std::string &key)
    {
        StoreFake.window = 0x7001;
        std::strcpy(StoreFake.windowKey, key.c_str());
        StoreFake.windowInfo = &windowInfo_;
    }
    /* Number -> flags of the header records saved in the group's IDX file. */
    static std::map<ULONG, ULONG> SavedFlags(const std::string &key)
    {
        std::map<ULONG, ULONG> flags;
        auto idx = ReadBytes(GroupFile(key, GROUP_FILE_IDX));
        for (size_t off = GROUPINFO_SIZE; off + HEADER_RECORD_SIZE <= idx.size(); off += HEADER_RECORD_SIZE)
            flags[U32(idx, off)] = U32(idx, off + 8);
        return flags;
    }
    static void Subscribe(const std::vector<std::pair<UCHAR, const char *>> &groups)
    {
        SubsTree *t = nullptr;
        ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
        for (auto &g : groups)
            AddSubsNode(t, nullptr, g.second, g.first, NODE_GROUP);
        UnlockSubsData(t);
    }
    /* Appends an Xref record for the header to its group's XRF file. */
    static void AddXref(GroupHeaderData *d, ArticleHeader *h, const std::string &text)
    {
        std::string path = GroupFile(d->key, GROUP_FILE_XRF);
        FILE *fp = std::fopen(path.c_str(), "ab");
        ASSERT_NE(fp, nullptr);
        std::fseek(fp, 0, SEEK_END);
        h->xrfOffset = (LONG)std::ftell(fp);
        XrefRecord r{XREF_MARKER, h->number, (USHORT)text.size()};
        BYTE head[XREF_HEAD_SIZE];
        XrefHeadToBytes(&r, head);
        std::fwrite(head, 1, sizeof head, fp);
        std::fwrite(text.data(), 1, text.size(), fp);
        std::fclose(fp);
    }
    /* Stores a body for the header. */
    static void AddStoredBody(GroupHeaderData *d, ArticleHeader *h, const std::string &body)
    {
        FILE *src = tmpfile();
        std::fwrite(body.data(), 1, body.size(), src);
        rewind(src);
        BodyEntryHeader e{h->number, (ULONG)body.size(), 0, 0};
        ASSERT_EQ(AddBody(d, src, &e), 1);
        std::fclose(src);
        h->datOffset = e.offset;
        h->flags |= HF_BODY;
    }

    GroupInfo windowInfo_;
};

#endif
