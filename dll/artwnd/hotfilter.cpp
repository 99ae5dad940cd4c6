/* HotFilter commands of the group window's toolbar. The command text is parsed whole before
 * anything happens, so an error leaves every list and the group untouched. The window's
 * HotFilter list has a mutex of its own: the main thread toggles filters while an article job
 * may be copying the list for its refilter. */
#include "artwnd/hotfilter.h"

#include <pm/kernel.h>
#include <pm/win.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "artwnd/arttree.h"
#include "artwnd/filterexpr.h"
#include "artwnd/wndhooks.h"
#include "dblock/lockdata.h"
#include "dblock/storehooks.h"
#include "dynalloc/dynalloc.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "resid.h"

#include <pm/dlg.h>

/* Article job steps a HotFilter starts. */
#define HOTJOB_REFILTER_SAVE_TREE 0x85
// Chosen when NOREBUILD was given: the filter record goes along as the job's data, without the two
// bits that 0x2005 adds.
#define HOTJOB_FILTER_ONCE 0x2000
// The 0x2000 step plus the bits 0x5, which are also part of 0x85 above. A one-time filter starts
// this job unless NOREBUILD was given.
#define HOTJOB_FILTER_ONCE_SAVE_TREE 0x2005

namespace {

/* Splits the command into tokens: blanks outside single quotes separate them; a single quote
 * that does not follow a backslash opens or closes a quoted stretch, in which blanks belong to
 * the token; quotes and backslashes stay in the token. */
std::vector<std::string> Tokens(const char *command)
{
    // Example: T F='a  b' A='H' gives the three tokens T, F='a  b' and A='H'. A null command gives
    // no tokens.
    std::vector<std::string> out;
    std::string token;
    bool quoted = false;
    for (const char *p = command ? command : ""; *p; ++p) {
        // The look back at p[-1] happens inside a quoted stretch only, where at least the opening
        // quote precedes p, so it cannot reach before the start of the command. Outside a stretch
        // a quote opens one whatever stands before it.
        if (*p == '\'' && (!quoted || p[-1] != '\\'))
            quoted = !quoted;
        if (*p == ' ' && !quoted) {
            if (!token.empty())
                out.push_back(token);
            token.clear();
            continue;
        }
        token += *p;
    }
    // The last token has no blank after it and is stored here. A quote left open also ends here
    // with the rest of the command in one token, and the value parsers then report the missing
    // quote.
    if (!token.empty())
        out.push_back(token);
    return out;
}

bool Is(const std::string &token, const char *a, const char *b)
{
    return strcasecmp(token.c_str(), a) == 0 || strcasecmp(token.c_str(), b) == 0;
}

// Compares just the prefix, so FILTERX passes for FILTER as well; OpenValue then refuses it
// because no = stands right after the keyword.
bool StartsWith(const std::string &token, const char *prefix)
{
    return strncasecmp(token.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The caller's error buffer, shared by the parse functions. Fail writes the message, cut to the
// buffer, and returns false so that a parser can report and leave in one statement.
struct Parse {
    char *error;
    size_t errorSize;
    bool Fail(const char *format, const char *arg = "")
    {
        std::snprintf(error, errorSize, format, arg);
        return false;
    }
};

/* The value part of NAME='...': checks "=" and "'" after the keyword (kwLength characters).
 * On success *start is the first character inside the quote. */
bool OpenValue(Parse &ps, const std::string &token, size_t kwLength, const char *name, size_t *start)
{
    // The size is tested before each character is read, so a token that ends after the keyword is
    // refused without reading past it. For FILTER='x' (kwLength 6) the = is at 6, the quote at 7
    // and the value starts at 8; for F='x' (kwLength 1) it starts at 3.
    if (token.size() <= kwLength || token[kwLength] != '=') {
        char text[64];
        std::snprintf(text, sizeof text, "Expecting = after %s", name);
        return ps.Fail("%s", text);
    }
    if (token.size() <= kwLength + 1 || token[kwLength + 1] != '\'') {
        char text[64];
        std::snprintf(text, sizeof text, "Expecting ' after %s=", name);
        return ps.Fail("%s", text);
    }
    *start = kwLength + 2;
    return true;
}

// Builds the expression in a string of its own and copies it to cmd at the end, so a failure
// leaves cmd->expression as it was. A second FILTER in the same command replaces the first.
bool ParseFilter(Parse &ps, const std::string &token, size_t kwLength, const std::string &subject,
                 const std::string &composer, HotFilterCommand *cmd)
{
    size_t i;
    if (!OpenValue(ps, token, kwLength, "FILTER", &i))
        return false;
    std::string expr;
    bool closed = false;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        // One level of backslashes is removed here: \' puts a plain quote into the expression, and
        // \\* leaves \* for the wildcard matcher. The character taken this way skips the tests
        // below, so \%S stays the text %S.
        if (c == '\\' && i + 1 < token.size()) {
            expr += token[++i];
            continue;
        }
        if (c == '\'') {
            closed = true;
            break;
        }
        // The value is appended and not scanned again, so a quote or a %C inside the subject
        // neither ends the filter nor gets expanded. It arrives already escaped for the expression
        // language.
        if (c == '%' && i + 1 < token.size() && (toupper((unsigned char)token[i + 1]) == 'S' ||
                                                 toupper((unsigned char)token[i + 1]) == 'C')) {
            expr += toupper((unsigned char)token[++i]) == 'S' ? subject : composer;
            continue;
        }
        expr += c;
    }
    if (!closed)
        return ps.Fail("Missing matching ' in FILTER='");
    // Measured after %S and %C are put in, so a short command can still fail here with a long
    // subject. The size includes the NUL, hence >= and the copy of size() + 1 bytes below.
    if (expr.size() >= sizeof cmd->expression)
        return ps.Fail("FILTER expression longer than 254 characters");
    std::memcpy(cmd->expression, expr.c_str(), expr.size() + 1);
    return true;
}

// Collects the flags and the target in locals and stores them once the closing quote was found.
// Flags of several ACTIONS values add up, while the last target named replaces earlier ones.
bool ParseActions(Parse &ps, const std::string &token, size_t kwLength, HotFilterCommand *cmd)
{
    size_t i;
    if (!OpenValue(ps, token, kwLength, "ACTIONS", &i))
        return false;
    ULONG actions = 0;
    std::string target = cmd->target;
    bool closed = false;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c == '\'') {
            closed = true;
            break;
        }
        switch (toupper((unsigned char)c)) {
        case ' ': break;
        case 'F': actions |= FA_HIDE; break;
        case 'K': actions |= FA_DELETE; break;
        case 'H': actions |= FA_HIGHLIGHT; break;
        case 'R': actions |= FA_DOWNLOAD; break;
        case 'D': actions |= FA_DECODE; break;
        case 'M': actions |= FA_MARK_READ; break;
        case 'P': actions |= FA_KEEP; break;
        case 'U': actions |= FA_UNHIDE; break;
        case 'N': actions |= FA_MARK_UNREAD; break;
        case 'C': {
            actions |= FA_COPY;
            /* C, a separator, then the group's name up to a blank or the closing quote. */
            if (i + 1 >= token.size() || token[i + 1] == '\'')
                break;
            // Steps over the separator, which may be any character but the closing quote, a blank
            // included. So in C:alt.test M the name is alt.test and M is an action, but in C M the
            // M is the name of the target.
            ++i;
            std::string name;
            while (i + 1 < token.size() && token[i + 1] != ' ' && token[i + 1] != '\'')
                name += token[++i];
            // A name that is too long is refused and not cut, since a cut name would send the
            // copies to a different group.
            if (name.size() >= FILTER_TARGET_SIZE)
                return ps.Fail("Copy target group name longer than 80 characters");
            if (!name.empty())
                target = name;
            break;
        }
        default: {
            char text[40];
            std::snprintf(text, sizeof text, "Unrecognized action: %c", c);
            return ps.Fail("%s", text);
        }
        }
    }
    if (!closed)
        return ps.Fail("Missing matching ' in ACTIONS='");
    // Flags are added to those of an earlier ACTIONS token: A='H' A='M' gives highlight and mark
    // read together.
    cmd->actions |= actions;
    std::snprintf(cmd->target, sizeof cmd->target, "%s", target.c_str());
    return true;
}

} // namespace

