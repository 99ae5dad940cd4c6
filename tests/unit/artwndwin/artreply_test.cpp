// Answering from the group window: follow-ups, e-mail replies, forwards and new posts open a post
// window filled from the stored article and the row (subject, newsgroups, recipients, References),
// with the sender's identity from the settings; the post window quotes the article with the
// attribution and adds the signature as the settings give.
#include "groupwindow.h"

#include "emls/emls.h"
#include "postwnd/posthooks.h"
#include "postwnd/postwin.h"
#include "profile/settings.h"
#include "resid.h"
#include "support/pictures.h"

using namespace gw;

namespace {

// One article as MakeFullGroup takes it: the first four fields become the row, and body is the
// stored text with its header lines. With a null body a reply has only the row to draw on, which
// is how the tests tell the two sources of subject, groups, recipients and References apart.
struct FullArticle {
    ULONG number;
    const char *subject;
    const char *composer;
    const char *messageId;
    const char *body; // null: no body stored
};

// Fixture for the answer commands. SetUp gives the program a known identity and signature,
// MakeFullGroup builds the articles, Command picks a row and sends the menu command, and the
// static helpers read the resulting post window back through its controls.
class Replies : public GroupWindowTest {
  protected:
    void SetUp() override
    {
        GroupWindowTest::SetUp();
        InitPostWindow(hab_);
        std::strcpy(Globals.emailAddress, "me@example.com");
        std::strcpy(Globals.realName, "Me Myself");
        Globals.noSpamAddress[0] = 0;
        Globals.replyTo[0] = 0;
        std::strcpy(Globals.organization, "Quillet Testers");
        Globals.appendSignature = 1;
        Globals.useSignatureFile = 0;
        std::strcpy(Globals.signature, "-- \nMe, testing");
        Globals.editorEnabled = 0;
    }
    void TearDown() override
    {
        // The table holds client windows, and destroying the parent frame takes the client with
        // it. Windows left open would stay in OpenPostWindows, where NewPost would find them in
        // the next test; WinIsWindow skips handles whose window is already gone.
        for (HWND &client : OpenPostWindows)
            if (client && WinIsWindow(hab_, client))
                WinDestroyWindow(WinQueryWindow(client, QW_PARENT));
        GroupWindowTest::TearDown();
    }
    // A group whose headers carry their full Message-IDs, the program's identity in use.
    void MakeFullGroup(const std::string &key, const std::vector<FullArticle> &articles)
    {
        // The group stays locked while its settings and headers are filled in, and is unlocked at
        // the end so that Open and the commands can take it. The ASSERT lines leave just this
        // helper, not the test that called it.
        GroupHeaderData *d = Lock(key);
        ASSERT_NE(d, nullptr);
        // With 1 the sender comes from Globals. A test that wants the group's own identity locks
        // the group again afterwards and sets this to 0.
        d->info.userUseDefaults = 1;
        d->info.postingUseDefaults = 1;
        d->info.purgeUseDefaults = 0;
        d->info.purgeBodyGone = 0;
        d->info.purgeHeaderGone = 0;
        d->info.settingsUseDefaults = 0;
        d->info.optionsUseDefaults = 0;
        d->info.miscUseDefaults = 0;
        d->info.showHeader = 0;
        d->info.viewClick = 0;
        d->info.retrieveClick = 0;
        d->info.jumpToUnread = 0;
        d->info.expandOnOpen = 1;
        d->info.useViewer = 1;
        d->info.headerRetrieval = 3;
        d->info.sortUseDefaults = 0;
        // All directions are marked unused first and the number key is switched on after that; the
        // other way round this fill would wipe it out. The rows then stand in ascending article
        // number.
        std::memset(d->info.sortDirection, SORT_UNUSED, sizeof d->info.sortDirection);
        const UCHAR order[SORT_KEY_SLOTS] = {SORT_KEY_NUMBER, 0, 1, 2, 3, 4, 5, 6, 0, 0};
        std::memcpy(d->info.sortOrder, order, sizeof order);
        d->info.sortDirection[SORT_KEY_NUMBER] = SORT_ASCENDING;
        for (int i = 0; i < 6; ++i)
            d->info.columnsShown[i] = 1;
        d->info.composerFormat = COMPOSER_NAME;
        for (const FullArticle &a : articles) {
            ArticleHeaderValues v{};
            v.number = a.number;
            v.idxOffset = (ULONG)-1;
            v.xrfOffset = -1;
            v.subject = a.subject;
            v.composer = a.composer;
            v.msgIdLocal = a.messageId;
            v.messageId = a.messageId;
            // No article has a parent, so the earlier ids in a reply's References can come only
            // from the stored body, not from the thread tree.
            v.parentLocal = "";
            v.lines = 3;
            v.date.year = 126;
            v.date.mon = 11;
            v.date.mday = 17;
            ArticleHeader *h = AddGroupHeader(d, &v);
            ASSERT_NE(h, nullptr);
            if (a.body)
                StoreBody(d, h, a.body);
        }
        // The counts are brought up to date once all headers and bodies are in, and still under
        // the lock.
        UpdateGroupCounts(d);
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    // The post window opened last, after the command.
    static PostWindowData *NewPost()
    {
        // Returns the first window in the table, which is the newest only while no other is open.
        // A test must therefore destroy its post window before it gives the next command, as the
        // tests here do.
        for (HWND client : OpenPostWindows)
            if (client)
                return QueryPostWindowData(client);
        // Null means that no post window is open; the test of the local group relies on this to
        // see that the command was refused.
        return nullptr;
    }
    static std::vector<std::string> Items(HWND list)
    {
        std::vector<std::string> out;
        LONG n = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, nullptr, nullptr));
        for (LONG i = 0; i < n; ++i) {
            char text[256] = "";
            WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), text);
            out.push_back(text);
        }
        return out;
    }
    // The first entry waits in the entry field, the others are in the list.
    static std::vector<std::string> Entries(HWND entry, HWND list)
    {
        // The entry field comes first and is left out when empty, so two newsgroups read back as
        // {"alt.one", "alt.two"} in their order and a window without recipients gives an empty
        // vector.
        std::vector<std::string> out;
        char text[256] = "";
        WinQueryWindowText(entry, sizeof text, text);
        if (text[0])
            out.push_back(text);
        for (const std::string &item : Items(list))
            out.push_back(item);
        return out;
    }
    static std::vector<std::string> Recipients(PostWindowData *w) { return Entries(w->emailEntry, w->emailList); }
    static std::vector<std::string> Groups(PostWindowData *w) { return Entries(w->newsgroupEntry, w->newsgroupList); }
    static std::string Subject(PostWindowData *w)
    {
        char text[300] = "";
        WinQueryWindowText(w->subjectEntry, sizeof text, text);
        return text;
    }
    static std::string Title(PostWindowData *w)
    {
        char text[300] = "";
        // The title belongs to the frame, while the post window's data holds the client, hence the
        // step to the parent.
        WinQueryWindowText(WinQueryWindow(w->client, QW_PARENT), sizeof text, text);
        return text;
    }
    static std::string Body(PostWindowData *w)
    {
        // The text is exported from the multi-line edit control into a buffer one byte longer than
        // its length. The buffer starts out all zeros, so it stays terminated whatever number of
        // bytes the export writes.
        LONG n = LONGFROMMR(WinSendMsg(w->body, MLM_QUERYTEXTLENGTH, nullptr, nullptr));
        std::string text((size_t)n + 1, '\0');
        if (n > 0) {
            IPT ipt = 0;
            ULONG count = (ULONG)n;
            WinSendMsg(w->body, MLM_SETIMPORTEXPORT, MPFROMP(&text[0]), MPFROMLONG(n + 1));
            WinSendMsg(w->body, MLM_EXPORT, MPFROMP(&ipt), MPFROMP(&count));
        }
        // Cuts the string at the first zero. Without this the terminator would count as part of
        // the text and the length would be at least one too large.
        text.resize(std::strlen(text.c_str()));
        return text;
    }
    PostWindowData *Command(HWND client, ULONG number, ULONG id)
    {
        // The row must be selected before the command, since the command itself carries no article
        // number. WinSendMsg returns after the command was handled, and Pump then works off what
        // was posted meanwhile, so the window is read in its final state.
        Select(client, number);
        WinSendMsg(client, WM_COMMAND, MPFROMSHORT(id), nullptr);
        Pump();
        return NewPost();
    }
};

