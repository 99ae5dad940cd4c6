// Colours and fonts dropped on a toolbar: passed to the item menu, the buttons' pictures
// recoloured, the owner told, and the toolbar laid out again when the menu asks for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "support/winfixture.h"
#include "tbmenus/tbint.h"

namespace {

// Sets colours and fonts on a live toolbar and checks where each value ends up. SetUp writes a
// picture with a key-coloured frame, builds a one-button toolbar from a serialized template and
// then empties g_codes, so a test counts only the notifications its own calls cause. OwnerProc
// fills that list and Count reads it. CornerColour looks at a pel of the frame, which shows what
// the key colour was replaced by. PumpPending delivers queued messages, so the state before and
// after it tells immediate effects from postponed ones.
std::vector<USHORT> g_codes;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL) {
        // The control's id is in the low half of mp1 and the notification code in the high half.
        g_codes.push_back(SHORT2FROMMP(mp1));
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

constexpr ULONG kKey = 0xFF00FF, kItemBack = 0xE0E0E0;

// A 24-bit picture: a two-pel frame of the key colour around a red square.
void MakeKeyedBitmap(const std::string &name) {
    BITMAPINFOHEADER2 h{};
    h.cbFix = sizeof h;
    h.cx = h.cy = 12;
    h.cPlanes = 1;
    h.cBitCount = 24;
    // A row of 12 pels at 3 bytes is 36 bytes, already a multiple of 4, so the rows need no
    // padding.
    std::vector<BYTE> bits(12 * 36);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            ULONG c = (x < 2 || y < 2 || x >= 10 || y >= 10) ? kKey : 0xD02020;
            BYTE *p = &bits[y * 36 + x * 3];
            // 24-bit pels are stored blue first: 0xD02020 becomes the bytes 20 20 D0.
            p[0] = (BYTE)c, p[1] = (BYTE)(c >> 8), p[2] = (BYTE)(c >> 16);
        }
    struct {
        BITMAPINFOHEADER2 h;
        RGB2 t[1];
    } info{};
    info.h = h;
    HPS hps = WinGetPS(HWND_DESKTOP);
    HBITMAP hbm = GpiCreateBitmap(hps, &h, CBM_INIT, bits.data(), (PBITMAPINFO2)&info);
    WinReleasePS(hps);
    ASSERT_EQ(PmWriteBitmapFile(hbm, name.c_str(), 2), BMF_OK);
    GpiDeleteBitmap(hbm);
}

// The colour of a bitmap's lower left pel.
ULONG CornerColour(HBITMAP hbm) {
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{0, 0};
    HPS hps = GpiCreatePS(0, hdc, &sz, PU_PELS | GPIA_ASSOC);
    GpiSetBitmap(hps, hbm);
    struct {
        BITMAPINFOHEADER2 h;
        RGB2 t[256];
    } info{};
    info.h.cbFix = sizeof(BITMAPINFOHEADER2);
    info.h.cx = info.h.cy = 12;
    info.h.cPlanes = 1;
    info.h.cBitCount = 24;
    std::vector<BYTE> bits(12 * 36);
    GpiQueryBitmapBits(hps, 0, 12, bits.data(), (PBITMAPINFO2)&info);
    // The bitmap belongs to the caller and can be selected into only one presentation space at a
    // time, so it is released before this one goes.
    GpiSetBitmap(hps, 0);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
    return (ULONG)bits[0] | (ULONG)bits[1] << 8 | (ULONG)bits[2] << 16;
}

class ToolbarPresParams : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        WinRegisterClass(hab_, "TbPpOwner", OwnerProc, 0, 0);
        owner_ = WinCreateWindow(HWND_DESKTOP, "TbPpOwner", "", WS_VISIBLE, 0, 0, 400, 100, 0, HWND_TOP, 1, nullptr,
                                 nullptr);
        ASSERT_NE(owner_, 0u);
        MakeKeyedBitmap((dir_.path() / "keyed.bmp").string());
        tbm::Template t;
        tbm::TemplateItem it;
        it.id = 1;
        it.style = MIS_TEXT;
        // The fields are separated by tabs: an empty first one, the title, the picture's file
        // name, the action and two empty ones.
        it.text = "\tOpen\tkeyed.bmp\tCmd: Open\t\t";
        t.menu.items.push_back(it);
        std::vector<BYTE> bytes;
        ASSERT_TRUE(tbm::SerializeTemplate(t, bytes));
        TBMInfo info{};
        info.cb = sizeof info;
        info.style = TBF_KEYCOLOR | TBF_BUBBLEHELP;
        info.keyColor = kKey;
        info.backgroundColor = 0xCCCCCC;
        info.itemBackgroundColor = kItemBack;
        // The path is kept in a member, so the pointer given to the toolbar stays valid as long as
        // the fixture.
        path_ = dir_.path().string();
        info.bitmapPath = path_.data();
        tb_ = CreateToolbarFromTemplate(hab_, owner_, owner_, TBS_HORIZONTAL | WS_VISIBLE, 0, 0, 300, 0, HWND_TOP, 9,
                                        bytes.data(), (ULONG)bytes.size(), &info, nullptr);
        ASSERT_NE(tb_, 0u);
        inst_ = tbm::InstanceOf(tb_);
        // Messages left over from creation are delivered first, then their codes are dropped.
        PumpPending();
        g_codes.clear();
    }
    void TearDown() override {
        // The toolbar is a child of the owner window and would go down with it, so it is destroyed
        // first, while its handle is still valid.
        WinDestroyWindow(tb_);
        WinDestroyWindow(owner_);
        WinTest::TearDown();
    }
    // Asks the toolbar anew on each call, so a test sees the record and picture as they are after
    // a change. The item's hItem holds the pointer to the record; a null result means the toolbar
    // has no item 1.
    const TBMItem *Button() {
        MENUITEM mi{};
        if (!WinSendMsg(tb_, MM_QUERYITEM, MPFROM2SHORT(1, FALSE), &mi)) return nullptr;
        return reinterpret_cast<const TBMItem *>(mi.hItem);
    }
    // Without QPF_NOINHERIT a value set on an owner window would count as the toolbar's own.
    static bool Has(HWND hwnd, ULONG id) {
        BYTE b[64];
        ULONG found = 0;
        return WinQueryPresParam(hwnd, id, 0, &found, sizeof b, b, QPF_NOINHERIT) != 0;
    }
    LONG Height() {
        SWP swp{};
        WinQueryWindowPos(tb_, &swp);
        return swp.cy;
    }
    size_t Count(USHORT code) const { return (size_t)std::count(g_codes.begin(), g_codes.end(), code); }

    ScopedTempDir dir_;
    std::string path_;
    HWND owner_ = 0, tb_ = 0;
    ToolbarInstance *inst_ = nullptr;
};

