/* Group keys, the group index (HEADERS.IDX) and the file plumbing under it. */
#include "support/storefixture.h"

#include "dblock/groupinfo.h"
#include "dblock/subs.h"

// A key is an id byte followed by the group name, and the hash covers both. Key(1, "abc") is the
// bytes 01 61 62 63, which read as one little-endian word give 0x63626101. With "abcd" the second
// word is 64 00 00 00, so 0x64 is XORed in and the result is 0x63626165.
TEST_F(StoreTest, HashXorsTheKeyAsLittleEndianWordsPaddedWithZeros)
{
    struct Case {
        std::string key;
        ULONG hash;
    } cases[] = {
        {"", 0},
        {Key(1, "abc"), 0x63626101u},                  /* exactly one word */
        {Key(1, "abcd"), 0x63626101u ^ 0x64u},          /* fifth byte padded with zeros */
        {Key(2, "abc"), 0x63626102u},                  /* ids differ only in the first byte */
    };
    // The key's size labels a failure because the key itself begins with an unprintable id byte.
    for (const Case &c : cases)
        EXPECT_EQ(HashGroupKey(c.key.c_str()), c.hash) << c.key.size();
}

TEST_F(StoreTest, NewGroupGetsFourFilesNamedFromItsHashAndAnIndexEntry)
{
    std::string key = Key(LOCAL_GROUP_ID, SAVED_MESSAGES);
    GroupIndexEntry *e = nullptr;
    // The last argument decides whether an unknown key is added (1) or only looked up (0). The
    // result is 1 when an entry was found or made, and 0 otherwise.
    ASSERT_EQ(RequestGroupIndex(key.c_str(), &e, 1), 1u);
    char name[32];
    std::snprintf(name, sizeof name, "%08x", (unsigned)HashGroupKey(key.c_str()));
    EXPECT_EQ(std::string(e->idxName), std::string(name) + ".IDX");
    EXPECT_EQ(std::string(e->datName), std::string(name) + ".DAT");
    EXPECT_EQ(std::string(e->fltName), std::string(name) + ".FLT");
    EXPECT_EQ(std::string(e->xrfName), std::string(name) + ".XRF");
    EXPECT_EQ(e->userGroup, 0);
    // A new header file already holds its group info block with no header records after it, while
    // the body file starts with no bytes at all.
    EXPECT_EQ(std::filesystem::file_size("HEADERS/" + std::string(e->idxName)), (uintmax_t)GROUPINFO_SIZE);
    EXPECT_EQ(std::filesystem::file_size("ARTICLES/" + std::string(e->datName)), 0u);
    EXPECT_TRUE(std::filesystem::exists("HEADERS/" + std::string(e->fltName)));
    EXPECT_TRUE(std::filesystem::exists("HEADERS/" + std::string(e->xrfName)));
    /* A second look-up finds the same entry and creates nothing. */
    GroupIndexEntry *again = nullptr;
    EXPECT_EQ(RequestGroupIndex(key.c_str(), &again, 0), 1u);
    // The same pointer must come back, since a second entry for one key would split the group
    // between two sets of files.
    EXPECT_EQ(again, e);
    EXPECT_EQ(RequestGroupIndex(Key(1, "not.there").c_str(), &again, 0), 0u);
}

// The four file names are chosen separately, so a group's files may carry different numbers. Code
// must take each name from the index entry and never derive one from another or from the hash.
TEST_F(StoreTest, TakenHeaderFileNameMovesOnToTheNextNumberButNotTheOthers)
{
    std::string key = Key(1, "alt.test");
    ULONG seed = HashGroupKey(key.c_str());
    char taken[64];
    std::snprintf(taken, sizeof taken, "HEADERS/%08x.IDX", (unsigned)seed);
    // This file belongs to no index entry, so only a look at the disk can show that the name is
    // taken.
    WriteBytes(taken, {1, 2, 3});
    GroupIndexEntry *e = nullptr;
    ASSERT_EQ(RequestGroupIndex(key.c_str(), &e, 1), 1u);
    char next[32], same[32];
    std::snprintf(next, sizeof next, "%08x.IDX", (unsigned)(seed + 1));
    std::snprintf(same, sizeof same, "%08x.DAT", (unsigned)seed);
    EXPECT_STREQ(e->idxName, next);
    EXPECT_STREQ(e->datName, same);
    EXPECT_EQ(ReadBytes(taken), (std::vector<unsigned char>{1, 2, 3})); /* never touched */
}

