// Our font dialog (WinFontDlg): families from the font list (fontconfig's families and the
// classic face names), styles, point sizes, emphasis and a live sample; the result is a FATTRS
// sized for the chosen point size, the point size as FIXED and the family name.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <pm/stddlg.h>

#include "../gpi/gpiint.h"
#include "filedlgint.h"

namespace pmstd {

namespace {

// The index doubles as a pair of flags: 2 is bold and 1 is italic, so 3 is both. The tests "style
// >= 2" and "style % 2" elsewhere rely on this order.
const char *const kStyles[] = {"Normal", "Italic", "Bold", "Bold Italic"};
const std::string kClassic[] = {"Helv", "Tms Rmn", "Courier", "System Proportional", "System VIO", "System Monospaced"};

// One per open dialog. WinFontDlg allocates it and passes it as the creation parameter, and Init
// enters it in g_states. A modal dialog's state is deleted by WinFontDlg after its loop, a
// modeless one's by the WM_DESTROY handler.
struct FontState {
    PFONTDLG fd = nullptr;
    std::string family;
    int style = 0;  // index into kStyles
    LONG points = 10;
    ULONG emphasis = 0;  // FATTR_SEL_UNDERSCORE / STRIKEOUT / OUTLINE
    bool modeless = false;
    bool syncing = false;  // the size entry and the size list follow each other
};

// Guards the map only; the states it points to are used after the lock is released.
std::mutex g_lock;
std::map<HWND, FontState *> g_states;
PFNWP g_staticProc = nullptr;  // the sample's class procedure

// Returns null before Init has registered the dialog and after WM_DESTROY has removed it, so
// callers test the result.
FontState *StateOf(HWND hwnd) {
    std::lock_guard lk(g_lock);
    auto it = g_states.find(hwnd);
    return it == g_states.end() ? nullptr : it->second;
}

// The font string of the presentation parameters and GPI ("12.Helv.Bold.Underscore").
std::string FontString(const FontState *st) {
    // With 14 points, "Helv", style 3 and underscore this builds "14.Helv.Bold.Italic.Underscore".
    std::string s = std::to_string(st->points) + "." + st->family;
    if (st->style >= 2) s += ".Bold";
    if (st->style % 2) s += ".Italic";
    if (st->emphasis & FATTR_SEL_UNDERSCORE) s += ".Underscore";
    if (st->emphasis & FATTR_SEL_STRIKEOUT) s += ".Strikeout";
    if (st->emphasis & FATTR_SEL_OUTLINE) s += ".Outline";
    return s;
}

// Collects the distinct face names that pass the FNTS_ filters in fl, sorted without regard to
// case. It asks GPI twice, first for the number of fonts and then for their metrics.
std::vector<std::string> Families(ULONG fl) {
    std::vector<std::string> out;
    HPS hps = WinGetPS(HWND_DESKTOP);
    LONG want = 0;
    // With a request for zero fonts nothing is copied, and the return value, the number of fonts
    // not returned, is the total.
    LONG total = GpiQueryFonts(hps, QF_PUBLIC, nullptr, &want, sizeof(FONTMETRICS), nullptr);
    if (total > 0) {
        std::vector<FONTMETRICS> fm((size_t)total);
        want = total;
        GpiQueryFonts(hps, QF_PUBLIC, nullptr, &want, sizeof(FONTMETRICS), fm.data());
        // Runs to want, not total, because the call sets want to the number of metrics it
        // delivered.
        for (LONG i = 0; i < want; ++i) {
            bool fixed = fm[(size_t)i].fsType & FM_TYPE_FIXED;
            if ((fl & FNTS_FIXEDWIDTHONLY) && !fixed) continue;
            if ((fl & FNTS_PROPORTIONALONLY) && fixed) continue;
            std::string name = fm[(size_t)i].szFacename;
            // The classic face names stand for the system's bitmap fonts.
            bool classic = std::find(std::begin(kClassic), std::end(kClassic), name) != std::end(kClassic);
            if ((fl & FNTS_BITMAPONLY) && !classic) continue;
            if ((fl & FNTS_VECTORONLY) && classic) continue;
            // Several fonts can share one face name, for instance one entry for each size, and the
            // list shows the name once.
            if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        }
    }
    if (hps) WinReleasePS(hps);
    std::sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    // Reached when there are no fonts and also when the filters drop all of them, so the name list
    // is not left empty.
    if (out.empty()) out = {"Helv", "Courier", "Tms Rmn"};
    return out;
}

// Tries the exact spelling first and then ignores case, so "helv" can still find "Helv". Without a
// match the list keeps its present selection.
void SelectText(HWND lb, const std::string &text) {
    LONG i = LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), (MPARAM)text.c_str()));
    if (i < 0) i = LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(0, LIT_FIRST), (MPARAM)text.c_str()));
    if (i >= 0) {
        WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(i), MPFROMLONG(TRUE));
        // Leaves up to two rows of context above the selection: item 5 puts item 3 at the top,
        // item 1 puts item 0 there.
        WinSendMsg(lb, LM_SETTOPINDEX, MPFROMSHORT(std::max<LONG>(0, i - 2)), nullptr);
    }
}

