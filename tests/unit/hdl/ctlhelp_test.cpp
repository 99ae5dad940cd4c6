// The menu helpers on real menu windows: items added, checked and enabled by id, searches that
// do and do not descend into submenus, and conditional cascades; the list helpers on a real list
// box and the spin-button helpers on a real spin button.
#include <gtest/gtest.h>
#include <pm/dlg.h>
#include <pm/win.h>

#include "hdl/ctlhelp.h"
#include "support/winfixture.h"

namespace {

// Tries the menu, list box and spin button helpers on real windows and checks their effect with
// plain window messages. Each menu test starts from the same popup: item 501, a separator, and
// submenu 510 with items 511 and 512. Whether a helper searches the submenu is seen by passing it
// the outer menu with an inner id. The list and spin tests use the WinTest fixture and make their
// own windows.
class MenuHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Menus", 0, NULLHANDLE, 0, &client);
        menu = CtlMenuCreatePopup(frame, 500);
        ASSERT_NE(menu, NULLHANDLE);
        CtlMenuInsertItem(menu, 501, "~First");
        CtlMenuInsertSeparator(menu);
        sub = CtlMenuInsertSubmenu(menu, 510, "~More");
        ASSERT_NE(sub, NULLHANDLE);
        CtlMenuInsertItem(sub, 511, "Inner ~one");
        CtlMenuInsertItem(sub, 512, "Inner ~two");
    }
    // Takes things down in the reverse order of SetUp: windows first, then the queue they depend
    // on, then the anchor block.
    void TearDown() override {
        WinDestroyWindow(menu);
        WinDestroyWindow(frame);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    ULONG Attr(HWND m, ULONG id, USHORT mask) {
        // TRUE makes the query search submenus too, so inner items can be asked for through the
        // outer menu. The answer holds just the bits in mask.
        return SHORT1FROMMR(WinSendMsg(m, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(mask)));
    }
    HAB hab = 0;
    HMQ hmq = 0;
    HWND frame = 0, client = 0, menu = 0, sub = 0;
};

TEST_F(MenuHelpers, ItemsAreBuiltInOrderWithTheirSubmenu) {
    // Item 501, the separator and the submenu's own entry; the two inner items do not count.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0)), 3);
    MENUITEM item;
    ASSERT_TRUE(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(510, FALSE), MPFROMP(&item)));
    EXPECT_EQ(item.hwndSubMenu, sub);
    EXPECT_TRUE(item.afStyle & MIS_SUBMENU);
}

TEST_F(MenuHelpers, CheckedItemIsFoundInsideASubmenuButMenuHasItemLooksOnlyAtItsOwn) {
    EXPECT_EQ(CtlMenuQueryItemChecked(menu, 512), 0u);
    CtlMenuCheckItem(menu, 512);
    EXPECT_EQ(CtlMenuQueryItemChecked(menu, 512), 1u);
    // Item 512 was just found and checked through the same menu, so the difference lies in the
    // search: MenuHasItem does not go down into the submenu.
    EXPECT_FALSE(MenuHasItem(menu, 512));
    EXPECT_TRUE(MenuHasItem(menu, 501));
    CtlMenuUncheckItem(menu, 512);
    EXPECT_EQ(CtlMenuQueryItemChecked(menu, 512), 0u);
}

TEST_F(MenuHelpers, EnableAndUncheckAll) {
    CtlMenuEnableItem(menu, 511, FALSE);
    EXPECT_EQ(Attr(menu, 511, MIA_DISABLED), (ULONG)MIA_DISABLED);
    CtlMenuEnableItem(menu, 511, TRUE);
    EXPECT_EQ(Attr(menu, 511, MIA_DISABLED), 0u);
    CtlMenuCheckItem(sub, 511);
    CtlMenuCheckItem(sub, 512);
    EXPECT_EQ(MenuUncheckAll(sub), 0);
    // Both answers are unsigned, so the sum is 0 only if neither item is checked.
    EXPECT_EQ(CtlMenuQueryItemChecked(sub, 511) + CtlMenuQueryItemChecked(sub, 512), 0u);
}

TEST_F(MenuHelpers, CascadeMovesTheDefaultAndUnchecksTheOldOne) {
    ASSERT_TRUE(CtlMenuCascadeSubmenu(menu, 510, 511));
    // The conditional cascade style belongs to the submenu's window, not to the menu that holds
    // it.
    EXPECT_TRUE(WinQueryWindowULong(sub, QWL_STYLE) & MS_CONDITIONALCASCADE);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(sub, MM_QUERYDEFAULTITEMID, 0, 0)), 511);
    CtlMenuCheckItem(sub, 511); // the default shown checked
    ASSERT_TRUE(CtlMenuCascadeSubmenu(menu, 510, 512));
    // Making 512 the default must also remove the check mark from 511, or two items would look
    // chosen.
    EXPECT_EQ(CtlMenuQueryItemChecked(sub, 511), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(sub, MM_QUERYDEFAULTITEMID, 0, 0)), 512);
    EXPECT_FALSE(CtlMenuCascadeSubmenu(menu, 501, 511)); // no submenu
}

class ListAndSpinHelpers : public WinTest {};

TEST_F(ListAndSpinHelpers, ListHelpersFindItemsByHandle) {
    HWND list = WinCreateWindow(HWND_OBJECT, WC_LISTBOX, "", 0, 0, 0, 100, 100, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(list, NULLHANDLE);
    // The answer tells whether the handle was found: 0 on an empty list and for the unknown handle
    // 99.
    EXPECT_EQ(ListSelectByHandle(list, 7), 0u); // empty
    EXPECT_EQ(ListInsertWithHandle(list, "first", 5), 0);
    EXPECT_EQ(ListInsertWithHandle(list, "second", 7), 1);
    EXPECT_EQ(ListSelectByHandle(list, 7), 1u);
    // Asked of the list itself, because the 1 above means found and merely happens to equal the
    // item's index.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), 0)), 1);
    EXPECT_EQ(ListSelectByHandle(list, 99), 0u);
    WinDestroyWindow(list);
}

TEST_F(ListAndSpinHelpers, SpinHelpersReadTheValueTypedAndTheUpperLimit) {
    // The spin helpers take a parent window and a control id, so a bare frame serves as the
    // dialog.
    HWND dlg = WinCreateWindow(HWND_OBJECT, WC_FRAME, "", 0, 0, 0, 200, 100, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    HWND spin = WinCreateWindow(dlg, WC_SPINBUTTON, "", WS_VISIBLE | SPBS_MASTER | SPBS_NUMERICONLY, 10, 10, 80, 20, dlg,
                                HWND_TOP, 77, nullptr, nullptr);
    ASSERT_NE(spin, NULLHANDLE);
    // The upper limit goes first and the lower second, so the range is 1 to 255.
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(255), MPFROMLONG(1));
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(5), 0);
    EXPECT_EQ(SpinQueryValue(dlg, 77), 5);
    EXPECT_EQ(SpinQueryUpper(dlg, 77), 255);
    WinSetWindowText(spin, "42"); // typed text the spin button has not taken yet
    // The current value was last set to 5, so 42 can only come from the text in the field.
    EXPECT_EQ(SpinQueryValue(dlg, 77), 42);
    // Destroying the frame also destroys the spin button, its child.
    WinDestroyWindow(dlg);
}

} // namespace
