/* Body (DAT) and cross-reference (XRF) files: appending, marking dead, rewriting, re-linking. */
#include "support/storefixture.h"

#include "dblock/bodies.h"
#include "dblock/xref.h"

namespace {
/* Stores a body of `text` for header h through AddBody, as the retrieval does. */
int StoreBody(GroupHeaderData *d, ArticleHeader *h, const std::string &text, ULONG declared = 0)
{
    FILE *src = tmpfile();
    fwrite(text.data(), 1, text.size(), src);
    rewind(src);
    BodyEntryHeader e{h->number, declared ? declared : (ULONG)text.size(), 0, 0};
    int ok = AddBody(d, src, &e);
    fclose(src);
    if (ok) {
        h->datOffset = e.offset;
        h->flags |= HF_BODY;
    }
    return ok;
}
}  // namespace

TEST_F(StoreTest, AddBodyAppendsEntriesWithTheirOwnOffsets)
{
    std::string key = Key(1, "alt.bodies");
    GroupHeaderData *d = Lock(key);
    ArticleHeader *a = Add(d, 10, 0), *b = Add(d, 11, 0);
    ASSERT_EQ(StoreBody(d, a, "first body"), 1);
    ASSERT_EQ(StoreBody(d, b, "second"), 1);
    EXPECT_EQ(a->datOffset, 0u);
    EXPECT_EQ(b->datOffset, 16u + 10u);
    auto bytes = ReadBytes(GroupFile(key, GROUP_FILE_DAT));
    ASSERT_EQ(bytes.size(), 16u + 10 + 16 + 6);
    EXPECT_EQ(U32(bytes, 0), 10u);
    EXPECT_EQ(U32(bytes, 4), 10u);
    EXPECT_EQ(U32(bytes, 8), 0u);
    EXPECT_EQ(U32(bytes, 12), 0u);
    EXPECT_EQ(U32(bytes, 26 + 8), 26u);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, AddBodyWritesTheLengthActuallyCopied)
{
    std::string key = Key(1, "alt.short");
    GroupHeaderData *d = Lock(key);
    ArticleHeader *a = Add(d, 1, 0), *b = Add(d, 2, 0);
    ASSERT_EQ(StoreBody(d, a, "abc", 100), 1); /* the source ends after 3 of 100 bytes */
    ASSERT_EQ(StoreBody(d, b, "next"), 1);
    auto bytes = ReadBytes(GroupFile(key, GROUP_FILE_DAT));
    EXPECT_EQ(U32(bytes, 4), 3u);
    EXPECT_EQ(b->datOffset, 19u); /* the next entry is not swallowed */
    EXPECT_EQ(U32(bytes, 19), 2u);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

/* A process killed in the middle of AddBody leaves its entry cut short at the end of the file.
 * The next append cuts that tail off and goes where it began, so the purge can still rewrite
 * the file; a whole entry that no header refers to yet stays. */
TEST_F(StoreTest, AddBodyCutsOffAnEntryTornByAKillBeforeAppending)
{
    struct Case {
        const char *what, *group;
        bool wholeUnreferencedFirst; /* an entry stored whole whose header was not yet written */
        size_t tornBytes;            /* how much of the torn entry (head and body) reached the file */
    };
    for (Case c : {Case{"torn inside the head", "alt.torn.head", false, 7},
                   Case{"torn inside the body", "alt.torn.body", false, 16 + 100},
                   Case{"head only", "alt.torn.bare", false, 16},
                   Case{"after a whole unreferenced entry", "alt.torn.after", true, 16 + 40}}) {
        SCOPED_TRACE(c.what);
        std::string key = Key(1, c.group);
        GroupHeaderData *d = Lock(key);
        ArticleHeader *a = Add(d, 1, 0), *b = Add(d, 3, 0);
        ASSERT_EQ(StoreBody(d, a, "aaaa"), 1);
        std::string dat = GroupFile(key, GROUP_FILE_DAT);
        auto bytes = ReadBytes(dat);
        size_t kept = bytes.size();
        if (c.wholeUnreferencedFirst) {
            BYTE head[BODY_ENTRY_HEADER_SIZE];
            BodyEntryHeader whole{2, 5, 0, 0};
            BodyEntryToBytes(&whole, head);
            bytes.insert(bytes.end(), head, head + sizeof head);
            bytes.insert(bytes.end(), {'w', 'h', 'o', 'l', 'e'});
            kept = bytes.size();
        }
        BYTE head[BODY_ENTRY_HEADER_SIZE];
        BodyEntryHeader big{2, 5000, 0, 0};
        BodyEntryToBytes(&big, head);
        std::vector<unsigned char> torn(head, head + sizeof head);
        torn.resize(5000 + sizeof head, 'x');
        bytes.insert(bytes.end(), torn.begin(), torn.begin() + (long)c.tornBytes);
        WriteBytes(dat, bytes);

        ASSERT_EQ(StoreBody(d, b, "bbbbbb"), 1);
        EXPECT_EQ(b->datOffset, kept);
        auto after = ReadBytes(dat);
        ASSERT_EQ(after.size(), kept + 16 + 6);
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + (long)kept, bytes.begin()));
        /* The purge reads the file to its end and keeps both bodies. */
        ASSERT_EQ(PurgeBodies(key.c_str(), d), 1);
        after = ReadBytes(GroupFile(key, GROUP_FILE_DAT));
        ASSERT_TRUE(a->flags & HF_BODY);
        ASSERT_TRUE(b->flags & HF_BODY);
        ASSERT_LE(b->datOffset + 16 + 6, after.size());
        EXPECT_EQ(U32(after, a->datOffset), 1u);
        EXPECT_EQ(std::string(after.begin() + a->datOffset + 16, after.begin() + a->datOffset + 20), "aaaa");
        EXPECT_EQ(U32(after, b->datOffset), 3u);
        EXPECT_EQ(std::string(after.begin() + b->datOffset + 16, after.begin() + b->datOffset + 22), "bbbbbb");
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
}

