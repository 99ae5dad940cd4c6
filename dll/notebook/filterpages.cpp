// The filter pages of both notebooks and the filter wizard. A page works on its own copy of the
// list and puts it back when the notebook stores: the global list under the global filter lock,
// a group's list under the group's lock. Every expression is checked with the filter language
// before it is accepted; the wizard escapes the texts it quotes and refuses an expression that
// would not fit a filter record.
#include "notebook/notebook.h"
#include "notebook/pagekit.h"
#include "notebook/pages.h"

#include <pm/dlg.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "artwnd/filterexpr.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dblock/storehooks.h"
#include "dblock/subs.h"
#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "profile/settings.h"

namespace {

// Lets the user edit a list of filters held twice, as FilterRecords in a vector and as lines in
// the list box; the box index is used as the vector index, so both must change together. Text
// typed in the entry fields reaches the vector through AddOrChangeFilter, after its expression was
// accepted. FilterPageCommon does the work for both notebooks, and a FilterPageHost supplies where
// the filters come from and go to. The wizard fills a FilterWizardData, RunWizard turns it into a
// record and sends that to the page as WM_REFRESHFILTERS.
enum : USHORT {
    kList = 190, kActions = 111, kExpression = 105, kAdd = 106, kDelete = 107, kChange = 108, kWizard = 109,
    kHelp = 998, kUp = 112, kDown = 113, kDestination = 115,
};

struct Action {
    const char *text;
    ULONG bit;
};
// The position in this table is also the position in the action list boxes: SelectActions selects
// item i for entry i. A new action also needs the loops that stop at 10 to be changed.
const Action kActionItems[10] = {{"Hide", FA_HIDE},           {"Delete", FA_DELETE},
                                 {"Highlight", FA_HIGHLIGHT}, {"Download", FA_DOWNLOAD},
                                 {"Decode", FA_DECODE},       {"Mark as read", FA_MARK_READ},
                                 {"Copy to saved", FA_COPY},  {"Keep", FA_KEEP},
                                 {"Unhide", FA_UNHIDE},       {"Mark as unread", FA_MARK_UNREAD}};

// Lives from WM_INITDLG to WM_DESTROY in QWL_USER. hostData is the page's creation parameter, kept
// for the host and handed back by FilterPageHostData.
struct FilterPageState {
    const FilterPageHost *host;
    void *hostData;
    std::vector<FilterRecord> list;
};

// Null before WM_INITDLG has run and after WM_DESTROY, so callers test it.
FilterPageState *State(HWND page) { return (FilterPageState *)WinQueryWindowPtr(page, QWL_USER); }

HWND g_globalFilterPage = 0;  // the open program Filters page, for filters added elsewhere

void FillActions(HWND list) {
    // The bit is stored as the item's handle, which lets SelectedActions collect the bits without
    // looking at the table.
    for (const Action &a : kActionItems) ListInsertWithHandle(list, a.text, a.bit);
}

void SelectActions(HWND page, USHORT id, ULONG bits) {
    HWND list = WinWindowFromID(page, id);
    // Clears the old selection first, so bits replaces it rather than adding to it.
    WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(LIT_NONE), 0);
    for (int i = 0; i < 10; ++i)
        if (bits & kActionItems[i].bit) WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(i), MPFROMLONG(TRUE));
}

ULONG SelectedActions(HWND page, USHORT id) {
    ULONG bits = 0;
    LONG i = LIT_FIRST;
    // Each query starts from the item found last. With Hide and Keep selected, LIT_FIRST gives 0,
    // then 0 gives 7, then 7 gives LIT_NONE, which is negative and ends the loop.
    while ((i = LONGFROMMR(WinSendDlgItemMsg(page, id, LM_QUERYSELECTION, MPFROMLONG(i), 0))) >= 0 && i < 10)
        bits |= (ULONG)ListItemHandle(page, id, i);
    return bits;
}