TEST_F(StoreTest, HeadersIndexIsWrittenWithOffsetsAndReadBack)
{
    ASSERT_EQ(RequestGroupIndex(Key(1, "a.b").c_str(), nullptr, 1), 1u);
    ASSERT_EQ(RequestGroupIndex(Key(2, "a.b").c_str(), nullptr, 1), 1u);
    ASSERT_EQ(SetUserGroup(Key(2, "a.b").c_str(), 1), 1u);
    // Nothing here saves explicitly: adding a group and setting its user flag must each have
    // written the index by the time they return.
    auto b = ReadBytes(GROUP_INDEX_FILE);
    // The file is a 4-byte count followed by entries of 344 bytes. Within an entry the key is at
    // 0, the entry's own file offset at 336 and the user flag at 340. The second entry therefore
    // starts at 4 + 344 = 348 and must record 348 as its offset.
    ASSERT_EQ(b.size(), 4u + 2 * GROUP_INDEX_ENTRY_SIZE);
    EXPECT_EQ(U32(b, 0), 2u);
    EXPECT_EQ(Text(b, 4), Key(1, "a.b"));
    EXPECT_EQ(U32(b, 4 + 336), 4u);
    EXPECT_EQ(U32(b, 4 + 340), 0u);
    EXPECT_EQ(Text(b, 4 + 344), Key(2, "a.b"));
    EXPECT_EQ(U32(b, 4 + 344 + 336), 4u + 344);
    EXPECT_EQ(U32(b, 4 + 344 + 340), 1u);

    // This stands in for a program restart. The index in memory is empty until LoadHeadersIndex
    // runs, so the flags checked below can only have come from the file.
    DeInitDBLock();
    InitDBLock();
    EXPECT_EQ(GroupIndexCount(), 0u);
    EXPECT_EQ(LoadHeadersIndex(), 0u);
    ASSERT_EQ(GroupIndexCount(), 2u);
    EXPECT_TRUE(IsUserGroup(Key(2, "a.b").c_str()));
    EXPECT_FALSE(IsUserGroup(Key(1, "a.b").c_str()));
}

TEST_F(StoreTest, LoadTellsAMissingIndexFromADamagedOneAndNeverRewritesTheDamagedOne)
{
    EXPECT_EQ(LoadHeadersIndex(), (ULONG)INDEX_MISSING);
    std::vector<unsigned char> damaged = {3, 0, 0, 0};
    damaged.resize(4 + 344 + 100, 'x'); /* says 3 entries, holds one and a bit */
    // Ends the key inside its 255-byte field; without this zero the filler would run on into the
    // file names.
    damaged[4 + 254] = 0;
    WriteBytes(GROUP_INDEX_FILE, damaged);
    EXPECT_EQ(LoadHeadersIndex(), (ULONG)INDEX_DAMAGED);
    // The one entry that is whole stays usable in memory although the load reports damage.
    EXPECT_EQ(GroupIndexCount(), 1u);
    EXPECT_FALSE(RecordedBoxes().empty());
    // Adding a group normally saves the index. After a damaged load that save must not happen, or
    // the entries that could not be read would be lost for good.
    RequestGroupIndex(Key(1, "new.group").c_str(), nullptr, 1);
    EXPECT_EQ(ReadBytes(GROUP_INDEX_FILE), damaged);
}

TEST_F(StoreTest, InterruptedSaveLeavesTheOldIndexWhole)
{
    ASSERT_EQ(RequestGroupIndex(Key(1, "first").c_str(), nullptr, 1), 1u);
    auto before = ReadBytes(GROUP_INDEX_FILE);
    // A non-zero result from the hook stops the save after the temporary file is written and
    // before it replaces the index.
    StoreBeforeRename = [](const char *, const char *) { return 1; }; /* "crash" before the rename */
    RequestGroupIndex(Key(1, "second").c_str(), nullptr, 1);
    StoreBeforeRename = nullptr;
    EXPECT_EQ(ReadBytes(GROUP_INDEX_FILE), before);
    int tmps = 0;
    for (auto &f : std::filesystem::directory_iterator("."))
        if (f.path().extension() == ".TMP")
            tmps++;
    EXPECT_EQ(tmps, 1); /* the new bytes were complete in the temporary file */
}

