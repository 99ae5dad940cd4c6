// The pool's fragments and record heaps: page choice, page recycling, compaction with owner
// back-pointers, and the guarded MemFree.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <pm/kernel.h>
#include <pm/win.h>

#include <atomic>
#include <thread>

#include "dynalloc/dynalloc.h"
#include "msgbox/msgbox.h"
#include "support/wait.h"

namespace {

class Pool : public ::testing::Test {
  protected:
    void SetUp() override { InitDynAlloc(); }
    void TearDown() override { DynAllocUnload(); }
};

DynPage *PageOf(const void *block) {
    for (ULONG i = 0; i < DynPoolCount(); ++i) {
        DynPage *page = DynPoolEntry(i);
        if ((const BYTE *)block >= page->buffer && (const BYTE *)block < page->buffer + page->capacity) return page;
    }
    return nullptr;
}

bool IsActive(const DynPage *page) {
    for (ULONG i = 0; i < DynActiveCount(); ++i)
        if (DynActiveEntry(i) == page) return true;
    return false;
}

class FragmentFreeOrder : public Pool, public ::testing::WithParamInterface<bool> {};

TEST_P(FragmentFreeOrder, PageLeavesActiveListOnlyAfterBothAreFreed) {
    void *a = DynAlloc(100);
    void *b = DynAlloc(200);
    DynPage *page = PageOf(a);
    ASSERT_EQ(page, PageOf(b));
    void *first = GetParam() ? a : b;
    void *second = GetParam() ? b : a;
    DynAllocFree(first);
    EXPECT_NE(page->used, 0u);
    EXPECT_TRUE(IsActive(page));
    DynAllocFree(second);
    EXPECT_EQ(page->used, 0u);
    EXPECT_FALSE(IsActive(page));
}
INSTANTIATE_TEST_SUITE_P(EitherOrder, FragmentFreeOrder, ::testing::Bool());

TEST_F(Pool, FragmentLargerThanAPageGetsAPageOfItsOwnSize) {
    const ULONG size = 40000;
    void *big = DynAlloc(size);
    ASSERT_NE(big, nullptr);
    DynPage *page = PageOf(big);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->capacity, size + DYN_FRAGMENT_HEADER);
    std::memset(big, 0x5A, size); // the whole block is ours
    DynAllocFree(big);
}

TEST_F(Pool, FragmentGoesToTheFittingPageWithLeastRoom) {
    void *a = DynAlloc(20000); // page 1 keeps ~12000 free
    void *b = DynAlloc(25000); // does not fit page 1: page 2 keeps ~7000 free
    ASSERT_NE(PageOf(a), PageOf(b));
    void *c = DynAlloc(5000);
    EXPECT_EQ(PageOf(c), PageOf(b));
    void *d = DynAlloc(9000); // only page 1 has room for it
    EXPECT_EQ(PageOf(d), PageOf(a));
}

TEST_F(Pool, FreedPageIsReusedBeforeANewOneIsMade) {
    void *a = DynAlloc(1000);
    DynAllocFree(a);
    ULONG pages = DynPoolCount();
    void *b = DynAlloc(3000);
    EXPECT_EQ(DynPoolCount(), pages);
    DynAllocFree(b);
}

TEST_F(Pool, FragmentsAreAlignedForAnyRecord) {
    for (ULONG size : {1u, 3u, 7u, 9u, 31u}) {
        void *p = DynAlloc(size);
        EXPECT_EQ((uintptr_t)p % 8, 0u) << size;
    }
}

TEST_F(Pool, MemFreeOfAFragmentIsRefusedWithABox) {
    static std::string shown;
    SetBoxHook([](PCSZ text, PCSZ, ULONG) -> ULONG {
        shown = text;
        return MBID_OK;
    });
    char *fragment = (char *)DynAlloc(32);
    std::strcpy(fragment, "still here");
    MemFree(fragment, 77, "caller.cpp");
    SetBoxHook(nullptr);
    EXPECT_EQ(shown, "free() of DynAllocFree attempted on line 77 of caller.cpp");
    EXPECT_STREQ(fragment, "still here");
    DynAllocFree(fragment);
}

