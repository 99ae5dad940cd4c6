// The program settings notebook: its page table, the building of the notebook from it, page
// selection and help, and OK, Apply and Cancel. Every page is made while the notebook is built;
// a row's page window is kept current, so a page that has gone is never sent WM_STOREPAGE.
#include "notebook/notebook.h"
#include "notebook/nbhooks.h"
#include "notebook/pages.h"
#include "notebook/pagekit.h"

#include <pm/dlg.h>
#include <pm/gpi.h>
#include <pm/kernel.h>
#include <pm/notebook.h>

#include <cstring>
#include <initializer_list>

#include "dblock/filters.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "profile/settings.h"

// Builds and runs the program settings notebook as a modal dialog. OpenSettingsNotebook starts
// SettingsNotebookDlgProc, which on WM_INITDLG adds a page for each row of this table and keeps
// the page windows in the rows. OK and Apply both go through StoreProgramPagesAndApply, which
// sends WM_STOREPAGE down the table and then refreshes the open windows; only the OK path goes on
// to SaveProgramSettings, and Cancel just dismisses. Row order matters beyond the look of the
// tabs: Headings must follow Filters, because its store writes the global filter file for both.
SettingsPageRow ProgramPageTable[PROGRAM_PAGES] = {
    {ServersPageProc, 0, "Server - Page 1 of 3", "~Servers", 7, TAB_MAJOR, 12010},
    {ConnectionsPageProc, 0, "Server - Page 2 of 3", "~Connections", 2, TAB_MINOR, 12030},
    {MailPageProc, 0, "Server - Page 3 of 3", "~Mail", 12, TAB_MINOR, 12020},
    {QueuePageProc, 0, "", "~Queue", 3000, TAB_MAJOR, 12040},
    {GroupListsPageProc, 0, "", "~Group Lists", 1100, TAB_MAJOR, 12050},
    {HelpersPageProc, 0, "Web Browser", "~Web Browser", 3041, TAB_MAJOR, 12060},
    {ExternalEditorPageProc, 0, "External Editor", "~External Editor", 15000, TAB_MINOR, 12240},
    {SpellCheckerPageProc, 0, "Spelling", "~Spelling", 47, TAB_MINOR, 12260},
    {GroupDefaultsPageProc, 0, "Group Defaults - Page 1 of 9", "~Group Defaults", 10, TAB_MAJOR, 12070},
    {GroupOptionsDefaultsPageProc, 0, "Group Defaults - Page 2 of 9", "Group ~Options", 29, TAB_MINOR, 12080},
    {UserDefaultsPageProc, 0, "Group Defaults - Page 3 of 9", "~User", 11, TAB_MINOR, 12090},
    {PostingDefaultsPageProc, 0, "Group Defaults - Page 4 of 9", "~Posting", 5, TAB_MINOR, 12100},
    {PurgingDefaultsPageProc, 0, "Group Defaults - Page 5 of 9", "~Purging", 3020, TAB_MINOR, 12110},
    {MiscDefaultsPageProc, 0, "Group Defaults - Page 6 of 9", "~Misc", 3200, TAB_MINOR, 12120},
    {SortingDefaultsPageProc, 0, "Group Defaults - Page 7 of 9", "~Sorting", 17, TAB_MINOR, 12130},
    {CodepageDefaultsPageProc, 0, "Group Defaults - Page 8 of 9", "~Codepage", 38, TAB_MINOR, 12140},
    {OtherDefaultsPageProc, 0, "Group Defaults - Page 9 of 9", "~Other", 43, TAB_MINOR, 12150},
    {DirectoriesPageProc, 0, "", "~Directories", 1, TAB_MAJOR, 12160},
    {ControlPanelColorsPageProc, 0, "Colors - Page 1 of 3", "~Colors", 35, TAB_MAJOR, 12180},
    {HeaderColorsPageProc, 0, "Colors - Page 2 of 3", "~Header Colors", 3050, TAB_MINOR, 12180},
    {EditorColorsPageProc, 0, "Colors - Page 3 of 3", "~Editor Colors", 3070, TAB_MINOR, 12180},
    {FontsPageProc, 0, "", "~Fonts", 37, TAB_MAJOR, 12200},
    {FiltersPageProc, 0, "", "Fi~lters", 13, TAB_MAJOR, 12210},
    {HeadingsPageProc, 0, "", "~Headings", 3240, TAB_MAJOR, 12220},
    {ConfirmationsPageProc, 0, "", "C~onfirmations", 3260, TAB_MAJOR, 12230},
    {TabsPageProc, 0, "", "~Tabs", 46, TAB_MAJOR, 12250},
};

