/* The post window: its title, the mail-to-self address, Send's checks and refusals, closing
 * while a send reads the window, re-editing a queued post, the attribution and editor
 * parameter templates, and the external editor round trip. */
#include "posttest.h"

#include <fstream>
#include <pm/dlg.h>
#include <pm/drg.h>
#include <pm/mle.h>

#include "controls/textops.h"
#include <sys/stat.h>

#include "postwnd/posthooks.h"
#include "postwnd/spellapi.h"
#include "support/processcp.h"
#include "resid.h"
#include "mime/msgdate.h"
#include "dblock/bodies.h"
#include "dblock/lockdata.h"
#include "support/ctlinput.h"
#include "support/pictures.h"

// Drives the post window as a user would, by sending it commands, keys and drops, and then looks
// at its record, its controls, the boxes recorded in Boxes and the post queue. A test sets the
// members of post and calls Apply to bring them into the window, and Body reads the editor's text
// back. Work that outlasts a command, such as a send or the external editor, is waited for while
// messages are pumped. Settings live in globals, so tests that change a path or mode put it back.
// ReplyTest builds on this with a stored article to quote.
class PostWinTest : public PostTest {
protected:
    // Send refuses a window without a From address, so the tests start with one. It is written
    // after the base has opened the window that post.fields belongs to.
    void SetUp() override
    {
        PostTest::SetUp();
        snprintf(post.fields->from, sizeof post.fields->from, "%s", "A User <a@example.com>");
    }
    // Reads the editor's text in pieces, moving the offset on by the bytes returned until a read
    // gives 0. A long body just takes more rounds: the 64001 characters of the ROT13 test need at
    // least 16 with this buffer.
    std::string Body(PostWindowData *w)
    {
        std::string out;
        CHAR buf[4096];
        ULONG off = 0, n;
        while ((n = ReadPostBody(w, off, buf, sizeof buf)) > 0) {
            out.append(buf, n);
            off += n;
        }
        return out;
    }
    // Handles the messages that are waiting and returns when there are none; it does not wait for
    // later ones, so tests that expect some call it repeatedly from WaitUntil.
    void Pump()
    {
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
    }
    // The command is sent and not posted, so a refusal and its box can be checked as soon as this
    // returns.
    void Command(ULONG id) { WinSendMsg(post.client, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0)); }
};

TEST(PostTitle, LongTitlesAreCutToFiftyEightWithAnEllipsisAndQuote)
{
    // 59 characters are left alone. 60 are too many: 54 are kept and three dots and a quote added,
    // which makes 58.
    std::string t59(59, 'x'), t60(60, 'y');
    // The function shortens the text in place, so each title is copied into a writable buffer and
    // closed with a zero.
    std::vector<char> a(t59.begin(), t59.end()), b(t60.begin(), t60.end());
    a.push_back(0);
    b.push_back(0);
    ShortenPostTitle(a.data());
    ShortenPostTitle(b.data());
    EXPECT_EQ(std::string(a.data()), t59);
    EXPECT_EQ(std::string(b.data()), std::string(54, 'y') + "...\"");
}

// In UTF-8 the cut never splits a character or what is drawn as one with it.
TEST(PostTitle, LongTitlesAreCutAfterAWholeCluster)
{
    ScopedProcessCodePage utf8(CP_UTF8);
    const std::string thumb = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";
    // Up to 54 bytes are kept. The thumb is two characters of 4 bytes drawn as one: after 50
    // letters it would end at 58 and is dropped whole, after 46 it ends at exactly 54 and stays.
    // After 53 letters the e would fit but its accent would not, and the three bytes of the euro
    // sign would not either, so both cuts go back to 53.
    const struct {
        std::string title, shortened;
    } cases[] = {
        {std::string(50, 'x') + thumb + "tail", std::string(50, 'x') + "...\""},
        {std::string(46, 'x') + thumb + "tail tail", std::string(46, 'x') + thumb + "...\""},
        {std::string(53, 'x') + "e\xcc\x81" + "tail", std::string(53, 'x') + "...\""},
        {std::string(53, 'x') + "\xe2\x82\xac" + "tail", std::string(53, 'x') + "...\""},
    };
    for (const auto &c : cases) {
        std::vector<char> t(c.title.begin(), c.title.end());
        t.push_back(0);
        ShortenPostTitle(t.data());
        EXPECT_EQ(std::string(t.data()), c.shortened) << c.title;
    }
}

TEST(PostTemplates, AttributionDirectivesMatchInEitherCase)
{
    // %d, %c and %s stand for the date, the sender and the subject, and %% for one percent sign.
    // With an unknown letter just the percent sign goes, so %x leaves x, and a single percent sign
    // at the end vanishes.
    struct Case {
        const char *tmpl, *want;
    } cases[] = {
        {"On %d, %c wrote:", "On Mon, 1 Jan 2024 10:00:00, Ann wrote:"},
        {"%C/%S/%D", "Ann/Hi/Mon, 1 Jan 2024 10:00:00"},
        {"100%% sure %x", "100% sure x"},
        {"end %", "end "},
    };
    for (const Case &c : cases) {
        CHAR out[256];
        ExpandAttribution(out, sizeof out, c.tmpl, "Mon, 1 Jan 2024 10:00:00", "Ann", "Hi");
        EXPECT_STREQ(out, c.want) << c.tmpl;
    }
}

TEST(PostTemplates, EditorParametersNameTheTemporaryFile)
{
    // %p is the whole path, %d the directory and %f the file name. The pairs are read from the
    // left, so %%%P is a percent sign followed by the path.
    struct Case {
        const char *tmpl, *want;
    } cases[] = {
        {"%p", "/q/POSTQ/00000001.TMP"},
        {"-d %D -f %f", "-d /q/POSTQ -f 00000001.TMP"},
        {"%%%P", "%/q/POSTQ/00000001.TMP"},
        {"x%", "x"},
    };
    for (const Case &c : cases) {
        CHAR out[512];
        ExpandEditorParameters(out, sizeof out, c.tmpl, "/q/POSTQ", "00000001.TMP");
        EXPECT_STREQ(out, c.want) << c.tmpl;
    }
}

TEST_F(PostWinTest, SendRefusesWithoutFromAndWithoutDestination)
{
    post.body = "changed";
    post.Apply();
    // Marked as changed so that the question about an unchanged text does not come up among the
    // boxes counted here.
    WinSendMsg(post.record->body, MLM_SETCHANGED, MPFROMLONG(TRUE), 0);
    post.fields->from[0] = 0;
    Command(IDM_POST_SEND);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "You must specify a FROM address before you can post a message");
    // With the sender back in place the next check is reached: there is neither a newsgroup nor a
    // recipient, in the lists or in the entry fields.
    snprintf(post.fields->from, sizeof post.fields->from, "%s", "a@example.com");
    Command(IDM_POST_SEND);
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1], "You cannot send a message with no destination");
    EXPECT_EQ(post.fields->queuing, 0u);
}

TEST_F(PostWinTest, SendAddsATypedNewsgroupAndQueuesTheMessage)
{
    post.subject = "Typed";
    post.body = "Text.\n";
    post.Apply();
    // The group stands in the entry field alone and was not moved to the list with Enter, so Send
    // has to pick it up from there.
    WinSetWindowText(post.record->newsgroupEntry, "comp.typed");
    WinSendMsg(post.record->body, MLM_SETCHANGED, MPFROMLONG(TRUE), 0);
    Command(IDM_POST_SEND);
    EXPECT_TRUE(Boxes.empty());
    // The command may return before the send has finished, so the queue is read after the window
    // has closed.
    ASSERT_TRUE(post.WaitClosed());
    auto q = QueuedPosts();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].list, std::vector<std::string>{"comp.typed"});
}

