// Answering with a selection: a post window opened for an article that the group window's viewer
// shows quotes the text selected there under the attribution; a selection too long for the
// quoting buffer is refused with a message and the window opens without it.
#include "groupwindow.h"

#include "msgbox/msgbox.h"
#include "postwnd/postsend.h"
#include "postwnd/postwin.h"

using namespace gw;

namespace {

class ReplyQuote : public GroupWindowTest {
  protected:
    void SetUp() override
    {
        GroupWindowTest::SetUp();
        InitPostWindow(hab_);
        std::snprintf(Globals.replyIntro, sizeof Globals.replyIntro, "%s", "%c wrote:");
        std::snprintf(Globals.quotePrefix, sizeof Globals.quotePrefix, "%s", "> ");
        Globals.appendSignature = 0;
        Globals.editorEnabled = 0;
        MakeSmallGroup(key_);
        GroupHeaderData *d = Lock(key_);
        d->info.useViewer = 0;  // the multi-line edit viewer
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    // Shows article 2 in the window's viewer and waits until the window's threads have let the
    // group go (quoting locks it).
    void ShowArticle(HWND client)
    {
        Show(client, 2);
        ASSERT_TRUE(ViewerShows(client, "quick boot"));
        WaitGroupFree();
    }
    void WaitGroupFree()
    {
        GroupHeaderData *d = LockPumping(key_);
        ASSERT_NE(d, nullptr);
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    // Opens a reply to article 2 of the group, holding the group as the group window's reply
    // commands do (the window's threads may take it at any moment otherwise); its body.
    std::string Reply()
    {
        GroupHeaderData *d = LockPumping(key_);
        EXPECT_NE(d, nullptr);
        std::string body = OpenReply();
        if (d)
            UnlockHeaderData(d, __LINE__, __FILE__);
        return body;
    }
    std::string OpenReply()
    {
        PostWindowParams p;
        std::memset(&p, 0, sizeof p);
        p.quoteArticle = 2;
        std::snprintf(p.groupKey, sizeof p.groupKey, "%s", key_.c_str());
        std::snprintf(p.subject, sizeof p.subject, "%s", "Re: Linux 6.20 released");
        char title[] = "Reply";
        HWND post = CreatePostWindow(&p, title, key_.c_str());
        PostWindowData *w = QueryPostWindowData(post);
        EXPECT_NE(w, nullptr);
        if (!w)
            return "";
        std::string body;
        CHAR buf[4096];
        ULONG off = 0, n;
        while ((n = ReadPostBody(w, off, buf, sizeof buf)) > 0) {
            body.append(buf, n);
            off += n;
        }
        WinDestroyWindow(WinQueryWindow(post, QW_PARENT));
        return body;
    }
};

TEST_F(ReplyQuote, TheSelectionOfTheViewerIsQuotedUnderItsAttribution)
{
    HWND client = Open(key_, 6);
    ASSERT_NE(client, 0u);
    ASSERT_EQ(Rec(client)->viewerKind, 0u);
    ShowArticle(client);
    std::string text = ViewerText(client);
    size_t from = text.find("Thanks"), to = text.find('\n', from) + 1;
    WinSendMsg(Rec(client)->hwndViewer, MLM_SETSEL, MPFROMLONG((LONG)from), MPFROMLONG((LONG)to));
    EXPECT_EQ(Reply(), "Ann Smith <ann@example.com> wrote:\n\n"
                       "> Thanks, the \"quick boot\" change works well here.\n> \n\n");
    EXPECT_TRUE(RecordedBoxes().empty());
}

TEST_F(ReplyQuote, ASelectionTooLongToQuoteIsRefusedAndTheWindowOpensWithoutIt)
{
    HWND client = Open(key_, 6);
    ASSERT_NE(client, 0u);
    ShowArticle(client);
    HWND viewer = Rec(client)->hwndViewer;
    std::string big;
    for (int i = 0; big.size() <= 1000000; i++)
        big += "A long line of the article, number " + std::to_string(i) + ".\n";
    WinSendMsg(viewer, MLM_SETTEXTLIMIT, MPFROMLONG(-1), 0);
    WinSetWindowText(viewer, big.c_str());
    LONG length = LONGFROMMR(WinSendMsg(viewer, MLM_QUERYTEXTLENGTH, 0, 0));
    ASSERT_GT(length, 1000000);
    WinSendMsg(viewer, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(length));
    ASSERT_EQ(Rec(client)->currentNumber, 2);
    EXPECT_EQ(Reply(), "");
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "The selection is too long to quote (at most 999999 characters).");
}

}  // namespace
