/* Check Spelling of a post window: the body's words are checked with Hunspell against the
 * dictionary and the user dictionary of the settings, skipping quoted lines (those starting with
 * the quote prefix that applies to the message's group). For each word not found the user may
 * replace it (typed or chosen from the suggestions), ignore it for this check, or add it to the
 * user dictionary. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include <pm/dlg.h>

#include "log/log.h"
#include "msgbox/msgbox.h"
#include "postwnd/posthooks.h"
#include "postwnd/postsend.h"
#include "postwnd/postwin.h"
#include "postwnd/spellapi.h"
#include "profile/settings.h"
#include "resid.h"

// Walks a private copy of the message body word by word and asks the user about each word that
// Hunspell rejects. CheckPostSpelling fills the copy, NextWord finds the words in it, and a
// SpellRequest carries one word to the modal SpellDlgProc and the answer back. The copy and the
// editor are addressed by the same offsets, so a replacement has to be made in both. The Hunspell
// handle lives for one check, and the user dictionary is read into it each time.
#define DEFAULT_DICTIONARY "/usr/share/hunspell/en_US"

// Lives on the caller's stack while the dialog runs: word and suggestions go in, replacement comes
// out and is filled only for Replace.
struct SpellRequest {
    std::string word;
    std::vector<std::string> suggestions;
    CHAR replacement[256];
};

// The dialog ends with the id of the pressed button, which CheckPostSpelling reads as the answer.
// The request pointer arrives with WM_INITDLG and is kept in the window's user pointer for later
// messages.
static MRESULT SpellDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    SpellRequest *r = static_cast<SpellRequest *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        r = static_cast<SpellRequest *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, r);
        WinSetDlgItemText(hwnd, DID_SP_WORD, r->word.c_str());
        // 255 characters and the closing null exactly fill replacement.
        WinSendDlgItemMsg(hwnd, DID_SP_CHANGE, EM_SETTEXTLIMIT, MPFROMSHORT(255), 0);
        WinSetDlgItemText(hwnd, DID_SP_CHANGE, r->suggestions.empty() ? r->word.c_str() : r->suggestions[0].c_str());
        for (const std::string &s : r->suggestions)
            WinSendDlgItemMsg(hwnd, DID_SP_SUGGESTIONS, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(s.c_str()));
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return 0;
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == DID_SP_SUGGESTIONS && (SHORT2FROMMP(mp1) == LN_SELECT || SHORT2FROMMP(mp1) == LN_ENTER)) {
            SHORT i = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, DID_SP_SUGGESTIONS, LM_QUERYSELECTION,
                                                     MPFROMSHORT(LIT_FIRST), 0));
            // Suggestions were inserted at the end one by one, so a list position is also the
            // vector index. No selection comes back negative and changes nothing.
            if (i >= 0 && (size_t)i < r->suggestions.size())
                WinSetDlgItemText(hwnd, DID_SP_CHANGE, r->suggestions[(size_t)i].c_str());
            // A double click or Enter also accepts the suggestion, through the same command as the
            // Replace button, after the text has been put in the field.
            if (SHORT2FROMMP(mp1) == LN_ENTER)
                WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_SP_REPLACE), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        }
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_SP_REPLACE:
            r->replacement[0] = 0;
            WinQueryDlgItemText(hwnd, DID_SP_CHANGE, sizeof r->replacement, r->replacement);
            WinDismissDlg(hwnd, DID_SP_REPLACE);
            return 0;
        case DID_SP_IGNORE:
        case DID_SP_ADD:
        case DID_CANCEL:
            WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
            return 0;
        }
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

/* The dictionary's two files from the setting: a base name, or either file's name. */
static std::string DictionaryBase()
{
    // An empty setting falls back to the default. "en_US.dic" loses its last 4 of 9 characters and
    // becomes "en_US"; the caller then appends ".aff" and ".dic" itself.
    std::string base = Globals.dictionaryPath[0] ? Globals.dictionaryPath : DEFAULT_DICTIONARY;
    for (const char *ext : {".dic", ".aff", ".DIC", ".AFF"}) {
        size_t n = strlen(ext);
        if (base.size() > n && base.compare(base.size() - n, n, ext) == 0)
            base.resize(base.size() - n);
    }
    return base;
}