/* An entry a header refers to is never cut, even when the file ends inside it. */
TEST_F(StoreTest, AddBodyNeverCutsAnEntryAHeaderRefersTo)
{
    std::string key = Key(1, "alt.shortref");
    GroupHeaderData *d = Lock(key);
    ArticleHeader *a = Add(d, 1, 0), *b = Add(d, 2, 0);
    ASSERT_EQ(StoreBody(d, a, "aaaaaaaa"), 1);
    std::string dat = GroupFile(key, GROUP_FILE_DAT);
    auto bytes = ReadBytes(dat);
    bytes.resize(16 + 3); /* damaged: the file ends inside the body a refers to */
    WriteBytes(dat, bytes);
    ASSERT_EQ(StoreBody(d, b, "bb"), 1);
    EXPECT_EQ(a->datOffset, 0u);
    EXPECT_EQ(b->datOffset, 19u);
    auto after = ReadBytes(dat);
    ASSERT_EQ(after.size(), 19u + 16 + 2);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), after.begin()));
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, AddBodyReportsAFailedOpen)
{
    GroupHeaderData *d = Lock(Key(1, "alt.fail"));
    ArticleHeader *a = Add(d, 1, 0);
    StoreOpenFault = [](const char *, const char *) { return 5; };
    EXPECT_EQ(StoreBody(d, a, "x"), 0);
    StoreOpenFault = nullptr;
    EXPECT_FALSE(a->flags & HF_BODY);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, CompactionDropsTheBodiesOfDeletedHeadersAndRelinksTheRest)
{
    std::string key = Key(1, "alt.compact");
    GroupHeaderData *d = Lock(key);
    ArticleHeader *a = Add(d, 1, 0);
    ASSERT_EQ(StoreBody(d, a, "AAAA"), 1);
    ArticleHeader *b = Add(d, 2, 0);
    ASSERT_EQ(StoreBody(d, b, "BBBBBB"), 1);
    ArticleHeader *c = Add(d, 3, 0);
    ASSERT_EQ(StoreBody(d, c, "CC"), 1);
    a->flags |= HF_DELETED;
    /* The first pass drops the marked header (its body was still referred to), the next one
     * finds the body nobody refers to. */
    EXPECT_EQ(compactbody(key.c_str(), d), 0);
    ASSERT_EQ(d->info.headerCount, 2u);
    EXPECT_EQ(compactbody(key.c_str(), d), 1);
    auto marked = ReadBytes(GroupFile(key, GROUP_FILE_DAT));
    EXPECT_EQ(U32(marked, 12), (unsigned)BODY_DEAD);
    ASSERT_EQ(PurgeBodies(key.c_str(), d), 1);
    auto bytes = ReadBytes(GroupFile(key, GROUP_FILE_DAT));
    ASSERT_EQ(bytes.size(), 16u + 6 + 16 + 2);
    EXPECT_EQ(U32(bytes, 0), 2u);
    EXPECT_EQ(U32(bytes, 8), 0u);
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 22), "BBBBBB");
    EXPECT_EQ(U32(bytes, 22), 3u);
    EXPECT_EQ(U32(bytes, 22 + 8), 22u);
    EXPECT_EQ(d->headers[0]->datOffset, 0u);
    EXPECT_EQ(d->headers[1]->datOffset, 22u);
    /* Nothing dead any more. */
    EXPECT_EQ(compactbody(key.c_str(), d), 0);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, PurgeRelinksByOffsetWhenTwoEntriesShareANumber)
{
    std::string key = Key(1, "alt.twins");
    GroupHeaderData *d = Lock(key);
    ArticleHeader *a = Add(d, 7, 0);
    ASSERT_EQ(StoreBody(d, a, "old"), 1);
    ASSERT_EQ(StoreBody(d, a, "newer"), 1); /* the header now refers to the second entry */
    EXPECT_EQ(compactbody(key.c_str(), d), 1);
    ASSERT_EQ(PurgeBodies(key.c_str(), d), 1);
    auto bytes = ReadBytes(GroupFile(key, GROUP_FILE_DAT));
    ASSERT_EQ(bytes.size(), 16u + 5);
    EXPECT_EQ(d->headers[0]->datOffset, 0u);
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.end()), "newer");
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, PurgeKeepsTheOldFileWhenItMeetsADamagedEntry)
{
    std::string key = Key(1, "alt.damaged");
    GroupHeaderData *d = Lock(key);
    ArticleHeader *a = Add(d, 1, 0), *b = Add(d, 2, 0);
    ASSERT_EQ(StoreBody(d, a, "aaaa"), 1);
    ASSERT_EQ(StoreBody(d, b, "bbbb"), 1);
    std::string dat = GroupFile(key, GROUP_FILE_DAT);
    auto bytes = ReadBytes(dat);
    bytes[12] = 1;  /* first entry dead */
    bytes[20 + 12] = 9; /* second entry's flags damaged */
    WriteBytes(dat, bytes);
    EXPECT_EQ(PurgeBodies(key.c_str(), d), 0);
    EXPECT_EQ(ReadBytes(dat), bytes);
    EXPECT_TRUE(b->flags & HF_BODY);
    EXPECT_EQ(b->datOffset, 20u);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, BodyLengthRunningPastTheFileIsDamageNotALoop)
{
    std::string key = Key(1, "alt.damaged");
    GroupHeaderData *d = Lock(key);
    ArticleHeader *a = Add(d, 1, 0), *b = Add(d, 2, 0);
    ASSERT_EQ(StoreBody(d, a, "aaaa"), 1);
    ASSERT_EQ(StoreBody(d, b, "bbbb"), 1);
    a->flags &= ~(ULONG)HF_BODY;
    std::string dat = GroupFile(key, GROUP_FILE_DAT);
    const auto good = ReadBytes(dat);
    /* 0xFFFFFFF0 read as a signed offset leads straight back to the head itself; the watchdog
     * ends the program if either routine goes round for ever. */
    for (ULONG length : {0xFFFFFFF0u, 0x80000000u, 0x1000u}) {
        auto bytes = good;
        for (int i = 0; i < 4; i++)
            bytes[4 + i] = (unsigned char)(length >> (8 * i));
        bytes[12] = 1; /* the first entry is dead */
        WriteBytes(dat, bytes);
        alarm(60);
        EXPECT_EQ(compactbody(key.c_str(), d), 1) << length; /* the dead entry is seen */
        EXPECT_EQ(PurgeBodies(key.c_str(), d), 0) << length;
        alarm(0);
        EXPECT_EQ(ReadBytes(dat), bytes) << length; /* nothing is rewritten or lost */
        EXPECT_TRUE(b->flags & HF_BODY) << length;
        EXPECT_EQ(b->datOffset, 20u) << length;
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, ShortenXrefTokensCutsGroupNamesTo250Characters)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a.b:1 c.d:2", "a.b:1 c.d:2"},
        {"a.b:1 " + std::string(300, 'x') + ":42", "a.b:1 " + std::string(250, 'x') + ":42"},
        {std::string(260, 'y') + ":1 " + std::string(251, 'z') + ":2",
         std::string(250, 'y') + ":1 " + std::string(250, 'z') + ":2"},
        {std::string(300, 'n'), std::string(300, 'n')}, /* no colon after it: whole */
    };
    for (const Case &c : cases) {
        std::string text = c.in;
        ULONG len = ShortenXrefTokens(text.data(), (ULONG)text.size());
        EXPECT_EQ(text.substr(0, len), c.out);
    }
}

