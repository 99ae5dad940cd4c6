// The General page's bitmap dialogs: "Built-in bitmaps" (a toolbar of every bitmap the owner
// offers, filled by a thread of its own), "Create a bitmap" (a blank bitmap file handed to the
// bitmap editor) and the file dialog of "~Load file..." with its check of the chosen file.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pm/kernel.h>
#include <pm/stddlg.h>

#include "dynalloc/dynalloc.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "profile/filedlg.h"
#include "tbint.h"
#include "tbthreads.h"

namespace tbm {

namespace {

// Dialog 3116.
enum : USHORT { kCbName = 3152, kCbOk = 3153, kCbCancel = 3154, kCbWidth = 3155, kCbHeight = 3156 };
// Dialog 3117.
enum : USHORT { kBbStatus = 3162, kBbCancel = 3163, kBbToolbar = 7 };
constexpr USHORT kBitmapName = 3112;
// The edit limit and the name buffer both come from this number: the field takes at most 127
// characters and the buffer holds one more for the terminator.
constexpr size_t kNameMax = 127;
// The style of the built-in bitmap toolbar, before the key colour and cell size it may take over.
constexpr ULONG kBuiltinStyle = TBF_NOCONTEXTMENU | TBF_NODRAG | TBF_NOTEXT | TBF_FRAMED;
// An owner's list longer than this is cut: no toolbar needs more buttons to choose from.
constexpr ULONG kMaxBuiltinIds = 4096;

// Dialog 3117's state; it lives as long as the dialog, which cannot close while the filler runs.
struct BuiltinDlg {
    // The toolbar whose button is being edited. Its editorValue carries the chosen bitmap number
    // back, because the dialog's result says only whether one was chosen.
    ToolbarInstance *inst;
    // Set by the dialog's thread before the filler starts and cleared by the filler at its end.
    // While it is true the dialog must stay open, since the filler uses both the window and this
    // structure.
    std::atomic<bool> filling{false};
    // A button clicked while the rest are still being added: the dialog ends with it once the
    // filler is done.
    bool chosenWhileFilling = false;
};

// Posted by the filler after its last touch of the dialog's state.
constexpr ULONG kWmFillDone = WM_USER + 1;

// Made by WM_INITDLG. Once the thread has started, the filler owns the job and frees both it and
// the ids array. If the thread cannot be started, the dialog frees both itself.
struct FillJob {
    HWND dialog;
    ULONG *ids;
    ULONG count;
    // Searched for a free item id only when the toolbar window yields no instance.
    HWND menu;
    BuiltinDlg *state;
};

HWND BuiltinToolbar(HWND dlg) { return WinWindowFromID(dlg, kBbToolbar); }

}  // namespace

// Adds one owner-drawn button for each id, then sizes the dialog around the finished toolbar and
// shows it. The dialog's own thread keeps handling messages meanwhile, so a button can be clicked
// before the last one is in.
void FillBuiltinBitmapsThread(void *arg) {
    auto *job = static_cast<FillJob *>(arg);
    HAB hab = WinInitialize(0);
    // A thread needs a message queue of its own before it can send messages to windows of another
    // thread, and the loop below does that for each button.
    HMQ hmq = WinCreateMsgQueue(hab, 500);
    HWND tb = BuiltinToolbar(job->dialog);
    char name[16];
    for (ULONG i = 0; i < job->count && tb; ++i) {
        auto *rec = static_cast<TBMItem *>(TbMenuAlloc(sizeof(TBMItem)));
        // Running out of memory only ends the loop. The buttons added so far stay, and the layout
        // and the closing steps below still run, so the dialog does not remain locked by the
        // filling flag.
        if (!rec) break;
        std::memset(rec, 0, sizeof *rec);
        std::snprintf(name, sizeof name, "%lu", (unsigned long)job->ids[i]);
        // The resource number travels as decimal text in the bitmap name, and the dialog procedure
        // turns it back on a click: 250 becomes "250" here and 250 again there.
        rec->bitmapName = TbMenuStrdup(name);
        MENUITEM mi{};
        mi.iPosition = MIT_END;
        mi.afStyle = MIS_OWNERDRAW;
        ToolbarInstance *ti = InstanceOf(tb);
        mi.id = (USHORT)(NextFreeItemId(ti ? ti->itemMenu : job->menu, 0xFFFF, ti) + 1);
        mi.hItem = (ULONG_PTR)rec;
        // A refused item leaves the record with this thread, which must free it. An accepted one
        // belongs to the toolbar.
        if (LONGFROMMR(WinSendMsg(tb, MM_INSERTITEM, &mi, nullptr)) == MIT_ERROR) TbMenuFreeItem(rec);
    }
    MEMFREE(job->ids);

    LONG extW = 0, extH = 0;
    WinSendMsg(tb, TBMM_GETEXTENT, &extW, &extH);
    SWP cancel{}, dlg{};
    // The Cancel button is the fixed point of the layout. Window coordinates grow upward from the
    // bottom left, so the toolbar goes above it and the status line to its left.
    WinQueryWindowPos(WinWindowFromID(job->dialog, kBbCancel), &cancel);
    WinQueryWindowPos(job->dialog, &dlg);
    // With Cancel at y 10 and 30 high and a toolbar extent of 64, the dialog becomes 10 + 30 + 64
    // + 50 = 154 high. The toolbar starts at 50 and ends at 114, which leaves 40 for the title and
    // the frame.
    WinSetWindowPos(job->dialog, 0, 0, 0, dlg.cx, cancel.y + cancel.cy + extH + 50, SWP_SIZE);
    // Starting at 5 with a width of cancel.x - 10, the status line ends 5 short of the Cancel
    // button.
    WinSetWindowPos(WinWindowFromID(job->dialog, kBbStatus), 0, 5, cancel.y, cancel.x - 10, cancel.cy,
                    SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(tb, 0, 10, cancel.y + cancel.cy + 10, dlg.cx - 20, extH, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinShowWindow(job->dialog, TRUE);
    WinSetDlgItemText(job->dialog, kBbStatus, LoadResString(0, job->state->inst->hmodResources, kStrChooseBitmap, 0));

    // The two values needed after the job is deleted are copied out first.
    BuiltinDlg *state = job->state;
    HWND dialog = job->dialog;
    delete job;
    if (hmq) WinDestroyMsgQueue(hmq);
    if (hab) WinTerminate(hab);
    state->filling = false;  // the last touch: the dialog may close from here on
    WinPostMsg(dialog, kWmFillDone, 0, 0);
}

// Ends with 1 when a bitmap was chosen and 0 when the user cancelled. The state pointer is null
// for messages that arrive before WM_INITDLG, so the later cases test it.
MRESULT BuiltinBitmapsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto *state = static_cast<BuiltinDlg *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        state = static_cast<BuiltinDlg *>(mp2);
        WinSetWindowPtr(hwnd, QWL_USER, state);
        ToolbarInstance *inst = state->inst;
        ULONG *ids = nullptr;
        // The owner returns the number of ids and puts an array of them in the variable passed
        // here. From then on the array is freed on this side, by the filler or by one of the
        // failure branches.
        ULONG count = LONGFROMMR(WinSendMsg(inst->owner, WM_CONTROL, MPFROM2SHORT(inst->id, TBMN_GETBITMAPIDS), &ids));
        if (count > kMaxBuiltinIds) count = kMaxBuiltinIds;
        HWND tb = 0, menu = 0;
        if (count && ids) {
            // An empty menu to build the toolbar from; the filler adds the items later.
            menu = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, hwnd, HWND_TOP, kBbToolbar, nullptr, nullptr);
            TBMInfo info{};
            info.cb = sizeof info;
            info.hmodBitmaps = inst->hmodBitmaps;
            info.hmodResources = inst->hmodResources;
            // Only the key colour and the fixed cell size are taken over from the edited toolbar's
            // style, so its other flags have no effect on the chooser.
            info.style = kBuiltinStyle | (inst->style & TBF_KEYCOLOR);
            if (inst->style & TBF_FIXEDSIZE) {
                info.style |= TBF_FIXEDSIZE;
                info.cellWidth = inst->cellWidth;
                info.cellHeight = inst->cellHeight;
            }
            info.keyColor = inst->keyColor;
            info.backgroundColor = inst->backgroundColor;
            info.itemBackgroundColor = inst->itemBackgroundColor;
            if (menu)
                tb = CreateToolbarFromMenu(WinQueryAnchorBlock(hwnd), hwnd, hwnd, TBS_HORIZONTAL, 0, 0, 10, 10, HWND_TOP,
                                           kBbToolbar, menu, &info);
            // Without a toolbar nothing has taken over the menu, so it is destroyed here.
            if (!tb && menu) WinDestroyWindow(menu);
        }
        if (tb) {
            WinSetDlgItemText(hwnd, kBbStatus, LoadResString(0, inst->hmodResources, kStrLoadingBitmaps, 0));
            auto *job = new FillJob{hwnd, ids, count, menu, state};
            // Must be set before the thread exists. A filler with few ids could finish first, and
            // setting the flag after it had cleared it would leave the dialog impossible to close.
            state->filling = true;
            TID tid = 0;
            if (DosCreateThread(&tid, FillBuiltinBitmapsThread, job, CREATE_READY, 8192) != NO_ERROR) {
                LogOut(LOG_ERROR, "[TBMENU] The built-in bitmaps cannot be loaded: no thread");
                // No filler will ever clear the flag or free the job, so both are undone here and
                // Cancel works at once.
                state->filling = false;
                delete job;
                MEMFREE(ids);
                WinSetDlgItemText(hwnd, kBbStatus, LoadResString(0, inst->hmodResources, kStrNoBuiltins, 0));
            } else {
                inst->bitmapThread = tid;
            }
        } else {
            if (ids) MEMFREE(ids);
            WinSetDlgItemText(hwnd, kBbStatus, LoadResString(0, inst->hmodResources, kStrNoBuiltins, 0));
        }
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        // FALSE leaves the input focus to the dialog manager.
        return (MRESULT)FALSE;
    }
    case WM_CONTROL:
        if (state && SHORT1FROMMP(mp1) == kBbToolbar && SHORT2FROMMP(mp1) == TBMN_ITEMCHOSEN) {
            const auto *chosen = static_cast<const TBMItem *>(mp2);
            // The number is stored even when closing has to wait, because the record behind mp2 is
            // only at hand during this message. A button without a name gives 0.
            state->inst->editorValue = chosen && chosen->bitmapName ? std::strtoul(chosen->bitmapName, nullptr, 10) : 0;
            // The filler still adds buttons to this dialog's toolbar: it may not go before it ends.
            if (state->filling)
                state->chosenWhileFilling = true;
            else
                WinDismissDlg(hwnd, 1);
            return (MRESULT)TRUE;
        }
        return 0;
    // Completes a choice made during filling. Without such a choice the dialog simply stays open
    // for the user.
    case kWmFillDone:
        if (state && state->chosenWhileFilling && !state->filling) WinDismissDlg(hwnd, 1);
        return 0;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kBbCancel || SHORT1FROMMP(mp1) == DID_CANCEL) {
            // A cancel during filling is ignored and not remembered, unlike a click on a button;
            // the user has to repeat it once the filler is done.
            if (!state || !state->filling) WinDismissDlg(hwnd, 0);
        }
        return 0;
    case WM_CLOSE:
        if (!state || !state->filling) WinDismissDlg(hwnd, 0);
        return 0;
    default:
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

