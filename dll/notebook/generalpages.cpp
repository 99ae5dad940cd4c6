// Pages of the program notebook over a handful of program-wide settings each: Queue, Group Lists,
// Web Browser, External Editor, Spelling, Directories and Tabs. Their plain fields are bound in
// tables; what a page does beyond copying (thread priority, tree rebuilds, the tab strip, making
// missing directories) is written out beside it.
#include "notebook/notebook.h"
#include "notebook/nbhooks.h"
#include "notebook/pagekit.h"
#include "notebook/pages.h"

#include <pm/dlg.h>
#include <pm/kernel.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "dynalloc/mutex.h"
#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "tabctl/tabctl.h"

// Expands to two arguments, the array and its element count. It needs a real array: with a
// pointer, sizeof would give a wrong count.
#define ARR(a) a, sizeof(a) / sizeof(a[0])

namespace {

// The one record that each binding table on these pages is loaded from and stored to, so storing a
// page writes straight into Globals.
const PageRecord kGlobals{(BYTE *)&Globals, 0};

// ---- Queue ---------------------------------------------------------------------------------
const USHORT kLoadRadios[] = {3002, 3003, 3004};
const USHORT kSaveRadios[] = {3005, 3006, 3007};
// Buttons 3010 and 3011 are left out because both stand for idlePriority, which QueuePageProc
// handles itself. The 3 that ends each radio row must match the length of its id array.
const FieldBinding kQueueFields[] = {
    {FK_RADIO_L, 3002, G_OFF(queueLoadPolicy), NO_FIELD, 0, 0, 0, kLoadRadios, 3},
    {FK_RADIO_L, 3005, G_OFF(queueSavePolicy), NO_FIELD, 0, 0, 0, kSaveRadios, 3},
    {FK_CHECK, 104, G_OFF(offlineWhenEmpty), NO_FIELD, 0, 0, 0, nullptr, 0},
    {FK_SPIN, 106, G_OFF(offlineDelay), NO_FIELD, 0, 0, 9999, nullptr, 0},
};

// ---- Group Lists -----------------------------------------------------------------------------
struct TreeSettingIds {
    USHORT spin, disable, lines;
};
// The position in this table is the tree number t used throughout: 0 for the all fields, 1 for
// new, 2 for subs. ReadTree, WriteTree, g_remembered and kMasks depend on the same order.
const TreeSettingIds kTrees[3] = {{104, 107, 105}, {109, 110, 111}, {114, 115, 116}};
struct TreeValues {
    LONG branches, disabled, lines;
};
// The values as they stood when the Group Lists page was initialised. A click on a disable box
// changes Globals but not this copy, so the store step can still see that the flag changed.
TreeValues g_remembered[3];

// Widens the differently sized Globals fields to LONG, so that the three trees can be shown and
// compared by the same code.
TreeValues ReadTree(int t) {
    switch (t) {
    case 0: return {Globals.allBranches, (LONG)Globals.allNoBranches, (LONG)Globals.allTreeLines};
    case 1: return {Globals.newBranches, (LONG)Globals.newNoBranches, (LONG)Globals.newTreeLines};
    default: return {Globals.subsBranches, Globals.subsNoBranches, (LONG)Globals.subsTreeLines};
    }
}

// Kept apart from WriteTree because a click on a disable box writes this flag alone, leaving
// branches and lines until the page is stored.
void WriteDisabled(int t, ULONG on) {
    if (t == 0) Globals.allNoBranches = on;
    else if (t == 1) Globals.newNoBranches = on;
    else Globals.subsNoBranches = (USHORT)on;
}

// Narrowing branches to USHORT loses nothing for values inside the spin button's range of 1 to
// 255.
void WriteTree(int t, const TreeValues &v) {
    WriteDisabled(t, (ULONG)v.disabled);
    if (t == 0) Globals.allBranches = (USHORT)v.branches, Globals.allTreeLines = (ULONG)v.lines;
    else if (t == 1) Globals.newBranches = (USHORT)v.branches, Globals.newTreeLines = (ULONG)v.lines;
    else Globals.subsBranches = (USHORT)v.branches, Globals.subsTreeLines = (ULONG)v.lines;
}

// ---- Helpers, editor, spelling, directories ------------------------------------------------------
const FieldBinding kHelperFields[] = {
    {FK_TEXT, 3042, G_OFF(browserPath), NO_FIELD, 260, 260, 0, nullptr, 0},
    {FK_TEXT, 3045, G_OFF(browserParams), NO_FIELD, 64, 64, 0, nullptr, 0},
};
// The session type has no row here: it is chosen in list 105, whose item handles
// ExternalEditorPageProc reads itself.
const FieldBinding kEditorFields[] = {
    {FK_CHECK, 502, G_OFF(editorEnabled), NO_FIELD, 0, 0, 0, nullptr, 0},
    {FK_TEXT, 500, G_OFF(editorPath), NO_FIELD, 255, 255, 0, nullptr, 0},
    {FK_TEXT, 501, G_OFF(editorParams), NO_FIELD, 255, 255, 0, nullptr, 0},
};
const FieldBinding kSpellFields[] = {
    {FK_TEXT, 103, G_OFF(dictionaryPath), NO_FIELD, 255, 255, 0, nullptr, 0},
    {FK_TEXT, 106, G_OFF(userDictionaryPath), NO_FIELD, 255, 255, 0, nullptr, 0},
};
const FieldBinding kDirectoryFields[] = {
    {FK_TEXT, 103, G_OFF(articlesDir), NO_FIELD, 255, 255, 0, nullptr, 0},
    {FK_TEXT, 105, G_OFF(headersDir), NO_FIELD, 255, 255, 0, nullptr, 0},
    {FK_TEXT, 112, G_OFF(postQueueDir), NO_FIELD, 255, 255, 0, nullptr, 0},
};

// How the external editor runs (the stored session type keeps its values: an editor with a
// window of its own, or a program for a terminal).
struct SessionType {
    const char *text;
    ULONG value;
};
const SessionType kSessionTypes[] = {{"In its own window", EDITOR_SESSION_WINDOW},
                                     {"In a terminal", EDITOR_SESSION_TERMINAL}};

// The Hunspell dictionaries of the system, by their path without the ending, sorted.
std::vector<std::string> HunspellDictionaries() {
    std::vector<std::string> found;
    // With an error code passed in, a directory that cannot be opened yields an empty loop instead
    // of an exception, and the result is an empty list.
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(SPELLING_DICTIONARY_DIR, ec)) {
        const std::filesystem::path &p = e.path();
        if (p.extension() != ".dic") continue;
        std::filesystem::path aff = p;
        aff.replace_extension(".aff");
        // Hunspell needs the affix file beside the word list, so a .dic without its .aff is
        // skipped. For a pair en_US.dic and en_US.aff the entry is the directory followed by
        // en_US.
        if (std::filesystem::exists(aff, ec)) found.push_back((p.parent_path() / p.stem()).string());
    }
    // Directory iteration has no defined order, so without the sort the list could change from one
    // run to the next.
    std::sort(found.begin(), found.end());
    return found;
}