// Returns an empty string when nothing is selected. The buffer bounds the text at 63 characters
// and the terminating zero.
std::string Selected(HWND lb) {
    LONG i = LONGFROMMR(WinSendMsg(lb, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr));
    if (i < 0) return {};
    char buf[64] = "";
    WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), buf);
    return buf;
}

// Replaces the sample static's procedure and paints from the parent dialog's FontState. The state
// is read at paint time, so changing a field and calling Refresh is enough to update the sample.
MRESULT SampleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    FontState *st = StateOf(WinQueryWindow(hwnd, QW_PARENT));
    if (msg == WM_PAINT && st) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        // A colour of 0 in the FONTDLG counts as not given and takes the default.
        LONG back = st->fd->clrBack ? st->fd->clrBack : CLR_WHITE;
        LONG fore = st->fd->clrFore ? st->fd->clrFore : CLR_BLACK;
        WinFillRect(hps, &r, back);
        WinDrawBorder(hps, &r, 1, 1, SYSCLR_BUTTONDARK, back, DB_STANDARD);
        pmgpi::SetPSFont(hps, FontString(st).c_str());
        const char *text = st->fd->pszPreview ? st->fd->pszPreview : "abcdABCD";
        RECTL t{r.xLeft + 2, r.yBottom + 2, r.xRight - 2, r.yTop - 2};
        WinDrawText(hps, -1, text, &t, fore, back, DT_CENTER | DT_VCENTER);
        WinEndPaint(hps);
        return nullptr;
    }
    // The static's own procedure, also after the dialog's state has gone (its destruction).
    return g_staticProc ? g_staticProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void Refresh(HWND hwnd) { WinInvalidateRect(WinWindowFromID(hwnd, DID_SAMPLE), nullptr, FALSE); }

