/* Multi-part posts: part counters of subjects, the sets they form among a group's headers, and
 * decoding a set whose parts are stored as bodies (uuencoded and base64), or refusing to when a
 * part is missing. */
#include "jobfixture.h"

#include "artwnd/artreq.h"
#include "artwnd/multipart.h"
#include "dblock/purge.h"

#include <filesystem>
#include <random>

// Tests the multi-part code from the bottom up: first the subject parser alone, then the grouping
// of headers, then whole AJ_DECODE jobs run on a group. The helpers make a binary from a fixed
// seed, encode it as text lines and split these into numbered articles, which Store puts into a
// group. A successful job is judged by comparing the file under DECODED with the source bytes.
// Where the stored bodies cannot give the file, the tests look at the queued tasks or the status
// texts instead. Headers are touched only between Lock and UnlockHeaderData, and the group is
// unlocked before a job runs on it.
TEST(PartCounter, TheRightmostCounterIsFoundInEveryForm)
{
    // first and last are zero-based and both inside the counter, without its brackets: in "movie
    // (3/10)" the 3 is at 7 and the final 0 at 10. For the "of" form the range runs from the
    // part's first digit to the total's last, so "2 of 5" covers 9 to 14.
    struct Case {
        const char *subject;
        int found;
        ULONG part, total;
        LONG first, last;
    } cases[] = {
        {"pic.jpg (1/3)", 1, 1, 3, 9, 11},
        {"[1/2] file", 1, 1, 2, 1, 3},
        {"movie (3/10)", 1, 3, 10, 7, 10},
        {"big part 2 of 5", 1, 2, 5, 9, 14},
        {"BIG PART 2 OF 5", 1, 2, 5, 9, 14},
        {"Big Part 12 Of 15 yes", 1, 12, 15, 9, 16},
        {"[1/2] file (3/10)", 1, 3, 10, 12, 15},
        {"no counter at all", 0, 0, 0, 0, 0},
        {"only a number 42", 0, 0, 0, 0, 0},
        {"slash without part /5", 0, 0, 0, 0, 0},
        {"of 5", 0, 0, 0, 0, 0},
        {"7 of", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        ULONG part = 0, total = 0;
        LONG first = -1, last = -1;
        ASSERT_EQ(ParsePartOfTotal(c.subject, &part, &total, &first, &last), c.found) << c.subject;
        // When no counter is found only the return value is checked; the four outputs are not part
        // of what these cases promise.
        if (!c.found)
            continue;
        EXPECT_EQ(part, c.part) << c.subject;
        EXPECT_EQ(total, c.total) << c.subject;
        EXPECT_EQ(first, c.first) << c.subject;
        EXPECT_EQ(last, c.last) << c.subject;
    }
}

// The text left after the cut is what ties parts together, so it must come out the same whatever
// the part number. Removing positions 9 to 11 of "pic.jpg (1/3)" leaves the empty brackets in
// place.
TEST(PartCounter, CuttingTheCounterGivesOneBaseForEveryPart)
{
    std::string bases[2];
    const char *subjects[2] = {"pic.jpg (1/3)", "pic.jpg (3/3)"};
    for (int i = 0; i < 2; i++) {
        ULONG part, total;
        LONG first, last;
        char s[64];
        // CutPartNumber edits its argument, so the literal is first copied into a writable buffer.
        std::strcpy(s, subjects[i]);
        ASSERT_EQ(ParsePartOfTotal(s, &part, &total, &first, &last), 1);
        CutPartNumber(s, first, last);
        bases[i] = s;
    }
    EXPECT_EQ(bases[0], "pic.jpg ()");
    EXPECT_EQ(bases[0], bases[1]);
}

// Parts belong together only when both the cut subject and the total agree. Each near miss below
// breaks one condition, so a looser comparison would show up as an extra entry in the set.
TEST_F(JobTest, ASetTakesOnePartPerNumberInPartNumberOrder)
{
    GroupHeaderData *d = Lock(Key(1, "alt.sets"));
    Add(d, 1, 0, "x.bin (2/11)");
    Add(d, 2, 0, "x.bin (0/11)");  /* a description: never a part */
    Add(d, 3, 0, "x.bin (1/11)");
    Add(d, 4, 0, "x.bin (10/11)");
    Add(d, 5, 0, "x.bin (2/11)");  /* the same part again: the earlier one counts */
    Add(d, 6, 0, "y.bin (3/11)");  /* another base */
    Add(d, 7, 0, "x.bin (3/12)");  /* another total */
    Add(d, 8, 0, "X.bin (4/11)");  /* the base compares case-sensitively */
    std::vector<ULONG> set;
    // The result 0 says the set is incomplete, as only 3 of the 11 parts exist, yet the parts that
    // were found are still handed back.
    EXPECT_EQ(CollectMultipartSet(d, 0, set), 0);
    // The entries are header indexes, not article numbers: index 2 is article 3, the header added
    // third. Article 5 repeats part 2 and loses to article 1 at index 0.
    std::vector<ULONG> expected = {2, 0, 3}; /* (1/11), (2/11), (10/11), not by subject text */
    EXPECT_EQ(set, expected);
    /* Without a counter, the header alone is a complete set. */
    Add(d, 9, 0, "plain");
    // The same vector is passed again on purpose of the next check: it must hold index 8 alone,
    // with nothing left from the call before.
    EXPECT_EQ(CollectMultipartSet(d, 8, set), 1);
    EXPECT_EQ(set, std::vector<ULONG>{8});
    UnlockHeaderData(d, __LINE__, __FILE__);
}

namespace {

// The standard fixes the output of mt19937 for a given seed, so each test gets the same bytes on
// every run. All 256 byte values can occur, including zero and line ends.
std::string Binary(size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(size, 0);
    for (char &c : s)
        c = (char)(gen() & 0xFF);
    return s;
}

// Uuencodes 45 bytes to a line, without the begin and end lines, which Split adds through its
// first and last arguments. A full line starts with 'M', since 45 + 32 is 77.
std::vector<std::string> UuLines(const std::string &data)
{
    // Zero is written as a backquote where the plain rule would give a space, so no line can end
    // in blanks that might get lost.
    auto enc = [](unsigned v) { return (char)(v ? v + 32 : '`'); };
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < data.size(); pos += 45) {
        size_t n = std::min<size_t>(45, data.size() - pos);
        // The length character counts real bytes. A last group of one or two bytes is still
        // written as four characters, and this count tells the decoder how much of it is padding.
        std::string line(1, enc((unsigned)n));
        for (size_t i = 0; i < n; i += 3) {
            // Cleared for each group, so that the bytes beyond the end of the data encode as zero
            // and not as leftovers of the group before.
            unsigned char b[3] = {0, 0, 0};
            for (size_t k = 0; k < 3 && i + k < n; k++)
                b[k] = (unsigned char)data[pos + i + k];
            line += enc(b[0] >> 2);
            line += enc(((b[0] & 3) << 4) | (b[1] >> 4));
            line += enc(((b[1] & 15) << 2) | (b[2] >> 6));
            line += enc(b[2] & 63);
        }
        lines.push_back(line);
    }
    return lines;
}

// Encodes the data as one long string and cuts it into lines only afterwards, so line breaks do
// not depend on the groups of three bytes.
std::vector<std::string> Base64Lines(const std::string &data)
{
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        // Three bytes are packed into 24 bits, the first one highest. The cast to unsigned char
        // matters: a negative char would be sign-extended and spoil the upper bits.
        unsigned v = (unsigned char)data[i] << 16;
        if (i + 1 < data.size())
            v |= (unsigned char)data[i + 1] << 8;
        if (i + 2 < data.size())
            v |= (unsigned char)data[i + 2];
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        // A last group of one byte ends in "==", one of two bytes in a single "=". For 5000 bytes,
        // 4998 fill whole groups and the 2 left over give one "=".
        out += i + 1 < data.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? abc[v & 63] : '=';
    }
    std::vector<std::string> lines;
    // 76 characters are 19 whole groups, or 57 bytes, so each line can be decoded without its
    // neighbours.
    for (size_t pos = 0; pos < out.size(); pos += 76)
        lines.push_back(out.substr(pos, 76));
    return lines;
}

