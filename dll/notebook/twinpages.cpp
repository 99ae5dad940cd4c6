// The nine pairs of group settings pages: the program notebook's defaults in GlobalSettings and
// the group notebook's pages on the group window's GroupInfo copy. Each pair is one table of
// bindings plus the few rules of its own (use-defaults box, local groups, change flags, the sort
// and code page lists, the signature editor and the folder box).
#include "notebook/twinpages.h"
#include "notebook/notebook.h"

#include <pm/dlg.h>
#include <pm/mle.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "controls/textops.h"
#include "hdl/ctlhelp.h"
#include "mime/charset.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/filedlg.h"
#include "profile/settings.h"

// Runs the settings pages that exist twice, once for the program's defaults and once for a single
// group. TwinPageProc gets the page kind and a group flag, picks the kind's entry in kSpecs, and
// hands creation, storing, notifications and commands to Init, Store, Control and Command. Plain
// controls go through the binding tables; lists, the signature and the folder box have their own
// load and store functions. A group page finds its record through the pointer saved at WM_INITDLG,
// which must be set before the rest runs. Edits stay in the controls until WM_STOREPAGE.
#define ARR(a) a, sizeof(a) / sizeof(a[0])

namespace {

// ---- Binding tables ---------------------------------------------------------------------------

const USHORT kRetrieval[] = {103, 104, 105, 106};
// The position in such an array is the stored value, so reordering the ids changes what existing
// settings mean; here button 113 stores 1.
const USHORT kRetrieveClick[] = {112, 113};
const USHORT kViewClick[] = {115, 116};
const USHORT kComposer[] = {108, 109, 110};
const USHORT kWindowMode[] = {118, 119};
// A radio row repeats the first id of its array and must give the array's length. With button 105
// checked, the first row stores 2. The kind has to match the width of the field in both records.
const FieldBinding kSettingsFields[] = {
    {FK_RADIO_L, 103, G_OFF(autoHeaders), R_OFF(headerRetrieval), 0, 0, 0, kRetrieval, 4},
    {FK_RADIO_S, 112, G_OFF(retrieveClick), R_OFF(retrieveClick), 0, 0, 0, kRetrieveClick, 2},
    {FK_RADIO_S, 115, G_OFF(viewClick), R_OFF(viewClick), 0, 0, 0, kViewClick, 2},
    {FK_RADIO_L, 108, G_OFF(composerFormat), R_OFF(composerFormat), 0, 0, 0, kComposer, 3},
    {FK_RADIO_L, 118, G_OFF(singleWindow), NO_FIELD, 0, 0, 0, kWindowMode, 2},
};

// A row with a GOF_ value is a whole word in GlobalSettings but one bit of the options word in
// GroupInfo. Rows with NO_FIELD on one side belong to the other page alone.
const FieldBinding kOptionsFields[] = {
    {FK_CHECK, 108, G_OFF(stripRe), R_OFF(stripRe), 0, 0, 0, nullptr, 0},
    {FK_CHECK, 109, G_OFF(noThreading), R_OFF(noThreading), 0, 0, 0, nullptr, 0},
    {FK_CHECK, 105, G_OFF(autoBodies), R_OFF(autoRetrieveBodies), 0, 0, 0, nullptr, 0},
    {FK_CHECK, 103, G_OFF(showHeader), R_OFF(showHeader), 0, 0, 0, nullptr, 0},
    {FK_CHECK, 112, G_OFF(useEmls), R_OFF(useViewer), 0, 0, 0, nullptr, 0},
    {FK_CHECK, 113, G_OFF(colourQuotes), R_OFF(colourQuotes), 0, 0, 0, nullptr, 0},
    {FK_TEXT, 107, G_OFF(decodeDir), R_OFF(decodePath), 255, 255, 0, nullptr, 0},
    {FK_CHECK, 116, G_OFF(composerShowsTo), R_OFF(options), GOF_COMPOSER_SHOWS_TO, 0, 0, nullptr, 0},
    {FK_CHECK, 117, G_OFF(doubleClickUrls), NO_FIELD, 0, 0, 0, nullptr, 0},
    {FK_CHECK, 111, NO_FIELD, R_OFF(useDefaultPlacement), 0, 0, 0, nullptr, 0},
    {FK_TEXT, 1140, NO_FIELD, R_OFF(alias), 256, 255, 0, nullptr, 0},
    {FK_CHECK, 106, NO_FIELD, NO_FIELD, 0, 0, 0, nullptr, 0},  // the column list, for enabling
    {FK_CHECK, 110, NO_FIELD, NO_FIELD, 0, 0, 0, nullptr, 0},  // the server box, for enabling
};

// The signature editor (108) and the group's use-defaults box (109) are missing on purpose:
// LoadSignature, StoreSignature and ApplySignatureReadOnly serve the first, the TwinSpec entry the
// second.
const FieldBinding kUserFields[] = {
    {FK_TEXT, 150, G_OFF(emailAddress), R_OFF(email), 255, 254, 0, nullptr, 0},
    {FK_TEXT, 151, G_OFF(realName), R_OFF(realName), 255, 254, 0, nullptr, 0},
    {FK_TEXT, 111, G_OFF(noSpamAddress), R_OFF(noSpamAddress), 255, 255, 0, nullptr, 0},
    {FK_TEXT, 190, G_OFF(replyTo), R_OFF(replyTo), 255, 255, 0, nullptr, 0},
    {FK_TEXT, 191, G_OFF(organization), R_OFF(organization), 255, 255, 0, nullptr, 0},
    {FK_CHECK, 107, G_OFF(appendSignature), R_OFF(appendSignature), 0, 0, 0, nullptr, 0},
    {FK_CHECK, 114, G_OFF(useSignatureFile), R_OFF(useSignatureFile), 0, 0, 0, nullptr, 0},
    {FK_TEXT, 115, G_OFF(signatureFile), R_OFF(signatureFile), 255, 255, 0, nullptr, 0},
    {FK_CHECK, 112, G_OFF(mailToSelf), R_OFF(options), GOF_MAIL_TO_SELF, 0, 0, nullptr, 0},
    {FK_CHECK, 113, G_OFF(noSpamNotInReplyTo), R_OFF(options), GOF_NO_NOSPAM_REPLYTO, 0, 0, nullptr, 0},
    {FK_CHECK, 170, NO_FIELD, NO_FIELD, 0, 0, 0, nullptr, 0},  // Import, for enabling
    {FK_CHECK, 116, NO_FIELD, NO_FIELD, 0, 0, 0, nullptr, 0},  // Browse, for enabling
};

// The folder box appears for enabling alone; LoadFolderBox and StoreFolderBox move its value. The
// group's posting server controls, 170 and 113, are handled in Init and Store.
const FieldBinding kPostingFields[] = {
    {FK_TEXT, 103, G_OFF(replyIntro), R_OFF(replyIntro), 255, 255, 0, nullptr, 0},
    {FK_TEXT, 105, G_OFF(forwardIntro), R_OFF(forwardIntro), 255, 255, 0, nullptr, 0},
    {FK_TEXT, 117, G_OFF(quotePrefix), R_OFF(quotePrefix), 255, 255, 0, nullptr, 0},
    {FK_CHECK, 118, G_OFF(autoWrap), R_OFF(autoWrap), 0, 0, 0, nullptr, 0},
    {FK_SPIN, 108, G_OFF(wrapColumn), R_OFF(wrapColumn), 0, 10, 255, nullptr, 0},
    {FK_CHECK, 106, G_OFF(quoteByDefault), R_OFF(quoteByDefault), 0, 0, 0, nullptr, 0},
    {FK_CHECK, 114, NO_FIELD, NO_FIELD, 0, 0, 0, nullptr, 0},  // the folder box, for enabling
};

// The check boxes 3022, 3025 and 3027 each govern the spin button with the next id;
// ApplyPurgeSpins relies on these pairs.
const FieldBinding kPurgingFields[] = {
    {FK_CHECK, 3021, G_OFF(purgeBodiesGone), R_OFF(purgeBodyGone), 0, 0, 0, nullptr, 0},
    {FK_CHECK, 3022, G_OFF(purgeBodiesAged), R_OFF(purgeBodyAgeOn), 0, 0, 0, nullptr, 0},
    {FK_SPIN, 3023, G_OFF(purgeBodiesDays), R_OFF(purgeBodyDays), 0, 0, 9999, nullptr, 0},
    {FK_CHECK, 3024, G_OFF(purgeHeadersGone), R_OFF(purgeHeaderGone), 0, 0, 0, nullptr, 0},
    {FK_CHECK, 3025, G_OFF(purgeHeadersAged), R_OFF(purgeHeaderAgeOn), 0, 0, 0, nullptr, 0},
    {FK_SPIN, 3026, G_OFF(purgeHeadersDays), R_OFF(purgeHeaderDays), 0, 0, 9999, nullptr, 0},
    {FK_CHECK, 3027, G_OFF(keepRecent), R_OFF(keepRecentOn), 0, 0, 0, nullptr, 0},
    {FK_SPIN, 3028, G_OFF(keepRecentCount), R_OFF(keepRecentCount), 0, 0, 50000, nullptr, 0},
    {FK_CHECK, 190, G_OFF(purgeRead), R_OFF(purgeRead), 0, 0, 0, nullptr, 0},
    {FK_CHECK, 104, G_OFF(purgeBodiesOnClose), R_OFF(options), GOF_PURGE_BODIES_ON_CLOSE, 0, 0, nullptr, 0},
};

const USHORT kSpacebar[] = {3221, 3222, 3223, 3224};
// Five check boxes share one byte, a bit apiece: with just 3206 and 3208 checked the byte gains
// 0x01 and 0x04, which makes 0x05.
const FieldBinding kMiscFields[] = {
    {FK_RADIO_B, 3221, G_OFF(spacebarMode), R_OFF(spacebarAction), 0, 0, 0, kSpacebar, 4},
    {FK_BITB, 3206, G_OFF(expandFlags), R_OFF(expandOnOpen), 0x01, 0, 0, nullptr, 0},
    {FK_BITB, 3207, G_OFF(expandFlags), R_OFF(expandOnOpen), 0x02, 0, 0, nullptr, 0},
    {FK_BITB, 3208, G_OFF(expandFlags), R_OFF(expandOnOpen), 0x04, 0, 0, nullptr, 0},
    {FK_BITB, 3000, G_OFF(expandFlags), R_OFF(expandOnOpen), 0x08, 0, 0, nullptr, 0},
    {FK_BITB, 3700, G_OFF(expandFlags), R_OFF(expandOnOpen), 0x10, 0, 0, nullptr, 0},
    {FK_CHECK, 103, G_OFF(jumpFirstUnread), R_OFF(jumpToUnread), 0, 0, 0, nullptr, 0},
};

// Boxes 103 and 106 switch the spin buttons 104 and 107, see ApplyLimitSpins. Both counts start at
// 1, so a limit of 0 cannot be entered.
const FieldBinding kOtherFields[] = {
    {FK_CHECK, 103, G_OFF(promptOverOn), R_OFF(promptIfOver), 0, 0, 0, nullptr, 0},
    {FK_SPIN, 104, G_OFF(promptOverCount), R_OFF(promptCount), 0, 1, 30000, nullptr, 0},
    {FK_CHECK, 106, G_OFF(limitOn), R_OFF(limitHeaders), 0, 0, 0, nullptr, 0},
    {FK_SPIN, 107, G_OFF(limitCount), R_OFF(limitCount), 0, 1, 30000, nullptr, 0},
    {FK_CHECK, 110, G_OFF(renameDuplicates), R_OFF(options), GOF_RENAME_DUPLICATES, 0, 0, nullptr, 0},
    {FK_CHECK, 113, G_OFF(noDecode), R_OFF(options), GOF_NO_DECODE, 0, 0, nullptr, 0},
    {FK_CHECK, 112, G_OFF(skipQuoted), R_OFF(options), GOF_SKIP_QUOTED, 0, 0, nullptr, 0},
};

// ---- Sort and code page lists --------------------------------------------------------------------

const char *const kSortKeys[8] = {"New", "Unread", "Lines", "Subject", "Composer", "Date", "Retrieved", "Article Number"};

// The text is what the list shows, the handle is the value that goes into the settings record.
struct Named {
    const char *text;
    ULONG handle;
};
// Every charset the program reads and writes, stored under its CharsetId: the first eleven
// items keep their places, the later charsets follow them in the order they were added.
// The posting list shows the names without the words in parentheses.
const Named kCharsets[] = {{"None", 0},
                               {"ISO-8859-1 (Latin 1)", 1},
                               {"ISO-8859-2 (Latin 2)", 2},
                               {"ISO-8859-3 (Latin 3)", 3},
                               {"ISO-8859-4 (Latin 4)", 4},
                               {"ISO-8859-5 (Cyrillic)", 5},
                               {"ISO-8859-6 (Arabic)", 6},
                               {"ISO-8859-7 (Greece)", 7},
                               {"ISO-8859-8 (Israel)", 8},
                               {"ISO-8859-9 (Latin 5)", 9},
                               {"KOI-8R", CHARSET_KOI8_R},
                               {"UTF-8 (Unicode)", CHARSET_UTF_8},
                               {"ISO-8859-13 (Baltic)", CHARSET_ISO_8859_13},
                               {"ISO-8859-14 (Celtic)", CHARSET_ISO_8859_13 + 1},
                               {"ISO-8859-15 (Latin 9)", CHARSET_ISO_8859_13 + 2},
                               {"ISO-8859-16 (Latin 10)", CHARSET_ISO_8859_13 + 3},
                               {"Windows-1250 (Central Europe)", CHARSET_WINDOWS_1250},
                               {"Windows-1251 (Cyrillic)", CHARSET_WINDOWS_1250 + 1},
                               {"Windows-1252 (Western)", CHARSET_WINDOWS_1250 + 2},
                               {"Windows-1253 (Greek)", CHARSET_WINDOWS_1250 + 3},
                               {"Windows-1254 (Turkish)", CHARSET_WINDOWS_1250 + 4},
                               {"Windows-1255 (Hebrew)", CHARSET_WINDOWS_1250 + 5},
                               {"Windows-1256 (Arabic)", CHARSET_WINDOWS_1250 + 6},
                               {"Windows-1257 (Baltic)", CHARSET_WINDOWS_1250 + 7},
                               {"Windows-1258 (Vietnamese)", CHARSET_WINDOWS_1250 + 8},
                               {"KOI8-U (Ukrainian)", CHARSET_KOI8_U},
                               {"ISO-8859-10 (Nordic)", CHARSET_ISO_8859_10}};
// Checks the count and not the order; the order may differ from the ids because the handle is
// stored, not the list position.
static_assert(sizeof kCharsets / sizeof kCharsets[0] == CHARSET_ALL_COUNT, "every CharsetId is offered");
// The code pages text is shown in and typed in: the PC code pages of the tables, then those the
// system translates (866 Cyrillic, the Windows pages, UTF-8).
const Named kCodePages[] = {{"Current", 0}, {"437", 437},   {"850", 850},   {"852", 852},   {"855", 855},
                            {"857", 857},   {"860", 860},   {"861", 861},   {"862", 862},   {"863", 863},
                            {"865", 865},   {"869", 869},   {"866", 866},   {"1250", 1250}, {"1251", 1251},
                            {"1252", 1252}, {"1253", 1253}, {"1254", 1254}, {"1255", 1255}, {"1256", 1256},
                            {"1257", 1257}, {"1258", 1258}, {"1208 (UTF-8)", CODEPAGE_UTF8}};

// ---- The page descriptions ---------------------------------------------------------------------

struct TwinSpec {
    // Null for the sorting and code page kinds, whose controls are lists and buttons with code of
    // their own; Init and Store test it before using the bindings.
    const FieldBinding *fields;
    size_t n;
    USHORT useDefaultsId;  // on the group page
    // Offset in GroupInfo of a LONG, read and written through UseDefaultsWord.
    LONG useDefaultsOffset;
    const USHORT *keep;  // not greyed by the use-defaults box
    size_t keepCount;
    // Help panels for the two versions of the page, passed to PageDefault.
    ULONG programHelp, groupHelp;
    int programEsc, groupEsc;
};

// The server box and the alias exist for groups alone, so there is no program default that could
// replace them.
const USHORT kOptionsKeep[] = {110, 1140};
const USHORT kPostingKeep[] = {170, 113};
// Indexed directly by TwinKind, so the entries must follow the order of that enumeration.
const TwinSpec kSpecs[] = {
    /* SETTINGS */ {ARR(kSettingsFields), 160, R_OFF(settingsUseDefaults), nullptr, 0, 12070, 12510, 1, 1},
    /* OPTIONS */ {ARR(kOptionsFields), 160, R_OFF(optionsUseDefaults), kOptionsKeep, 2, 12080, 12520, 1, 1},
    /* USER */ {ARR(kUserFields), 109, R_OFF(userUseDefaults), nullptr, 0, 12090, 12530, 1, 1},
    /* POSTING */ {ARR(kPostingFields), 160, R_OFF(postingUseDefaults), kPostingKeep, 2, 12100, 12540, 1, 1},
    /* PURGING */ {ARR(kPurgingFields), 3039, R_OFF(purgeUseDefaults), nullptr, 0, 12110, 12550, 1, 1},
    /* MISC */ {ARR(kMiscFields), 3229, R_OFF(miscUseDefaults), nullptr, 0, 12120, 12560, 0, 0},
    /* SORTING */ {nullptr, 0, 190, R_OFF(sortUseDefaults), nullptr, 0, 12130, 12570, 0, 0},
    /* CODEPAGE */ {nullptr, 0, 113, R_OFF(codepageUseDefaults), nullptr, 0, 12140, 12600, 0, 0},
    /* OTHER */ {ARR(kOtherFields), 160, R_OFF(otherUseDefaults), nullptr, 0, 12150, 12610, 0, 0},
};

// Null on a program page, and on a group page until WM_INITDLG has stored the pointer.
GroupNotebookTarget *Target(HWND page) { return (GroupNotebookTarget *)WinQueryWindowPtr(page, QWL_USER); }

PageRecord RecordOf(HWND page, int group) {
    // The program page edits Globals in place; there is no working copy on this side.
    if (!group) return {(BYTE *)&Globals, 0};
    GroupNotebookTarget *t = Target(page);
    // A missing target or record gives a null base, on which Init and Store return without doing
    // anything.
    return {t && t->info ? (BYTE *)t->info : nullptr, 1};
}

LONG &UseDefaultsWord(GroupNotebookTarget *t, const TwinSpec &s) {
    // The caller must have a target with a record, since nothing is tested here. The reference
    // serves both to read the word in Init and to write it in Store.
    return *reinterpret_cast<LONG *>(reinterpret_cast<BYTE *>(t->info) + s.useDefaultsOffset);
}

// A null target counts as not local, so program pages can ask as well.
bool IsLocal(GroupNotebookTarget *t) { return t && IsLocalGroup(t->key); }

void SetFlag(ULONG *flag) {
    // The host may leave a flag pointer null when it does not need to hear of that change.
    if (flag) *flag = 1;
}

// Sorting ids differ between the two pages.
struct SortIds {
    USHORT none, up, down;
};
// Id 106 is the no-sort button on the group page but the up button on the program page, so code
// for both pages must take these three ids from here.
SortIds SortIdsOf(int group) { return group ? SortIds{106, 107, 108} : SortIds{108, 106, 107}; }

// The arrays are indexed differently: order gives the key at each position, directions gives the
// direction of each key.
void FillSortList(HWND page, const UCHAR *order, const UCHAR *directions) {
    HWND list = WinWindowFromID(page, 103);
    WinSendMsg(list, LM_DELETEALL, 0, 0);
    bool listed[8] = {};
    for (int pos = 0; pos < 8; ++pos) {
        UCHAR key = order[pos];
        // Damaged orders are tolerated. With 5, 5, 200, 0, 0, 0, 0, 0 this loop lists Date and New
        // and skips the rest.
        if (key > 7 || listed[key]) continue;
        listed[key] = true;
        ListInsertWithHandle(list, kSortKeys[key], directions[key]);
    }
    // Appends the missing keys with direction 0, so the list ends up with eight items, the number
    // StoreSortList reads back.
    for (int key = 0; key < 8; ++key)
        if (!listed[key]) ListInsertWithHandle(list, kSortKeys[key], 0);
}

void StoreSortList(HWND page, UCHAR *order, UCHAR *directions) {
    // The item handle holds the direction, so the key has to be recovered from the text. Date in
    // first place with handle 1 gives order[0] = 5 and directions[5] = 1.
    for (int pos = 0; pos < 8; ++pos) {
        char text[64];
        ListItemText(page, 103, pos, text, sizeof text);
        for (int key = 0; key < 8; ++key)
            if (!std::strcmp(text, kSortKeys[key])) {
                directions[key] = (UCHAR)ListItemHandle(page, 103, pos);
                order[pos] = (UCHAR)key;
            }
    }
}

void ShowSortDirection(HWND page, int group) {
    LONG sel = ListSelection(page, 103);
    // Without a selection the three buttons keep their state.
    if (sel < 0) return;
    ULONG dir = (ULONG)ListItemHandle(page, 103, sel);
    SortIds ids = SortIdsOf(group);
    SetCheck(page, 104, dir == 0);
    SetCheck(page, 105, dir == 1);
    // Values other than 0 and 1 all count as unsorted; Control stores 2 for this button.
    SetCheck(page, ids.none, dir != 0 && dir != 1);
}

// bare: each text up to the words in parentheses.
void FillNamedList(HWND page, USHORT id, const Named *items, size_t n, ULONG selected, bool bare = false) {
    HWND list = WinWindowFromID(page, id);
    WinSendMsg(list, LM_DELETEALL, 0, 0);
    for (size_t i = 0; i < n; ++i) {
        // With bare set, "KOI8-U (Ukrainian)" is shown as "KOI8-U"; a text without " (" is kept
        // whole.
        const char *text = items[i].text, *words = bare ? std::strstr(text, " (") : nullptr;
        // The temporary string lives until the end of this statement, so its characters are valid
        // during the insert but not afterwards.
        ListInsertWithHandle(list, words ? std::string(text, words).c_str() : text, items[i].handle);
    }
    SelectListItemByHandle(list, selected);
}

ULONG SelectedHandle(HWND page, USHORT id) {
    LONG sel = ListSelection(page, id);
    // No selection yields 0, the same value as the entries "None" and "Current".
    return sel < 0 ? 0 : (ULONG)ListItemHandle(page, id, sel);
}

// ---- Enabling ----------------------------------------------------------------------------------

void ApplyPurgeSpins(HWND page) {
    // Reads the check boxes, so it must run after they are loaded and again after a click on one
    // of them.
    EnableControl(page, 3023, IsChecked(page, 3022));
    EnableControl(page, 3026, IsChecked(page, 3025));
    EnableControl(page, 3028, IsChecked(page, 3027));
}

void ApplyLimitSpins(HWND page, bool local) {
    // For a local group both spin buttons stay off whatever the boxes say.
    EnableControl(page, 104, !local && IsChecked(page, 103));
    EnableControl(page, 107, !local && IsChecked(page, 106));
}

void ApplySignatureReadOnly(HWND page, int group) {
    // The text is locked while a signature file is in use and, on a group page, while the defaults
    // apply. Box 109 is consulted on the group page alone.
    BOOL readOnly = IsChecked(page, 114) || (group && IsChecked(page, 109));
    WinSendDlgItemMsg(page, 108, MLM_SETREADONLY, MPFROMLONG(readOnly), 0);
}

// The page's controls follow its use-defaults box and the group's kind.
void ApplyEnabling(HWND page, TwinKind kind, int group) {
    // A program page has no use-defaults box and no group kind; just the spin buttons depend on
    // their check boxes.
    if (!group) {
        if (kind == TWIN_PURGING) ApplyPurgeSpins(page);
        if (kind == TWIN_OTHER) ApplyLimitSpins(page, false);
        return;
    }
    GroupNotebookTarget *t = Target(page);
    const TwinSpec &s = kSpecs[kind];
    bool defaults = IsChecked(page, s.useDefaultsId);
    bool local = IsLocal(t);
    switch (kind) {
    case TWIN_SORTING:
        // Without a binding table the ids are listed here. The range covers all the sorting
        // buttons, so the swapped ids of the two pages do not matter.
        for (USHORT id : {(USHORT)103, (USHORT)104, (USHORT)105, (USHORT)106, (USHORT)107, (USHORT)108})
            EnableControl(page, id, !defaults);
        return;
    case TWIN_CODEPAGE:
        for (USHORT id : {(USHORT)103, (USHORT)107, (USHORT)109, (USHORT)110, (USHORT)111}) EnableControl(page, id, !defaults);
        return;
    default: break;
    }
    // Sets the general state first; the rules below then override single controls, so they must
    // stay after it.
    EnableBindings(page, s.fields, s.n, !defaults, s.keep, s.keepCount);
    // A local group has its retrieval choice greyed even when it does not use the defaults.
    if (kind == TWIN_SETTINGS && local)
        for (USHORT id : kRetrieval) EnableControl(page, id, FALSE);
    if (kind == TWIN_OPTIONS) {
        // The server box is in the keep list, so its state depends on the group's kind alone.
        EnableControl(page, 110, !local);
        if (local) EnableControl(page, 105, FALSE);
        else EnableControl(page, 116, FALSE);
    }
    // Both controls are outside the use-defaults rule. The posting server box is open for a local
    // group, or when box 170 is not checked.
    if (kind == TWIN_POSTING) {
        EnableControl(page, 170, !local);
        EnableControl(page, 113, local || !IsChecked(page, 170));
    }
    // EnableBindings has just enabled the spin buttons along with the rest; this greys those whose
    // box is off. With defaults on it must not run, or a checked box would enable its spin button
    // again.
    if (kind == TWIN_PURGING && !defaults) ApplyPurgeSpins(page);
    if (kind == TWIN_OTHER) {
        if (local) {
            for (USHORT id : {(USHORT)103, (USHORT)104, (USHORT)106, (USHORT)107}) EnableControl(page, id, FALSE);
        } else if (!defaults) {
            EnableControl(page, 103, TRUE);
            EnableControl(page, 106, TRUE);
        }
    }
}

// ---- Special fields --------------------------------------------------------------------------------

void LoadColumns(HWND page, const LONG *shown) {
    static const char *const kColumns[6] = {"Flags", "Lines", "(C/U)", "Subject", "Composer", "Date/Time"};
    HWND list = WinWindowFromID(page, 106);
    for (int i = 0; i < 6; ++i) {
        // The list is not emptied first, so this must run once per page. An item's index equals
        // the column's index in the array.
        WinSendMsg(list, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(kColumns[i]));
        if (shown[i] != 0) WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(i), MPFROMLONG(TRUE));
    }
}

