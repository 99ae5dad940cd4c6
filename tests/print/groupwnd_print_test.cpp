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

class GroupWindowPrint : public gw::GroupWindowTest {
  protected:
    void SetUp() override
    {
        std::ifstream in(std::string(QUILLET_PRINT_SERVER_DIR) + "/env");
        std::string line;
        while (std::getline(in, line))
            if (size_t eq = line.find('='); eq != std::string::npos)
                env_[line.substr(0, eq)] = line.substr(eq + 1);
        ASSERT_FALSE(env_["CUPS_SERVER"].empty()) << "the private CUPS is not running (scripts/print-server)";
        setenv("CUPS_SERVER", env_["CUPS_SERVER"].c_str(), 1);
        setenv("LC_ALL", "C", 1);
        GroupWindowTest::SetUp();
        ASSERT_EQ(LoadPrintQueues(), 1u);
        ASSERT_NE(InitPrintServer(), 0u);
        prefix_ = "QuilletGroupPrint" + std::to_string(getpid());
    }
    void TearDown() override
    {
        if (!getenv("QUILLET_KEEP_PRINTS"))
            for (const auto &f : PdfFilesStartingWith(env_["QUILLET_TEST_PDF_DIR"], prefix_))
                std::filesystem::remove(f);
        GroupWindowTest::TearDown();
    }
    std::string WaitForPdf(const std::string &title)
    {
        std::string found;
        PumpUntil([&] {
            auto files = PdfFilesStartingWith(env_["QUILLET_TEST_PDF_DIR"], title);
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
    MakeGroup(key_, {{1, first.c_str(), "p1", ""}, {2, second.c_str(), "p2", ""}},
              {{1, "From: Ann <ann@example.com>\nSubject: First article\nMessage-ID: <p1@example.com>\n"
                   "Newsgroups: alt.test\n\nThe first body.\n"},
               {2, "From: Bob <bob@example.com>\nSubject: Second article\nMessage-ID: <p2@example.com>\n"
                   "Newsgroups: alt.test\n\nThe second body.\n"}});
    HWND client = Open(key_, 2);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 1);
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 2), 2);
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
        EXPECT_EQ(text.find("Newsgroups:"), std::string::npos) << text;
        EXPECT_NE(text.find(body), std::string::npos) << text;
    }
}

// An article in UTF-8 (and one in windows-1252) printed in a UTF-8 process: the PDF gives its
// text back.
TEST_F(GroupWindowPrint, ArticlesInOtherScriptsArePrintedAsTheirCharacters)
{
    DosSetProcessCp(1208);
    Globals.codePage = 0;
    const std::string first = prefix_ + "Utf8", second = prefix_ + "Windows";
    MakeGroup(key_, {{1, first.c_str(), "u1", ""}, {2, second.c_str(), "u2", ""}},
              {{1, "From: Ann <ann@example.com>\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\nMessage-ID: <u1@example.com>\n"
                   "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
                   "Grüße aus Köln, naïve café – 5 €\n"},
               {2, "From: Bob <bob@example.com>\nSubject: Windows\nMessage-ID: <u2@example.com>\n"
                   "MIME-Version: 1.0\nContent-Type: text/plain; charset=windows-1252\n\n"
                   "Stra\xdf" "e \x96 10 \x80\n"}});
    HWND client = Open(key_, 2);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 1);
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 2), 2);
    WinScriptDialog(DLG_PRINTARTICLES, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        WinPostMsg(WinWindowFromID(dlg, DID_PRINTART_PRINT), BM_CLICK, MPFROMSHORT(TRUE), nullptr);
    }, nullptr, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(109), nullptr);
    for (const auto &[title, lines] :
         {std::pair<std::string, std::vector<std::string>>{first, {"Grüße aus Köln, naïve café – 5 €"}},
          std::pair<std::string, std::vector<std::string>>{second, {"Straße – 10 €"}}}) {
        const std::string pdf = WaitForPdf(title);
        ASSERT_FALSE(pdf.empty()) << title;
        const std::string text = PdfText(pdf);
        for (const std::string &line : lines)
            EXPECT_NE(text.find(line), std::string::npos) << text;
    }
}

} // namespace
