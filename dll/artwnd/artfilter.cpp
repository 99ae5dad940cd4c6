/* The group window's filter-by commands (a filter made from the chosen articles' composers or
 * threads, added to the group's or the global filters, and the group refiltered on request) with
 * their "Filter Type" dialog, and the group settings command that runs the group notebook over
 * the window's settings. */
#include "artwnd/artwnd.h"
#include "artwnd/artdecode.h"

#include <pm/dlg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "artwnd/artjob.h"
#include "artwnd/filterexpr.h"
#include "dblock/filters.h"
#include "dblock/headers.h"
#include "gnotebook/gnotebook.h"
#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "notebook/notebook.h"

namespace {

// Stands in the text field when several articles are chosen at once. The dialog recognises it by
// comparing the text, so FilterArticle must pass exactly this string to get a read-only field
// whose text is neither checked nor returned.
const char kMultiple[] = "(Multiple Filters)";
const char kSaved[] = "Saved Messages";

/* The longest filter text a filter record holds. */
constexpr size_t kExpressionMax = FILTER_EXPRESSION_SIZE - 1;

// Reaches the dialog through WinDlgBox and is kept in its window words. It lives on
// AskFilterType's stack, which works because the dialog is modal and gone before that call
// returns.
struct FilterTypeParams {
    char *text;   /* in and out, 256 characters */
    char *target; /* out, 256 characters */
};

struct Action {
    ULONG id;
    ULONG flag;
};
const Action kActions[] = {{DID_FILTERTYPE_HIDE, FA_HIDE},          {DID_FILTERTYPE_DELETE, FA_DELETE},
                           {DID_FILTERTYPE_HIGHLIGHT, FA_HIGHLIGHT}, {DID_FILTERTYPE_DOWNLOAD, FA_DOWNLOAD},
                           {DID_FILTERTYPE_DECODE, FA_DECODE},       {DID_FILTERTYPE_READ, FA_MARK_READ},
                           {DID_FILTERTYPE_COPY, FA_COPY},           {DID_FILTERTYPE_KEEP, FA_KEEP},
                           {DID_FILTERTYPE_UNHIDE, FA_UNHIDE},       {DID_FILTERTYPE_UNREAD, FA_MARK_UNREAD}};

TreeInfo *TreeOf(const ArticleWndData *w)
{
    return w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
}

bool Checked(HWND dlg, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, nullptr, nullptr)) != 0;
}

/* A syntax error in an edited filter text is shown (in the evaluator's error box) before the
 * filter is stored: every header field empty, the window's group settings. */
bool FilterSyntaxOk(const char *text)
{
    ArticleHeader h{}; /* a zeroed header has empty texts */
    GroupInfo info{};
    // Whether the expression matches the empty header does not matter here; a false result is as
    // good as a true one, and only the syntax error refuses the text.
    return EvaluateFilterExpr(text, &info, &h, "", 1) != FILTER_SYNTAX_ERROR;
}

/* The row's subject as shown, without a leading "Re: " for the thread commands. */
std::string RowSubject(const TreeItem *row, bool thread)
{
    const ArticleRowData *d = (const ArticleRowData *)row->data;
    std::string subject = d ? std::string(d->subject, strnlen(d->subject, ROW_SUBJECT_SIZE)) : "";
    // One prefix is taken off, in any letter case: "RE: Lamps" becomes "Lamps", while "Re: Re:
    // Lamps" keeps its second "Re: ".
    if (thread && subject.size() >= 4 && strncasecmp(subject.c_str(), "Re: ", 4) == 0)
        subject.erase(0, 4);
    return subject;
}

/* The filter text of one article, or empty when it would not fit into a filter record. */
std::string FilterText(ULONG command, const char *composer, const std::string &subject)
{
    char c[2 * FILTER_EXPRESSION_SIZE + 1], s[2 * FILTER_EXPRESSION_SIZE + 1];
    if (EscapeFilterValue(c, sizeof c, composer) < 0 || EscapeFilterValue(s, sizeof s, subject.c_str()) < 0)
        return "";
    std::string text;
    // Commands come in pairs that build the same text: the first pair by composer, the second by
    // composer and thread, the last by thread alone. Which filter list they serve is decided in
    // FilterArticle.
    switch (command) {
    case 18049:
    case 18050:
        text = std::string("composer=\"") + c + "\"";
        break;
    case 18051:
    case 18052:
        // The parentheses tie the composer to both subject forms, so the opening article and the
        // replies must both come from this composer.
        text = std::string("composer=\"") + c + "\" and (subject=\"" + s + "\" or subject=\"Re: " + s + "\")";
        break;
    default:
        text = std::string("subject=\"") + s + "\" or subject=\"Re: " + s + "\"";
        break;
    }
    return text.size() <= kExpressionMax ? text : "";
}