// A shown column keeps the non-zero word it had (older records hold other non-zero values there);
// a column shown anew stores 1, a hidden one 0.
void StoreColumns(HWND page, LONG *shown) {
    bool selected[6] = {};
    LONG i = LIT_FIRST;
    // The index passed in is where the search continues, so this visits the selected items in turn
    // until a negative answer ends it.
    while ((i = LONGFROMMR(WinSendDlgItemMsg(page, 106, LM_QUERYSELECTION, MPFROMLONG(i), 0))) >= 0 && i < 6)
        selected[i] = true;
    // Words 5, 0, 1 with just the first two columns selected become 5, 1, 0.
    for (int c = 0; c < 6; ++c) shown[c] = selected[c] ? (shown[c] ? shown[c] : 1) : 0;
}

void LoadSignature(HWND page, const char *text, size_t size) {
    HWND mle = WinWindowFromID(page, 108);
    WinSendMsg(mle, MLM_SETTEXTLIMIT, MPFROMLONG(2048), 0);
    ClearEditor(mle);
    // StoreSignature exports in the same format, so an unchanged text returns with the same line
    // ends.
    WinSendMsg(mle, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS), 0);
    IPT at = 0;
    // The length is bounded by the field, so a text that fills it without a closing zero is not
    // read past its end.
    ImportEditorText(mle, text, (ULONG)strnlen(text, size), &at);
}