TEST_F(PostWinTest, AnUnchangedBodyIsSentOnlyAfterTheQuestion)
{
    post.newsgroups = {"comp.test"};
    post.Apply();
    WinSendMsg(post.record->body, MLM_SETCHANGED, MPFROMLONG(FALSE), 0);
    // The fixture's hook answers OK to each box; this one records the text as well but answers No,
    // which must keep the send from starting.
    SetBoxHook([](PCSZ text, PCSZ, ULONG) -> ULONG {
        Boxes.push_back(text);
        return MBID_NO;
    });
    Command(IDM_POST_SEND);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "You have not changed any text in this message.  Are you sure you want to send it?");
    EXPECT_EQ(post.fields->queuing, 0u);
}

TEST_F(PostWinTest, CloseIsRefusedWhileTheSendReadsTheWindowOrTheEditorRuns)
{
    Globals.confirmations[0] &= ~0x40;
    // The reasons against closing are set one at a time. Each must keep the window open or add a
    // box of its own, and with the last one gone the same message closes the window.
    post.fields->queuing = 1;
    WinSendMsg(post.client, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WinIsWindow(hab, post.client));
    ASSERT_EQ(Boxes.size(), 1u);
    post.fields->queuing = 0;
    post.fields->editorRunning = 1;
    WinSendMsg(post.client, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WinIsWindow(hab, post.client));
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1], "Post window cannot be closed until the external editor exits");
    post.fields->editorRunning = 0;
    // This flag runs the other way from queuing and editorRunning: 0 means that a print is still
    // reading the window.
    post.fields->notPrinting = 0;
    WinSendMsg(post.client, WM_CLOSE, 0, 0);
    ASSERT_EQ(Boxes.size(), 3u);
    EXPECT_EQ(Boxes[2], "Post window cannot be closed until printing has finished");
    post.fields->notPrinting = 1;
    WinSendMsg(post.client, WM_CLOSE, 0, 0);
    EXPECT_FALSE(WinIsWindow(hab, post.client));
}

TEST_F(PostWinTest, TheExternalEditorIsRefusedWhileASendOrPrintReadsTheBody)
{
    post.fields->queuing = 1;
    Command(IDM_POST_EXTEDITOR);
    EXPECT_EQ(post.fields->editorRunning, 0u);
    post.fields->queuing = 0;
    post.fields->notPrinting = 0;
    Command(IDM_POST_EXTEDITOR);
    EXPECT_EQ(post.fields->editorRunning, 0u);
    EXPECT_EQ(Boxes.size(), 2u);
    // Set back to 1, because a window with 0 here refuses to close.
    post.fields->notPrinting = 1;
}

TEST_F(PostWinTest, MailToSelfPutsTheReplyToFirstAndLeavesAnEmptyOneOut)
{
    Globals.mailToSelf = 1;
    for (const char *replyTo : {"me@example.com", ""}) {
        PostWindowParams p;
        memset(&p, 0, sizeof p);
        // No article is to be quoted.
        p.quoteArticle = -1;
        snprintf(p.replyTo, sizeof p.replyTo, "%s", replyTo);
        p.recipients = (CHAR(*)[POST_LIST_ITEM])calloc(2, POST_LIST_ITEM);
        snprintf(p.recipients[0], POST_LIST_ITEM, "first@example.com");
        snprintf(p.recipients[1], POST_LIST_ITEM, "second@example.com");
        p.recipientCount = 2;
        char title[] = "Mail";
        HWND c = CreatePostWindow(&p, title, "");
        PostWindowData *w = QueryPostWindowData(c);
        ASSERT_NE(w, nullptr);
        std::vector<std::string> items;
        for (LONG i = 0; i < ListBoxItemCount(w->emailList); i++) {
            CHAR t[256];
            WinSendMsg(w->emailList, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof t), MPFROMP(t));
            items.push_back(t);
        }
        if (replyTo[0])
            EXPECT_EQ(items, (std::vector<std::string>{"me@example.com", "second@example.com"}));
        else
            EXPECT_EQ(items, (std::vector<std::string>{"second@example.com"}));
        // The function returns the client window, and its parent is the frame, which takes the
        // client with it.
        WinDestroyWindow(WinQueryWindow(c, QW_PARENT));
    }
    Globals.mailToSelf = 0;
}

TEST_F(PostWinTest, ReEditingKeepsBeginLinesOfTheTextAndTheWholeSubject)
{
    post.newsgroups = {"comp.one", "comp.two"};
    // Longer than the 58 characters a shortened title can have, so a subject taken from the title
    // would show up as cut.
    post.subject = std::string(70, 's');
    // The first begin line is plain text and has to survive. The second has a mode and a name like
    // the first line of a uuencoded file, so the text that comes back ends before it, and "last"
    // is gone too.
    post.body = "Para one\nbegin the second part\n\nbegin 644 not-an-attachment-here?\nlast\n";
    Send();
    ASSERT_EQ(Queued.size(), 1u);
    ASSERT_EQ(EditQueuedPost((ULONG)Queued[0].slot), 1u);
    PostWindowData *w = nullptr;
    // The fixture's own window is in this table as well; the other one is the window opened for
    // the queued message.
    for (HWND h : OpenPostWindows)
        if (h && h != post.client)
            w = QueryPostWindowData(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Body(w), "Para one\nbegin the second part\n\n");
    CHAR subject[256];
    WinQueryWindowText(w->subjectEntry, sizeof subject, subject);
    EXPECT_EQ(std::string(subject), std::string(70, 's'));
    CHAR first[256];
    WinQueryWindowText(w->newsgroupEntry, sizeof first, first);
    // The first newsgroup goes into the entry field and the rest into the list, which is why the
    // list has one row for two groups.
    EXPECT_STREQ(first, "comp.one");
    EXPECT_EQ(ListBoxItemCount(w->newsgroupList), 1);
    // The window remembers the slot its message came from.
    EXPECT_EQ(w->queueSlot, Queued[0].slot);
    WinDestroyWindow(WinQueryWindow(w->client, QW_PARENT));
}

/* The queue keeps bare addresses only: a re-edited mail finds its copies on the Cc line and
 * takes every address that no header names for a blind copy again. */
TEST_F(PostWinTest, ReEditingAMailKeepsItsCopiesAndBlindCopies)
{
    post.recipients = {"Ann <a@example.net>", "Cc: c@example.net", "Bcc: d@example.net"};
    post.subject = "Copies";
    post.body = "Text\n";
    Send();
    ASSERT_EQ(Queued.size(), 1u);
    ASSERT_EQ(EditQueuedPost((ULONG)Queued[0].slot), 1u);
    PostWindowData *w = nullptr;
    for (HWND h : OpenPostWindows)
        if (h && h != post.client)
            w = QueryPostWindowData(h);
    ASSERT_NE(w, nullptr);
    CHAR first[256];
    WinQueryWindowText(w->emailEntry, sizeof first, first);
    EXPECT_STREQ(first, "a@example.net");
    // Of the three addresses the first is in the entry field, so two rows remain. Their Cc: and
    // Bcc: marks must be there again, or the next send would treat them as ordinary recipients.
    ASSERT_EQ(ListBoxItemCount(w->emailList), 2);
    CHAR item[256];
    WinSendMsg(w->emailList, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof item), MPFROMP(item));
    EXPECT_STREQ(item, "Cc: c@example.net");
    WinSendMsg(w->emailList, LM_QUERYITEMTEXT, MPFROM2SHORT(1, sizeof item), MPFROMP(item));
    EXPECT_STREQ(item, "Bcc: d@example.net");
    WinDestroyWindow(WinQueryWindow(w->client, QW_PARENT));
}

