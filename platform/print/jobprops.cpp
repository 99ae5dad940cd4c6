// The job-properties dialog of our printer driver (DevPostDeviceModes): the copies, the medium
// and the sides a destination offers, read from CUPS; the choice goes into the queue's driver
// data, which DevOpenDC reads when a document is printed.
#include <cstring>
#include <string>

#include <pm/win.h>

#include "../dialogs/filedlgint.h"
#include "printint.h"

namespace pmprint {

namespace {

// Shows the job-properties dialog for one destination and writes the user's choice back into
// driver data. DevPostDeviceModes queries what the destination offers, parses the current options
// and hands both to the dialog through one heap-allocated state, which JobPropDlgProc keeps in the
// window's QWL_USER pointer. The procedure fills the controls from that state and changes its
// options on OK; the driver data is written after the dialog has ended. The state therefore has to
// outlive the window, and the entry function frees it on every path.
struct JobPropState {
    DestInfo info;
    JobOptions options;
};

// A value without a label here is returned unchanged, so a destination's own sides keyword still
// gets a list entry.
std::string SidesLabel(const std::string &s) {
    if (s == "one-sided") return "One-sided";
    if (s == "two-sided-long-edge") return "Two-sided, long edge";
    if (s == "two-sided-short-edge") return "Two-sided, short edge";
    return s;
}

// The state arrives as mp2 of WM_INITDLG; for messages before that the stored pointer is not yet
// set, which is why the OK branch tests st.
MRESULT JobPropDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto *st = static_cast<JobPropState *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        st = static_cast<JobPropState *>(mp2);
        WinSetWindowPtr(hwnd, QWL_USER, st);
        WinSendDlgItemMsg(hwnd, DID_JOBPROP_COPIES, SPBM_SETLIMITS, MPFROMLONG(st->info.maxCopies), MPFROMLONG(1));
        WinSendDlgItemMsg(hwnd, DID_JOBPROP_COPIES, SPBM_SETCURRENTVALUE, MPFROMLONG(st->options.copies), 0);
        // Starts at the destination's default and moves to the stored medium if the name is found,
        // so a medium that is no longer offered falls back to the default. Items are appended in
        // vector order, which makes list positions equal to indexes into info.media; the OK branch
        // relies on that.
        LONG sel = st->info.defaultMedia;
        for (size_t i = 0; i < st->info.media.size(); i++) {
            WinSendDlgItemMsg(hwnd, DID_JOBPROP_MEDIA, LM_INSERTITEM, MPFROMSHORT(LIT_END),
                              MPFROMP(st->info.media[i].label.c_str()));
            if (st->info.media[i].name == st->options.media) sel = LONG(i);
        }
        WinSendDlgItemMsg(hwnd, DID_JOBPROP_MEDIA, LM_SELECTITEM, MPFROMLONG(sel), MPFROMLONG(TRUE));
        LONG side = -1;
        const std::string &want = st->options.sides.empty() ? st->info.defaultSides : st->options.sides;
        for (size_t i = 0; i < st->info.sides.size(); i++) {
            // The temporary label lives until this call returns, which is long enough because the
            // message is sent, not posted.
            WinSendDlgItemMsg(hwnd, DID_JOBPROP_SIDES, LM_INSERTITEM, MPFROMSHORT(LIT_END),
                              MPFROMP(SidesLabel(st->info.sides[i]).c_str()));
            if (st->info.sides[i] == want) side = LONG(i);
        }
        // A destination that reports no sides values, such as the PDF queue, gets a disabled list.
        // Otherwise the first entry is selected when neither the stored nor the default value is
        // listed.
        if (st->info.sides.empty()) WinEnableWindow(WinWindowFromID(hwnd, DID_JOBPROP_SIDES), FALSE);
        else WinSendDlgItemMsg(hwnd, DID_JOBPROP_SIDES, LM_SELECTITEM, MPFROMLONG(side < 0 ? 0 : side), MPFROMLONG(TRUE));
        return (MRESULT)FALSE;
    }
    case WM_COMMAND:
        if (st && SHORT1FROMMP(mp1) == DID_OK) {
            LONG copies = 1;
            WinSendDlgItemMsg(hwnd, DID_JOBPROP_COPIES, SPBM_QUERYVALUE, MPFROMP(&copies),
                              MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
            // Clamps again whatever the spin button reports: with maxCopies 99, an entry of 150
            // gives 99 and 0 gives 1.
            st->options.copies = copies < 1 ? 1 : (copies > st->info.maxCopies ? st->info.maxCopies : int(copies));
            LONG m = LONGFROMMR(WinSendDlgItemMsg(hwnd, DID_JOBPROP_MEDIA, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
            // With nothing selected the query gives a negative index, and the option parsed from
            // the driver data stays as it was.
            if (m >= 0 && size_t(m) < st->info.media.size()) st->options.media = st->info.media[size_t(m)].name;
            LONG s = LONGFROMMR(WinSendDlgItemMsg(hwnd, DID_JOBPROP_SIDES, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
            if (s >= 0 && size_t(s) < st->info.sides.size()) st->options.sides = st->info.sides[size_t(s)];
            WinDismissDlg(hwnd, DID_OK);
            return nullptr;
        }
        if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(hwnd, DID_CANCEL);
            return nullptr;
        }
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Coordinates count upwards from the lower-left corner, so the buttons at y 8 are at the bottom
// and the copies row at y 130 is at the top. Each label stands just before its control because a
// "~" mnemonic on static text moves the focus to the control that follows.
std::vector<BYTE> JobPropTemplate(const std::string &title) {
    using It = pmstd::TemplateBuilder::Item;
    constexpr USHORT kButton = 3, kStatic = 5, kList = 7, kSpin = 0x20;
    ULONG label = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER | DT_MNEMONIC;
    ULONG lb = WS_VISIBLE | WS_TABSTOP | WS_GROUP;
    pmstd::TemplateBuilder b;
    return b.Build(It{1, title, FS_DLGBORDER | WS_SAVEBITS, 0, 0, 200, 162, DID_JOBPROP_DIALOG},
                   {
                       It{kStatic, "~Copies:", label, 8, 130, 50, 8, 334},
                       It{kSpin, "", lb | SPBS_MASTER | SPBS_NUMERICONLY | SPBS_JUSTRIGHT, 60, 129, 40, 10,
                          DID_JOBPROP_COPIES},
                       It{kStatic, "~Paper:", label, 8, 116, 90, 8, 335},
                       It{kList, "", lb, 8, 30, 110, 84, DID_JOBPROP_MEDIA},
                       It{kStatic, "~Sides:", label, 124, 116, 70, 8, 336},
                       It{kList, "", lb, 124, 74, 70, 40, DID_JOBPROP_SIDES},
                       It{kButton, "~OK", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT, 8, 8, 50, 14,
                          DID_OK},
                       It{kButton, "Cancel", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 64, 8, 50, 14, DID_CANCEL},
                   },
                   FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER);
}

}  // namespace

}  // namespace pmprint

using namespace pmprint;

extern "C" {

// A null dd asks for the size of buffer to allocate. DPDM_NONE means the user cancelled and dd is
// unchanged; DPDM_ERROR covers a short buffer, an unknown destination, a dialog that could not be
// created and options that do not fit.
LONG DevPostDeviceModes(HAB, PDRIVDATA dd, PCSZ, PCSZ device, PCSZ logAddress, ULONG options) {
    if (!dd) return kDriverDataSize;
    if (dd->cb < LONG(offsetof(DRIVDATA, abGeneralData)) + 2) return DPDM_ERROR;
    // The logical address names the queue; the device name is used when that address is null or
    // empty.
    std::string dest = logAddress && *logAddress ? logAddress : (device ? device : "");
    auto *st = new JobPropState;
    st->info = QueryDestInfo(dest);
    if (!st->info.found) {
        delete st;
        return DPDM_ERROR;
    }
    st->options = ParseJobOptions(dd);
    // This query shows no dialog and leaves dd alone; it succeeds once the destination has been
    // found.
    if (options == DPDM_QUERYJOBPROP) {
        delete st;
        return DEV_OK;
    }
    std::vector<BYTE> t = JobPropTemplate(dest + " - Job properties");
    HWND owner = WinQueryActiveWindow(HWND_DESKTOP);
    HWND dlg = pmwin::CreateDlgFromTemplate(HWND_DESKTOP, owner, JobPropDlgProc, t.data(), st, DID_JOBPROP_DIALOG);
    if (!dlg) {
        delete st;
        return DPDM_ERROR;
    }
    pmstd::CenterOver(dlg, owner);
    ULONG r = WinProcessDlg(dlg);
    // The window goes first, since its procedure still holds st; st->options is read afterwards
    // and then freed.
    WinDestroyWindow(dlg);
    LONG result = DPDM_NONE;
    if (r == DID_OK) result = StoreJobOptions(st->options, dd) ? DEV_OK : DPDM_ERROR;
    delete st;
    return result;
}

}  // extern "C"