void StoreSignature(HWND page, char *out, size_t size) {
    HWND mle = WinWindowFromID(page, 108);
    std::memset(out, 0, size);
    ULONG length = LONGFROMMR(WinSendMsg(mle, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)));
    // The size parameter is used for clearing alone, so the buffer must hold at least 2048 bytes:
    // 2047 of text and the closing zero.
    ULONG room = 2047;
    // Longer text is cut: with 3000 bytes in the editor, 2047 are exported.
    if (length > room) length = room;
    WinSendMsg(mle, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS), 0);
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(out), MPFROMLONG(room));
    IPT at = 0;
    ULONG count = length;
    ULONG got = LONGFROMMR(WinSendMsg(mle, MLM_EXPORT, MPFROMP(&at), MPFROMP(&count)));
    // Bounds the index for the closing zero in the next step, whatever count the export returns.
    if (got > room) got = room;
    out[got] = 0;
}

void LoadFolderBox(HWND page, const char *folder) {
    HWND box = WinWindowFromID(page, 114);
    FillFolderList(box, "Sent Messages");
    // A folder that is no longer in the list falls back to the first item.
    if (!SelectFolderInList(box, folder)) WinSendMsg(box, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
}

void StoreFolderBox(HWND page, char *out, size_t size) {
    LONG sel = ListSelection(page, 114);
    // Without a selection the stored folder stays as it was.
    if (sel < 0) return;
    char text[256];
    ListItemText(page, 114, sel, text, sizeof text);
    // Other entries are stored up to their first blank, so "Archive 12" becomes "Archive". "Sent
    // Messages" contains a blank itself and has to be exempt.
    if (std::strcmp(text, "Sent Messages") != 0) {
        if (char *blank = std::strchr(text, ' ')) *blank = 0;
    }
    std::memset(out, 0, size);
    // At most size - 1 bytes are copied, so the last zero from the memset remains as the end of
    // the text.
    std::memcpy(out, text, strnlen(text, size - 1));
}

void Init(HWND page, TwinKind kind, int group) {
    const TwinSpec &s = kSpecs[kind];
    PageRecord rec = RecordOf(page, group);
    if (!rec.base) return;
    GroupNotebookTarget *t = group ? Target(page) : nullptr;
    // Comes first because the signature lock and the enabling further down read the check boxes
    // loaded here.
    if (s.fields) LoadBindings(page, s.fields, s.n, rec);
    switch (kind) {
    case TWIN_OPTIONS:
        LoadColumns(page, group ? t->info->columnsShown : (const LONG *)Globals.columnsShown);
        if (group) FillServerBox(page, 110, t->info->server);
        break;
    case TWIN_USER:
        LoadSignature(page, group ? t->info->signature : Globals.signature, 2048);
        break;
    case TWIN_POSTING:
        LoadFolderBox(page, group ? t->info->sentGroup : Globals.copySentTo);
        if (group) {
            // A local group's word is not shown here, and Store leaves it unchanged as well.
            if (!IsLocal(t)) SetCheck(page, 170, t->info->postToGroupServer);
            FillServerBox(page, 113, t->info->postServer);
        }
        break;
    case TWIN_SORTING:
        if (group) {
            FillSortList(page, t->info->sortOrder, t->info->sortDirection);
            // The page starts unchanged; clicks, moves and the use-defaults box set the flag
            // later.
            if (t->sortingChanged) *t->sortingChanged = 0;
        } else {
            FillSortList(page, Globals.sortOrder, Globals.sortDirections);
        }
        break;
    case TWIN_CODEPAGE: {
        UCHAR view = group ? t->info->viewCharset : Globals.viewCharset;
        ULONG cp = group ? (ULONG)t->info->codepage : Globals.codePage;
        UCHAR post = group ? t->info->postCharset : Globals.postCharset;
        UCHAR enc = group ? t->info->postEncoding : Globals.postEncoding;
        FillNamedList(page, 103, ARR(kCharsets), view);
        FillNamedList(page, 107, ARR(kCodePages), cp);
        FillNamedList(page, 109, ARR(kCharsets), post, true);
        // Encoding 1 selects the first button, any other value the second.
        SetCheck(page, 110, enc == 1);
        SetCheck(page, 111, enc != 1);
        break;
    }
    default: break;
    }
    // Has to precede the two calls below, because both read this box on the group page.
    if (group) SetCheck(page, s.useDefaultsId, UseDefaultsWord(t, s) != 0);
    if (kind == TWIN_USER) ApplySignatureReadOnly(page, group);
    ApplyEnabling(page, kind, group);
}

void Store(HWND page, TwinKind kind, int group) {
    const TwinSpec &s = kSpecs[kind];
    PageRecord rec = RecordOf(page, group);
    if (!rec.base) return;
    GroupNotebookTarget *t = group ? Target(page) : nullptr;
    // Saved before StoreBindings overwrites the record; compared afterwards, they tell whether the
    // open group must be told of a change.
    LONG oldComposer = group ? t->info->composerFormat : 0;
    LONG oldStripRe = group ? t->info->stripRe : 0, oldNoThreading = group ? t->info->noThreading : 0;
    if (s.fields) StoreBindings(page, s.fields, s.n, rec);
    switch (kind) {
    case TWIN_SETTINGS:
        if (group && t->info->composerFormat != oldComposer) SetFlag(t->optionsChanged);
        break;
    case TWIN_OPTIONS:
        // Threading and subjects shape the article tree: the apply step rebuilds it.
        if (group && (t->info->stripRe != oldStripRe || t->info->noThreading != oldNoThreading))
            SetFlag(t->optionsChanged);
        // Passes the existing words in as well, since StoreColumns reads them before it replaces
        // them.
        StoreColumns(page, group ? t->info->columnsShown : (LONG *)Globals.columnsShown);
        if (group) t->info->server = QueryServerBox(page, 110);
        break;
    case TWIN_USER:
        if (group) StoreSignature(page, t->info->signature, sizeof t->info->signature);
        else StoreSignature(page, Globals.signature, sizeof Globals.signature);
        break;
    case TWIN_POSTING:
        if (group) {
            StoreFolderBox(page, t->info->sentGroup, sizeof t->info->sentGroup);
            // Skipped for a local group, so its stored word survives.
            if (!IsLocal(t)) t->info->postToGroupServer = (LONG)IsChecked(page, 170);
            t->info->postServer = QueryServerBox(page, 113);
        } else {
            StoreFolderBox(page, Globals.copySentTo, sizeof Globals.copySentTo);
        }
        break;
    case TWIN_SORTING:
        if (group) StoreSortList(page, t->info->sortOrder, t->info->sortDirection);
        else StoreSortList(page, Globals.sortOrder, Globals.sortDirections);
        break;
    case TWIN_CODEPAGE: {
        UCHAR view = (UCHAR)SelectedHandle(page, 103), post = (UCHAR)SelectedHandle(page, 109);
        ULONG cp = SelectedHandle(page, 107);
        // Writes 1 or 4, so a record that held another value comes back with 4 after a store.
        UCHAR enc = IsChecked(page, 110) ? 1 : 4;
        if (group) {
            t->info->viewCharset = view, t->info->codepage = (LONG)cp, t->info->postCharset = post;
            t->info->postEncoding = enc;
        } else {
            Globals.viewCharset = view, Globals.codePage = cp, Globals.postCharset = post, Globals.postEncoding = enc;
        }
        break;
    }
    default: break;
    }
    // The group's own values above are stored even when the box is checked, so they are still
    // there when the user turns the defaults off again.
    if (group) UseDefaultsWord(t, s) = (LONG)IsChecked(page, s.useDefaultsId);
}

// Button and selection notifications; true when handled.
bool Control(HWND page, TwinKind kind, int group, USHORT id, USHORT code) {
    GroupNotebookTarget *t = group ? Target(page) : nullptr;
    const TwinSpec &s = kSpecs[kind];
    // Handled ahead of the switch because the box works alike on the group pages of every kind,
    // under a different id.
    if (group && id == s.useDefaultsId && code == BN_CLICKED) {
        // Switching between the default order and the group's own may change how the articles are
        // sorted.
        if (kind == TWIN_SORTING) SetFlag(t->sortingChanged);
        if (kind == TWIN_USER) ApplySignatureReadOnly(page, group);
        ApplyEnabling(page, kind, group);
        return true;
    }
    switch (kind) {
    case TWIN_USER:
        // Returning false lets the notification go on to PageDefault after the lock has been
        // adjusted.
        if (id == 114 && code == BN_CLICKED) ApplySignatureReadOnly(page, group);
        return false;
    case TWIN_POSTING:
        // Box 170 decides whether the posting server box 113 is open.
        if (group && id == 170 && code == BN_CLICKED) ApplyEnabling(page, kind, group);
        return false;
    case TWIN_PURGING:
        if ((id == 3022 || id == 3025 || id == 3027) && code == BN_CLICKED) ApplyPurgeSpins(page);
        return false;
    case TWIN_OTHER:
        if ((id == 103 || id == 106) && code == BN_CLICKED) ApplyLimitSpins(page, IsLocal(t));
        return false;
    case TWIN_SORTING: {
        SortIds ids = SortIdsOf(group);
        if (id == 103 && code == LN_SELECT) {
            ShowSortDirection(page, group);
            return true;
        }
        // The up and down buttons are not here; they arrive as commands and are handled in
        // Command.
        if ((id == 104 || id == 105 || id == ids.none) && code == BN_CLICKED) {
            LONG sel = ListSelection(page, 103);
            if (sel >= 0) {
                ULONG dir = id == 104 ? 0 : id == 105 ? 1 : 2;
                // The handle keeps the direction until StoreSortList reads it, so no other state
                // has to follow the list.
                WinSendDlgItemMsg(page, 103, LM_SETITEMHANDLE, MPFROMLONG(sel), (MPARAM)(ULONG_PTR)dir);
            }
            if (group) SetFlag(t->sortingChanged);
            return true;
        }
        return false;
    }
    default: return false;
    }
}

bool Command(HWND page, TwinKind kind, int group, USHORT id) {
    GroupNotebookTarget *t = group ? Target(page) : nullptr;
    if (kind == TWIN_SORTING) {
        SortIds ids = SortIdsOf(group);
        LONG sel = ListSelection(page, 103);
        if (id == ids.up || id == ids.down) {
            // Texts and handles move together, so a key takes its direction along. At the end of
            // the list nothing moves and the change flag is not set.
            if (ListMoveItem(page, 103, sel, id == ids.up ? -1 : 1) && group) SetFlag(t->sortingChanged);
            return true;
        }
    }
    if (kind == TWIN_USER) {
        // Import puts the file's text into the signature editor; it reaches the record when the
        // page is stored.
        if (id == 170) {
            FILEDLG fd;
            std::memset(&fd, 0, sizeof fd);
            fd.cbSize = sizeof fd;
            fd.fl = FDS_OPEN_DIALOG | FDS_CENTER;
            fd.pszTitle = (PSZ) "Select file to load";
            std::snprintf(fd.szFullFile, sizeof fd.szFullFile, "*");
            // The return value says whether the dialog ran, lReturn how the user left it, so both
            // are needed to tell a choice from Cancel.
            if (InvokeFileDlg(HWND_DESKTOP, page, &fd) && fd.lReturn == DID_OK)
                LoadEditorFile(WinWindowFromID(page, 108), fd.szFullFile);
            return true;
        }
        if (id == 116) {
            // Fills in the path of the signature file alone; the editor's text is not touched.
            BrowseForFile(page, 115, "Select signature file", "*");
            return true;
        }
    }
    return true;  // other commands are consumed
}

}  // namespace

