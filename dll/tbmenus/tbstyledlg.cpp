// The toolbar's style dialog ("C~hange style..." of the context menu): bubble help and its times,
// texts, frames, fixed cell size and what happens to lines and columns that do not fit.
#include <algorithm>
#include <cstdlib>

#include "msgbox/msgbox.h"
#include "tbint.h"

namespace tbm {

namespace {

// Ids of the controls in the dialog template, which must use the same numbers. Some equal ids of
// the string table, which does no harm because window ids and string ids are looked up separately.
enum : USHORT {
    kAutoSize = 3135, kWidth = 3136, kHeight = 3137, kHelp = 3138, kOk = 3139, kCancel = 3140, kWidthText = 3141,
    kHeightText = 3142, kShowText = 3143, kFramed = 3144, kIgnore = 3145, kOr = 3146, kAnd = 3147, kLostText = 3148,
    kBubble = 3181, kDelay = 3182, kRead = 3183, kDelayText = 3184, kReadText = 3185, kMsecText = 3186,
};
constexpr ULONG kStyleHelpPanel = 3115;
// Applied only when the dialog is confirmed, so an empty width field, read as 0, ends up as 4 and
// an empty height field as 10.
constexpr LONG kMinCellWidth = 4, kMinCellHeight = 10;

bool Checked(HWND dlg, USHORT id) { return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0)) != 0; }
void Check(HWND dlg, USHORT id, bool on) { WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), 0); }
void EnableAll(HWND dlg, std::initializer_list<USHORT> ids, bool on) {
    for (USHORT id : ids) WinEnableWindow(WinWindowFromID(dlg, id), on);
}
// The choices for lines and columns that do not fit are greyed together with the sizes, but they
// keep their check marks and are still read on OK.
void EnableSizeFields(HWND dlg, bool on) {
    EnableAll(dlg, {kWidth, kHeight, kWidthText, kHeightText, kLostText, kIgnore, kOr, kAnd}, on);
}
void EnableBubbleFields(HWND dlg, bool on) { EnableAll(dlg, {kDelay, kRead, kDelayText, kReadText, kMsecText}, on); }

// Gives 0 to 0x7FFF, so the result fits a SHORT. "12ab" reads as 12; an empty field, "abc" and
// "-5" read as 0; "99999" is cut to 32767.
LONG FieldNumber(HWND dlg, USHORT id) {
    char text[16] = "";
    WinQueryDlgItemText(dlg, id, sizeof text, text);
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || v < 0) return 0;
    return v > 0x7FFF ? 0x7FFF : (LONG)v;
}

// The size of a button for the width and height fields when the toolbar sizes its cells itself.
void ButtonSize(ToolbarInstance *inst, LONG &cx, LONG &cy) {
    // Stored cell size first: it stands if no item is found or its rectangle cannot be had.
    cx = inst->cellWidth;
    cy = inst->cellHeight;
    USHORT id = inst->contextItem;
    // Without a context item the one at position 1 is measured, the second, since positions count
    // from 0.
    if (!id) {
        id = SHORT1FROMMR(WinSendMsg(inst->itemMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(1), 0));
        if (id == (USHORT)MIT_ERROR) return;
    }
    RECTL r{};
    if (WinSendMsg(inst->itemMenu, MM_QUERYITEMRECT, MPFROM2SHORT(id, TRUE), &r)) {
        cx = r.xRight - r.xLeft;
        // Presentation Manager's y axis points up, so the height is top minus bottom.
        cy = r.yTop - r.yBottom;
    }
}

}  // namespace

void InitToolbarStyleDlg(HWND dlg, ToolbarInstance *inst) {
    bool fixed = inst->style & TBF_FIXEDSIZE, bubble = inst->style & TBF_BUBBLEHELP;
    LONG cx = inst->cellWidth, cy = inst->cellHeight;
    if (!fixed) ButtonSize(inst, cx, cy);
    WinSendDlgItemMsg(dlg, kWidth, EM_SETTEXTLIMIT, MPFROMSHORT(5), 0);
    WinSendDlgItemMsg(dlg, kHeight, EM_SETTEXTLIMIT, MPFROMSHORT(5), 0);
    WinSendDlgItemMsg(dlg, kDelay, EM_SETTEXTLIMIT, MPFROMSHORT(5), 0);
    WinSendDlgItemMsg(dlg, kRead, EM_SETTEXTLIMIT, MPFROMSHORT(5), 0);
    WinSetDlgItemShort(dlg, kWidth, (USHORT)cx, FALSE);
    WinSetDlgItemShort(dlg, kHeight, (USHORT)cy, FALSE);
    // Capped before the cast, as a USHORT would turn 70000 into 4464. The cap is also the highest
    // number FieldNumber returns.
    WinSetDlgItemShort(dlg, kDelay, (USHORT)(inst->bubbleDelay > 0x7FFF ? 0x7FFF : inst->bubbleDelay), FALSE);
    WinSetDlgItemShort(dlg, kRead, (USHORT)(inst->bubbleReadTime > 0x7FFF ? 0x7FFF : inst->bubbleReadTime), FALSE);
    Check(dlg, kBubble, bubble);
    Check(dlg, kAutoSize, !fixed);
    Check(dlg, kShowText, !(inst->style & TBF_NOTEXT));
    Check(dlg, kFramed, inst->style & TBF_FRAMED);
    // TBF_SHRINKOR counts only together with TBF_SHRINKMERGE, so exactly one of the three buttons
    // is set whatever the two bits are.
    bool merge = inst->style & TBF_SHRINKMERGE, orMerge = inst->style & TBF_SHRINKOR;
    Check(dlg, kIgnore, !merge);
    Check(dlg, kOr, merge && orMerge);
    Check(dlg, kAnd, merge && !orMerge);
    EnableSizeFields(dlg, fixed);
    EnableBubbleFields(dlg, bubble);
}