ULONG RunBuiltinBitmapsDlg(ToolbarInstance *inst, HWND page) {
    // The state lives on this stack frame. That works because WinDlgBox returns only after the
    // dialog has been dismissed, which the filling flag holds back until the thread's last access.
    BuiltinDlg state{inst};
    ULONG rc = WinDlgBox(HWND_DESKTOP, page, BuiltinBitmapsDlgProc, inst->hmodResources, kBuiltinBitmapsDialogId, &state);
    inst->bitmapThread = 0;
    return rc;
}

// Lets the user pick a built-in bitmap and makes it the one being edited. The new bitmap is loaded
// before the old one is dropped, so a failed load leaves the page as it was.
void ChooseBuiltinBitmap(HWND page, ToolbarInstance *inst) {
    ULONG rc = RunBuiltinBitmapsDlg(inst, page);
    if (rc != 1) return;  // cancelled, or the dialog could not be made
    HPS hps = WinGetPS(HWND_DESKTOP);
    // Width and height of 0 load the bitmap in its own size, without stretching.
    HBITMAP hbm = GpiLoadBitmap(hps, inst->hmodBitmaps, inst->editorValue, 0, 0);
    WinReleasePS(hps);
    if (!hbm) {
        LogOut(LOG_WARNING, "[TBMENU] The built-in bitmap %lu cannot be loaded", (unsigned long)inst->editorValue);
        return;
    }
    DropEditedBitmap(inst);
    inst->editedBitmap = hbm;
    // The counterpart is LoadBitmapFileDlgHook, which sets this to true for a bitmap read from a
    // file.
    inst->editedBitmapOwned = false;
    SetBitmapPreviewName(page, std::to_string(inst->editorValue).c_str());
    // A built-in bitmap has no file for the bitmap editor to open. LoadBitmapFile enables the
    // button again.
    WinEnableWindow(WinWindowFromID(page, TBID_EDIT), FALSE);
}

