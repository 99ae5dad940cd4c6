/* The print server starts without the system's printing library: the queue list is read when
 * printing first needs it (the printer selection dialog, the first job), and where the library is
 * missing the user is told why only "Save as PDF" is offered, while printing to it goes on. Each
 * case runs in a fresh process: a run reads the queue list once and loads the library once. */
#include "printfixture.h"

#include "support/wait.h"

#include "../../../platform/print/cupsapi.h"
#include "print/printhooks.h"
#include "resid.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

class PrintStart : public PrintTest {
protected:
    PrintStart() : PrintTest(false) {}

    static bool PrintingLibraryLoaded()
    {
        void *lib = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (lib) dlclose(lib);
        return lib != nullptr;
    }

    /* What the printer selection dialog lists when it opens, as the user sees it. */
    struct Listed {
        LONG count = 0, selected = -2;
        char first[64] = "";
    };
    Listed OpenPrinterSetup()
    {
        Listed seen;
        WinScriptDialog(DLG_PRINTERSETUP, nullptr, 0, nullptr,
                        [](HWND dlg, PVOID user) {
                            auto *s = static_cast<Listed *>(user);
                            HWND list = WinWindowFromID(dlg, DID_PRINTERSETUP_LIST);
                            s->count = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0));
                            s->selected =
                                LONGFROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
                            WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof s->first), MPFROMP(s->first));
                            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                        },
                        &seen, 1);
        ShowPrinterSetup(HWND_DESKTOP);
        return seen;
    }

    /* A post queued as the post window's Print command queues it, printed by the print thread
     * and saved by the PDF queue (the one chosen without CUPS). */
    bool PrintAPost(const std::string &subject)
    {
        HWND client = OpenPrintPost(subject, {}, {}, "A printed post.\n");
        auto *opts = static_cast<PrintOptions *>(calloc(1, sizeof(PrintOptions)));
        *opts = {0, 1, 99, 0};
        SetPostNotPrinting(client, 0);
        bool queued = QueuePrintJob(PRINTJOB_POST, ULONG(client), opts, nullptr) == 1;
        if (!queued) free(opts);
        /* The window is set free before the document is handed on: wait for both. */
        bool printed = queued && WaitUntil(
                                     [&] {
                                         PumpPending();
                                         return PostNotPrinting(client) == 1 && !SavedPdf(subject).empty();
                                     },
                                     60);
        ClosePrintPost(client);
        return printed;
    }

    /* Runs the checks in a fresh process; each failed one is a line of `failed`. */
    template <typename Body>
    static void InFreshProcess(Body body)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                std::string failed;
                body([&](bool ok, const char *what) {
                    if (!ok) failed += std::string(what) + "\n";
                });
                std::fputs(failed.c_str(), stderr);
                std::_Exit(failed.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
};

TEST_F(PrintStart, TheQueueListIsReadWhenThePrinterSelectionFirstOpens)
{
    InFreshProcess([&](auto check) {
        check(InitPrintServer() != 0, "the print thread did not start");
        check(PrintQueueCount() == 0, "the start read the queue list");
        check(!PrintingLibraryLoaded(), "the start loaded the printing library");
        Listed seen = OpenPrinterSetup();
        check(seen.count == 1 && std::string(seen.first) == "Save as PDF", "the dialog did not list the queues");
        check(seen.selected == 0 && ChosenPrintQueue() == 0, "the application default is not chosen");
        check(PrintingLibraryLoaded(), "listing the printers did not load the printing library");
        /* The library is there (its server is not): nothing to tell the user. */
        check(RecordedBoxes().empty(), "a box was shown");
    });
}

TEST_F(PrintStart, TheFirstJobReadsTheQueueListAndPrints)
{
    InFreshProcess([&](auto check) {
        check(InitPrintServer() != 0, "the print thread did not start");
        check(PrintAPost("Late list"), "the post was not printed");
    });
}

TEST_F(PrintStart, WithoutThePrintingLibraryTheUserIsToldOnceAndPdfIsOffered)
{
    InFreshProcess([&](auto check) {
        pmprint::UseCupsLibrary("libquillet-test-no-such-cups.so.2");
        check(InitPrintServer() != 0, "the print thread did not start");
        Listed seen = OpenPrinterSetup();
        check(seen.count == 1 && std::string(seen.first) == "Save as PDF", "Save as PDF is not offered alone");
        check(RecordedBoxes().size() == 1, "not one box");
        check(RecordedBoxes().size() == 1 &&
                  RecordedBoxes()[0].find("libquillet-test-no-such-cups.so.2") != std::string::npos,
              "the box does not name the missing library");
        OpenPrinterSetup();
        check(RecordedBoxes().size() == 1, "the box came again");
        /* Printing to the PDF queue goes on. */
        check(PrintAPost("No library"), "the post was not printed");
    });
}

}  // namespace
