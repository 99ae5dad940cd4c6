// The group window on groups fetched from the private INN: 5,000 articles in threads (References
// chains of several depths, varied dates, authors, subjects and lengths) posted over one
// connection, fetched by the window's "retrieve new headers" key through the real task manager and
// a news connection, and shown in the real window. The tree's threads follow the References, every
// sort order the column headings offer puts the right threads first and last, and the keys move,
// mark, expand and collapse as they say. Then two group windows at once, and one window reused
// for the second group when the single-window setting is on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "net/netenv.h"
#include "nntp/connection.h"
#include "nntp/netline.h"
#include "pcsmgr/pcsmgr.h"
#include "support/ctlinput.h"
#include "unit/artwndwin/groupwindow.h"
#include "support/slots.h"

namespace {

// One posted article of the model: its thread, its place in the thread and its parent there.
struct Posted {
    int thread;
    int index;  // 0: the thread's root
    int parent; // index of the parent in the thread, -1 for the root
    std::string id, subject, from;
    time_t date;
    int lines;
};

// Threads of 1 to 19 articles until count articles: every third thread one chain of replies (each
// answers the one before), the others branching (reply j answers (j-1)/2). Roots have unique
// subjects, authors and dates in orders unlike their posting order; lengths repeat.
std::vector<std::vector<Posted>> MakeThreads(const std::string &tag, int count, time_t base)
{
    std::vector<std::vector<Posted>> threads;
    int total = 0;
    for (int t = 0; total < count; ++t) {
        const int size = std::min(1 + (t * 37) % 19, count - total);
        std::vector<Posted> thread;
        char subject[64], from[80];
        std::snprintf(subject, sizeof subject, "Topic %04d of the test", (t * 389) % 1013);
        const time_t rootDate = base + 60 * ((t * 211) % 1009);
        for (int j = 0; j < size; ++j) {
            Posted p;
            p.thread = t;
            p.index = j;
            p.parent = j == 0 ? -1 : (t % 3 == 0 ? j - 1 : (j - 1) / 2);
            p.id = "<t" + std::to_string(t) + ".a" + std::to_string(j) + "." + tag + "@quillet.test>";
            if (j == 0) {
                p.subject = subject;
                std::snprintf(from, sizeof from, "Author %04d <a%04d@quillet.test>", (t * 577) % 1019,
                              (t * 577) % 1019);
                p.lines = 1 + (t * 53) % 37;
            } else {
                p.subject = std::string("Re: ") + subject;
                std::snprintf(from, sizeof from, "Replier %d <r%d@quillet.test>", j, j);
                p.lines = 1 + j % 3;
            }
            p.from = from;
            p.date = rootDate + 30 * j;
            thread.push_back(p);
        }
        total += size;
        threads.push_back(thread);
    }
    return threads;
}

class GroupWindowInn : public gw::GroupWindowTest {
  protected:
    void SetUp() override
    {
        REQUIRE_NET_SERVERS(env_);
        GroupWindowTest::SetUp();
        std::strcpy(Servers[0].host, "127.0.0.1");
        Servers[0].port = (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_PORT"));
        Servers[0].maxConnections[KIND_ARTICLE] = 1;
        Globals.promptOverOn = 0; // no question before thousands of headers
        Globals.limitOn = 0;
        tag_ = std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
        // Two days back, so that INN takes every date as recent.
        base_ = (std::time(nullptr) / 3600) * 3600 - 2 * 86400;
    }
    void TearDown() override
    {
        if (dir_.empty())
            return;
        KillAllConnections();
        EXPECT_TRUE(PumpUntil([&] { return OpenConnections() == 0 && ConnectionThreadsRunning() == 0; }, kServerSeconds));
        GroupWindowTest::TearDown();
    }

    // Creates the group on INN and posts the threads over one connection, thread by thread in
    // generations (every root first, then every first reply, ...), so that parents come first.
    void PostThreads(const std::string &group, const std::vector<std::vector<Posted>> &threads)
    {
        ASSERT_TRUE(NewTestGroup(env_, group));
        NetChannel ch;
        ASSERT_TRUE(NetChannelInit(&ch, 0));
        ASSERT_TRUE(NetConnect(&ch, "127.0.0.1", Servers[0].port, 10));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&ch, line));
        for (int j = 0; j < 19; ++j)
            for (const auto &thread : threads) {
                if (j >= (int)thread.size())
                    continue;
                const Posted &p = thread[j];
                std::string refs;
                for (int a = p.parent; a >= 0; a = thread[a].parent)
                    refs = thread[a].id + (refs.empty() ? "" : " ") + refs;
                char date[64];
                struct tm tm;
                gmtime_r(&p.date, &tm);
                std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
                std::string article = "From: " + p.from + "\r\nNewsgroups: " + group + "\r\nSubject: " + p.subject +
                                      "\r\nMessage-ID: " + p.id + "\r\nDate: " + date +
                                      (refs.empty() ? "" : "\r\nReferences: " + refs) + "\r\n\r\n";
                for (int l = 1; l <= p.lines; ++l)
                    article += "line " + std::to_string(l) + " of " + p.id + "\r\n";
                article += ".\r\n";
                ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
                ASSERT_TRUE(ReadServerLine(&ch, line));
                ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
                ASSERT_TRUE(NetSendBytes(&ch, article.data(), article.size()));
                ASSERT_TRUE(ReadServerLine(&ch, line));
                ASSERT_EQ(std::string(line).substr(0, 3), "240") << line << " for " << p.id;
            }
        NetChannelClose(&ch);
    }