/* Splits the lines into n article bodies, each with its own header. */
std::vector<std::string> Split(const std::vector<std::string> &lines, size_t n, const std::string &first,
                               const std::string &last, const std::string &subject, const std::string &mimeHead)
{
    std::vector<std::string> articles;
    // Rounded up, so that no line is left over after the last article, which may be shorter: 190
    // lines in 12 parts give 16 each and 14 for the last.
    size_t per = (lines.size() + n - 1) / n;
    for (size_t i = 0; i < n; i++) {
        // The counter runs from 1 while i runs from 0. The MIME lines go into the first article
        // only, and the closing newline makes the empty line that ends the header.
        std::string a = "From: poster@example.org\nSubject: " + subject + " (" + std::to_string(i + 1) + "/" +
                        std::to_string(n) + ")\n" + (i == 0 ? mimeHead : "") + "\n";
        if (i == 0)
            a += first;
        // The upper bound is clipped to the number of lines, since i * per plus a full share can
        // pass the end in the last article.
        for (size_t k = i * per; k < std::min(lines.size(), (i + 1) * per); k++)
            a += lines[k] + "\n";
        if (i == n - 1)
            a += last;
        articles.push_back(a);
    }
    return articles;
}

} // namespace

// Adds to the job fixture a way to put a split post into a group and a way to read back the file a
// job decoded.
class DecodeTest : public JobTest {
public:
    /* Stores the articles as bodies of numbered headers (in reverse, so the set is ordered by
     * subject, not by storing order); returns the number of the middle one. */
    ULONG Store(const std::string &key, const std::vector<std::string> &articles, const std::string &subject,
                const std::vector<size_t> &skip = {})
    {
        GroupHeaderData *d = Lock(key);
        // Part i + 1 always gets number 100 + i, also when others are skipped. A skipped part gets
        // neither a header nor a body, but the total in the other subjects still counts it.
        for (size_t i = articles.size(); i-- > 0;) {
            if (std::find(skip.begin(), skip.end(), i) != skip.end())
                continue;
            std::string s = subject + " (" + std::to_string(i + 1) + "/" + std::to_string(articles.size()) + ")";
            ArticleHeader *h = Add(d, (ULONG)(100 + i), 0, s.c_str());
            AddStoredBody(d, h, articles[i]);
        }
        EXPECT_EQ(SaveGroupHeaders(d), 1);
        UnlockHeaderData(d, __LINE__, __FILE__);
        // For three parts this is 101, the second part; for twelve it is 106, the seventh. Callers
        // with two or three parts subtract 1 to get the first part, 100.
        return 100 + (ULONG)articles.size() / 2;
    }
    // A file that does not exist reads as an empty string, so a comparison with a source that is
    // not empty fails without a separate check.
    static std::string Decoded(const std::string &name)
    {
        std::ifstream in("DECODED/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(DecodeTest, AThreePartUuencodedBinaryDecodesByteForByte)
{
    // 7000 bytes make 156 lines, 52 in each part. The last line holds only 25 bytes, so a short
    // line is decoded as well.
    std::string source = Binary(7000, 1);
    auto articles = Split(UuLines(source), 3, "begin 644 uu.bin\n", "`\nend\n", "uu.bin", "");
    std::string key = Key(1, "alt.binaries.uu");
    ULONG middle = Store(key, articles, "uu.bin");
    ASSERT_TRUE(RunJob(AJ_DECODE, key, MakeArticleList(&middle, 1)));
    std::string decoded = Decoded("uu.bin");
    EXPECT_EQ(decoded.size(), source.size());
    // Compared inside EXPECT_TRUE so that a failure does not print the binary; the size check
    // above gives the readable hint.
    EXPECT_TRUE(decoded == source);
    // Nothing may be asked of the server when every body is already stored.
    EXPECT_EQ(CountServerTasks(0, KIND_BINARY) + CountServerTasks(0, KIND_ARTICLE), 0u);
    for (auto &f : SavedFlags(key))
        EXPECT_TRUE(f.second & HF_DECODED) << f.first;
}

TEST_F(DecodeTest, ATwoPartBase64BinaryDecodesByteForByte)
{
    std::string source = Binary(5000, 2);
    std::string mime = "MIME-Version: 1.0\nContent-Type: application/octet-stream; name=\"b64.bin\"\n"
                       "Content-Transfer-Encoding: base64\n";
    // There are no framing lines here: the file name and the encoding come from the MIME header,
    // which only part 1 carries.
    auto articles = Split(Base64Lines(source), 2, "", "", "b64.bin", mime);
    std::string key = Key(1, "alt.binaries.b64");
    ULONG first = Store(key, articles, "b64.bin") - 1;
    ASSERT_TRUE(RunJob(AJ_DECODE, key, MakeArticleList(&first, 1)));
    std::string decoded = Decoded("b64.bin");
    EXPECT_EQ(decoded.size(), source.size());
    EXPECT_TRUE(decoded == source);
}

TEST_F(DecodeTest, TwelvePartsCountedWithoutLeadingZerosDecodeInPartOrder)
{
    /* (10/12) sorts between (1/12) and (2/12) as text: the parts go to the reader by number. */
    const std::string mime = "MIME-Version: 1.0\nContent-Type: application/octet-stream; name=\"b12.bin\"\n"
                             "Content-Transfer-Encoding: base64\n";
    // 10800 bytes give 240 uuencoded lines, 20 to a part, so a wrong order would move whole blocks
    // of the file and the comparison would fail.
    const std::string source = Binary(12 * 900, 4);
    struct Case {
        const char *name;
        std::vector<std::string> articles;
    } cases[] = {
        {"uu12.bin", Split(UuLines(source), 12, "begin 644 uu12.bin\n", "`\nend\n", "uu12.bin", "")},
        {"b12.bin", Split(Base64Lines(source), 12, "", "", "b12.bin", mime)},
    };
    for (const Case &c : cases) {
        const std::string key = Key(1, (std::string("alt.binaries.") + c.name).c_str());
        ULONG middle = Store(key, c.articles, c.name);
        ASSERT_TRUE(RunJob(AJ_DECODE, key, MakeArticleList(&middle, 1))) << c.name;
        std::string decoded = Decoded(c.name);
        EXPECT_EQ(decoded.size(), source.size()) << c.name;
        EXPECT_TRUE(decoded == source) << c.name;
    }
}

TEST_F(DecodeTest, ADamagedLastPartDecodesNothingEvenThoughTheFirstPartsAreWhole)
{
    std::string source = Binary(6000, 5);
    auto articles = Split(UuLines(source), 3, "begin 644 bad.bin\n", "`\nend\n", "bad.bin", "");
    std::string key = Key(1, "alt.binaries.bad");
    ULONG first = Store(key, articles, "bad.bin") - 1;
    /* The parts are stored last first: the entry at the start of the body file is part 3's. */
    {
        // Opened for reading and writing, the file keeps its contents and only its first four
        // bytes are replaced. The surrounding block closes the stream, so the change is written
        // out before the job runs.
        std::fstream dat(GroupFile(key, GROUP_FILE_DAT), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(dat.good());
        dat.write("\xff\xff\xff\xff", 4); /* its article number */
    }
    ASSERT_TRUE(RunJob(AJ_DECODE, key, MakeArticleList(&first, 1)));
    // No file may be left at all, not even one made from parts 1 and 2, which were readable.
    EXPECT_FALSE(std::filesystem::exists("DECODED/bad.bin"));
}

TEST_F(DecodeTest, AMissingPartSaysHowManyWereFoundDecodesNothingAndKeepsTheBodies)
{
    std::string source = Binary(3000, 3);
    auto articles = Split(UuLines(source), 3, "begin 644 gap.bin\n", "`\nend\n", "gap.bin", "");
    std::string key = Key(1, "alt.binaries.gap");
    // The number Store returns would be 101, which is the part left out here, so the job is
    // started from part 1 instead.
    ULONG first = 100;
    Store(key, articles, "gap.bin", {1});
    // The window is opened before the job, so that it has rows for the job to mark.
    OpenWindow(key);
    auto datBefore = ReadBytes(GroupFile(key, GROUP_FILE_DAT));
    ASSERT_TRUE(RunJob(AJ_DECODE, key, MakeArticleList(&first, 1)));
    auto texts = ArtFakes().Status();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Error: Could only find 2 of 3 parts; missing: 2"), texts.end());
    /* The rows of the parts found are marked incomplete; the missing part has no row. */
    for (ULONG number : {100u, 102u}) {
        TreeItem *row = FindRowByLocation(WindowRecord(), number);
        ASSERT_NE(row, nullptr) << number;
        EXPECT_EQ(((ArticleRowData *)row->data)->subjectColours[0], ROW_COLOURS_INCOMPLETE) << number;
        EXPECT_EQ(((ArticleRowData *)row->data)->subjectColours[1], ROW_COLOURS_INCOMPLETE + 1) << number;
        EXPECT_TRUE(row->user2 & ROWF_INCOMPLETE) << number;
    }
    EXPECT_EQ(FindRowByLocation(WindowRecord(), 101), nullptr);
    /* The status line is held for the error, so the task status at the job's end does not
     * replace it, and released when the job ends. */
    EXPECT_EQ(StatusLine(), "Error: Could only find 2 of 3 parts; missing: 2");
    EXPECT_EQ(WindowRecord()->statusHeld, 0u);
    EXPECT_FALSE(std::filesystem::exists("DECODED/gap.bin"));
    // Byte for byte the same body file as before the job: a failed decode must neither drop nor
    // rewrite the parts that are there.
    EXPECT_EQ(ReadBytes(GroupFile(key, GROUP_FILE_DAT)), datBefore);
    /* (The window may have shown and so read one of them.) */
    for (auto &f : SavedFlags(key))
        EXPECT_EQ(f.second & ~(ULONG)HF_READ, (ULONG)HF_BODY) << f.first;
    EXPECT_EQ(CountServerTasks(0, KIND_BINARY) + CountServerTasks(0, KIND_ARTICLE), 0u);
}

TEST_F(DecodeTest, ASetWithoutStoredBodiesIsQueuedAsOneDecodingRequestInPartOrder)
{
    std::string key = Key(1, "alt.binaries.net");
    GroupHeaderData *d = Lock(key);
    // Added out of order, and without bodies, so that the order of the request can come only from
    // the part numbers. The line counts differ to make their sum, 60, telling.
    Add(d, 7, 0, "pic.jpg (3/3)")->lines = 30;
    Add(d, 5, 0, "pic.jpg (1/3)")->lines = 10;
    Add(d, 6, 0, "pic.jpg (2/3)")->lines = 20;
    UnlockHeaderData(d, __LINE__, __FILE__);
    // Only the middle part is chosen; the request must still cover all three.
    ULONG number = 6;
    ASSERT_TRUE(RunJob(AJ_DECODE, key, MakeArticleList(&number, 1)));
    auto tasks = QueuedTasks(0, KIND_BINARY);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->command, CMD_RETRIEVE);
    const ArticleRequest &req = *static_cast<const ArticleRequest *>(tasks[0]->param);
    ASSERT_EQ(req.partCount, 3);
    EXPECT_EQ(req.decode, 1);
    EXPECT_EQ(req.totalLines, 60u);
    EXPECT_EQ(req.parts[0].number, 5u);
    EXPECT_EQ(req.parts[1].number, 6u);
    EXPECT_EQ(req.parts[2].number, 7u);
    EXPECT_STREQ(req.parts[0].description, "Decoding article pic.jpg (1/3)");
}

TEST_F(DecodeTest, ASetIsDecodedOnceFromAnyOfItsPartsOrFromAllOfThemChosen)
{
    const std::string source = Binary(9000, 6);
    auto articles = Split(UuLines(source), 3, "begin 644 once.bin\n", "`\nend\n", "once.bin", "");
    // Each part alone, all of them together, and two in reverse order with one left out: every
    // choice must lead to the same single file.
    const std::vector<std::vector<ULONG>> choices = {{100}, {101}, {102}, {100, 101, 102}, {102, 100}};
    for (size_t c = 0; c < choices.size(); c++) {
        // A group of its own for each choice, so flags set on the headers by an earlier round
        // cannot influence this one.
        const std::string key = Key(1, ("alt.binaries.once" + std::to_string(c)).c_str());
        Store(key, articles, "once.bin");
        // Emptied before each round; otherwise a file from the round before could pass for this
        // one's result or spoil the count.
        std::filesystem::remove_all("DECODED");
        const std::vector<ULONG> &chosen = choices[c];
        ASSERT_TRUE(RunJob(AJ_DECODE, key, MakeArticleList(chosen.data(), (LONG)chosen.size()))) << c;
        EXPECT_TRUE(Decoded("once.bin") == source) << c;
        /* One file: the set is not decoded again for its other chosen parts. */
        size_t files = 0;
        for (auto &e : std::filesystem::directory_iterator("DECODED"))
            files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1u) << c;
    }
}

TEST_F(DecodeTest, ASetWhosePartsWereDecodedWhenRetrievedIsRetrievedAgainWhole)
{
    /* Part 1 was decoded when it was retrieved: its stored text holds the block naming the file,
     * not the data, so the set cannot be decoded from the store. */
    std::string key = Key(1, "alt.binaries.again");
    GroupHeaderData *d = Lock(key);
    for (ULONG p = 1; p <= 3; p++) {
        std::string subject = "again.bin (" + std::to_string(p) + "/3)";
        ArticleHeader *h = Add(d, 10 + p, 0, subject.c_str());
        h->lines = 5;
        AddStoredBody(d, h, p == 1 ? "Subject: x\n\n-------Begin Encoded File-------\n" : "Subject: x\n\nM86)C\n");
        if (p == 1)
            h->flags |= HF_DECODED | HF_DOWNLOADED;
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
    // Part 3 is chosen, whose own body is not marked as decoded. The state of part 1 alone is
    // enough to send the whole set to the server.
    ULONG number = 13;
    ASSERT_TRUE(RunJob(AJ_DECODE, key, MakeArticleList(&number, 1)));
    EXPECT_FALSE(std::filesystem::exists("DECODED/again.bin"));
    auto tasks = QueuedTasks(0, KIND_BINARY);
    ASSERT_EQ(tasks.size(), 1u);
    const ArticleRequest &req = *static_cast<const ArticleRequest *>(tasks[0]->param);
    ASSERT_EQ(req.partCount, 3);
    EXPECT_EQ(req.decode, 1);
    for (LONG i = 0; i < 3; i++)
        EXPECT_EQ(req.parts[i].number, 11u + (ULONG)i);
    /* Asked again while it is queued: nothing more is queued. */
    ASSERT_TRUE(RunJob(AJ_DECODE, key, MakeArticleList(&number, 1)));
    EXPECT_EQ(QueuedTasks(0, KIND_BINARY).size(), 1u);
}

TEST_F(DecodeTest, APartGoneFromTheServerOrDeletedIsNamedAsMissingAndNothingIsQueued)
{
    struct Case {
        ULONG flags;
        ULONG gonePart;
    } cases[] = {{HF_UNAVAILABLE, 2}, {HF_DELETED, 3}, {HF_UNAVAILABLE, 1}};
    for (const Case &c : cases) {
        // Flags and part number both go into the name, because the first and third case share the
        // same flag and would otherwise share a group.
        std::string key = Key(1, ("alt.binaries.gone" + std::to_string(c.flags) + "." + std::to_string(c.gonePart)).c_str());
        GroupHeaderData *d = Lock(key);
        for (ULONG p = 1; p <= 3; p++) {
            std::string subject = "gone.bin (" + std::to_string(p) + "/3)";
            Add(d, 20 + p, p == c.gonePart ? c.flags : 0, subject.c_str());
        }
        UnlockHeaderData(d, __LINE__, __FILE__);
        OpenWindow(key);
        // Article 21 is part 1. In the third case that is the unavailable part itself, and the
        // message must be the same kind as when another part is gone.
        ULONG number = 21;
        ASSERT_TRUE(RunJob(AJ_DECODE, key, MakeArticleList(&number, 1)));
        auto texts = ArtFakes().Status();
        // Each case misses a different part, so its text cannot be matched by a message from an
        // earlier case.
        const std::string expected = "Error: Could only find 2 of 3 parts; missing: " + std::to_string(c.gonePart);
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
        EXPECT_EQ(CountServerTasks(0, KIND_BINARY) + CountServerTasks(0, KIND_ARTICLE), 0u) << expected;
        windows_.pop_back();
    }
}

TEST_F(JobTest, EveryHeaderOfManySetsFindsItsWholeSetInPartOrder)
{
    /* 5,000 sets of ten parts, and one set missing part 7; each set is found whole from any of
     * its parts. */
    GroupHeaderData *d = Lock(Key(1, "alt.binaries.many"));
    ULONG number = 1;
    for (int set = 0; set < 5000; set++)
        for (int part = 10; part >= 1; part--) {
            if (set == 1234 && part == 7)
                continue;
            std::string subject = "file" + std::to_string(set) + ".bin (" + std::to_string(part) + "/10)";
            Add(d, number++, 0, subject.c_str());
        }
    // Built once, after the last header was added, and then asked for many headers; the group
    // stays locked until the last lookup is done.
    MultipartIndex index(d);
    std::vector<ULONG> parts, missing;
    // 997 has no factor in common with ten, so the samples fall on different parts: index 0 is
    // part 10 of set 0, index 997 is part 3 of set 99.
    for (ULONG i = 0; i < d->info.headerCount; i += 997) {
        const std::string subject = HeaderSubject(d->headers[i]);
        const bool gap = subject.rfind("file1234.bin", 0) == 0;
        EXPECT_EQ(index.Collect(i, parts, &missing), gap ? 0 : 1) << subject;
        ASSERT_EQ(parts.size(), gap ? 9u : 10u) << subject;
        for (size_t k = 1; k < parts.size(); k++)
            EXPECT_EQ(index.SetOf(parts[k]), index.SetOf(i));
        EXPECT_EQ(missing, gap ? std::vector<ULONG>{7} : std::vector<ULONG>{}) << subject;
        /* In part number order: the last part is the one with the lowest header index. */
        EXPECT_EQ(HeaderSubject(d->headers[parts.back()]), subject.substr(0, subject.find('(')) + "(10/10)");
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
}
