/* Printing through a private CUPS (scripts/print-server, started by the test command): the queue
 * list and the job properties as CUPS gives them, the printer selection dialog, an article of
 * three pages and a post printed on its PDF printer and read back with poppler, jobs printed by
 * the print thread in the order queued, the first job of a run loading the printing library and
 * printing on the default printer, and the shutdown waiting for a print job. */
#include "support/pdfread.h"
#include "support/pictures.h"
#include "support/printpost.h"
#include "support/storefixture.h"
#include "support/wait.h"
#include "support/winfixture.h"

#include "ctrlpan/cpcmd.h"
#include "dynalloc/mutex.h"
#include "dblock/bodies.h"
#include "print/print.h"
#include "print/printhooks.h"
#include "resid.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::map<std::string, std::string> ServerEnv()
{
    std::map<std::string, std::string> env;
    std::ifstream in(std::string(QUILLET_PRINT_SERVER_DIR) + "/env");
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

std::string NumberedLines(int count, const char *format)
{
    std::string out;
    char buf[128];
    for (int i = 1; i <= count; i++) {
        snprintf(buf, sizeof buf, format, i);
        out += buf;
        out += '\n';
    }
    return out;
}

/* The private CUPS's jobs (CUPS_WHICHJOBS_...) by id and title. The test asks through the printing
 * library it loads itself on first use: the program loads it only when it prints. */
struct SpooledJob {
    int id;
    std::string title;
};
std::vector<SpooledJob> SpooledJobs(int which)
{
    using GetJobs = int (*)(http_t *, cups_job_t **, const char *, int, int);
    using FreeJobs = void (*)(int, cups_job_t *);
    static void *lib = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    static auto getJobs = lib ? reinterpret_cast<GetJobs>(dlsym(lib, "cupsGetJobs2")) : nullptr;
    static auto freeJobs = lib ? reinterpret_cast<FreeJobs>(dlsym(lib, "cupsFreeJobs")) : nullptr;
    std::vector<SpooledJob> out;
    if (!getJobs || !freeJobs) {
        ADD_FAILURE() << "the printing library cannot be loaded";
        return out;
    }
    cups_job_t *jobs = nullptr;
    int n = getJobs(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, which);
    for (int i = 0; i < n; i++) out.push_back({jobs[i].id, jobs[i].title ? jobs[i].title : ""});
    freeJobs(n, jobs);
    return out;
}

bool PrintingLibraryLoaded()
{
    void *lib = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (lib) dlclose(lib);
    return lib != nullptr;
}

class CupsTest : public StoreTest {
protected:
    explicit CupsTest(bool readQueues = true) : readQueues_(readQueues) {}
    void SetUp() override
    {
        StoreTest::SetUp();
        env_ = ServerEnv();
        ASSERT_FALSE(env_["CUPS_SERVER"].empty()) << "the private CUPS is not running (scripts/print-server)";
        setenv("CUPS_SERVER", env_["CUPS_SERVER"].c_str(), 1);
        /* The printer names no default medium: CUPS then takes Letter in the C locale. */
        setenv("LC_ALL", "C", 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinScriptReset();
        InitPrintPostWindows(hab_);
        if (readQueues_) {
            ASSERT_EQ(LoadPrintQueues(), 1u);
        }
        prefix_ = "QuilletPrintTest" + std::to_string(getpid()) + "x" + std::to_string(++serial_);
    }
    void TearDown() override
    {
        /* QUILLET_KEEP_PRINTS=1 leaves the printed files for a person to look at. */
        if (!getenv("QUILLET_KEEP_PRINTS"))
            for (const auto &f : PdfFilesStartingWith(env_["QUILLET_TEST_PDF_DIR"], prefix_)) std::filesystem::remove(f);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        StoreTest::TearDown();
    }
    /* The PDF the printer wrote for the job titled `title` (a name made of letters and digits),
     * once the printer has no job left (the file is then whole); empty after a minute. */
    std::string WaitForPdf(const std::string &title)
    {
        std::string found;
        WaitUntil(
            [&] {
                PumpPending();
                if (!SpooledJobs(CUPS_WHICHJOBS_ACTIVE).empty()) return false;
                auto files = PdfFilesStartingWith(env_["QUILLET_TEST_PDF_DIR"], title);
                if (files.size() == 1) found = files[0];
                return !found.empty();
            },
            60);
        return found;
    }
    void PumpPending()
    {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
    }
    /* Runs `checks` in a fresh process (what a run does once cannot be undone): they give what
     * went wrong, one line each, empty when all went as it should. */
    static void InFreshProcess(const std::function<std::string()> &checks)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                std::string failed = checks();
                std::fprintf(stderr, "%s", failed.c_str());
                std::_Exit(failed.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    /* The header record's subject (the document's title) is `subject`; the article's own
     * Subject line is the same in every run. */
    void StoreThreePageArticle(const std::string &key, ULONG number, const std::string &subject)
    {
        GroupHeaderData *d = Lock(key);
        std::string article = "From: Printer Test <printer@example.com>\n"
                              "Subject: Three pages\n"
                              "Date: Thu, 17 Dec 2026 07:00:00 GMT\n"
                              "Message-ID: <three@example.com>\n"
                              "\n" +
                              NumberedLines(150, "Line %03d: the quick brown fox jumps over the lazy dog");
        ArticleHeader *h = Add(d, number, 0, subject.c_str());
        FILE *src = tmpfile();
        fwrite(article.data(), 1, article.size(), src);
        rewind(src);
        BodyEntryHeader e{number, ULONG(article.size()), 0, 0};
        ASSERT_EQ(AddBody(d, src, &e), 1);
        fclose(src);
        h->datOffset = e.offset;
        h->flags |= HF_BODY;
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    void PrintArticleNow(const std::string &key, ULONG number, PrintOptions o)
    {
        auto *opts = static_cast<PrintOptions *>(malloc(sizeof o));
        *opts = o;
        PrintJob job{PRINTJOB_ARTICLE, number, strdup(key.c_str()), opts};
        RunPrintJob(hab_, &job);
    }

    const bool readQueues_;
    std::map<std::string, std::string> env_;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    std::string prefix_;
    static inline int serial_ = 0;
};

TEST_F(CupsTest, QueueListHasTheDefaultDestinationFirstThenOurPdfQueue)
{
    ASSERT_EQ(PrintQueueCount(), 2u);
    EXPECT_STREQ(PrintQueueAt(0)->pszName, env_["QUILLET_TEST_PRINTER"].c_str());
    EXPECT_STREQ(PrintQueueAt(0)->pszComment, "Quillet test PDF printer");
    EXPECT_TRUE(PrintQueueAt(0)->fsType & PRQ3_TYPE_APPDEFAULT);
    EXPECT_STREQ(PrintQueueAt(1)->pszComment, "Save as PDF");
    EXPECT_EQ(ChosenPrintQueue(), 0);
}

TEST_F(CupsTest, ArticleOfThreePagesThroughCups)
{
    std::string key = Key(1, "alt.print.cups");
    StoreThreePageArticle(key, 5, prefix_ + "Whole");
    PrintArticleNow(key, 5, {0, 1, 99, APL_SUBJECT | APL_FROM | APL_DATE});
    std::string pdf = WaitForPdf(prefix_ + "Whole");
    ASSERT_FALSE(pdf.empty());
    PdfInfo info = ReadPdfInfo(pdf);
    EXPECT_EQ(info.pages, 3);
    EXPECT_NEAR(info.width, 612, 1);  /* the printer's default medium, Letter */
    EXPECT_NEAR(info.height, 792, 1);
    auto first = PdfLines(pdf, 1, 1);
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(first[0], "From: Printer Test <printer@example.com>");
    EXPECT_EQ(first[1], "Subject: Three pages");
    EXPECT_EQ(first[2], "Date: Thu, 17 Dec 2026 07:00:00 GMT");
    EXPECT_EQ(first[3], "Line 001: the quick brown fox jumps over the lazy dog");
    for (const auto &l : PdfLines(pdf)) EXPECT_EQ(l.find("Message-ID"), std::string::npos);
    EXPECT_EQ(PdfLines(pdf, 3, 3).back(), "Line 150: the quick brown fox jumps over the lazy dog");

    std::string png = PicturesDir() + "/cups-article-page1.png";
    ASSERT_TRUE(PdfPagePicture(pdf, 1, 40, png));
    EXPECT_TRUE(MatchesReferencePicture(png, "print", "cups-article-page1"));

    /* Pages 2 to 3 only: the same text as those pages of the whole article. */
    StoreThreePageArticle(key, 6, prefix_ + "Range");
    PrintArticleNow(key, 6, {1, 2, 3, APL_SUBJECT | APL_FROM | APL_DATE});
    std::string range = WaitForPdf(prefix_ + "Range");
    ASSERT_FALSE(range.empty());
    EXPECT_EQ(ReadPdfInfo(range).pages, 2);
    EXPECT_EQ(PdfText(range, 1, 1), PdfText(pdf, 2, 2));
    EXPECT_EQ(PdfText(range, 2, 2), PdfText(pdf, 3, 3));
}

TEST_F(CupsTest, PostOfThreePagesThroughCups)
{
    std::string body = NumberedLines(150, "Body %03d: pack my box with five dozen liquor jugs");
    HWND client = OpenPrintPost(prefix_ + "Post", {"one@example.com", "Cc: two@example.com"}, {"alt.print.test"},
                                body);
    auto print = [&](PrintOptions o) {
        auto *opts = static_cast<PrintOptions *>(malloc(sizeof o));
        *opts = o;
        SetPostNotPrinting(client, 0);
        PrintJob job{PRINTJOB_POST, ULONG(client), opts, nullptr};
        RunPrintJob(hab_, &job);
        EXPECT_EQ(PostNotPrinting(client), 1u);
    };
    print({0, 1, 99, 1});
    std::string pdf = WaitForPdf(prefix_ + "Post");
    ASSERT_FALSE(pdf.empty());
    PdfInfo info = ReadPdfInfo(pdf);
    EXPECT_EQ(info.pages, 3);
    EXPECT_NEAR(info.width, 612, 1); /* Letter, the printer's default medium */
    EXPECT_NEAR(info.height, 792, 1);
    auto first = PdfLines(pdf, 1, 1);
    ASSERT_GE(first.size(), 6u);
    EXPECT_EQ(first[0], "EMail-To: one@example.com");
    EXPECT_EQ(first[1], "Cc: two@example.com");
    EXPECT_EQ(first[2], "Newsgroups: alt.print.test");
    EXPECT_EQ(first[3], "Date: Thu, 17 Dec 2026 08:00:00 GMT");
    EXPECT_EQ(first[4], "Subject: " + prefix_ + "Post");
    EXPECT_EQ(first[5], "Body 001: pack my box with five dozen liquor jugs");
    EXPECT_EQ(PdfLines(pdf, 3, 3).back(), "Body 150: pack my box with five dozen liquor jugs");

    std::string png = PicturesDir() + "/cups-post-page1.png";
    ASSERT_TRUE(PdfPagePicture(pdf, 1, 40, png));
    /* The subject is the job's title, unique to the run: its few digits may differ. */
    EXPECT_TRUE(MatchesReferencePicture(png, "print", "cups-post-page1", 0.005));

    /* Pages 2 to 3 only: the same text as those pages of the whole post. */
    WinSetWindowText(QueryPostWindowData(client)->subjectEntry, (prefix_ + "Range").c_str());
    print({1, 2, 3, 1});
    std::string range = WaitForPdf(prefix_ + "Range");
    ASSERT_FALSE(range.empty());
    EXPECT_EQ(ReadPdfInfo(range).pages, 2);
    EXPECT_EQ(PdfText(range, 1, 1), PdfText(pdf, 2, 2));
    EXPECT_EQ(PdfText(range, 2, 2), PdfText(pdf, 3, 3));
    ClosePrintPost(client);
}

TEST_F(CupsTest, JobPropertiesOfferTheDestinationsMediaAndTheChoiceSizesThePage)
{
    struct Seen {
        std::string picture, jobPicture;
        LONG printers = 0;
        std::vector<std::string> media;
        LONG sidesCount = 0;
    } seen;
    seen.picture = PicturesDir() + "/printer-setup.png";
    seen.jobPicture = PicturesDir() + "/job-properties.png";
    /* Job properties: the destination's media; A4 and two copies are chosen. */
    WinScriptDialog(DID_JOBPROP_DIALOG, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        auto *s = static_cast<Seen *>(user);
                        HWND media = WinWindowFromID(dlg, DID_JOBPROP_MEDIA);
                        LONG n = LONGFROMMR(WinSendMsg(media, LM_QUERYITEMCOUNT, 0, 0));
                        for (LONG i = 0; i < n; i++) {
                            char text[80] = "";
                            WinSendMsg(media, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
                            s->media.push_back(text);
                            if (std::string(text) == "A4")
                                WinSendMsg(media, LM_SELECTITEM, MPFROMLONG(i), MPFROMLONG(TRUE));
                        }
                        WinSendDlgItemMsg(dlg, DID_JOBPROP_COPIES, SPBM_SETCURRENTVALUE, MPFROMLONG(2), 0);
                        WinWriteWindowPNG(dlg, s->jobPicture.c_str());
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                    },
                    &seen, 1);
    WinScriptDialog(DLG_PRINTERSETUP, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        auto *s = static_cast<Seen *>(user);
                        HWND list = WinWindowFromID(dlg, DID_PRINTERSETUP_LIST);
                        s->printers = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0));
                        WinWriteWindowPNG(dlg, s->picture.c_str());
                        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_PRINTERSETUP_JOBPROPS), 0);
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                    },
                    &seen, 1);
    ShowPrinterSetup(HWND_DESKTOP);
    EXPECT_EQ(seen.printers, 2);
    EXPECT_TRUE(MatchesReferencePicture(seen.picture, "print", "printer-setup"));
    EXPECT_TRUE(MatchesReferencePicture(seen.jobPicture, "print", "job-properties"));
    ASSERT_GE(seen.media.size(), 2u);
    EXPECT_NE(std::find(seen.media.begin(), seen.media.end(), "Letter"), seen.media.end());
    std::string options = PrintQueueAt(0)->pDriverData->abGeneralData;
    EXPECT_NE(options.find("copies=2\n"), std::string::npos) << options;
    EXPECT_NE(options.find("media=iso_a4_210x297mm\n"), std::string::npos) << options;

    HWND client = OpenPrintPost(prefix_ + "A4", {"one@example.com"}, {}, "A post on A4 paper.\n");
    auto *opts = static_cast<PrintOptions *>(calloc(1, sizeof(PrintOptions)));
    *opts = {0, 1, 99, 1};
    PrintJob job{PRINTJOB_POST, ULONG(client), opts, nullptr};
    RunPrintJob(hab_, &job);
    /* Two copies of a one-page post. */
    std::string pdf = WaitForPdf(prefix_ + "A4");
    ASSERT_FALSE(pdf.empty());
    PdfInfo info = ReadPdfInfo(pdf);
    EXPECT_NEAR(info.width, 595, 1);
    EXPECT_NEAR(info.height, 842, 1);
    auto lines = PdfLines(pdf, 1, 1);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "EMail-To: one@example.com");
    EXPECT_EQ(lines[3], "A post on A4 paper.");
    ClosePrintPost(client);
}

