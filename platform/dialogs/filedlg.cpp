// Our file dialog (WinFileDlg): open and save-as, the initial directory and wildcard from the
// caller's full name, directory and file lists, multiple selection, a custom template from
// resources, and a hook that sees FDM_FILTER and FDM_VALIDATE before a choice is accepted.
#include <fnmatch.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <pm/gpi.h>
#include <pm/stddlg.h>

#include "filedlgint.h"

namespace fs = std::filesystem;

namespace pmstd {

namespace {

// One State per open dialog, created by WinFileDlg and found again from the window handle. fd
// points at the caller's own FILEDLG and results are written straight into it, so that block has
// to outlive the dialog, modeless ones included.
struct State {
    PFILEDLG fd = nullptr;
    std::string dir;      // on disk (UTF-8), absolute, no trailing '/' except the root
    std::string pattern;  // code page, "*" when none
    std::vector<std::string> dirs, files;  // on disk, in list order (the item handle is the index)
    bool modeless = false;                 // then the dialog's destruction frees this
};

// Guards the map alone, not the State objects it points to; StateOf hands out the pointer after
// the lock is released.
std::mutex g_lock;
std::map<HWND, State *> g_states;

// Gives null until Init has registered the window and again once WM_DESTROY has removed it, so
// callers test the result before using it.
State *StateOf(HWND hwnd) {
    std::lock_guard lk(g_lock);
    auto it = g_states.find(hwnd);
    return it == g_states.end() ? nullptr : it->second;
}

bool HasWildcard(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

// The root already ends in a slash, so it gets its own case: "/" and "etc" give "/etc", not
// "//etc".
std::string Join(const std::string &dir, const std::string &name) {
    if (dir.empty() || dir == "/") return "/" + name;
    return dir + "/" + name;
}

std::string ItemText(HWND lb, LONG i) {
    char buf[CCHMAXPATH];
    // If the list box writes nothing, the result is an empty string rather than stack garbage.
    buf[0] = 0;
    WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), buf);
    return buf;
}

// Rereads st->dir and rebuilds both list boxes. The vectors and the item handles must change
// together, because the selection code uses a handle as an index into st->dirs or st->files.
void Fill(HWND hwnd, State *st) {
    st->dirs.clear();
    st->files.clear();
    std::error_code ec;
    std::vector<std::string> dirs, files;
    // Names with a leading dot, directories included, stay hidden unless the pattern itself starts
    // with a dot: "*" skips ".profile", ".*" lists it.
    bool dots = !st->pattern.empty() && st->pattern[0] == '.';
    // The error_code forms keep an unreadable directory from throwing. The loop just ends, and
    // whatever was gathered so far is shown.
    for (fs::directory_iterator it(st->dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || (name[0] == '.' && !dots)) continue;
        std::error_code e2;
        if (it->is_directory(e2)) {
            // Directories skip both the pattern and the FDM_FILTER hook, so the user can still
            // walk through them when the pattern is something like "*.txt".
            dirs.push_back(name);
        } else if (it->is_regular_file(e2)) {
            std::string shown = ToCodePage(name);
            // The pattern is held in the code page, so it is matched against the converted name,
            // not the disk name, and without regard to case.
            if (fnmatch(st->pattern.c_str(), shown.c_str(), FNM_CASEFOLD) != 0) continue;
            // Sent to the window rather than called directly, so a caller's own dialog procedure
            // sees it first; a zero answer leaves the file out.
            if (!WinSendMsg(hwnd, FDM_FILTER, (MPARAM)shown.c_str(), (MPARAM) "")) continue;
            files.push_back(name);
        }
    }
    auto byName = [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; };
    std::sort(dirs.begin(), dirs.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    // Added after the sort so that the parent entry stays on top. The root has no parent and gets
    // none.
    if (st->dir != "/") dirs.insert(dirs.begin(), "..");
    st->dirs = dirs;
    st->files = files;
    HWND dlb = WinWindowFromID(hwnd, DID_DIRECTORY_LB), flb = WinWindowFromID(hwnd, DID_FILES_LB);
    WinSendMsg(dlb, LM_DELETEALL, nullptr, nullptr);
    WinSendMsg(flb, LM_DELETEALL, nullptr, nullptr);
    for (size_t i = 0; i < dirs.size(); ++i) {
        std::string shown = dirs[i] == ".." ? ".." : ToCodePage(dirs[i]);
        LONG at = LONGFROMMR(WinSendMsg(dlb, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)shown.c_str()));
        // The handle carries the index into the disk names, so a lookup needs neither the shown
        // text nor the item's position in the box.
        WinSendMsg(dlb, LM_SETITEMHANDLE, MPFROMSHORT(at), (MPARAM)(uintptr_t)i);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::string shown = ToCodePage(files[i]);
        LONG at = LONGFROMMR(WinSendMsg(flb, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)shown.c_str()));
        WinSendMsg(flb, LM_SETITEMHANDLE, MPFROMSHORT(at), (MPARAM)(uintptr_t)i);
    }
    std::string where = ToCodePage(st->dir);
    WinSetDlgItemText(hwnd, DID_DRIVE_TXT, where.c_str());
}

