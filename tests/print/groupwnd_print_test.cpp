/* Printing from the group window through the print server and the private CUPS: the chosen
 * articles become one print job each, printed with the header lines the "Print Articles" dialog
 * chose, and read back from the PDFs the cups-pdf printer wrote. */
#include "support/pdfread.h"
#include "unit/artwndwin/groupwindow.h"

#include "print/print.h"
#include "resid.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include <pm/kernel.h>

namespace {

// Drives printing from an open group window and reads the results back as text. SetUp points the
// process at the private CUPS, loads the queue list and starts the print server; each test then
// stores articles, selects their rows, scripts the dialog's answer and sends the window its
// command. Each job is found again by its title, the shared prefix plus a name of its own, so
// WaitForPdf can pick out its file and TearDown can remove the files of the whole run.
class GroupWindowPrint : public gw::GroupWindowTest {
  protected:
    void SetUp() override
    {
        std::ifstream in(std::string(QUILLET_PRINT_SERVER_DIR) + "/env");
        std::string line;
        // Each line is split at its first '=', so a value may itself contain '='; a line without
        // one is skipped.
        while (std::getline(in, line))
            if (size_t eq = line.find('='); eq != std::string::npos)
                env_[line.substr(0, eq)] = line.substr(eq + 1);
        // Looking up a missing key gives an empty string, so an absent env file and an absent
        // entry both stop here.
        ASSERT_FALSE(env_["CUPS_SERVER"].empty()) << "the private CUPS is not running (scripts/print-server)";
        setenv("CUPS_SERVER", env_["CUPS_SERVER"].c_str(), 1);
        setenv("LC_ALL", "C", 1);
        GroupWindowTest::SetUp();
        // Without this call the first queued job would read the queue list; loading it here makes
        // a missing printer fail in the setup.
        ASSERT_EQ(LoadPrintQueues(), 1u);
        ASSERT_NE(InitPrintServer(), 0u);
        // The process id keeps the files of test processes running at the same time apart.
        prefix_ = "QuilletGroupPrint" + std::to_string(getpid());
    }
    void TearDown() override
    {
        if (!getenv("QUILLET_KEEP_PRINTS"))
            for (const auto &f : PdfFilesStartingWith(env_["QUILLET_TEST_PDF_DIR"], prefix_))
                std::filesystem::remove(f);
        GroupWindowTest::TearDown();
    }
    // Gives the path of the one PDF whose name starts with the title, or an empty string when the
    // time runs out. A title must not be the beginning of another in the same run: two matching
    // files never satisfy the wait.
    std::string WaitForPdf(const std::string &title)
    {
        std::string found;
        // Messages are served during the wait because the print thread uses windows that belong to
        // this thread.
        PumpUntil([&] {
            auto files = PdfFilesStartingWith(env_["QUILLET_TEST_PDF_DIR"], title);
            // A file that exists but has no readable page yet is not accepted, so the wait goes on
            // until it can be read.
            if (files.size() == 1 && ReadPdfInfo(files[0]).pages > 0)
                found = files[0];
            return !found.empty();
        }, kServerSeconds);
        return found;
    }
    std::map<std::string, std::string> env_;
    std::string prefix_;
};

TEST_F(GroupWindowPrint, EachChosenArticleIsPrintedWithTheChosenHeaderLines)
{
    const std::string first = prefix_ + "First", second = prefix_ + "Second";
    // The titles given here differ from the stored Subject lines: the PDFs are looked up by the
    // former, so the job's title comes from the header record and not from the article's text.
    MakeGroup(key_, {{1, first.c_str(), "p1", ""}, {2, second.c_str(), "p2", ""}},
              {{1, "From: Ann <ann@example.com>\nSubject: First article\nMessage-ID: <p1@example.com>\n"
                   "Newsgroups: alt.test\n\nThe first body.\n"},
               {2, "From: Bob <bob@example.com>\nSubject: Second article\nMessage-ID: <p2@example.com>\n"
                   "Newsgroups: alt.test\n\nThe second body.\n"}});
    HWND client = Open(key_, 2);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 1);
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 2), 2);
    // The script has to be registered before the command is sent, as the dialog runs inside that
    // send. It turns Message-ID on and Newsgroups off and leaves the other boxes alone, yet From
    // is still expected in the print.
    WinScriptDialog(DLG_PRINTARTICLES, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        WinSendDlgItemMsg(dlg, DID_PRINTART_MESSAGEID, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        WinSendDlgItemMsg(dlg, DID_PRINTART_NEWSGROUPS, BM_SETCHECK, MPFROMSHORT(0), nullptr);
        WinPostMsg(WinWindowFromID(dlg, DID_PRINTART_PRINT), BM_CLICK, MPFROMSHORT(TRUE), nullptr);
    }, nullptr, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(109), nullptr);
    EXPECT_TRUE(RecordedBoxes().empty());
    for (const auto &[title, from, body] :
         {std::tuple{first, "From: Ann <ann@example.com>", "The first body."},
          std::tuple{second, "From: Bob <bob@example.com>", "The second body."}}) {
        const std::string pdf = WaitForPdf(title);
        ASSERT_FALSE(pdf.empty()) << title;
        const std::string text = PdfText(pdf);
        EXPECT_NE(text.find(from), std::string::npos) << text;
        EXPECT_NE(text.find("Message-ID: <p"), std::string::npos) << text;
        // Both stored articles have a Newsgroups line, so its absence shows that the cleared box
        // took effect.
        EXPECT_EQ(text.find("Newsgroups:"), std::string::npos) << text;
        EXPECT_NE(text.find(body), std::string::npos) << text;
    }
}