TEST(ExtractEmailAddress, TheBareAddressOfFromAndReplyToValues)
{
    // Input and expected address. A text with no address in it comes back unchanged, and an empty
    // one stays empty.
    const std::pair<const char *, const char *> cases[] = {
        {"Ann Smith <ann@example.com>", "ann@example.com"},
        {"ann@example.com (Ann Smith)", "ann@example.com"},
        {"\"Bob\" <bob.b-c_d@[10.0.0.1]>", "bob.b-c_d@[10.0.0.1]"},
        {"no address here", "no address here"},
        {"", ""},
        // A display name in quotes or a comment in parentheses is never the address, whatever
        // it holds: the reply goes to the address itself.
        {"\"Cc: evil9@x.org\" <nine@x.org>", "nine@x.org"},
        {"\"Bcc: evil9@x.org\" nine@x.org", "nine@x.org"},
        {"(Cc: evil9@x.org) nine@x.org", "nine@x.org"},
        {"\"a \\\" evil9@x.org\" <nine@x.org>", "nine@x.org"},
        {"\"x@y\" (a (nested@c) b) <nine@x.org> (last@z)", "nine@x.org"},
        {"nine@x.org (Cc: evil9@x.org)", "nine@x.org"},
    };
    for (const auto &c : cases) {
        CHAR out[256];
        EXPECT_EQ(ExtractEmailAddress(c.first, out), std::strlen(c.second) + 1) << c.first;
        EXPECT_STREQ(out, c.second) << c.first;
    }
    // The @ stands at index 300, beyond the part that is read, so what is left is a plain run of
    // letters. It fills the 256-byte buffer with 255 characters and the terminator.
    std::string longText(400, 'a');
    longText[300] = '@';
    CHAR out[256];
    ExtractEmailAddress(longText.c_str(), out);
    EXPECT_EQ(std::strlen(out), 255u) << "only the first 255 characters are read";
}

