// The help manager: a missing library fails the instance's creation; panels are shown by id
// from our own library format (a panel without text shows its id and title), through help
// tables, contents and index; associations follow the owner chain; a picture of the window.
#include <pm/mle.h>

#include <cstdlib>
#include <string>

#include "../../../platform/win/helpint.h"
#include "support/ctlinput.h"
#include "support/pictures.h"
#include "support/tempdir.h"

using namespace ctlinput;

namespace {

const char kLibrary[] =
    "# Test library\n"
    ".library Quillet/2 Help\n"
    ".panel 12000 Settings notebook\n"
    ".index Settings; Notebook\n"
    "The settings notebook holds the program's settings.\n"
    "Each tab is one page.\n"
    "\n"
    "Press OK to keep the changes:\n"
    "  OK      stores and closes\n"
    "  Apply   stores\n"
    ".panel 12010 Servers\n"
    "News servers, one per line, in the order they are tried.\n"
    ".panel 10580 Find\n";

std::string HelpText(HWND help) {
    HWND client = WinWindowFromID(help, FID_CLIENT);
    HWND mle = WinWindowFromID(client, 100);
    char buf[2048];
    WinQueryWindowText(mle, sizeof buf, buf);
    return buf;
}

class Help : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        WriteFileBytes(tmp_.path() / "QUILLET.HLP", kLibrary);
        const char *old = std::getenv("HELP");
        oldHelp_ = old ? old : "";
        hadHelp_ = old != nullptr;
        setenv("HELP", tmp_.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadHelp_) setenv("HELP", oldHelp_.c_str(), 1);
        else unsetenv("HELP");
        ControlTest::TearDown();
    }
    HELPINIT Init(const char *library) {
        HELPINIT hi{};
        hi.cb = sizeof hi;
        hi.pszHelpWindowTitle = (PSZ) "Quillet/2 Help";
        hi.pszHelpLibraryName = (PSZ)library;
        return hi;
    }
    ScopedTempDir tmp_;
    std::string oldHelp_;
    bool hadHelp_ = false;
};

}  // namespace

TEST_F(Help, AMissingLibraryFailsTheCreation) {
    HELPINIT hi = Init("NOSUCH.HLP");
    EXPECT_EQ(WinCreateHelpInstance(hab_, &hi), 0u);
    EXPECT_EQ(hi.ulReturnCode, HMERR_OPEN_LIB_FILE);
    // A library that is not one of ours is refused as invalid.
    WriteFileBytes(tmp_.path() / "BROKEN.HLP", "text before any panel\n");
    hi = Init("BROKEN.HLP");
    EXPECT_EQ(WinCreateHelpInstance(hab_, &hi), 0u);
    EXPECT_EQ(hi.ulReturnCode, HMERR_INVALID_LIB_FILE);
}

TEST(HelpLibrary, ParagraphsJoinAndIndentedLinesKeepTheirBreaks) {
    pmhelp::Library lib;
    std::string err;
    ASSERT_EQ(pmhelp::ParseLibrary(kLibrary, lib, err), 0u) << err;
    ASSERT_EQ(lib.panels.size(), 3u);
    EXPECT_EQ(lib.title, "Quillet/2 Help");
    const pmhelp::Panel *p = lib.Find(12000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->title, "Settings notebook");
    EXPECT_EQ(p->text, "The settings notebook holds the program's settings. Each tab is one page.\n\n"
                       "Press OK to keep the changes:\n  OK      stores and closes\n  Apply   stores");
    EXPECT_EQ(p->index, (std::vector<std::string>{"Settings", "Notebook"}));
    // Duplicate ids and bad ids are errors with a line number.
    pmhelp::Library bad;
    EXPECT_EQ(pmhelp::ParseLibrary(".panel 1 a\n.panel 1 b\n", bad, err), HMERR_INVALID_LIB_FILE);
    EXPECT_NE(err.find("line 2"), std::string::npos);
    EXPECT_EQ(pmhelp::ParseLibrary(".panel 70000 a\n", bad, err), HMERR_INVALID_LIB_FILE);
}

TEST_F(Help, PanelsAreShownByIdAndAnEmptyPanelShowsItsIdAndTitle) {
    HELPINIT hi = Init("quillet.hlp");  // case does not matter
    HWND inst = WinCreateHelpInstance(hab_, &hi);
    ASSERT_NE(inst, 0u);
    EXPECT_EQ(PmQueryHelpWindow(inst), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(12010), MPFROMSHORT(HM_RESOURCEID))), 0);
    HWND win = PmQueryHelpWindow(inst);
    ASSERT_NE(win, 0u);
    EXPECT_TRUE(WinIsWindowVisible(win));
    EXPECT_EQ(HelpText(win), "Servers\n\nNews servers, one per line, in the order they are tried.");
    WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(10580), MPFROMSHORT(HM_RESOURCEID));
    EXPECT_EQ(HelpText(win), "Find\n\nHelp panel 10580 (Find) has no text yet.");
    // A panel the library does not have is an error the caller can report.
    EXPECT_EQ((ULONG)LONGFROMMR(WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(4242), MPFROMSHORT(HM_RESOURCEID))),
              HMERR_PANEL_NOT_FOUND);
    // Previous goes back; contents lists the panels.
    WinSendMsg(WinWindowFromID(win, FID_CLIENT), WM_COMMAND, MPFROMSHORT(101), nullptr);
    EXPECT_EQ(HelpText(win).substr(0, 7), "Servers");
    WinSendMsg(inst, HM_HELP_CONTENTS, nullptr, nullptr);
    EXPECT_EQ(HelpText(win).substr(0, 8), "Contents");
    EXPECT_NE(HelpText(win).find("Settings notebook"), std::string::npos);
    EXPECT_TRUE(WinDestroyHelpInstance(inst));
    EXPECT_FALSE(WinIsWindow(hab_, win));
    // A stale instance is refused, not a crash.
    EXPECT_FALSE(WinDestroyHelpInstance(inst));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(12010), nullptr)), 0);
}

