// The viewer driven by the keyboard and the pointer: selecting with Shift and the cursor keys,
// moving between lines, dragging with auto-scroll, word selection, search with case folding in
// the code page, copying to the clipboard, and opening links (the browser launch is seen by a
// fake browser program, a mail link by the post window it opens).
#include "emlstest.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <pm/kernel.h>

#include "controls/statpanel.h"
#include "emls/mailhooks.h"
#include "msgbox/msgbox.h"
#include "postwnd/postwin.h"
#include "profile/settings.h"
#include "support/processcp.h"
#include "support/tempdir.h"
#include "support/wait.h"

using namespace emlstest;

namespace {

class Input : public EmlsTest {
  protected:
    std::string Selected() {
        std::vector<char> buf(4096);
        WinSendMsg(viewer_, EMLSM_QUERYSELTEXT, MPFROMP(buf.data()), MPFROMLONG((LONG)buf.size()));
        return buf.data();
    }
    std::string Clipboard() {
        WinOpenClipbrd(hab_);
        const char *p = (const char *)WinQueryClipbrdData(hab_, CF_TEXT);
        std::string s = p ? p : "";
        WinCloseClipbrd(hab_);
        return s;
    }
    void Click(POINTL pt, ULONG up = WM_BUTTON1CLICK) {
        WinSendMsg(viewer_, WM_BUTTON1DOWN, MPFROM2SHORT(pt.x, pt.y), 0);
        WinSendMsg(viewer_, WM_BUTTON1UP, MPFROM2SHORT(pt.x, pt.y), 0);
        WinSendMsg(viewer_, up, MPFROM2SHORT(pt.x, pt.y), 0);
    }
    LONG OffsetOf(const std::string &needle) { return (LONG)Text().find(needle); }
};

TEST_F(Input, ShiftWithTheArrowKeysSelectsTheBytesPassed) {
    struct Case {
        USHORT vk;
        LONG anchor, end;
    } cases[] = {{VK_RIGHT, 10, 12}, {VK_LEFT, 9, 7}};
    for (const Case &c : cases) {
        Load("0123456789abcdefghij\n");
        EmlsSetCursor(viewer_, 10);
        for (int i = 0; i < 3; ++i) Key(c.vk, KC_SHIFT);
        EXPECT_EQ(Info()->selAnchor, c.anchor);
        EXPECT_EQ(Info()->selEnd, c.end);
        Key(VK_RIGHT);
        EXPECT_EQ(Info()->selAnchor, -1) << "a move without Shift drops the selection";
    }
}

TEST_F(Input, CursorKeysSkipEscapesAndKeepTheColumn) {
    Load("a long line with many words\nshort\nlast line of it\n");
    EmlsSetCursor(viewer_, 12);
    Key(VK_DOWN);
    EXPECT_EQ(Info()->cursorOffset, OffsetOf("short") + 5) << "on the shorter line's LF";
    EXPECT_EQ(Info()->text[Info()->cursorOffset], '\n');
    Key(VK_END, KC_CTRL);
    EXPECT_EQ(Info()->cursorLine, Info()->lineCount - 1);
    Key(VK_UP);
    EXPECT_EQ(Info()->cursorLine, Info()->lineCount - 2);
    Key(VK_HOME, KC_CTRL);
    EXPECT_EQ(Info()->cursorOffset, 0);

    Load("see a@b.cd x\n");
    LONG at = OffsetOf("see ") + 3;  // the blank before the address
    EmlsSetCursor(viewer_, at);
    Key(VK_RIGHT);
    EXPECT_EQ(Info()->text[Info()->cursorOffset], 'a') << "one step passes the escape";
    Key(VK_LEFT);
    EXPECT_EQ(Info()->cursorOffset, at);
    Key(VK_RIGHT, KC_CTRL);
    EXPECT_EQ(Info()->text[Info()->cursorOffset], 'a') << "the next word start";
}

TEST_F(Input, DraggingBelowTheWindowScrollsOneLinePerTickUntilReleased) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "row " + std::to_string(i) + "\n";
    Load(text);
    POINTL start = PointOf(0);
    WinSendMsg(viewer_, WM_BUTTON1DOWN, MPFROM2SHORT(start.x, start.y), 0);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), viewer_);
    WinSendMsg(viewer_, WM_MOUSEMOVE, MPFROM2SHORT(start.x, (SHORT)-20), 0);
    EXPECT_EQ(Info()->autoScroll, 1);
    LONG end0 = Info()->selEnd;
    for (int tick = 1; tick <= 3; ++tick) {
        WinSendMsg(viewer_, WM_TIMER, MPFROMSHORT(EMLS_TIMER_AUTOSCROLL), 0);
        EXPECT_EQ(Info()->topLine, tick);
        EXPECT_GT(Info()->selEnd, end0);
        end0 = Info()->selEnd;
    }
    WinSendMsg(viewer_, WM_BUTTON1UP, MPFROM2SHORT(start.x, (SHORT)-20), 0);
    EXPECT_EQ(Info()->autoScroll, -1);
    EXPECT_NE(WinQueryCapture(HWND_DESKTOP), viewer_);
    WinSendMsg(viewer_, WM_TIMER, MPFROMSHORT(EMLS_TIMER_AUTOSCROLL), 0);
    EXPECT_EQ(Info()->topLine, 3) << "no scrolling after the release";
    EXPECT_EQ(Selected().rfind("row 0\nrow 1\n", 0), 0u);
}