// Returns the chosen FA_ flags, or -1 when the dialog was cancelled. With no box ticked the result
// is 0, and FilterArticle treats zero and below alike as no filter wanted.
LONG AskFilterType(HWND owner, char *text, char *target)
{
    FilterTypeParams p{text, target};
    return (LONG)WinDlgBox(HWND_DESKTOP, owner, FilterTypeDlgProc, NULLHANDLE, DLG_FILTERTYPE, &p);
}

} // namespace

extern "C" {

MRESULT FilterTypeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        FilterTypeParams *p = (FilterTypeParams *)mp2;
        WinSetWindowPtr(hwnd, QWL_USER, p);
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        WinSendDlgItemMsg(hwnd, DID_FILTERTYPE_HIDE, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        const bool multiple = p && std::strcmp(p->text, kMultiple) == 0;
        if (multiple)
            WinSendDlgItemMsg(hwnd, DID_FILTERTYPE_TEXT, EM_SETREADONLY, MPFROMSHORT(TRUE), nullptr);
        WinSendDlgItemMsg(hwnd, DID_FILTERTYPE_TEXT, EM_SETTEXTLIMIT, MPFROMSHORT(kExpressionMax), nullptr);
        WinSetDlgItemText(hwnd, DID_FILTERTYPE_TEXT, p ? p->text : "");
        HWND box = WinWindowFromID(hwnd, DID_FILTERTYPE_TARGET);
        // The target matters only for the copy action, so the list starts disabled with its first
        // entry selected. Hide is the box ticked at the start, and WM_CONTROL enables the list
        // when Copy is ticked.
        FillFolderList(box, kSaved);
        WinSendMsg(box, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
        WinEnableWindow(box, FALSE);
        return 0;
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == DID_FILTERTYPE_COPY &&
            (SHORT2FROMMP(mp1) == BN_CLICKED || SHORT2FROMMP(mp1) == BN_DBLCLICKED))
            WinEnableWindow(WinWindowFromID(hwnd, DID_FILTERTYPE_TARGET), Checked(hwnd, DID_FILTERTYPE_COPY));
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            FilterTypeParams *p = (FilterTypeParams *)WinQueryWindowPtr(hwnd, QWL_USER);
            if (!p) {
                WinDismissDlg(hwnd, (ULONG)-1);
                return 0;
            }
            // The placeholder is no expression, so it is neither parsed nor replaced; the caller
            // holds the real texts.
            if (std::strcmp(p->text, kMultiple) != 0) {
                char text[FILTER_EXPRESSION_SIZE + 1] = "";
                WinQueryDlgItemText(hwnd, DID_FILTERTYPE_TEXT, (LONG)kExpressionMax + 1, text);
                if (!FilterSyntaxOk(text))
                    return 0; /* the error was shown; the user corrects the text */
                std::snprintf(p->text, 256, "%s", text);
            }
            ULONG actions = 0;
            for (const Action &a : kActions)
                if (Checked(hwnd, a.id))
                    actions |= a.flag;
            HWND box = WinWindowFromID(hwnd, DID_FILTERTYPE_TARGET);
            char target[256] = "";
            const LONG sel = LONGFROMMR(WinSendMsg(box, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), nullptr));
            if (sel >= 0)
                WinSendMsg(box, LM_QUERYITEMTEXT, MPFROM2SHORT(sel, sizeof target), MPFROMP(target));
            // A folder entry is cut at its first blank, so "letters 12" would give "letters".
            // Saved Messages has a blank of its own and is therefore excepted.
            if (std::strcmp(target, kSaved) != 0)
                if (char *blank = std::strchr(target, ' '))
                    *blank = 0;
            std::snprintf(p->target, 256, "%s", target[0] ? target : kSaved);
            WinDismissDlg(hwnd, actions);
            return 0;
        }
        case DID_CANCEL:
            WinDismissDlg(hwnd, (ULONG)-1);
            return 0;
        }
        return 0;
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE) {
            WinDismissDlg(hwnd, (ULONG)-1);
            return 0;
        }
        break;
    case WM_HELP:
        DisplayHelp(10625);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Makes one filter for each usable chosen article and returns how many were added. Zero also
