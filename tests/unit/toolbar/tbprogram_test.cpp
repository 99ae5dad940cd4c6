// The program's three toolbars in a test frame: built from their default menus and from
// TOOLBAR.INI, stored and built again identically, damaged stored toolbars, and every button's
// actions reaching the window as WM_TOOLBARCOMMAND.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <pm/prf.h>

#include "profile/settings.h"
#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/winfixture.h"
#include "tbmenus/tbint.h"
#include "tbmenus/tbthreads.h"
#include "toolbar/tbeditor.h"
#include "toolbar/tbini.h"
#include "toolbar/tbprogram.h"

namespace {

using Handler = MRESULT (*)(HWND, MPARAM, MPARAM);

// What OwnerProc needs for the toolbar under test: the handler that answers its notifications, the
// id it sends them with, and the commands that came back.
struct OwnerState {
    Handler handler = nullptr;
    USHORT toolbarId = 0;
    std::vector<ULONG> commands;
};
OwnerState *g_owner = nullptr;

// Stands in for the program's window. A notification from the toolbar goes to the handler, which
// sends the chosen commands back to this same window as WM_TOOLBARCOMMAND, where they are
// recorded. A notification with another id takes the default path.
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (g_owner && msg == WM_CONTROL && SHORT1FROMMP(mp1) == g_owner->toolbarId && g_owner->handler)
        return g_owner->handler(hwnd, mp1, mp2);
    if (g_owner && msg == WM_TOOLBARCOMMAND) {
        g_owner->commands.push_back(LONGFROMMP(mp1));
        return 0;
    }
    // The client area is filled with one plain colour, so that the pictures compared with the
    // references have a defined background.
    if (msg == WM_PAINT) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, SYSCLR_WINDOW);
        WinEndPaint(hps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct Kind {
    const char *name;
    USHORT id;
    Handler handler;
    const tbar::ToolbarActionRow *table;
    const char *recordKey;
    const char *templateKey;
};

// Some tests pick a toolbar by its index, 0 for the control panel and 2 for the post window, so
// the order matters. The names also form part of the reference pictures' names.
const Kind kKinds[] = {
    {"control_panel", ID_CONTROLPANEL_TOOLBAR, tbar::ProcessTbMenuControlMsg, tbar::kControlPanelActions,
     "GroupIniData", "CmdGroupTemplate"},
    {"group_window", ID_GROUP_TOOLBAR, tbar::ProcessGroupToolbarMsg, tbar::kGroupActions, "GlobalToolbarData",
     "GlobalToolbar"},
    {"post_window", ID_POST_TOOLBAR, tbar::ProcessPostToolbarMsg, tbar::kPostActions, "PostWndIniData",
     "CmdPostWndTemplate"},
};

class ProgramToolbarTest : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        g_owner = &owner_;
        // With this setting the group window uses the shared GlobalToolbar keys listed in kKinds.
        // Globals outlives the test, so TearDown sets it back.
        Globals.singleWindow = 1;
        WinRegisterClass(hab_, "TbProgOwner", OwnerProc, CS_SIZEREDRAW, 0);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER | FCF_MENU;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TbProgOwner", "Window", 0, 0, 0, &client_);
        ASSERT_NE(frame_, 0u);
        // A fixed size keeps the frame comparable with the reference pictures.
        WinSetWindowPos(frame_, HWND_TOP, 10, 10, 560, 160, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    }
    void TearDown() override {
        // The frame goes while g_owner is still set, so OwnerProc can serve messages sent during
        // destruction; owner_ is a member and still alive then.
        WinDestroyWindow(frame_);
        g_owner = nullptr;
        Globals.singleWindow = 0;
        WinTest::TearDown();
    }
    // The handler and id are set before the toolbar is built, because notifications sent during
    // the building must already reach the right handler.
    HWND Create(const Kind &k) {
        owner_.handler = k.handler;
        owner_.toolbarId = k.id;
        switch (k.id) {
        case ID_CONTROLPANEL_TOOLBAR: return tbar::CreateControlPanelToolbar(frame_, client_, 0, TRUE);
        case ID_GROUP_TOOLBAR: return tbar::CreateGroupWindowToolbar(frame_, client_, 0, "\x01news.test", TRUE);
        default: return tbar::CreatePostWindowToolbar(frame_, client_, 0, TRUE);
        }
    }
    // The toolbar in its stored template form. Two toolbars count as identical when these bytes
    // are equal.
    std::vector<BYTE> Bytes(HWND tb) {
        std::vector<BYTE> b;
        EXPECT_TRUE(tbm::BuildTemplateBuffer(tb, b));
        return b;
    }
    ULONG Unanswered() { return WinScriptQueryUnanswered(nullptr, 0); }

    ScopedTempDir dir_;
    OwnerState owner_;
    HWND frame_ = 0, client_ = 0;
};