// Fills the dialog from the caller's FONTDLG. The state is registered before the controls are
// filled, because their notifications arrive during the filling and WinDefFontDlgProc looks the
// state up for each one.
void Init(HWND hwnd, FontState *st) {
    PFONTDLG fd = st->fd;
    WinSetWindowPtr(hwnd, QWL_USER, fd);
    {
        // The inner block releases the lock before any message is sent. The handlers call StateOf,
        // which takes the same non-recursive mutex on this thread and would deadlock.
        std::lock_guard lk(g_lock);
        g_states[hwnd] = st;
    }
    WinSetWindowText(hwnd, fd->pszTitle ? fd->pszTitle : "Font");
    // Starting point: the attributes, else the family name and style words.
    st->points = fd->fxPointSize > 0 ? std::clamp<LONG>(fd->fxPointSize >> 16, 1, 999) : 10;
    if ((fd->fl & FNTS_INITFROMFATTRS) && fd->fAttrs.szFacename[0]) {
        // One byte longer than the field and zero-filled, so a face name that uses all FACESIZE
        // bytes still ends in a zero.
        char face[FACESIZE + 1] = "";
        std::memcpy(face, fd->fAttrs.szFacename, FACESIZE);
        st->family = face;
        USHORT sel = fd->fAttrs.fsSelection;
        st->style = ((sel & FATTR_SEL_BOLD) ? 2 : 0) + ((sel & FATTR_SEL_ITALIC) ? 1 : 0);
        st->emphasis = sel & (FATTR_SEL_UNDERSCORE | FATTR_SEL_STRIKEOUT | FATTR_SEL_OUTLINE);
    } else {
        st->family = fd->pszFamilyname && *fd->pszFamilyname ? fd->pszFamilyname : "Helv";
        st->style = ((fd->flType & FTYPE_BOLD) ? 2 : 0) + ((fd->flType & FTYPE_ITALIC) ? 1 : 0);
        st->emphasis = fd->flStyle & (FATTR_SEL_UNDERSCORE | FATTR_SEL_STRIKEOUT | FATTR_SEL_OUTLINE);
    }
    HWND names = WinWindowFromID(hwnd, DID_NAME);
    std::vector<std::string> families = Families(fd->fl);
    // A family that is not in the list, perhaps because a filter removed it, is put at the top so
    // that the caller's starting font can still be selected.
    if (std::none_of(families.begin(), families.end(), [&](const std::string &f) { return strcasecmp(f.c_str(), st->family.c_str()) == 0; }))
        families.insert(families.begin(), st->family);
    for (const std::string &f : families) WinSendMsg(names, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)f.c_str());
    HWND styles = WinWindowFromID(hwnd, DID_STYLE);
    for (const char *s : kStyles) WinSendMsg(styles, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)s);
    HWND sizes = WinWindowFromID(hwnd, DID_SIZE_LIST);
    std::istringstream list(fd->pszPtSizeList ? fd->pszPtSizeList : "8 9 10 11 12 14 16 18 20 24 32");
    // Sizes are split at white space, so the caller's list is a string such as "8 10 12".
    for (std::string s; list >> s;) WinSendMsg(sizes, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)s.c_str());
    // The size first: selecting in the lists reads every field back.
    FontState keep = *st;
    WinSetDlgItemText(hwnd, DID_SIZE, std::to_string(keep.points).c_str());
    SelectText(names, keep.family);
    WinSendMsg(styles, LM_SELECTITEM, MPFROMSHORT(keep.style), MPFROMLONG(TRUE));
    // A size that is not in the list, such as 13, selects nothing here and stays in the entry
    // field.
    SelectText(sizes, std::to_string(keep.points));
    // The selections above ran ReadFields through WM_CONTROL while the check boxes were still
    // clear, which sets the emphasis to 0. The saved values are put back before the boxes are set
    // from them.
    st->family = keep.family;
    st->style = keep.style;
    st->points = keep.points;
    st->emphasis = keep.emphasis;
    WinSendDlgItemMsg(hwnd, DID_OUTLINE, BM_SETCHECK, MPFROMSHORT((st->emphasis & FATTR_SEL_OUTLINE) ? 1 : 0), nullptr);
    WinSendDlgItemMsg(hwnd, DID_UNDERSCORE, BM_SETCHECK, MPFROMSHORT((st->emphasis & FATTR_SEL_UNDERSCORE) ? 1 : 0), nullptr);
    WinSendDlgItemMsg(hwnd, DID_STRIKEOUT, BM_SETCHECK, MPFROMSHORT((st->emphasis & FATTR_SEL_STRIKEOUT) ? 1 : 0), nullptr);
    HWND help = WinWindowFromID(hwnd, DID_HELP_BUTTON);
    // A custom template may have no Help button, hence the test of the handle.
    if (help && !(fd->fl & FNTS_HELPBUTTON)) WinShowWindow(help, FALSE);
    PFNWP old = WinSubclassWindow(WinWindowFromID(hwnd, DID_SAMPLE), SampleProc);
    // SampleProc must not be stored here, since it passes messages on to g_staticProc and would
    // then call itself without end.
    if (old && old != SampleProc) g_staticProc = old;
    WinSetFocus(HWND_DESKTOP, names);
}