    // The group in the store with settings of its own: threads shown expanded, sorted by article
    // number, the full name as composer, bodies never fetched by a click.
    void PrepareGroup(const std::string &key)
    {
        GroupHeaderData *d = Lock(key);
        ASSERT_NE(d, nullptr);
        d->info.purgeUseDefaults = 0;
        d->info.purgeBodyGone = 0;
        d->info.purgeHeaderGone = 0;
        d->info.settingsUseDefaults = 0;
        d->info.optionsUseDefaults = 0;
        d->info.stripRe = 1;
        d->info.noThreading = 0;
        d->info.useViewer = 1;
        d->info.headerRetrieval = 3;
        d->info.viewClick = 0;
        d->info.retrieveClick = 0;
        d->info.jumpToUnread = 0;
        d->info.miscUseDefaults = 0;
        d->info.expandOnOpen = 1;
        d->info.sortUseDefaults = 0;
        std::memset(d->info.sortDirection, SORT_UNUSED, sizeof d->info.sortDirection);
        const UCHAR order[SORT_KEY_SLOTS] = {SORT_KEY_NUMBER, 0, 1, 2, 3, 4, 5, 6, 0, 0};
        std::memcpy(d->info.sortOrder, order, sizeof order);
        d->info.sortDirection[SORT_KEY_NUMBER] = SORT_ASCENDING;
        for (int i = 0; i < 6; ++i)
            d->info.columnsShown[i] = 1;
        d->info.composerFormat = COMPOSER_NAME;
        UnlockHeaderData(d, __LINE__, __FILE__);
    }

    // Opens the (empty) group's window, presses "h" (retrieve new headers) and lets the task
    // manager fetch them over a news connection until the tree shows rows rows.
    HWND OpenAndFetch(const std::string &key, ULONG rows)
    {
        PrepareGroup(key);
        HWND client = Open(key, 0);
        if (!client)
            return NULLHANDLE;
        ServerOnline[0] = 1;
        WinSetActiveWindow(HWND_DESKTOP, Rec(client)->hwndFrame);
        WinSetFocus(HWND_DESKTOP, Rec(client)->hwndTree);
        InjectKey(0, 'h');
        Pump();
        if (OpenConnections() == 0) {
            EXPECT_EQ(CountServerTasks(0, KIND_ARTICLE), 1u) << "\"h\" queued no header task";
            EXPECT_TRUE(StartServerConnection(0, nullptr, 0, KIND_ARTICLE));
        }
        EXPECT_TRUE(PumpUntil(
            [&] { return RowCount(client) == rows && CountServerTasks(0, KIND_ARTICLE) == 0 && WaitIdle(); }, kServerSeconds))
            << "rows shown: " << RowCount(client) << ", boxes: " << RecordedBoxes().size();
        return client;
    }