// Bytes the process has allocated and not freed: the sanitizer's count where one runs, else the
// C library's.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
size_t AllocatedBytes() {
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    return mallinfo2().uordblks;
}

TEST_F(Pool, MemFreeReleasesOrdinaryBlocksAndIgnoresNull) {
    MemFree(nullptr, 1, "x.cpp"); // logged, nothing else
    const size_t size = 100000;
    size_t before = AllocatedBytes();
    void *block = malloc(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, size);
    EXPECT_GE(AllocatedBytes(), before + size);
    MemFree(block, 2, "x.cpp");
    EXPECT_LT(AllocatedBytes(), before + size / 2);
}

// Records of an id (fixed), a subject and a composer (strings).
class Heap : public Pool {
  protected:
    void SetUp() override {
        Pool::SetUp();
        DynHeapTemplate tmpl{};
        tmpl.fields[0] = {DYN_FIELD_FIXED, 8};
        tmpl.fields[1] = {DYN_FIELD_STRING, 4};
        tmpl.fields[2] = {DYN_FIELD_STRING, 4};
        tmpl.count = 3;
        DynHeapInit(&tmpl, &heap);
    }
    void TearDown() override {
        DynHeapDestroy(&heap);
        Pool::TearDown();
    }
    struct Rec {
        uint64_t id;
        const char *subject;
        const char *composer;
    };
    Rec *Add(uint64_t id, const char *subject, const char *composer, void **owner) {
        DynFieldSources src{};
        src.length[0] = sizeof id;
        src.source[0] = &id;
        src.length[1] = (USHORT)(std::strlen(subject) + 1);
        src.source[1] = subject;
        src.length[2] = (USHORT)(std::strlen(composer) + 1);
        src.source[2] = composer;
        return (Rec *)DynHeapAlloc(&heap, &src, owner);
    }
    DynHeap heap{};
};

TEST_F(Heap, FreeingTheMiddleRecordMovesTheThirdAndItsOwner) {
    void *owners[3];
    Add(1, "first subject", "a@example", &owners[0]);
    Add(2, "second, a longer subject", "b@example", &owners[1]);
    Add(3, "third", "c@example.org", &owners[2]);
    void *oldSecond = owners[1];
    DynHeapFree(&heap, owners[1]);
    EXPECT_EQ(owners[2], oldSecond);
    Rec *third = (Rec *)owners[2];
    EXPECT_EQ(third->id, 3u);
    EXPECT_STREQ(third->subject, "third");
    EXPECT_STREQ(third->composer, "c@example.org");
    Rec *first = (Rec *)owners[0];
    EXPECT_STREQ(first->subject, "first subject");
    EXPECT_EQ(DynRecordOwner(third), &owners[2]);
}

TEST_F(Heap, ManyRecordsSurviveRandomFrees) {
    const int n = 3000; // spans several pages
    static void *owners[n];
    for (int i = 0; i < n; ++i) {
        std::string s = "subject " + std::to_string(i);
        Add((uint64_t)i, s.c_str(), "x", &owners[i]);
    }
    EXPECT_GT(heap.pageCount, 1u);
    for (int i = 0; i < n; i += 3) DynHeapFree(&heap, owners[i]);
    for (int i = 0; i < n; ++i) {
        if (i % 3 == 0) continue;
        Rec *r = (Rec *)owners[i];
        ASSERT_EQ(r->id, (uint64_t)i);
        ASSERT_EQ(std::string(r->subject), "subject " + std::to_string(i));
    }
}

// Frees records in a given order, and checks after every step of the way that each record
// still held is found through its owner with its own contents, that its back-pointer names that
// owner, and that the heap's pages hold nothing but the records still held, back to back.
enum class FreeOrder { Front, Back, Random, Alternating };

