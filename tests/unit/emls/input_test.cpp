// The viewer driven by the keyboard and the pointer: selecting with Shift and the cursor keys,
// moving between lines, dragging with auto-scroll, word selection, search with case folding in
// the code page, copying to the clipboard, and opening links (the browser launch is seen by a
// fake browser program, a mail link by the post window's stand-in).
#include "emlstest.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include <pm/kernel.h>

#include "profile/settings.h"
#include "support/controls_fakes.h"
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

class Links : public Input {
  protected:
    void SetUp() override {
        Input::SetUp();
        std::string out = (dir_.path() / "args.out").string();
        WriteFileBytes(dir_.path() / "fakebrowser",
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out + ".tmp\"\nmv \"" + out + ".tmp\" \"" + out + "\"\n");
        chmod((dir_.path() / "fakebrowser").c_str(), 0755);
        std::snprintf(Globals.browserPath, sizeof Globals.browserPath, "%s", (dir_.path() / "fakebrowser").c_str());
        std::strcpy(Globals.browserParams, "%U");
        Globals.doubleClickUrls = 0;
    }
    // What the fake browser was given (waits a bounded time for the launch).
    std::string Launched() {
        auto out = dir_.path() / "args.out";
        WaitUntil([&] { return std::filesystem::exists(out); }, 5.0);
        return ReadFileBytes(out);
    }
    ScopedTempDir dir_;
};

TEST_F(Links, AClickOnALinkHandsExactlyItsTextToTheBrowser) {
    Load("see http://example.org/a?b=c. now\n");
    Click(PointOf(OffsetOf("example")));
    EXPECT_EQ(Launched(), "http://example.org/a?b=c\n");
    EXPECT_TRUE(fakes::MailPosts().empty());
}

TEST_F(Links, AnFtpLinkWithAUserNameGoesToTheBrowserNotToAPost) {
    Load("get ftp://user@host/pub now\n");
    Click(PointOf(OffsetOf("host")));
    EXPECT_EQ(Launched(), "ftp://user@host/pub\n");
    EXPECT_TRUE(fakes::MailPosts().empty());
}

TEST_F(Links, AClickOnAnAddressOpensAPostToIt) {
    Load("write to joe@example.com today\n");
    Click(PointOf(OffsetOf("example")));
    ASSERT_EQ(fakes::MailPosts().size(), 1u);
    EXPECT_EQ(fakes::MailPosts()[0].address, "joe@example.com");
    EXPECT_EQ(fakes::MailPosts()[0].title, "Post to joe@example.com\n");
    EXPECT_EQ(fakes::MailPosts()[0].parent, client_);
}

TEST_F(Links, AnAddressTooLongForARecipientIsNotOpened) {
    std::string longAddress = std::string(300, 'a') + "@b.c";
    Load(longAddress + "\n");
    WinSetWindowPos(viewer_, HWND_TOP, 0, 0, 360, 200, SWP_SIZE);
    Click(PointOf(0));
    EXPECT_TRUE(fakes::MailPosts().empty());
}

TEST_F(Links, WithDoubleClickUrlsOnlyADoubleClickOpensAndPlainWordsAreSelected) {
    Globals.doubleClickUrls = 1;
    Load("write to joe@example.com today\n");
    Click(PointOf(OffsetOf("example")));
    EXPECT_TRUE(fakes::MailPosts().empty());
    Click(PointOf(OffsetOf("today") + 1), WM_BUTTON1DBLCLK);
    EXPECT_EQ(Selected(), "today");
    Click(PointOf(OffsetOf("example")), WM_BUTTON1DBLCLK);
    EXPECT_EQ(fakes::MailPosts().size(), 1u);
}

}  // namespace
