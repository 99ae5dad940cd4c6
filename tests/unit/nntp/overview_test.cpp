// Overview and Xref lines into the header work area, and the full and new-headers merges into a
// group of a real store in a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "dblock/xref.h"
#include "nntp/overview.h"
#include "support/processcp.h"
#include "support/storefixture.h"

namespace {

// Waits while another thread (the merge's follow-up article job) holds the group.
GroupHeaderData *LockWait(const std::string &key) {
    // The group comes back locked, and the caller has to give it back with UnlockHeaderData. Until
    // then the header pointers in it may be read.
    GroupHeaderData *d = nullptr;
    EXPECT_EQ(LockHeaderDataWait(&d, key.c_str(), __LINE__, __FILE__), 1u);
    return d;
}

struct Parsed {
    ULONG number;
    std::string subject, composer, msgIdLocal, messageId, parentLocal;
    LONG lines;
    ULONG xrefCount;
    std::string xref;
};

// The line is taken by value because the parser wants a writable buffer; the caller's case text
// stays as it was. The result is read from the last header, the one this line has just added. Its
// xref is an offset into the shared text buffer, with -1 for no list, which is shown here as
// "(none)".
Parsed Parse(HeaderFetch *f, std::string line) {
    ParseOverviewLine(f, line.data());
    const FetchedHeader &h = f->headers.back();
    return {h.number, FetchedText(f, h, 0), FetchedText(f, h, 1), FetchedText(f, h, 2), FetchedText(f, h, 3),
            FetchedText(f, h, 4), h.lines, h.xrefCount, h.xref >= 0 ? f->texts.c_str() + h.xref : "(none)"};
}

struct OverviewCase {
    const char *name;
    std::string line;
    Parsed expected;
};

TEST(Overview, LinesBecomeHeaders) {
    const std::string longSubject(300, 's');
    // Fields are parted by tabs, and the number after the byte count becomes lines: 475 is passed
    // over and 9 is kept. The local part of an id is what stands between "<" and "@". In the
    // limits case the id is cut to "<" and 48 letters, so no "@" is left and the local part is
    // empty. From an Xref field the header name and the server are dropped, which leaves two
    // groups.
    const OverviewCase cases[] = {
        {"usual", "12\tHello\tAnn <ann@x.org>\tThu, 17 Dec 2026 04:54:21 +0000\t<abc@x.org>\t\t475\t9\t",
         {12, "Hello", "Ann <ann@x.org>", "abc", "<abc@x.org>", "", 9, 0, "(none)"}},
        {"two references: the parent is the second",
         "13\tRe: Hello\tBo\tThu, 17 Dec 2026 04:54:21 +0000\t<d@y>\t<abc@x.org> <par@x.org>\t1\t2\t",
         {13, "Re: Hello", "Bo", "d", "<d@y>", "par", 2, 0, "(none)"}},
        {"no tabs: only a number", "14", {14, "", "", "", "", "", 0, 0, "(none)"}},
        {"Xref with header name, server and two groups",
         "15\tS\tF\tD\t<m@h>\t\t1\t3\tXref: news.example a.b:15 c.d:7",
         {15, "S", "F", "m", "<m@h>", "", 3, 2, "a.b:15 c.d:7"}},
        {"encoded From", "16\tS\t=?US-ASCII?Q?Plain_Name?= <p@n>\tD\t<m@h>\t\t1\t1\t",
         {16, "S", "Plain Name <p@n>", "m", "<m@h>", "", 1, 0, "(none)"}},
        {"limits: Subject 200, From 48, Message-ID field 49",
         "17\t" + longSubject + "\t" + std::string(60, 'f') + "\tD\t<" + std::string(60, 'i') + "@h>\t\t1\t1\t",
         {17, longSubject.substr(0, 200), std::string(48, 'f'), "", "<" + std::string(48, 'i'), "", 1, 0, "(none)"}},
        {"a long parent is cut to 49", "18\tS\tF\tD\t<m@h>\t<" + std::string(60, 'p') + "@h>\t1\t1\t",
         {18, "S", "F", "m", "<m@h>", std::string(49, 'p'), 1, 0, "(none)"}},
    };
    for (const OverviewCase &c : cases) {
        HeaderFetch *f = NewHeaderFetch("\x01test.group");
        Parsed p = Parse(f, c.line);
        EXPECT_EQ(p.number, c.expected.number) << c.name;
        EXPECT_EQ(p.subject, c.expected.subject) << c.name;
        EXPECT_EQ(p.composer, c.expected.composer) << c.name;
        EXPECT_EQ(p.msgIdLocal, c.expected.msgIdLocal) << c.name;
        EXPECT_EQ(p.messageId, c.expected.messageId) << c.name;
        EXPECT_EQ(p.parentLocal, c.expected.parentLocal) << c.name;
        EXPECT_EQ(p.lines, c.expected.lines) << c.name;
        EXPECT_EQ(p.xrefCount, c.expected.xrefCount) << c.name;
        EXPECT_EQ(p.xref, c.expected.xref) << c.name;
        // A line that brings an Xref list sets xrefDone; without one it stays 0.
        EXPECT_EQ(f->xrefDone, c.expected.xref != "(none)" ? 1 : 0) << c.name;
        FreeHeaderFetch(f);
    }
}

// In UTF-8 the Subject (200 bytes) and From (48 bytes) limits cut before a character that does
// not fit, whether it came raw, from an encoded word, or from undeclared Latin-1 bytes.
TEST(Overview, SubjectAndFromAreCutBetweenCharacters) {
    // Holds for the whole test, as the limits count bytes of the text in the process code page.
    ScopedProcessCodePage cp(1208);
    auto times = [](const std::string &s, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    // 100 two-byte letters fill the 200 bytes exactly. With an x before them only 99 fit, 199
    // bytes, since the next would need 201. Of the three-byte characters 66 fit, 198 bytes, and of
    // the four-byte ones 11 behind "xy", 46 of 48 bytes.
    struct Case {
        const char *name;
        std::string subject, from, cutSubject, cutFrom;
    } cases[] = {
        {"two-byte letters on the limit", times("ä", 150), times("ü", 30), times("ä", 100), times("ü", 24)},
        {"two-byte letters across it", "x" + times("ä", 150), "x" + times("ü", 30), "x" + times("ä", 99),
         "x" + times("ü", 23)},
        {"three and four bytes", times("漢", 70), "xy" + times("😀", 20), times("漢", 66), "xy" + times("😀", 11)},
        {"encoded words", "=?utf-8?b?" + std::string("0JY=") + "?= " + times("Ж", 110), "=?iso-8859-1?q?" + times("=FC", 30) + "?=",
         "Ж " + times("Ж", 98), times("ü", 24)},
        {"undeclared Latin-1", "x" + times("\xe4", 150), "x" + times("\xfc", 30), "x" + times("ä", 99),
         "x" + times("ü", 23)},
    };
    // The cut comes after decoding. The encoded letter, the space and 98 raw letters make 199
    // bytes. Each Latin-1 byte grows to two in UTF-8, so 30 of them no longer fit in the 48 bytes
    // of From, and 24 remain.
    for (const Case &c : cases) {
        HeaderFetch *f = NewHeaderFetch("\x01test.group");
        Parsed p = Parse(f, "20\t" + c.subject + "\t" + c.from + "\tD\t<m@h>\t\t1\t1\t");
        EXPECT_EQ(p.subject, c.cutSubject) << c.name;
        EXPECT_EQ(p.composer, c.cutFrom) << c.name;
        FreeHeaderFetch(f);
    }
}

TEST(Overview, XrefLinesAttachToTheirHeadersInOrder) {
    HeaderFetch *f = NewHeaderFetch("\x01test.group");
    for (int n : {3, 5, 8}) {
        std::string line = std::to_string(n) + "\tS\tF\tD\t<m" + std::to_string(n) + "@h>\t\t1\t1\t";
        ParseOverviewLine(f, line.data());
    }
    // Both sides come in ascending order. The lists for 2 and 6 belong to no header and must be
    // passed over without shifting the others, so 3 still gets its own list.
    for (std::string line : {"2 srv x.y:2", "3 srv a.b:3 c.d:9", "5 (none)", "6 srv e.f:6", "8 srv"}) {
        ParseXrefLine(f, line.data());
    }
    EXPECT_EQ(f->headers[0].xrefCount, 2u);
    EXPECT_STREQ(f->texts.c_str() + f->headers[0].xref, "a.b:3 c.d:9");
    EXPECT_EQ(f->headers[1].xref, -1); // "(none)"
    EXPECT_EQ(f->headers[2].xref, -1); // the server name alone
    EXPECT_EQ(f->headers[2].xrefCount, 0u);
    FreeHeaderFetch(f);
}

TEST(Overview, RepliesToOwnPostsAreRecognised) {
    // The check compares with the prefix in Globals, so it has to be set first.
    std::strcpy(Globals.idPrefix, "abcdefghijkl");
    // The accepted form is the prefix, "-ql" with a digit, and eight more digits. Each refused id
    // breaks one of these parts.
    EXPECT_TRUE(IsReplyToOwnPost("abcdefghijkl-ql2-12345678"));
    EXPECT_FALSE(IsReplyToOwnPost("abcdefghijkl-ql2-1234567"));  // too short
    EXPECT_FALSE(IsReplyToOwnPost("abcdefghijkx-ql2-12345678")); // another installation
    EXPECT_FALSE(IsReplyToOwnPost("abcdefghijkl-qlx-12345678"));
}

class Merge : public StoreTest {
  protected:
    const std::string key = Key(1, "merge.test");
    // Builds a work area as if the server had answered for these numbers. They must be given in
    // ascending order, because the first and the last become the server's range; an empty list
    // gives a range from 1 to 0. The caller frees the result.
    HeaderFetch *Fetch(std::vector<int> numbers, bool withXref) {
        HeaderFetch *f = NewHeaderFetch(key.c_str());
        for (int n : numbers) {
            std::string line = std::to_string(n) + "\tfetched " + std::to_string(n) + "\tF\tD\t<m" + std::to_string(n) +
                               "@h>\t\t1\t1\t" + (withXref ? "Xref: srv merge.test:" + std::to_string(n) + " other:1" : "");
            ParseOverviewLine(f, line.data());
        }
        f->highMark = f->serverLast = numbers.empty() ? 0 : numbers.back();
        f->serverFirst = numbers.empty() ? 1 : numbers.front();
        return f;
    }
    // Copies numbers and flags out in the group's own order, so the lock is given back before
    // anything is compared.
    std::vector<std::pair<ULONG, ULONG>> Numbers() { // (number, flags) of the group
        GroupHeaderData *d = LockWait(key);
        std::vector<std::pair<ULONG, ULONG>> out;
        for (ULONG i = 0; i < d->info.headerCount; ++i) out.push_back({d->headers[i]->number, d->headers[i]->flags});
        UnlockHeaderData(d, __LINE__, __FILE__);
        return out;
    }
};

TEST_F(Merge, AFullReloadKeepsKeptArticles) {
    GroupHeaderData *d = LockWait(key);
    Add(d, 2, 0, "old 2");
    Add(d, 3, HF_KEPT, "kept 3");
    Add(d, 7, HF_KEPT, "kept 7");
    UnlockHeaderData(d, __LINE__, __FILE__);
    // The group holds 2, 3 and 7, the last two kept, and the server offers 1 to 4. So 2 is
    // replaced by the fetched header, 3 stays as stored although it was fetched too, and 7
    // survives although the server no longer has it.
    HeaderFetch *f = Fetch({1, 2, 3, 4}, true);
    ULONG jobs = StoreFake.jobCount;
    ASSERT_EQ(MergeAllHeaders(f), 1u);
    using P = std::pair<ULONG, ULONG>;
    // The carried flag marks both kept headers, the one that was fetched again and the one that
    // was not.
    EXPECT_EQ(Numbers(), (std::vector<P>{{1, 0}, {2, 0}, {3, HF_KEPT | HF_KEPT_CARRIED}, {4, 0},
                                         {7, HF_KEPT | HF_KEPT_CARRIED}}));
    d = LockWait(key);
    EXPECT_STREQ(HeaderSubject(d->headers[1]), "fetched 2");
    EXPECT_STREQ(HeaderSubject(d->headers[2]), "kept 3");
    // The marks follow the server's range and not the highest header in the group, so the kept 7
    // does not raise them.
    EXPECT_EQ(d->info.last, 4);
    EXPECT_EQ(d->info.high, 4);
    EXPECT_EQ(d->info.low, 1);
    char xref[XREF_TEXT_MAX + 1];
    ReadXrefEntry(d, 4, xref, sizeof xref);
    EXPECT_STREQ(xref, "merge.test:4 other:1");
    UnlockHeaderData(d, __LINE__, __FILE__);
    // One follow-up job is queued for the whole merge, not one per header.
    EXPECT_EQ(StoreFake.jobCount, jobs + 1);
    EXPECT_EQ(StoreFake.lastJobFlags, 0x85u);
    FreeHeaderFetch(f);
}

TEST_F(Merge, NewHeadersAddOnlyUnknownNumbersAndMoveTheNewFlag) {
    GroupHeaderData *d = LockWait(key);
    Add(d, 5, HF_NEW | HF_READ, "stored 5");
    Add(d, 2, HF_NEW, "stored 2");
    UnlockHeaderData(d, __LINE__, __FILE__);
    HeaderFetch *f = Fetch({5, 6}, false);
    ASSERT_EQ(MergeNewHeaders(f), 1u);
    using P = std::pair<ULONG, ULONG>;
    // 5 is known already, so it is not added again; it loses the new flag but stays read. Only 6
    // is new now.
    EXPECT_EQ(Numbers(), (std::vector<P>{{2, 0}, {5, HF_READ}, {6, HF_NEW}}));
    FreeHeaderFetch(f);
    // Nothing fetched: the new flags are still cleared.
    f = Fetch({}, false);
    ASSERT_EQ(MergeNewHeaders(f), 1u);
    EXPECT_EQ(Numbers(), (std::vector<P>{{2, 0}, {5, HF_READ}, {6, 0}}));
    FreeHeaderFetch(f);
}

TEST_F(Merge, EveryXrefListReadsBackAfterMergesThatAppendToTheSameFile) {
    // Lists of different lengths, the second merge appending behind the first one's.
    HeaderFetch *f = Fetch({1, 2, 30}, true);
    ASSERT_EQ(MergeNewHeaders(f), 1u);
    FreeHeaderFetch(f);
    // These numbers have more digits, so the entries differ in length from the first ones. A wrong
    // offset for the appended part would make a list read back shifted or cut.
    f = Fetch({400, 5000, 60000}, true);
    ASSERT_EQ(MergeNewHeaders(f), 1u);
    FreeHeaderFetch(f);
    f = Fetch({7}, false); // none: nothing is appended for it
    ASSERT_EQ(MergeNewHeaders(f), 1u);
    FreeHeaderFetch(f);
    GroupHeaderData *d = LockWait(key);
    for (ULONG n : {1u, 2u, 30u, 400u, 5000u, 60000u}) {
        char xref[XREF_TEXT_MAX + 1];
        ReadXrefEntry(d, n, xref, sizeof xref);
        EXPECT_EQ(std::string(xref), "merge.test:" + std::to_string(n) + " other:1") << n;
    }
    for (ULONG i = 0; i < d->info.headerCount; ++i) {
        if (d->headers[i]->number == 7) {
            // -1 stands for no entry in the file, so a header without a list does not point at
            // another one's.
            EXPECT_EQ(d->headers[i]->xrfOffset, -1);
        }
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(Merge, AMergeNeverTakesAGroupPastItsArray) {
    GroupHeaderData *d = LockWait(key);
    // Leaves room for three more headers. All are kept, so a full reload may not simply replace
    // them.
    for (ULONG n = 1; n <= MAX_GROUP_HEADERS - 3; ++n) Add(d, n, HF_KEPT);
    UnlockHeaderData(d, __LINE__, __FILE__);
    std::vector<int> fresh;
    // The numbers lie above all the stored ones, so none is a duplicate and all ten ask for a
    // place of their own.
    for (int n = MAX_GROUP_HEADERS + 1; n <= MAX_GROUP_HEADERS + 10; ++n) fresh.push_back(n);
    HeaderFetch *f = Fetch(fresh, false);
    ASSERT_EQ(MergeAllHeaders(f), 1u); // 10 retrieved + 49997 kept do not all fit
    EXPECT_EQ(Numbers().size(), (size_t)MAX_GROUP_HEADERS);
    FreeHeaderFetch(f);
    f = Fetch(fresh, false);
    ASSERT_EQ(MergeNewHeaders(f), 1u);
    // The group is full before this merge, and it must still hold exactly the limit afterwards.
    // Only the count is checked, not which headers gave way.
    EXPECT_EQ(Numbers().size(), (size_t)MAX_GROUP_HEADERS);
    FreeHeaderFetch(f);
}

struct PieceCase {
    const char *name;
    bool xrefInOverview;  // else the Xref lists come after the overview, as the XHDR answer
    LONG requested;       // the numbers asked for with XOVER
    ULONG groupLimit;     // the headers a group holds
    bool inPieces;        // expected: pieces were merged while the lines arrived
};

// New headers merged in pieces while they arrive leave the group, its IDX records and its XRF
// file exactly as one merge of all of them at the end leaves a twin group; where a piece could
// not be kept as the merge at the end would keep it, the rest waits for the end.
TEST_F(Merge, NewHeadersMergedInPiecesWhileTheyArriveEndAsOneMergeLeavesThem) {
    const PieceCase cases[] = {
        {"pieces merged as they come", true, 22, MAX_GROUP_HEADERS, true},
        {"no Xref in the overview: merged after the XHDR answer", false, 22, MAX_GROUP_HEADERS, false},
        {"more lines than asked for: the rest at the end", true, 10, MAX_GROUP_HEADERS, true},
        {"a group without room for all asked for: the oldest give way", true, 22, 20, false},
    };
    const ULONG piece = 4;
    int round = 0;
    for (const PieceCase &c : cases) {
        // The piece size and the limit are globals that the merge reads. They are set back after
        // the last round, so other tests merge with the usual values.
        MergePieceHeaders = piece;
        MergeHeaderLimit = c.groupLimit;
        ++round;
        // Each round has its own name, so it starts with fresh groups. The twins have the same
        // name under different servers, so the Xref texts made from it are the same for both and
        // the files can be compared.
        const std::string name = "pieces.test" + std::to_string(round);
        const std::string arriving = Key(1, name.c_str()), whole = Key(2, name.c_str());
        for (const std::string &k : {arriving, whole}) {
            GroupHeaderData *d = LockWait(k);
            Add(d, 60, 0, "stored 60"); // above the numbers fetched: it stays before them
            Add(d, 5, HF_NEW | HF_READ, "stored 5");
            Add(d, 2, HF_NEW, "stored 2");
            UnlockHeaderData(d, __LINE__, __FILE__);
        }
        auto fetch = [&](const std::string &k, bool mergeAsArriving) {
            HeaderFetch *f = NewHeaderFetch(k.c_str());
            f->mergeAsArriving = mergeAsArriving;
            f->requested = c.requested;
            size_t held = 0;
            // 22 lines, 3 to 24, of which 5 is stored already. The third case asks for only 10 of
            // them, so the later ones are more than expected.
            for (int n = 3; n <= 24; ++n) {
                std::string line = std::to_string(n) + "\tfetched " + std::to_string(n) + "\tF " +
                                   std::to_string(n % 3) + "\tD\t<m" + std::to_string(n) + "@h>\t<p" +
                                   std::to_string(n - 1) + "@h>\t1\t" + std::to_string(n) + "\t" +
                                   (c.xrefInOverview ? "Xref: srv " + name + ":" + std::to_string(n) +
                                                           (n % 2 ? " other:" + std::to_string(n) : "")
                                                     : "");
                ParseOverviewLine(f, line.data());
                // Measured after each line, when a full piece has already been merged and taken
                // out. With pieces of four, at most three headers should be seen here.
                held = std::max(held, f->headers.size());
            }
            if (!c.xrefInOverview) {
                f->xrefDone = 1;
                // Only the odd numbers get a list, so the even ones show that a header without an
                // answer stays without one.
                for (int n = 3; n <= 24; n += 2) {
                    std::string line = std::to_string(n) + " srv " + name + ":" + std::to_string(n) + " x.y:1";
                    ParseXrefLine(f, line.data());
                }
            }
            f->highMark = f->serverLast = 24;
            f->serverFirst = 1;
            EXPECT_EQ(MergeNewHeaders(f), 1u) << c.name;
            // A capacity of 0 and not just a size of 0: the memory itself is released, though f
            // still exists.
            EXPECT_EQ(f->headers.capacity(), 0u) << c.name << ": the work area is given back";
            // Read before the free below, which ends the life of f.
            const bool inPieces = f->merged > 0;
            FreeHeaderFetch(f);
            return std::make_pair(inPieces, held);
        };
        const auto [piecesMerged, held] = fetch(arriving, true);
        EXPECT_EQ(piecesMerged, c.inPieces) << c.name;
        // The case that asks for 10 is left out: its surplus lines gather until the end, so more
        // than one piece may be held there.
        if (c.inPieces && c.requested >= 22) {
            EXPECT_LT(held, (size_t)piece) << c.name << ": one piece at a time";
        }
        fetch(whole, false);
        const GroupImage a = ImageOf(arriving), w = ImageOf(whole);
        EXPECT_EQ(a.headers, w.headers) << c.name;
        EXPECT_EQ(a.records, w.records) << c.name;
        EXPECT_EQ(a.xrf, w.xrf) << c.name;
        // Guards against two groups that are equal only because both merges did nothing. Normally
        // 21 new headers join the 3 stored ones, which makes 24; the last case is limited to 20.
        EXPECT_GE(a.headers.size(), 19u) << c.name;
    }
    MergePieceHeaders = 2048;
    MergeHeaderLimit = MAX_GROUP_HEADERS;
}

// A group held by another thread is not waited for while new headers arrive: the lines go on
// into the work area, and the piece is merged once the group is free.
TEST_F(Merge, ABusyGroupLeavesItsPieceForLaterAndTheLinesGoOn) {
    MergePieceHeaders = 4;
    const std::string busy = Key(1, "busy.test"), whole = Key(2, "busy.test");
    auto line = [](int n) {
        return std::to_string(n) + "\tfetched " + std::to_string(n) + "\tF\tD\t<m" + std::to_string(n) +
               "@h>\t\t1\t1\tXref: srv busy.test:" + std::to_string(n);
    };
    // The first promise tells this thread that the group is locked, the second tells the holder to
    // let go. Without the first, lines could arrive before the lock is taken and would be merged
    // at once.
    std::promise<void> held, release;
    std::thread holder([&] {
        GroupHeaderData *d = LockWait(busy);
        held.set_value();
        release.get_future().wait();
        UnlockHeaderData(d, __LINE__, __FILE__);
    });
    held.get_future().wait();
    HeaderFetch *f = NewHeaderFetch(busy.c_str());
    f->mergeAsArriving = TRUE;
    f->requested = 20;
    for (int n = 1; n <= 10; ++n) {
        std::string l = line(n);
        ParseOverviewLine(f, l.data());
    }
    // Pieces of four were due on the way, but the group was busy: all ten headers are still in the
    // work area and none counts as merged.
    EXPECT_EQ(f->headers.size(), 10u);
    EXPECT_EQ(f->merged, 0u);
    release.set_value();
    // After the join the lock is surely given back, so the next lines find the group free.
    holder.join();
    for (int n = 11; n <= 20; ++n) {
        std::string l = line(n);
        ParseOverviewLine(f, l.data());
    }
    // All 20 are merged before the final call, the ten that had to wait among them.
    EXPECT_EQ(f->merged, 20u);
    f->highMark = f->serverLast = 20;
    f->serverFirst = 1;
    ASSERT_EQ(MergeNewHeaders(f), 1u);
    FreeHeaderFetch(f);
    // The twin gets the same lines without mergeAsArriving, so its headers go in with one merge at
    // the end.
    HeaderFetch *w = NewHeaderFetch(whole.c_str());
    for (int n = 1; n <= 20; ++n) {
        std::string l = line(n);
        ParseOverviewLine(w, l.data());
    }
    w->highMark = w->serverLast = 20;
    w->serverFirst = 1;
    ASSERT_EQ(MergeNewHeaders(w), 1u);
    FreeHeaderFetch(w);
    MergePieceHeaders = 2048;
    const GroupImage a = ImageOf(busy), b = ImageOf(whole);
    EXPECT_EQ(a.headers.size(), 20u);
    EXPECT_EQ(a.headers, b.headers);
    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(a.xrf, b.xrf);
}

} // namespace

// A group set to fetch its bodies with its headers queues that task after the merge; the task owns
// its group key (it frees it when it ends), so it must get a copy of its own.
TEST_F(Merge, AGroupThatFetchesBodiesWithItsHeadersQueuesTheBodiesTaskWithAKeyOfItsOwn) {
    GroupHeaderData *d = LockWait(key);
    // The group's own options count instead of the defaults, so the setting on the next line takes
    // effect.
    d->info.optionsUseDefaults = 0;
    d->info.autoRetrieveBodies = 1;
    d->info.server = 0;
    UnlockHeaderData(d, __LINE__, __FILE__);
    HeaderFetch *f = Fetch({1, 2}, false);
    ASSERT_EQ(MergeNewHeaders(f), 1u);
    // Freed before the task's key is read, so the comparison at the end does not lean on the work
    // area.
    FreeHeaderFetch(f);
    const TaskRecord *bodies = nullptr;
    // The search goes through every kind of task, so the test does not depend on which queue the
    // task is put in. The server is 0, as set in the group above.
    for (LONG kind = 0; kind < TASK_KINDS && !bodies; ++kind)
        for (TaskRecord *t : QueuedTasks(0, kind))
            if (t->command == CMD_ALL_BODIES) bodies = t;
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(bodies, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(bodies->param)), key);
}