// The destination as stored: the selected text cut at its first blank, unless it is the saved
// messages folder; at most 80 characters.
void DestinationOf(HWND page, USHORT id, char *out, size_t size) {
    out[0] = 0;
    LONG sel = ListSelection(page, id);
    if (sel < 0) return;
    char text[256];
    ListItemText(page, id, sel, text, sizeof text);
    // Removes the alias that FillFolderList appends: "my.group (Notes)" becomes "my.group". "Saved
    // Messages" contains a blank of its own and is therefore exempt.
    if (std::strcmp(text, "Saved Messages") != 0)
        if (char *blank = std::strchr(text, ' ')) *blank = 0;
    std::snprintf(out, size, "%.80s", text);
}

// Returns the expression and actions to their state at start-up; the chosen destination is left as
// it is.
void ResetEntry(HWND page) {
    WinSetDlgItemText(page, kExpression, "");
    SelectActions(page, kActions, FA_HIDE);
}

void Changed(HWND page) {
    FilterPageState *st = State(page);
    if (st && st->host->changed) st->host->changed(page);
}

// Adds to the vector and the list box in one step and returns 0 when the page has no state or the
// list is full. Loading, adding and the wizard all come through here, so MAX_FILTERS limits them
// alike.
ULONG AppendToPage(HWND page, const FilterRecord &f, bool select) {
    FilterPageState *st = State(page);
    if (!st) return 0;
    if (st->list.size() >= MAX_FILTERS) {
        ShowOwnedBox(page, "The filter list is full.", "Error", MB_OK | MB_ERROR | MB_MOVEABLE);
        return 0;
    }
    st->list.push_back(f);
    LONG index = ListInsertWithHandle(WinWindowFromID(page, kList), f.expression, f.actions);
    // Selecting makes the list box send LN_SELECT, whose handler fills the entry fields from the
    // record just added.
    if (select && index >= 0) WinSendDlgItemMsg(page, kList, LM_SELECTITEM, MPFROMLONG(index), MPFROMLONG(TRUE));
    return 1;
}

// Builds a record from the entry fields; a negative index appends it, another replaces that
// record. The expression is not checked here, so callers call ExpressionAccepted first.
void AddOrChangeFilter(HWND page, LONG index) {
    FilterPageState *st = State(page);
    if (!st) return;
    FilterRecord f;
    // Clears the unused bytes too, since the record is later copied as a whole.
    std::memset(&f, 0, sizeof f);
    DestinationOf(page, kDestination, f.target, sizeof f.target);
    QueryText(page, kExpression, f.expression, sizeof f.expression);
    f.actions = SelectedActions(page, kActions);
    if (index < 0) {
        AppendToPage(page, f, false);
    } else if ((size_t)index < st->list.size()) {
        st->list[(size_t)index] = f;
        // The list box keeps its own text and action bits, so both are brought into line with the
        // replaced record.
        WinSendDlgItemMsg(page, kList, LM_SETITEMTEXT, MPFROMLONG(index), MPFROMP(f.expression));
        WinSendDlgItemMsg(page, kList, LM_SETITEMHANDLE, MPFROMLONG(index), (MPARAM)(ULONG_PTR)f.actions);
    }
}

ULONG ExpressionAccepted(HWND page) {
    char text[FILTER_EXPRESSION_SIZE];
    QueryText(page, kExpression, text, sizeof text);
    return CheckFilterExpression(text, 1);
}

void Swap(HWND page, LONG sel, LONG delta) {
    FilterPageState *st = State(page);
    // The vector follows only when the box has moved its item. No index is checked here, so this
    // relies on ListMoveItem refusing a missing selection or a move past either end.
    if (!st || !ListMoveItem(page, kList, sel, delta)) return;
    std::swap(st->list[(size_t)sel], st->list[(size_t)(sel + delta)]);
}