TEST_F(Replies, TheIdentityComesFromTheProgramOrTheGroup)
{
    struct Case {
        const char *email, *real, *noSpam, *replyTo;
        ULONG noSpamNotInReplyTo;
        const char *from, *noSpamFrom, *noSpamReplyTo;
    };
    // An address with a name gives "address (name)", and either one alone stands by itself. The
    // no-spam sender is built the same way but stays empty without a no-spam address. In the last
    // two rows noSpamNotInReplyTo is 1, so the no-spam Reply-To is filled: with the real address
    // when no Reply-To is set, otherwise with that Reply-To.
    const Case cases[] = {
        {"", "Real Name", "", "", 0, "Real Name", "", ""},
        {"me@example.com", "", "", "", 0, "me@example.com", "", ""},
        {"me@example.com", "Me", "", "", 0, "me@example.com (Me)", "", ""},
        {"me@example.com", "Me", "me@nospam.example", "", 0, "me@example.com (Me)", "me@nospam.example (Me)", ""},
        {"me@example.com", "Me", "ns@x.example", "", 1, "me@example.com (Me)", "ns@x.example (Me)", "me@example.com"},
        {"me@example.com", "", "ns@x.example", "rt@example.com", 1, "me@example.com", "ns@x.example", "rt@example.com"},
    };
    for (const Case &c : cases) {
        std::strcpy(Globals.emailAddress, c.email);
        std::strcpy(Globals.realName, c.real);
        std::strcpy(Globals.noSpamAddress, c.noSpam);
        std::strcpy(Globals.replyTo, c.replyTo);
        Globals.noSpamNotInReplyTo = c.noSpamNotInReplyTo;
        PostWindowParams p;
        // The structure is filled with x beforehand, so a field that FillPostIdentity left alone
        // could not pass for empty or zero. This is what gives the checks of followupTo and reEdit
        // their force.
        std::memset(&p, 'x', sizeof p);
        // Without a group the identity is taken from Globals.
        FillPostIdentity(&p, nullptr);
        EXPECT_STREQ(p.from, c.from) << c.email << "/" << c.real;
        EXPECT_STREQ(p.noSpamFrom, c.noSpamFrom) << c.email << "/" << c.noSpam;
        EXPECT_STREQ(p.noSpamReplyTo, c.noSpamReplyTo) << c.noSpam;
        EXPECT_STREQ(p.replyTo, c.replyTo);
        EXPECT_STREQ(p.organization, "Quillet Testers");
        EXPECT_STREQ(p.followupTo, "");
        EXPECT_EQ(p.reEdit, 0u);
    }
    // A group with identity settings of its own.
    MakeSmallGroup(key_);
    // Globals still hold the last row of the table here, so any program value leaking into the
    // group's identity would show. FillPostIdentity reads the group's settings, which is why it is
    // called before the unlock.
    GroupHeaderData *d = Lock(key_);
    ASSERT_NE(d, nullptr);
    d->info.userUseDefaults = 0;
    std::strcpy(d->info.email, "group@example.org");
    std::strcpy(d->info.realName, "Group Me");
    std::strcpy(d->info.organization, "The Group");
    PostWindowParams p{};
    FillPostIdentity(&p, d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    EXPECT_STREQ(p.from, "group@example.org (Group Me)");
    EXPECT_STREQ(p.organization, "The Group");
}

// A mail address clicked in the viewer of a group window opens a new mail to it that is written as
// that group: its own From, Reply-To and organization, not the program's.
TEST_F(Replies, AMailLinkClickedInTheViewerWritesAsTheGroup)
{
    // With 0 a single click is enough to follow a link, which is all this test sends.
    Globals.doubleClickUrls = 0;
    MakeFullGroup(key_, {{1, "Contact", "Ann <ann@example.com>", "<c@example.org>",
                          "From: Ann <ann@example.com>\r\nSubject: Contact\r\nMessage-ID: <c@example.org>\r\n"
                          "Newsgroups: alt.test\r\n\r\nWrite to joe@example.com today.\r\n"}});
    // MakeFullGroup set the group to the program's identity and released the lock; the group's own
    // identity is put in before the window is opened.
    GroupHeaderData *d = Lock(key_);
    ASSERT_NE(d, nullptr);
    d->info.userUseDefaults = 0;
    std::strcpy(d->info.email, "group@example.org");
    std::strcpy(d->info.realName, "Group Me");
    std::strcpy(d->info.replyTo, "replies@example.org");
    d->info.noSpamAddress[0] = 0;
    std::strcpy(d->info.organization, "The Group");
    UnlockHeaderData(d, __LINE__, __FILE__);
    HWND client = Open(key_, 1);
    ASSERT_NE(client, NULLHANDLE);
    // The search below reads the viewer's window pointer as EmlsInfo, so the kind of viewer is
    // checked before that.
    ASSERT_EQ(Rec(client)->viewerKind, 1u);
    Show(client, 1);
    ASSERT_TRUE(ViewerShows(client, "Write to joe@example.com"));
    // The place on the screen where the address is, as the pointer finds it.
    // The viewer lays its text out again when the window's layout (posted) gives it its final size:
    // look until the address is where the pointer finds it.
    HWND viewer = Rec(client)->hwndViewer;
    // A negative x means not found yet. Both loops test it and stop at the first hit, and
    // PumpUntil goes on calling the search until it is set.
    POINTL at{-1, -1};
    PumpUntil([&] {
        EmlsInfo *info = (EmlsInfo *)WinQueryWindowPtr(viewer, 0);
        if (!info)
            return false;
        RECTL area;
        WinQueryWindowRect(viewer, &area);
        // Presentation Manager counts y from the bottom and the top edge lies outside the
        // rectangle, so the scan starts at yTop - 1 and goes down. Steps of two pixels are fine
        // enough to hit a line of text and keep the search short.
        for (LONG y = area.yTop - 1; y >= area.yBottom && at.x < 0; y -= 2)
            for (LONG x = area.xLeft; x < area.xRight && at.x < 0; x += 2) {
                const LONG run = EmlsLinkRunAt(viewer, info, POINTL{x, y});
                if (run >= 0 && std::strncmp(info->text + info->runs[run].offset, "joe@", 4) == 0)
                    at = POINTL{x, y};
            }
        return at.x >= 0;
    });
    ASSERT_GE(at.x, 0) << "the address is shown as a link";
    // The click is made of the three messages a real one brings, in their order, at the point just
    // found. They are sent straight to the viewer, so the real pointer position does not matter.
    WinSendMsg(viewer, WM_BUTTON1DOWN, MPFROM2SHORT(at.x, at.y), nullptr);
    WinSendMsg(viewer, WM_BUTTON1UP, MPFROM2SHORT(at.x, at.y), nullptr);
    WinSendMsg(viewer, WM_BUTTON1CLICK, MPFROM2SHORT(at.x, at.y), nullptr);
    Pump();
    PostWindowData *w = NewPost();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Recipients(w), std::vector<std::string>{"joe@example.com"});
    EXPECT_TRUE(Groups(w).empty());
    EXPECT_EQ(Subject(w), "");
    EXPECT_STREQ(w->from, "group@example.org (Group Me)");
    EXPECT_STREQ(w->replyTo, "replies@example.org");
    EXPECT_STREQ(w->organization, "The Group");
    // The group's key is kept although the mail goes to no newsgroup: it ties the window to the
    // group whose identity it uses.
    EXPECT_STREQ(w->groupKey, key_.c_str());
}