/* The Date text printed with a post that has not been sent: the time the window was opened,
 * in Universal Time as its "GMT" says, whatever the local zone. */
TEST_F(PostWinTest, TheDateTextOfANewWindowIsItsCreationTimeInUniversalTime)
{
    std::string oldTz = getenv("TZ") ? getenv("TZ") : "";
    bool hadTz = getenv("TZ") != nullptr;
    // Five hours behind Universal Time with no daylight saving. A local time labelled GMT would be
    // 18000 seconds off and fall outside the two limits below.
    setenv("TZ", "EST5", 1);
    tzset();
    // The fixture's window was opened before the zone changed, so the test needs one of its own.
    TestPost other;
    time_t before = time(nullptr);
    other.Open();
    time_t after = time(nullptr);
    // An unset TZ and an empty one differ: unset means the system's zone, empty means Universal
    // Time. So a variable that was not there is removed and not set to the empty text.
    if (hadTz)
        setenv("TZ", oldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_NE(other.fields, nullptr);
    std::string date = other.fields->dateText;
    ASSERT_EQ(date.substr(date.size() - 4), " GMT") << date;
    struct tm parsed;
    ParseDateHeader(date.c_str(), &parsed);
    // Both the header and time() count whole seconds, so the limits themselves are allowed.
    EXPECT_GE(UtcSeconds(&parsed), (long long)before) << date;
    EXPECT_LE(UtcSeconds(&parsed), (long long)after) << date;
}

TEST_F(PostWinTest, TheExternalEditorChangesComeBackIntoTheBody)
{
    std::filesystem::path script = dir / "editor.sh";
    {
        // The inner block closes the stream, so the script is completely written before the window
        // starts it.
        std::ofstream f(script);
        f << "#!/bin/sh\nprintf 'edited outside\\n' >> \"$1\"\n";
    }
    chmod(script.c_str(), 0755);
    snprintf(Globals.editorPath, sizeof Globals.editorPath, "%s", script.c_str());
    // The file's full path becomes the script's first argument, $1, to which it appends its line.
    snprintf(Globals.editorParams, sizeof Globals.editorParams, "%s", "%p");
    post.body = "typed here\n";
    post.Apply();
    Command(IDM_POST_EXTEDITOR);
    EXPECT_EQ(post.fields->editorRunning, 1u);
    // Messages have to be handled while waiting, since the window does its part of the return in
    // this thread. The flag is read atomically because another thread may be the one that clears
    // it.
    ASSERT_TRUE(WaitUntil([&] {
        Pump();
        return __atomic_load_n(&post.fields->editorRunning, __ATOMIC_ACQUIRE) == 0;
    }));
    EXPECT_EQ(Body(post.record), "typed here\nedited outside\n");
    // The temporary file is removed once its text is back in the body.
    EXPECT_FALSE(std::filesystem::exists(post.fields->editorPath));
    Globals.editorPath[0] = 0;
}

// An editor set to run in a terminal is started in the desktop's terminal emulator ("-e" and the
// editor's command); one with its own window is started by itself.
TEST_F(PostWinTest, AnEditorThatRunsInATerminalIsStartedInTheTerminalEmulator)
{
    std::filesystem::path bin = dir / "bin";
    std::filesystem::create_directories(bin);
    {
        std::ofstream f(bin / "x-terminal-emulator");
        f << "#!/bin/sh\n[ \"$1\" = -e ] || exit 9\nshift\nprintf 'in a terminal\\n' >> \"$2\"\nexec \"$@\"\n";
        std::ofstream e(dir / "editor.sh");
        e << "#!/bin/sh\nprintf 'edited\\n' >> \"$1\"\n";
    }
    chmod((bin / "x-terminal-emulator").c_str(), 0755);
    chmod((dir / "editor.sh").c_str(), 0755);
    snprintf(Globals.editorPath, sizeof Globals.editorPath, "%s", (dir / "editor.sh").c_str());
    snprintf(Globals.editorParams, sizeof Globals.editorParams, "%s", "%p");
    const char *path = getenv("PATH");
    // Copied into a string because the pointer from getenv need not stay valid once setenv changes
    // the variable.
    const std::string saved = path ? path : "";
    // The directory goes in front, so this script is found before an emulator installed on the
    // machine.
    setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    for (ULONG type : {(ULONG)EDITOR_SESSION_TERMINAL, (ULONG)EDITOR_SESSION_WINDOW}) {
        Globals.editorSessionType = type;
        // Typed anew for each kind of session, so lines added in the first round cannot be
        // mistaken for those of the second.
        post.body = "typed\n";
        post.Apply();
        Command(IDM_POST_EXTEDITOR);
        ASSERT_TRUE(WaitUntil([&] {
            Pump();
            return __atomic_load_n(&post.fields->editorRunning, __ATOMIC_ACQUIRE) == 0;
        }));
        EXPECT_EQ(Body(post.record), type == EDITOR_SESSION_TERMINAL ? "typed\nin a terminal\nedited\n" : "typed\nedited\n");
    }
    setenv("PATH", saved.c_str(), 1);
    Globals.editorPath[0] = 0;
    Globals.editorSessionType = EDITOR_SESSION_WINDOW;
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(PostWinTest, AMissingEditorProgramIsReportedAndTheBodyComesBackUnchanged)
{
    snprintf(Globals.editorPath, sizeof Globals.editorPath, "%s", "/nonexistent/editor");
    post.body = "keep me\n";
    post.Apply();
    Command(IDM_POST_EXTEDITOR);
    // The flag has to fall even though no editor ever ran; while it is set the window cannot be
    // closed.
    ASSERT_TRUE(WaitUntil([&] {
        Pump();
        return __atomic_load_n(&post.fields->editorRunning, __ATOMIC_ACQUIRE) == 0;
    }));
    EXPECT_EQ(Body(post.record), "keep me\n");
    ASSERT_FALSE(Boxes.empty());
    EXPECT_NE(Boxes.back().find("/nonexistent/editor"), std::string::npos);
    Globals.editorPath[0] = 0;
}

/* The newsgroup, e-mail and subject fields show capitals with accents and the descenders of g,
 * p and q whole: row by row, each field's letters are what the same text shows in a field of the
 * same font three lines high. */
TEST_F(PostWinTest, EntryFieldsShowAccentedCapitalsAndDescendersWhole)
{
    const char *text = "\xC3\x84\xC3\x89\xC3\x8Egpq \xC3\x84gypq"; /* ÄÉÎgpq Ägypq */
    HWND frame = WinQueryWindow(post.client, QW_PARENT);
    WinSetWindowPos(frame, HWND_TOP, 20, 20, 640, 480, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    SWP subject;
    WinQueryWindowPos(post.record->subjectEntry, &subject);
    CHAR font[64] = "";
    ULONG found = 0;
    // The comparison needs letters of the same shape, so the subject field's font is read here and
    // given to the tall field below.
    ASSERT_GT(WinQueryPresParam(post.record->subjectEntry, PP_FONTNAMESIZE, 0, &found, sizeof font, font, 0), 0u);
    // As wide as the subject field but three times as high, so nothing of the letters is cut off.
    // It starts at x = 700, right of the frame, which ends at 660, so neither covers the other.
    HWND tall = WinCreateWindow(HWND_DESKTOP, WC_ENTRYFIELD, text, WS_VISIBLE | ES_MARGIN, 700, 20, subject.cx,
                                3 * subject.cy, 0, HWND_TOP, 9999, nullptr, nullptr);
    ASSERT_NE(tall, 0u);
    WinSetPresParam(tall, PP_FONTNAMESIZE, (ULONG)strlen(font) + 1, font);
    for (HWND field : {post.record->newsgroupEntry, post.record->emailEntry, post.record->subjectEntry})
        WinSetWindowText(field, text);
    WinSetFocus(HWND_DESKTOP, post.record->body); /* no field's cursor among the letters */
    Pump();
    const std::vector<int> want = EntryLetterRows(tall, PicturesDir() + "/entry_tall.png");
    // Two fields without any letters would compare as equal; this makes sure that there are rows
    // to compare.
    ASSERT_GT(want.size(), 10u);
    const struct {
        HWND field;
        const char *name;
    } fields[] = {{post.record->newsgroupEntry, "newsgroup"},
                  {post.record->emailEntry, "email"},
                  {post.record->subjectEntry, "subject"}};
    for (const auto &f : fields) {
        const std::vector<int> rows = EntryLetterRows(f.field, PicturesDir() + "/entry_" + f.name + ".png");
        EXPECT_EQ(rows, want) << "the " << f.name << " field shows " << rows.size() << " rows of letters, a tall one "
                              << want.size();
    }
    WinDestroyWindow(tall);
}

TEST_F(PostWinTest, PicturesOfTheWindowAndItsDialogs)
{
    HWND frame = WinQueryWindow(post.client, QW_PARENT);
    // The window has a fixed size so that its picture can be compared with the stored one.
    WinSetWindowPos(frame, HWND_TOP, 20, 20, 640, 480, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    Pump();
    post.newsgroups = {"comp.os.os2.apps", "alt.test"};
    post.recipients = {"friend@example.net"};
    post.subject = "Re: Which newsreader do you use?";
    post.body = "Ann wrote:\n\n> Which newsreader do you use?\n\nThis one, and it works well.\n\n-- \nA User\n";
    post.Apply();
    // Apply has filled the field and the list; this puts one more group into the entry field so
    // that both are seen with text.
    WinSetWindowText(post.record->newsgroupEntry, "comp.os.os2.misc");
    Pump();
    EXPECT_NE(post.record->toolbar, 0u);
    EXPECT_TRUE(MatchesReferenceWindow(frame, "post_window", 0.02));

    // Filled in before the dialog is opened, so that the dialog has them to show.
    snprintf(post.fields->references, sizeof post.fields->references, "%s", "<abc@example.org>");
    snprintf(post.fields->organization, sizeof post.fields->organization, "%s", "Example Org");
    Command(IDM_POST_OPTIONS);
    ASSERT_NE(post.fields->optionsDlg, 0u);
    Pump();
    EXPECT_TRUE(MatchesReferenceWindow(post.fields->optionsDlg, "post_options", 0.02));

    // The paths go straight into the record and not through AddAttachment, so the picture does not
    // depend on files at these places.
    snprintf(post.fields->attachments.paths[0], ATTACH_PATH_SIZE, "%s", "/home/user/pictures/holiday.jpg");
    snprintf(post.fields->attachments.paths[1], ATTACH_PATH_SIZE, "%s", "/home/user/notes.txt");
    post.fields->attachments.count = 2;
    post.fields->attachments.split = 1;
    Command(IDM_POST_ADDATTACH);
    ASSERT_NE(post.fields->attachmentsDlg, 0u);
    Pump();
    EXPECT_TRUE(MatchesReferenceWindow(post.fields->attachmentsDlg, "post_attachments", 0.02));
}

TEST_F(PostWinTest, OptionsCancelKeepsTheRecordAndOkStoresTheFields)
{
    snprintf(post.fields->organization, sizeof post.fields->organization, "%s", "Old Org");
    Command(IDM_POST_OPTIONS);
    HWND dlg = post.fields->optionsDlg;
    ASSERT_NE(dlg, 0u);
    WinSetWindowText(WinWindowFromID(dlg, DID_PO_ORG), "New Org");
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_PO_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    EXPECT_STREQ(post.fields->organization, "Old Org");
    // Cancel leaves the record alone but does not destroy the dialog. The command brings back the
    // same window, and the text typed before Cancel is still in its field, ready for OK to store.
    Command(IDM_POST_OPTIONS);
    EXPECT_EQ(post.fields->optionsDlg, dlg);
    CHAR shown[256];
    WinQueryWindowText(WinWindowFromID(dlg, DID_PO_ORG), sizeof shown, shown);
    EXPECT_STREQ(shown, "New Org");
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_PO_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    EXPECT_STREQ(post.fields->organization, "New Org");
}

TEST_F(PostWinTest, AttachmentsAreBoundedAtFiftyWithAMessage)
{
    // The made-up paths are enough to fill the list to its limit.
    for (int i = 0; i < MAX_ATTACHMENTS; i++)
        snprintf(post.fields->attachments.paths[i], ATTACH_PATH_SIZE, "/f%d", i);
    post.fields->attachments.count = MAX_ATTACHMENTS;
    // This file really exists, so the limit is the one reason left for refusing it.
    std::filesystem::path extra = dir / "extra.bin";
    std::ofstream(extra) << "x";
    EXPECT_EQ(AddAttachment(post.client, extra.c_str()), 0);
    EXPECT_EQ(post.fields->attachments.count, MAX_ATTACHMENTS);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "A message can have at most 50 attachments.");
}

/* Files dropped from the desktop on the attachments list join the dialog's list (last dragged
 * first, a file already listed once more); the message takes them with OK. A drag of anything
 * but files is left to the list itself, which refuses it. */
TEST_F(PostWinTest, FilesDroppedOnTheAttachmentsListJoinItAndOtherDragsAreRefused)
{
    Pump();
    Command(IDM_POST_ADDATTACH);
    HWND dlg = post.fields->attachmentsDlg;
    ASSERT_NE(dlg, 0u);
    WinShowWindow(dlg, TRUE);
    WinSetActiveWindow(HWND_DESKTOP, dlg);
    HWND list = WinWindowFromID(dlg, DID_PA_LIST);
    RECTL r;
    WinQueryWindowRect(list, &r);
    // The middle of the list in its own coordinates; the drop takes desktop coordinates, so the
    // point is mapped below.
    POINTL at{r.xRight / 2, r.yTop / 2};
    WinMapWindowPoints(list, HWND_DESKTOP, &at, 1);
    // One directory ends with a slash and the other does not; both must give a path with exactly
    // one between directory and name.
    PCSZ dirs[] = {"/home/sam/docs", "/tmp/"};
    PCSZ names[] = {"report.txt", "notes.txt"};
    EXPECT_EQ(PmDropFiles(at.x, at.y, 2, dirs, names), list);
    // The same arrays with a count of 1 drop report.txt alone a second time. Two files and then
    // one make the three rows, because a repeated path is kept.
    EXPECT_EQ(PmDropFiles(at.x, at.y, 1, dirs, names), list);
    ASSERT_EQ(ListBoxItemCount(list), 3);
    std::vector<std::string> items;
    for (LONG i = 0; i < 3; i++) {
        CHAR text[256];
        WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
        items.push_back(text);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"/tmp/notes.txt", "/home/sam/docs/report.txt",
                                               "/home/sam/docs/report.txt"}));
    EXPECT_EQ(post.fields->attachments.count, 0) << "the message changes only with OK";

    /* A drag that carries no files. */
    PDRAGINFO info = DrgAllocDraginfo(1);
    ASSERT_NE(info, nullptr);
    PDRAGITEM item = DrgQueryDragitemPtr(info, 0);
    // The item is text offered for printing, so it lacks the type and format of a file even though
    // it names a directory and a source.
    item->hstrType = DrgAddStrHandle(DRT_TEXT);
    item->hstrRMF = DrgAddStrHandle("<DRM_PRINT,DRF_UNKNOWN>");
    item->hstrContainerName = DrgAddStrHandle("/tmp/");
    item->hstrSourceName = DrgAddStrHandle("x.txt");
    MRESULT over = WinSendMsg(list, DM_DRAGOVER, info, MPFROM2SHORT(at.x, at.y));
    EXPECT_NE(SHORT1FROMMR(over), DOR_DROP);
    // The drop is sent although the drag was not accepted, to show that the list stays at three
    // rows even then.
    WinSendMsg(list, DM_DROP, info, 0);
    EXPECT_EQ(ListBoxItemCount(list), 3);
    // The string handles are found through the drag information, so they are freed before it.
    DrgDeleteDraginfoStrHandles(info);
    DrgFreeDraginfo(info);

    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
    ASSERT_EQ(post.fields->attachments.count, 3);
    EXPECT_STREQ(post.fields->attachments.paths[0], "/tmp/notes.txt");
}

/* While the body's scroll-bar thumb is dragged the text scrolls with it, and the thumb keeps
 * its size: a new size (the text grew meanwhile) is held back and given to the scroll bar when
 * the drag ends. */
namespace {
// The size messages in the order they reached the scroll bar. A window procedure has no argument
// for a test's own data, so this and the next procedure are globals.
std::vector<std::pair<MPARAM, MPARAM>> g_thumbSizes;
PFNWP g_scrollNext;
// Notes the message and passes it on unchanged. It is installed last and so sees each message
// first, including a size that the post window then holds back.
MRESULT RecordThumbSizes(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == SBM_SETTHUMBSIZE)
        g_thumbSizes.push_back({mp1, mp2});
    return g_scrollNext(hwnd, msg, mp1, mp2);
}
}  // namespace

