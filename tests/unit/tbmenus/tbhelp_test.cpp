// The toolbar's help: its own help library, made on first use and shown by panel id, or the
// owner's notification when the toolbar's style hands help to the owner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "support/winfixture.h"
#include "tbmenus/tbint.h"

namespace {

// Codes pile up here for the whole program run, so each test clears the list just before the step
// it checks.
std::vector<USHORT> g_codes;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL) {
        // The notification code is the high half of mp1; the sender's id in the low half is
        // dropped.
        g_codes.push_back(SHORT2FROMMP(mp1));
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class ToolbarHelp : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        // Set before any toolbar exists, so whether TBMENUS.HLP is found depends on what the test
        // puts into the temporary directory.
        setenv("HELP", dir_.path().c_str(), 1);
        WinRegisterClass(hab_, "TbHelpOwner", OwnerProc, 0, 0);
        owner_ = WinCreateWindow(HWND_DESKTOP, "TbHelpOwner", "", WS_VISIBLE, 0, 0, 300, 100, 0, HWND_TOP, 1, nullptr,
                                 nullptr);
        ASSERT_NE(owner_, 0u);
    }
    void TearDown() override {
        if (tb_) WinDestroyWindow(tb_);
        WinDestroyWindow(owner_);
        unsetenv("HELP");
        WinTest::TearDown();
    }
    // Builds a one-button toolbar by serializing a template and creating the toolbar from the
    // bytes. It overwrites tb_, so a caller making a second toolbar must destroy the first one
    // itself.
    ToolbarInstance *Make(ULONG style) {
        tbm::Template t;
        tbm::TemplateItem it;
        it.id = 1;
        it.style = MIS_TEXT;
        // The leading tab is the delimiter: title "Open", no bitmap, action "Cmd: Open", then
        // empty parameters and data.
        it.text = "\tOpen\t\tCmd: Open\t\t";
        t.menu.items.push_back(it);
        std::vector<BYTE> bytes;
        EXPECT_TRUE(tbm::SerializeTemplate(t, bytes));
        TBMInfo info{};
        info.cb = sizeof info;
        info.style = style;
        tb_ = CreateToolbarFromTemplate(hab_, owner_, owner_, TBS_HORIZONTAL | WS_VISIBLE, 0, 0, 300, 0, HWND_TOP, 9,
                                        bytes.data(), (ULONG)bytes.size(), &info, nullptr);
        return tbm::InstanceOf(tb_);
    }
    ScopedTempDir dir_;
    HWND owner_ = 0, tb_ = 0;
};

TEST_F(ToolbarHelp, DropHelpShowsThePanelOfTheToolbarsOwnLibrary) {
    std::filesystem::copy_file(std::filesystem::path(QUILLET_SOURCE_DIR) / "res/help/TBMENUS.HLP",
                               dir_.path() / "TBMENUS.HLP");
    ToolbarInstance *inst = Make(0);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->helpInstance, 0u) << "made on first use only";
    // Drops whatever creation reported, so the final check covers the drop help alone.
    g_codes.clear();
    PDRAGINFO info = DrgAllocDraginfo(1);
    // The message is sent, not posted, so it is fully handled before the drag info is freed.
    WinSendMsg(inst->itemMenu, DM_DROPHELP, info, nullptr);
    DrgFreeDraginfo(info);
    ASSERT_NE(inst->helpInstance, 0u);
    HWND window = PmQueryHelpWindow(inst->helpInstance);
    ASSERT_NE(window, 0u) << "the panel is shown";
    char text[2048] = "";
    WinQueryWindowText(WinWindowFromID(WinWindowFromID(window, FID_CLIENT), 100), sizeof text, text);
    // 21 is the length of "Dropping on a toolbar"; the rest of the panel's text is not compared.
    EXPECT_EQ(std::string(text).substr(0, 21), "Dropping on a toolbar") << text;
    EXPECT_TRUE(g_codes.empty()) << "the owner is not asked";
}

TEST_F(ToolbarHelp, HelpGoesToTheOwnerWhenTheStyleSaysSoAndAMissingLibraryShowsNothing) {
    ToolbarInstance *inst = Make(TBF_HELPTOOWNER);
    ASSERT_NE(inst, nullptr);
    g_codes.clear();
    tbm::ShowToolbarHelp(inst, tbm::kDropHelpPanel, TBMN_DROPHELP);
    EXPECT_EQ(g_codes, std::vector<USHORT>{TBMN_DROPHELP});
    // Handing help to the owner must not create the library's help instance as a side effect.
    EXPECT_EQ(inst->helpInstance, 0u);

    WinDestroyWindow(tb_);
    inst = Make(0);  // no TBMENUS.HLP in the help path
    tbm::ShowToolbarHelp(inst, tbm::kDropHelpPanel, TBMN_DROPHELP);
    EXPECT_EQ(inst->helpInstance, 0u);
    tbm::ShowToolbarHelp(inst, tbm::kDropHelpPanel, TBMN_DROPHELP);  // and again, quietly
    EXPECT_EQ(inst->helpInstance, 0u);
}

}  // namespace