TEST_F(Replies, AFollowupQuotesTheArticleWithAttributionAndSignature)
{
    MakeFullGroup(key_, {{1, "Linux 6.20 released", "Linus <linus@example.org>", "<a@example.org>",
                          "From: Linus <linus@example.org>\r\nSubject: Linux 6.20 released\r\n"
                          "Message-ID: <a@example.org>\r\nReferences: <x@example.org>\r\n"
                          "Newsgroups: alt.test\r\n\r\nThe new kernel is out.\r\nEnjoy.\r\n"}});
    HWND client = Open(key_, 1);
    ASSERT_NE(client, NULLHANDLE);
    PostWindowData *w = Command(client, 1, 18079);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Subject(w), "Re: Linux 6.20 released");
    EXPECT_EQ(Title(w), "Followup to \"Linux 6.20 released\"");
    EXPECT_EQ(Groups(w), std::vector<std::string>{"alt.test"});
    EXPECT_TRUE(Recipients(w).empty());
    EXPECT_STREQ(w->references, "<x@example.org> <a@example.org>");
    EXPECT_STREQ(w->from, "me@example.com (Me Myself)");
    EXPECT_STREQ(w->organization, "Quillet Testers");
    const std::string body = Body(w);
    EXPECT_NE(body.find("Linus <linus@example.org> wrote:\n"), std::string::npos) << body;
    EXPECT_NE(body.find("> The new kernel is out.\n> Enjoy.\n"), std::string::npos) << body;
    EXPECT_NE(body.find("-- \nMe, testing"), std::string::npos) << body;
    // Both texts were found above, so comparing their positions shows that the signature stands
    // below the quote.
    EXPECT_LT(body.find("> Enjoy."), body.find("Me, testing"));

    // "Dont Quote": the signature alone.
    PostWindowData *plain = nullptr;
    WinDestroyWindow(WinQueryWindow(w->client, QW_PARENT));
    plain = Command(client, 1, 18080);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Body(plain).find("> The new kernel"), std::string::npos);
    EXPECT_NE(Body(plain).find("Me, testing"), std::string::npos);
}