    // Focus on the window's tree, then one key through the system queue (accelerators included).
    void Press(HWND client, USHORT vk, USHORT ch = 0, USHORT flags = 0)
    {
        WinSetFocus(HWND_DESKTOP, Rec(client)->hwndTree);
        InjectKey(vk, ch, flags);
        Pump();
        PumpUntil([] { return WaitIdle(); });
    }
    static ULONG CursorNumber(HWND client)
    {
        TreeInfo *t = Tree(client);
        return t && t->cursor ? (ULONG)t->cursor->user1 : 0;
    }
    // Article rows in tree order (collapsed threads included): {number, level}.
    static std::vector<std::pair<ULONG, int>> TreeOrder(HWND client)
    {
        std::vector<std::pair<ULONG, int>> out;
        TreeInfo *t = Tree(client);
        for (TreeItem *r = t ? t->head : nullptr; r; r = NextRowInTreeOrder(r))
            if (r->state == 1)
                out.push_back({(ULONG)r->user1, r->level});
        return out;
    }
    static ULONG VisibleRows(HWND client)
    {
        ULONG n = 0;
        for (TreeItem *r = Tree(client)->head; r; r = r->next)
            n += r->state == 1;
        return n;
    }
    // The stored flags of an article (the window's jobs may hold the group a moment).
    ULONG StoredFlags(const std::string &key, ULONG number)
    {
        GroupHeaderData *d = LockPumping(key);
        ULONG flags = (ULONG)-1;
        if (!d)
            return flags;
        for (ULONG i = 0; i < d->info.headerCount; ++i)
            if (d->headers[i]->number == number)
                flags = d->headers[i]->flags;
        UnlockHeaderData(d, __LINE__, __FILE__);
        return flags;
    }
    bool ReadInStore(const std::string &key, ULONG number)
    {
        return PumpUntil([&] { return (StoredFlags(key, number) & HF_READ) != 0; }, 10);
    }
    bool UnreadInStore(const std::string &key, ULONG number)
    {
        return PumpUntil([&] { return (StoredFlags(key, number) & HF_READ) == 0; }, 10);
    }

    std::map<std::string, std::string> env_;
    std::string tag_;
    time_t base_ = 0;
};

// A root of the model with what the store holds of it, for the expected sort orders.
struct Root {
    ULONG number;
    int thread;
    std::string subject, composer;
    StoredTime date;
    LONG lines;
    bool hasNew = false, hasUnread = false, hasBody = false;
};

int CompareRoots(const Root &a, const Root &b, int key)
{
    auto sign = [](long long v) { return (v > 0) - (v < 0); };
    switch (key) {
    case SORT_KEY_NEW: return (int)a.hasNew - (int)b.hasNew;
    case SORT_KEY_UNREAD: return (int)a.hasUnread - (int)b.hasUnread;
    case SORT_KEY_RETRIEVED: return (int)a.hasBody - (int)b.hasBody;
    case SORT_KEY_LINES: return sign((long long)a.lines - b.lines);
    case SORT_KEY_SUBJECT: return sign(strcasecmp(a.subject.c_str(), b.subject.c_str()));
    case SORT_KEY_COMPOSER: return sign(strcasecmp(a.composer.c_str(), b.composer.c_str()));
    case SORT_KEY_DATE: {
        const LONG fa[] = {a.date.year, a.date.mon, a.date.mday, a.date.hour, a.date.min, a.date.sec};
        const LONG fb[] = {b.date.year, b.date.mon, b.date.mday, b.date.hour, b.date.min, b.date.sec};
        for (int i = 0; i < 6; ++i)
            if (fa[i] != fb[i])
                return fa[i] < fb[i] ? -1 : 1;
        return 0;
    }
    case SORT_KEY_NUMBER: return sign((long long)a.number - (long long)b.number);
    }
    return 0;
}