// Reads the fields into the state; FALSE (and a beep) for a size that is not a number.
bool ReadFields(HWND hwnd, FontState *st) {
    std::string fam = Selected(WinWindowFromID(hwnd, DID_NAME));
    // With no selection in the list the previous family is kept; the style below is treated the
    // same way.
    if (!fam.empty()) st->family = fam;
    LONG s = LONGFROMMR(WinSendDlgItemMsg(hwnd, DID_STYLE, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr));
    if (s >= 0 && s < 4) st->style = (int)s;
    char buf[16] = "";
    WinQueryDlgItemText(hwnd, DID_SIZE, sizeof buf, buf);
    char *end = nullptr;
    long pt = std::strtol(buf, &end, 10);
    // The whole entry must be a number from 1 to 999: "12" passes, while "", "12pt", "0" and
    // "1000" are refused. By then family and style have been updated, but points and emphasis keep
    // their former values.
    if (end == buf || *end || pt < 1 || pt > 999) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        return false;
    }
    st->points = pt;
    // Rebuilt from nothing, so that a box the user has cleared loses its flag.
    st->emphasis = 0;
    if (WinSendDlgItemMsg(hwnd, DID_OUTLINE, BM_QUERYCHECK, nullptr, nullptr)) st->emphasis |= FATTR_SEL_OUTLINE;
    if (WinSendDlgItemMsg(hwnd, DID_UNDERSCORE, BM_QUERYCHECK, nullptr, nullptr)) st->emphasis |= FATTR_SEL_UNDERSCORE;
    if (WinSendDlgItemMsg(hwnd, DID_STRIKEOUT, BM_QUERYCHECK, nullptr, nullptr)) st->emphasis |= FATTR_SEL_STRIKEOUT;
    return true;
}

// Writes the choice back into the caller's FONTDLG. The OK handler calls it only after ReadFields
// has accepted the fields, so points is in range.
void Store(FontState *st) {
    PFONTDLG fd = st->fd;
    // Saved because the memset below clears the whole FATTRS, and the caller's code page has to
    // survive it.
    USHORT cp = fd->fAttrs.usCodePage;
    FATTRS &fa = fd->fAttrs;
    std::memset(&fa, 0, sizeof fa);
    fa.usRecordLength = sizeof(FATTRS);
    fa.fsSelection = (USHORT)(st->emphasis | (st->style >= 2 ? FATTR_SEL_BOLD : 0) | (st->style % 2 ? FATTR_SEL_ITALIC : 0));
    std::snprintf(fa.szFacename, FACESIZE, "%s", st->family.c_str());
    fa.usCodePage = cp;
    LONG ext = 0, ave = 0;
    // The metrics are asked for by size and family alone, such as "12.Helv", without the style
    // words.
    pmgpi::QueryFontNameSizeMetrics((std::to_string(st->points) + "." + st->family).c_str(), &ext, &ave);
    fa.lMaxBaselineExt = ext;
    fa.lAveCharWidth = ave;
    // The size is stored twice in different units: 12 points become 0x000C0000 as FIXED here and
    // 120 tenths of a point in sNominalPointSize.
    fd->fxPointSize = MAKEFIXED(st->points, 0);
    fd->sNominalPointSize = (SHORT)(st->points * 10);
    fd->flType = (st->style >= 2 ? FTYPE_BOLD : 0) | (st->style % 2 ? FTYPE_ITALIC : 0);
    fd->flStyle = st->emphasis;
    fd->usWeight = st->style >= 2 ? 7 : 5;
    fd->usWidth = 5;
    fd->lEmHeight = ext;
    // The name goes back only if the caller supplied a buffer and its length; a longer name is cut
    // to fit, with its terminating zero.
    if (fd->pszFamilyname && fd->usFamilyBufLen) {
        std::snprintf(fd->pszFamilyname, fd->usFamilyBufLen, "%s", st->family.c_str());
    }
    fd->lReturn = DID_OK;
    fd->lSRC = FNTS_SUCCESSFUL;
}