TEST_F(Input, DragInsideTheWindowSelectsFromThePressToThePointer) {
    Load("alpha beta gamma\ndelta epsilon\n");
    POINTL a = PointOf(OffsetOf("beta")), b = PointOf(OffsetOf("epsilon") + 2);
    WinSendMsg(viewer_, WM_BUTTON1DOWN, MPFROM2SHORT(a.x, a.y), 0);
    WinSendMsg(viewer_, WM_MOUSEMOVE, MPFROM2SHORT(b.x, b.y), 0);
    WinSendMsg(viewer_, WM_BUTTON1UP, MPFROM2SHORT(b.x, b.y), 0);
    EXPECT_EQ(Selected(), "beta gamma\ndelta eps");
}

TEST_F(Input, SearchFoldsCaseInTheCodePageAndStepsOverEscapes) {
    // "Caf\x82" is "Café" in code page 850, whose capital É is 0x90.
    DosSetProcessCp(850);
    Load("mail me: joe@x.org or CAF\x90 then caf\x82 and joe@x.org\n");
    MLE_SEARCHDATA s{};
    s.cb = sizeof s;
    char find[] = "ME: JOE";
    s.pchFind = find;
    s.iptStart = 0;
    ASSERT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_SEARCH, 0, MPFROMP(&s))), 1);
    EXPECT_EQ(Selected(), "me: joe");
    char cafe[] = "caf\x82";
    s.pchFind = cafe;
    s.iptStart = -1;
    ASSERT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_SEARCH, 0, MPFROMP(&s))), 1);
    EXPECT_EQ(Info()->selAnchor, OffsetOf("CAF\x90"));
    ASSERT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_SEARCH, 0, MPFROMP(&s))), 1) << "the next search starts after it";
    EXPECT_EQ(Info()->selAnchor, OffsetOf("caf\x82"));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_SEARCH, 0, MPFROMP(&s))), 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_SEARCH, MPFROMLONG(MLFSEARCH_CASESENSITIVE), MPFROMP(&s))), 0);
    s.iptStart = 0;
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_SEARCH, MPFROMLONG(MLFSEARCH_CASESENSITIVE), MPFROMP(&s))), 1);
    EXPECT_EQ(Info()->selAnchor, OffsetOf("caf\x82"));
    DosSetProcessCp(1208);
}

// In code page 1208 the viewer's cursor and selection go by whole characters of two, three and
// four bytes, and its search folds Latin, Greek and Cyrillic letters.
class Utf8Input : public Input {
  protected:
    ScopedProcessCodePage utf8_{CP_UTF8};
};