TEST_F(GroupWindowInn, FiveThousandFetchedArticlesThreadSortAndAnswerTheKeys)
{
    const std::string group = "quillet.g" + tag_;
    const auto threads = MakeThreads(tag_, 5000, base_);
    PostThreads(group, threads);
    ASSERT_FALSE(HasFatalFailure());
    const std::string key = Key(1, group.c_str());
    HWND client = OpenAndFetch(key, 5000);
    ASSERT_NE(client, NULLHANDLE);
    ASSERT_EQ(RowCount(client), 5000u);
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes().front();

    // The store's numbers of the posted articles, by the local part of their Message-IDs.
    std::map<std::string, ULONG> numberOf;
    struct Stored {
        StoredTime date;
        LONG lines;
    };
    std::map<ULONG, Stored> headerOf;
    std::map<ULONG, std::string> subjectOf;
    GroupHeaderData *d = LockPumping(key);
    ASSERT_NE(d, nullptr);
    const ULONG stored = d->info.headerCount;
    for (ULONG i = 0; i < d->info.headerCount; ++i) {
        const ArticleHeader *h = d->headers[i];
        numberOf[HeaderMsgIdLocal(h)] = h->number;
        headerOf[h->number] = {HeaderDate(h), h->lines};
        subjectOf[h->number] = HeaderSubject(h);
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_EQ(stored, 5000u);
    auto number = [&](const Posted &p) {
        auto it = numberOf.find(p.id.substr(1, p.id.find('@') - 1));
        return it == numberOf.end() ? 0ul : (unsigned long)it->second;
    };
    std::vector<Root> roots;
    for (const auto &thread : threads) {
        const ULONG n = number(thread[0]);
        ASSERT_NE(n, 0u) << thread[0].id << " not stored";
        const Stored &h = headerOf[n];
        EXPECT_EQ(subjectOf[n], thread[0].subject);
        EXPECT_EQ(h.lines, thread[0].lines) << thread[0].id;
        roots.push_back({n, thread[0].thread, subjectOf[n], thread[0].from.substr(0, 11), h.date, h.lines});
    }

    // Threads: every article's row sits under the row of the article it answers, and the roots
    // are the threads' first articles, in number order.
    std::map<ULONG, ULONG> parentOf; // by the tree: the nearest earlier row one level up
    std::vector<ULONG> stack, shownRoots;
    for (const auto &[n, level] : TreeOrder(client)) {
        stack.resize((size_t)level - 1);
        parentOf[n] = stack.empty() ? 0 : stack.back();
        stack.push_back(n);
        if (level == 1)
            shownRoots.push_back(n);
    }
    ASSERT_EQ(parentOf.size(), 5000u);
    ASSERT_EQ(shownRoots.size(), threads.size());
    int deepest = 0;
    for (const auto &thread : threads)
        for (const Posted &p : thread) {
            const ULONG n = number(p);
            ASSERT_NE(n, 0u) << p.id;
            const ULONG expected = p.parent < 0 ? 0 : number(thread[p.parent]);
            ASSERT_EQ(parentOf[n], expected) << p.id;
            int depth = 0;
            for (int a = p.parent; a >= 0; a = thread[a].parent)
                ++depth;
            deepest = std::max(deepest, depth);
        }
    EXPECT_GE(deepest, 17) << "a long References chain is in the test";
    std::vector<ULONG> byNumber;
    for (const Root &r : roots)
        byNumber.push_back(r.number);
    std::sort(byNumber.begin(), byNumber.end());
    EXPECT_EQ(shownRoots, byNumber);

    // Keys. Everything arrived unread; the tree shows every thread expanded.
    const auto order = TreeOrder(client);
    const ULONG first = order[0].first, second = order[1].first, third = order[2].first;
    Select(client, first);
    Press(client, VK_DOWN);
    EXPECT_EQ(CursorNumber(client), second) << "Down: the next row";
    Press(client, 0, 'r');
    EXPECT_TRUE(ReadInStore(key, second)) << "r: the selected article is marked read";
    EXPECT_FALSE(StoredFlags(key, first) & HF_READ);
    Press(client, VK_UP);
    EXPECT_EQ(CursorNumber(client), first) << "Up: the row before";
    Press(client, VK_F4);
    EXPECT_EQ(CursorNumber(client), third) << "F4: the next unread article passes the read one";
    Press(client, VK_F3);
    EXPECT_EQ(CursorNumber(client), first) << "F3: the previous unread article passes the read one";
    Press(client, 0, 'u');
    Press(client, VK_DOWN);
    Press(client, 0, 'u');
    EXPECT_TRUE(UnreadInStore(key, second)) << "u: marked unread again";

    // Ctrl+R marks the whole first thread read; F4 then goes on to the second thread's root.
    Select(client, first);
    Press(client, 0, 'r', KC_CTRL);
    const auto &thread0 = threads[0];
    for (const Posted &p : thread0)
        EXPECT_TRUE(ReadInStore(key, number(p))) << "Ctrl+R left " << p.id << " unread";
    const ULONG root1 = shownRoots[1], root2 = shownRoots[2];
    Press(client, VK_F4);
    EXPECT_EQ(CursorNumber(client), root1) << "F4 after the read thread";
    // Ctrl+F4 from the root of a thread with unread replies skips to the next thread.
    ASSERT_GT(threads[1].size(), 1u);
    Press(client, VK_F4, 0, KC_CTRL);
    EXPECT_EQ(CursorNumber(client), root2) << "Ctrl+F4: the next thread's unread root";

    // "-" collapses the selected thread, "+" expands it again.
    const ULONG visible = VisibleRows(client);
    Select(client, root1);
    Press(client, 0, '-');
    EXPECT_EQ(VisibleRows(client), visible - (threads[1].size() - 1));
    EXPECT_FALSE(Row(client, root1)->flags & TIF_EXPANDED);
    Press(client, 0, '+');
    EXPECT_TRUE(Row(client, root1)->flags & TIF_EXPANDED);
    EXPECT_GT(VisibleRows(client), visible - (threads[1].size() - 1));

    // Sort orders: each heading click makes its key the first; the keys clicked before stay
    // behind it. Flags and unread/new marks come from the store as the keys left them.
    std::map<ULONG, ULONG> flagsOf;
    d = LockPumping(key);
    ASSERT_NE(d, nullptr);
    for (ULONG i = 0; i < d->info.headerCount; ++i)
        flagsOf[d->headers[i]->number] = d->headers[i]->flags;
    UnlockHeaderData(d, __LINE__, __FILE__);
    for (Root &r : roots)
        for (const Posted &p : threads[(size_t)r.thread]) {
            const ULONG f = flagsOf[number(p)];
            r.hasNew |= (f & HF_NEW) != 0;
            r.hasUnread |= (f & HF_READ) == 0;
            r.hasBody |= (f & HF_BODY) != 0;
        }
    std::vector<std::pair<int, int>> keys = {{SORT_KEY_NUMBER, SORT_ASCENDING}};
    auto click = [&](int column) {
        static const int keyOfColumn[] = {SORT_KEY_NEW, SORT_KEY_LINES, SORT_KEY_UNREAD,
                                          SORT_KEY_SUBJECT, SORT_KEY_COMPOSER, SORT_KEY_DATE};
        const int k = keyOfColumn[column];
        auto it = std::find_if(keys.begin(), keys.end(), [&](auto &e) { return e.first == k; });
        if (it == keys.begin())
            it->second = 1 - it->second;
        else if (it != keys.end()) {
            auto e = *it;
            keys.erase(it);
            keys.insert(keys.begin(), e);
        } else
            keys.insert(keys.begin(), {k, SORT_ASCENDING});
        WinSendMsg(client, FBN_HEADERCLICK, MPFROMLONG(column), nullptr);
        EXPECT_TRUE(PumpUntil([] { return WaitIdle(); }));
        std::vector<Root> expected = roots;
        std::stable_sort(expected.begin(), expected.end(), [&](const Root &a, const Root &b) {
            for (auto &[key, dir] : keys)
                if (int c = CompareRoots(a, b, key))
                    return (dir == SORT_DESCENDING ? -c : c) < 0;
            return false;
        });
        std::vector<ULONG> shown;
        for (const auto &[n, level] : TreeOrder(client))
            if (level == 1)
                shown.push_back(n);
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_EQ(shown.front(), expected.front().number) << "first row, column " << column;
        EXPECT_EQ(shown.back(), expected.back().number) << "last row, column " << column;
        size_t same = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            same += shown[i] == expected[i].number;
        EXPECT_EQ(same, shown.size()) << "roots in place, column " << column;
        EXPECT_EQ(RowCount(client), 5000u);
    };
    for (int column : {3, 3, 4, 5, 1, 2, 0, 5})
        click(column);
}

TEST_F(GroupWindowInn, TwoWindowsAtOnceAndOneWindowReusedInSingleWindowMode)
{
    const std::string a = "quillet.a" + tag_, b = "quillet.b" + tag_;
    const auto threadsA = MakeThreads(tag_ + "a", 60, base_), threadsB = MakeThreads(tag_ + "b", 25, base_);
    PostThreads(a, threadsA);
    PostThreads(b, threadsB);
    ASSERT_FALSE(HasFatalFailure());
    const std::string keyA = Key(1, a.c_str()), keyB = Key(1, b.c_str());

    HWND clientA = OpenAndFetch(keyA, 60);
    HWND clientB = OpenAndFetch(keyB, 25);
    ASSERT_NE(clientA, NULLHANDLE);
    ASSERT_NE(clientB, NULLHANDLE);
    EXPECT_NE(clientA, clientB);
    EXPECT_EQ(OpenWindows(), 2u);
    EXPECT_EQ(FindArticleWindow(keyA.c_str()), clientA);
    EXPECT_EQ(FindArticleWindow(keyB.c_str()), clientB);
    EXPECT_EQ(RowCount(clientA), 60u) << "each window keeps its own tree";
    EXPECT_EQ(RowCount(clientB), 25u);
    // Keys go to the active window only.
    Select(clientA, TreeOrder(clientA)[0].first);
    Select(clientB, TreeOrder(clientB)[0].first);
    WinSetActiveWindow(HWND_DESKTOP, Rec(clientA)->hwndFrame);
    Press(clientA, VK_DOWN);
    EXPECT_EQ(CursorNumber(clientA), TreeOrder(clientA)[1].first);
    EXPECT_EQ(CursorNumber(clientB), TreeOrder(clientB)[0].first);
    CloseAll();
    ASSERT_EQ(OpenWindows(), 0u);
    WaitArticleThreads();

    // One window: opening B shows B in A's frame, and A is no longer open.
    Globals.singleWindow = 1;
    clientA = Open(keyA, 60);
    ASSERT_NE(clientA, NULLHANDLE);
    const HWND frame = Rec(clientA)->hwndFrame;
    GroupHeaderData *d = LockPumping(keyB);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(OpenArticleWindow(keyB.c_str(), d), 1u);
    UnlockHeaderData(d, __LINE__, __FILE__);
    EXPECT_TRUE(PumpUntil([&] { return FindArticleWindow(keyB.c_str()) && RowCount(clientA) == 25 && WaitIdle(); }))
        << RowCount(clientA);
    EXPECT_EQ(FindArticleWindow(keyB.c_str()), clientA);
    EXPECT_EQ(FindArticleWindow(keyA.c_str()), NULLHANDLE);
    EXPECT_EQ(OpenWindows(), 1u);
    EXPECT_EQ(Rec(clientA)->hwndFrame, frame);
    char title[256] = "";
    WinQueryWindowText(frame, sizeof title, title);
    EXPECT_EQ(std::string(title), b);
    Select(clientA, TreeOrder(clientA)[0].first);
    Press(clientA, VK_DOWN);
    EXPECT_EQ(CursorNumber(clientA), TreeOrder(clientA)[1].first);
    // A was saved when it left the window: its headers are all there for its next opening.
    d = LockPumping(keyA);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->info.headerCount, 60u);
    UnlockHeaderData(d, __LINE__, __FILE__);
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes().front();
}

} // namespace