// Bytes from 0x80 up count as letters so that an accented word is not cut in pieces. The argument
// is unsigned because isalpha is undefined for negative values other than EOF.
static int IsWordByte(unsigned char c)
{
    return isalpha(c) || c == '\'' || c >= 0x80;
}

/* The next word at or after pos in text, skipping lines that start with the prefix; false at
 * the end. */
static bool NextWord(const std::string &text, size_t &pos, const std::string &prefix, size_t &start, size_t &len)
{
    while (pos < text.size()) {
        // The prefix is tested only at the start of a line, so the same characters in the middle
        // of a line do not hide the rest of it.
        bool lineStart = pos == 0 || text[pos - 1] == '\n';
        if (lineStart && !prefix.empty() && text.compare(pos, prefix.size(), prefix) == 0) {
            size_t nl = text.find('\n', pos);
            pos = nl == std::string::npos ? text.size() : nl + 1;
            continue;
        }
        // An apostrophe cannot begin a word but may stand inside one. In "'don't'" the scan skips
        // index 0, runs from 1 to 7, and the trimming below cuts the length from 6 to 5, leaving
        // "don't".
        if (!IsWordByte((unsigned char)text[pos]) || text[pos] == '\'') {
            pos++;
            continue;
        }
        start = pos;
        while (pos < text.size() && IsWordByte((unsigned char)text[pos]))
            pos++;
        len = pos - start;
        while (len && text[start + len - 1] == '\'')
            len--;
        if (len)
            return true;
    }
    return false;
}

static bool IsAscii(const std::string &w)
{
    for (unsigned char c : w)
        if (c >= 0x80)
            return false;
    return true;
}