// Moves to another directory and relists it. A path that cannot be resolved or is not a directory
// only sounds the alarm and leaves the current directory and lists as they were.
void ChangeDir(HWND hwnd, State *st, const std::string &diskDir) {
    std::error_code ec;
    // Resolves ".." and symbolic links, so "/home/a/.." is stored as "/home" and the test for the
    // root in Fill works on a plain path.
    fs::path p = fs::weakly_canonical(diskDir, ec);
    if (ec || !fs::is_directory(p, ec)) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        return;
    }
    st->dir = p.string();
    if (st->dir.size() > 1 && st->dir.back() == '/') st->dir.pop_back();
    Fill(hwnd, st);
    // The old file name no longer applies here, so the entry field goes back to showing the
    // pattern.
    WinSetDlgItemText(hwnd, DID_FILENAME_ED, st->pattern.c_str());
}

// Splits the caller's full name into directory, pattern and preset name.
void Parse(State *st, std::string &preset) {
    std::string full = FromCodePage(st->fd->szFullFile);
    std::error_code ec;
    std::string cwd = fs::current_path(ec).string();
    st->pattern = "*";
    if (full.empty()) {
        st->dir = cwd;
        return;
    }
    fs::path p = full[0] == '/' ? fs::path(full) : fs::path(cwd) / full;
    if (fs::is_directory(p, ec)) {
        st->dir = p.string();
    } else {
        std::string leaf = p.filename().string();
        st->dir = p.parent_path().string();
        if (HasWildcard(leaf)) st->pattern = ToCodePage(leaf);
        else preset = ToCodePage(leaf);
        // A directory that does not exist falls back to the current one, but the pattern or preset
        // already taken from the name is kept.
        if (!fs::is_directory(st->dir, ec)) st->dir = cwd;
    }
    fs::path canon = fs::weakly_canonical(st->dir, ec);
    if (!ec) st->dir = canon.string();
    if (st->dir.size() > 1 && st->dir.back() == '/') st->dir.pop_back();
}

// The disk name of a shown name: the listed file it shows, else its conversion.
std::string DiskName(State *st, const std::string &shown) {
    // Converting to the code page may lose characters, so converting back need not give the name
    // on disk. Looking through the listed files first recovers the real name; if two look alike,
    // the first in list order wins.
    for (const std::string &f : st->files)
        if (ToCodePage(f) == shown) return f;
    return FromCodePage(shown);
}

// Writes the result into the caller's FILEDLG and ends the dialog. paths must not be empty, and
// FDM_VALIDATE has already passed each entry by the time Ok calls this.
void Accept(HWND hwnd, State *st, const std::vector<std::string> &paths) {
    PFILEDLG fd = st->fd;
    // szFullFile is a fixed buffer and needs room for the terminator, so a length equal to
    // CCHMAXPATH is already too long. The dialog then stays open for another choice.
    if (paths.front().size() >= CCHMAXPATH) {
        fd->lSRC = FDS_ERR_PATH_TOO_LONG;
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        return;
    }
    std::strcpy(fd->szFullFile, paths.front().c_str());
    if (fd->fl & FDS_MULTIPLESEL) {
        // The array comes from new[] and its strings from strdup, ending in a null pointer.
        // WinFreeFileDlgList relies on all three, so change them together.
        auto **list = new PSZ[paths.size() + 1];
        for (size_t i = 0; i < paths.size(); ++i) list[i] = strdup(paths[i].c_str());
        list[paths.size()] = nullptr;
        fd->papszFQFile = list;
        fd->ulFQFCount = (ULONG)paths.size();
    }
    fd->lReturn = DID_OK;
    fd->lSRC = FDS_SUCCESSFUL;
    WinDismissDlg(hwnd, DID_OK);
}

