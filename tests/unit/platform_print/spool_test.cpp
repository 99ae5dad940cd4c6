// The spooler's queue list without a CUPS server: the size asked first, a buffer too small
// refused, our PDF queue as the application default with its driver data, and job options kept
// in driver data. Without the printing library itself: our PDF queue alone, and the reason.
#include <gtest/gtest.h>
#include <pm/spl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../../platform/print/cupsapi.h"
#include "../../../platform/print/printint.h"

namespace {

class SpoolTest : public ::testing::Test {
  protected:
    void SetUp() override { setenv("CUPS_SERVER", "/nonexistent/quillet-cups.sock", 1); }
    // The queue list as a program asks for it: its size first, then the records.
    static std::vector<unsigned char> ListQueues(ULONG &returned) {
        ULONG total = 0, needed = 0;
        SplEnumQueue(nullptr, 3, nullptr, 0, &returned, &total, &needed, nullptr);
        std::vector<unsigned char> buf(needed);
        EXPECT_EQ(SplEnumQueue(nullptr, 3, buf.data(), needed, &returned, &total, &needed, nullptr), 0u);
        return buf;
    }
};

TEST_F(SpoolTest, TheSizeIsAskedFirstAndASmallBufferIsRefused) {
    ULONG returned = 9, total = 0, needed = 0;
    EXPECT_EQ(SplEnumQueue(nullptr, 3, nullptr, 0, &returned, &total, &needed, nullptr), ULONG(ERROR_MORE_DATA_SPL));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(total, 1u);
    ASSERT_GT(needed, sizeof(PRQINFO3));
    std::vector<unsigned char> small(needed - 1);
    EXPECT_EQ(SplEnumQueue(nullptr, 3, small.data(), ULONG(small.size()), &returned, &total, &needed, nullptr),
              ULONG(ERROR_MORE_DATA_SPL));
    EXPECT_EQ(returned, 0u);
    EXPECT_NE(SplEnumQueue(nullptr, 1, nullptr, 0, &returned, &total, &needed, nullptr), 0u);
}

TEST_F(SpoolTest, WithoutCupsOurPdfQueueIsTheApplicationDefault) {
    ULONG returned = 0;
    std::vector<unsigned char> buf = ListQueues(returned);
    ASSERT_EQ(returned, 1u);
    auto *q = reinterpret_cast<PRQINFO3 *>(buf.data());
    EXPECT_STREQ(q->pszName, "PDF");
    EXPECT_STREQ(q->pszComment, "Save as PDF");
    EXPECT_STREQ(q->pszDriverName, "PDF.Save as PDF");
    EXPECT_EQ(q->fsType & PRQ3_TYPE_APPDEFAULT, PRQ3_TYPE_APPDEFAULT);
    // Everything the record points at lies inside the buffer.
    auto inside = [&](const void *p) {
        auto *b = static_cast<const unsigned char *>(p);
        return b >= buf.data() && b < buf.data() + buf.size();
    };
    EXPECT_TRUE(inside(q->pszName) && inside(q->pszComment) && inside(q->pDriverData));
    ASSERT_TRUE(inside(reinterpret_cast<unsigned char *>(q->pDriverData) + q->pDriverData->cb - 1));
    EXPECT_STREQ(q->pDriverData->szDeviceName, "PDF");
    EXPECT_EQ(pmprint::ParseJobOptions(q->pDriverData).copies, 1);
}

// The printing library is loaded when the list is first asked for; a system without it (or with
// a library that lacks a call we use) still lists our PDF queue, and the spooler says why the
// system's printers are missing, naming the library.
TEST_F(SpoolTest, WithoutThePrintingLibraryOurPdfQueueIsListedAloneAndTheReasonGiven) {
    struct Case {
        const char *library;
        const char *reason;
    };
    const Case cases[] = {
        {"libquillet-test-no-such-cups.so.2", "libquillet-test-no-such-cups.so.2 could not be loaded"},
        {"libm.so.6", "libm.so.6 lacks cupsGetDests2"},
    };
    struct Restore {
        ~Restore() { pmprint::UseCupsLibrary(nullptr); }
    } restore;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.library);
        pmprint::UseCupsLibrary(c.library);
        ULONG returned = 0;
        std::vector<unsigned char> buf = ListQueues(returned);
        ASSERT_EQ(returned, 1u);
        auto *q = reinterpret_cast<PRQINFO3 *>(buf.data());
        EXPECT_STREQ(q->pszName, "PDF");
        EXPECT_EQ(q->fsType & PRQ3_TYPE_APPDEFAULT, PRQ3_TYPE_APPDEFAULT);
        PCSZ problem = SplQuerySpoolerProblem();
        ASSERT_NE(problem, nullptr);
        EXPECT_NE(std::string(problem).find(c.reason), std::string::npos) << problem;
        EXPECT_FALSE(pmprint::QueryDestInfo("QuilletTestPrinter").found);
        EXPECT_TRUE(pmprint::QueryDestInfo("PDF").found);
    }
    // With the library there (and no server) nothing is wrong with it.
    pmprint::UseCupsLibrary(nullptr);
    ULONG returned = 0;
    ListQueues(returned);
    EXPECT_EQ(SplQuerySpoolerProblem(), nullptr);
}

TEST_F(SpoolTest, JobOptionsRoundTripThroughDriverDataAndRefuseToOverflowIt) {
    std::vector<unsigned char> room(pmprint::kDriverDataSize);
    auto *dd = reinterpret_cast<DRIVDATA *>(room.data());
    dd->cb = pmprint::kDriverDataSize;
    pmprint::JobOptions o;
    o.copies = 3;
    o.media = "iso_a5_148x210mm";
    o.sides = "two-sided-long-edge";
    ASSERT_TRUE(pmprint::StoreJobOptions(o, dd));
    pmprint::JobOptions back = pmprint::ParseJobOptions(dd);
    EXPECT_EQ(back.copies, 3);
    EXPECT_EQ(back.media, "iso_a5_148x210mm");
    EXPECT_EQ(back.sides, "two-sided-long-edge");

    o.media = std::string(600, 'm');
    EXPECT_FALSE(pmprint::StoreJobOptions(o, dd));
    EXPECT_EQ(pmprint::ParseJobOptions(dd).media, "iso_a5_148x210mm");  // unchanged
    // Copies out of range are clamped; a record too short to hold text gives the defaults.
    std::strcpy(dd->abGeneralData, "copies=-4\n");
    EXPECT_EQ(pmprint::ParseJobOptions(dd).copies, 1);
    dd->cb = 8;
    EXPECT_EQ(pmprint::ParseJobOptions(dd).media, "");
}

}  // namespace