ULONG SettingsNotebookOpen = 0;

namespace {

HWND g_helpPage = 0;  // the page on top, for help; 0 until a page is selected
HWND g_panelFrame = 0;

void ErrorBox(HWND owner, const char *text) {
    ShowOwnedBox(owner, text, "Quillet/2 Error", MB_OK | MB_ERROR | MB_MOVEABLE);
}

// The dialog becomes the page's parent, and createParam reaches the page as mp2 of WM_INITDLG. A
// failure is only logged and returns 0; the row then stays without a page until it is selected.
HWND LoadPage(HWND dialog, SettingsPageRow *row, HWND owner, PVOID createParam) {
    HWND page = WinLoadDlg(dialog, owner, row->proc, NULLHANDLE, row->dialog, createParam);
    if (!page) LogOut(LOG_ERROR, "[NOTEBOOK] The page dialog %lu cannot be loaded", (unsigned long)row->dialog);
    return page;
}

ULONG FiltersBusyBox(HWND hwnd) {
    if (!GlobalFiltersBusy()) return 0;
    ShowOwnedBox(hwnd,
                  "Please wait until all filtering activity has stopped before closing the settings notebook",
                  "Attention", MB_OK | MB_WARNING | MB_MOVEABLE);
    return 1;
}

}  // namespace

extern "C" ULONG NotebookDialogForVersion(ULONG major, ULONG minor, ULONG newId, ULONG oldId) {
    // The minor number counts only within major 20: 20.40 gives newId, 20.30 gives oldId, and 21.0
    // gives newId although its minor is below 40.
    return major > 20 || (major == 20 && minor >= 40) ? newId : oldId;
}

extern "C" ULONG ChooseNotebookDialog(ULONG newId, ULONG oldId) {
    ULONG version[2] = {0, 0};
    if (DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_MINOR, version, sizeof version) != 0) return oldId;
    return NotebookDialogForVersion(version[0], version[1], newId, oldId);
}

extern "C" ULONG GetStringWidth(HPS hps, HWND owner, const char *text) {
    POINTL box[TXTBOX_COUNT];
    if (!GpiQueryTextBox(hps, (LONG)std::strlen(text), text, TXTBOX_COUNT, box)) {
        ErrorBox(owner, "GetStringSize GpiQueryTextBox failed");
        return 0;
    }
    // The TXTBOX_CONCAT point is where a following string would begin, so its x is the advance
    // width in the font now set in hps.
    return (ULONG)box[TXTBOX_CONCAT].x;
}

extern "C" ULONG SizeNotebookTabs(HWND book, const SettingsPageRow *rows, ULONG count) {
    HPS hps = WinGetPS(book);
    FONTMETRICS fm;
    // Used when the font cannot be measured. Otherwise the height is the font's line height plus
    // 12, so a font 16 high also gives 28.
    LONG height = 28;
    if (GpiQueryFontMetrics(hps, sizeof fm, &fm)) height = fm.lMaxBaselineExt + 12;
    else ErrorBox(book, "Could not load system font");
    ULONG major = 0, minor = 0;
    for (ULONG i = 0; i < count; ++i) {
        // The width without the mnemonic marker, as the tab shows it.
        char shown[64];
        size_t n = 0;
        // One place is kept for the closing 0, so at most 63 characters are measured. "Fi~lters"
        // is measured as "Filters".
        for (const char *p = rows[i].tab; *p && n + 1 < sizeof shown; ++p)
            if (*p != '~') shown[n++] = *p;
        shown[n] = 0;
        ULONG w = GetStringWidth(hps, book, shown);
        ULONG &widest = rows[i].tabKind == TAB_MAJOR ? major : minor;
        if (w > widest) widest = w;
    }
    WinReleasePS(hps);
    if (major) major += 10;
    if (minor) minor += 10;
    if (major && !WinSendMsg(book, BKM_SETDIMENSIONS, MPFROM2SHORT(major, height), MPFROMSHORT(BKA_MAJORTAB)))
        return 0;
    if (minor && !WinSendMsg(book, BKM_SETDIMENSIONS, MPFROM2SHORT(minor, height), MPFROMSHORT(BKA_MINORTAB)))
        return 0;
    return 1;
}