TEST_F(StoreTest, OpeningAnUnknownFileTypeGivesNoStream)
{
    EXPECT_EQ(OpenGroupFile(Key(1, "x").c_str(), "rb", 4), nullptr);
}

TEST_F(StoreTest, OpenRetriesTenTimesThenShowsTheBox)
{
    static int calls;
    // A static keeps its value if the test is repeated within one program, so it is reset here.
    calls = 0;
    StoreOpenFault = [](const char *, const char *) {
        calls++;
        return 13;
    };
    EXPECT_EQ(OpenGroupFile(Key(1, "x").c_str(), "rb", GROUP_FILE_IDX), nullptr);
    EXPECT_EQ(calls, 10);
    // One box for the whole series of attempts, not one for each.
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_NE(RecordedBoxes()[0].find("for mode \"rb\" (13)"), std::string::npos);
}

TEST_F(StoreTest, MissingGroupFileIsCreatedEmptyWhenOpened)
{
    std::string key = Key(1, "x");
    ASSERT_EQ(RequestGroupIndex(key.c_str(), nullptr, 1), 1u);
    std::string dat = GroupFile(key, GROUP_FILE_DAT);
    // The entry stays in the index while its file vanishes. Mode "rb" cannot create a file by
    // itself, so OpenGroupFile has to make it first.
    std::filesystem::remove(dat);
    FILE *fp = OpenGroupFile(key.c_str(), "rb", GROUP_FILE_DAT);
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    EXPECT_EQ(std::filesystem::file_size(dat), 0u);
}