TEST_F(PostWinTest, DraggingTheThumbScrollsTheBodyAndHoldsItsSizeUntilTheDragEnds)
{
    std::string text;
    // 200 lines are far more than the window shows, so there is something to scroll.
    for (int i = 0; i < 200; i++)
        text += "line " + std::to_string(i) + "\n";
    post.body = text;
    post.Apply();
    Pump();
    HWND body = post.fields->body;
    HWND scroll = WinWindowFromID(body, MLE_VSCROLL_ID);
    ASSERT_NE(scroll, 0u);
    g_thumbSizes.clear();
    g_scrollNext = WinSubclassWindow(scroll, RecordThumbSizes);

    WinSendMsg(body, WM_VSCROLL, MPFROMSHORT(MLE_VSCROLL_ID), MPFROM2SHORT(100, SB_SLIDERTRACK));
    EXPECT_EQ(post.fields->thumbTracking, 1u);
    EXPECT_GT(LONGFROMMR(WinSendMsg(body, MLM_QUERYFIRSTCHAR, 0, 0)), 0) << "the body follows the thumb";

    IPT end = LONGFROMMR(WinSendMsg(body, MLM_QUERYTEXTLENGTH, 0, 0));
    // Adding the text once more at its end doubles the length, which makes the editor work out a
    // new thumb size during the drag.
    ImportEditorText(body, text.c_str(), (ULONG)text.size(), &end);
    ASSERT_FALSE(g_thumbSizes.empty()) << "the editor sizes the thumb for the longer text";
    EXPECT_EQ(post.fields->thumbPending, 1u);
    // The size is held in the window's record: it is the one the recorder noted last, before it
    // could reach the scroll bar's own procedure.
    EXPECT_EQ(post.fields->heldThumb[0], g_thumbSizes.back().first);
    size_t seen = g_thumbSizes.size();

    // Letting go of the thumb ends the drag. One more message must follow, with the same value as
    // the last one held.
    WinSendMsg(body, WM_VSCROLL, MPFROMSHORT(MLE_VSCROLL_ID), MPFROM2SHORT(100, SB_SLIDERPOSITION));
    EXPECT_EQ(post.fields->thumbTracking, 0u);
    EXPECT_EQ(post.fields->thumbPending, 0u);
    ASSERT_EQ(g_thumbSizes.size(), seen + 1) << "the held size is given once the drag ends";
    EXPECT_EQ(g_thumbSizes.back().first, g_thumbSizes[seen - 1].first);

    /* Outside a drag nothing is held. */
    ImportEditorText(body, "more\n", 5, &end);
    EXPECT_EQ(post.fields->thumbPending, 0u);
    // The recorder is taken out again so that the scroll bar is left with the procedure it had.
    WinSubclassWindow(scroll, g_scrollNext);
}