// A stored dictionary of the old word-list format (".dct") cannot be read here: the page shows
// the system's dictionary of the user's language instead (the default one when none matches).
bool IsOldDictionary(const char *path) {
    size_t n = std::strlen(path);
    // The length test comes first so that path + n - 4 cannot point before the start of a short or
    // empty string. Case is ignored, so ".DCT" matches too.
    return n >= 4 && strcasecmp(path + n - 4, ".dct") == 0;
}

std::string PreferredDictionary(const std::vector<std::string> &found) {
    const char *lang = std::getenv("LANG");
    // Cuts the character set off the locale: "de_DE.UTF-8" becomes "de_DE", which is then compared
    // with the last part of each dictionary path. Without a dot, find returns npos and substr
    // keeps the whole string. An unset LANG gives an empty string, which leads to the default
    // dictionary.
    std::string want = lang ? std::string(lang).substr(0, std::string(lang).find('.')) : "";
    for (const std::string &d : found)
        if (!want.empty() && std::filesystem::path(d).filename() == want) return d;
    return DEFAULT_SPELLING_DICTIONARY;
}

}  // namespace

extern "C" MRESULT QueuePageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        LoadBindings(hwnd, ARR(kQueueFields), kGlobals);
        // Two buttons show one setting. A value other than 0 or 1 checks neither, and storing with
        // neither checked leaves idlePriority as it was.
        SetCheck(hwnd, 3010, Globals.idlePriority == 1);
        SetCheck(hwnd, 3011, Globals.idlePriority == 0);
        return 0;
    case WM_STOREPAGE:
        StoreBindings(hwnd, ARR(kQueueFields), kGlobals);
        if (IsChecked(hwnd, 3010)) Globals.idlePriority = 1;
        else if (IsChecked(hwnd, 3011)) Globals.idlePriority = 0;
        // Threads started from now on take the new class; running threads keep theirs.
        ThreadPriorityClass = Globals.idlePriority == 1 ? PRTYC_IDLETIME : PRTYC_REGULAR;
        return 0;
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12040, 1);
}

