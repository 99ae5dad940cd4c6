// Our font dialog: choosing a family, style, size and emphasis gives a FATTRS sized for the
// point size, the FIXED point size and the family name; starting from a FATTRS keeps it;
// cancelling keeps the caller's record; and a picture.
#include <pm/stddlg.h>

#include <cstring>
#include <string>

#include "support/ctlinput.h"
#include "support/pictures.h"

using namespace ctlinput;

namespace {

// Selects a list item by its text, so tests do not depend on its index. A failed search gives a
// negative index, and the assertion then leaves only this function: the calling callback goes on
// and still closes the dialog. The selection is sent, so it has taken effect before the next
// control is touched.
void Pick(HWND dlg, ULONG id, const char *text) {
    HWND lb = WinWindowFromID(dlg, id);
    LONG i = LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), (MPARAM)text));
    ASSERT_GE(i, 0) << text;
    WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(i), MPFROMLONG(TRUE));
}

// The family buffer belongs to the caller and is written by the dialog, so it must outlive the
// WinFontDlg call. The size starts at 8 points; FATTRS fields other than the code page start at
// zero, which lets a test tell what the dialog filled in.
FONTDLG Record(char *family, USHORT cbFamily) {
    FONTDLG fd{};
    fd.cbSize = sizeof fd;
    fd.pszFamilyname = family;
    fd.usFamilyBufLen = cbFamily;
    fd.fl = FNTS_CENTER | FNTS_HELPBUTTON;
    fd.fxPointSize = MAKEFIXED(8, 0);
    fd.fAttrs.usCodePage = 437;
    fd.clrFore = CLR_BLACK;
    fd.clrBack = CLR_WHITE;
    return fd;
}

}  // namespace

using FontDialog = ControlTest;

