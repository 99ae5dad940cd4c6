// The group settings notebook: built like the program notebook from its own page table, over the
// group window's GroupInfo copy. Its apply step stores the pages and starts the article job that
// copies the settings into the store and, as the pages asked, rebuilds or refilters the group.
#include "gnotebook/gnotebook.h"

#include <pm/dlg.h>
#include <pm/notebook.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "artwnd/artjob.h"
#include "dblock/groupindex.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "notebook/nbhooks.h"
#include "pcsmgr/pcsmgr.h"

// One page table drives the whole dialog: it is used to size the tabs, insert the pages, follow
// page selection, store the pages and forget them at destruction. The target arrives with
// WM_INITDLG and is kept in the window's QWL_USER word, from which the later messages fetch it. OK
// and closing the window both end in SC_CLOSE, which applies and then dismisses with 1; Cancel
// dismisses with 0 and applies nothing. The table and the help page handle are single copies, not
// one per dialog.
SettingsPageRow GroupPageTable[GROUP_PAGES] = {
    {GroupOptionsPageProc, 0, "", "~Options", 30, TAB_MAJOR, 12520},
    {GroupSettingsPageProc, 0, "", "Se~ttings", 15, TAB_MAJOR, 12510},
    {GroupUserPageProc, 0, "", "~User", 14, TAB_MAJOR, 12530},
    {GroupPostingPageProc, 0, "", "P~osting", 26, TAB_MAJOR, 12540},
    {GroupPurgingPageProc, 0, "", "~Purging", 3030, TAB_MAJOR, 12550},
    {GroupMiscPageProc, 0, "", "~Misc", 3220, TAB_MAJOR, 12560},
    {GroupSortingPageProc, 0, "", "~Sorting", 18, TAB_MAJOR, 12570},
    {GroupFiltersPageProc, 0, "", "~Filters", 16, TAB_MAJOR, 12580},
    {GroupHeadingsPageProc, 0, "", "~Headings", 3246, TAB_MAJOR, 12590},
    {GroupCodepagePageProc, 0, "", "~Codepage", 39, TAB_MAJOR, 12600},
    {GroupOtherPageProc, 0, "", "Ot~her", 44, TAB_MAJOR, 12610},
};

namespace {

HWND g_groupHelpPage = 0;

GroupNotebookTarget *TargetOf(HWND dialog) { return (GroupNotebookTarget *)WinQueryWindowPtr(dialog, QWL_USER); }

void BuildGroupNotebook(HWND hwnd, GroupNotebookTarget *t) {
    HWND book = WinWindowFromID(hwnd, DID_NOTEBOOK);
    WinSendMsg(book, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(SYSCLR_FIELDBACKGROUND), MPFROMSHORT(BKA_BACKGROUNDPAGECOLORINDEX));
    SizeNotebookTabs(book, GroupPageTable, GROUP_PAGES);
    bool local = IsLocalGroup(t->key) != 0;
    for (ULONG i = 0; i < GROUP_PAGES; ++i) {
        // Local groups get no Purging page. The row is found by its dialog number, and i stays the
        // table index: Misc is still passed as 5 when row 4 is left out.
        if (local && GroupPageTable[i].dialog == 3030) continue;
        InsertNotebookPage(hwnd, &GroupPageTable[i], i, t);
    }
}

}  // namespace

extern "C" ULONG ApplyGroupSettings(GroupNotebookTarget *t) {
    if (!t || !t->info) return 0;
    ULONG flags = 0x40;
    // Cleared before the pages are stored, so that a mark left by an earlier apply does not count
    // again. The filter mark must not be cleared here: it is set while the user edits, before this
    // call.
    if (t->optionsChanged) *t->optionsChanged = 0;
    StoreNotebookPages(GroupPageTable, GROUP_PAGES);
    if ((t->optionsChanged && *t->optionsChanged) || (t->sortingChanged && *t->sortingChanged)) flags |= 0x04;
    // 0x85 contains the 0x04 of the line above: a sorting change alone gives 0x44, a filter change
    // 0xC5 with or without one.
    if (t->filtersChanged && *t->filtersChanged) flags |= 0x85;
    SetQuoteSubmenuDefaults(t->client);
    SetArticleComposerHeading(t->client, t->tree);
    TID tid = StartArticleThread(0, flags, t->key, nullptr);
    // Both values count as a failed start. The pages are already stored by then; the 0 returned is
    // distinct from success, where 0x40 is always set.
    if (tid == 0 || tid == (TID)-1) {
        LogOut(LOG_ERROR, "[GNOTEBOOK] The article job for %s could not be started", GroupKeyName(t->key));
        return 0;
    }
    return flags;
}

extern "C" MRESULT GroupSettingsNotebookDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        GroupNotebookTarget *t = (GroupNotebookTarget *)mp2;
        // Must come before the pages are built and before any message that calls TargetOf.
        WinSetWindowPtr(hwnd, QWL_USER, t);
        g_groupHelpPage = 0;
        char title[600];
        const char *name = t && t->info && t->info->alias[0] ? t->info->alias : t ? GroupKeyName(t->key) : "";
        std::snprintf(title, sizeof title, "Group settings for %s", name);
        WinSetWindowText(hwnd, title);
        if (t) BuildGroupNotebook(hwnd, t);
        CenterWindow(hwnd, t && t->frame ? t->frame : HWND_DESKTOP, 0);
        return 0;
    }
    case WM_CONTROL:
        if (HandleNotebookPageSelected(hwnd, GroupPageTable, GROUP_PAGES, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), mp2,
                                       &g_groupHelpPage, TargetOf(hwnd)))
            return 0;
        break;
    case WM_HELP:
        // The remembered page may be gone, so its handle is tested before use; without a live page
        // the notebook's general help is shown.
        if (g_groupHelpPage && WinIsWindow(0, g_groupHelpPage)) WinSendMsg(g_groupHelpPage, WM_HELP, 0, 0);
        else DisplayHelp(12500);
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        // Goes through SC_CLOSE so that applying and dismissing stay in one place. Closing from
        // the system menu therefore saves as OK does.
        case DID_OK: WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), 0); return 0;
        case DID_APPLY: ApplyGroupSettings(TargetOf(hwnd)); return 0;
        case DID_CANCEL: WinDismissDlg(hwnd, 0); return 0;
        }
        // Other commands end here because the default dialog procedure would dismiss the dialog on
        // WM_COMMAND.
        return 0;
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE) {
            ApplyGroupSettings(TargetOf(hwnd));
            WinDismissDlg(hwnd, 1);
            return 0;
        }
        break;
    case WM_ERASEBACKGROUND: return (MRESULT)1;
    case WM_DESTROY:
        g_groupHelpPage = 0;
        ForgetNotebookPages(GroupPageTable, GROUP_PAGES);
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

extern "C" ULONG OpenGroupSettingsNotebook(HWND owner, GroupNotebookTarget *target) {
    ULONG id = ChooseNotebookDialog(DLG_GROUPNOTEBOOK, DLG_GROUPNOTEBOOK_OLD);
    // Anything but 1, including a dialog that could not be loaded, is reported as 0.
    return WinDlgBox(HWND_DESKTOP, owner, GroupSettingsNotebookDlgProc, NULLHANDLE, id, target) == 1 ? 1 : 0;
}