namespace {
/* Appends an XRF record (as the writers do) and points the header at it. */
void AppendXref(const std::string &key, ArticleHeader *h, const std::string &text, unsigned char marker = 0xAA)
{
    std::string path = StoreTest::GroupFileOf(key);
    FILE *fp = fopen(path.c_str(), "ab");
    fseek(fp, 0, SEEK_END);
    h->xrfOffset = (LONG)ftell(fp);
    unsigned char head[12] = {marker, 0, 0, 0, (unsigned char)h->number, (unsigned char)(h->number >> 8), 0, 0,
                              (unsigned char)text.size(), (unsigned char)(text.size() >> 8), 0, 0};
    fwrite(head, 1, 12, fp);
    fwrite(text.data(), 1, text.size(), fp);
    fclose(fp);
}
}  // namespace

TEST_F(StoreTest, ReadXrefEntryReadsAtMost2000CharactersAndRejectsBadRecords)
{
    std::string key = Key(1, "alt.xref");
    GroupHeaderData *d = Lock(key);
    ArticleHeader *a = Add(d, 1, 0), *b = Add(d, 2, 0), *c = Add(d, 3, 0);
    AppendXref(key, a, "alt.xref:1 comp.x:9");
    AppendXref(key, b, std::string(3000, 'q'));
    AppendXref(key, c, "bad", 0x55);
    char out[2001];
    ReadXrefEntry(d, 1, out, sizeof out);
    EXPECT_STREQ(out, "alt.xref:1 comp.x:9");
    ReadXrefEntry(d, 2, out, sizeof out);
    EXPECT_EQ(std::strlen(out), 2000u);
    ReadXrefEntry(d, 3, out, sizeof out);
    EXPECT_STREQ(out, "");
    ReadXrefEntry(d, 99, out, sizeof out);
    EXPECT_STREQ(out, "");
    /* An offset that leads to another article's record (as one saved before a compaction does)
     * gives nothing rather than that article's groups. */
    c->xrfOffset = a->xrfOffset;
    ReadXrefEntry(d, 3, out, sizeof out);
    EXPECT_STREQ(out, "");
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, CompactXrefsKeepsTheRecordsOfCurrentHeadersInNumberOrder)
{
    std::string key = Key(1, "alt.xc");
    GroupHeaderData *d = Lock(key);
    ArticleHeader *h5 = Add(d, 5, 0), *h3 = Add(d, 3, 0), *gone = Add(d, 4, 0);
    AppendXref(key, h5, "g:5");
    AppendXref(key, gone, "g:4");
    AppendXref(key, h3, "g:3");
    gone->flags |= HF_DELETED;
    compactbody(key.c_str(), d); /* drops the deleted header */
    CompactXrefs(d);
    ASSERT_EQ(d->info.headerCount, 2u);
    EXPECT_EQ(d->headers[0]->number, 3u);
    EXPECT_EQ(d->headers[0]->xrfOffset, 0);
    EXPECT_EQ(d->headers[1]->xrfOffset, 15);
    auto bytes = ReadBytes(GroupFileOf(key));
    ASSERT_EQ(bytes.size(), 30u);
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(U32(bytes, 4), 3u);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 15), "g:3");
    char out[2001];
    ReadXrefEntry(d, 5, out, sizeof out);
    EXPECT_STREQ(out, "g:5");
    UnlockHeaderData(d, __LINE__, __FILE__);
}