// Checks the chosen file by reading it as a bitmap, while the file dialog is still open. TRUE
// accepts the file and closes the dialog; FALSE keeps it open for another choice. On success the
// bitmap is already stored in the instance when LoadBitmapFile gets control back.
MRESULT LoadBitmapFileDlgHook(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == FDM_VALIDATE) {
        // The file dialog keeps its FILEDLG in the window's user pointer, and LoadBitmapFile put
        // the toolbar instance into ulUser.
        auto *fd = static_cast<PFILEDLG>(WinQueryWindowPtr(hwnd, QWL_USER));
        auto *inst = fd ? reinterpret_cast<ToolbarInstance *>(fd->ulUser) : nullptr;
        const char *file = static_cast<const char *>(mp1);
        HBITMAP hbm = 0;
        if (inst && file) {
            HPS hps = WinGetPS(HWND_DESKTOP);
            LONG result = 0;
            hbm = PmReadBitmapFile(hps, file, &result);
            WinReleasePS(hps);
        }
        if (hbm) {
            // The former bitmap is dropped only once the new one has been read, so a bad file
            // costs the user nothing.
            DropEditedBitmap(inst);
            inst->editedBitmap = hbm;
            inst->editedBitmapOwned = true;
            return (MRESULT)TRUE;
        }
        WinMessageBox(HWND_DESKTOP, hwnd, LoadResString(0, 0, kStrInvalidBitmap, 0), LoadResString(0, 0, kStrLoadBitmap, 1), 0,
                      MB_OK | MB_CRITICAL | MB_MOVEABLE);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_FILENAME_ED));
        return (MRESULT)FALSE;
    }
    // Other messages need the file dialog's own default procedure; the plain dialog default would
    // leave its lists and fields dead.
    return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