TEST_F(CupsTest, ThePrintThreadPrintsTwoJobsInTheOrderQueued)
{
    ASSERT_NE(InitPrintServer(), 0u);
    /* The status dialog waits hidden until a job prints. */
    ASSERT_NE(PrintStatusDialog(), 0u);
    EXPECT_FALSE(WinIsWindowVisible(PrintStatusDialog()));
    HWND first = OpenPrintPost(prefix_ + "First", {}, {}, "The first job.\n");
    HWND second = OpenPrintPost(prefix_ + "Second", {}, {}, "The second job.\n");
    for (HWND c : {first, second}) {
        auto *opts = static_cast<PrintOptions *>(calloc(1, sizeof(PrintOptions)));
        *opts = {0, 1, 99, 0};
        SetPostNotPrinting(c, 0);
        ASSERT_EQ(QueuePrintJob(PRINTJOB_POST, ULONG(c), opts, nullptr), 1u);
    }
    /* The print thread reads the windows and writes the status dialog: the test thread owns
     * them and keeps serving its messages while it waits. */
    ASSERT_TRUE(WaitUntil(
        [&] {
            PumpPending();
            return PostNotPrinting(first) == 1 && PostNotPrinting(second) == 1;
        },
        60));
    EXPECT_FALSE(WaitForPdf(prefix_ + "First").empty());
    EXPECT_FALSE(WaitForPdf(prefix_ + "Second").empty());
    EXPECT_EQ(PrintJobsWaiting(), 0u);
    /* CUPS numbers the jobs as they arrive: the first job queued came first. */
    int firstId = 0, secondId = 0;
    for (const SpooledJob &job : SpooledJobs(CUPS_WHICHJOBS_ALL)) {
        if (job.title == prefix_ + "First") firstId = job.id;
        if (job.title == prefix_ + "Second") secondId = job.id;
    }
    ASSERT_NE(firstId, 0);
    EXPECT_LT(firstId, secondId);
    /* Cancel in the status dialog only hides it. */
    HWND status = PrintStatusDialog();
    ASSERT_NE(status, 0u);
    WinShowWindow(status, TRUE);
    WinSendMsg(status, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
    EXPECT_TRUE(WinIsWindow(hab_, status));
    EXPECT_FALSE(WinIsWindowVisible(status));
    for (HWND c : {first, second}) ClosePrintPost(c);
}

/* A run that prints for the first time: the start (the print server) has neither read the queue
 * list nor loaded the printing library; the first job does both, and prints on the private CUPS's
 * default printer, the application default. In a fresh process: a run does both once. */
class CupsFirstJob : public CupsTest {
protected:
    CupsFirstJob() : CupsTest(false) {}
    std::string FirstJobOfTheRun()
    {
        std::string failed;
        auto check = [&](bool ok, const char *what) {
            if (!ok) failed += std::string(what) + "\n";
        };
        check(InitPrintServer() != 0, "the print thread did not start");
        check(PrintQueueCount() == 0, "the start read the queue list");
        check(!PrintingLibraryLoaded(), "the start loaded the printing library");
        const std::string title = prefix_ + "FirstJob";
        HWND client = OpenPrintPost(title, {}, {}, "The first job of the run.\n");
        auto *opts = static_cast<PrintOptions *>(calloc(1, sizeof(PrintOptions)));
        *opts = {0, 1, 99, 0};
        SetPostNotPrinting(client, 0);
        check(QueuePrintJob(PRINTJOB_POST, ULONG(client), opts, nullptr) == 1, "the job was refused");
        check(PrintingLibraryLoaded(), "the job did not load the printing library");
        check(PrintQueueCount() == 2 && ChosenPrintQueue() == 0 &&
                  PrintQueueAt(0)->pszName == env_["QUILLET_TEST_PRINTER"],
              "the private CUPS's printer is not the chosen queue");
        check(WaitUntil(
                  [&] {
                      PumpPending();
                      return PostNotPrinting(client) == 1;
                  },
                  60),
              "the job was not printed");
        std::string pdf = WaitForPdf(title);
        check(!pdf.empty() && PdfLines(pdf, 1, 1).size() >= 1, "the printer wrote no document");
        if (!pdf.empty()) std::filesystem::remove(pdf);
        ClosePrintPost(client);
        return failed;
    }
};

TEST_F(CupsFirstJob, TheFirstJobLoadsThePrintingLibraryAndPrintsOnTheDefaultPrinter)
{
    InFreshProcess([this] { return FirstJobOfTheRun(); });
}

/* The shutdown waits for the print jobs: a job held up (its group locked by another thread) is
 * not given up by the shutdown, a bounded wait for it gives up, and once it can run it is handed
 * to the spooler before the shutdown ends. In a fresh process: neither the print thread nor the
 * shutdown can be undone. */
class CupsShutdown : public CupsTest {
protected:
    /* What went wrong, one line each; empty when all went as it should. */
    std::string HeldJobAndShutdown()
    {
        std::string failed;
        auto check = [&](bool ok, const char *what) {
            if (!ok) failed += std::string(what) + "\n";
        };
        auto pumpUntil = [&](const std::function<bool()> &done, double seconds) {
            return WaitUntil(
                [&] {
                    PumpPending();
                    return done();
                },
                seconds);
        };
        check(InitPrintServer() != 0, "the print thread did not start");
        const std::string key = Key(1, "alt.print.shutdown"), title = prefix_ + "Shutdown";
        StoreThreePageArticle(key, 5, title);
        GroupHeaderData *held = Lock(key);
        auto *opts = static_cast<PrintOptions *>(malloc(sizeof(PrintOptions)));
        *opts = {0, 1, 99, APL_SUBJECT};
        check(QueuePrintJob(PRINTJOB_ARTICLE, 5, strdup(key.c_str()), opts) == 1, "the job was refused");
        /* A wait with a limit ends at the limit while the job cannot go on. */
        std::atomic<int> bounded{-1};
        std::thread waiter([&] { bounded = (int)WaitPrintJobs(300); });
        check(pumpUntil([&] { return bounded != -1; }, kServerSeconds), "the bounded wait did not end");
        waiter.join();
        check(bounded == 0, "the bounded wait said no job was left");
        /* The shutdown goes as far as the print job and stays there while the job cannot go on
         * (without the wait it would be finished at once: nothing else is running). */
        check(StartThread(65536, ShutdownThread, nullptr) != (TID)-1, "the shutdown thread did not start");
        check(!pumpUntil([] { return ShutdownFinished() == 1u; }, 3), "the shutdown did not wait for the job");
        UnlockHeaderData(held, __LINE__, __FILE__);
        check(pumpUntil([] { return ShutdownFinished() == 1u; }, kServerSeconds), "the shutdown did not end");
        /* By then the job has been handed to the spooler. */
        bool spooled = false;
        for (const SpooledJob &job : SpooledJobs(CUPS_WHICHJOBS_ALL)) spooled = spooled || title == job.title;
        check(spooled, "the shutdown ended before the job reached the spooler");
        check(PrintJobsWaiting() == 0, "a job is still waiting");
        std::string pdf = WaitForPdf(title);
        check(!pdf.empty() && ReadPdfInfo(pdf).pages == 3, "the printed article is not whole");
        if (!pdf.empty()) std::filesystem::remove(pdf);
        return failed;
    }
};

/* The shutdown waits for the print jobs: a job held up (its group locked by another thread) is
 * not given up by the shutdown, a bounded wait for it gives up, and once the job can run it is
 * handed to the spooler before the shutdown ends. In a fresh process: neither the print thread
 * nor the shutdown can be undone. */
TEST_F(CupsShutdown, ShutdownWaitsForARunningPrintJob)
{
    InFreshProcess([this] { return HeldJobAndShutdown(); });
}

}  // namespace