TEST_F(Utf8Input, CursorAndShiftSelectionStepOverWholeCharacters) {
    // a, é (2 bytes), € (3), 😀 (4), b: the characters start at 0, 1, 3, 6 and 10.
    const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" "b\n";
    const LONG starts[] = {0, 1, 3, 6, 10};
    Load(text);
    EmlsSetCursor(viewer_, 0);
    for (LONG at : starts) {
        EXPECT_EQ(Info()->cursorOffset, at);
        Key(VK_RIGHT);
    }
    EXPECT_EQ(Info()->cursorOffset, 11);  // the line's LF
    for (int i = 4; i >= 0; --i) {
        Key(VK_LEFT);
        EXPECT_EQ(Info()->cursorOffset, starts[i]);
    }
    // Shift+Right over é and €, Shift+Left over € from the emoji: whole characters are selected.
    struct Case {
        LONG from;
        USHORT vk;
        int times;
        std::string selected;
    } cases[] = {{1, VK_RIGHT, 2, "\xc3\xa9\xe2\x82\xac"},
                 {6, VK_LEFT, 1, "\xe2\x82\xac"},
                 {3, VK_RIGHT, 2, "\xe2\x82\xac\xf0\x9f\x98\x80"}};
    for (const Case &c : cases) {
        Load(text);
        EmlsSetCursor(viewer_, c.from);
        for (int i = 0; i < c.times; ++i) Key(c.vk, KC_SHIFT);
        EXPECT_EQ(Selected(), c.selected) << "from " << c.from;
    }
    // A copy into a buffer too small for the last character stops before it.
    Load(text);
    EmlsSelectAll(viewer_);
    char small[9];
    EXPECT_EQ(EmlsCopySelection(viewer_, small, sizeof small), 6);
    EXPECT_STREQ(small, "a\xc3\xa9\xe2\x82\xac");
}

// Lines whose clusters are drawn as one (an emoji family joined by zero width joiners, a skin
// tone, a flag, a Devanagari conjunct, a letter with a combining mark) or whose letters join
// (Arabic): each line is given as its clusters.
struct ClusterLine {
    const char *what;
    std::vector<std::string> clusters;
    std::string Text() const {
        std::string t;
        for (const std::string &c : clusters) t += c;
        return t;
    }
};
const ClusterLine kClusterLines[] = {
    {"family", {"a", " ", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", " ", "b"}},
    {"skin tone", {"a", " ", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "\xf0\x9f\x91\x8d", " ", "b"}},
    {"flag", {"a", " ", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", " ", "b"}},
    {"conjunct", {"a", " ", "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7", "\xe0\xa4\xae\xe0\xa4\xbe", " ", "b"}},
    {"mark", {"a", " ", "e\xcc\x81", "t", "e\xcc\x81", " ", "b"}},
    {"arabic", {"a", " ", "\xd8\xb3", "\xd9\x85", "\xd9\x83", " ", "b"}},
};

TEST_F(Utf8Input, CursorAndSelectionStepOverWholeClusters) {
    for (const ClusterLine &line : kClusterLines) {
        SCOPED_TRACE(line.what);
        Load(line.Text() + "\n");
        EmlsSetCursor(viewer_, 0);
        LONG at = 0;
        for (const std::string &c : line.clusters) {
            EXPECT_EQ(Info()->cursorOffset, at);
            Key(VK_RIGHT);
            at += (LONG)c.size();
        }
        EXPECT_EQ(Info()->cursorOffset, at);  // the line's LF
        // Shift+Left from the space after the third cluster selects the whole third cluster.
        LONG third = (LONG)(line.clusters[0].size() + line.clusters[1].size());
        EmlsSetCursor(viewer_, third + (LONG)line.clusters[2].size());
        Key(VK_LEFT, KC_SHIFT);
        EXPECT_EQ(Info()->cursorOffset, third);
        EXPECT_EQ(Selected(), line.clusters[2]);
    }
}

TEST_F(Utf8Input, ClicksAndTheCaretMeetTheClustersWhereTheyAreDrawn) {
    WinSendMsg(viewer_, WM_SETFOCUS, MPFROMHWND(viewer_), MPFROMSHORT(TRUE));
    RECTL area;
    EmlsTextArea(viewer_, &area);
    for (const ClusterLine &line : kClusterLines) {
        SCOPED_TRACE(line.what);
        const std::string text = line.Text();
        Load(text + "\n");
        // Where each byte is drawn in the viewer's font (a cluster's width sits on its first byte).
        std::vector<POINTL> drawn(text.size() + 1);
        HPS hps = WinGetPS(viewer_);
        POINTL origin{area.xLeft, 0};
        ASSERT_TRUE(GpiQueryCharStringPosAt(hps, &origin, 0, (LONG)text.size(), text.data(), nullptr, drawn.data()));
        WinReleasePS(hps);
        const LONG y = PointOf(0).y;
        LONG at = 0;
        for (const std::string &c : line.clusters) {
            const LONG left = drawn[(size_t)at].x, right = drawn[(size_t)at + c.size()].x;
            Click(POINTL{(left + right) / 2, y});
            EXPECT_EQ(Info()->cursorOffset, at) << "a click in the middle of cluster at " << at;
            WinInvalidateRect(viewer_, nullptr, FALSE);
            WinUpdateWindow(viewer_);
            EXPECT_EQ(Info()->caret.x, left) << "the caret before cluster at " << at;
            at += (LONG)c.size();
        }
    }
}

TEST_F(Utf8Input, SearchFoldsLatinGreekAndCyrillicLetters) {
    Load("x \xc3\x84pfel \xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3 \xd0\x96\xd0\xa3\xd0\x9a\n");
    struct Case {
        const char *find, *selected;
    } cases[] = {
        {"\xc3\xa4PFEL", "\xc3\x84pfel"},
        {"\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82", "\xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3"},
        {"\xd0\xb6\xd1\x83\xd0\xba", "\xd0\x96\xd0\xa3\xd0\x9a"},
    };
    for (const Case &c : cases) {
        std::string f = c.find;
        MLE_SEARCHDATA s{};
        s.cb = sizeof s;
        s.pchFind = f.data();
        s.iptStart = 0;
        ASSERT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_SEARCH, 0, MPFROMP(&s))), 1) << c.find;
        EXPECT_EQ(Selected(), c.selected);
        s.iptStart = 0;
        EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_SEARCH, MPFROMLONG(MLFSEARCH_CASESENSITIVE), MPFROMP(&s))), 0);
    }
}