extern "C" ULONG CheckPostSpelling(HWND client, const char *quotePrefix)
{
    PostWindowData *w = QueryPostWindowData(client);
    if (!w)
        return 0;
    const HunspellApi *hs = HunspellLibrary().Calls();
    if (!hs) {
        const std::string why = HunspellLibrary().Problem();
        LogOut(LOG_ERROR, "[POSTWND] Spelling cannot be checked: %s", why.c_str());
        std::string text = "Spelling cannot be checked: " + why + ".";
        ShowOwnedBox(client, text.c_str(), "Check Spelling", MB_OK | MB_WARNING | MB_MOVEABLE);
        return 0;
    }
    std::string base = DictionaryBase();
    std::string aff = base + ".aff", dic = base + ".dic";
    // The word list is opened once as a test, because Hunspell_create can return a handle even
    // when the file is missing.
    FILE *probe = fopen(dic.c_str(), "rb");
    if (probe)
        fclose(probe);
    Hunhandle *h = probe ? hs->Hunspell_create(aff.c_str(), dic.c_str()) : nullptr;
    if (!h) {
        LogOut(LOG_ERROR, "[POSTWND] The spelling dictionary %s could not be opened", dic.c_str());
        std::string text = "The spelling dictionary \"" + dic + "\" could not be opened.";
        ShowOwnedBox(client, text.c_str(), "Check Spelling", MB_OK | MB_WARNING | MB_MOVEABLE);
        return 0;
    }
    /* Non-ASCII words are left alone unless the dictionary is in the program's own 8-bit text. */
    const char *enc = hs->Hunspell_get_dic_encoding(h);
    bool checkEightBit = enc && strcasecmp(enc, "UTF-8") != 0;
    // Hunspell_add changes only the dictionary in memory, so the user's words must be added again
    // for each new handle, before the first word is checked.
    if (Globals.userDictionaryPath[0]) {
        if (FILE *f = fopen(Globals.userDictionaryPath, "rb")) {
            char line[256];
            while (fgets(line, sizeof line, f)) {
                line[strcspn(line, "\r\n")] = 0;
                if (line[0])
                    hs->Hunspell_add(h, line);
            }
            fclose(f);
        }
    }

    std::string text;
    CHAR buf[32767];
    ULONG off = 0, n;
    // ReadPostBody gives at most 32767 bytes a call and 0 at the end. A body of 40000 bytes
    // arrives as 32767, then 7233.
    while ((n = ReadPostBody(w, off, buf, sizeof buf)) > 0) {
        text.append(buf, n);
        off += n;
    }
    std::string prefix = quotePrefix ? quotePrefix : "";
    std::set<std::string> ignored;
    size_t pos = 0, start = 0, len = 0;
    ULONG result = 1;
    while (NextWord(text, pos, prefix, start, len)) {
        std::string word = text.substr(start, len);
        // Ignored words are matched byte for byte, so ignoring "Foo" still reports "foo".
        if (ignored.count(word) || (!checkEightBit && !IsAscii(word)) || hs->Hunspell_spell(h, word.c_str()))
            continue;
        SpellRequest r;
        r.word = word;
        r.replacement[0] = 0;
        char **list = nullptr;
        int count = hs->Hunspell_suggest(h, &list, word.c_str());
        // At most 20 suggestions are copied into strings, so Hunspell's list can be freed before
        // the dialog opens; it is freed with its full count.
        for (int i = 0; i < count && i < 20; i++)
            r.suggestions.push_back(list[i]);
        if (list)
            hs->Hunspell_free_list(h, &list, count);
        // The selection shows the user the word in its place and also marks what MLM_INSERT
        // replaces below.
        WinSendMsg(w->body, MLM_SETSEL, MPFROMLONG((LONG)start), MPFROMLONG((LONG)(start + len)));
        ULONG answer = WinDlgBox(HWND_DESKTOP, client, SpellDlgProc, NULLHANDLE, DLG_SPELLCHECK, &r);
        if (answer == DID_SP_REPLACE && r.replacement[0]) {
            WinSendMsg(w->body, MLM_INSERT, MPFROMP(r.replacement), 0);
            // The copy gets the same change as the editor, or every later selection would be off
            // by the difference in length. With "alot" at 10 replaced by "a lot", pos becomes 15,
            // so the scan goes on behind the new text and does not check it.
            text.replace(start, len, r.replacement);
            pos = start + strlen(r.replacement);
        } else if (answer == DID_SP_IGNORE) {
            ignored.insert(word);
        } else if (answer == DID_SP_ADD) {
            // This makes the word known for the rest of this check. Without a user dictionary path
            // it is forgotten when the handle is destroyed.
            hs->Hunspell_add(h, word.c_str());
            if (Globals.userDictionaryPath[0]) {
                FILE *f = fopen(Globals.userDictionaryPath, "ab");
                if (!f || fprintf(f, "%s\n", word.c_str()) < 0) {
                    LogOut(LOG_ERROR, "[POSTWND] The user dictionary %s could not be written",
                           Globals.userDictionaryPath);
                    ShowOwnedBox(client, "The word could not be added to the user dictionary.", "Check Spelling",
                                 MB_OK | MB_WARNING | MB_MOVEABLE);
                }
                if (f)
                    fclose(f);
            }
        } else if (answer != DID_SP_REPLACE) {
            // Cancel, or a dialog that could not run, ends the check with 0; replacements made so
            // far stay in the editor. Replace with an empty field does not come here: the word is
            // left as it is and the check goes on.
            result = 0;
            break;
        }
    }
    hs->Hunspell_destroy(h);
    if (result)
        ShowOwnedBox(client, "The spelling check is complete.", "Check Spelling", MB_OK | MB_INFORMATION | MB_MOVEABLE);
    return result;
}