// Decides what the entry field means, in order: a multiple selection, a wildcard, a directory,
// then a plain file name. Only the first and last can close the dialog.
void Ok(HWND hwnd, State *st) {
    char buf[CCHMAXPATH * 2];
    WinQueryDlgItemText(hwnd, DID_FILENAME_ED, sizeof buf, buf);
    std::string text = buf;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    // Several files selected in the list, the entry field naming the first: all of them.
    std::vector<std::string> chosen;
    HWND flb = WinWindowFromID(hwnd, DID_FILES_LB);
    if (st->fd->fl & FDS_MULTIPLESEL) {
        // Each query passes the previous index to get the next selected item, and a negative
        // answer ends the walk.
        for (LONG i = LONGFROMMR(WinSendMsg(flb, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr)); i >= 0;
             i = LONGFROMMR(WinSendMsg(flb, LM_QUERYSELECTION, MPFROMSHORT(i), nullptr))) {
            size_t k = (size_t)(uintptr_t)WinSendMsg(flb, LM_QUERYITEMHANDLE, MPFROMSHORT(i), nullptr);
            if (k < st->files.size()) chosen.push_back(st->files[k]);
        }
        // Text that differs from the first selected name was typed by the user and wins over the
        // selection. A single selected file also falls through to the entry field path below.
        if (chosen.size() > 1 && (text.empty() || text == ToCodePage(chosen.front()))) {
            std::vector<std::string> paths;
            for (const std::string &c : chosen) {
                std::string full = Join(st->dir, c);
                std::string shown = ToCodePage(full);
                // One refusal from the hook drops the whole selection: nothing has been stored yet
                // and the dialog stays open.
                if (!WinSendMsg(hwnd, FDM_VALIDATE, (MPARAM)full.c_str(), MPFROM2SHORT(FDS_LBSELECTION, 0))) return;
                paths.push_back(full);
            }
            Accept(hwnd, st, paths);
            return;
        }
    }
    if (text.empty()) {
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        return;
    }
    std::string disk = text[0] == '/' ? FromCodePage(text) : Join(st->dir, DiskName(st, text));
    if (HasWildcard(text)) {
        // A new pattern, perhaps in another directory.
        fs::path p(disk);
        st->pattern = ToCodePage(p.filename().string());
        ChangeDir(hwnd, st, p.parent_path().string());
        return;
    }
    std::error_code ec;
    // Typing a directory, ".." included, browses into it instead of returning it as the chosen
    // file.
    if (fs::is_directory(disk, ec)) {
        ChangeDir(hwnd, st, disk);
        return;
    }
    if (!WinSendMsg(hwnd, FDM_VALIDATE, (MPARAM)disk.c_str(), MPFROM2SHORT(FDS_EFSELECTION, 0))) return;
    Accept(hwnd, st, {disk});
}

void Init(HWND hwnd, State *st) {
    PFILEDLG fd = st->fd;
    // The window's user pointer holds the caller's FILEDLG, so our own State is kept in g_states
    // instead.
    WinSetWindowPtr(hwnd, QWL_USER, fd);
    {
        std::lock_guard lk(g_lock);
        // WinFileDlg looks for this entry after creation to tell whether WM_INITDLG got through to
        // the default procedure.
        g_states[hwnd] = st;
    }
    std::string preset;
    // Has to run before Fill, which needs the directory and pattern it sets.
    Parse(st, preset);
    const char *title = fd->pszTitle ? fd->pszTitle : (fd->fl & FDS_SAVEAS_DIALOG) ? "Save As" : "Open";
    WinSetWindowText(hwnd, title);
    if (fd->pszOKButton) WinSetDlgItemText(hwnd, DID_OK_PB, fd->pszOKButton);
    WinSendDlgItemMsg(hwnd, DID_FILENAME_ED, EM_SETTEXTLIMIT, MPFROMSHORT(CCHMAXPATH - 1), nullptr);
    HWND help = WinWindowFromID(hwnd, DID_HELP_PB);
    if (help && !(fd->fl & FDS_HELPBUTTON)) WinShowWindow(help, FALSE);
    Fill(hwnd, st);
    WinSetDlgItemText(hwnd, DID_FILENAME_ED, preset.empty() ? st->pattern.c_str() : preset.c_str());
    WinSendDlgItemMsg(hwnd, DID_FILENAME_ED, EM_SETSEL, MPFROM2SHORT(0, CCHMAXPATH), nullptr);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_FILENAME_ED));
}