class HeapFreeOrder : public Heap, public ::testing::WithParamInterface<FreeOrder> {
  protected:
    static constexpr int n = 2000; // spans several pages
    void *owners[n] = {};
    bool held[n] = {};

    static std::string Subject(int i) { return "subject " + std::to_string(i) + std::string(i % 37, '+'); }

    void CheckEveryOwner() {
        ULONG heldBytes = 0;
        for (int i = 0; i < n; ++i) {
            if (!held[i]) continue;
            const Rec *r = (const Rec *)owners[i];
            ASSERT_EQ(r->id, (uint64_t)i);
            ASSERT_EQ(std::string(r->subject), Subject(i));
            ASSERT_STREQ(r->composer, i % 2 ? "odd@example.org" : "even");
            ASSERT_EQ(DynRecordOwner(r), &owners[i]) << i;
            heldBytes += DynRecordLength(r);
        }
        ULONG pageBytes = 0;
        for (ULONG k = 0; k < heap.pageCount; ++k) {
            const DynPage *page = heap.pages[k];
            ASSERT_LT(page->first, page->used);
            ASSERT_LT(page->first, page->capacity / 2); // the room in front is built on again
            for (ULONG at = page->first; at < page->used;) {
                const BYTE *rec = page->buffer + at + DYN_RECORD_HEADER;
                void **owner = DynRecordOwner(rec);
                ASSERT_TRUE(owner >= owners && owner < owners + n);
                ASSERT_EQ(*owner, rec);
                at += DynRecordLength(rec);
                ASSERT_LE(at, page->used);
            }
            pageBytes += page->used - page->first;
        }
        EXPECT_EQ(pageBytes, heldBytes);
    }
};

TEST_P(HeapFreeOrder, EveryOwnerFollowsItsRecordWhileTheHeapEmpties) {
    for (int i = 0; i < n; ++i) {
        Add((uint64_t)i, Subject(i).c_str(), i % 2 ? "odd@example.org" : "even", &owners[i]);
        held[i] = true;
    }
    ASSERT_GT(heap.pageCount, 3u);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    switch (GetParam()) {
    case FreeOrder::Front: break;
    case FreeOrder::Back: std::reverse(order.begin(), order.end()); break;
    case FreeOrder::Random: std::shuffle(order.begin(), order.end(), std::mt19937(11)); break;
    case FreeOrder::Alternating: // one from each end in turn
        for (int i = 0; i < n; ++i) order[i] = i % 2 ? n - 1 - i / 2 : i / 2;
        break;
    }
    for (int step = 0; step < n; ++step) {
        int i = order[step];
        DynHeapFree(&heap, owners[i]);
        held[i] = false;
        if (step % 97 == 0 || step == n / 2) {
            ASSERT_NO_FATAL_FAILURE(CheckEveryOwner()) << "after " << step + 1 << " frees";
        }
        if (step == n / 2) { // records built into half-empty pages are followed as well
            for (int k = 0; k < n; ++k)
                if (!held[k] && k % 5 == 0) {
                    Add((uint64_t)k, Subject(k).c_str(), k % 2 ? "odd@example.org" : "even", &owners[k]);
                    held[k] = true;
                }
            ASSERT_NO_FATAL_FAILURE(CheckEveryOwner());
        }
    }
    ASSERT_NO_FATAL_FAILURE(CheckEveryOwner());
    for (int k = 0; k < n; ++k)
        if (held[k]) { // the records built again, from the front
            DynHeapFree(&heap, owners[k]);
            held[k] = false;
        }
    ASSERT_NO_FATAL_FAILURE(CheckEveryOwner());
    EXPECT_EQ(heap.pageCount, 0u);
    ULONG total, used, freeBytes;
    DynAllocQueryStats(&total, &used, &freeBytes);
    EXPECT_EQ(used, 0u);
}