// Initialising takes a snapshot of each tree, a click writes the disable flag immediately, and
// storing writes everything and works out from the snapshot which trees changed.
extern "C" MRESULT GroupListsPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        for (int t = 0; t < 3; ++t) {
            TreeValues v = ReadTree(t);
            g_remembered[t] = v;
            SetSpin(hwnd, kTrees[t].spin, 1, 255, v.branches);
            SetCheck(hwnd, kTrees[t].disable, v.disabled);
            SetCheck(hwnd, kTrees[t].lines, v.lines);
            // The branch count can be edited only while the tree's disable box is clear; the click
            // handler below keeps the two in step.
            EnableControl(hwnd, kTrees[t].spin, !v.disabled);
        }
        return 0;
    case WM_CONTROL:
        for (int t = 0; t < 3; ++t)
            if (SHORT1FROMMP(mp1) == kTrees[t].disable && SHORT2FROMMP(mp1) == BN_CLICKED) {
                // Takes effect at once, even when the notebook is cancelled afterwards.
                ULONG on = IsChecked(hwnd, kTrees[t].disable);
                WriteDisabled(t, on);
                EnableControl(hwnd, kTrees[t].spin, !on);
                return 0;
            }
        // Other notifications leave the switch and go on to PageDefault.
        break;
    case WM_STOREPAGE: {
        // One mask per tree, combined with OR for the trees that changed. If trees 0 and 1
        // changed, 0x64 | 0x68 gives 0x6C; if all three did, the result is 0x7C.
        static const ULONG kMasks[3] = {0x64, 0x68, 0x50};
        ULONG mask = 0;
        for (int t = 0; t < 3; ++t) {
            TreeValues v{SpinQueryValue(hwnd, kTrees[t].spin), (LONG)IsChecked(hwnd, kTrees[t].disable),
                         (LONG)IsChecked(hwnd, kTrees[t].lines)};
            WriteTree(t, v);
            // The comparison is with the snapshot, since Globals already holds the new values
            // here. A box switched on and off again compares equal and adds nothing to the mask.
            if (v.branches != g_remembered[t].branches || v.disabled != g_remembered[t].disabled ||
                v.lines != g_remembered[t].lines)
                mask |= kMasks[t];
        }
        // Called after all three trees are written, and also when nothing changed, in which case
        // the mask is 0.
        ThreadProcessGroupData(nullptr, nullptr, 0, mask);
        return 0;
    }
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12050, 1);
}

extern "C" MRESULT HelpersPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: LoadBindings(hwnd, ARR(kHelperFields), kGlobals); return 0;
    case WM_STOREPAGE: StoreBindings(hwnd, ARR(kHelperFields), kGlobals); return 0;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == 3043) BrowseForFile(hwnd, 3042, "Select Web Browser", "*");
        // Every command ends here, including those with other ids, so none reaches PageDefault.
        return 0;
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12060, 1);
}

extern "C" MRESULT ExternalEditorPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        LoadBindings(hwnd, ARR(kEditorFields), kGlobals);
        HWND box = WinWindowFromID(hwnd, 105);
        // Each item carries its session value as its handle, so storing reads the value itself and
        // does not depend on the item's position.
        for (const SessionType &t : kSessionTypes) ListInsertWithHandle(box, t.text, t.value);
        // Any stored type that EditorRunsInTerminal accepts is shown as the single terminal entry,
        // and storing the page then saves EDITOR_SESSION_TERMINAL in its place. If no item
        // matches, the first one is selected.
        if (!ListSelectByHandle(box, EditorRunsInTerminal(Globals.editorSessionType) ? EDITOR_SESSION_TERMINAL
                                                                                     : Globals.editorSessionType))
            WinSendMsg(box, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
        return 0;
    }
    case WM_STOREPAGE: {
        StoreBindings(hwnd, ARR(kEditorFields), kGlobals);
        LONG sel = ListSelection(hwnd, 105);
        // A negative index means that nothing is selected; the editor then gets a window of its
        // own.
        Globals.editorSessionType = sel < 0 ? EDITOR_SESSION_WINDOW : (ULONG)ListItemHandle(hwnd, 105, sel);
        return 0;
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == 103) BrowseForFile(hwnd, 500, "Select External Editor path", "*");
        return 0;
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12240, 0);
}

