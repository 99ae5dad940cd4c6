/* Test fixture of the news store: every case runs in its own temporary working directory with
 * the store directories under it, a fresh store, quick open retries and boxes recorded instead
 * of shown. */
#ifndef TESTS_SUPPORT_STOREFIXTURE_H
#define TESTS_SUPPORT_STOREFIXTURE_H

#include <gtest/gtest.h>

#include "artwnd/artjob.h"
#include "ctrlpan/subs.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "dblock/xref.h"
#include "support/store_fakes.h"
#include "dynalloc/dynalloc.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "postq/postqueue.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <mutex>
#include <vector>
#include <algorithm>
#include <array>

/* The boxes shown so far. Connections show theirs on their own threads: the list is reached
 * through a view that holds its lock until the end of the expression that asked for it. */
class BoxList {
public:
    using Boxes = std::vector<std::string>;
    BoxList(Boxes &boxes, std::recursive_mutex &lock) : boxes_(boxes), hold_(lock) {}
    size_t size() const { return boxes_.size(); }
    bool empty() const { return boxes_.empty(); }
    void clear() { boxes_.clear(); }
    void push_back(const std::string &box) { boxes_.push_back(box); }
    const std::string &operator[](size_t i) const { return boxes_[i]; }
    const std::string &front() const { return boxes_.front(); }
    const std::string &back() const { return boxes_.back(); }
    Boxes::const_iterator begin() const { return boxes_.begin(); }
    Boxes::const_iterator end() const { return boxes_.end(); }
    operator Boxes() const { return boxes_; }

private:
    Boxes &boxes_;
    std::lock_guard<std::recursive_mutex> hold_;
};

inline BoxList RecordedBoxes()
{
    static std::vector<std::string> boxes;
    static std::recursive_mutex lock;
    return BoxList(boxes, lock);
}

/* The button the recorded boxes answer with (MBID_OK unless a test sets another). */
inline ULONG &BoxAnswer()
{
    static ULONG answer = MBID_OK;
    return answer;
}

inline ULONG RecordBox(PCSZ text, PCSZ, ULONG)
{
    RecordedBoxes().push_back(text ? text : "");
    return BoxAnswer();
}

class StoreTest : public ::testing::Test {
public:
    void SetUp() override
    {
        static bool pool = false;
        if (!pool) {
            InitDynAlloc();
            pool = true;
        }
        char tmpl[] = "/tmp/quillet-store-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        BuildDefaultGlobalSettings(&Globals);
        std::strcpy(Globals.articlesDir, "ARTICLES");
        std::strcpy(Globals.headersDir, "HEADERS");
        std::strcpy(Globals.postQueueDir, "POSTQ");
        std::strcpy(Globals.decodeDir, "DECODED");
        CreateStoreDirectories();
        RecordedBoxes().clear();
        BoxAnswer() = MBID_OK;
        SetBoxHook(RecordBox);
        StoreOpenRetryDelay = 0;
        StoreOpenFault = nullptr;
        StoreBeforeRename = nullptr;
        StoreWriteFault = nullptr;
        StoreSyncHook = nullptr;
        ResetStoreFakes();
        ResetPostQueue();
        InitDBLock();
        /* The real task manager, its news servers 0 and 3 and the mail server defined and
         * offline: tasks stay queued where the tests can read them. */
        std::memset(Servers, 0, sizeof Servers);
        for (LONG s : {0, 3, MAIL_SERVER_SLOT})
            Servers[s].flags = SERVER_DEFINED;
        std::memset(ServerOnline, 0, sizeof ServerOnline);
        InitPcsMgr();
        ProcessMgrCreate();
    }
    /* The queued tasks of one queue, head first. */
    static std::vector<TaskRecord *> QueuedTasks(LONG server, LONG kind)
    {
        std::vector<TaskRecord *> out;
        for (TaskRecord *t = QueryProcessManagerState()->head[server][kind]; t; t = t->next)
            out.push_back(t);
        return out;
    }
    void TearDown() override
    {
        /* Jobs the store started run to their end before the store goes; so do the control
         * panel's group data workers the code under test asked for. */
        WaitArticleThreads();
        EXPECT_TRUE(WaitGroupDataThreads(60000));
        ProcessMgrDestroy();
        DeInitDBLock();
        SetBoxHook(nullptr);
        StoreOpenFault = nullptr;
        StoreBeforeRename = nullptr;
        StoreWriteFault = nullptr;
        StoreSyncHook = nullptr;
        ASSERT_EQ(chdir(oldCwd_), 0);
        std::filesystem::remove_all(dir_);
    }