// covers a wrong command, no usable rows and a cancelled dialog.
ULONG FilterArticle(HWND hwndClient, ULONG command, const char *)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = TreeOf(w);
    if (!info || command < 18049 || command > 18054)
        return 0;
    // Even offsets from 18049 go to the group's filters and odd ones to the global list: 18051 is
    // offset 2, group and thread; 18050 is offset 1, global and composer only.
    const bool inGroup = (command - 18049) % 2 == 0;
    const bool thread = command >= 18051;

    std::vector<TreeItem *> rows;
    // A row under the context menu takes precedence over the selection. UpdateArticleMenus clears
    // the context when that row is itself selected, so the whole selection is used then.
    if (info->context)
        rows.push_back(info->context);
    else
        for (LONG i = 0; i < info->selectionCount; ++i)
            rows.push_back(info->selection[i]);
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](TreeItem *r) { return !r || r->state != 1; }), rows.end());
    if (rows.empty())
        return 0;

    /* The group is held while its headers are read; for the group's own filters until they
     * are saved. */
    GroupHeaderData *data = nullptr;
    HMTX busy = NULLHANDLE;
    // LockHeaderData either succeeds at once or hands back the busy mutex; LockedWait then waits
    // on it, and the work goes on only if data was filled in.
    if (LockHeaderData(&data, 1, w->key, &busy, __LINE__, __FILE__) != 1 &&
        !(busy && LockedWait(w->key, "Filter Article", busy) && data))
        return 0;
    std::vector<std::string> texts;
    ULONG tooLong = 0;
    for (TreeItem *r : rows) {
        const ArticleHeader *h = FindHeaderByNumber(data, (ULONG)r->user1);
        std::string text = FilterText(command, h ? HeaderComposer(h) : "", RowSubject(r, thread));
        if (text.empty())
            ++tooLong;
        else
            texts.push_back(text);
    }
    // Clearing data makes a second call do nothing. The global commands rely on this: they release
    // early and still pass through the shared exits below.
    auto release = [&] {
        if (data)
            UnlockHeaderData(data, __LINE__, __FILE__);
        data = nullptr;
    };
    if (!inGroup)
        release();
    if (tooLong) {
        char note[200];
        std::snprintf(note, sizeof note,
                      "The filter for %lu of the chosen articles would be longer than %u characters; no filter "
                      "was made for %s.",
                      (unsigned long)tooLong, (unsigned)kExpressionMax, tooLong == 1 ? "it" : "them");
        ShowOwnedBox(hwndClient, note, "Filter too long", MB_OK | MB_WARNING | MB_MOVEABLE);
    }
    if (texts.empty()) {
        release();
        return 0;
    }

    char text[256];
    char target[256];
    std::snprintf(target, sizeof target, "%s", kSaved);
    LONG actions = 0;
    // Counts the chosen rows, not the finished texts: two rows of which one was too long still get
    // the multiple dialog, with its fixed text.
    if (rows.size() > 1) {
        std::snprintf(text, sizeof text, "%s", kMultiple);
        actions = AskFilterType(hwndClient, text, target);
        if (actions <= 0) {
            release();
            return 0;
        }
    }
    ULONG added = 0;
    for (const std::string &t : texts) {
        std::snprintf(text, sizeof text, "%s", t.c_str());
        // A single article gets its dialog here with the real text, which the user may edit; text
        // then holds the edited form that is stored.
        if (rows.size() == 1) {
            actions = AskFilterType(hwndClient, text, target);
            if (actions <= 0) {
                release();
                return 0;
            }
        }
        if (inGroup) {
            added += AddGroupFilter(data, text, target, (ULONG)actions) != nullptr;
        } else {
            WaitGlobalFilters();
            added += AddGlobalFilter(text, target, (ULONG)actions) != nullptr;
            UnlockGlobalFilters();
        }
    }
    if (inGroup) {
        // Saving works on data, so the group must stay locked until this is done.
        if (added && !SaveGroupFilters(data))
            LogOut(LOG_ERROR, "[ARTWND] The filters of %s could not be saved", w->key + 1);
        release();
    } else if (added && !SaveGlobalFilters()) {
        LogOut(LOG_ERROR, "[ARTWND] The global filters could not be saved");
    }
    // By now the group's lock is released on both paths, so it is not held while the user decides,
    // and the job's own thread can take it.
    if (ShowOwnedBox(hwndClient, "Would you like to refilter the current group?", "Refilter group?",
                     MB_YESNO | MB_QUERY | MB_MOVEABLE) == MBID_YES)
        StartArticleThread(0, AJ_REFILTER | AJ_TREE | AJ_SAVE, w->key, nullptr);
    return added;
}

// Hands the notebook pointers into the window record, so its edits to the settings and the change
// flags land there directly. Returns 0 when the window has no record.
ULONG OpenGroupWindowSettings(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w)
        return 0;
    GroupNotebookTarget target{};
    target.client = w->hwndClient;
    target.frame = w->hwndFrame;
    target.tree = w->hwndTree;
    std::snprintf(target.key, sizeof target.key, "%s", w->key);
    target.info = &w->settings;
    target.optionsChanged = &w->optionsChanged;
    target.sortingChanged = &w->sortingChanged;
    target.filtersChanged = &w->filtersChanged;
    w->optionsChanged = w->sortingChanged = w->filtersChanged = 0;
    const ULONG ok = OpenGroupSettingsNotebook(w->hwndFrame, &target);
    /* The notebook's apply step started the job its changes needed (a refilter when the
     * filters changed); what is left is to show the window in its new settings. */
    if (ArticleWndData *again = ArticleWndRecord(hwndClient)) {
        // The record is looked up again, since the group window may have closed while the notebook
        // was open.
        again->optionsChanged = again->sortingChanged = again->filtersChanged = 0;
        if (ok)
            WinInvalidateRect(again->hwndFrame, nullptr, TRUE);
    }
    return ok;
}

}