// An instance finds its library when it is made and reads it when help is first shown: the
// first request shows the panel as the library is then, and a library spoiled after the start
// is an error of that request, not of the program's start.
TEST_F(Help, TheLibraryIsReadWhenHelpIsFirstShown) {
    HELPINIT hi = Init("QUILLET.HLP");
    HWND inst = WinCreateHelpInstance(hab_, &hi);
    ASSERT_NE(inst, 0u);
    WriteFileBytes(tmp_.path() / "QUILLET.HLP", ".panel 12010 Servers\nThe servers, as the library says now.\n");
    EXPECT_EQ(LONGFROMMR(WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(12010), MPFROMSHORT(HM_RESOURCEID))), 0);
    ASSERT_NE(PmQueryHelpWindow(inst), 0u);
    EXPECT_EQ(HelpText(PmQueryHelpWindow(inst)), "Servers\n\nThe servers, as the library says now.");
    // Read once: later changes are not seen.
    WriteFileBytes(tmp_.path() / "QUILLET.HLP", ".panel 12010 Servers\nChanged again.\n");
    WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(12010), MPFROMSHORT(HM_RESOURCEID));
    EXPECT_EQ(HelpText(PmQueryHelpWindow(inst)), "Servers\n\nThe servers, as the library says now.");
    WinDestroyHelpInstance(inst);

    inst = WinCreateHelpInstance(hab_, &hi);
    ASSERT_NE(inst, 0u);
    WriteFileBytes(tmp_.path() / "QUILLET.HLP", ".panel 1 One\n.panel 1 Twice\n");
    EXPECT_EQ((ULONG)LONGFROMMR(WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(1), MPFROMSHORT(HM_RESOURCEID))),
              HMERR_INVALID_LIB_FILE);
    EXPECT_EQ(PmQueryHelpWindow(inst), 0u);
    WinDestroyHelpInstance(inst);
}

// "Using help" (HM_DISPLAY_HELP without a panel, as the Help menus send it) shows the help
// window's own panel, whatever the library holds; Previous goes back from it.
TEST_F(Help, NoPanelShowsTheHelpWindowsOwnUsingHelp) {
    HELPINIT hi = Init("QUILLET.HLP");
    HWND inst = WinCreateHelpInstance(hab_, &hi);
    ASSERT_NE(inst, 0u);
    WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(12010), MPFROMSHORT(HM_RESOURCEID));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(inst, HM_DISPLAY_HELP, nullptr, nullptr)), 0);
    HWND win = PmQueryHelpWindow(inst);
    ASSERT_NE(win, 0u);
    const std::string text = HelpText(win);
    EXPECT_EQ(text.substr(0, 12), "Using help\n\n");
    for (const char *word : {"Previous", "Contents", "Index", "Esc"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
    WinSendMsg(WinWindowFromID(win, FID_CLIENT), WM_COMMAND, MPFROMSHORT(101), nullptr);
    EXPECT_EQ(HelpText(win).substr(0, 7), "Servers");
    WinDestroyHelpInstance(inst);
}

TEST_F(Help, HelpTablesAndAssociationsFindThePanelOfAWindow) {
    USHORT sub[] = {2, 101, 12010, 102, 10580, 0};
    HELPTABLE table[] = {{53, sub, 12000}, {0, nullptr, 0}};
    HELPINIT hi = Init("QUILLET.HLP");
    hi.phtHelpTable = table;
    HWND inst = WinCreateHelpInstance(hab_, &hi);
    ASSERT_NE(inst, 0u);
    HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", 0, 0, 0, 100, 100, 0, HWND_TOP, 53, nullptr, nullptr);
    HWND child = WinCreateWindow(frame, WC_STATIC, "", 0, 0, 0, 10, 10, frame, HWND_TOP, 101, nullptr, nullptr);
    ASSERT_TRUE(WinAssociateHelpInstance(inst, frame));
    EXPECT_EQ(WinQueryHelpInstance(child), inst);
    EXPECT_EQ(PmHelpForWindow(inst, 53, 101), 0u);
    EXPECT_EQ(HelpText(PmQueryHelpWindow(inst)).substr(0, 7), "Servers");
    // An item without an entry gets the window's extended help; an unknown window an error.
    EXPECT_EQ(PmHelpForWindow(inst, 53, 999), 0u);
    EXPECT_EQ(HelpText(PmQueryHelpWindow(inst)).substr(0, 17), "Settings notebook");
    EXPECT_EQ(PmHelpForWindow(inst, 77, 1), HMERR_HELPITEM_NOT_FOUND);
    WinSendMsg(inst, HM_SET_ACTIVE_WINDOW, (MPARAM)(uintptr_t)frame, (MPARAM)(uintptr_t)frame);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(inst, HM_EXT_HELP, nullptr, nullptr)), 0);
    WinAssociateHelpInstance(0, frame);
    EXPECT_EQ(WinQueryHelpInstance(child), 0u);
    WinDestroyWindow(frame);
    WinDestroyHelpInstance(inst);
}

TEST_F(Help, PictureOfTheHelpWindow) {
    HELPINIT hi = Init("QUILLET.HLP");
    HWND inst = WinCreateHelpInstance(hab_, &hi);
    ASSERT_NE(inst, 0u);
    WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(12000), MPFROMSHORT(HM_RESOURCEID));
    EXPECT_TRUE(MatchesReferenceWindow(PmQueryHelpWindow(inst), "help_window"));
    WinDestroyHelpInstance(inst);
}