TEST_F(Replies, TheSubmenuItselfQuotesAsTheSettingsSay)
{
    MakeFullGroup(key_, {{1, "Question", "Ann <ann@example.com>", "<q@example.com>",
                          "From: Ann <ann@example.com>\nMessage-ID: <q@example.com>\n\nWhy?\n"}});
    HWND client = Open(key_, 1);
    ASSERT_NE(client, NULLHANDLE);
    // Command 18029 leaves the choice to quoteByDefault, while 18079 quotes and 18080 does not.
    // The setting is changed while the group window stays open, which shows that it is read at
    // each command. SetUp does not set it, so a test using 18029 has to.
    Globals.quoteByDefault = 0;
    PostWindowData *w = Command(client, 1, 18029);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Body(w).find("> Why?"), std::string::npos);
    WinDestroyWindow(WinQueryWindow(w->client, QW_PARENT));
    Globals.quoteByDefault = 1;
    w = Command(client, 1, 18029);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(Body(w).find("> Why?"), std::string::npos);
}

TEST_F(Replies, SubjectsAndReferencesWithoutAStoredBody)
{
    MakeFullGroup(key_, {{1, "RE: shouting", "Ann <ann@example.com>", "<1@example.com>", nullptr},
                         {2, "re: quiet", "Ann <ann@example.com>", "<2@example.com>", nullptr},
                         {3, "Reply hazy", "Bob Jones <bob@example.net>", "<3@example.net>", nullptr}});
    HWND client = Open(key_, 3);
    ASSERT_NE(client, NULLHANDLE);
    // An existing prefix is recognised in any case and kept as written, so "RE: shouting" gets no
    // second one. "Reply hazy" begins with the same two letters but has no colon after them, and
    // becomes "Re: Reply hazy".
    const std::pair<ULONG, const char *> subjects[] = {{1, "RE: shouting"}, {2, "re: quiet"}, {3, "Re: Reply hazy"}};
    for (const auto &s : subjects) {
        PostWindowData *w = Command(client, s.first, 18086); // follow-up and e-mail, no quote
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Subject(w), s.second);
        WinDestroyWindow(WinQueryWindow(w->client, QW_PARENT));
    }
    PostWindowData *w = Command(client, 3, 18086);
    ASSERT_NE(w, nullptr);
    // No body: the header's Message-ID alone, the group's name, the composer's address.
    EXPECT_STREQ(w->references, "<3@example.net>");
    EXPECT_EQ(Groups(w), std::vector<std::string>{"alt.test"});
    EXPECT_EQ(Recipients(w), std::vector<std::string>{"bob@example.net"});
}