// Positions are in dialog units from the lower left corner, so a larger y is higher: the name list
// spans 86 to 176 and its label sits at 178. The order of the items is the tab order. Of the check
// boxes only Outline has WS_GROUP, and of the push buttons only OK, so each set forms one group
// for the arrow keys.
std::vector<BYTE> DefaultTemplate() {
    using It = TemplateBuilder::Item;
    constexpr USHORT kButton = 3, kStatic = 5, kEntry = 6, kList = 7;
    ULONG label = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER | DT_MNEMONIC;
    ULONG lb = WS_VISIBLE | WS_TABSTOP | WS_GROUP;
    TemplateBuilder b;
    return b.Build(It{1, "Font", FS_DLGBORDER | WS_SAVEBITS, 0, 0, 262, 200, DID_FONT_DIALOG},
                   {
                       It{kStatic, "~Name:", label, 8, 178, 120, 8, 320},
                       It{kList, "", lb, 8, 86, 124, 90, DID_NAME},
                       It{kStatic, "St~yle:", label, 140, 178, 60, 8, 321},
                       It{kList, "", lb, 140, 132, 66, 44, DID_STYLE},
                       It{kStatic, "Si~ze:", label, 214, 178, 40, 8, 322},
                       It{kEntry, "", WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_MARGIN, 216, 165, 36, 9, DID_SIZE},
                       It{kList, "", lb, 214, 86, 40, 76, DID_SIZE_LIST},
                       It{kStatic, "Emphasis", WS_VISIBLE | SS_GROUPBOX, 140, 86, 66, 44, 323},
                       It{kButton, "~Outline", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 146, 110, 56, 10, DID_OUTLINE},
                       It{kButton, "~Underline", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 146, 100, 56, 10, DID_UNDERSCORE},
                       It{kButton, "S~trikeout", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 146, 90, 56, 10, DID_STRIKEOUT},
                       It{kStatic, "Sample", WS_VISIBLE | SS_GROUPBOX, 8, 30, 246, 52, 324},
                       It{kStatic, "", WS_VISIBLE | SS_TEXT, 14, 34, 234, 38, DID_SAMPLE},
                       It{kButton, "~OK", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT, 8, 8, 50, 14, DID_OK_BUTTON},
                       It{kButton, "Cancel", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 64, 8, 50, 14, DID_CANCEL_BUTTON},
                       It{kButton, "Help", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_HELP, 120, 8, 50, 14, DID_HELP_BUTTON},
                   },
                   FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER);
}

}  // namespace

}  // namespace pmstd

using namespace pmstd;

