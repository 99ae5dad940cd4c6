/* The group header file: a new group's defaults at their offsets, save/load round trips, the
 * recount, single-record rewrites and sorting with back-pointers. */
#include "support/storefixture.h"

#include "support/controlpanel.h"
#include "support/groupwindow.h"
#include "dblock/subs.h"

#include "dblock/groupinfo.h"
#include "dblock/bodies.h"
#include "support/storecheck.h"
#include "support/tempdir.h"

#include <cerrno>
#include <cstdint>
#include <functional>

// The globals are set before the group is requested, so defaults taken from them are known when
// the file is made. The file is then checked twice: as raw bytes at fixed offsets, which pins the
// layout on disk, and through QueryGroupInfo, which pins what a caller sees.
TEST_F(StoreTest, NewGroupsHeaderFileHoldsTheDefaultsAtTheirOffsets)
{
    Globals.renameDuplicates = 1;
    Globals.purgeBodiesOnClose = 1;
    Globals.noDecode = 0;
    Globals.composerShowsTo = 0;
    Globals.mailToSelf = 0;
    Globals.noSpamNotInReplyTo = 0;
    std::strcpy(Globals.copySentTo, SENT_MESSAGES);
    std::string key = Key(1, "alt.defaults");
    ASSERT_EQ(RequestGroupIndex(key.c_str(), nullptr, 1), 1u);
    auto b = ReadBytes(GroupFile(key, GROUP_FILE_IDX));
    // A new group has no header records, so its file is the head alone.
    ASSERT_EQ(b.size(), (size_t)GROUPINFO_SIZE);
    // Values are compared as unsigned words, so a stored -1 appears in the table as 0xffffffff.
    struct Case {
        size_t offset;
        unsigned value;
    } words[] = {{0, 0},       {260, 0},    {264, 0xffffffffu}, {268, 0xffffffffu}, {272, 0},
                 {276, 0},     {316, 1},    {320, 0},           {2484, 0xffffffffu}, {2488, 0x0440},
                 {2492, 3},    {2500, 1},   {2504, 1},          {2508, 1},           {5072, 0},
                 {5356, 1},    {5360, 0},   {5364, 1},          {5628, 80},          {5888, 1},
                 {7168, 1},    {7248, 1},   {7256, 1},          {7280, 1},           {7284, 1},
                 {7308, 1},    {7588, 1}};
    for (const Case &c : words)
        EXPECT_EQ(U32(b, c.offset), c.value) << "offset " << c.offset;
    EXPECT_EQ(Text(b, 5632), "> ");
    EXPECT_EQ(Text(b, 6912), SENT_MESSAGES);

    GroupInfo info;
    // Cleared first, so the -1 and the 0x0440 below must come from the query and cannot be left
    // over.
    std::memset(&info, 0, sizeof info);
    QueryGroupInfo(key.c_str(), &info);
    EXPECT_EQ(info.high, -1);
    EXPECT_EQ(info.options, 0x0440u);
    EXPECT_EQ(info.headerCount, 0u);
}

TEST_F(StoreTest, QueryGroupInfoOfAnUnknownGroupGivesTheDefaults)
{
    GroupInfo info;
    // Filling with 0x55 makes an untouched field show: it would read 0x55555555, neither 3 nor 80.
    std::memset(&info, 0x55, sizeof info);
    QueryGroupInfo(Key(9, "never.seen").c_str(), &info);
    EXPECT_EQ(info.headerRetrieval, 3);
    EXPECT_EQ(info.wrapColumn, 80);
    EXPECT_EQ(GroupIndexCount(), 0u); /* and it creates nothing */
}

