// The spin button: numeric limits and values, arrays of strings, the three ways of asking for
// the value (SPBQ_*), text limits and padding, and what the keyboard and the arrow buttons do,
// with the notifications the owner hears.
#include "ctltest.h"

namespace {

constexpr ULONG kSpin = 70;

class SpinButton : public CtlTest {
  protected:
    HWND Make(ULONG style = SPBS_MASTER, PSPBCDATA cd = nullptr) {
        return WinCreateWindow(owner_, WC_SPINBUTTON, "", WS_VISIBLE | style, 20, 40, 90, 22, owner_, HWND_TOP, kSpin,
                               cd, nullptr);
    }
    std::string Text(HWND h) {
        char buf[64];
        WinQueryWindowText(h, sizeof buf, buf);
        return buf;
    }
    std::vector<USHORT> Codes() {
        std::vector<USHORT> out;
        for (auto &e : g_rec.Of(WM_CONTROL))
            if ((e.p1 & 0xffff) == kSpin) out.push_back((USHORT)(e.p1 >> 16));
        return out;
    }
    static LONG Value(HWND spin, USHORT how = SPBQ_DONOTUPDATE, BOOL *valid = nullptr) {
        LONG v = -999;
        BOOL ok = WinSendMsg(spin, SPBM_QUERYVALUE, &v, MPFROM2SHORT(0, how)) != nullptr;
        if (valid) *valid = ok;
        return v;
    }
};

}  // namespace

TEST_F(SpinButton, NumericValuesStayWithinTheLimitsAndSpinningWrapsRound) {
    SPBCDATA cd{sizeof(SPBCDATA), 5, 1, 99, 0, nullptr};
    HWND spin = Make(SPBS_MASTER | SPBS_NUMERICONLY, &cd);
    ASSERT_NE(spin, 0u);
    EXPECT_EQ(Value(spin), 1);  // starts at the lower limit of its control data
    EXPECT_EQ(Text(spin), "1");
    ASSERT_TRUE(WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(10), MPFROMLONG(1)));
    LONG hi = 0, lo = 0;
    WinSendMsg(spin, SPBM_QUERYLIMITS, &hi, &lo);
    EXPECT_EQ(hi, 10);
    EXPECT_EQ(lo, 1);
    EXPECT_TRUE(WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(5), nullptr));
    EXPECT_EQ(Text(spin), "5");
    // A value past a limit is refused with the nearest limit shown.
    EXPECT_FALSE(WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(40), nullptr));
    EXPECT_EQ(Value(spin), 10);
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(8), nullptr);
    WinSendMsg(spin, SPBM_SPINUP, MPFROMLONG(5), nullptr);  // 8 + 5 wraps past 10 to 3
    EXPECT_EQ(Value(spin), 3);
    WinSendMsg(spin, SPBM_SPINDOWN, MPFROMLONG(3), nullptr);  // 3 - 3 wraps past 1 to 10
    EXPECT_EQ(Value(spin), 10);
    // New limits bring the value inside them; overriding limits leaves it alone.
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(6), MPFROMLONG(2));
    EXPECT_EQ(Text(spin), "6");
    WinSendMsg(spin, SPBM_OVERRIDESETLIMITS, MPFROMLONG(4), MPFROMLONG(3));
    EXPECT_EQ(Text(spin), "6");
    EXPECT_FALSE(WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(1), MPFROMLONG(5)));  // upper below lower
}

