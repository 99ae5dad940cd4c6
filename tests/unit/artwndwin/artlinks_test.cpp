// Links of the group window's viewer: "Jump to URL" hands the link at the selection to the browser
// program as one argument, without a shell, and only links of the schemes we open.
#include "groupwindow.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <pm/prf.h>

#include "emls/newslink.h"
#include "profile/settings.h"

using namespace gw;

namespace {

class ViewerLinks : public GroupWindowTest {
  protected:
    void SetUp() override
    {
        GroupWindowTest::SetUp();
        out_ = dir_ + "/args.out";
        const std::string browser = dir_ + "/fakebrowser";
        std::ofstream script(browser);
        /* The arguments appear at once, whole: written aside, then renamed into place. */
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << out_ << ".part' && mv '" << out_ << ".part' '" << out_
               << "'\n";
        script.close();
        chmod(browser.c_str(), 0700);
        std::snprintf(Globals.browserPath, sizeof Globals.browserPath, "%s", browser.c_str());
        std::strcpy(Globals.browserParams, "%U");
    }
    std::string Launched()
    {
        WaitUntil([&] { return std::filesystem::exists(out_); }, 10.0);
        std::ifstream in(out_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Selects the first occurrence of text in the viewer, as shown (the viewer's own text holds
    // colour escapes: a 0 byte and four more); the selection's end is its last character.
    static bool SelectInViewer(HWND client, const std::string &text)
    {
        HWND v = Rec(client)->hwndViewer;
        EmlsInfo *info = (EmlsInfo *)WinQueryWindowPtr(v, 0);
        if (!info || !info->text || text.empty())
            return false;
        std::string shown;
        std::vector<LONG> raw;
        for (ULONG i = 0; i < info->textLength; ++i) {
            if (info->text[i] == 0) {
                i += EMLS_ESCAPE_SIZE - 1;
                continue;
            }
            shown += info->text[i];
            raw.push_back((LONG)i);
        }
        const size_t at = shown.find(text);
        if (at == std::string::npos)
            return false;
        EmlsSetSelection(v, raw[at], raw[at + text.size() - 1]);
        return true;
    }
    std::string out_;
};

TEST_F(ViewerLinks, JumpToUrlOpensTheSelectedLinkAsOneArgument)
{
    const std::string hostile = "http://x.example/$(touch${IFS}pwned)`touch${IFS}pwned2`;touch${IFS}pwned3";
    MakeGroup(key_, {{1, "Links", "l", "", HF_BODY}},
              {{1, "From: A <a@example.com>\nSubject: Links\n\nSee " + hostile + "\n"}});
    HWND client = Open(key_, 1);
    ASSERT_NE(client, NULLHANDLE);
    ASSERT_EQ(Rec(client)->viewerKind, 1u);
    Show(client, 1);
    ASSERT_TRUE(ViewerShows(client, "See http://x.example/"));
    ASSERT_TRUE(SelectInViewer(client, hostile));
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(22003), nullptr);
    EXPECT_EQ(Launched(), hostile + "\n");
    for (const char *f : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + f)) << "no shell ran " << f;
}

TEST_F(ViewerLinks, JumpToUrlWithoutALinkOpensNothing)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 1);
    ASSERT_TRUE(ViewerShows(client, "The new kernel is out."));
    ASSERT_TRUE(SelectInViewer(client, "new"));
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(22003), nullptr);
    // The launch is decided before the command returns: the next link is the only one opened.
    ASSERT_TRUE(SelectInViewer(client, "https://kernel.example.org/6.20"));
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(22003), nullptr);
    EXPECT_EQ(Launched(), "https://kernel.example.org/6.20\n");
}

// Explore Thread: the stored article's Message-ID, without its angle brackets and
// percent-encoded, in the search host's thread query.
TEST_F(ViewerLinks, ExploreThreadAsksTheSearchHostForTheShownThread)
{
    HINI ini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    ASSERT_NE(ini, NULLHANDLE);
    PrfWriteProfileString(ini, INI_APP, "SEARCH_HOST", "search.example.org");
    PrfCloseProfile(ini);
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 2);
    ASSERT_TRUE(ViewerShows(client, "quick boot"));
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(16771), nullptr);
    EXPECT_EQ(Launched(),
              "http://search.example.org/dnquery.xp?search=thread&threaded=1&ST=PS&recnum=%3cb%40example.com%3e%231/1\n");
}

// A news link in an article opens the article it names in the group window that stores it,
// never the browser; one that no open group stores is reported.
TEST_F(ViewerLinks, ANewsLinkShowsTheStoredArticleItNames)
{
    MakeGroup(key_, {{1, "Question", "q", "", HF_BODY}},
              {{1, "From: A <a@example.com>\nSubject: Question\n\nAs said in news:<answer.7@example.org> before.\n"}});
    {
        // The article the link names, with its Message-ID as the news server's overview gives it.
        GroupHeaderData *d = Lock(key_);
        ASSERT_NE(d, nullptr);
        ArticleHeaderValues v{};
        v.number = 2;
        v.idxOffset = (ULONG)-1;
        v.xrfOffset = -1;
        v.subject = "Answer";
        v.composer = "B <b@example.com>";
        v.msgIdLocal = "answer.7";
        v.messageId = "<answer.7@example.org>";
        v.parentLocal = "";
        v.lines = 1;
        ASSERT_NE(AddGroupHeader(d, &v), nullptr);
        UpdateGroupCounts(d);
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    HWND client = Open(key_, 2);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 1);
    ASSERT_TRUE(ViewerShows(client, "As said in news:<answer.7@example.org> before."));
    HWND v = Rec(client)->hwndViewer;
    EmlsInfo *info = (EmlsInfo *)WinQueryWindowPtr(v, 0);
    const std::string text(info->text, info->textLength);
    const ULONG at = (ULONG)text.find("news:<answer");
    LONG run = -1;
    for (LONG r = 0; r < info->runCount && run < 0; ++r)
        if (info->runs[r].offset == at)
            run = r;
    ASSERT_GE(run, 0);
    ASSERT_TRUE(info->runs[run].style & EMLS_STYLE_LINK);
    EmlsOpenLink(v, info, run);
    Pump();
    ASSERT_NE(Tree(client)->cursor, nullptr);
    EXPECT_EQ((ULONG)Tree(client)->cursor->user1, 2u);
    EXPECT_TRUE(RecordedBoxes().empty());

    EXPECT_EQ(OpenNewsLinkArticle(client, "news:missing@example.org"), 0u);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "The article <missing@example.org> is not stored in any open group.");
    EXPECT_EQ((ULONG)Tree(client)->cursor->user1, 2u);
    EXPECT_FALSE(std::filesystem::exists(out_)) << "no browser was started";
}

} // namespace