// Collects the new style in a local copy and sends it to the toolbar with the cell size in one
// message; only the bubble times go straight into the instance. The owner is notified after the
// toolbar has got the style, and the layout follows.
void ApplyToolbarStyleDlg(HWND dlg, ToolbarInstance *inst) {
    ULONG style = inst->style;
    LONG cx = inst->cellWidth, cy = inst->cellHeight;
    // With automatic sizing the number fields are not read, and the stored cell size is sent back
    // as it was.
    if (Checked(dlg, kAutoSize)) {
        style &= ~TBF_FIXEDSIZE;
    } else {
        style |= TBF_FIXEDSIZE;
        cx = std::max(FieldNumber(dlg, kWidth), kMinCellWidth);
        cy = std::max(FieldNumber(dlg, kHeight), kMinCellHeight);
    }
    // With bubble help off the old times stay, ready for when it is switched on again.
    if (Checked(dlg, kBubble)) {
        style |= TBF_BUBBLEHELP;
        inst->bubbleDelay = (ULONG)FieldNumber(dlg, kDelay);
        inst->bubbleReadTime = (ULONG)FieldNumber(dlg, kRead);
    } else {
        style &= ~TBF_BUBBLEHELP;
    }
    style = Checked(dlg, kShowText) ? style & ~TBF_NOTEXT : style | TBF_NOTEXT;
    style = Checked(dlg, kFramed) ? style | TBF_FRAMED : style & ~TBF_FRAMED;
    // Two bits hold three choices: "ignore" clears the merge bit, "or" sets both bits, "and" sets
    // the merge bit alone.
    style = Checked(dlg, kIgnore) ? style & ~TBF_SHRINKMERGE : style | TBF_SHRINKMERGE;
    style = Checked(dlg, kOr) ? style | TBF_SHRINKOR : style & ~TBF_SHRINKOR;
    WinSendMsg(inst->toolbar, TBMM_APPLYSTYLE, MPFROMLONG(style), MPFROM2SHORT((SHORT)cx, (SHORT)cy));
    Notify(inst, TBMN_STYLECHANGED, MPFROMLONG(style));
    RelayoutToolbar(inst, false);
}

MRESULT ToolbarStyleDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto *inst = static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        // The instance arrives only with this message, as the last argument of WinDlgBox, so it is
        // kept in the window words for the later ones.
        inst = static_cast<ToolbarInstance *>(mp2);
        WinSetWindowPtr(hwnd, QWL_USER, inst);
        InitToolbarStyleDlg(hwnd, inst);
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return 0;
    case WM_CONTROL:
        // A quick second click can come as BN_DBLCLICKED; the fields must follow the box then too.
        if (SHORT2FROMMP(mp1) == BN_CLICKED || SHORT2FROMMP(mp1) == BN_DBLCLICKED) {
            if (SHORT1FROMMP(mp1) == kAutoSize) EnableSizeFields(hwnd, !Checked(hwnd, kAutoSize));
            if (SHORT1FROMMP(mp1) == kBubble) EnableBubbleFields(hwnd, Checked(hwnd, kBubble));
        }
        return 0;
    case WM_COMMAND:
        // No command reaches WinDefDlgProc, which would dismiss the dialog; that keeps it open
        // after Help.
        switch (SHORT1FROMMP(mp1)) {
        case kOk:
            // Must come before the dismissal, while the controls can still be read.
            if (inst) ApplyToolbarStyleDlg(hwnd, inst);
            WinDismissDlg(hwnd, 1);
            return 0;
        case kCancel:
        case DID_CANCEL:
            WinDismissDlg(hwnd, 0);
            return 0;
        case kHelp:
            DisplayHelp(kStyleHelpPanel);
            return 0;
        default:
            return 0;
        }
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Returns 1 after OK and 0 after Cancel. WinDlgBox runs its own message loop until the dialog is
// dismissed, so dialogOwner is set for just that time.
ULONG RunToolbarStyleDlg(ToolbarInstance *inst) {
    inst->dialogOwner = inst->toolbar;
    ULONG rc = WinDlgBox(HWND_DESKTOP, inst->toolbar, ToolbarStyleDlgProc, inst->hmodResources, kStyleDialogId, inst);
    inst->dialogOwner = 0;
    return rc;
}

}  // namespace tbm