TEST_F(ToolbarPresParams, AColourDroppedOnTheToolbarBecomesTheButtonBackgroundAndRecoloursThePicture) {
    ASSERT_NE(Button(), nullptr);
    EXPECT_EQ(CornerColour(Button()->hbm), kItemBack);
    ULONG blue = 0x3060A0;
    ASSERT_TRUE(WinSetPresParam(tb_, PP_BACKGROUNDCOLOR, sizeof blue, &blue));
    EXPECT_FALSE(Has(tb_, PP_BACKGROUNDCOLOR)) << "the toolbar keeps none of its own";
    ULONG menuColour = 0, found = 0;
    EXPECT_EQ(WinQueryPresParam(inst_->itemMenu, PP_MENUBACKGROUNDCOLOR, 0, &found, sizeof menuColour, &menuColour,
                                QPF_NOINHERIT),
              sizeof menuColour);
    EXPECT_EQ(menuColour, blue);
    EXPECT_EQ(inst_->itemBackgroundColor, blue);
    EXPECT_EQ(CornerColour(Button()->hbm), blue) << "the key colour follows the new background";
    EXPECT_EQ(Count(TBMN_COLORCHANGED), 1u);
    ULONG bg = 0, itemBg = 0;
    ASSERT_TRUE(WinSendMsg(tb_, TBMM_GETCOLORS, &bg, &itemBg));
    EXPECT_EQ(itemBg, blue);
    EXPECT_EQ(bg, 0xCCCCCCu);

    // On the client the colour is the toolbar's own background.
    g_codes.clear();
    ULONG grey = 0x808080;
    WinSetPresParam(inst_->client, PP_BACKGROUNDCOLOR, sizeof grey, &grey);
    ASSERT_TRUE(WinSendMsg(tb_, TBMM_GETCOLORS, &bg, &itemBg));
    EXPECT_EQ(bg, grey);
    EXPECT_EQ(itemBg, blue);
    EXPECT_EQ(Count(TBMN_COLORCHANGED), 1u);
}

TEST_F(ToolbarPresParams, AFontDroppedOnTheToolbarIsKeptAndLaysTheToolbarOutWhenTheMenuAsks) {
    LONG before = Height();
    const char font[] = "24.Helv";
    ASSERT_TRUE(WinSetPresParam(tb_, PP_FONTNAMESIZE, sizeof font, (PVOID)font));
    EXPECT_FALSE(Has(tb_, PP_FONTNAMESIZE));
    char kept[32] = "";
    ASSERT_TRUE(WinSendMsg(tb_, TBMM_GETFONTNAME, kept, MPFROMLONG(sizeof kept)));
    EXPECT_STREQ(kept, font);
    EXPECT_EQ(Count(TBMN_FONTCHANGED), 1u);
    ASSERT_NE(inst_->bubble, 0u);
    char bubbleFont[32] = "";
    ULONG found = 0;
    WinQueryPresParam(inst_->bubble, PP_FONTNAMESIZE, 0, &found, sizeof bubbleFont, bubbleFont, QPF_NOINHERIT);
    EXPECT_STREQ(bubbleFont, font);
    EXPECT_TRUE(inst_->layoutPending);
    EXPECT_EQ(Height(), before) << "not before the menu asks its owner to update the frame";
    PumpPending();
    EXPECT_FALSE(inst_->layoutPending);
    EXPECT_GT(Height(), before) << "the larger titles make the buttons taller";

    // Setting the kept font again on a re-layout is no change to tell.
    g_codes.clear();
    WinSendMsg(tb_, TBMM_RELAYOUT, 0, 0);
    PumpPending();
    EXPECT_EQ(Count(TBMN_FONTCHANGED), 0u);
}

}  // namespace
