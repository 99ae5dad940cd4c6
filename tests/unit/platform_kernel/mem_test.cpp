// Memory objects: reserving, committing and decommitting pages, and DosQueryMem on our blocks
// and on any other address of the process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include <pm/kernel.h>

namespace {

// Drives memory objects through DosAllocMem, DosSetMem and DosFreeMem and reads the resulting page
// states back with DosQueryMem. Sizes are multiples of the system's page size, since state changes
// page by page. A query describes the run of equal pages from the given address on, limited by the
// length asked for, and PAG_BASE marks a run that starts at the beginning of an object.
const ULONG kPage = static_cast<ULONG>(sysconf(_SC_PAGESIZE));

struct MemState {
    ULONG cb;
    ULONG flags;
};
// cb goes in as the length to look at and comes back as the length of the run that shares the
// reported flags.
MemState Query(const void *p, ULONG cb) {
    MemState s{cb, 0};
    EXPECT_EQ(DosQueryMem(const_cast<void *>(p), &s.cb, &s.flags), NO_ERROR);
    return s;
}

TEST(KernelMemory, ReservedPagesCommitOnRequest) {
    char *p = nullptr;
    ASSERT_EQ(DosAllocMem(reinterpret_cast<PVOID *>(&p), 3 * kPage, PAG_READ | PAG_WRITE), NO_ERROR);
    MemState s = Query(p, 3 * kPage);
    EXPECT_EQ(s.flags, static_cast<ULONG>(PAG_READ | PAG_WRITE | PAG_BASE));  // reserved: no PAG_COMMIT
    EXPECT_EQ(s.cb, 3 * kPage);

    ASSERT_EQ(DosSetMem(p + kPage, kPage, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    p[kPage] = 'x';  // would fault if the page were not committed
    s = Query(p, 3 * kPage);
    EXPECT_EQ(s.cb, kPage);  // the run of equal pages ends where the committed one starts
    // The run is measured from the start of the page, so 10 bytes into page 1 still gives a full
    // kPage. PAG_BASE is absent because page 1 is not the object's first.
    s = Query(p + kPage + 10, 3 * kPage);
    EXPECT_EQ(s.flags, static_cast<ULONG>(PAG_COMMIT | PAG_READ | PAG_WRITE));
    EXPECT_EQ(s.cb, kPage);
    s = Query(p + 2 * kPage, kPage);
    EXPECT_EQ(s.flags & PAG_COMMIT, 0u);

    // Committing a committed page and decommitting a reserved one are both refused, so a caller
    // must know a range's state before changing it.
    EXPECT_EQ(DosSetMem(p + kPage, kPage, PAG_COMMIT | PAG_DEFAULT), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosSetMem(p, kPage, PAG_DECOMMIT), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST(KernelMemory, DecommittedPagesLoseTheirContents) {
    char *p = nullptr;
    ASSERT_EQ(DosAllocMem(reinterpret_cast<PVOID *>(&p), 2 * kPage, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    std::memset(p, 'a', 2 * kPage);
    ASSERT_EQ(DosSetMem(p, kPage, PAG_DECOMMIT), NO_ERROR);
    EXPECT_EQ(Query(p, kPage).flags & PAG_COMMIT, 0u);
    ASSERT_EQ(DosSetMem(p, kPage, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[kPage], 'a');  // the other page kept its bytes
    DosFreeMem(p);
}

TEST(KernelMemory, AccessOfCommittedPagesCanBeNarrowed) {
    char *p = nullptr;
    ASSERT_EQ(DosAllocMem(reinterpret_cast<PVOID *>(&p), kPage, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    // Without PAG_COMMIT or PAG_DECOMMIT only the access changes; the page stays committed.
    ASSERT_EQ(DosSetMem(p, kPage, PAG_READ), NO_ERROR);
    EXPECT_EQ(Query(p, kPage).flags, static_cast<ULONG>(PAG_COMMIT | PAG_READ | PAG_BASE));
    DosFreeMem(p);
}

TEST(KernelMemory, AnyAddressOfTheProcessCanBeQueried) {
    int onStack = 0;
    MemState s = Query(&onStack, 1);
    EXPECT_EQ(s.flags, static_cast<ULONG>(PAG_COMMIT | PAG_READ | PAG_WRITE));
    EXPECT_GE(s.cb, 1u);
    EXPECT_LE(s.cb, kPage);  // never more than asked (rounded to the page)

    // A function's own address lies in program code: executable and not writable. The read flag is
    // left out of the comparison.
    s = Query(reinterpret_cast<const void *>(&Query), kPage);
    EXPECT_EQ(s.flags & (PAG_COMMIT | PAG_EXECUTE | PAG_WRITE), static_cast<ULONG>(PAG_COMMIT | PAG_EXECUTE));

    s = Query(nullptr, 2 * kPage);  // page zero is never mapped
    EXPECT_EQ(s.flags, static_cast<ULONG>(PAG_FREE));
    EXPECT_EQ(s.cb, 2 * kPage);

    char *p = nullptr;
    ASSERT_EQ(DosAllocMem(reinterpret_cast<PVOID *>(&p), kPage, PAG_COMMIT | PAG_READ), NO_ERROR);
    ASSERT_EQ(DosFreeMem(p), NO_ERROR);
    EXPECT_EQ(Query(p, kPage).flags, static_cast<ULONG>(PAG_FREE));
}

TEST(KernelMemory, BadRequestsAreRefused) {
    PVOID p = nullptr;
    EXPECT_EQ(DosAllocMem(&p, 0, PAG_COMMIT | PAG_READ), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosAllocMem(&p, kPage, PAG_COMMIT), ERROR_INVALID_PARAMETER);  // no access at all
    ASSERT_EQ(DosAllocMem(&p, 2 * kPage, PAG_READ | PAG_WRITE), NO_ERROR);
    char *c = static_cast<char *>(p);
    EXPECT_EQ(DosFreeMem(c + kPage), ERROR_INVALID_ADDRESS);
    // Starting at page 1, two pages reach one page past the end of this two-page object.
    EXPECT_EQ(DosSetMem(c + kPage, 2 * kPage, PAG_COMMIT | PAG_DEFAULT), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosSetMem(c, kPage, PAG_COMMIT | PAG_DECOMMIT), ERROR_INVALID_PARAMETER);
    int local;
    // A stack address can be queried but not changed, because it belongs to no object from
    // DosAllocMem.
    EXPECT_EQ(DosSetMem(&local, kPage, PAG_COMMIT | PAG_DEFAULT), ERROR_INVALID_ADDRESS);
    ULONG cb = 0, fl;
    // A length of zero is refused even for a valid address.
    EXPECT_EQ(DosQueryMem(p, &cb, &fl), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
    EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS);
}

}  // namespace