// Runs before the real parse because the user's edited values must be known before %S and %C are
// expanded. It compares whole tokens, so an EP inside a quoted filter does not open the dialog.
extern "C" int HotFilterWantsEdit(const char *command)
{
    for (const std::string &t : Tokens(command))
        if (Is(t, "EDITPARAMS", "EP"))
            return 1;
    return 0;
}

extern "C" void HotFilterSubjectValue(char *out, size_t size, const char *subject)
{
    std::snprintf(out, size, "%s", SubjectWithoutRe(subject ? subject : ""));
}

// Fills in the defaults, then lets the tokens change them from left to right; of two words that
// set the same field, the later one wins. A null or empty command succeeds with the defaults.
// After a return of 0 cmd may be partly filled and must not be used.
extern "C" int ParseHotFilterCommand(const char *command, const char *subject, const char *composer,
                                     HotFilterCommand *cmd, char *error, size_t errorSize)
{
    std::memset(cmd, 0, sizeof *cmd);
    std::snprintf(cmd->target, sizeof cmd->target, "%s", HOTFILTER_DEFAULT_TARGET);
    cmd->mode = HOTFILTER_ONETIME;
    cmd->destination = HOTFILTER_NO_DESTINATION;
    cmd->rebuild = 1;
    if (error && errorSize)
        error[0] = 0;
    // Gives Fail a place to write when the caller wants no error text, so the parse functions need
    // no test for a missing buffer.
    char fallback[8];
    Parse ps{error && errorSize ? error : fallback, error && errorSize ? errorSize : sizeof fallback};
    // strnlen stops after 256 characters, enough to tell a command of 255, which is accepted, from
    // a longer one without scanning all of it.
    if (command && strnlen(command, HOTFILTER_COMMAND_MAX + 1) > HOTFILTER_COMMAND_MAX) {
        ps.Fail("HotFilter command longer than 255 characters");
        return 0;
    }
    /* The values go into the expression as literal text. */
    char s[2 * HOTFILTER_VALUE_SIZE], c[2 * HOTFILTER_VALUE_SIZE];
    // Escaping at most doubles a text: 255 characters become up to 510, which with the NUL fits
    // the 512 bytes. A value that did not fit would come back as an empty text.
    EscapeFilterValue(s, sizeof s, subject ? subject : "");
    EscapeFilterValue(c, sizeof c, composer ? composer : "");
    const std::string sv = s, cv = c;
    for (const std::string &t : Tokens(command)) {
        if (Is(t, "ONETIME", "OT")) {
            cmd->mode = HOTFILTER_ONETIME;
        } else if (Is(t, "TOGGLE", "T")) {
            cmd->mode = HOTFILTER_TOGGLE;
        } else if (Is(t, "ADDLOCAL", "AL")) {
            cmd->destination = HOTFILTER_ADDLOCAL;
        } else if (Is(t, "ADDGLOBAL", "AG")) {
            cmd->destination = HOTFILTER_ADDGLOBAL;
        } else if (Is(t, "NOREBUILD", "NRB")) {
            cmd->rebuild = 0;
        } else if (Is(t, "EDITPARAMS", "EP")) {
            cmd->editParams = 1;
        } else if (StartsWith(t, "FILTER") || StartsWith(t, "F=")) {
            // The third argument is the length of the keyword as written, 6 for FILTER and 1 for
            // F, so that OpenValue looks for the = in the right place.
            if (!ParseFilter(ps, t, StartsWith(t, "FILTER") ? 6 : 1, sv, cv, cmd))
                return 0;
        } else if (StartsWith(t, "ACTIONS") || StartsWith(t, "A=")) {
            if (!ParseActions(ps, t, StartsWith(t, "ACTIONS") ? 7 : 1, cmd))
                return 0;
        } else if (StartsWith(t, "BUBBLE") || StartsWith(t, "B=")) {
            /* the toolbar's bubble text */
        } else {
            // One unknown word refuses the whole command, even when the tokens before it were
            // understood.
            ps.Fail("Unrecognized HotFilter command: %s", t.c_str());
            return 0;
        }
    }
    return 1;
}

