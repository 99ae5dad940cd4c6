/* Fixture of the printing tests: a store in a temporary directory, a message queue for the test
 * thread, no CUPS (the spooler's list then holds only our "Save as PDF" queue, chosen, read at
 * SetUp unless a test of when it is read says not to), and the saved documents in a folder of the
 * test's own; helpers that make stored articles. */
#ifndef TESTS_UNIT_PRINT_PRINTFIXTURE_H
#define TESTS_UNIT_PRINT_PRINTFIXTURE_H

#include "support/pdfread.h"
#include "support/printpost.h"
#include "support/storefixture.h"
#include "support/winfixture.h"

#include "dblock/bodies.h"
#include "print/print.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class PrintTest : public StoreTest {
protected:
    explicit PrintTest(bool readQueues = true) : readQueues_(readQueues) {}
    void SetUp() override
    {
        StoreTest::SetUp();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinScriptReset();
        /* No spooler: only our own PDF queue is listed. */
        setenv("CUPS_SERVER", (dir_ + "/no-cups.sock").c_str(), 1);
        pdfDir_ = dir_ + "/pdf";
        std::filesystem::create_directories(pdfDir_);
        setenv("QUILLET_PDF_DIR", pdfDir_.c_str(), 1);
        InitPrintPostWindows(hab_);
        if (readQueues_) {
            ASSERT_EQ(LoadPrintQueues(), 1u);
        }
    }
    void TearDown() override
    {
        UnloadPrintQueues();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        StoreTest::TearDown();
    }

    /* An article with a stored body (its header lines, an empty line, then the body text). */
    static ArticleHeader *StoreArticle(GroupHeaderData *d, ULONG number, const std::string &subject,
                                       const std::string &article)
    {
        ArticleHeader *h = Add(d, number, 0, subject.c_str());
        FILE *src = tmpfile();
        fwrite(article.data(), 1, article.size(), src);
        rewind(src);
        BodyEntryHeader e{number, ULONG(article.size()), 0, 0};
        if (AddBody(d, src, &e)) {
            h->datOffset = e.offset;
            h->flags |= HF_BODY;
        }
        fclose(src);
        return h;
    }

    /* The one document saved by the PDF queue under that name. */
    std::string SavedPdf(const std::string &name)
    {
        std::string p = pdfDir_ + "/" + name + ".pdf";
        return std::filesystem::exists(p) ? p : std::string();
    }

    /* Serves the test thread's messages (the print thread sends to the windows it prints). */
    void PumpPending()
    {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
    }

    const bool readQueues_;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    std::string pdfDir_;
};

#endif