extern "C" {

// Handles the standard behaviour, also for a caller's own dialog procedure, which has to pass its
// messages on to this one. WM_INITDLG in particular must arrive here, because that is where the
// state becomes known.
MRESULT WinDefFontDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    FontState *st = StateOf(hwnd);
    switch (msg) {
    case WM_INITDLG:
        // mp2 is the FontState given at creation. The test of st keeps a repeated WM_INITDLG from
        // filling the lists a second time.
        if (!st && mp2) Init(hwnd, (FontState *)mp2);
        // TRUE tells the dialog manager that the focus has been set, so it leaves it on the name
        // list.
        return (MRESULT)TRUE;
    case WM_DESTROY: {
        {
            // The entry goes before the state is freed, so that messages to the sample during the
            // rest of the destruction find no state and go to the static's own procedure.
            std::lock_guard lk(g_lock);
            g_states.erase(hwnd);
        }
        // A modal dialog's state is left alone here, because WinFontDlg deletes it after
        // destroying the window.
        if (st && st->modeless) delete st;
        break;
    }
    case WM_CONTROL: {
        if (!st) break;
        USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        // Picking 14 in the list writes "14" into the entry, which reports EN_CHANGE at once. With
        // syncing set, that nested notification does not select in the list again.
        if (!st->syncing && id == DID_SIZE_LIST && code == LN_SELECT) {
            std::string s = Selected(WinWindowFromID(hwnd, DID_SIZE_LIST));
            st->syncing = true;
            if (!s.empty()) WinSetDlgItemText(hwnd, DID_SIZE, s.c_str());
            st->syncing = false;
        }
        // The opposite direction: typing a size selects it in the list if it is there. The flag
        // stops the resulting LN_SELECT from rewriting the text while the user is typing.
        if (!st->syncing && id == DID_SIZE && code == EN_CHANGE) {
            char buf[16] = "";
            WinQueryDlgItemText(hwnd, DID_SIZE, sizeof buf, buf);
            st->syncing = true;
            SelectText(WinWindowFromID(hwnd, DID_SIZE_LIST), buf);
            st->syncing = false;
        }
        // The result of ReadFields is ignored on purpose of display: while the entry holds no
        // valid size, the sample is redrawn with the last valid one.
        if (((id == DID_NAME || id == DID_STYLE || id == DID_SIZE_LIST) && code == LN_SELECT) ||
            (id == DID_SIZE && code == EN_CHANGE) ||
            ((id == DID_OUTLINE || id == DID_UNDERSCORE || id == DID_STRIKEOUT) && code == BN_CLICKED)) {
            ReadFields(hwnd, st);
            Refresh(hwnd);
        }
        // A double click or Enter in these lists acts like the OK button. The command is posted,
        // so it runs after the list box has finished with its own message.
        if ((id == DID_NAME || id == DID_SIZE_LIST) && code == LN_ENTER)
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_OK_BUTTON), MPFROM2SHORT(CMDSRC_FONTDLG, 0));
        return nullptr;
    }
    case WM_COMMAND:
        if (!st) break;
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK_BUTTON:
            // A refused size leaves the dialog open and the caller's FONTDLG without a stored
            // result.
            if (!ReadFields(hwnd, st)) return nullptr;
            Store(st);
            WinDismissDlg(hwnd, DID_OK);
            return nullptr;
        case DID_CANCEL_BUTTON:
            // Cancel records only the return code; the font fields of the FONTDLG are not touched.
            st->fd->lReturn = DID_CANCEL;
            WinDismissDlg(hwnd, DID_CANCEL);
            return nullptr;
        }
        return nullptr;
    case WM_HELP:
        if (HWND owner = WinQueryWindow(hwnd, QW_OWNER)) return WinSendMsg(owner, WM_HELP, mp1, mp2);
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Runs the dialog modally, or returns it at once with FNTS_MODELESS. After a modal run the
// returned handle belongs to a window already destroyed and only signals success; the user's
// answer is in lReturn. A modeless caller must keep the FONTDLG alive as long as the window, since
// the state points to it.
HWND WinFontDlg(HWND hwndParent, HWND hwndOwner, PFONTDLG pfntd) {
    if (!pfntd) return 0;
    if (pfntd->cbSize < sizeof(FONTDLG)) {
        pfntd->lSRC = FNTS_ERR_INVALID_VERSION;
        return 0;
    }
    // Zero means no answer yet, and is tested again after the modal loop.
    pfntd->lReturn = 0;
    pfntd->lSRC = FNTS_SUCCESSFUL;
    auto *st = new FontState;
    st->fd = pfntd;
    PFNWP proc = pfntd->pfnDlgProc ? pfntd->pfnDlgProc : WinDefFontDlgProc;
    HWND dlg;
    if (pfntd->fl & FNTS_CUSTOM) {
        dlg = WinLoadDlg(hwndParent ? hwndParent : HWND_DESKTOP, hwndOwner, proc, pfntd->hMod, pfntd->usDlgId, st);
    } else {
        std::vector<BYTE> t = DefaultTemplate();
        dlg = pmwin::CreateDlgFromTemplate(hwndParent ? hwndParent : HWND_DESKTOP, hwndOwner, proc, t.data(), st,
                                           DID_FONT_DIALOG);
    }
    // A window without a registered state means that WM_INITDLG never reached WinDefFontDlgProc,
    // for example because a custom procedure kept it. This counts as a failure to create the
    // dialog.
    if (!dlg || !StateOf(dlg)) {
        if (dlg) WinDestroyWindow(dlg);
        pfntd->lSRC = (pfntd->fl & FNTS_CUSTOM) ? FNTS_ERR_DIALOG_LOAD_ERROR : FNTS_ERR_INVALID_DIALOG;
        // No double deletion follows from the WinDestroyWindow above, because modeless is still
        // false at this point.
        delete st;
        return 0;
    }
    if (pfntd->fl & FNTS_CENTER) CenterOver(dlg, hwndOwner);
    else if (pfntd->x || pfntd->y) WinSetWindowPos(dlg, 0, pfntd->x, pfntd->y, 0, 0, SWP_MOVE);
    if (pfntd->fl & FNTS_MODELESS) {
        // From here the window owns the state, and WM_DESTROY deletes it.
        st->modeless = true;
        WinShowWindow(dlg, TRUE);
        return dlg;
    }
    ULONG r = WinProcessDlg(dlg);
    // Fills in the answer if neither button handler recorded one, for example when a custom
    // procedure dismissed the dialog itself.
    if (pfntd->lReturn == 0) pfntd->lReturn = (LONG)(r == DID_OK ? DID_OK : DID_CANCEL);
    // The window goes first, because its WM_DESTROY handler still reads the state through st.
    WinDestroyWindow(dlg);
    delete st;
    return dlg;
}

}  // extern "C"