/* ---- The window's HotFilter list ------------------------------------------------------------- */

extern "C" int InitHotFilterList(HotFilterList *list)
{
    // Cleared first so that the count starts at 0. The mutex is created unowned, and it must exist
    // before ToggleHotFilter or CopyHotFilters is called, as both request it without a test.
    std::memset(list, 0, sizeof *list);
    return DosCreateMutexSem(nullptr, &list->mutex, 0, FALSE) == NO_ERROR;
}

extern "C" void DestroyHotFilterList(HotFilterList *list)
{
    // Clearing the list afterwards makes a second call harmless, as the handle is then null. No
    // other thread may still be using the list at this point.
    if (list->mutex)
        DosCloseMutexSem(list->mutex);
    std::memset(list, 0, sizeof *list);
}

static bool SameFilter(const FilterRecord &a, const FilterRecord &b)
{
    // The texts are compared up to their NUL, so leftover bytes behind it do not make two equal
    // filters differ. The sizes bound the comparison.
    return std::strncmp(a.expression, b.expression, sizeof a.expression) == 0 &&
           std::strncmp(a.target, b.target, sizeof a.target) == 0 && a.actions == b.actions;
}

extern "C" int ToggleHotFilter(HotFilterList *list, const FilterRecord *filter)
{
    DosRequestMutexSem(list->mutex, SEM_INDEFINITE_WAIT);
    int result = -1;
    for (LONG i = 0; i < list->count; ++i) {
        if (SameFilter(list->filters[i], *filter)) {
            // Closes the gap and keeps the order of the remaining filters. With 5 filters and i =
            // 1, three records move down; for the last one nothing moves. The count is lowered
            // afterwards because the length is worked out from the old one.
            std::memmove(&list->filters[i], &list->filters[i + 1],
                         sizeof(FilterRecord) * (size_t)(list->count - i - 1));
            --list->count;
            result = 0;
            break;
        }
    }
    // Reached with -1 when no identical filter was found. A full list refuses an addition, but a
    // filter can still be toggled off from it.
    if (result < 0 && list->count < MAX_HOTFILTERS) {
        list->filters[list->count++] = *filter;
        result = 1;
    }
    DosReleaseMutexSem(list->mutex);
    return result;
}