// Appends the page at the end, so the order of calls gives the order of tabs. The result is 1 even
// if the page dialog failed to load: the tab exists, and HandleNotebookPageSelected tries the load
// again when the user turns to it.
extern "C" ULONG InsertNotebookPage(HWND dialog, SettingsPageRow *row, ULONG, PVOID createParam) {
    HWND book = WinWindowFromID(dialog, DID_NOTEBOOK);
    ULONG pageId = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, 0,
                                         MPFROM2SHORT(BKA_STATUSTEXTON | BKA_AUTOPAGESIZE | row->tabKind, BKA_LAST)));
    if (!pageId) return 0;
    if (!WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(pageId), MPFROMP(row->status)) ||
        !WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(pageId), MPFROMP(row->tab)))
        return 0;
    WinSendMsg(book, BKM_SETPAGEDATA, MPFROMLONG(pageId), MPFROMP(row));
    row->page = LoadPage(dialog, row, book, createParam);
    if (row->page) WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(pageId), (MPARAM)(ULONG_PTR)(row->page));
    return 1;
}

// Returns 0 for notifications it does not handle, so that the caller passes them on, and 1
// otherwise, even after an error box.
extern "C" ULONG HandleNotebookPageSelected(HWND dialog, SettingsPageRow *rows, ULONG count, USHORT id, USHORT code,
                                           MPARAM data, HWND *helpPage, PVOID createParam) {
    if (id != DID_NOTEBOOK || code != BKN_PAGESELECTED) return 0;
    const PAGESELECTNOTIFY *psn = (const PAGESELECTNOTIFY *)data;
    HWND book = psn->hwndBook;
    MRESULT hw = WinSendMsg(book, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(psn->ulPageIdNew), 0);
    if (LONGFROMMR(hw) == BOOKERR_INVALID_PARAMETERS) {
        ErrorBox(dialog, "Invalid page ID");
        return 1;
    }
    *helpPage = (HWND)(ULONG_PTR)(hw);
    SettingsPageRow *row = (SettingsPageRow *)(void *)(WinSendMsg(book, BKM_QUERYPAGEDATA, MPFROMLONG(psn->ulPageIdNew), 0));
    bool known = false;
    // The page data is compared with the address of each row before it is used as a row, so a
    // foreign value is never followed.
    for (ULONG i = 0; i < count; ++i) known = known || row == &rows[i];
    if (!known) {
        ErrorBox(dialog, "Invalid page specified");
        return 1;
    }
    // Covers both a page that failed to load while the notebook was built and one whose window has
    // since gone.
    if (!row->page || !WinIsWindow(0, row->page)) {
        row->page = LoadPage(dialog, row, dialog, createParam);
        if (row->page && !WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(psn->ulPageIdNew), (MPARAM)(ULONG_PTR)(row->page))) {
            // A page the notebook did not accept would not be shown, yet would still be sent
            // WM_STOREPAGE, so it is destroyed and the row cleared.
            WinDestroyWindow(row->page);
            row->page = 0;
            ErrorBox(dialog, "BKM_SETPAGEWINDOWHWND error");
        }
        *helpPage = row->page;
    }
    return 1;
}

extern "C" void StoreNotebookPages(SettingsPageRow *rows, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        if (rows[i].page && !WinIsWindow(0, rows[i].page)) rows[i].page = 0;
        // Sent, not posted: each page has finished storing before the next begins and before the
        // caller looks at the results.
        if (rows[i].page) WinSendMsg(rows[i].page, WM_STOREPAGE, 0, 0);
    }
}

// The table outlives the dialog, and a handle left in it could later belong to some other window.
extern "C" void ForgetNotebookPages(SettingsPageRow *rows, ULONG count) {
    for (ULONG i = 0; i < count; ++i) rows[i].page = 0;
}

// ---- Enter in entry fields -------------------------------------------------------------------

static PFNWP g_entryProc = nullptr;

extern "C" MRESULT EnterKeySubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CHAR) {
        USHORT fs = SHORT1FROMMP(mp1);
        // Only the first press of Enter counts: releases and repeats of a held key go to the
        // field's own procedure, as does a key message without a character code. 13 is the
        // carriage return.
        if (!(fs & (KC_KEYUP | KC_PREVDOWN)) && (fs & KC_CHAR) && SHORT1FROMMP(mp2) == 13) {
            WinPostMsg(WinQueryWindow(hwnd, QW_OWNER), WM_FIELDENTER, (MPARAM)(ULONG_PTR)(hwnd), 0);
            return 0;
        }
    }
    return g_entryProc ? g_entryProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

extern "C" void SubclassEnterKey(HWND page, ULONG id) {
    HWND field = WinWindowFromID(page, id);
    if (!field) return;
    PFNWP old = WinSubclassWindow(field, EnterKeySubclassProc);
    // The old procedure is shared by all subclassed fields, so they must be of one window class. A
    // second call for the same field gets EnterKeySubclassProc back; saving that would make it
    // call itself without end.
    if (old && old != EnterKeySubclassProc) g_entryProc = old;
}