std::string OrderName(const ::testing::TestParamInfo<FreeOrder> &info) {
    static const char *const names[] = {"Front", "Back", "Random", "Alternating"};
    return names[(int)info.param];
}

INSTANTIATE_TEST_SUITE_P(AnyOrder, HeapFreeOrder,
                         ::testing::Values(FreeOrder::Front, FreeOrder::Back, FreeOrder::Random,
                                           FreeOrder::Alternating),
                         OrderName);

TEST_F(Heap, OwnerMovedWithSetOwnerIsFollowed) {
    void *a = nullptr, *b = nullptr;
    Add(1, "one", "x", &a);
    Add(2, "two", "y", &b);
    void *moved = b;
    b = nullptr;
    DynHeapSetOwner(moved, &moved);
    DynHeapFree(&heap, a);
    EXPECT_EQ(((Rec *)moved)->id, 2u);
    EXPECT_STREQ(((Rec *)moved)->subject, "two");
}

TEST_F(Heap, RemovingTheOnlyRecordFreesThePageForAnyHeap) {
    void *only = nullptr;
    Add(9, "alone", "z", &only);
    ASSERT_EQ(heap.pageCount, 1u);
    DynPage *page = heap.pages[0];
    DynHeapFree(&heap, only);
    EXPECT_EQ(heap.pageCount, 0u);
    EXPECT_EQ(page->used, 0u);

    DynHeap other{};
    DynHeapInitFixed(&other, 16);
    ULONG pages = DynPoolCount();
    void *rec = DynHeapAllocBlank(&other);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(DynPoolCount(), pages);
    EXPECT_EQ(other.pages[0], page);
    DynHeapDestroy(&other);
}

TEST_F(Heap, ATakenPageIsUsedWholeUntilGivenBackAndThenServesAHeap) {
    DynPage *taken = DynPageTake();
    ASSERT_NE(taken, nullptr);
    ULONG total = 0, used = 0, freeBytes = 0;
    DynAllocQueryStats(&total, &used, &freeBytes);
    EXPECT_EQ(used, taken->capacity);
    // Neither a heap nor a fragment is put on it while it is taken.
    void *owner = nullptr;
    Add(1, "subject", "composer", &owner);
    EXPECT_NE(heap.pages[0], taken);
    EXPECT_NE(PageOf(DynAlloc(64)), taken);
    DynPageGive(taken);
    EXPECT_EQ(taken->used, 0u);

    DynHeap other{};
    DynHeapInitFixed(&other, 16);
    ASSERT_NE(DynHeapAllocBlank(&other), nullptr);
    EXPECT_EQ(other.pages[0], taken);
    DynHeapDestroy(&other);
}

TEST_F(Heap, FreeOfAnAddressOutsideTheHeapDoesNothing) {
    void *a = nullptr;
    Add(1, "kept", "x", &a);
    char outside[64] = {};
    DynHeapFree(&heap, outside + 32);
    EXPECT_STREQ(((Rec *)a)->subject, "kept");
}

// A heap takes a new page only when none of its pages has room for the record: short records
// fill what long ones left on earlier pages, and a long record takes the room of one freed
// however many full pages the heap has passed over before.
TEST_F(Heap, ANewPageIsTakenOnlyWhenNoPageHasRoom) {
    static void *owners[3000];
    int n = 0;
    const std::string longSubject(600, 'l');
    auto addUntilNewPage = [&](const std::string &subject) {
        const ULONG pages = heap.pageCount;
        while (heap.pageCount == pages && n < 3000) {
            Add((uint64_t)n, subject.c_str(), "x", &owners[n]);
            ++n;
        }
    };
    // Whether a page other than the newest has room for a record of the last one's length.
    auto roomBehind = [&] {
        const ULONG bytes = DynRecordLength(owners[n - 1]);
        for (ULONG k = 0; k + 1 < heap.pageCount; ++k)
            if (heap.pages[k]->capacity - heap.pages[k]->used > bytes) return true;
        return false;
    };
    for (int p = 0; p < 5; ++p) addUntilNewPage(longSubject);
    EXPECT_FALSE(roomBehind());
    addUntilNewPage("s");
    EXPECT_FALSE(roomBehind());
    // The last record of the first page goes: its room is at the page's end.
    int freed = 0;
    while (freed + 1 < n && (PBYTE)owners[freed + 1] > heap.pages[0]->buffer &&
           (PBYTE)owners[freed + 1] < heap.pages[0]->buffer + heap.pages[0]->used)
        ++freed;
    const ULONG pages = heap.pageCount;
    DynHeapFree(&heap, owners[freed]);
    ASSERT_TRUE(heap.pages[0]->capacity - heap.pages[0]->used > DynRecordLength(owners[0]));
    addUntilNewPage(longSubject);
    EXPECT_FALSE(roomBehind());
    EXPECT_EQ(heap.pageCount, pages + 1);
    for (int i = 0; i < n; ++i)
        if (i != freed) ASSERT_EQ(((Rec *)owners[i])->id, (uint64_t)i);
}