MRESULT TwinPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, TwinKind kind, int group) {
    const TwinSpec &s = kSpecs[kind];
    switch (msg) {
    case WM_INITDLG:
        // The creation parameter is the group target. It has to be saved before Init, which
        // reaches the record through Target.
        WinSetWindowPtr(hwnd, QWL_USER, group ? mp2 : nullptr);
        Init(hwnd, kind, group);
        return 0;
    case WM_STOREPAGE: Store(hwnd, kind, group); return 0;
    case WM_CONTROL:
        // Notifications that Control does not claim continue to the default handling at the end.
        if (Control(hwnd, kind, group, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1))) return 0;
        break;
    // No command is passed on, because the default dialog procedure would answer one by dismissing
    // the dialog.
    case WM_COMMAND: Command(hwnd, kind, group, SHORT1FROMMP(mp1)); return 0;
    }
    return PageDefault(hwnd, msg, mp1, mp2, group ? s.groupHelp : s.programHelp, group ? s.groupEsc : s.programEsc);
}

// Defines a program page as its kind with group 0. The C linkage has to agree with the
// declarations in pages.h, which is included before the first use.
#define PROGRAM_TWIN(name, kind) \
    extern "C" MRESULT name(HWND h, ULONG m, MPARAM a, MPARAM b) { return TwinPageProc(h, m, a, b, kind, 0); }
#include "notebook/pages.h"
// The name ties a page to the notebook's table and the kind picks its entry in kSpecs, so the two
// must be paired correctly; the compiler would accept a wrong kind.
PROGRAM_TWIN(GroupDefaultsPageProc, TWIN_SETTINGS)
PROGRAM_TWIN(GroupOptionsDefaultsPageProc, TWIN_OPTIONS)
PROGRAM_TWIN(UserDefaultsPageProc, TWIN_USER)
PROGRAM_TWIN(PostingDefaultsPageProc, TWIN_POSTING)
PROGRAM_TWIN(PurgingDefaultsPageProc, TWIN_PURGING)
PROGRAM_TWIN(MiscDefaultsPageProc, TWIN_MISC)
PROGRAM_TWIN(SortingDefaultsPageProc, TWIN_SORTING)
PROGRAM_TWIN(CodepageDefaultsPageProc, TWIN_CODEPAGE)
PROGRAM_TWIN(OtherDefaultsPageProc, TWIN_OTHER)
