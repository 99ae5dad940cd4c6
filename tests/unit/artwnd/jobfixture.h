/* Fixture of the article jobs: the store fixture, real group windows on the groups a test opens
 * (with the notifications they receive and the status texts the jobs gave them), and helpers to
 * run jobs to their end and to read back what the store saved. */
#ifndef TESTS_ARTWND_JOBFIXTURE_H
#define TESTS_ARTWND_JOBFIXTURE_H

#include "support/storefixture.h"

#include "artwnd/artjob.h"
#include "artwnd/wndhooks.h"
#include "dblock/bodies.h"
#include "dblock/subs.h"
#include "dblock/xref.h"
#include "artwnd/artwnd.h"
#include "controls/statpanel.h"
#include "support/artwnd_fakes.h"
#include "support/groupwindow.h"
#include "support/wait.h"

#include <map>
#include <memory>

class JobTest : public StoreTest {
public:
    void SetUp() override
    {
        StoreTest::SetUp();
        ResetArtWndFakes();
    }
    void TearDown() override
    {
        EXPECT_TRUE(JobsEnd());
        while (!windows_.empty())
            windows_.pop_back(); /* the first window made the thread's queue: it goes last */
        StoreTest::TearDown();
    }

    /* Every article thread has ended (and is joined); false when one is still running after the
     * limit (a deadlock). The thread's messages flow meanwhile: the jobs talk to the windows. */
    static bool JobsEnd()
    {
        bool ended = WaitUntil(
            [] {
                QMSG q;
                HAB hab = WinQueryAnchorBlock(HWND_DESKTOP);
                while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                    WinDispatchMsg(hab, &q);
                return RunningArticleThreads() == 0;
            },
            60.0);
        if (ended)
            WaitArticleThreads();
        return ended;
    }
    static bool RunJob(ULONG flags, const std::string &key, void *data = nullptr)
    {
        return StartArticleThread(0, flags, key.c_str(), data) != 0 && JobsEnd();
    }
    /* Opens the group's real window (the group unlocked); from then on the notifications it
     * receives are noted and the status texts the jobs give it are listed from the start. */
    HWND OpenWindow(const std::string &key)
    {
        windows_.push_back(std::make_unique<RealGroupWindow>(key));
        RealGroupWindow &w = *windows_.back();
        EXPECT_TRUE(w.IsOpen()) << key.substr(1);
        w.RecordMessages(WM_USER + 800, WM_USER + 899);
        ResetArtWndFakes();
        return w.client();
    }
    /* The window's own copy of its group's settings. */
    GroupInfo *WindowInfo(size_t i = 0) { return ArticleWindowGroupInfo(windows_.at(i)->client()); }
    ArticleWndData *WindowRecord(size_t i = 0) { return ArticleWndRecord(windows_.at(i)->client()); }
    /* The notifications every open window received, window after window. */
    std::vector<GroupWindowNote> Notes()
    {
        std::vector<GroupWindowNote> all;
        for (auto &w : windows_)
            for (const GroupWindowNote &n : w->Notes())
                all.push_back(n);
        return all;
    }
    /* The text the window's status line shows now. */
    std::string StatusLine(size_t i = 0)
    {
        windows_.at(i)->Pump();
        auto *box = (BoxPanelInfo *)WinQueryWindowPtr(WindowRecord(i)->hwndStatus, 0);
        return box ? box->message : "";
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

    std::vector<std::unique_ptr<RealGroupWindow>> windows_;
};

#endif
