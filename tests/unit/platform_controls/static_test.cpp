// Statics keep a handle and let the pointer through.
#include "ctltest.h"

namespace {

TEST_F(Controls, StaticKeepsAHandleAndLetsThePointerThrough) {
    HWND s = Make(WC_STATIC, "Label", SS_TEXT | DT_LEFT | DT_VCENTER, 10, 10, 100, 20, 40);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(s, WM_HITTEST, nullptr, nullptr)), HT_TRANSPARENT);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(s, WM_QUERYDLGCODE, nullptr, nullptr)), DLGC_STATIC);
    HWND bmp = Make(WC_STATIC, "", SS_BITMAP, 120, 10, 32, 32, 41);
    WinSendMsg(bmp, SM_SETHANDLE, (MPARAM)(uintptr_t)0x30010001u, nullptr);
    EXPECT_EQ((ULONG)(uintptr_t)WinSendMsg(bmp, SM_QUERYHANDLE, nullptr, nullptr), 0x30010001u);
    WinSendMsg(bmp, SM_SETHANDLE, nullptr, nullptr);  // no picture: paints the background only
    WinUpdateWindow(owner_);
}

}  // namespace