// Articles in UTF-8 (Latin with accents, Greek, Cyrillic, Chinese; the Chinese set in the
// fallback face) and in windows-1252 printed in a UTF-8 process: the PDF gives their text back.
TEST_F(GroupWindowPrint, ArticlesInOtherScriptsArePrintedAsTheirCharacters)
{
    DosSetProcessCp(1208);
    Globals.codePage = 0;
    struct Case {
        const char *name;                // the job's title after the test's prefix
        const char *subject;             // the stored Subject line's value
        std::string content;             // the MIME header lines, an empty line and the body
        std::vector<std::string> lines;  // what the PDF gives back
    };
    // The text ends with an empty line, so whatever is appended to it becomes the body.
    const std::string utf8 = "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                             "Content-Transfer-Encoding: 8bit\n\n";
    // In the windows-1252 case the bytes df, 96 and 80 must come back as ß, – and €; its literal
    // is split after \xdf because the following "e" would otherwise be read as another hex digit.
    // The first string expected for Greek, Cyrillic and Chinese occurs only in the encoded
    // Subject, so those cases also check that the header is decoded.
    const std::vector<Case> cases = {
        {"Utf8", "=?utf-8?q?Gr=C3=BC=C3=9Fe?=", utf8 + "Grüße aus Köln, naïve café – 5 €\n",
         {"Grüße aus Köln, naïve café – 5 €"}},
        {"Windows", "Windows",
         "MIME-Version: 1.0\nContent-Type: text/plain; charset=windows-1252\n\nStra\xdf" "e \x96 10 \x80\n",
         {"Straße – 10 €"}},
        {"Greek", "=?utf-8?b?zpXOu867zrfOvc65zrrOrA==?=", utf8 + "Καλημέρα κόσμε, ξεσκεπάζω την ψυχοφθόρα βδελυγμία\n",
         {"Ελληνικά", "Καλημέρα κόσμε, ξεσκεπάζω την ψυχοφθόρα βδελυγμία"}},
        {"Cyrillic", "=?utf-8?b?0J/RgNC40LLQtdGC?=", utf8 + "Съешь же ещё этих мягких французских булок, да выпей чаю\n",
         {"Привет", "Съешь же ещё этих мягких французских булок, да выпей чаю"}},
        {"Chinese", "=?utf-8?b?5Lit5paH?=", utf8 + "你好，世界。我们在新闻组里读文章\n", {"中文", "你好，世界。我们在新闻组里读文章"}},
    };
    // Both vectors are filled completely before c_str() is taken from their elements: a later
    // push_back could move the strings and leave the pointers in the articles dangling.
    std::vector<std::string> titles, ids;
    for (size_t i = 0; i < cases.size(); i++) {
        titles.push_back(prefix_ + cases[i].name);
        ids.push_back("s" + std::to_string(i + 1));
    }
    std::vector<gw::Article> articles;
    std::vector<std::pair<ULONG, std::string>> stored;
    for (size_t i = 0; i < cases.size(); i++) {
        articles.push_back({ULONG(i + 1), titles[i].c_str(), ids[i].c_str(), ""});
        stored.emplace_back(ULONG(i + 1), "From: Ann <ann@example.com>\nSubject: " + std::string(cases[i].subject) +
                                              "\nMessage-ID: <" + ids[i] + "@example.com>\n" + cases[i].content);
    }
    MakeGroup(key_, articles, stored);
    HWND client = Open(key_, ULONG(cases.size()));
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 1);
    // Rows count from 1 and row 1 is already selected, so i = 1 adds row 2 and the last pass adds
    // the last row.
    for (size_t i = 1; i < cases.size(); i++)
        AddTreeSelection(Rec(client)->hwndTree, Row(client, int(i + 1)), int(i + 1));
    WinScriptDialog(DLG_PRINTARTICLES, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        WinPostMsg(WinWindowFromID(dlg, DID_PRINTART_PRINT), BM_CLICK, MPFROMSHORT(TRUE), nullptr);
    }, nullptr, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(109), nullptr);
    for (size_t i = 0; i < cases.size(); i++) {
        const std::string pdf = WaitForPdf(titles[i]);
        ASSERT_FALSE(pdf.empty()) << titles[i];
        const std::string text = PdfText(pdf);
        // Each string is searched for on its own, since subject and body are printed on different
        // lines.
        for (const std::string &line : cases[i].lines)
            EXPECT_NE(text.find(line), std::string::npos) << cases[i].name << ":\n" << text;
    }
}

} // namespace