void RunWizard(HWND page) {
    FilterWizardData w;
    std::memset(&w, 0, sizeof w);
    // Preset so that a dialog which ends without OK, or cannot be loaded, counts as cancelled.
    w.cancelled = 1;
    WinDlgBox(HWND_DESKTOP, page, FilterConditionDlgProc, NULLHANDLE, DLG_FILTERWIZARD, &w);
    if (w.cancelled) return;
    FilterRecord f;
    std::memset(&f, 0, sizeof f);
    if (!BuildWizardExpression(&w, f.expression, sizeof f.expression)) {
        if (f.expression[0] == 0 && !w.linesEqualOn && !w.linesLessOn && !w.linesMoreOn && !w.subjectOn &&
            !w.composerOn && !w.groupsOn && !w.crosspostsOn)
            return;  // no condition: nothing to add
        ShowOwnedBox(page, "The filter made from these conditions is longer than 254 characters.",
                      "Error", MB_OK | MB_ERROR | MB_MOVEABLE);
        return;
    }
    // With no condition ticked, BuildWizardExpression succeeds with an empty text, and the wizard
    // ends here without a message.
    if (!f.expression[0]) return;
    if (!CheckFilterExpression(f.expression, 1)) return;
    std::snprintf(f.target, sizeof f.target, "%.80s", w.destination);
    f.actions = w.actions;
    // Sent and not posted: f is on this stack, and the page copies it before the call returns.
    WinSendMsg(page, WM_REFRESHFILTERS, MPFROMP(&f), 0);
}

// A text between double quotes of a filter term: backslash and quote are escaped, the wildcards
// stay what the user typed them for.
std::string Quoted(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p) {
        // For example, a"b\c becomes a\"b\\c. This can double the length, so the size is checked
        // after all parts are joined.
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out;
}

// Makes a text match anywhere in a field without doubling wildcards already typed: foo, *foo and
// foo* all become *foo*, and an empty text becomes a single *.
std::string ContainsPattern(const char *text) {
    std::string s = text;
    if (s.empty() || s[0] != '*') s.insert(s.begin(), '*');
    if (!s.empty() && std::strcmp(text, "") != 0 && s.back() != '*') s += '*';
    return s;
}

}  // namespace

// Tests an expression by evaluating it on a blank header. A result of -1 means it could not be
// evaluated; a match and a mismatch both count as valid. Null or empty text gives 0 without any
// report.
extern "C" ULONG CheckFilterExpression(const char *expression, ULONG report) {
    if (!expression || !expression[0]) return 0;
    char key[8];
    MakeGroupKey(key, sizeof key, 1, "Blah");
    ArticleHeader header;
    std::memset(&header, 0, sizeof header);
    return EvaluateGroupFilter(expression, &header, key, report) == -1 ? 0 : 1;
}

// Accepts a number with an optional > or < before it, which may be followed by =. So 2, <5 and >=2
// pass, while 2a and an empty text do not.
extern "C" ULONG IsCrosspostCondition(const char *text) {
    const char *p = text;
    if (*p == '>' || *p == '<') {
        ++p;
        if (*p == '=') ++p;
    } else if (!(*p >= '0' && *p <= '9')) {
        return 0;
    }
    for (; *p; ++p)
        if (!(*p >= '0' && *p <= '9')) return 0;
    return 1;
}

// Joins the ticked conditions with "and". Fewer than 100 lines plus the subject pattern *foo*
// gives lines="<100" and subject="*foo*". Returns 1 with an empty text when nothing is ticked, 0
// when the result is too long.
extern "C" ULONG BuildWizardExpression(const FilterWizardData *w, char *out, size_t size) {
    // Six is the most that can occur: two line limits and four texts. Another condition needs a
    // larger array.
    std::string parts[6];
    int n = 0;
    char number[32];
    // An exact line count leaves the two limits out, even when they are ticked; without it both
    // may apply and form a range.
    if (w->linesEqualOn) {
        std::snprintf(number, sizeof number, "lines=\"=%d\"", (int)w->linesEqual);
        parts[n++] = number;
    } else {
        if (w->linesLessOn) {
            std::snprintf(number, sizeof number, "lines=\"<%d\"", (int)w->linesLess);
            parts[n++] = number;
        }
        if (w->linesMoreOn) {
            std::snprintf(number, sizeof number, "lines=\">%d\"", (int)w->linesMore);
            parts[n++] = number;
        }
    }
    if (w->subjectOn) parts[n++] = "subject=\"" + Quoted(w->subject) + "\"";
    if (w->composerOn) parts[n++] = "composer=\"" + Quoted(w->composer) + "\"";
    if (w->groupsOn) parts[n++] = "group=\"" + Quoted(w->groups) + "\"";
    if (w->crosspostsOn) parts[n++] = "xrefs=\"" + Quoted(w->crossposts) + "\"";
    std::string joined;
    for (int i = 0; i < n; ++i) joined += (i ? " and " : "") + parts[i];
    // Cleared before the length test, so a refused expression leaves an empty string and not a
    // part of one.
    if (size) out[0] = 0;
    // Two limits apply: the caller's buffer including the closing zero, and the size of a filter
    // record's expression.
    if (joined.size() + 1 > size || joined.size() > FILTER_EXPRESSION_SIZE - 1) return 0;
    std::memcpy(out, joined.c_str(), joined.size() + 1);
    return 1;
}