TEST_F(PostWinTest, RemoveAllAttachmentsEmptiesTheOpenDialogToo)
{
    // With this bit cleared the removal asks no question, which the empty Boxes at the end
    // confirms.
    Globals.confirmations[1] &= ~0x01;
    std::filesystem::path f = dir / "a.bin";
    std::ofstream(f) << "x";
    ASSERT_EQ(AddAttachment(post.client, f.c_str()), 1);
    Command(IDM_POST_ADDATTACH);
    HWND list = WinWindowFromID(post.fields->attachmentsDlg, DID_PA_LIST);
    EXPECT_EQ(ListBoxItemCount(list), 1);
    // The dialog stays open during the command, so its list and the message's own count must both
    // drop to 0.
    Command(IDM_POST_REMOVEATTACH);
    EXPECT_EQ(ListBoxItemCount(list), 0);
    EXPECT_EQ(post.fields->attachments.count, 0);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(PostWinTest, SendRefusesMoreNewsgroupsThanTheQueueKeeps)
{
    // 21 groups are one more than the 20 a queue entry has room for. The message is refused as a
    // whole and not sent to the first 20.
    for (int i = 0; i < 21; i++)
        post.newsgroups.push_back("group" + std::to_string(i));
    post.Apply();
    WinSendMsg(post.record->body, MLM_SETCHANGED, MPFROMLONG(TRUE), 0);
    Command(IDM_POST_SEND);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "A message can go to at most 20 newsgroups and 20 e-mail recipients.");
    EXPECT_EQ(post.fields->queuing, 0u);
}