TEST_F(Input, CopyPutsCrLfLinesWithoutEscapesOnTheClipboard) {
    Load("> quoted\nhttp://a.b/ c\nlast\n");
    EmlsSetSelection(viewer_, OffsetOf("quoted"), OffsetOf("last") + 1);
    WinSendMsg(viewer_, MLM_COPY, 0, 0);
    EXPECT_EQ(Clipboard(), "quoted\r\nhttp://a.b/ c\r\nla");
    Key(0, KC_CTRL, '/');
    Key(VK_INSERT, KC_CTRL);
    EXPECT_EQ(Clipboard(), "> quoted\r\nhttp://a.b/ c\r\nlast\r\n ");
}

// A post window a mail link opened: its title, first recipient (the entry field), the other
// recipients (the list), subject and sender.
struct OpenedPost {
    std::string title, to;
    std::vector<std::string> more;
    std::string subject, from, groupKey;
};

class Links : public Input {
  protected:
    void SetUp() override {
        Input::SetUp();
        // Post windows read their toolbar from the working directory: the test's own.
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        InitControls(hab_);
        InitPostWindow(hab_);
        std::strcpy(Globals.emailAddress, "me@example.org");
        std::strcpy(Globals.realName, "Me");
        std::memset(OpenPostWindows, 0, sizeof OpenPostWindows);
        std::string out = (dir_.path() / "args.out").string();
        WriteFileBytes(dir_.path() / "fakebrowser",
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out + ".tmp\"\nmv \"" + out + ".tmp\" \"" + out + "\"\n");
        chmod((dir_.path() / "fakebrowser").c_str(), 0755);
        std::snprintf(Globals.browserPath, sizeof Globals.browserPath, "%s", (dir_.path() / "fakebrowser").c_str());
        std::strcpy(Globals.browserParams, "%U");
        Globals.doubleClickUrls = 0;
    }
    void TearDown() override {
        for (HWND &client : OpenPostWindows)
            if (client) WinDestroyWindow(WinQueryWindow(client, QW_PARENT));
        std::memset(OpenPostWindows, 0, sizeof OpenPostWindows);
        ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
        Input::TearDown();
    }
    static std::vector<OpenedPost> Posts() {
        std::vector<OpenedPost> out;
        for (HWND client : OpenPostWindows) {
            PostWindowData *w = client ? QueryPostWindowData(client) : nullptr;
            if (!w) continue;
            OpenedPost p;
            char text[512];
            WinQueryWindowText(WinQueryWindow(client, QW_PARENT), sizeof text, text);
            p.title = text;
            WinQueryWindowText(w->emailEntry, sizeof text, text);
            p.to = text;
            for (LONG i = 0; i < ListBoxItemCount(w->emailList); ++i) {
                WinSendMsg(w->emailList, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
                p.more.push_back(text);
            }
            WinQueryWindowText(w->subjectEntry, sizeof text, text);
            p.subject = text;
            p.from = w->from;
            p.groupKey = w->groupKey;
            out.push_back(p);
        }
        return out;
    }
    // What the fake browser was given (waits a bounded time for the launch).
    std::string Launched() {
        auto out = dir_.path() / "args.out";
        WaitUntil([&] { return std::filesystem::exists(out); }, 5.0);
        return ReadFileBytes(out);
    }
    ScopedTempDir dir_;
    std::string oldCwd_ = std::filesystem::current_path().string();
};

TEST_F(Links, AClickOnALinkHandsExactlyItsTextToTheBrowser) {
    Load("see http://example.org/a?b=c. now\n");
    Click(PointOf(OffsetOf("example")));
    EXPECT_EQ(Launched(), "http://example.org/a?b=c\n");
    EXPECT_TRUE(Posts().empty());
}

TEST_F(Links, AnHttpsLinkGoesToTheBrowser) {
    Load("see https://example.org/a?b=c. now\n");
    Click(PointOf(OffsetOf("example")));
    EXPECT_EQ(Launched(), "https://example.org/a?b=c\n");
}

// Parentheses of the address itself go with it, those of the sentence around it do not.
TEST_F(Links, AClickOnALinkWithParenthesesHandsTheWholeAddress) {
    Load("(see https://en.wikipedia.org/wiki/Bracket_(disambiguation)?x=(1);y=2,3#top), then\n");
    Click(PointOf(OffsetOf("disambiguation")));
    EXPECT_EQ(Launched(), "https://en.wikipedia.org/wiki/Bracket_(disambiguation)?x=(1);y=2,3#top\n");
}

// A news link names an article: it is never handed to the browser; outside a group window that
// holds it the user is told it is not stored.
TEST_F(Links, ANewsLinkToAnArticleNotStoredSaysSoAndStartsNothing) {
    static std::vector<std::string> boxes;
    boxes.clear();
    SetBoxHook([](PCSZ text, PCSZ, ULONG) -> ULONG {
        boxes.push_back(text ? text : "");
        return MBID_OK;
    });
    Load("see news:<abc@host.example> and http://marker.example/\n");
    Click(PointOf(OffsetOf("abc@")));
    Click(PointOf(OffsetOf("marker")));
    SetBoxHook(nullptr);
    EXPECT_EQ(Launched(), "http://marker.example/\n");  // only the later link started the browser
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The article <abc@host.example> is not stored in any open group.");
    EXPECT_TRUE(Posts().empty());
}

TEST_F(Links, AnFtpLinkWithAUserNameGoesToTheBrowserNotToAPost) {
    Load("get ftp://user@host/pub now\n");
    Click(PointOf(OffsetOf("host")));
    EXPECT_EQ(Launched(), "ftp://user@host/pub\n");
    EXPECT_TRUE(Posts().empty());
}

TEST_F(Links, AClickOnAnAddressOpensAPostToIt) {
    Load("write to joe@example.com today\n");
    Click(PointOf(OffsetOf("example")));
    std::vector<OpenedPost> posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].title, "Post to joe@example.com\n");
    EXPECT_EQ(posts[0].to, "joe@example.com");
    EXPECT_TRUE(posts[0].more.empty());
    EXPECT_EQ(posts[0].subject, "");
    // Not a group window's viewer: the program's identity, from "Sent Messages".
    EXPECT_EQ(posts[0].from, "me@example.org (Me)");
    EXPECT_EQ(posts[0].groupKey, std::string(1, (char)255) + "Sent Messages");
}