// Hands out a snapshot, so the caller can evaluate the filters without holding the mutex while the
// main thread goes on toggling.
extern "C" LONG CopyHotFilters(HotFilterList *list, FilterRecord *out, LONG max)
{
    DosRequestMutexSem(list->mutex, SEM_INDEFINITE_WAIT);
    const LONG n = list->count < max ? list->count : max;
    if (n > 0)
        std::memcpy(out, list->filters, sizeof(FilterRecord) * (size_t)n);
    DosReleaseMutexSem(list->mutex);
    return n;
}

/* ---- "Edit HotFilter Parameters" --------------------------------------------------------------- */

namespace {

// Carries the caller's two buffers into the dialog procedure. They supply the first texts and are
// overwritten on OK alone.
struct ParamsDialog {
    char *subject;
    char *composer;
};

} // namespace

extern "C" MRESULT HotFilterParamsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        ParamsDialog *p = (ParamsDialog *)PVOIDFROMMP(mp2);
        // The pointer is kept in the window for the OK button. It points into the stack frame of
        // EditHotFilterParams, which lives on because WinDlgBox returns only after the dialog is
        // dismissed.
        WinSetWindowPtr(hwnd, QWL_USER, p);
        // An entry field accepts 32 characters by default, so the limit is raised before the text
        // is set. 255 characters and the NUL fill the buffer exactly.
        WinSendDlgItemMsg(hwnd, DID_HOTPARAM_SUBJECT, EM_SETTEXTLIMIT, MPFROMSHORT(HOTFILTER_VALUE_SIZE - 1), nullptr);
        WinSendDlgItemMsg(hwnd, DID_HOTPARAM_COMPOSER, EM_SETTEXTLIMIT, MPFROMSHORT(HOTFILTER_VALUE_SIZE - 1), nullptr);
        WinSetDlgItemText(hwnd, DID_HOTPARAM_SUBJECT, p->subject);
        WinSetDlgItemText(hwnd, DID_HOTPARAM_COMPOSER, p->composer);
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 1);
        return 0;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            ParamsDialog *p = (ParamsDialog *)WinQueryWindowPtr(hwnd, QWL_USER);
            // The fields are read before the dialog is dismissed.
            WinQueryDlgItemText(hwnd, DID_HOTPARAM_SUBJECT, HOTFILTER_VALUE_SIZE, p->subject);
            WinQueryDlgItemText(hwnd, DID_HOTPARAM_COMPOSER, HOTFILTER_VALUE_SIZE, p->composer);
            WinDismissDlg(hwnd, DID_OK);
            return 0;
        }
        case DID_CANCEL:
            WinDismissDlg(hwnd, DID_CANCEL);
            return 0;
        }
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