std::vector<BYTE> DefaultTemplate(bool multi) {
    using It = TemplateBuilder::Item;
    constexpr USHORT kButton = 3, kStatic = 5, kEntry = 6, kList = 7;
    ULONG lb = WS_VISIBLE | WS_TABSTOP | WS_GROUP;
    TemplateBuilder b;
    // Heights count up from the bottom edge: buttons at 8, lists from 36 to 138, their labels at
    // 140, the name field at 167. Only the file list gets extended selection; the directory list
    // stays single.
    return b.Build(It{1, "Open", FS_DLGBORDER | WS_SAVEBITS, 0, 0, 284, 206, DID_FILE_DIALOG},
                   {
                       It{kStatic, "File ~name:", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER | DT_MNEMONIC, 8, 180, 120, 8,
                          DID_FILENAME_TXT},
                       It{kEntry, "", WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_MARGIN | ES_AUTOSCROLL, 10, 167, 264, 9,
                          DID_FILENAME_ED},
                       It{kStatic, "", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER, 8, 152, 268, 8, DID_DRIVE_TXT},
                       It{kStatic, "Di~rectory:", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER | DT_MNEMONIC, 8, 140, 128, 8,
                          DID_DIRECTORY_TXT},
                       It{kList, "", lb, 8, 36, 128, 102, DID_DIRECTORY_LB},
                       It{kStatic, "Fi~le:", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER | DT_MNEMONIC, 146, 140, 128, 8,
                          DID_FILES_TXT},
                       It{kList, "", lb | (multi ? LS_EXTENDEDSEL : 0), 146, 36, 130, 102, DID_FILES_LB},
                       It{kButton, "~OK", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT, 8, 8, 50, 14,
                          DID_OK_PB},
                       It{kButton, "Cancel", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 64, 8, 50, 14, DID_CANCEL_PB},
                       It{kButton, "Help", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_HELP, 120, 8, 50, 14, DID_HELP_PB},
                   },
                   FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER);
}

}  // namespace

}  // namespace pmstd

using namespace pmstd;