TEST_F(Replies, NewsgroupsFollowupToAndPoster)
{
    // The three bodies name other groups than the alt.test they are stored in, so the expected
    // groups can come only from the article's headers. The first has just Newsgroups, in the
    // second Followup-To narrows two groups to one, and in the third it asks for an answer by
    // mail.
    MakeFullGroup(key_,
                  {{1, "Two groups", "Ann <ann@example.com>", "<1@example.com>",
                    "From: Ann <ann@example.com>\nNewsgroups: alt.one,alt.two\nMessage-ID: <1@example.com>\n\nx\n"},
                   {2, "Followup set", "Ann <ann@example.com>", "<2@example.com>",
                    "From: Ann <ann@example.com>\nNewsgroups: alt.one,alt.two\nFollowup-To: alt.two\n"
                    "Message-ID: <2@example.com>\n\nx\n"},
                   {3, "To poster", "Ann <ann@example.com>", "<3@example.com>",
                    "From: Ann <ann@example.com>\nNewsgroups: alt.one\nFollowup-To: Poster\n"
                    "References: <0@example.com>\nMessage-ID: <3@example.com>\n\nx\n"}});
    HWND client = Open(key_, 3);
    ASSERT_NE(client, NULLHANDLE);
    PostWindowData *w = Command(client, 1, 18080);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Groups(w), (std::vector<std::string>{"alt.one", "alt.two"}));
    WinDestroyWindow(WinQueryWindow(w->client, QW_PARENT));
    w = Command(client, 2, 18080);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Groups(w), std::vector<std::string>{"alt.two"});
    WinDestroyWindow(WinQueryWindow(w->client, QW_PARENT));
    w = Command(client, 3, 18080);
    ASSERT_NE(w, nullptr);
    // The word Poster is matched whatever its case and is not taken for a group name. The
    // follow-up turns into a mail to the From address, and still carries the References.
    EXPECT_TRUE(Groups(w).empty());
    EXPECT_EQ(Recipients(w), std::vector<std::string>{"ann@example.com"});
    EXPECT_STREQ(w->references, "<0@example.com> <3@example.com>");
}