TEST_F(Heap, ClearGivesEveryPageBack) {
    static void *owners[500];
    for (int i = 0; i < 500; ++i) Add((uint64_t)i, std::string(100, 'q').c_str(), "x", &owners[i]);
    ULONG total, used, freeBytes;
    DynAllocQueryStats(&total, &used, &freeBytes);
    EXPECT_GT(used, 0u);
    DynHeapClear(&heap);
    EXPECT_EQ(heap.pageCount, 0u);
    DynAllocQueryStats(&total, &used, &freeBytes);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(freeBytes, total);
}

// The heap's own memory (its page list) is committed memory the system knows as a block of its
// own, whole: the check of DynHeapClear is answered from the system's table of blocks instead of
// a walk through the process's memory map; the list starts empty.
TEST_F(Heap, ItsPageListIsACommittedBlockOfItsOwn) {
    ULONG size = DYN_POOL_PAGES * sizeof(DynPage *), flags = 0;
    ASSERT_EQ(DosQueryMem(heap.pages, &size, &flags), (APIRET)NO_ERROR);
    EXPECT_EQ(flags & (PAG_BASE | PAG_COMMIT | PAG_READ | PAG_WRITE), ULONG(PAG_BASE | PAG_COMMIT | PAG_READ | PAG_WRITE));
    EXPECT_GE(size, DYN_POOL_PAGES * sizeof(DynPage *));
    for (ULONG i = 0; i < DYN_POOL_PAGES; ++i) ASSERT_EQ(heap.pages[i], nullptr) << i;
}

// A thread with a message queue handles the messages sent to it while it waits for the pool; an
// allocation such a message makes waits for the pool too, rather than passing for the waiting
// thread's own hold.
std::atomic<bool> g_poolHeld{false}, g_handlerEntered{false}, g_allocatedWhileHeld{false};
constexpr ULONG WM_ALLOCATE = WM_USER + 1;

MRESULT AllocateProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_ALLOCATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    g_handlerEntered = true;
    void *block = DynAlloc(16);
    g_allocatedWhileHeld = g_poolHeld.load();
    DynAllocFree(block);
    return 0;
}