    static std::vector<unsigned char> ReadBytes(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    }
    static unsigned U32(const std::vector<unsigned char> &b, size_t off)
    {
        return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | ((unsigned)b[off + 3] << 24);
    }
    static std::string Text(const std::vector<unsigned char> &b, size_t off)
    {
        return std::string(reinterpret_cast<const char *>(&b[off]));
    }
    static std::string Key(unsigned char id, const char *name)
    {
        std::string k(1, (char)id);
        return k + name;
    }
    static std::string GroupFile(const std::string &key, int type)
    {
        char path[STORE_PATH_MAX];
        EXPECT_TRUE(GroupFilePath(key.c_str(), type, path, sizeof path));
        return path;
    }
    static std::string GroupFileOf(const std::string &key) { return GroupFile(key, GROUP_FILE_XRF); }
    /* Locks (loading) a group and returns it still locked. */
    static GroupHeaderData *Lock(const std::string &key)
    {
        GroupHeaderData *d = nullptr;
        EXPECT_EQ(LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__), 1u);
        return d;
    }
    static ArticleHeader *Add(GroupHeaderData *d, ULONG number, ULONG flags, const char *subject = "s",
                              const char *msgIdLocal = "id", const StoredTime &date = StoredTime{})
    {
        ArticleHeaderValues v{};
        v.date = date;
        v.number = number;
        v.idxOffset = (ULONG)-1;
        v.flags = flags;
        v.xrfOffset = -1;
        v.subject = subject;
        v.composer = "c";
        v.msgIdLocal = msgIdLocal;
        v.messageId = "";
        v.parentLocal = "";
        return AddGroupHeader(d, &v);
    }

    /* What a group holds, in the order it holds it: every header's values and Xref list, the
     * records of its IDX file once saved, and its XRF file. */
    struct GroupImage {
        std::vector<std::string> headers;
        std::vector<unsigned char> records, xrf;
    };
    static GroupImage ImageOf(const std::string &key)
    {
        GroupImage image;
        GroupHeaderData *d = nullptr;
        EXPECT_EQ(LockHeaderDataWait(&d, key.c_str(), __LINE__, __FILE__), 1u);
        if (!d)
            return image;
        for (ULONG i = 0; i < d->info.headerCount; ++i) {
            const ArticleHeader *h = d->headers[i];
            char xref[XREF_TEXT_MAX + 1] = "";
            if (h->xrfOffset >= 0)
                ReadXrefEntry(d, h->number, xref, sizeof xref);
            image.headers.push_back(std::to_string(h->number) + " " + std::to_string(h->flags) + " " +
                                    std::to_string(h->xrfOffset) + " " + HeaderSubject(h) + "|" + HeaderComposer(h) + "|" +
                                    HeaderMsgIdLocal(h) + "|" + HeaderMessageId(h) + "|" + HeaderParentLocal(h) + "|" + xref);
        }
        EXPECT_EQ(SaveGroupHeaders(d), 1);
        UnlockHeaderData(d, __LINE__, __FILE__);
        std::vector<unsigned char> idx = ReadBytes(GroupFile(key, GROUP_FILE_IDX));
        if (idx.size() >= GROUPINFO_SIZE)
            image.records.assign(idx.begin() + GROUPINFO_SIZE, idx.end());
        image.xrf = ReadBytes(GroupFile(key, GROUP_FILE_XRF));
        return image;
    }

    std::string dir_;
    char oldCwd_[PATH_MAX];
};

#endif