TEST_F(FontDialog, TheChoiceComesBackAsFattrsAndPointSize) {
    Watchdog dog(20, "font dialog");
    WinScriptDialog(DID_FONT_DIALOG, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        Pick(dlg, DID_NAME, "Courier");
        Pick(dlg, DID_STYLE, "Bold");
        // Typed into the size field, replacing the 8 points from Record.
        WinSetDlgItemText(dlg, DID_SIZE, "12");
        WinSendDlgItemMsg(dlg, DID_UNDERSCORE, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        WinPostMsg(WinWindowFromID(dlg, DID_OK_BUTTON), BM_CLICK, nullptr, nullptr);
    }, nullptr, 1);
    // Starts as a different family, so finding "Courier" here afterwards proves the dialog wrote
    // the name back.
    char family[32] = "Helv";
    FONTDLG fd = Record(family, sizeof family);
    ASSERT_NE(WinFontDlg(HWND_DESKTOP, 0, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_STREQ(fd.fAttrs.szFacename, "Courier");
    EXPECT_STREQ(family, "Courier");
    EXPECT_EQ(fd.fAttrs.usRecordLength, sizeof(FATTRS));
    // Bold came from the style list and underscore from its check box, yet both end up in
    // fsSelection. Below they are reported apart: bold in flType, underscore in flStyle.
    EXPECT_EQ(fd.fAttrs.fsSelection, FATTR_SEL_BOLD | FATTR_SEL_UNDERSCORE);
    // Set by Record and not offered as a choice in the script, so it has to come through
    // unchanged.
    EXPECT_EQ(fd.fAttrs.usCodePage, 437);
    EXPECT_EQ(fd.fxPointSize, MAKEFIXED(12, 0));
    EXPECT_EQ(fd.flType, (ULONG)FTYPE_BOLD);
    EXPECT_EQ(fd.flStyle, (ULONG)FATTR_SEL_UNDERSCORE);
    // The record is sized for 12 points: taller than the same face at 8 points.
    EXPECT_GT(fd.fAttrs.lMaxBaselineExt, 12);
    EXPECT_GT(fd.fAttrs.lAveCharWidth, 0);
}

TEST_F(FontDialog, StartingFromAttributesKeepsThemAndCancelChangesNothing) {
    Watchdog dog(20, "font dialog init");
    static std::string shown;
    WinScriptDialog(DID_FONT_DIALOG, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        char buf[64] = "";
        HWND lb = WinWindowFromID(dlg, DID_NAME);
        LONG i = LONGFROMMR(WinSendMsg(lb, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr));
        WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), buf);
        shown = buf;
        WinQueryDlgItemText(dlg, DID_SIZE, sizeof buf, buf);
        shown += std::string("/") + buf;
        // Built as face, size and an optional suffix, here "Tms Rmn/14/strikeout". Italic is not
        // part of it and is checked only through fsSelection afterwards.
        shown += WinSendDlgItemMsg(dlg, DID_STRIKEOUT, BM_QUERYCHECK, nullptr, nullptr) ? "/strikeout" : "";
        // OK is pressed with nothing altered, so any difference in the returned record would come
        // from the dialog itself.
        WinPostMsg(WinWindowFromID(dlg, DID_OK_BUTTON), BM_CLICK, nullptr, nullptr);
    }, nullptr, 1);
    char family[32] = "";
    FONTDLG fd = Record(family, sizeof family);
    // Added with |= to keep the flags from Record. With it the dialog takes its starting face and
    // emphasis from fAttrs, so those fields are filled before the call.
    fd.fl |= FNTS_INITFROMFATTRS;
    std::strcpy(fd.fAttrs.szFacename, "Tms Rmn");
    fd.fAttrs.fsSelection = FATTR_SEL_ITALIC | FATTR_SEL_STRIKEOUT;
    fd.fxPointSize = MAKEFIXED(14, 0);
    ASSERT_NE(WinFontDlg(HWND_DESKTOP, 0, &fd), 0u);
    EXPECT_EQ(shown, "Tms Rmn/14/strikeout");
    EXPECT_STREQ(fd.fAttrs.szFacename, "Tms Rmn");
    EXPECT_EQ(fd.fAttrs.fsSelection, FATTR_SEL_ITALIC | FATTR_SEL_STRIKEOUT);
    EXPECT_EQ(fd.fxPointSize, MAKEFIXED(14, 0));
    // Cancel: the caller's record stays as it was.
    SCRIPTACTION cancel{SCRIPT_PRESS, DID_CANCEL_BUTTON, nullptr};
    // The first script was registered for one dialog, so the second call needs its own answer.
    WinScriptDialog(DID_FONT_DIALOG, nullptr, 1, &cancel, nullptr, nullptr, 1);
    // Taken after the first dialog has filled fd, so the comparison covers a complete record. The
    // copy shares the pszFamilyname pointer, so it would not reveal a change to the family buffer;
    // only fAttrs and the point size are compared.
    FONTDLG before = fd;
    WinFontDlg(HWND_DESKTOP, 0, &fd);
    EXPECT_EQ(fd.lReturn, DID_CANCEL);
    EXPECT_EQ(std::memcmp(&before.fAttrs, &fd.fAttrs, sizeof(FATTRS)), 0);
    EXPECT_EQ(before.fxPointSize, fd.fxPointSize);
}

TEST_F(FontDialog, PictureOfTheFontDialog) {
    Watchdog dog(20, "font dialog picture");
    // Failure until the callback replaces it, so a dialog that never opened is not counted as a
    // match.
    static ::testing::AssertionResult matched = ::testing::AssertionFailure();
    WinScriptDialog(DID_FONT_DIALOG, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        Pick(dlg, DID_NAME, "Helv");
        WinSetDlgItemText(dlg, DID_SIZE, "14");
        // Compared while the dialog is still up, after the family and size are set; the cancel
        // that follows only closes it.
        matched = MatchesReferenceWindow(dlg, "font_dialog");
        WinPostMsg(WinWindowFromID(dlg, DID_CANCEL_BUTTON), BM_CLICK, nullptr, nullptr);
    }, nullptr, 1);
    char family[32] = "Helv";
    FONTDLG fd = Record(family, sizeof family);
    fd.pszTitle = (PSZ) "Print Font";
    // Only the classic faces (our bitmap fonts), so the picture does not depend on the fonts
    // installed.
    fd.fl |= FNTS_INITFROMFATTRS | FNTS_BITMAPONLY;
    std::strcpy(fd.fAttrs.szFacename, "Helv");
    WinFontDlg(HWND_DESKTOP, 0, &fd);
    EXPECT_TRUE(matched);
}