TEST_F(Pool, AnAllocationOfAMessageHandledWhileWaitingForThePoolWaitsForIt) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(WinRegisterClass(hab, "AllocateClass", AllocateProc, 0, sizeof(void *)));
    HWND hwnd = WinCreateWindow(HWND_OBJECT, "AllocateClass", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(hwnd, NULLHANDLE);
    g_poolHeld = g_handlerEntered = g_allocatedWhileHeld = false;
    std::thread holder([&] {
        DynPoolHold();
        g_poolHeld = true;
        // Held until the message is being handled on the waiting thread, and a while after.
        WaitUntil([] { return g_handlerEntered.load(); });
        DosSleep(50);
        g_poolHeld = false;
        DynPoolRelease();
    });
    WaitUntil([] { return g_poolHeld.load(); });
    std::thread sender([&] {
        HAB senderHab = WinInitialize(0);
        HMQ senderQueue = WinCreateMsgQueue(senderHab, 0);
        WinSendMsg(hwnd, WM_ALLOCATE, 0, 0);
        WinDestroyMsgQueue(senderQueue);
        WinTerminate(senderHab);
    });
    void *block = DynAlloc(16);  // waits for the holder, handling the message meanwhile
    EXPECT_NE(block, nullptr);
    DynAllocFree(block);
    holder.join();
    sender.join();
    EXPECT_TRUE(g_handlerEntered.load());
    EXPECT_FALSE(g_allocatedWhileHeld.load());
    WinDestroyWindow(hwnd);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

TEST_F(Pool, ARecordTakesOneWordBesidesItsFieldsAndKeepsItsOwnerThroughMoves) {
    DynHeap heap{};
    DynHeapInitFixed(&heap, 20);
    void *owners[3] = {};
    for (void *&owner : owners) {
        ASSERT_NE(DynHeapAlloc(&heap, nullptr, &owner), nullptr);
        EXPECT_EQ(DynRecordLength(owner), 8u + 24u); /* 20 bytes rounded up to 8, and the word */
        EXPECT_EQ(DynRecordOwner(owner), &owner);
    }
    EXPECT_EQ((PBYTE)owners[1] - (PBYTE)owners[0], 32);
    void *third = owners[2];
    DynHeapFree(&heap, owners[1]); /* the last one moves into its room */
    EXPECT_NE(owners[2], third);
    EXPECT_EQ((PBYTE)owners[2] - (PBYTE)owners[0], 32);
    for (int i : {0, 2}) {
        EXPECT_EQ(DynRecordOwner(owners[i]), &owners[i]);
        EXPECT_EQ(DynRecordLength(owners[i]), 32u);
    }
    DynHeapDestroy(&heap);
}

TEST_F(Pool, ArticleRecordKeepsItsFixedPartInOrder) {
    DynHeap heap{};
    DynHeapTemplate tmpl{};
    tmpl.fields[0] = {DYN_FIELD_FIXED, 64};
    for (int i = 1; i <= 5; ++i) tmpl.fields[i] = {DYN_FIELD_STRING, 4};
    tmpl.count = 6;
    DynHeapInit(&tmpl, &heap);
    BYTE date[36];
    for (int i = 0; i < 36; ++i) date[i] = (BYTE)(i + 1);
    void *owner = nullptr;
    BYTE *rec = (BYTE *)DynHeapAllocRecord(&heap, 11, 22, 33, 44, date, 55, 66, 77, "subj", "from", "id1", "id2",
                                           nullptr, &owner);
    ASSERT_EQ(rec, owner);
    ULONG values[4];
    std::memcpy(values, rec, 16);
    EXPECT_EQ(values[0], 11u);
    EXPECT_EQ(values[3], 44u);
    EXPECT_EQ(std::memcmp(rec + 16, date, 36), 0);
    ULONG tail[3];
    std::memcpy(tail, rec + 52, 12);
    EXPECT_EQ(tail[0], 55u);
    EXPECT_EQ(tail[2], 77u);
    const char *strings[5];
    std::memcpy(strings, rec + 64, sizeof strings);
    EXPECT_STREQ(strings[0], "subj");
    EXPECT_STREQ(strings[3], "id2");
    EXPECT_STREQ(strings[4], "");
    DynHeapDestroy(&heap);
}

TEST_F(Pool, CommittedBlocksComeFromTheSystem) {
    char *block = (char *)AllocCommitted(1 << 20);
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    block[(1 << 20) - 1] = 2;
    ULONG size = 4096, flags = 0;
    ASSERT_EQ(DosQueryMem(block, &size, &flags), (APIRET)NO_ERROR);
    EXPECT_TRUE(flags & PAG_COMMIT);
    DosFreeMem(block);
}

} // namespace