/* A file that already holds just the current headers' records in order is left alone (closing a
 * group that lost nothing writes neither file); one record too many, or one to shorten, is not. */
TEST_F(StoreTest, CompactXrefsRewritesOnlyAFileThatIsNotCompactAlready)
{
    static int renames;
    StoreBeforeRename = [](const char *, const char *) {
        renames++;
        return 0;
    };
    struct Case {
        const char *name;
        bool staleRecord;
        bool longName;
        bool rewritten;
    } cases[] = {
        {"alt.xa", false, false, false},
        {"alt.xb", true, false, true},
        {"alt.xd", false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string key = Key(1, c.name);
        GroupHeaderData *d = Lock(key);
        ArticleHeader *h3 = Add(d, 3, 0), *h4 = Add(d, 4, 0), *h5 = Add(d, 5, 0);
        AppendXref(key, h3, c.longName ? "g:3 " + std::string(300, 'n') + ":1" : std::string("g:3"));
        if (c.staleRecord)
            AppendXref(key, h4, "g:4");
        AppendXref(key, h5, "g:5");
        h4->flags |= HF_DELETED;
        compactbody(key.c_str(), d); /* drops header 4 */
        auto before = ReadBytes(GroupFileOf(key));
        renames = 0;
        CompactXrefs(d);
        EXPECT_EQ(renames > 0, c.rewritten);
        if (!c.rewritten) {
            EXPECT_EQ(ReadBytes(GroupFileOf(key)), before);
        }
        char out[2001];
        ReadXrefEntry(d, 5, out, sizeof out);
        EXPECT_STREQ(out, "g:5");
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    StoreBeforeRename = nullptr;
}

/* The offsets live in the header file: after a compaction the header file on disk leads every
 * header to its own record; stopped before its renames (as by a crash), both files stay old. */
TEST_F(StoreTest, CompactXrefsReplacesTheHeaderFileWithTheNewOffsetsOrNeither)
{
    std::string key = Key(1, "alt.xo");
    GroupHeaderData *d = Lock(key);
    ArticleHeader *h5 = Add(d, 5, 0), *gone = Add(d, 4, 0), *h3 = Add(d, 3, 0);
    AppendXref(key, h5, "g:5");
    AppendXref(key, gone, "g:4");
    AppendXref(key, h3, "g:3");
    ASSERT_TRUE(SaveGroupHeaders(d));
    gone->flags |= HF_DELETED;
    compactbody(key.c_str(), d);

    auto oldIdx = ReadBytes(GroupFile(key, GROUP_FILE_IDX)), oldXrf = ReadBytes(GroupFileOf(key));
    StoreBeforeRename = [](const char *, const char *) { return 1; };
    CompactXrefs(d);
    StoreBeforeRename = nullptr;
    EXPECT_EQ(ReadBytes(GroupFile(key, GROUP_FILE_IDX)), oldIdx);
    EXPECT_EQ(ReadBytes(GroupFileOf(key)), oldXrf);
    char out[2001];
    ReadXrefEntry(d, 3, out, sizeof out);
    EXPECT_STREQ(out, "g:3");

    CompactXrefs(d);
    auto idx = ReadBytes(GroupFile(key, GROUP_FILE_IDX)), xrf = ReadBytes(GroupFileOf(key));
    ASSERT_EQ(xrf.size(), 30u);
    ASSERT_EQ(idx.size(), (size_t)GROUPINFO_SIZE + 2 * HEADER_RECORD_SIZE);
    for (size_t r = GROUPINFO_SIZE; r < idx.size(); r += HEADER_RECORD_SIZE) {
        unsigned number = U32(idx, r), offset = U32(idx, r + 508);
        ASSERT_LT(offset + 12, xrf.size()) << number;
        EXPECT_EQ(U32(xrf, offset + 4), number);
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, CompactXrefsOfAGroupWithoutRecordsMakesNoTemporaryFile)
{
    std::string key = Key(1, "alt.none");
    GroupHeaderData *d = Lock(key);
    Add(d, 1, 0);
    CompactXrefs(d);
    for (auto &f : std::filesystem::directory_iterator("HEADERS"))
        EXPECT_NE(f.path().extension(), ".TMP");
    UnlockHeaderData(d, __LINE__, __FILE__);
}

/* Compacting the cross-references and purging the bodies each replace a data file and the header
 * file that holds the offsets into it. A crash at any of their renames, followed by a fresh start
 * of the store, leaves every header leading to its own record: both files old or both new, and no
 * half-done replacement behind. */
namespace {
int renamesLeft = 0;
int StopAtRename(const char *, const char *) { return --renamesLeft == 0; }
}  // namespace

TEST_F(StoreTest, ACompactionCutShortAtAnyRenameLeavesBothFilesOldOrBothNewAtTheNextLoad)
{
    for (int body = 0; body <= 1; body++) {
        for (int stop = 1; stop <= 4; stop++) {
            SCOPED_TRACE(std::string(body ? "bodies" : "cross-references") + ", stopped at rename " +
                         std::to_string(stop));
            std::string key = Key(1, ("alt.cut" + std::to_string(body) + std::to_string(stop)).c_str());
            int type = body ? GROUP_FILE_DAT : GROUP_FILE_XRF;
            GroupHeaderData *d = Lock(key);
            ArticleHeader *h5 = Add(d, 5, 0), *gone = Add(d, 4, 0), *h3 = Add(d, 3, 0);
            if (body) {
                ASSERT_EQ(StoreBody(d, h5, "five"), 1);
                ASSERT_EQ(StoreBody(d, gone, "four"), 1);
                ASSERT_EQ(StoreBody(d, h3, "three"), 1);
            } else {
                AppendXref(key, h5, "g:5");
                AppendXref(key, gone, "g:4");
                AppendXref(key, h3, "g:3");
            }
            ASSERT_TRUE(SaveGroupHeaders(d));
            ASSERT_TRUE(SaveHeadersIndex());
            gone->flags |= HF_DELETED;
            compactbody(key.c_str(), d); /* drops the header; a second pass marks its body dead */
            if (body)
                compactbody(key.c_str(), d);
            auto oldData = ReadBytes(GroupFile(key, type));

            renamesLeft = stop;
            StoreBeforeRename = StopAtRename;
            if (body)
                PurgeBodies(key.c_str(), d);
            else
                CompactXrefs(d);
            StoreBeforeRename = nullptr;
            UnlockHeaderData(d, __LINE__, __FILE__);

            /* The process is gone: the store starts again and loads the group. */
            DeInitDBLock();
            InitDBLock();
            ASSERT_NE(LoadHeadersIndex(), INDEX_DAMAGED);
            d = Lock(key);
            ASSERT_EQ(d->info.headerCount, stop <= 2 ? 3u : 2u);
            auto data = ReadBytes(GroupFile(key, type));
            if (stop <= 2)
                EXPECT_EQ(data, oldData) << "not yet decided: the old files stay";
            else
                EXPECT_LT(data.size(), oldData.size()) << "decided: the new files are finished";
            for (ULONG i = 0; i < d->info.headerCount; i++) {
                ArticleHeader *h = d->headers[i];
                if (body) {
                    ASSERT_TRUE(h->flags & HF_BODY) << h->number;
                    ASSERT_LT(h->datOffset + 16, data.size()) << h->number;
                    EXPECT_EQ(U32(data, h->datOffset), h->number);
                } else {
                    ASSERT_GE(h->xrfOffset, 0) << h->number;
                    ASSERT_LT((size_t)h->xrfOffset + 12, data.size()) << h->number;
                    EXPECT_EQ(U32(data, (size_t)h->xrfOffset + 4), h->number);
                }
            }
            for (int t : {GROUP_FILE_IDX, type})
                EXPECT_FALSE(std::filesystem::exists(GroupFile(key, t) + ".NEW"));
            UnlockHeaderData(d, __LINE__, __FILE__);
        }
    }
}

/* ---- What is synced, and in which order -------------------------------------------------- */

static std::vector<std::string> &Synced()
{
    static std::vector<std::string> synced;
    return synced;
}

static void RecordSync(const char *path, int directory)
{
    Synced().push_back(std::string(directory ? "dir " : "file ") + path);
}

static long SyncedAt(const std::string &what)
{
    auto it = std::find(Synced().begin(), Synced().end(), what);
    return it == Synced().end() ? -1 : (long)(it - Synced().begin());
}

TEST_F(StoreTest, BodiesCrossReferencesAndQueuedMessagesAreSyncedBeforeWhatPointsAtThem)
{
    std::string key = Key(1, "alt.durable");
    GroupHeaderData *d = Lock(key);
    ArticleHeader *h = Add(d, 1, 0);
    std::string dat = GroupFile(key, GROUP_FILE_DAT), xrf = GroupFile(key, GROUP_FILE_XRF);
    std::string idx = GroupFile(key, GROUP_FILE_IDX);
    StoreSyncHook = RecordSync;
    Synced().clear();
    FILE *body = std::tmpfile();
    std::fputs("body\r\n", body);
    std::rewind(body);
    BodyEntryHeader e{1, 6, 0, 0};
    ASSERT_EQ(AddBody(d, body, &e), 1);
    std::fclose(body);
    EXPECT_GE(SyncedAt("file " + dat), 0) << "a stored body is durable before its header says so";

    Synced().clear();
    h->flags |= HF_BODY;
    ASSERT_EQ(SaveGroupHeaders(d), 1);
    UnlockHeaderData(d, __LINE__, __FILE__);
    std::string headersDir = idx.substr(0, idx.rfind('/'));
    long renamed = SyncedAt("dir " + headersDir);
    ASSERT_GE(renamed, 0) << "the header file's directory is synced after the rename";
    EXPECT_GE(SyncedAt("file " + dat), 0);
    EXPECT_LT(SyncedAt("file " + dat), renamed);
    EXPECT_GE(SyncedAt("file " + xrf), 0);
    EXPECT_LT(SyncedAt("file " + xrf), renamed);

    Synced().clear();
    WriteBytes("POSTQ/00000001.PQ", {'S', ':', ' ', 'x', '\r', '\n', '\r', '\n'});
    const char list[1][255] = {"alt.durable"};
    ASSERT_GE(EnqueuePost("00000001.PQ", "s", "me@x", nullptr, 1, POST_KIND_NEWS, key.c_str(), list, 1, ""), 0);
    StoreSyncHook = nullptr;
    long message = SyncedAt("file POSTQ/00000001.PQ"), queue = SyncedAt("dir .");
    ASSERT_GE(message, 0) << "a queued message file is synced";
    ASSERT_GE(queue, 0) << "POST.DAT's directory is synced after its rename";
    EXPECT_LT(message, queue);
}