// The first text becomes item 0, which callers select as the default and SelectFolderInList uses
// for "Sent Messages".
extern "C" void FillFolderList(HWND list, const char *first) {
    ListInsertWithHandle(list, first, 0);
    // Depth first through the subscriptions in their stored order (read as the post window's
    // popups read them).
    SubsTree *tree = &Subscriptions;
    if (!tree->nodes || tree->count <= 0 || !tree->nodes[0]) return;
    std::vector<SubsNode *> stack;
    // Walks from the last child backwards so that the first child ends on top of the stack:
    // children A, B, C are pushed as C, B, A and popped as A, B, C.
    for (SubsNode *c = tree->nodes[0]->lastChild; c; c = c->previous) stack.push_back(c);
    while (!stack.empty()) {
        SubsNode *node = stack.back();
        stack.pop_back();
        // Other node types are not listed, but their children are still visited below.
        if (node->type == 1) {
            char key[GROUP_KEY_SIZE];
            MakeGroupKey(key, sizeof key, node->id, node->name);
            if (IsUserGroup(key)) {
                GroupInfo info;
                QueryGroupInfo(key, &info);
                char text[400];
                // The name comes first and the alias after a blank, the form that DestinationOf
                // and SelectFolderInList rely on when they cut the text at its first blank.
                if (info.alias[0]) std::snprintf(text, sizeof text, "%s (%s)", node->name, info.alias);
                else std::snprintf(text, sizeof text, "%s", node->name);
                ListInsertWithHandle(list, text, 0);
            }
        }
        // Pushed above the node's remaining siblings, so a whole branch is listed before the next
        // sibling.
        for (SubsNode *c = node->lastChild; c; c = c->previous) stack.push_back(c);
    }
}

// Returns 1 when an item was selected and 0, with the selection unchanged, when the folder is not
// in the list; the caller then chooses a default.
extern "C" ULONG SelectFolderInList(HWND list, const char *folder) {
    if (!std::strcmp(folder, "Sent Messages")) {
        WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
        return 1;
    }
    LONG count = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0));
    for (LONG i = 0; i < count; ++i) {
        char text[256] = "";
        WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
        if (char *blank = std::strchr(text, ' ')) *blank = 0;
        if (!std::strcmp(text, folder)) {
            WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(i), MPFROMLONG(TRUE));
            return 1;
        }
    }
    return 0;
}

// Replaces the list with copies of the given records. Clearing the heap gives up the old records,
// so filters must not point into it; the pages pass pointers into their own vectors. The caller
// holds the list's lock.
void CopyFiltersInto(FilterLists *lists, FilterRecord *const *filters, LONG count) {
    lists->filterCount = 0;
    DynHeapClear(&lists->filterHeap);
    for (LONG i = 0; i < count; ++i) {
        FilterRecord *rec = (FilterRecord *)DynHeapAllocBlank(&lists->filterHeap);
        if (!rec) {
            LogOut(LOG_ERROR, "[NOTEBOOK] No room for filter %d of %d", (int)i + 1, (int)count);
            // The filters copied so far stay and filterCount matches them: if the third finds no
            // room, two are kept.
            break;
        }
        std::memcpy(rec, filters[i], sizeof *rec);
        lists->filters[lists->filterCount++] = rec;
    }
}