void LoadBitmapFile(HWND page, ToolbarInstance *inst, const char *buttonBitmapName) {
    FILEDLG fd{};
    fd.cbSize = sizeof fd;
    fd.fl = FDS_OPEN_DIALOG | FDS_CENTER;
    fd.pszTitle = const_cast<PSZ>("Load bitmap...");
    fd.pfnDlgProc = LoadBitmapFileDlgHook;
    fd.ulUser = (ULONG_PTR)inst;
    std::string start = inst->editorMode == 1 || !buttonBitmapName || !*buttonBitmapName
                            ? inst->lastBitmapDir + "*.bmp"
                            : std::string(buttonBitmapName);
    // The structure was zeroed, so copying one byte less than the field keeps the name terminated
    // even when it is cut.
    std::strncpy(fd.szFullFile, start.c_str(), sizeof fd.szFullFile - 1);
    if (!InvokeFileDlg(HWND_DESKTOP, page, &fd) || fd.lReturn != DID_OK) return;
    WinEnableWindow(WinWindowFromID(page, TBID_EDIT), TRUE);
    SetBitmapPreviewName(page, fd.szFullFile);
    std::string chosen = fd.szFullFile;
    size_t slash = chosen.rfind('/');
    // "/pics/a.bmp" leaves "/pics/", with the slash kept so that a pattern can be appended
    // directly. A name without a slash leaves an empty directory.
    inst->lastBitmapDir = slash == std::string::npos ? std::string() : chosen.substr(0, slash + 1);
    // A directory that would not fit a field of kDirField bytes with its terminator is forgotten,
    // not shortened, since a shortened path would name some other place.
    if (inst->lastBitmapDir.size() > kDirField - 1) inst->lastBitmapDir.clear();
}