// Links in an article are outside input: whatever a mailto: link carries around the address
// (quotes, line breaks, parameters, further addresses), the post goes to the address alone,
// with an empty subject and no other recipient.
TEST_F(Links, HostileMailLinksOpenAPostToThePlainAddressOnly) {
    Load("a mailto:\"joe@example.com\"?subject=Hi%0D%0ABcc:%20evil@example.net x\n"
         "b mailto:ann@example.com?subject=x&bcc=evil@example.net y\n");
    Click(PointOf(OffsetOf("joe@")));
    Click(PointOf(OffsetOf("ann@")));
    std::vector<OpenedPost> posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    for (const OpenedPost &p : posts) {
        EXPECT_TRUE(p.to == "joe@example.com" || p.to == "ann@example.com") << p.to;
        EXPECT_EQ(p.title, "Post to " + p.to + "\n");
        EXPECT_TRUE(p.more.empty());
        EXPECT_EQ(p.subject, "");
    }

    // Called with a whole link: only a plain address opens a post.
    struct Case {
        const char *link;
        const char *address;  // "" : no post
    } cases[] = {
        {"joe@example.com", "joe@example.com"},
        {"MAILTO:joe@example.com?subject=Hi%0D%0ABcc:%20evil@example.net", "joe@example.com"},
        {"mailto:joe@example.com?bcc=evil@example.net", "joe@example.com"},
        {"joe@example.com\r\nBcc: evil@example.net", ""},
        {"joe@example.com\nSubject: injected", ""},
        {"\"joe@example.com\"", ""},
        {"\"Joe\" <joe@example.com>", ""},
        {"joe@example.com,evil@example.net", ""},
        {"joe@example.com;evil@example.net", ""},
        {"Bcc:evil@example.net", ""},
        {"joe@@example.com", ""},
        {"@example.com", ""},
        {"joe@", ""},
        {"mailto:", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MailLinkAddress(c.link), c.address) << c.link;
        std::memset(OpenPostWindows, 0, sizeof OpenPostWindows);  // the earlier ones stay open, unlisted
        ULONG opened = OpenMailLinkPost(client_, c.link, nullptr);
        EXPECT_EQ(opened, *c.address ? 1u : 0u) << c.link;
        posts = Posts();
        if (!*c.address) {
            EXPECT_TRUE(posts.empty()) << c.link;
            continue;
        }
        ASSERT_EQ(posts.size(), 1u) << c.link;
        EXPECT_EQ(posts[0].to, c.address);
        EXPECT_TRUE(posts[0].more.empty()) << c.link;
        EXPECT_EQ(posts[0].subject, "") << c.link;
        EXPECT_EQ(posts[0].title, std::string("Post to ") + c.address + "\n");
    }
    EXPECT_EQ(MailLinkAddress(std::string(250, 'a').append("@b.cd").c_str()), "");
}

TEST_F(Links, AnAddressTooLongForARecipientIsNotOpened) {
    std::string longAddress = std::string(300, 'a') + "@b.c";
    Load(longAddress + "\n");
    WinSetWindowPos(viewer_, HWND_TOP, 0, 0, 360, 200, SWP_SIZE);
    Click(PointOf(0));
    EXPECT_TRUE(Posts().empty());
}

TEST_F(Links, WithDoubleClickUrlsOnlyADoubleClickOpensAndPlainWordsAreSelected) {
    Globals.doubleClickUrls = 1;
    Load("write to joe@example.com today\n");
    Click(PointOf(OffsetOf("example")));
    EXPECT_TRUE(Posts().empty());
    Click(PointOf(OffsetOf("today") + 1), WM_BUTTON1DBLCLK);
    EXPECT_EQ(Selected(), "today");
    Click(PointOf(OffsetOf("example")), WM_BUTTON1DBLCLK);
    EXPECT_EQ(Posts().size(), 1u);
}

}  // namespace