TEST_F(SpinButton, QueryTakesTheTypedTextAsEachUpdateRuleSays) {
    struct Case {
        const char *typed;
        USHORT how;
        BOOL valid;
        LONG value;
        const char *shown;
    } cases[] = {
        {"7", SPBQ_UPDATEIFVALID, TRUE, 7, "7"},
        {" 7 ", SPBQ_ALWAYSUPDATE, TRUE, 7, "7"},
        {"7", SPBQ_DONOTUPDATE, TRUE, 5, "7"},
        {"42", SPBQ_UPDATEIFVALID, FALSE, 5, "42"},
        {"42", SPBQ_ALWAYSUPDATE, FALSE, 10, "10"},  // the nearest limit
        {"-3", SPBQ_ALWAYSUPDATE, FALSE, 1, "1"},
        {"abc", SPBQ_ALWAYSUPDATE, FALSE, 1, "1"},
        {"", SPBQ_UPDATEIFVALID, FALSE, 5, ""},
        {"9x", SPBQ_DONOTUPDATE, FALSE, 5, "9x"},
    };
    HWND spin = Make();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + std::to_string(c.how));
        WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(10), MPFROMLONG(1));
        WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(5), nullptr);
        WinSetWindowText(spin, c.typed);
        BOOL valid;
        EXPECT_EQ(Value(spin, c.how, &valid), c.value);
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(Text(spin), c.shown);
    }
    // The text form copies what the field shows, cut to the buffer.
    WinSetWindowText(spin, "8");
    char buf[4] = "???";
    WinSendMsg(spin, SPBM_QUERYVALUE, buf, MPFROM2SHORT(sizeof buf, SPBQ_ALWAYSUPDATE));
    EXPECT_STREQ(buf, "8");
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(65535), MPFROMLONG(0));
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(12345), nullptr);
    WinSendMsg(spin, SPBM_QUERYVALUE, buf, MPFROM2SHORT(sizeof buf, SPBQ_DONOTUPDATE));
    EXPECT_STREQ(buf, "123");
}

TEST_F(SpinButton, ArraysSpinThroughTheirStringsAndTypedTextPicksAnItem) {
    HWND spin = Make(SPBS_MASTER | SPBS_READONLY);
    const char *items[] = {"Low", "Medium", "High"};
    ASSERT_TRUE(WinSendMsg(spin, SPBM_SETARRAY, (MPARAM)items, MPFROMLONG(3)));
    EXPECT_EQ(Text(spin), "Low");
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(1), nullptr);
    EXPECT_EQ(Text(spin), "Medium");
    EXPECT_EQ(Value(spin), 1);
    LONG hi = -1, lo = -1;
    WinSendMsg(spin, SPBM_QUERYLIMITS, &hi, &lo);
    EXPECT_EQ(hi, 2);
    EXPECT_EQ(lo, 0);
    WinSendMsg(spin, SPBM_SPINUP, MPFROMLONG(2), nullptr);
    EXPECT_EQ(Text(spin), "Low");
    // A typed item (any case) is valid; any other text is not and leaves the index.
    WinSetWindowText(spin, "hIgH");
    BOOL valid;
    EXPECT_EQ(Value(spin, SPBQ_ALWAYSUPDATE, &valid), 2);
    EXPECT_TRUE(valid);
    EXPECT_EQ(Text(spin), "High");
    WinSetWindowText(spin, "Extreme");
    EXPECT_EQ(Value(spin, SPBQ_UPDATEIFVALID, &valid), 2);
    EXPECT_FALSE(valid);
    // In a read-only array a letter moves to the next item starting with it.
    WinSetFocus(HWND_DESKTOP, spin);
    Char('m');
    PumpPending();
    EXPECT_EQ(Text(spin), "Medium");
    // Back to numbers with limits: the index stays as the value.
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(3), MPFROMLONG(0));
    EXPECT_EQ(Text(spin), "1");
    WinSendMsg(spin, SPBM_SPINUP, MPFROMLONG(1), nullptr);
    EXPECT_EQ(Text(spin), "2");
}