// Runs a filter page for either notebook. The host is stored in the page's state as a pointer, so
// it must outlive the page.
MRESULT FilterPageCommon(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, const FilterPageHost *host) {
    switch (msg) {
    case WM_INITDLG: {
        FilterPageState *st = new FilterPageState{host, mp2, {}};
        WinSetWindowPtr(hwnd, QWL_USER, st);
        FillActions(WinWindowFromID(hwnd, kActions));
        SelectActions(hwnd, kActions, FA_HIDE);
        WinSendDlgItemMsg(hwnd, kExpression, EM_SETTEXTLIMIT, MPFROMSHORT(255), 0);
        // Loading through AppendToPage gives the vector and the list box the same order from the
        // start. A host without a list returns null, and the page opens empty.
        if (FilterLists *src = host->source(hwnd))
            for (LONG i = 0; i < src->filterCount; ++i) AppendToPage(hwnd, *src->filters[i], false);
        HWND box = WinWindowFromID(hwnd, kDestination);
        FillFolderList(box, "Saved Messages");
        WinSendMsg(box, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
        SubclassEnterKey(hwnd, kExpression);
        // Called last, when the page's state, filters and destination list are ready for the host
        // to use.
        if (host->created) host->created(hwnd);
        return 0;
    }
    case WM_DESTROY:
        delete State(hwnd);
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        break;
    case WM_REFRESHFILTERS:
        if (mp1) AppendToPage(hwnd, *(const FilterRecord *)mp1, true);
        return 0;
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kList && SHORT2FROMMP(mp1) == LN_SELECT) {
            FilterPageState *st = State(hwnd);
            LONG sel = ListSelection(hwnd, kList);
            // The size test covers a list box line without a record behind it; LN_SELECT also
            // comes when the selection is cleared, which gives a negative sel.
            if (!st || sel < 0 || (size_t)sel >= st->list.size()) return 0;
            const FilterRecord &f = st->list[(size_t)sel];
            WinSetDlgItemText(hwnd, kExpression, f.expression);
            SelectActions(hwnd, kActions, f.actions);
            // "Saved Messages" also ends here: the search cuts item texts at the blank and
            // compares "Saved", so it finds no match and item 0, that very folder, is selected.
            if (!SelectFolderInList(WinWindowFromID(hwnd, kDestination), f.target))
                WinSendDlgItemMsg(hwnd, kDestination, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
            return 0;
        }
        break;
    case WM_FIELDENTER: {
        // A refused expression stays in its field, so the user can correct it.
        if (!ExpressionAccepted(hwnd)) return 0;
        LONG sel = ListSelection(hwnd, kList);
        // The Add button sends 1 to force a new filter even when one is selected. Otherwise a
        // selected filter is changed, and without a selection the entry is added.
        if (mp1 == MPFROMLONG(1) || sel < 0) {
            AddOrChangeFilter(hwnd, -1);
            ResetEntry(hwnd);
            Changed(hwnd);
        } else {
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kChange), 0);
        }
        return 0;
    }
    case WM_COMMAND: {
        LONG sel = ListSelection(hwnd, kList);
        switch (SHORT1FROMMP(mp1)) {
        case kAdd: WinPostMsg(hwnd, WM_FIELDENTER, MPFROMLONG(1), 0); return 0;
        case kChange:
            if (sel >= 0 && ExpressionAccepted(hwnd)) {
                AddOrChangeFilter(hwnd, sel);
                WinSetDlgItemText(hwnd, kExpression, "");
                // Without a selection, the next WM_FIELDENTER adds a filter instead of changing
                // this one again.
                WinSendDlgItemMsg(hwnd, kList, LM_SELECTITEM, MPFROMLONG(LIT_NONE), 0);
                SelectActions(hwnd, kActions, FA_HIDE);
                Changed(hwnd);
            }
            return 0;
        case kDelete: {
            FilterPageState *st = State(hwnd);
            if (sel < 0 || !st) return 0;
            // The question is asked only on a page whose host has group 0, and only while that
            // confirmation is switched on.
            if (!host->group && (Globals.confirmations[1] & CONFIRM1_DELETE_FILTER) &&
                ShowOwnedBox(hwnd, "Are you sure you want to delete this filter?", "Really delete filter?", MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES)
                return 0;
            WinSendDlgItemMsg(hwnd, kList, LM_DELETEITEM, MPFROMLONG(sel), 0);
            // Must remove the same index as the list box just did, or later selections would show
            // and change the wrong record.
            if ((size_t)sel < st->list.size()) st->list.erase(st->list.begin() + sel);
            ResetEntry(hwnd);
            Changed(hwnd);
            return 0;
        }
        case kUp: Swap(hwnd, sel, -1); Changed(hwnd); return 0;
        case kDown: Swap(hwnd, sel, 1); Changed(hwnd); return 0;
        case kHelp: DisplayHelp(11010); return 0;
        case kWizard: RunWizard(hwnd); Changed(hwnd); return 0;
        }
        return 0;
    }
    case WM_STOREPAGE: {
        FilterPageState *st = State(hwnd);
        if (!st) return 0;
        std::vector<FilterRecord *> ptrs;
        // These pointers lead into the page's vector and are good only for the store call, so the
        // host has to copy the records.
        for (FilterRecord &f : st->list) ptrs.push_back(&f);
        host->store(hwnd, ptrs.data(), (LONG)ptrs.size());
        return 0;
    }
    }
    return PageDefault(hwnd, msg, mp1, mp2, host->group ? 12580 : 12210, 1);
}

