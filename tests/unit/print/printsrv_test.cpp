/* The print server's job ring and queue list without the print thread: jobs come out in the
 * order queued, a full ring refuses the job instead of overwriting the oldest one, and a job
 * without a print queue is refused. */
#include "printfixture.h"

#include "print/printhooks.h"

namespace {

using ServerTest = PrintTest;

TEST_F(ServerTest, QueueListHoldsOurPdfQueueChosenAsTheApplicationDefault)
{
    ASSERT_EQ(PrintQueueCount(), 1u);
    PPRQINFO3 q = PrintQueueAt(0);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->pszName, "PDF");
    EXPECT_STREQ(q->pszComment, "Save as PDF");
    EXPECT_TRUE(q->fsType & PRQ3_TYPE_APPDEFAULT);
    ASSERT_NE(q->pDriverData, nullptr);
    EXPECT_EQ(ChosenPrintQueue(), 0);
    EXPECT_EQ(PrintQueueAt(1), nullptr);
}

TEST_F(ServerTest, AFullRingRefusesTheJobAndKeepsTheWaitingOnes)
{
    for (ULONG i = 0; i < PRINT_RING_SIZE - 1; i++) ASSERT_EQ(QueuePrintJob(9, i, nullptr, nullptr), 1u) << i;
    EXPECT_EQ(PrintJobsWaiting(), ULONG(PRINT_RING_SIZE - 1));
    EXPECT_EQ(QueuePrintJob(9, 1000, nullptr, nullptr), 0u);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(PrintJobsWaiting(), ULONG(PRINT_RING_SIZE - 1));

    /* Taking one makes room for one; the order is the order queued, across the wrap. */
    PrintJob job;
    ASSERT_EQ(TakePrintJob(&job), 1u);
    EXPECT_EQ(job.value, 0u);
    EXPECT_EQ(QueuePrintJob(9, 1001, nullptr, nullptr), 1u);
    for (ULONG i = 1; i < PRINT_RING_SIZE - 1; i++) {
        ASSERT_EQ(TakePrintJob(&job), 1u);
        ASSERT_EQ(job.value, i);
    }
    ASSERT_EQ(TakePrintJob(&job), 1u);
    EXPECT_EQ(job.value, 1001u);
    EXPECT_EQ(TakePrintJob(&job), 0u);
    EXPECT_EQ(PrintJobsWaiting(), 0u);
}

TEST_F(ServerTest, WithoutAPrintQueueTheJobIsRefused)
{
    UnloadPrintQueues();
    EXPECT_EQ(ChosenPrintQueue(), -1);
    EXPECT_EQ(QueuePrintJob(PRINTJOB_POST, 1, nullptr, nullptr), 0u);
    EXPECT_EQ(PrintJobsWaiting(), 0u);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    /* A job that got in before the list went away is not printed, and its window is set free. */
    ASSERT_EQ(LoadPrintQueues(), 1u);
    HWND client = OpenPrintPost("Lost queue", {}, {}, "text\n");
    SetPostNotPrinting(client, 0);
    auto *opts = static_cast<PrintOptions *>(calloc(1, sizeof(PrintOptions)));
    ASSERT_EQ(QueuePrintJob(PRINTJOB_POST, ULONG(client), opts, nullptr), 1u);
    UnloadPrintQueues();
    PrintJob job;
    ASSERT_EQ(TakePrintJob(&job), 1u);
    RunPrintJob(hab_, &job);
    EXPECT_TRUE(std::filesystem::is_empty(pdfDir_));
    EXPECT_EQ(PostNotPrinting(client), 1u);
    ClosePrintPost(client);
}

}  // namespace