TEST_F(Replies, AMailReplyAsksWhichAddressOnlyWhenTheyDiffer)
{
    MakeFullGroup(key_, {{1, "Differ", "Ann <ann@example.com>", "<1@example.com>",
                          "From: Ann <ann@example.com>\nReply-To: Ann Lists <lists@example.com>\n"
                          "Message-ID: <1@example.com>\n\nx\n"},
                         {2, "Same", "Ann <ann@example.com>", "<2@example.com>",
                          "From: Ann <ann@example.com>\nReply-To: ann@example.com\nMessage-ID: <2@example.com>\n\nx\n"}});
    HWND client = Open(key_, 2);
    ASSERT_NE(client, NULLHANDLE);
    // The dialog script is a plain function pointer, so its lambda cannot capture locals and
    // shares these statics with the test. Statics keep their values when the test is repeated,
    // hence the counter is set to 0 separately.
    static std::string shownFrom, shownReplyTo;
    static int asked;
    asked = 0;
    // Starts as a failure, so the test cannot pass without the picture having been compared.
    static ::testing::AssertionResult picture = ::testing::AssertionFailure();
    // The script is set up before the command, because the dialog runs while the command is being
    // handled and Command would not return without an answer.
    WinScriptDialog(DLG_REPLYADDRESS, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        char text[256];
        WinQueryDlgItemText(dlg, DID_REPLYADDR_FROM, sizeof text, text);
        shownFrom = text;
        WinQueryDlgItemText(dlg, DID_REPLYADDR_REPLYTO, sizeof text, text);
        shownReplyTo = text;
        // The picture is taken before the buttons are touched, so it shows the dialog as it opens.
        if (asked++ == 0)
            picture = MatchesReferenceWindow(dlg, "reply_address_dialog");
        // Reply-To is chosen by a sent message and takes effect at once. The click on OK is
        // posted, so the dialog closes only after this script has returned.
        WinSendDlgItemMsg(dlg, DID_REPLYADDR_REPLYTO, BM_CLICK, MPFROMSHORT(TRUE), nullptr);
        WinPostMsg(WinWindowFromID(dlg, DID_OK), BM_CLICK, MPFROMSHORT(TRUE), nullptr);
    }, nullptr, 0);
    PostWindowData *w = Command(client, 1, 18084);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(picture);
    EXPECT_EQ(shownFrom, "ann@example.com");
    EXPECT_EQ(shownReplyTo, "lists@example.com");
    EXPECT_EQ(Recipients(w), std::vector<std::string>{"lists@example.com"});
    EXPECT_TRUE(Groups(w).empty()) << "an e-mail reply posts to no group";
    WinDestroyWindow(WinQueryWindow(w->client, QW_PARENT));
    w = Command(client, 2, 18084);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(asked, 1) << "equal addresses need no choice";
    EXPECT_EQ(Recipients(w), std::vector<std::string>{"ann@example.com"});
}