// Gives the host's functions the value passed as mp2 when the page was created, or null when the
// page has no state.
void *FilterPageHostData(HWND page) {
    FilterPageState *st = State(page);
    return st ? st->hostData : nullptr;
}

// ---- The program notebook's page -----------------------------------------------------------------

namespace {

// Null while the global list does not exist; GlobalStore makes the same test, so such a page is
// not stored either.
FilterLists *GlobalSource(HWND) { return GlobalFilters.filters ? &GlobalFilters : nullptr; }

ULONG GlobalStore(HWND page, FilterRecord *const *filters, LONG count) {
    if (!GlobalFilters.filters) return 0;
    if (!LockGlobalFilters(nullptr)) {
        // The notebook stores only while no thread filters; should one have started since, the
        // list is left alone rather than changed under it.
        LogOut(LOG_ERROR, "[NOTEBOOK] The global filters are busy; the filter page was not stored");
        ShowOwnedBox(page, "The global filters are in use; the filters were not stored.", "Attention",
                      MB_OK | MB_WARNING | MB_MOVEABLE);
        return 0;
    }
    // The old records are given up and new ones made inside the lock, so no holder of it sees a
    // half-filled list.
    CopyFiltersInto(&GlobalFilters, filters, count);
    UnlockGlobalFilters();
    return 1;
}

void GlobalCreated(HWND page) { g_globalFilterPage = page; }

// Group 0 marks the program notebook: deletions may ask for confirmation, and the page default
// gets a different number from the group pages.
const FilterPageHost kGlobalHost = {0, GlobalSource, GlobalStore, nullptr, GlobalCreated};

}  // namespace

extern "C" MRESULT FiltersPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Forgets the page before its state is freed, so RefreshGlobalFilterPage sends nothing to it
    // afterwards.
    if (msg == WM_DESTROY && g_globalFilterPage == hwnd) g_globalFilterPage = 0;
    return FilterPageCommon(hwnd, msg, mp1, mp2, &kGlobalHost);
}

// A filter just added to the global list appears on the open Filters page, so that storing the
// page keeps it.
extern "C" void RefreshGlobalFilterPage(FilterRecord *filter, ULONG) {
    if (SettingsNotebookOpen && filter && g_globalFilterPage && WinIsWindow(0, g_globalFilterPage))
        WinSendMsg(g_globalFilterPage, WM_REFRESHFILTERS, MPFROMP(filter), 0);
}

// ---- The wizard ---------------------------------------------------------------------------------