TEST_F(PostWinTest, SendRefusesAMailWhileNoMailServerIsSetUpAndQueuesItOnceOneIs)
{
    post.recipients = {"b@example.net"};
    post.body = "text\n";
    post.Apply();
    WinSendMsg(post.record->body, MLM_SETCHANGED, MPFROMLONG(TRUE), 0);
    // A name made of blanks counts as no name.
    const char *hosts[] = {"", "   "};
    for (const char *host : hosts) {
        Boxes.clear();
        snprintf(Globals.mailHost, sizeof Globals.mailHost, "%s", host);
        // The server's slot is marked as defined, so the missing host name is what the refusal
        // rests on.
        Servers[MAIL_SERVER_SLOT].flags = SERVER_DEFINED;
        Command(IDM_POST_SEND);
        ASSERT_EQ(Boxes.size(), 1u) << "[" << host << "]";
        EXPECT_EQ(Boxes[0], "Quillet/2 was unable to find a DNS entry for your mail server and is therefore unable to "
                            "connect.");
        EXPECT_EQ(post.fields->queuing, 0u);
        EXPECT_TRUE(QueuedPosts().empty());
    }
    Boxes.clear();
    snprintf(Globals.mailHost, sizeof Globals.mailHost, "%s", "mail.example.org");
    // The refusals left the window, its text and its changed mark as they were, so the same
    // command now goes through without a question.
    Command(IDM_POST_SEND);
    EXPECT_TRUE(Boxes.empty());
    ASSERT_TRUE(post.WaitClosed());
    auto q = QueuedPosts();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].kind, 1);
}

TEST_F(PostWinTest, ACancelledSaveWritesNothingAndSaysSo)
{
    post.body = "text\n";
    post.Apply();
    // The save dialog is modal and would hold up the test, so its answer is prepared before the
    // command opens it. It is recognised by its title.
    SCRIPTACTION cancel = {SCRIPT_PRESS, DID_CANCEL, nullptr};
    WinScriptDialog(0, "Save post as...", 1, &cancel, nullptr, nullptr, 1);
    Command(IDM_POST_SAVE);
    Pump();
    EXPECT_EQ(post.StatusText(), "Save cancelled: nothing was written.");
    EXPECT_TRUE(Boxes.empty());
}

/* A group with one stored article, as the retrieval leaves it. */
static void StoreArticle(const std::string &key, ULONG number, const std::string &text)
{
    GroupHeaderData *d = nullptr;
    // A failed ASSERT leaves just this function and not the test that called it, so the test's own
    // checks then fail as well.
    ASSERT_EQ(LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__), 1u);
    d->info.userUseDefaults = d->info.postingUseDefaults = 1;
    ArticleHeaderValues v{};
    v.number = number;
    v.idxOffset = (ULONG)-1;
    v.xrfOffset = -1;
    v.subject = "Question";
    v.composer = "Ann <ann@example.org>";
    v.msgIdLocal = "q1";
    v.messageId = "";
    v.parentLocal = "";
    // Second, minute, hour, day, month from 0, years since 1900, weekday and day of the year: 0,
    // 30, 9, 2, 0, 124, 2, 1 is Tuesday, 2 January 2024, 09:30:00. The attributions expected below
    // show this date; the article texts have no Date line.
    v.date = StoredTime{0, 30, 9, 2, 0, 124, 2, 1, 0};
    ArticleHeader *h = AddGroupHeader(d, &v);
    ASSERT_NE(h, nullptr);
    FILE *src = tmpfile();
    fwrite(text.data(), 1, text.size(), src);
    // The body is read from the file's current position, which after writing is its end.
    rewind(src);
    BodyEntryHeader e{h->number, (ULONG)text.size(), 0, 0};
    ASSERT_EQ(AddBody(d, src, &e), 1);
    fclose(src);
    // The offset is known after AddBody has filled it in. The header needs it together with the
    // flag that says a body is there, and both are set before the lock is given up.
    h->datOffset = e.offset;
    h->flags |= HF_BODY;
    UnlockHeaderData(d, __LINE__, __FILE__);
}

// Adds fixed intro lines, a quote prefix and a signature, so the whole text of a reply or forward
// can be compared. The external editor is switched off, which puts the quote straight into the
// body.
class ReplyTest : public PostWinTest {
protected:
    std::string key = std::string("\x01") + "comp.reply";
    void SetUp() override
    {
        PostWinTest::SetUp();
        snprintf(Globals.replyIntro, sizeof Globals.replyIntro, "%s", "On %d, %c wrote:");
        snprintf(Globals.forwardIntro, sizeof Globals.forwardIntro, "%s", "Forwarded from %c (%s):");
        snprintf(Globals.quotePrefix, sizeof Globals.quotePrefix, "%s", "> ");
        snprintf(Globals.signature, sizeof Globals.signature, "%s", "-- \nA User\n");
        Globals.useSignatureFile = 0;
        Globals.appendSignature = 1;
        Globals.editorEnabled = 0;
    }
    // Opens a window on article 7 as a reply, or as a forward if forward is 1, and returns the
    // text it starts with. The window is gone afterwards, so the text is read first.
    std::string Open(int forward)
    {
        PostWindowParams p;
        memset(&p, 0, sizeof p);
        p.quoteArticle = 7;
        p.forward = (ULONG)forward;
        snprintf(p.groupKey, sizeof p.groupKey, "%s", key.c_str());
        snprintf(p.subject, sizeof p.subject, "%s", "Re: Question");
        char title[] = "Reply";
        HWND c = CreatePostWindow(&p, title, key.c_str());
        PostWindowData *w = QueryPostWindowData(c);
        EXPECT_NE(w, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so a missing window is
        // noted above and left here.
        if (!w)
            return "";
        std::string body = Body(w);
        // The quote and signature do not count as a change by the user, so Send would still ask
        // about an unchanged text.
        EXPECT_EQ(LONGFROMMR(WinSendMsg(w->body, MLM_QUERYCHANGED, 0, 0)), 0);
        WinDestroyWindow(WinQueryWindow(c, QW_PARENT));
        return body;
    }
};

TEST_F(ReplyTest, AReplyQuotesTheBodyUnderItsAttributionAndEndsWithTheSignature)
{
    StoreArticle(key, 7, "From: Ann <ann@example.org>\r\nSubject: Question\r\n\r\nIs this right?\r\nThanks.\r\n");
    // A reply leaves the article's header out and puts the prefix before each body line, and CRLF
    // becomes a plain newline. One empty line separates the quote from the signature.
    EXPECT_EQ(Open(0), "On Tue, 2 Jan 2024 09:30:00, Ann <ann@example.org> wrote:\n\n"
                       "> Is this right?\n> Thanks.\n\n-- \nA User\n");
}

TEST_F(ReplyTest, AForwardQuotesTheHeaderAndKeepsTheBodyBetweenMarkers)
{
    StoreArticle(key, 7, "From: Ann <ann@example.org>\r\nSubject: Question\r\n\r\nIs this right?\r\n");
    // Here it is the other way round from a reply: the header lines carry the prefix and the body
    // stands as it was. The signature follows the end marker directly.
    EXPECT_EQ(Open(1), "Forwarded from Ann <ann@example.org> (Question):\n\n---BEGIN FORWARDED MESSAGE---\n"
                       "> From: Ann <ann@example.org>\n> Subject: Question\n\nIs this right?\n\n"
                       "---END FORWARDED MESSAGE---\n-- \nA User\n");
}

TEST_F(ReplyTest, AnArticleWithoutAnEmptyLineGivesOnlyTheAttribution)
{
    // The body begins after the first empty line. This text has none, so there is nothing to
    // quote, and the header is not taken for the body.
    StoreArticle(key, 7, "From: Ann <ann@example.org>\r\nSubject: Question\r\n");
    EXPECT_EQ(Open(0), "On Tue, 2 Jan 2024 09:30:00, Ann <ann@example.org> wrote:\n\n\n-- \nA User\n");
}

TEST_F(ReplyTest, AnUnreadableSignatureFileSaysSo)
{
    Globals.useSignatureFile = 1;
    snprintf(Globals.signatureFile, sizeof Globals.signatureFile, "%s", "/nonexistent/sig");
    CHAR sig[2049];
    LoadSignature(key.c_str(), sig);
    // The notice takes the place of the signature text itself, so the user sees it in the message.
    EXPECT_STREQ(sig, "(Unable to open signature file)");
    std::filesystem::path f = dir / "sig.txt";
    // The file has 1500 + 2 + 1500 = 3002 bytes. The first 2048 hold the a's, CR, LF and 546 b's;
    // without the CR that is 2047, with the newline at index 1500.
    std::ofstream(f, std::ios::binary) << std::string(1500, 'a') << "\r\n" << std::string(1500, 'b');
    snprintf(Globals.signatureFile, sizeof Globals.signatureFile, "%s", f.c_str());
    LoadSignature(key.c_str(), sig);
    EXPECT_EQ(strlen(sig), 2047u); /* the first 2048 bytes, without their CR */
    EXPECT_EQ(sig[1500], '\n');
}

TEST_F(PostWinTest, CheckSpellingReplacesAddsAndSkipsQuotedLines)
{
    snprintf(Globals.quotePrefix, sizeof Globals.quotePrefix, "%s", "> ");
    std::filesystem::path user = dir / "user.dic";
    snprintf(Globals.userDictionaryPath, sizeof Globals.userDictionaryPath, "%s", user.c_str());
    Globals.dictionaryPath[0] = 0;
    // Three words are unknown, but the one on the quoted line must not be asked about, so two
    // dialogs are expected.
    post.body = "Helo world\n> quoted mispeling\nThe frobnicator works\n";
    post.Apply();
    struct Seen {
        std::vector<std::string> words;
    } seen;
    SCRIPTACTION replace[] = {{SCRIPT_SETTEXT, DID_SP_CHANGE, "Hello"}, {SCRIPT_PRESS, DID_SP_REPLACE, nullptr}};
    SCRIPTACTION add[] = {{SCRIPT_PRESS, DID_SP_ADD, nullptr}};
    // Keeps the word each dialog stops at. The list is reached through the user argument, so the
    // lambda needs no capture.
    auto note = [](HWND dlg, PVOID user) {
        CHAR word[256];
        WinQueryDlgItemText(dlg, DID_SP_WORD, sizeof word, word);
        static_cast<Seen *>(user)->words.push_back(word);
    };
    // The scripts answer the dialogs in turn: the first corrects Helo to Hello, the second adds
    // frobnicator to the user's dictionary.
    WinScriptDialog(DLG_SPELLCHECK, nullptr, 2, replace, note, &seen, 1);
    WinScriptDialog(DLG_SPELLCHECK, nullptr, 1, add, note, &seen, 1);
    Command(IDM_POST_CHECKSPELL);
    EXPECT_EQ(seen.words, (std::vector<std::string>{"Helo", "frobnicator"}));
    EXPECT_EQ(Body(post.record), "Hello world\n> quoted mispeling\nThe frobnicator works\n");
    // The added word must be in the file already, while the replaced one leaves no trace there.
    std::ifstream in(user);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, "frobnicator\n");
    ASSERT_FALSE(Boxes.empty());
    EXPECT_EQ(Boxes.back(), "The spelling check is complete.");
    Globals.userDictionaryPath[0] = 0;
}