TEST_F(StoreTest, SeekClampedStaysInsideTheFile)
{
    WriteBytes("f", std::vector<unsigned char>(600, 1));
    FILE *fp = fopen("f", "rb");
    struct Case {
        LONG offset;
        int origin;
        // Origins 0, 1 and 2 are the file's start, the current position and the end. The cases
        // share one stream and depend on their order: the third moves 50 on from the 100 left by
        // the second, giving 150. A clamped seek still reports success.
        long expected;
    } cases[] = {{1000, 0, 600}, {100, 0, 100}, {50, 1, 150}, {-10, 2, 590}, {10, 2, 600}, {-5, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(SeekClamped(fp, c.offset, c.origin), 0);
        EXPECT_EQ(ftell(fp), c.expected) << c.offset << " " << c.origin;
    }
    fclose(fp);
}

TEST_F(StoreTest, OnlyLocalGroupsResolveAsTargets)
{
    SubsTree *t = nullptr;
    ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
    AddSubsNode(t, nullptr, "comp.lang.c", 1, NODE_GROUP);
    AddSubsNode(t, nullptr, "my.folder", 3, NODE_GROUP);
    SetUserGroup(Key(3, "my.folder").c_str(), 1);
    UnlockSubsData(t);

    // The buffer has the size of a key, not of a name, because a resolved name is overwritten in
    // place by its longer key. An unresolved one is left as it was.
    char name[GROUP_KEY_SIZE] = "comp.lang.c";
    EXPECT_EQ(ResolveGroupKey(name, sizeof name), 0u);
    EXPECT_STREQ(name, "comp.lang.c");
    std::strcpy(name, "my.folder");
    EXPECT_EQ(ResolveGroupKey(name, sizeof name), 1u);
    EXPECT_EQ(std::string(name), Key(3, "my.folder"));
    std::strcpy(name, SAVED_MESSAGES);
    EXPECT_EQ(ResolveGroupKey(name, sizeof name), 1u);
    EXPECT_EQ(std::string(name), Key(LOCAL_GROUP_ID, SAVED_MESSAGES));
}

TEST_F(StoreTest, FindGroupKeyOnServerPicksTheSubscriptionOfThatServer)
{
    SubsTree *t = nullptr;
    ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
    AddSubsNode(t, nullptr, "alt.x", 1, NODE_GROUP);
    AddSubsNode(t, nullptr, "alt.x", 2, NODE_GROUP);
    UnlockSubsData(t);
    GroupHeaderData *d = Lock(Key(2, "alt.x"));
    // The server is kept in the group's header data, not in the subscription tree, so the two
    // equal names can only be told apart through it.
    d->info.server = 3;
    UnlockHeaderData(d, __LINE__, __FILE__);
    char name[GROUP_KEY_SIZE] = "alt.x";
    FindGroupKeyOnServer(name, sizeof name, 3);
    EXPECT_EQ(std::string(name), Key(2, "alt.x"));
    // The previous call replaced the name with a key, so it is set afresh. No subscription uses
    // server 7, and the name must stay unchanged.
    std::strcpy(name, "alt.x");
    FindGroupKeyOnServer(name, sizeof name, 7);
    EXPECT_STREQ(name, "alt.x");
}

namespace {
/* Every file under the working directory, for "nothing was created" checks. */
std::vector<std::string> FilesUnder(const std::string &dir)
{
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        out.push_back(e.path().string());
    // Directory iteration has no fixed order, so two listings can only be compared once sorted.
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

TEST_F(StoreTest, IndexEntryNamingAFileTheStoreNeverMakesIsDamageAndNeverOpened)
{
    /* One entry whose header-file name is not a plain "%08x.IDX" leaf of the headers directory. */
    const char *names[] = {"../victim.IDX", "../../victim.IDX", "sub/00000001.IDX", "victim.IDX", "0000001.IDX",
                           "00000001.DAT",  "0000000g.IDX",     "00000001.IDX/x"};
    std::string key = Key(1, "alt.damaged");
    for (const char *name : names) {
        std::vector<unsigned char> b(4 + GROUP_INDEX_ENTRY_SIZE, 0);
        b[0] = 1;
        std::memcpy(&b[4], key.c_str(), key.size());
        // The names lie in 20-byte fields from offset 255 on. The other three are well formed, so
        // the header-file name alone must make the entry count as damaged. The zero fill ends each
        // string.
        std::memcpy(&b[4 + 255], name, std::strlen(name));
        std::memcpy(&b[4 + 275], "00000001.DAT", 12);
        std::memcpy(&b[4 + 295], "00000001.FLT", 12);
        std::memcpy(&b[4 + 315], "00000001.XRF", 12);
        WriteBytes(GROUP_INDEX_FILE, b);
        // Starting afresh drops what the previous name's load left in memory.
        DeInitDBLock();
        InitDBLock();
        RecordedBoxes().clear();
        EXPECT_EQ(LoadHeadersIndex(), (ULONG)INDEX_DAMAGED) << name;
        EXPECT_EQ(RecordedBoxes().size(), 1u) << name;
        // OpenGroupFile creates a missing group file, so a bad name that got through would show up
        // as a new path in the second listing.
        auto before = FilesUnder(dir_);
        EXPECT_EQ(OpenGroupFile(key.c_str(), "r+b", GROUP_FILE_IDX), nullptr) << name;
        char path[STORE_PATH_MAX];
        EXPECT_EQ(GroupFilePath(key.c_str(), GROUP_FILE_IDX, path, sizeof path), 0) << name;
        EXPECT_EQ(FilesUnder(dir_), before) << name;
        // From the headers directory "../../victim.IDX" leads to the parent of the working
        // directory, which the listings do not cover, so it is checked by itself.
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/../victim.IDX")) << name;
    }
}

TEST(StoreFileNames, OnlyPlainLeavesOfTheStoresOwnFormPass)
{
    // A name must be eight hex digits, a dot and exactly the wanted extension, with letters in
    // either case. "0000002/.PQ" has the right length and fails only because a slash is not a
    // digit, so checking lengths alone is not enough.
    struct Case {
        const char *name, *ext;
        int ok;
    } cases[] = {
        {"0000001f.IDX", "IDX", 1}, {"0000001F.idx", "IDX", 1}, {"00000020.PQ", "PQ", 1},
        {"00000020.PQ", "IDX", 0},  {"../00000020.PQ", "PQ", 0}, {"0000020.PQ", "PQ", 0},
        {"000000200.PQ", "PQ", 0},  {"00000020.PQ/", "PQ", 0},   {"00000020.", "PQ", 0},
        {"", "PQ", 0},              {"0000002/.PQ", "PQ", 0},    {"00000020.PQX", "PQ", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsStoreFileName(c.name, c.ext), c.ok) << c.name << " " << c.ext;
}