extern "C" MRESULT FilterConditionDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // A check box and the field it switches on. The first three fields are spin buttons, the other
    // four are text fields.
    struct Condition {
        USHORT box, field;
    };
    static const Condition kConditions[7] = {{102, 114}, {104, 105}, {106, 107}, {108, 109},
                                             {110, 111}, {112, 113}, {119, 120}};
    FilterWizardData *w = (FilterWizardData *)WinQueryWindowPtr(hwnd, QWL_USER);
    switch (msg) {
    case WM_INITDLG: {
        // mp2 is the caller's FilterWizardData, passed through WinDlgBox. The dialog fills it but
        // does not own it, so nothing is freed at the end.
        WinSetWindowPtr(hwnd, QWL_USER, mp2);
        FillActions(WinWindowFromID(hwnd, 117));
        HWND box = WinWindowFromID(hwnd, 223);
        FillFolderList(box, "Saved Messages");
        WinSendMsg(box, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
        for (USHORT id : {(USHORT)114, (USHORT)105, (USHORT)107}) SetSpin(hwnd, id, 0, 65535, 0);
        // 254 characters and the closing zero just fill the 255-byte text buffer used on OK.
        for (USHORT id : {(USHORT)109, (USHORT)111, (USHORT)113, (USHORT)120})
            WinSendDlgItemMsg(hwnd, id, EM_SETTEXTLIMIT, MPFROMSHORT(254), 0);
        for (const Condition &c : kConditions) EnableControl(hwnd, c.field, FALSE);
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 1);
        return 0;
    }
    case WM_CONTROL:
        for (const Condition &c : kConditions)
            if (SHORT1FROMMP(mp1) == c.box && SHORT2FROMMP(mp1) == BN_CLICKED) {
                ULONG on = IsChecked(hwnd, c.box);
                EnableControl(hwnd, c.field, on);
                // Posted so that the focus moves after the check box has finished handling its
                // click.
                if (on) WinPostMsg(hwnd, WM_WIZARDFOCUS, MPFROMSHORT(c.field), 0);
                return 0;
            }
        break;
    case WM_WIZARDFOCUS: WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, SHORT1FROMMP(mp1))); return 0;
    case WM_COMMAND:
        if (!w) break;
        if (SHORT1FROMMP(mp1) == 103) {
            w->linesEqualOn = IsChecked(hwnd, 102);
            w->linesLessOn = IsChecked(hwnd, 104);
            w->linesMoreOn = IsChecked(hwnd, 106);
            w->subjectOn = IsChecked(hwnd, 108);
            w->composerOn = IsChecked(hwnd, 110);
            w->groupsOn = IsChecked(hwnd, 112);
            w->crosspostsOn = IsChecked(hwnd, 119);
            char text[255];
            QueryText(hwnd, 109, text, sizeof text);
            // Subject and composer are widened to match anywhere in the field; newsgroups and
            // crossposts are taken as typed.
            std::snprintf(w->subject, sizeof w->subject, "%s", ContainsPattern(text).c_str());
            QueryText(hwnd, 111, text, sizeof text);
            std::snprintf(w->composer, sizeof w->composer, "%s", ContainsPattern(text).c_str());
            QueryText(hwnd, 113, w->groups, sizeof w->groups);
            QueryText(hwnd, 120, w->crossposts, sizeof w->crossposts);
            // Checked only when the condition is ticked, since otherwise its text is not used. On
            // an error the dialog stays open and cancelled is still set, so the values gathered so
            // far have no effect.
            if (w->crosspostsOn && !IsCrosspostCondition(w->crossposts)) {
                ShowOwnedBox(hwnd,
                              "Error in crosspost syntax.  Expecting >, <, = and/or number of crossposts (ie. >=2)",
                              "Error", MB_OK | MB_ERROR | MB_MOVEABLE);
                return 0;
            }
            w->linesEqual = SpinQueryValue(hwnd, 114);
            w->linesLess = SpinQueryValue(hwnd, 105);
            w->linesMore = SpinQueryValue(hwnd, 107);
            // Cleared only after the last check that can refuse the input.
            w->cancelled = 0;
            w->actions = SelectedActions(hwnd, 117);
            DestinationOf(hwnd, 223, w->destination, sizeof w->destination);
            WinDismissDlg(hwnd, 1);
            return 0;
        }
        if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            w->cancelled = 1;
            WinDismissDlg(hwnd, 0);
            return 0;
        }
        // Other commands stop here, because the default dialog procedure would dismiss the dialog
        // on a WM_COMMAND.
        return 0;
    case WM_HELP: DisplayHelp(10550); return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