TEST_F(PostWinTest, AMissingDictionaryIsReported)
{
    // The setting names the dictionary without its ending; the box shows the name that was tried,
    // with .dic added.
    snprintf(Globals.dictionaryPath, sizeof Globals.dictionaryPath, "%s", "/nonexistent/xx_XX");
    post.body = "text\n";
    post.Apply();
    Command(IDM_POST_CHECKSPELL);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "The spelling dictionary \"/nonexistent/xx_XX.dic\" could not be opened.");
    Globals.dictionaryPath[0] = 0;
}

// Without the spelling library the program runs on; each Check Spelling answers with one box that
// names the library (not the dictionary, which is there), and the body is left as it was. With
// the library back, the next check loads it and runs.
TEST_F(PostWinTest, WithoutTheSpellingLibraryEachCheckSaysWhyInOneBox)
{
    HunspellLibrary().Use("libquillet-test-no-such-hunspell.so.0");
    Globals.dictionaryPath[0] = 0;
    post.body = "Helo world\n";
    post.Apply();
    // Checked twice because a failed load must be reported again the next time and not pass in
    // silence.
    for (size_t check = 1; check <= 2; ++check) {
        Command(IDM_POST_CHECKSPELL);
        ASSERT_EQ(Boxes.size(), check);
        // Compares the beginning alone, since the reason in the brackets comes from the system's
        // loader and can differ.
        EXPECT_EQ(Boxes.back().rfind("Spelling cannot be checked: the spelling library "
                                     "libquillet-test-no-such-hunspell.so.0 could not be loaded (", 0),
                  0u)
            << Boxes.back();
    }
    EXPECT_EQ(Body(post.record), "Helo world\n");

    HunspellLibrary().Use(nullptr);
    // Helo is still in the body, so the check that now runs stops at it once and needs an answer.
    SCRIPTACTION ignore[] = {{SCRIPT_PRESS, DID_SP_IGNORE, nullptr}};
    WinScriptDialog(DLG_SPELLCHECK, nullptr, 1, ignore, nullptr, nullptr, 1);
    Command(IDM_POST_CHECKSPELL);
    ASSERT_EQ(Boxes.size(), 3u);
    EXPECT_EQ(Boxes.back(), "The spelling check is complete.");
}

TEST_F(PostWinTest, Rot13WithoutASelectionTurnsTheWholeBodyAndTwiceRestoresIt)
{
    post.body = "Hello, World!\nabc xyz\n";
    post.Apply();
    // Both ends at 3 give a cursor without a selection, so the whole body is turned, and the
    // cursor must be at 3 again afterwards.
    WinSendMsg(post.record->body, MLM_SETSEL, MPFROMLONG(3), MPFROMLONG(3));
    Command(IDM_POST_ROT13);
    // Letters move by 13 places and wrap around, so H becomes U and xyz becomes klm. Comma, blank,
    // exclamation mark and newline stay, and 13 + 13 = 26 brings the text back.
    EXPECT_EQ(Body(post.record), "Uryyb, Jbeyq!\nnop klm\n");
    EXPECT_EQ(LONGFROMMR(WinSendMsg(post.record->body, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0)), 3);
    Command(IDM_POST_ROT13);
    EXPECT_EQ(Body(post.record), "Hello, World!\nabc xyz\n");
}