extern "C" MRESULT SpellCheckerPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        LoadBindings(hwnd, ARR(kSpellFields), kGlobals);
        const std::vector<std::string> found = HunspellDictionaries();
        HWND box = WinWindowFromID(hwnd, 103);
        for (const std::string &d : found) WinSendMsg(box, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(d.c_str()));
        // Must follow LoadBindings, which puts the stored path into the same control. Only the
        // shown text changes here; Globals keeps the old path until the page is stored.
        if (IsOldDictionary(Globals.dictionaryPath)) WinSetWindowText(box, PreferredDictionary(found).c_str());
        return 0;
    }
    case WM_STOREPAGE: StoreBindings(hwnd, ARR(kSpellFields), kGlobals); return 0;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == 104) BrowseForFile(hwnd, 103, "Select Spelling Dictionary", "*.dic");
        else if (SHORT1FROMMP(mp1) == 107) BrowseForFile(hwnd, 106, "Select User Dictionary", "*");
        return 0;
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12260, 0);
}

extern "C" MRESULT DirectoriesPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: LoadBindings(hwnd, ARR(kDirectoryFields), kGlobals); return 0;
    case WM_STOREPAGE:
        StoreBindings(hwnd, ARR(kDirectoryFields), kGlobals);
        // The directories are made now when they are missing; a directory that cannot be made
        // is reported and used as the working directory for this run, the setting is kept.
        for (CHAR *dir : {Globals.articlesDir, Globals.headersDir, Globals.postQueueDir}) {
            // An empty setting names no directory, so there is nothing to make.
            if (!dir[0]) continue;
            char path[256];
            // EnsureDirectory gets a copy, so whatever it does to the buffer leaves the setting
            // alone. Text beyond 255 characters would be cut off.
            std::snprintf(path, sizeof path, "%s", dir);
            EnsureDirectory(path, __FILE__, __LINE__);
        }
        return 0;
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12160, 1);
}

// The list box is the working copy of the tab order: it is filled from Globals, rearranged by the
// two buttons, and read back only on storing, when the control panel's tab strip is rebuilt from
// the result.
extern "C" MRESULT TabsPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    enum : USHORT { kList = 105, kUp = 103, kDown = 104 };
    switch (msg) {
    case WM_INITDLG: {
        HWND list = WinWindowFromID(hwnd, kList);
        for (int i = 0; i < 5; ++i) {
            char label[16];
            // The precision stops reading after 14 characters, so a name that fills its field
            // without a terminator is still handled, and the label fits its 16 bytes.
            std::snprintf(label, sizeof label, "%.*s", 14, Globals.tabNames[i]);
            // The command travels as the item's handle, which lets the store step read name and
            // command from the same item.
            ListInsertWithHandle(list, label, Globals.tabCommands[i]);
        }
        return 0;
    }
    case WM_COMMAND: {
        LONG sel = ListSelection(hwnd, kList);
        if (SHORT1FROMMP(mp1) == kUp) ListMoveItem(hwnd, kList, sel, -1);
        else if (SHORT1FROMMP(mp1) == kDown) ListMoveItem(hwnd, kList, sel, 1);
        return 0;
    }
    case WM_STOREPAGE: {
        for (int i = 0; i < 5; ++i) {
            char label[256];
            ListItemText(hwnd, kList, i, label, sizeof label);
            // Clearing the slot first removes the tail of a longer earlier name. Overwriting it is
            // harmless to later slots, because the names come from the list and not from Globals.
            std::memset(Globals.tabNames[i], 0, sizeof Globals.tabNames[i]);
            std::memcpy(Globals.tabNames[i], label, strnlen(label, 14));
            Globals.tabCommands[i] = (ULONG)ListItemHandle(hwnd, kList, i);
        }
        // Without a control panel tab window only the settings are updated.
        if (HWND tabs = QueryControlPanelTabs()) {
            // The strip is emptied and refilled in the stored order, so the selection has to be
            // set again after the last tab is added.
            WinSendMsg(tabs, TABM_DELETEALL, 0, 0);
            for (int i = 0; i < 5; ++i)
                WinSendMsg(tabs, TABM_ADDTAB, MPFROMP(Globals.tabNames[i]), MPFROMLONG(Globals.tabCommands[i]));
            ULONG view = QueryControlPanelView();
            // A view of 0 falls back to 16016 as the tab to select.
            WinSendMsg(tabs, TABM_SELECT, MPFROMLONG(view ? view : 16016), 0);
            WinInvalidateRect(tabs, nullptr, TRUE);
        }
        return 0;
    }
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12250, 0);
}