// ---- The notebook dialog ---------------------------------------------------------------------

static void BuildProgramNotebook(HWND hwnd) {
    HWND book = WinWindowFromID(hwnd, DID_NOTEBOOK);
    WinSendMsg(book, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(SYSCLR_FIELDBACKGROUND),
               MPFROMSHORT(BKA_BACKGROUNDPAGECOLORINDEX));
    SizeNotebookTabs(book, ProgramPageTable, PROGRAM_PAGES);
    for (ULONG i = 0; i < PROGRAM_PAGES; ++i) InsertNotebookPage(hwnd, &ProgramPageTable[i], i, nullptr);
}

// Stores the pages and brings the open windows to the new settings: the quote menus, and the
// shown articles read again when the code page settings changed.
static void StoreProgramPagesAndApply(void) {
    // Taken before the pages store, because they write into Globals and the comparison below would
    // then see no difference.
    const UCHAR viewCharset = Globals.viewCharset;
    const ULONG codePage = Globals.codePage;
    StoreNotebookPages(ProgramPageTable, PROGRAM_PAGES);
    ApplySettingsToWindows();
    SetAllQuoteSubmenuDefaults();
    if (Globals.viewCharset != viewCharset || Globals.codePage != codePage) ReshowAllArticles();
}

extern "C" MRESULT SettingsNotebookDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        g_panelFrame = hdlQueryFrame();
        WinSetWindowPtr(hwnd, QWL_USER, mp2);
        g_helpPage = 0;
        BuildProgramNotebook(hwnd);
        CenterWindow(hwnd, g_panelFrame ? g_panelFrame : HWND_DESKTOP, 0);
        SettingsNotebookOpen = 1;
        WinSetActiveWindow(HWND_DESKTOP, hwnd);
        return 0;
    case WM_CONTROL:
        if (HandleNotebookPageSelected(hwnd, ProgramPageTable, PROGRAM_PAGES, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), mp2,
                                       &g_helpPage, nullptr))
            return 0;
        break;
    case WM_HELP:
        // The page may have gone since it was selected, so the handle is tested; without a live
        // page, topic 12000 is shown instead.
        if (g_helpPage && WinIsWindow(0, g_helpPage)) WinSendMsg(g_helpPage, WM_HELP, 0, 0);
        else DisplayHelp(12000);
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        // OK takes the same path as closing the window, so both store, save and dismiss with 1.
        case DID_OK: WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), 0); return 0;
        // Apply changes the settings in memory and the open windows but does not call
        // SaveProgramSettings. A later Cancel does not bring the old values back.
        case DID_APPLY:
            if (FiltersBusyBox(hwnd)) return 0;
            StoreProgramPagesAndApply();
            WinPostMsg(hwnd, WM_NOTEBOOKFOCUS, 0, 0);
            return 0;
        case DID_CANCEL:
            SettingsNotebookOpen = 0;
            WinDismissDlg(hwnd, 0);
            return 0;
        }
        return 0;
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE) {
            if (FiltersBusyBox(hwnd)) return 0;
            // The pages must still exist here, since their controls are read; dismissing comes
            // last. A failed save is logged and the notebook closes all the same.
            StoreProgramPagesAndApply();
            SettingsNotebookOpen = 0;
            if (!SaveProgramSettings()) LogOut(LOG_ERROR, "[NOTEBOOK] The settings could not be written");
            WinDismissDlg(hwnd, 1);
            return 0;
        }
        break;
    case WM_NOTEBOOKFOCUS: WinSetFocus(HWND_DESKTOP, hwnd); return 0;
    case WM_ERASEBACKGROUND: return (MRESULT)1;
    case WM_DESTROY:
        SettingsNotebookOpen = 0;
        g_helpPage = 0;
        ForgetNotebookPages(ProgramPageTable, PROGRAM_PAGES);
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

extern "C" ULONG OpenSettingsNotebook(HWND owner) {
    ULONG id = ChooseNotebookDialog(DLG_SETTINGSNOTEBOOK, DLG_SETTINGSNOTEBOOK_OLD);
    ULONG rc = WinDlgBox(HWND_DESKTOP, owner, SettingsNotebookDlgProc, NULLHANDLE, id, nullptr);
    // Only 1, the value given by the OK path, counts; Cancel and a dialog that could not be run
    // both give 0.
    return rc == 1 ? 1 : 0;
}