extern "C" ULONG EditHotFilterParams(HWND hwndOwner, char *subject, char *composer)
{
    // A dialog that could not be loaded gives a result other than DID_OK and so counts as Cancel.
    ParamsDialog p{subject, composer};
    return WinDlgBox(HWND_DESKTOP, hwndOwner, HotFilterParamsDlgProc, NULLHANDLE, DLG_HOTFILTERPARAMS, &p) ==
           DID_OK;
}

/* ---- Running a command ------------------------------------------------------------------------ */

/* Starts the job that applies a HotFilter; a job that cannot be started is logged. */
static bool StartHotFilterJob(ULONG flags, const char *key, void *data)
{
    // Both 0 and -1 count as a failed start. In the log text key + 1 skips the id byte in front of
    // the group's name.
    const TID tid = StartArticleThread(0, flags, key, data);
    if (tid == 0 || tid == (TID)-1) {
        LogOut(LOG_ERROR, "[ARTWND] The HotFilter job %x for group %s could not be started", (unsigned)flags,
               key[0] ? key + 1 : key);
        return false;
    }
    return true;
}

static void HotFilterError(HWND owner, const char *text)
{
    ShowOwnedBox(owner, text, "HotFilter Error", MB_OK | MB_WARNING);
}

// Takes the values from the selection, lets the user edit them if asked, parses, and then applies
// the filter in one of four ways. A destination goes before the mode: with ADDLOCAL or ADDGLOBAL
// the words ONETIME and TOGGLE have no effect.
extern "C" ULONG RunHotFilter(HWND hwndClient, const char *command)
{
    ArticleTreeWindow *w = QueryArticleTreeWindow(hwndClient);
    if (!w) {
        LogOut(LOG_WARNING, "[ARTWND] HotFilter: no group window");
        return 0;
    }
    /* %S and %C from the first selected row, as its columns show them. */
    char subject[HOTFILTER_VALUE_SIZE] = "", composer[HOTFILTER_VALUE_SIZE] = "";
    if (TreeInfo *info = w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr) {
        // The lock is held just while the two texts are copied out. It is released before the
        // dialog opens, so the tree is not blocked while the user types.
        LockTreeRead(info);
        // Without a selected row both values stay empty and the command still runs, with %S and %C
        // expanding to nothing.
        if (info->selectionCount > 0 && info->selection[0]->data) {
            const ArticleRowData *row = (const ArticleRowData *)info->selection[0]->data;
            char shown[ROW_SUBJECT_SIZE + 1];
            // The precision bounds the read to the row's field, which therefore need not end in a
            // NUL.
            std::snprintf(shown, sizeof shown, "%.*s", ROW_SUBJECT_SIZE, row->subject);
            HotFilterSubjectValue(subject, sizeof subject, shown);
            std::snprintf(composer, sizeof composer, "%.*s", ROW_COMPOSER_SIZE, row->composer);
        }
        UnlockTreeRead(info);
    }
    if (HotFilterWantsEdit(command) && !EditHotFilterParams(hwndClient, subject, composer))
        return 0;
    HotFilterCommand cmd;
    char error[300];
    if (!ParseHotFilterCommand(command, subject, composer, &cmd, error, sizeof error)) {
        HotFilterError(hwndClient, error);
        return 0;
    }
    const char *key = w->key;
    if (cmd.destination == HOTFILTER_ADDLOCAL) {
        GroupHeaderData *d = nullptr;
        // No busy semaphore is asked for, so a locked group is reported to the user and not waited
        // for.
        if (!LockHeaderData(&d, 1, key, nullptr, __LINE__, __FILE__) || !d) {
            ShowOwnedBox(hwndClient,
                         "Unable to add local filter: the header data is locked.  Please wait a few "
                         "moments for it to unlock and try again",
                         "Sorry", MB_OK | MB_WARNING);
            return 0;
        }
        AddGroupFilter(d, cmd.expression, cmd.target, cmd.actions);
        SaveGroupFilters(d);
        // Unlocked before the job starts, so this thread does not hold the group while the job
        // sets out to refilter it.
        UnlockHeaderData(d, __LINE__, __FILE__);
        // The job's result does not change the return value: the filter has been added even if the
        // refilter could not start.
        if (cmd.rebuild)
            StartHotFilterJob(HOTJOB_REFILTER_SAVE_TREE, key, nullptr);
        return 1;
    }
    if (cmd.destination == HOTFILTER_ADDGLOBAL) {
        WaitGlobalFilters();
        AddGlobalFilter(cmd.expression, cmd.target, cmd.actions);
        UnlockGlobalFilters();
        // Saved after the list is unlocked, while the group's own filters above are saved under
        // the group's lock.
        SaveGlobalFilters();
        if (cmd.rebuild)
            StartHotFilterJob(HOTJOB_REFILTER_SAVE_TREE, key, nullptr);
        return 1;
    }
    FilterRecord filter{};
    std::snprintf(filter.expression, sizeof filter.expression, "%s", cmd.expression);
    std::snprintf(filter.target, sizeof filter.target, "%s", cmd.target);
    filter.actions = cmd.actions;
    if (cmd.mode == HOTFILTER_ONETIME) {
        // The job runs after this function has returned, so it gets a heap copy and not the local
        // record.
        FilterRecord *record = (FilterRecord *)DynAlloc(sizeof(FilterRecord));
        if (!record) {
            LogOut(LOG_ERROR, "[ARTWND] HotFilter: no memory for the filter");
            return 0;
        }
        *record = filter;
        /* The job owns the record from here on, started or not. */
        return StartHotFilterJob(cmd.rebuild ? HOTJOB_FILTER_ONCE_SAVE_TREE : HOTJOB_FILTER_ONCE, key, record) ? 1 : 0;
    }
    HotFilterList *list = QueryHotFilterList(hwndClient);
    if (!list) {
        LogOut(LOG_WARNING, "[ARTWND] HotFilter: the window has no HotFilter list");
        return 0;
    }
    if (ToggleHotFilter(list, &filter) < 0) {
        char text[80];
        std::snprintf(text, sizeof text, "Too many HotFilters: at most %d can be on", MAX_HOTFILTERS);
        HotFilterError(hwndClient, text);
        return 0;
    }
    // A toggle starts the refilter even with NOREBUILD. The job gets no data.
    StartHotFilterJob(HOTJOB_REFILTER_SAVE_TREE, key, nullptr);
    return 1;
}