TEST_F(PostWinTest, EnterInAnAddressFieldAddsItsTextAndTabMovesTheFocus)
{
    WinSetWindowText(post.record->newsgroupEntry, "comp.entered");
    // Enter is sent to the field itself as character 13. The text must move to the list and leave
    // the field empty for the next address.
    WinSendMsg(post.record->newsgroupEntry, WM_CHAR, MPFROMSH2CH(KC_CHAR, 1, 0x1c), MPFROM2SHORT(13, 0));
    Pump();
    EXPECT_EQ(ListBoxItemCount(post.record->newsgroupList), 1);
    CHAR text[256];
    WinQueryWindowText(post.record->newsgroupEntry, sizeof text, text);
    EXPECT_STREQ(text, "");
    /* Enter in the subject is ignored. */
    WinSetWindowText(post.record->subjectEntry, "Subject");
    WinSendMsg(post.record->subjectEntry, WM_CHAR, MPFROMSH2CH(KC_CHAR, 1, 0x1c), MPFROM2SHORT(13, 0));
    Pump();
    WinQueryWindowText(post.record->subjectEntry, sizeof text, text);
    EXPECT_STREQ(text, "Subject");

    // Tab goes from newsgroup to e-mail, subject and body, and the back tab goes the same way in
    // reverse.
    struct Step {
        HWND from;
        USHORT vk;
        HWND to;
    } steps[] = {
        {post.record->subjectEntry, VK_TAB, post.record->body},
        {post.record->subjectEntry, VK_BACKTAB, post.record->emailEntry},
        {post.record->newsgroupEntry, VK_TAB, post.record->emailEntry},
        {post.record->emailEntry, VK_TAB, post.record->subjectEntry},
        {post.record->emailEntry, VK_BACKTAB, post.record->newsgroupEntry},
        {post.record->body, VK_BACKTAB, post.record->subjectEntry},
    };
    for (const Step &s : steps) {
        WinSetFocus(HWND_DESKTOP, s.from);
        // The key goes to the client window and not to the field, and as a release, with the field
        // that has the focus as the starting point.
        WinSendMsg(post.client, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY | KC_KEYUP, 1, 0x0f), MPFROM2SHORT(0, s.vk));
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), s.to) << s.vk;
    }
}

TEST_F(PostWinTest, CapitalLettersTypedIntoTheBodyAreTextAndOpenNoDialog)
{
    /* Typed as the keyboard makes them, through the frame's accelerator table: Shift+S is a
     * capital letter in the text, never "Save to file...". */
    WinSetFocus(HWND_DESKTOP, post.record->body);
    // Shift is reported for the capitals, as a keyboard does. The cast through UCHAR keeps a
    // character above 127 from turning into a large value.
    for (char c : std::string("Sorry, So long"))
        InjectKey(0, (USHORT)(UCHAR)c, (c >= 'A' && c <= 'Z') ? KC_SHIFT : 0);
    Pump();
    EXPECT_EQ(Body(post.record), "Sorry, So long");
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u) << "a dialog opened while typing";
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(PostWinTest, ImportInsertsAFileAtTheCursorAndAMissingFileIsOnlyLogged)
{
    post.body = "before\nafter\n";
    post.Apply();
    std::filesystem::path f = dir / "import.txt";
    std::ofstream(f, std::ios::binary) << "one\r\ntwo\r\n";
    // "before" and its newline are 7 characters, so the file goes in at the start of the second
    // line. Its CRLF pairs become single newlines.
    WinSendMsg(post.record->body, MLM_SETSEL, MPFROMLONG(7), MPFROMLONG(7));
    ImportTextFile(post.client, f.c_str());
    EXPECT_EQ(Body(post.record), "before\none\ntwo\nafter\n");
    // A file that cannot be read brings no box and leaves the text as the first import made it.
    ImportTextFile(post.client, (dir / "missing.txt").c_str());
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(Body(post.record), "before\none\ntwo\nafter\n");
}

TEST_F(ReplyTest, WithTheExternalEditorTheQuoteAndSignatureGoToItsFile)
{
    StoreArticle(key, 7, "From: Ann <ann@example.org>\r\nSubject: Question\r\n\r\nIs this right?\r\n");
    std::filesystem::path script = dir / "editor.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf 'Yes.\\n' >> \"$1\"\n";
    chmod(script.c_str(), 0755);
    snprintf(Globals.editorPath, sizeof Globals.editorPath, "%s", script.c_str());
    snprintf(Globals.editorParams, sizeof Globals.editorParams, "%s", "%P");
    // With this set, opening the reply starts the editor by itself; no menu command is sent.
    Globals.editorEnabled = 1;
    PostWindowParams p;
    memset(&p, 0, sizeof p);
    p.quoteArticle = 7;
    snprintf(p.groupKey, sizeof p.groupKey, "%s", key.c_str());
    char title[] = "Reply";
    HWND c = CreatePostWindow(&p, title, key.c_str());
    PostWindowData *w = QueryPostWindowData(c);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        Pump();
        return __atomic_load_n(&w->editorRunning, __ATOMIC_ACQUIRE) == 0;
    }));
    // The script's line comes after the signature, which shows that quote and signature were
    // already in the file when the editor started.
    EXPECT_EQ(Body(w), "On Tue, 2 Jan 2024 09:30:00, Ann <ann@example.org> wrote:\n\n> Is this right?\n\n"
                       "-- \nA User\nYes.\n");
    // After the editor's return the body must accept typing again.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w->body, MLM_QUERYREADONLY, 0, 0)), 0);
    WinDestroyWindow(WinQueryWindow(c, QW_PARENT));
    Globals.editorEnabled = 0;
    Globals.editorPath[0] = 0;
}

TEST_F(ReplyTest, AForwardStartsInTheEmailEntryEvenWithoutASubject)
{
    StoreArticle(key, 7, "From: Ann <ann@example.org>\r\n\r\nText\r\n");
    PostWindowParams p;
    memset(&p, 0, sizeof p);
    // With -1 nothing is quoted although the article is stored, and the cleared parameters leave
    // the subject empty.
    p.quoteArticle = -1;
    p.forward = 1;
    char title[] = "Forward";
    HWND c = CreatePostWindow(&p, title, key.c_str());
    PostWindowData *w = QueryPostWindowData(c);
    ASSERT_NE(w, nullptr);
    // A forward still needs someone to go to, so the focus belongs in the address field even when
    // the subject is missing too.
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), w->emailEntry);
    WinDestroyWindow(WinQueryWindow(c, QW_PARENT));
}

TEST_F(PostWinTest, Rot13OfMoreThanItsBufferIsRefusedAndChangesNothing)
{
    // With the newline this is 64001 characters, two more than allowed. Nothing is selected, so
    // the whole body counts, and it must be refused as a whole and not turned in part.
    post.body = std::string(64000, 'a') + "\n";
    post.Apply();
    Command(IDM_POST_ROT13);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "The selection is too long for ROT13 (at most 63999 characters).");
    EXPECT_EQ(Body(post.record), post.body);
}

TEST_F(PostWinTest, ReEditingAnAttachmentPartKeepsItsFileAndDropsTheSubjectTemplate)
{
    std::filesystem::path f = dir / "pic.bin";
    std::ofstream(f, std::ios::binary) << std::string(100, 'x');
    snprintf(post.fields->attachments.paths[0], ATTACH_PATH_SIZE, "%s", f.c_str());
    post.fields->attachments.count = 1;
    post.newsgroups = {"comp.one"};
    post.subject = "Picture";
    post.body = "Look.\n";
    Send();
    ASSERT_EQ(Queued.size(), 1u);
    ASSERT_EQ(EditQueuedPost((ULONG)Queued[0].slot), 1u);
    PostWindowData *w = nullptr;
    for (HWND h : OpenPostWindows)
        if (h && h != post.client)
            w = QueryPostWindowData(h);
    ASSERT_NE(w, nullptr);
    // The two empty lines between the text and the begin line come back with the text. The encoded
    // data does not, because the file is attached again by its path.
    EXPECT_EQ(Body(w), "Look.\n\n\n");
    ASSERT_EQ(w->attachments.count, 1);
    EXPECT_STREQ(w->attachments.paths[0], f.c_str());
    // The queued subject already has the file name and part number added. With a template left in
    // place the next send would add them a second time.
    EXPECT_STREQ(w->attachments.subjectTemplate, "");
    WinDestroyWindow(WinQueryWindow(w->client, QW_PARENT));
}