// Two headers are saved, checked as bytes, then loaded into emptied memory. The subject has 300
// characters for a field of 255 bytes at offset 12, so 254 are kept and a NUL stands at 12 + 254 =
// 266, just before the next text at 267.
TEST_F(StoreTest, SavedHeadersLoadBackWithTextsCutToTheirFields)
{
    std::string key = Key(1, "alt.round");
    GroupHeaderData *d = Lock(key);
    std::string longSubject(300, 'S');
    ArticleHeader *h = Add(d, 17, HF_NEW, longSubject.c_str(), "local", {1, 2, 3, 4, 5, 99, 0, 0, 0});
    h->lines = 42;
    h->xrfOffset = 12;
    h->xrefCount = 3;
    Add(d, 18, HF_READ);
    d->info.last = 18;
    ASSERT_EQ(SaveGroupHeaders(d), 1);
    UnlockHeaderData(d, __LINE__, __FILE__);

    auto b = ReadBytes(GroupFile(key, GROUP_FILE_IDX));
    ASSERT_EQ(b.size(), (size_t)GROUPINFO_SIZE + 2 * HEADER_RECORD_SIZE);
    size_t r = GROUPINFO_SIZE;
    EXPECT_EQ(U32(b, r + 0), 17u);
    // A record carries its own position in the file: GROUPINFO_SIZE for the first, one
    // HEADER_RECORD_SIZE further for the second. Later rewrites of a single record find their
    // place by it.
    EXPECT_EQ(U32(b, r + 4), (unsigned)GROUPINFO_SIZE);
    EXPECT_EQ(Text(b, r + 12), std::string(254, 'S'));
    EXPECT_EQ(b[r + 12 + 254], 0);
    EXPECT_EQ(Text(b, r + 317), "local");
    EXPECT_EQ(b[r + 507], 3);
    EXPECT_EQ(U32(b, r + 508), 12u);
    // The year is the sixth of nine four-byte date numbers, hence 5 * 4 = 20 bytes past the date's
    // start at 512; 99 stands for 1999.
    EXPECT_EQ(U32(b, r + 512 + 20), 99u); /* years since 1900 */
    EXPECT_EQ(U32(b, r + 548), 42u);
    EXPECT_EQ(U32(b, GROUPINFO_SIZE + HEADER_RECORD_SIZE + 4), (unsigned)(GROUPINFO_SIZE + HEADER_RECORD_SIZE));

    // The store is taken down and set up again so that the next Lock has to read the file and
    // cannot answer from headers still in memory.
    DeInitDBLock();
    InitDBLock();
    LoadHeadersIndex();
    d = Lock(key);
    ASSERT_EQ(d->info.headerCount, 2u);
    EXPECT_EQ(d->info.last, 18);
    // Article 17 is new and 18 is read, which leaves one unread.
    EXPECT_EQ(d->info.unreadCount, 1);
    EXPECT_EQ(std::string(HeaderSubject(d->headers[0])), std::string(254, 'S'));
    EXPECT_EQ(d->headers[0]->lines, 42);
    EXPECT_EQ(d->headers[1]->number, 18u);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

// The records are built by hand, without the saving code, so a mistake that saving and loading
// share cannot hide. Distinct numbers in each field make a swapped or shifted field visible.
TEST_F(StoreTest, LoadingTakesEveryFieldOfTheRecordsTheCountNames)
{
    std::string key = Key(1, "alt.fields");
    ASSERT_EQ(RequestGroupIndex(key.c_str(), nullptr, 1), 1u);
    std::string path = GroupFile(key, GROUP_FILE_IDX);
    auto b = ReadBytes(path);
    ASSERT_EQ(b.size(), (size_t)GROUPINFO_SIZE);
    // Writes the four bytes lowest first: 0x1005 becomes 05 10 00 00.
    auto put = [](std::vector<unsigned char> &v, size_t off, uint32_t x) {
        for (int i = 0; i < 4; i++)
            v[off + i] = (unsigned char)(x >> (8 * i));
    };
    /* Record 0: every number distinct and every text filling its field without a NUL; record 1:
     * short texts; record 2 lies beyond the count and is not taken. */
    struct Field {
        // The five texts lie end to end: 12 + 255 = 267, 267 + 50 = 317, 317 + 50 = 367, 367 + 90
        // = 457, and 457 + 50 = 507, where the one-byte xrefCount follows. Reading past a text
        // without a NUL would therefore run into the next field.
        size_t offset, width;
    } texts[5] = {{12, 255}, {267, 50}, {317, 50}, {367, 90}, {457, 50}};
    for (int r = 0; r < 3; r++) {
        std::vector<unsigned char> rec(HEADER_RECORD_SIZE, 0);
        put(rec, 0, 1000 + r);
        put(rec, 4, GROUPINFO_SIZE + r * HEADER_RECORD_SIZE);
        put(rec, 8, 0x1005 + r);
        for (int k = 0; k < 5; k++) {
            // Record 0 fills the whole width with letters; the others write three and rely on the
            // zeroed record for their NUL.
            size_t n = r == 0 ? texts[k].width : 3;
            for (size_t i = 0; i < n; i++)
                rec[texts[k].offset + i] = (unsigned char)('a' + k);
        }
        rec[507] = (unsigned char)(7 + r);
        // Gives -1 for record 0 and -2 for record 1, so xrfOffset has to come back signed.
        put(rec, 508, (uint32_t)-1 - r);
        for (int i = 0; i < 9; i++)
            put(rec, 512 + 4 * i, 100 * r + i + 1);
        put(rec, 548, 40 + r);
        // The top bit is set, so datOffset has to come back unsigned, without turning negative or
        // being widened with its sign.
        put(rec, 552, 0x80000000u + r);
        b.insert(b.end(), rec.begin(), rec.end());
    }
    // Three records were appended but the head names two, so the count and not the file's length
    // decides how many are loaded.
    put(b, 276, 2); /* headerCount */
    WriteBytes(path, b);

    GroupHeaderData *d = Lock(key);
    ASSERT_EQ(d->info.headerCount, 2u);
    for (int r = 0; r < 2; r++) {
        const ArticleHeader *h = d->headers[r];
        SCOPED_TRACE(r);
        EXPECT_EQ(h->number, 1000u + r);
        EXPECT_EQ(h->idxOffset, (ULONG)(GROUPINFO_SIZE + r * HEADER_RECORD_SIZE));
        EXPECT_EQ(h->flags, 0x1005u + r);
        EXPECT_EQ(h->xrefCount, 7u + r);
        EXPECT_EQ(h->xrfOffset, -1 - r);
        const StoredTime stored = HeaderDate(h);
        // Walks the nine date numbers as an array starting at sec, in the order the record stores
        // them: 1 to 9 for record 0, 101 to 109 for record 1.
        const LONG *date = &stored.sec;
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(date[i], 100 * r + i + 1);
        EXPECT_EQ(h->lines, 40 + r);
        EXPECT_EQ(h->datOffset, 0x80000000u + r);
        const char *got[5] = {HeaderSubject(h), HeaderComposer(h), HeaderMsgIdLocal(h), HeaderMessageId(h),
                              HeaderParentLocal(h)};
        // A text that filled its field loses its last character to the NUL, so the 255 letters of
        // record 0's subject come back as 254. The three letters of record 1 come back whole.
        for (int k = 0; k < 5; k++)
            EXPECT_EQ(std::string(got[k]), std::string(r == 0 ? texts[k].width - 1 : 3, (char)('a' + k))) << k;
        // A record in memory knows the array slot that points to it, and loading has to set this
        // link for each header.
        EXPECT_EQ(DynRecordOwner(h), (void **)&d->headers[r]);
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
}

// Follows the same dates through four stages: just added, in the saved bytes, loaded again, and
// saved a second time. Out-of-range values such as day 300 or second 64 must pass unchanged;
// nothing may normalise or clamp them.
TEST_F(StoreTest, EveryDateAHeaderHoldsComesBackAsItWasGivenAndIsSavedAsGiven)
{
    /* Dates of the parser (with and without summer time, unknown) and any a damaged or foreign
     * header file may hold. */
    const StoredTime dates[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {59, 59, 23, 31, 11, 126, 4, 364, 0},
        {7, 30, 14, 18, 11, 126, 5, 351, -1},
        {60, 0, 2, 29, 2, 124, 0, 88, 1},
        {0, 0, 0, 1, 0, -1900, 1, 0, 0},
        {1, 2, 3, 4, 5, 8191, 6, 7, 1},
        {1, 2, 3, 4, 5, -8192, 6, 7, -2},
        {1, 2, 3, 4, 5, 8192, 6, 7, 0},
        {64, 2, 3, 4, 5, 99, 6, 7, 0},
        {1, 2, 3, 300, 5, 99, 6, 7, 0},
        {1, 2, 3, 4, 16, 99, 6, 512, 0},
        {1, 2, 3, 4, 5, 99, 6, 7, 2},
        {-1, -1, -1, -1, -1, -1, -1, -1, -1},
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN},
    };
    const size_t count = sizeof dates / sizeof dates[0];
    // Compares the raw bytes of all nine numbers, so a difference in a field with no calendar
    // meaning counts as well.
    auto same = [](const StoredTime &a, const StoredTime &b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    std::string key = Key(1, "alt.dates");
    GroupHeaderData *d = Lock(key);
    for (size_t i = 0; i < count; i++) {
        const ArticleHeader *h = Add(d, 1 + (ULONG)i, 0, ("subject " + std::to_string(i)).c_str(), "id", dates[i]);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(same(HeaderDate(h), dates[i])) << i;
        // The texts are read back beside the date, so a date whose storage disturbed its
        // neighbours would show here.
        EXPECT_EQ(std::string(HeaderSubject(h)), "subject " + std::to_string(i));
        EXPECT_EQ(std::string(HeaderMsgIdLocal(h)), "id");
    }
    ASSERT_EQ(SaveGroupHeaders(d), 1);
    UnlockHeaderData(d, __LINE__, __FILE__);
    auto b = ReadBytes(GroupFile(key, GROUP_FILE_IDX));
    ASSERT_EQ(b.size(), (size_t)GROUPINFO_SIZE + count * HEADER_RECORD_SIZE);
    for (size_t i = 0; i < count; i++) {
        const LONG *want = &dates[i].sec;
        // The cast back to LONG restores negative values: a stored 0xffffffff compares as -1.
        for (int k = 0; k < 9; k++)
            EXPECT_EQ((LONG)U32(b, GROUPINFO_SIZE + i * HEADER_RECORD_SIZE + 512 + 4 * k), want[k]) << i << " " << k;
    }

    DeInitDBLock();
    InitDBLock();
    LoadHeadersIndex();
    d = Lock(key);
    ASSERT_EQ(d->info.headerCount, count);
    for (size_t i = 0; i < count; i++) {
        EXPECT_TRUE(same(HeaderDate(d->headers[i]), dates[i])) << i;
        EXPECT_EQ(std::string(HeaderSubject(d->headers[i])), "subject " + std::to_string(i));
    }
    ASSERT_EQ(SaveGroupHeaders(d), 1);
    UnlockHeaderData(d, __LINE__, __FILE__);
    // Equal bytes show that loading and saving lose nothing, even for dates that no calendar
    // holds. The bytes in b were taken before the restart.
    EXPECT_EQ(ReadBytes(GroupFile(key, GROUP_FILE_IDX)), b) << "saved again byte for byte";
}

TEST_F(StoreTest, AHeaderInMemoryTakesItsTextsAndFiftySixBytesBesides)
{
    std::string key = Key(1, "alt.compact");
    GroupHeaderData *d = Lock(key);
    const std::string subject(300, 's'); /* longer than its field: whole until the header is saved */
    // The values hold plain pointers to the texts. They are used again for the LoneHeader further
    // down, so subject must stay alive and unchanged until then.
    ArticleHeaderValues v{};
    v.number = 5;
    v.subject = subject.c_str();
    v.composer = "Ann <ann@example.com>";
    v.msgIdLocal = "local.1";
    v.messageId = "<local.1@example.com>";
    // A null text is accepted and reads back as an empty string, not as null.
    v.parentLocal = nullptr;
    v.date = {7, 30, 14, 18, 11, 126, 5, 351, 0};
    const ArticleHeader *h = AddGroupHeader(d, &v);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(HeaderSubject(h)), subject);
    EXPECT_STREQ(HeaderComposer(h), "Ann <ann@example.com>");
    EXPECT_STREQ(HeaderMsgIdLocal(h), "local.1");
    EXPECT_STREQ(HeaderMessageId(h), "<local.1@example.com>");
    EXPECT_STREQ(HeaderParentLocal(h), "");
    /* The heap's record: its own word, the fixed part (with the keys of three texts), the texts
     * with their NULs, rounded up to 8 bytes. */
    const size_t texts = subject.size() + 21 + 7 + 21 + 0 + 5;
    // The texts take 300 + 21 + 7 + 21 + 0 characters and five NULs, 354 bytes, and 410 with the
    // fixed 56. Adding 7 before the whole-number division rounds up to a multiple of 8: 410 alone
    // would become 416. A field added to the fixed part changes this sum.
    EXPECT_EQ(DynRecordLength(h), (DYN_RECORD_HEADER + 56 + texts + 7) / 8 * 8);
    UnlockHeaderData(d, __LINE__, __FILE__);

    /* A header zeroed outside any group reads as empty texts and the zero date. */
    ArticleHeader zero{};
    const StoredTime none{};
    const StoredTime date = HeaderDate(&zero);
    EXPECT_EQ(std::memcmp(&date, &none, sizeof date), 0);
    for (int k = 0; k < 5; k++)
        EXPECT_STREQ(HeaderText(&zero, k), "") << k;
    /* and one built from values holds them as a group's header does */
    LoneHeader lone(v);
    EXPECT_EQ(std::string(HeaderSubject(lone.get())), subject);
    EXPECT_STREQ(HeaderMessageId(lone.get()), "<local.1@example.com>");
    // Neither buffer is cleared, so the comparison at the end also needs HeaderToRecord to write
    // each byte of the record, including what follows a short text.
    BYTE a[HEADER_RECORD_SIZE], b[HEADER_RECORD_SIZE];
    HeaderToRecord(lone.get(), a);
    GroupHeaderData *again = Lock(key);
    HeaderToRecord(again->headers[0], b);
    UnlockHeaderData(again, __LINE__, __FILE__);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

/* The keys the article tree sorts and threads by are made wherever a header is built: added to a
 * group (a merge), loaded from the header file, built alone. Texts equal but for the case of
 * ASCII letters have equal keys, a subject's key is that of its text after "Re:", an empty text
 * has the empty key, and a subject that is not plain ASCII is left to the reader. */
TEST_F(StoreTest, HeadersCarryTheKeysOfTheirTextsWhereverTheyAreBuilt)
{
    struct Case {
        const char *subject, *id, *parent;
    } cases[] = {
        {"Printer driver", "Abc.123", ""},
        {"Re: printer DRIVER", "abc.123", "ABC.123"},
        {"re:   PRINTER driver", "a-much-longer-local-part.0123456789", "A-MUCH-LONGER-LOCAL-PART.0123456789"},
        {"Printer drivers", "abc.124", "abc.123"},
        {"", "", "x"},
        {"Re:", "y", "Y"},
        {"Caf\xc3\xa9", "z", ""},
        {"Re: caf\xc3\xa9", "\xc3\xa9", ""},
    };
    // The order here gives the indexes used below: 0 for the subject's key, 1 for the id's, 2 for
    // the parent's.
    auto keysOf = [](const ArticleHeader *h) {
        return std::vector<ULONG>{h->subjectKey, h->idKey, h->parentKey};
    };
    std::string key = Key(1, "alt.keys");
    GroupHeaderData *d = Lock(key);
    std::vector<std::vector<ULONG>> added;
    for (const Case &c : cases) {
        ArticleHeaderValues v{};
        v.number = (ULONG)(added.size() + 1);
        v.subject = c.subject;
        v.composer = "Ann <ann@example.com>";
        v.msgIdLocal = c.id;
        v.messageId = "";
        v.parentLocal = c.parent;
        v.date = {7, 30, 14, 18, 11, 126, 5, 351, 0};
        const ArticleHeader *h = AddGroupHeader(d, &v);
        ASSERT_NE(h, nullptr);
        added.push_back(keysOf(h));
        // The same values go through the second way of building a header and must give the same
        // three keys.
        LoneHeader lone(v);
        EXPECT_EQ(keysOf(lone.get()), added.back()) << c.subject;
    }
    ASSERT_EQ(SaveGroupHeaders(d), 1);
    UnlockHeaderData(d, __LINE__, __FILE__);

    /* The subjects: equal after "Re:" but for case, or not; the empty ones; the ones in UTF-8. */
    EXPECT_EQ(added[0][0], added[1][0]);
    EXPECT_EQ(added[0][0], added[2][0]);
    EXPECT_NE(added[0][0], added[3][0]);
    // Nothing is left of "Re:" once its prefix is taken off, so cases 4 and 5 both have the empty
    // key.
    EXPECT_EQ(added[4][0], HEADER_KEY_EMPTY);
    EXPECT_EQ(added[5][0], HEADER_KEY_EMPTY);
    // Cases 6 and 7 would be the same subject after "Re:", yet both get the unknown key. Whoever
    // compares subjects must look at the texts when meeting it, as two unknown keys say nothing
    // about equality.
    EXPECT_EQ(added[6][0], HEADER_KEY_UNKNOWN);
    EXPECT_EQ(added[7][0], HEADER_KEY_UNKNOWN);
    /* The ids and references: a reference has the key of the id it names in any case. */
    EXPECT_EQ(added[0][1], added[1][1]);
    // Case 1 names its parent as ABC.123 and case 0 has the id Abc.123; the equal keys let a reply
    // find its parent without comparing texts.
    EXPECT_EQ(added[1][2], added[0][1]);
    EXPECT_EQ(added[2][2], added[2][1]);
    EXPECT_EQ(added[3][2], added[0][1]);
    EXPECT_NE(added[3][1], added[0][1]);
    EXPECT_EQ(added[5][2], added[5][1]);
    EXPECT_EQ(added[0][2], HEADER_KEY_EMPTY);
    EXPECT_EQ(added[4][1], HEADER_KEY_EMPTY);
    // An id or parent key is either the empty one or odd. This holds for the id in UTF-8 of the
    // last case too, while the subject's key at index 0 is left out of the check.
    for (const auto &k : added)
        for (ULONG x : {k[1], k[2]})
            EXPECT_TRUE(x == HEADER_KEY_EMPTY || (x & 1)) << x;

    DeInitDBLock();
    InitDBLock();
    LoadHeadersIndex();
    d = Lock(key);
    ASSERT_EQ(d->info.headerCount, (ULONG)added.size());
    // The expected keys are looked up by article number, since numbers were given as index + 1.
    // The check thus does not depend on the order in which headers are loaded.
    for (ULONG i = 0; i < d->info.headerCount; i++)
        EXPECT_EQ(keysOf(d->headers[i]), added[d->headers[i]->number - 1]) << "loaded header " << i;
    UnlockHeaderData(d, __LINE__, __FILE__);
}

// Of the four headers, 1 is hidden and 4 deleted, so both are passed over. Header 2 is read and
// adds just the new bit; header 3 is unread and adds the highlighted and own-reply bits. That
// gives one unread and three group bits, first in the group's info and then in the panel's row.
TEST_F(StoreTest, RecountSkipsHiddenAndDeletedAndSetsTheGroupBits)
{
    /* The group is subscribed: its row in the control panel shows the counts. */
    SubsTree *t = nullptr;
    ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
    // The group is added to the subscriptions before the panel builds its rows, otherwise there
    // would be no row to show the counts.
    ASSERT_NE(AddSubsNode(t, nullptr, "alt.count", 1, NODE_GROUP), nullptr);
    UnlockSubsData(t);
    Globals.firstRun = 0;
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    ASSERT_TRUE(panel.BuildSubscriptions());
    ASSERT_NE(RealControlPanel::SubsRow(Key(1, "alt.count")), nullptr);
    GroupHeaderData *d = Lock(Key(1, "alt.count"));
    Add(d, 1, HF_HIDDEN);
    Add(d, 2, HF_READ | HF_NEW); /* new and read: bit 0x01, not unread */
    Add(d, 3, HF_HIGHLIGHTED | HF_OWN_REPLY);
    Add(d, 4, HF_DELETED | HF_NEW);
    ASSERT_EQ(SaveGroupHeaders(d), 1);
    EXPECT_EQ(d->info.unreadCount, 1);
    // The mask keeps the group's other options out of the comparison, as a new group already has
    // some set.
    EXPECT_EQ(d->info.options & GOF_RECOUNT_BITS, (ULONG)(GOF_HAS_NEW | GOF_HAS_HIGHLIGHTED | GOF_HAS_OWN_REPLY));
    EXPECT_EQ(RealControlPanel::SubsUnread(Key(1, "alt.count")), "1");
    // Compared with headerCount and not with a literal, so this asks that the row agree with the
    // group.
    EXPECT_EQ(RealControlPanel::SubsTotal(Key(1, "alt.count")), std::to_string(d->info.headerCount));
    UnlockHeaderData(d, __LINE__, __FILE__);
}

// An open window holds its own copy of the group's info, which may contain edits that are not
// saved yet. A recount has to bring the counters and group bits in that copy up to date without
// copying the whole structure over it, which would throw the edits away.
TEST_F(StoreTest, RecountRefreshesOnlyTheCountersOfTheWindowsCopy)
{
    std::string key = Key(1, "alt.window");
    // Locking and unlocking once makes sure the group exists before a window is opened on it.
    GroupHeaderData *d = Lock(key);
    UnlockHeaderData(d, __LINE__, __FILE__);
    RealGroupWindow window(key);
    ASSERT_NE(window.client(), 0u);
    GroupInfo *windowCopy = ArticleWindowGroupInfo(window.client());
    ASSERT_NE(windowCopy, nullptr);
    // These two changes are made in the window's copy alone; the group's own info still has the
    // old signature and wrap column.
    std::strcpy(windowCopy->signature, "edited in the notebook");
    windowCopy->wrapColumn = 72;
    d = Lock(key);
    Add(d, 1, HF_NEW);
    UpdateGroupCounts(d);
    EXPECT_EQ(windowCopy->unreadCount, 1);
    EXPECT_EQ(windowCopy->headerCount, 1u);
    EXPECT_TRUE(windowCopy->options & GOF_HAS_NEW);
    EXPECT_STREQ(windowCopy->signature, "edited in the notebook");
    EXPECT_EQ(windowCopy->wrapColumn, 72);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

// A header's idxOffset decides where WriteHeaderRecord writes. Saving or appending gives a header
// its offset; until then there is no place in the file for it, and the call returns 0 without
// touching the file.
TEST_F(StoreTest, WriteHeaderRecordRewritesInPlaceAndRefusesAHeaderNeverWritten)
{
    std::string key = Key(1, "alt.inplace");
    GroupHeaderData *d = Lock(key);
    Add(d, 5, 0);
    ASSERT_EQ(SaveGroupHeaders(d), 1);
    // Changed in memory only, so the flags word at offset 8 of the record shows whether the
    // rewrite reached the file.
    d->headers[0]->flags = HF_READ;
    EXPECT_EQ(WriteHeaderRecord(d, d->headers[0]), 1);
    auto b = ReadBytes(GroupFile(key, GROUP_FILE_IDX));
    EXPECT_EQ(U32(b, GROUPINFO_SIZE + 8), (unsigned)HF_READ);

    ArticleHeader *fresh = Add(d, 6, 0); /* idxOffset -1 */
    EXPECT_EQ(WriteHeaderRecord(d, fresh), 0);
    EXPECT_EQ(ReadBytes(GroupFile(key, GROUP_FILE_IDX)), b); /* the head is not overwritten */
    EXPECT_EQ(AppendHeaderRecord(d, fresh), 1);
    // One record was in the file, so the appended one starts a single record length after the
    // head. From here on the header can be rewritten in place.
    EXPECT_EQ(fresh->idxOffset, (ULONG)(GROUPINFO_SIZE + HEADER_RECORD_SIZE));
    UnlockHeaderData(d, __LINE__, __FILE__);
}

// Sorting moves the pointers in the array, while each record remembers the address of the slot
// that points to it. Both have to change together: a record left with its old slot would lead back
// to another header's pointer.
TEST_F(StoreTest, SortingKeepsEveryBackPointerOnItsSlot)
{
    GroupHeaderData *d = Lock(Key(1, "alt.sort"));
    for (ULONG n : {9u, 3u, 7u, 1u})
        Add(d, n, 0);
    // The elements being sorted are pointers, hence the size of a pointer and not of a header.
    SortHeaderItems(d->headers, d->info.headerCount, sizeof(ArticleHeader *), CompareHeaderNumbers);
    ULONG expect[] = {1, 3, 7, 9};
    for (ULONG i = 0; i < 4; i++) {
        EXPECT_EQ(d->headers[i]->number, expect[i]);
        EXPECT_EQ(DynRecordOwner(d->headers[i]), reinterpret_cast<void **>(&d->headers[i]));
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
}

/* The header with the number as a search of the array in order finds it. */
static ArticleHeader *FirstInOrder(GroupHeaderData *d, ULONG number)
{
    // The plain search that the test measures FindHeaderByNumber against. Where a number occurs
    // twice, the earlier slot wins.
    for (ULONG i = 0; i < d->info.headerCount; i++)
        if (d->headers[i]->number == number)
            return d->headers[i];
    return nullptr;
}

// The changes build on one another, and after each one FindHeaderByNumber must give the same
// pointer as the plain search. An index kept from before a change would return a header that has
// moved or is gone, or miss one that was added.
TEST_F(StoreTest, FindingByNumberAnswersAsTheArrayInOrderThroughEveryChange)
{
    GroupHeaderData *d = Lock(Key(1, "alt.find"));
    // Numbers run from 1003 to 2200 in steps of three, which leaves gaps to ask for as well.
    for (ULONG n = 1; n <= 400; n++)
        Add(d, 1000 + 3 * n, 0);
    auto descending = [](const void *a, const void *b) { return -CompareHeaderNumbers(a, b); };
    // The header count goes 400, 400, 200 after the even numbers are dropped, 250 after the
    // additions, 251 with the repeated number, 251 sorted, and 100 after the cut.
    const struct {
        const char *change;
        std::function<void()> apply;
    } changes[] = {
        {"none", [] {}},
        {"reordered", [&] { SortHeaderItems(d->headers, d->info.headerCount, sizeof(ArticleHeader *), descending); }},
        {"some dropped", [&] {
             DropGroupHeaders(d, [](const ArticleHeader *h, void *) { return (int)(h->number % 2 == 0); }, nullptr);
         }},
        {"added", [&] {
             for (ULONG n = 1; n <= 50; n++)
                 Add(d, 1001 + 3 * n, 0);
         }},
        {"a number twice", [&] { Add(d, 1003, 0, "the later one"); }},
        {"sorted back", [&] {
             SortHeaderItems(d->headers, d->info.headerCount, sizeof(ArticleHeader *), CompareHeaderNumbers);
         }},
        {"cut short", [&] { TruncateGroupHeaders(d, 100); }},
        {"saved and loaded", [&] {
             ASSERT_TRUE(SaveGroupHeaders(d));
             ASSERT_TRUE(LoadGroupHeaders(d));
         }},
    };
    // The range asked for, 990 to 2300, reaches past both ends of the numbers in use, so misses
    // are tested as well as hits. Pointers are compared, not numbers, which tells the two headers
    // numbered 1003 apart.
    for (const auto &c : changes) {
        c.apply();
        // Each number asked three times over, so that later answers come from an index.
        for (int round = 0; round < 3; round++)
            for (ULONG n = 990; n <= 2300; n++)
                ASSERT_EQ(FindHeaderByNumber(d, n), FirstInOrder(d, n)) << c.change << ", number " << n;
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
}

// The file names one header more than the table can take. Loading stops at MAX_GROUP_HEADERS, and
// from then on saving and recounting return 0: writing back the shortened list would lose the
// header that did not fit.
TEST_F(StoreTest, HeaderFileWithMoreHeadersThanTheTableIsNeverRewritten)
{
    std::string key = Key(1, "alt.huge");
    ASSERT_EQ(RequestGroupIndex(key.c_str(), nullptr, 1), 1u);
    std::string path = GroupFile(key, GROUP_FILE_IDX);
    auto b = ReadBytes(path);
    unsigned count = MAX_GROUP_HEADERS + 1;
    // Three bytes of the count are written; the fourth is still zero from the new group's count of
    // 0.
    b[276] = (unsigned char)count;
    b[277] = (unsigned char)(count >> 8);
    b[278] = (unsigned char)(count >> 16);
    /* A file that holds them all (a count the file cannot hold is damage: mended as a cut) */
    b.resize(GROUPINFO_SIZE + (size_t)count * HEADER_RECORD_SIZE, 0);
    WriteBytes(path, b);
    GroupHeaderData *d = Lock(key);
    EXPECT_EQ(d->info.headerCount, (ULONG)MAX_GROUP_HEADERS);
    EXPECT_EQ(SaveGroupHeaders(d), 0);
    EXPECT_EQ(UpdateGroupCounts(d), 0);
    UnlockHeaderData(d, __LINE__, __FILE__);
    // Byte for byte the same file, so the refused calls did not even update the head.
    EXPECT_EQ(ReadBytes(path), b);
}

/* ---- A full disk in the middle of a save --------------------------------------------------- */

static int HeaderFileDiskFull(const char *path, long written)
{
    // Compares the last four characters, so the fault strikes header files alone and body files
    // can still be written.
    size_t n = std::strlen(path);
    // The returned value is the error to report, with 0 letting the write through. Because written
    // must be above zero, the save starts well and fails part way, the case in which a file could
    // be left half new.
    return n > 4 && std::strcmp(path + n - 4, ".IDX") == 0 && written > 0 ? ENOSPC : 0;
}

// After a failed save, memory and file disagree: the array has lost header 1 and gained 31 and 32,
// while the file still holds 1 to 30. Header 2 is now first in the array but its record is still
// second in the file, so later writes must go by idxOffset and not by position in the array.
TEST(StoreOnFullDisk, AFailedSaveLeavesTheHeaderFileWholeAndLaterWritesInsideIt)
{
    ScopedTempDir tmp;
    const std::string dir = tmp.path().string();
    char key[INDEX_KEY_SIZE];
    MakeGroupKey(key, sizeof key, 1, "alt.full.disk");
    ASSERT_TRUE(OpenStoreAt(dir));
    GroupHeaderData *d = nullptr;
    ASSERT_EQ(LockHeaderData(&d, 1, key, nullptr, __LINE__, __FILE__), 1u);
    auto add = [&](ULONG number) {
        ArticleHeaderValues v{};
        v.number = number;
        // An offset of -1 marks a header that has no record in the file yet.
        v.idxOffset = (ULONG)-1;
        v.flags = HF_NEW;
        v.xrfOffset = -1;
        v.subject = v.composer = v.msgIdLocal = v.messageId = v.parentLocal = "";
        return AddGroupHeader(d, &v);
    };
    for (ULONG n = 1; n <= 30; n++)
        add(n);
    ASSERT_EQ(SaveGroupHeaders(d), 1);
    char idx[STORE_PATH_MAX];
    ASSERT_TRUE(GroupFilePath(key, GROUP_FILE_IDX, idx, sizeof idx));
    // The size of the head and 30 records, to be met again after all the later writes.
    const auto saved = std::filesystem::file_size(idx);

    /* The next save would move every record: the first header goes, two new ones come. */
    DropGroupHeaders(d, [](const ArticleHeader *h, void *) { return h->number == 1 ? 1 : 0; }, nullptr);
    add(31);
    add(32);
    StoreWriteFault = HeaderFileDiskFull;
    EXPECT_EQ(SaveGroupHeaders(d), 0);
    // The second attempt fails like the first, and the user must not be told twice.
    EXPECT_EQ(SaveGroupHeaders(d), 0);
    // The fault is lifted before the single-record writes, which are meant to succeed.
    StoreWriteFault = nullptr;
    EXPECT_EQ(StoreBoxes().size(), 1u) << "one box for a save that keeps failing";
    if (!StoreBoxes().empty()) {
        EXPECT_NE(StoreBoxes()[0].find("alt.full.disk"), std::string::npos) << StoreBoxes()[0];
    }

    /* Every other one marked read, two given bodies, recounted: each write lands on the header's
     * own record, and none outside the saved records. */
    FILE *body = std::tmpfile();
    ASSERT_NE(body, nullptr);
    std::fputs("Body text\r\n", body);
    for (ULONG i = 0; i < d->info.headerCount; i++) {
        ArticleHeader *h = d->headers[i];
        if (h->number % 2 == 0)
            h->flags = (h->flags & ~(ULONG)HF_NEW) | HF_READ;
        // Article 10 has a record in the file and 31 has none, so a body is given to one header of
        // each kind.
        if (h->number == 10 || h->number == 31) {
            // Two bodies are taken from the same file, so it has to be put back to its start
            // before each.
            std::rewind(body);
            // The 11 is the body's length: nine characters of text, then CR and LF. The offset
            // starts at 0 and is read back after AddBody for the header's datOffset.
            BodyEntryHeader e{h->number, 11, 0, 0};
            ASSERT_EQ(AddBody(d, body, &e), 1);
            h->datOffset = e.offset;
            h->flags |= HF_BODY;
        }
        // The result is left unchecked on purpose of the loop's mix: 31 and 32 have no record and
        // are refused, while the others are rewritten.
        WriteHeaderRecord(d, h);
    }
    std::fclose(body);
    UpdateGroupCounts(d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    // An unchanged size shows that nothing was appended for 31 and 32.
    EXPECT_EQ(std::filesystem::file_size(idx), saved);
    CloseStore();

    std::string report;
    EXPECT_TRUE(CheckStore(dir, report)) << report;

    /* The next start loads every header that was saved, with what was written since. */
    ASSERT_TRUE(OpenStoreAt(dir));
    ASSERT_EQ(LockHeaderData(&d, 1, key, nullptr, __LINE__, __FILE__), 1u);
    // Header 1 is back, as its removal never reached the file, and 31 and 32 are gone.
    ASSERT_EQ(d->info.headerCount, 30u);
    for (ULONG i = 0; i < 30; i++) {
        const ArticleHeader *h = d->headers[i];
        EXPECT_EQ(h->number, i + 1);
        EXPECT_EQ(h->idxOffset, (ULONG)(GROUPINFO_SIZE + i * HEADER_RECORD_SIZE));
        // Even numbers were marked read after the failed save and odd ones left alone, so article
        // 10 expects read and body, 12 read alone, and 11 neither.
        ULONG expect = h->number % 2 == 0 ? (ULONG)HF_READ : 0;
        if (h->number == 10)
            expect |= HF_BODY;
        EXPECT_EQ(h->flags & (HF_READ | HF_BODY), expect) << "article " << h->number;
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
    CloseStore();
}

// A file shorter than its count says is cut back to its whole records, and the retrieval mark is
// lowered so that the lost articles are asked for again. How far it drops depends on the order of
// the records, as the cases show.
TEST_F(StoreTest, AHeaderFileCutShortIsReportedMendedAndItsLostHeadersAreFetchedAgain)
{
    struct Case {
        const char *name;
        std::vector<ULONG> numbers; /* in the file's order */
        size_t keptRecords;         /* the file is cut after these */
        bool insideARecord;         /* ... and half a record more */
        // With 101, 102 and 103 kept in ascending order, what was lost lies above 103, so the mark
        // can stop there. With 106, 105 and 104 kept, the lost ones lie below the highest kept,
        // and a mark of 106 would skip them; it goes back to 0.
        LONG mark;                  /* the retrieval mark afterwards */
        ULONG count = 0;            /* written over the head's count (0: the count saved) */
    } cases[] = {
        {"records in ascending order: back to the highest kept", {101, 102, 103, 104, 105, 106}, 3, false, 103},
        {"records in another order: back to the start", {106, 105, 104, 103, 102, 101}, 3, false, 0},
        {"cut inside a record", {101, 102, 103, 104}, 2, true, 102},
        {"a count larger than a group holds, in a file of four records", {101, 102, 103, 104}, 4, false, 104,
         550276491},
    };
    for (const Case &c : cases) {
        std::string key = Key(1, "alt.torn");
        GroupHeaderData *d = Lock(key);
        // The cases share one group, so the headers of the case before are removed first.
        TruncateGroupHeaders(d, 0);
        for (ULONG n : c.numbers)
            Add(d, n, 0);
        // The mark is set to 106 in each case, so the lower values expected later must come from
        // the mending.
        d->info.last = 106;
        ASSERT_EQ(SaveGroupHeaders(d), 1);
        UnlockHeaderData(d, __LINE__, __FILE__);
        std::string idx = GroupFile(key, GROUP_FILE_IDX);
        size_t cut = GROUPINFO_SIZE + c.keptRecords * HEADER_RECORD_SIZE;
        // Half a record is left at the end; mending has to remove it too, or the next appended
        // record would not start on a record boundary.
        if (c.insideARecord)
            cut += HEADER_RECORD_SIZE / 2;
        std::filesystem::resize_file(idx, cut);
        if (c.count) {
            std::vector<unsigned char> bytes = ReadBytes(idx);
            // Overwrites the count in the head, lowest byte first, while the four records
            // themselves stay whole.
            for (int i = 0; i < 4; i++)
                bytes[276 + i] = (unsigned char)(c.count >> (8 * i));
            WriteBytes(idx, bytes);
        }

        // The first start finds the damage and mends it; the second must find nothing to mend and
        // keep the same count and mark.
        for (int start = 0; start < 2; start++) {
            DeInitDBLock();
            InitDBLock();
            LoadHeadersIndex();
            // Cleared right before the group is locked, so the boxes counted below are those
            // raised by loading its headers.
            RecordedBoxes().clear();
            d = Lock(key);
            EXPECT_EQ(d->info.headerCount, c.keptRecords) << c.name;
            EXPECT_EQ(d->info.last, c.mark) << c.name;
            UnlockHeaderData(d, __LINE__, __FILE__);
            /* Said at the first start only: the file is whole again. */
            EXPECT_EQ(RecordedBoxes().size(), start == 0 ? 1u : 0u) << c.name;
            EXPECT_EQ(std::filesystem::file_size(idx), GROUPINFO_SIZE + c.keptRecords * HEADER_RECORD_SIZE) << c.name;
        }
        GroupInfo info;
        // Asked without locking the group, since the mark has to be right for callers that read
        // just the group's info.
        QueryGroupInfo(key.c_str(), &info);
        EXPECT_EQ(info.last, c.mark) << c.name << ": the mark the next new headers start from";
        // Another restart, so the next case does not begin with headers held in memory from this
        // one.
        DeInitDBLock();
        InitDBLock();
        LoadHeadersIndex();
    }
}