// Asks for a name and a size and hands them to CreateBitmapAndEdit. The dialog closes on OK only
// when that call succeeds, so after a failure the entries can be corrected.
MRESULT CreateBitmapDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto *inst = static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        inst = static_cast<ToolbarInstance *>(mp2);
        WinSetWindowPtr(hwnd, QWL_USER, inst);
        WinSendDlgItemMsg(hwnd, kCbName, EM_SETTEXTLIMIT, MPFROMSHORT(kNameMax), 0);
        // The toolbar's cell size is the suggested size, so an unchanged form gives a bitmap that
        // fits its buttons.
        WinSetDlgItemText(hwnd, kCbWidth, std::to_string(inst->cellWidth).c_str());
        WinSetDlgItemText(hwnd, kCbHeight, std::to_string(inst->cellHeight).c_str());
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 1);
        return (MRESULT)FALSE;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kCbOk: {
            char name[kNameMax + 1] = "", w[16] = "", h[16] = "";
            WinQueryDlgItemText(hwnd, kCbName, sizeof name, name);
            WinQueryDlgItemText(hwnd, kCbWidth, sizeof w, w);
            WinQueryDlgItemText(hwnd, kCbHeight, sizeof h, h);
            char *endW = nullptr, *endH = nullptr;
            unsigned long cx = std::strtoul(w, &endW, 10), cy = std::strtoul(h, &endH, 10);
            // Both fields must be digits to the end: "" fails because nothing was read, and "12x"
            // because the x remains. A negative number wraps to a huge value in strtoul and fails
            // the upper limit, as does a number too large to represent.
            bool sizeOk = endW != w && *endW == '\0' && endH != h && *endH == '\0' && cx >= 1 && cy >= 1 &&
                          cx <= TB_BLANK_MAX_SIDE && cy <= TB_BLANK_MAX_SIDE;
            if (!sizeOk) {
                // A size the file could not hold is no reason to write anything.
                WinMessageBox(HWND_DESKTOP, hwnd, "The width and the height must be numbers from 1 to 1024.",
                              "Bitmap creation", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
                return 0;
            }
            HWND page = WinQueryWindow(hwnd, QW_OWNER);
            if (!inst || !CreateBitmapAndEdit(page, name, cx, cy, inst->bitmapPath.c_str())) return 0;
            WinDismissDlg(hwnd, 1);
            return 0;
        }
        case kCbCancel:
        case DID_CANCEL:
            WinDismissDlg(hwnd, 1);
            return 0;
        default:
            return 0;
        }
    default:
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

ULONG RunCreateBitmapDlg(HWND page, ToolbarInstance *inst) {
    return WinDlgBox(HWND_DESKTOP, page, CreateBitmapDlgProc, inst->hmodResources, kCreateBitmapDialogId, inst);
}

}  // namespace tbm