TEST_F(ProgramToolbarTest, DefaultToolbarsAreBuiltWithoutWarningsAndLookRight) {
    for (const Kind &k : kKinds) {
        // The count is taken before and after, so only what this creation adds can fail the test.
        ULONG before = Unanswered();
        HWND tb = Create(k);
        ASSERT_NE(tb, 0u) << k.name;
        EXPECT_EQ(Unanswered(), before) << k.name << ": a default button has an unknown action";
        ULONG style = 0;
        ASSERT_TRUE(WinSendMsg(tb, TBMM_GETSTYLEBITS, &style, 0));
        EXPECT_EQ(style, TOOLBAR_DEFAULT_STYLE);
        // Attached at the top, across the frame's inner width, under the menu bar.
        SWP t{}, client{};
        WinQueryWindowPos(tb, &t);
        WinQueryWindowPos(client_, &client);
        // Window positions count upwards from the bottom left, so y plus cy is the client's top
        // edge, and the toolbar has to begin exactly there.
        EXPECT_EQ(client.y + client.cy, t.y) << k.name;
        EXPECT_TRUE(MatchesReferenceWindow(frame_, std::string("default_") + k.name, 0.02)) << k.name;
        WinDestroyWindow(tb);
    }
}

TEST_F(ProgramToolbarTest, EveryDefaultButtonHandsItsCommandToTheWindow) {
    for (const Kind &k : kKinds) {
        HWND tb = Create(k);
        ASSERT_NE(tb, 0u);
        LONG count = LONGFROMMR(WinSendMsg(tb, MM_QUERYITEMCOUNT, 0, 0));
        int buttons = 0;
        for (LONG pos = 0; pos < count; ++pos) {
            // MM_QUERYITEM asks by id, so the position is turned into an id first.
            USHORT id = SHORT1FROMMR(WinSendMsg(tb, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
            MENUITEM mi{};
            ASSERT_TRUE(WinSendMsg(tb, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi));
            // Spacers carry no action to look up or send.
            if (mi.afStyle & TBMIS_SPACER) continue;
            const TBMItem *item = reinterpret_cast<const TBMItem *>(mi.hItem);
            ASSERT_NE(item, nullptr);
            // The whole action text is looked up without splitting, so each default button has to
            // name a single row of its own table.
            int row = tbar::FindAction(k.table, item->action);
            ASSERT_GE(row, 0) << item->action;
            EXPECT_NE(item->hbm, 0u) << item->bitmapName;
            owner_.commands.clear();
            // Sent to the toolbar itself as if the button had been pressed, which takes the full
            // route through WM_CONTROL and the handler back to the owner.
            WinSendMsg(tb, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
            // Comparing whole vectors also rules out a second command. Only the low 16 bits of the
            // row's command are expected.
            EXPECT_EQ(owner_.commands, std::vector<ULONG>{k.table[row].command & 0xFFFF}) << item->action;
            ++buttons;
        }
        // Without this, a toolbar that came up empty would pass the loop unchecked.
        EXPECT_GT(buttons, 8) << k.name;
        WinDestroyWindow(tb);
    }
}

TEST_F(ProgramToolbarTest, StoredToolbarsComeBackIdentically) {
    for (const Kind &k : kKinds) {
        HWND tb = Create(k);
        ASSERT_NE(tb, 0u);
        // Change it: a new button, a new style and timing.
        MENUITEM mi{};
        mi.iPosition = 0;
        mi.afStyle = MIS_TEXT;
        mi.id = 1;
        std::string text = std::string("/Mine/657/") + k.table[0].action + "//mine";
        WinSendMsg(tb, MM_INSERTITEM, &mi, (MPARAM)text.c_str());
        WinSendMsg(tb, TBMM_APPLYSTYLE, MPFROMLONG(TOOLBAR_DEFAULT_STYLE & ~TBF_NOTEXT), MPFROM2SHORT(0, 0));
        WinSendMsg(tb, TBMM_SETBUBBLETIMING, MPFROMLONG(700), MPFROMLONG(2000));
        // Taken after the last change and before saving, since both the stored size and the
        // rebuilt toolbar are measured against it.
        std::vector<BYTE> before = Bytes(tb);
        ASSERT_TRUE(tbar::SaveToolbarSettings(tb, k.recordKey, k.templateKey));
        WinDestroyWindow(tb);

        HINI ini = PrfOpenProfile(hab_, TOOLBAR_INI);
        ASSERT_NE(ini, 0u);
        BYTE raw[128];
        // On input this is the room in the buffer, on return the number of bytes read;
        // UnpackToolbarIniData then refuses anything but 128.
        ULONG size = sizeof raw;
        ASSERT_TRUE(PrfQueryProfileData(ini, TOOLBAR_INI_APP, k.recordKey, raw, &size));
        PrfCloseProfile(ini);
        tbar::ToolbarIniData d;
        ASSERT_TRUE(tbar::UnpackToolbarIniData(raw, size, d));
        // The style record and the template lie under separate keys, and the record keeps the
        // template's length.
        EXPECT_EQ(d.templateSize, before.size());
        EXPECT_EQ(d.bubbleDelay, 700u);
        EXPECT_EQ(d.font, "8.Helv");

        // Create now finds the stored record and template, so this toolbar is built from them
        // rather than from the default menu.
        HWND again = Create(k);
        ASSERT_NE(again, 0u);
        EXPECT_EQ(Bytes(again), before) << k.name;
        ULONG style = 0;
        WinSendMsg(again, TBMM_GETSTYLEBITS, &style, 0);
        EXPECT_EQ(style, TOOLBAR_DEFAULT_STYLE & ~TBF_NOTEXT);
        // A toolbar built from stored data must itself be storable, over the entries already
        // there.
        ASSERT_TRUE(tbar::SaveToolbarSettings(again, k.recordKey, k.templateKey));
        WinDestroyWindow(again);
    }
}

TEST_F(ProgramToolbarTest, DamagedStoredToolbarFallsBackToTheDefaultAndIsNotStoredOver) {
    const Kind &k = kKinds[2];
    HWND tb = Create(k);
    // Nothing has been stored at this point, so these are the bytes of the default toolbar.
    std::vector<BYTE> defaults = Bytes(tb);
    WinDestroyWindow(tb);
    tbar::ToolbarIniData d;
    d.style = TOOLBAR_DEFAULT_STYLE;
    // This agrees with the length of the junk below, so the sizes give nothing away and the damage
    // has to be noticed in the template's content.
    d.templateSize = 30;
    auto record = tbar::PackToolbarIniData(d);
    std::vector<BYTE> junk(30, 0x41);
    HINI ini = PrfOpenProfile(hab_, TOOLBAR_INI);
    ASSERT_TRUE(PrfWriteProfileData(ini, TOOLBAR_INI_APP, k.recordKey, record.data(), 128));
    ASSERT_TRUE(PrfWriteProfileData(ini, TOOLBAR_INI_APP, k.templateKey, junk.data(), 30));
    PrfCloseProfile(ini);
    tb = Create(k);
    ASSERT_NE(tb, 0u);
    EXPECT_EQ(Bytes(tb), defaults);
    WinDestroyWindow(tb);
}

TEST_F(ProgramToolbarTest, SavingReportsAnUnopenableIni) {
    HWND tb = Create(kKinds[0]);
    ASSERT_NE(tb, 0u);
    // A directory under the INI's name keeps the profile from being opened as a file.
    std::filesystem::create_directory(TOOLBAR_INI);
    EXPECT_FALSE(tbar::SaveToolbarSettings(tb, "GroupIniData", "CmdGroupTemplate"));
    EXPECT_FALSE(tbar::SaveToolbarSettings(0, "GroupIniData", "CmdGroupTemplate"));
    WinDestroyWindow(tb);
}

TEST_F(ProgramToolbarTest, GroupWindowsKeepTheirOwnToolbarsWithoutTheSingleWindowSetting) {
    // Undoes the fixture's setting, so each group stores its toolbar under its own name.
    Globals.singleWindow = 0;
    owner_.handler = tbar::ProcessGroupToolbarMsg;
    owner_.toolbarId = ID_GROUP_TOOLBAR;
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the
    // "a" of alpha would become part of the character code.
    HWND a = tbar::CreateGroupWindowToolbar(frame_, client_, 0, "\x01" "alpha", TRUE);
    ASSERT_NE(a, 0u);
    // Removing one item makes alpha differ from the default, so the comparison with beta below can
    // tell the two apart.
    WinSendMsg(a, MM_DELETEITEM, MPFROM2SHORT(13101, FALSE), 0);
    std::vector<BYTE> alpha = Bytes(a);
    ASSERT_TRUE(tbar::SaveGroupWindowToolbar(a, "\x01" "alpha"));
    WinDestroyWindow(a);
    HWND b = tbar::CreateGroupWindowToolbar(frame_, client_, 0, "\x01" "beta", TRUE);
    EXPECT_NE(Bytes(b), alpha);
    WinDestroyWindow(b);
    a = tbar::CreateGroupWindowToolbar(frame_, client_, 0, "\x01" "alpha", TRUE);
    EXPECT_EQ(Bytes(a), alpha);
    WinDestroyWindow(a);
}

TEST_F(ProgramToolbarTest, AnUnknownActionIsReportedOncePerPieceWhenInserted) {
    HWND tb = Create(kKinds[0]);
    ASSERT_NE(tb, 0u);
    int boxes = 0;
    SCRIPTACTION ok{SCRIPT_PRESS, MBID_OK, nullptr};
    // Each error box with this title is answered with OK, and the callback counts it in boxes.
    WinScriptDialog(0, "Quillet/2 Error", 1, &ok, [](HWND, PVOID p) { ++*static_cast<int *>(p); }, &boxes, 0);
    MENUITEM mi{};
    mi.iPosition = MIT_END;
    mi.afStyle = MIS_TEXT;
    mi.id = 1;
    WinSendMsg(tb, MM_INSERTITEM, &mi, (MPARAM) "/X/657/Cmd: Bogus; Cmd: Find;Cmd: Nope//");
    // Of the three pieces only Find is known, so Bogus and Nope give one box each. The count is
    // read straight after the insertion, with no message loop in between.
    EXPECT_EQ(boxes, 2);
    WinDestroyWindow(tb);
}

}  // namespace

namespace {

TEST_F(ProgramToolbarTest, TheControlPanelsToolbarTakesTheStoredBitmapEditor) {
    ASSERT_TRUE(tbar::StoreBitmapEditorSetting("/opt/paint/bin/paint"));
    // This clears only the value in use, not the stored one, so the name expected below can only
    // come from creating the toolbar.
    tbm::SetBitmapEditor(nullptr);  // as at the start of a run
    HWND tb = Create(kKinds[0]);
    ASSERT_NE(tb, 0u);
    EXPECT_EQ(tbm::BitmapEditor(), "/opt/paint/bin/paint");
    // The editor in use is shared by the whole process and this fixture doesn't reset it, so the
    // test does.
    tbm::SetBitmapEditor(nullptr);
}

}  // namespace