extern "C" {

// The default procedure, used directly or called by the caller's own one for messages it does not
// handle. A hook must pass WM_INITDLG on, or no State is registered.
MRESULT WinDefFileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    State *st = StateOf(hwnd);
    switch (msg) {
    case WM_INITDLG:
        // The State arrives as the creation parameter; a repeated WM_INITDLG finds it registered
        // and does not initialise twice.
        if (!st && mp2) Init(hwnd, (State *)mp2);
        return (MRESULT)TRUE;  // the focus was set
    case WM_DESTROY: {
        {
            std::lock_guard lk(g_lock);
            g_states.erase(hwnd);
        }
        // A modal dialog's State is freed by WinFileDlg after the window is gone; deleting it here
        // as well would free it twice.
        if (st && st->modeless) delete st;
        break;
    }
    case FDM_FILTER:
    case FDM_VALIDATE:
        // Nonzero means accept, so without a hook every file is listed and every choice is
        // allowed.
        return (MRESULT)TRUE;
    case FDM_ERROR:
        return nullptr;
    case WM_CONTROL: {
        if (!st) break;
        USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        HWND lb = WinWindowFromID(hwnd, id);
        LONG sel = LONGFROMMR(WinSendMsg(lb, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr));
        if (id == DID_DIRECTORY_LB && code == LN_ENTER && sel >= 0) {
            size_t k = (size_t)(uintptr_t)WinSendMsg(lb, LM_QUERYITEMHANDLE, MPFROMSHORT(sel), nullptr);
            if (k < st->dirs.size())
                ChangeDir(hwnd, st, st->dirs[k] == ".." ? fs::path(st->dir).parent_path().string() : Join(st->dir, st->dirs[k]));
            return nullptr;
        }
        if (id == DID_FILES_LB && code == LN_SELECT && sel >= 0) {
            // Shows the first selected file even when several are selected; Ok compares the field
            // with that name to recognise an untouched multiple selection.
            WinSetDlgItemText(hwnd, DID_FILENAME_ED, ItemText(lb, sel).c_str());
            return nullptr;
        }
        if (id == DID_FILES_LB && code == LN_ENTER && sel >= 0) {
            Ok(hwnd, st);
            return nullptr;
        }
        return nullptr;
    }
    case WM_COMMAND:
        if (!st) break;
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK_PB:
            Ok(hwnd, st);
            return nullptr;
        case DID_CANCEL_PB:
            st->fd->lReturn = DID_CANCEL;
            WinDismissDlg(hwnd, DID_CANCEL);
            return nullptr;
        }
        return nullptr;
    case WM_HELP:
        // The help button and F1 reach the owner, which knows the help.
        if (HWND owner = WinQueryWindow(hwnd, QW_OWNER)) return WinSendMsg(owner, WM_HELP, mp1, mp2);
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild) {
    if (!pfild) return 0;
    if (pfild->cbSize < sizeof(FILEDLG)) {
        pfild->lSRC = FDS_ERR_INVALID_VERSION;
        return 0;
    }
    // Zero marks "no answer yet" and is tested after the modal loop. Clearing the list fields also
    // means a cancelled dialog leaves no stale list for the caller to free.
    pfild->lReturn = 0;
    pfild->lSRC = FDS_SUCCESSFUL;
    pfild->papszFQFile = nullptr;
    pfild->ulFQFCount = 0;
    auto *st = new State;
    st->fd = pfild;
    PFNWP proc = pfild->pfnDlgProc ? pfild->pfnDlgProc : WinDefFileDlgProc;
    HWND dlg;
    if (pfild->fl & FDS_CUSTOM) {
        dlg = WinLoadDlg(hwndParent ? hwndParent : HWND_DESKTOP, hwndOwner, proc, pfild->hMod, pfild->usDlgId, st);
        if (!dlg) pfild->lSRC = FDS_ERR_DIALOG_LOAD_ERROR;
    } else {
        std::vector<BYTE> t = DefaultTemplate(pfild->fl & FDS_MULTIPLESEL);
        dlg = pmwin::CreateDlgFromTemplate(hwndParent ? hwndParent : HWND_DESKTOP, hwndOwner, proc, t.data(), st,
                                           DID_FILE_DIALOG);
        if (!dlg) pfild->lSRC = FDS_ERR_INVALID_DIALOG;
    }
    if (!dlg || !StateOf(dlg)) {
        // A hook that did not pass WM_INITDLG on leaves a dialog we cannot run.
        if (dlg) WinDestroyWindow(dlg);
        if (!dlg || pfild->lSRC == FDS_SUCCESSFUL) pfild->lSRC = FDS_ERR_INVALID_DIALOG;
        delete st;
        return 0;
    }
    if (pfild->fl & FDS_CENTER) CenterOver(dlg, hwndOwner);
    else if (pfild->x || pfild->y) WinSetWindowPos(dlg, 0, pfild->x, pfild->y, 0, 0, SWP_MOVE);
    if (pfild->fl & FDS_MODELESS) {
        // Set only once creation has succeeded, so the failure path above can destroy the window
        // and still delete the State itself.
        st->modeless = true;
        WinShowWindow(dlg, TRUE);
        return dlg;
    }
    ULONG r = WinProcessDlg(dlg);
    // Still zero when neither Accept nor the Cancel button ended the dialog, for instance when a
    // hook dismissed it. Any result other than DID_OK then counts as a cancel.
    if (pfild->lReturn == 0) pfild->lReturn = (LONG)(r == DID_OK ? DID_OK : DID_CANCEL);
    WinDestroyWindow(dlg);
    delete st;
    // The window is already destroyed here, so for a modal dialog the value only tells the caller
    // that it ran; the outcome is in lReturn.
    return dlg;
}

// Frees a list built by Accept, walking to the null terminator, so no count is needed. A null
// list, as left by a cancel or a single-selection dialog, returns FALSE.
BOOL WinFreeFileDlgList(PAPSZ papszFQFile) {
    if (!papszFQFile) return FALSE;
    for (PSZ *p = papszFQFile; *p; ++p) std::free(*p);
    delete[] papszFQFile;
    return TRUE;
}

}  // extern "C"