TEST_F(Replies, ForwardingQuotesTheWholeArticleByMail)
{
    MakeFullGroup(key_, {{1, "Re: Weekend hiking trip", "Dora <dora@example.com>", "<d@example.com>",
                          "From: Dora <dora@example.com>\nSubject: Re: Weekend hiking trip\n"
                          "Message-ID: <d@example.com>\n\nSaturday at nine.\n"},
                         {2, "Plain subject", "Dora <dora@example.com>", "<e@example.com>", nullptr}});
    HWND client = Open(key_, 2);
    ASSERT_NE(client, NULLHANDLE);
    PostWindowData *w = Command(client, 1, 18078);
    ASSERT_NE(w, nullptr);
    // The reply prefix is dropped before the new one is put on: "Re: Weekend hiking trip" becomes
    // "Fwd: Weekend hiking trip". The title below keeps the subject as it was.
    EXPECT_EQ(Subject(w), "Fwd: Weekend hiking trip");
    EXPECT_EQ(Title(w), "Forwarded message \"Re: Weekend hiking trip\"");
    EXPECT_EQ(w->forward, 1u);
    // A forward is a new message to somebody else, so it carries no References to the thread.
    EXPECT_STREQ(w->references, "");
    EXPECT_TRUE(Groups(w).empty());
    const std::string body = Body(w);
    EXPECT_NE(body.find("---BEGIN FORWARDED MESSAGE---"), std::string::npos) << body;
    EXPECT_NE(body.find("Saturday at nine."), std::string::npos) << body;
    EXPECT_NE(body.find("---END FORWARDED MESSAGE---"), std::string::npos) << body;
    WinDestroyWindow(WinQueryWindow(w->client, QW_PARENT));
    // Without a stored body the window opens all the same, with the subject taken from the row.
    w = Command(client, 2, 18078);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Subject(w), "Fwd: Plain subject");
}

TEST_F(Replies, PostingIntoTheGroupAndRefusedInLocalGroups)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    // A new post needs no selected article, so the command is sent directly instead of through
    // Command.
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18027), nullptr);
    PostWindowData *w = NewPost();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Groups(w), std::vector<std::string>{"alt.test"});
    EXPECT_EQ(Subject(w), "");
    EXPECT_STREQ(w->references, "");
    // Searching backwards from position 0 matches only at the start, so the title may go on after
    // the group's name.
    EXPECT_EQ(Title(w).rfind("Post to alt.test", 0), 0u) << Title(w);
    WinDestroyWindow(WinQueryWindow(w->client, QW_PARENT));

    // The leading byte 255 is part of the group's key and sets this local group apart from a
    // newsgroup; the same command that opened a window above is refused here.
    const std::string saved = std::string(1, (char)255) + "Saved Messages";
    MakeGroup(saved, {{1, "Kept mail", "k", ""}});
    HWND local = Open(saved, 1);
    ASSERT_NE(local, NULLHANDLE);
    // Earlier boxes are dropped so that the count of one below is this refusal. The window of the
    // first post was destroyed above for the same reason: otherwise NewPost would still return it.
    RecordedBoxes().clear();
    WinSendMsg(local, WM_COMMAND, MPFROMSHORT(18027), nullptr);
    EXPECT_EQ(NewPost(), nullptr);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "You cannot post messages into this group.");
}

} // namespace