TEST_F(SpinButton, TextLimitAndPaddingWithZeros) {
    HWND spin = Make(SPBS_MASTER | SPBS_PADWITHZEROS);
    WinSendMsg(spin, SPBM_SETTEXTLIMIT, MPFROMSHORT(4), nullptr);
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(9999), MPFROMLONG(0));
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(7), nullptr);
    EXPECT_EQ(Text(spin), "0007");
    WinSetFocus(HWND_DESKTOP, spin);
    Key(VK_END);
    for (char c : std::string("123")) Char(c);
    PumpPending();
    EXPECT_EQ(Text(spin), "0007");  // the field is full at four characters
}

TEST_F(SpinButton, KeysSpinAndTellTheOwnerAndNumericOnlyRefusesLetters) {
    HWND spin = Make(SPBS_MASTER | SPBS_NUMERICONLY);
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(20), MPFROMLONG(0));
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(4), nullptr);
    g_rec.events.clear();
    WinSetFocus(HWND_DESKTOP, spin);
    EXPECT_EQ(Codes(), (std::vector<USHORT>{SPBN_SETFOCUS}));
    g_rec.events.clear();
    Key(VK_UP);
    Key(VK_UP);
    Key(VK_UP, 0, KC_KEYUP);
    Key(VK_DOWN);
    PumpPending();
    EXPECT_EQ(Value(spin), 5);
    EXPECT_EQ(Codes(), (std::vector<USHORT>{SPBN_UPARROW, SPBN_CHANGE, SPBN_UPARROW, SPBN_CHANGE, SPBN_ENDSPIN,
                                             SPBN_DOWNARROW, SPBN_CHANGE}));
    // Typing: digits go in (and tell the owner), letters are refused; spinning starts from
    // the typed number.
    WinSetWindowText(spin, "");
    g_rec.events.clear();
    for (char c : std::string("1x2")) Char(c);
    PumpPending();
    EXPECT_EQ(Text(spin), "12");
    EXPECT_EQ(Codes(), (std::vector<USHORT>{SPBN_CHANGE, SPBN_CHANGE}));
    Key(VK_UP);
    PumpPending();
    EXPECT_EQ(Text(spin), "13");
    // Programs setting values hear nothing back.
    g_rec.events.clear();
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(9), nullptr);
    EXPECT_TRUE(Codes().empty());
    WinSetFocus(HWND_DESKTOP, owner_);
    EXPECT_EQ(Codes(), (std::vector<USHORT>{SPBN_KILLFOCUS}));
}

TEST_F(SpinButton, HeldArrowRepeatsUntilReleasedAndEndsTheSpin) {
    Watchdog dog(20, "spin arrow repeat");
    HWND spin = Make();
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(1000), MPFROMLONG(0));
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(10), nullptr);
    SWP sp;
    WinQueryWindowPos(spin, &sp);
    POINTL up{sp.cx - 4, sp.cy - 4}, down{sp.cx - 4, 4};
    WinMapWindowPoints(spin, HWND_DESKTOP, &up, 1);
    WinMapWindowPoints(spin, HWND_DESKTOP, &down, 1);
    g_rec.events.clear();
    WinInjectMouse(WM_BUTTON1DOWN, up.x, up.y, 0);
    // The press itself steps once; on a slow run the repeat may already be due behind it.
    PumpUntil([&] { return Value(spin) != 10; });
    EXPECT_EQ(Value(spin), 11);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinQueryWindow(spin, QW_TOP));  // the field took the focus
    // Held, the arrow goes on by itself.
    PumpUntil([&] { return Value(spin) >= 14; });
    WinInjectMouse(WM_BUTTON1UP, up.x, up.y, 0);
    PumpPending();
    LONG after = Value(spin);
    auto codes = Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), SPBN_ENDSPIN);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), (USHORT)SPBN_UPARROW), after - 10);
    // Released, it stops: a click on the down arrow is one step down.
    WinInjectMouse(WM_BUTTON1DOWN, down.x, down.y, 0);
    PumpPending();
    WinInjectMouse(WM_BUTTON1UP, down.x, down.y, 0);
    PumpPending();
    EXPECT_EQ(Value(spin), after - 1);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
}
