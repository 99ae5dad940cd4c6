/* The charset and transfer-encoding names, the registry of translation tables with its
 * look-up by pair, and the choice of the reading table for a header word or a body from the
 * declared charset and the user's viewing settings. */
#include "mime/charset.h"

#include <atomic>
#include <mutex>
#include <strings.h>

#include <pm/kernel.h>
#include <pm/codepage.h>
#include <pm/win.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "mime/codecgroup.h"
#include "mime/mime.h"

const char CharsetNames[CHARSET_COUNT][20] = {
    "us-ascii",   "iso-8859-1", "iso-8859-2", "iso-8859-3", "iso-8859-4",  "iso-8859-5",
    "iso-8859-6", "iso-8859-7", "iso-8859-8", "iso-8859-9", "iso-8859-10", "koi8-r",
};
const char EncodingNames[ENCODING_COUNT][20] = {"7bit", "8bit", "binary", "base64", "quoted-printable"};
const char EncodingBlockNames[ENCODING_COUNT + 1][255] = {"7-Bit",   "8-Bit",           "Binary",
                                                          "Base 64", "Quoted-Printable", "UUEncode"};
const LONG BuiltinCodePages[CODEPAGE_COUNT] = {437, 850, 852, 855, 857, 860, 861, 862, 863, 865, 869};

/* Entries are only appended: a slot is reserved by the count and becomes visible to the
 * look-up once its ready flag is set, so no lock is needed. */
static CharsetTableEntry Registry[MAX_CHARSET_TABLES];
static std::atomic<bool> RegistryReady[MAX_CHARSET_TABLES];
static std::atomic<ULONG> RegistryCount{0};

ULONG RegisterCharsetTable(const UCHAR *table, LONG to, LONG from)
{
    ULONG n = RegistryCount.fetch_add(1);
    if (n >= MAX_CHARSET_TABLES) {
        RegistryCount.store(MAX_CHARSET_TABLES);
        return MAX_CHARSET_TABLES;
    }
    Registry[n].table = table;
    Registry[n].to = to;
    Registry[n].from = from;
    RegistryReady[n].store(true, std::memory_order_release);
    return n + 1;
}

static void RegisterBuiltins()
{
    for (int cs = 1; cs <= 9; cs++)
        for (int i = 0; i < CODEPAGE_COUNT; i++)
            RegisterCharsetTable(BuiltinReadingTables[(cs - 1) * CODEPAGE_COUNT + i], BuiltinCodePages[i], cs);
    RegisterCharsetTable(BuiltinKoi8rTables[0], 866, CHARSET_KOI8_R);
    for (int cs = 1; cs <= 9; cs++)
        for (int i = 0; i < CODEPAGE_COUNT; i++)
            RegisterCharsetTable(BuiltinPostingTables[(cs - 1) * CODEPAGE_COUNT + i], cs, BuiltinCodePages[i]);
    RegisterCharsetTable(BuiltinKoi8rTables[1], CHARSET_KOI8_R, 866);
}

void RegisterCharsetTables(void)
{
    static std::once_flag once;
    std::call_once(once, RegisterBuiltins);
}

static LONG NormaliseSide(LONG v)
{
    if (v <= CHARSET_KOI8_R)
        return v;
    for (LONG cp : BuiltinCodePages)
        if (v == cp)
            return v;
    return DEFAULT_CODEPAGE;
}

const UCHAR *FindCharsetTable(LONG to, LONG from)
{
    /* The tables are constant data: make sure they are registered whoever asks first. */
    RegisterCharsetTables();
    to = NormaliseSide(to);
    from = NormaliseSide(from);
    if (from == CHARSET_KOI8_R)
        to = 866;
    if (to == CHARSET_KOI8_R)
        from = 866;
    ULONG n = RegistryCount.load();
    if (n > MAX_CHARSET_TABLES)
        n = MAX_CHARSET_TABLES;
    for (ULONG i = 0; i < n; i++)
        if (RegistryReady[i].load(std::memory_order_acquire) && Registry[i].to == to && Registry[i].from == from)
            return Registry[i].table;
    return nullptr;
}

LONG CurrentCodePage(void)
{
    ULONG cps[4] = {0, 0, 0, 0};
    ULONG got = 0;
    if (DosQueryCp(sizeof cps, cps, &got) != 0 || got == 0 || cps[0] == 0)
        return DEFAULT_CODEPAGE;
    return (LONG)cps[0];
}

LONG CharsetIdFromName(const char *name)
{
    if (!name)
        return -1;
    for (int i = 1; i <= 9; i++)
        if (strcasecmp(name, CharsetNames[i]) == 0)
            return i;
    if (strcasecmp(name, "koi8-r") == 0 || strcasecmp(name, "koi-8r") == 0)
        return CHARSET_KOI8_R;
    return -1;
}

/* Names of the CharsetIds past the table above (12 to 26). */
static const char ExtraCharsetNames[CHARSET_ALL_COUNT - CHARSET_COUNT][16] = {
    "utf-8",        "iso-8859-13",  "iso-8859-14",  "iso-8859-15",  "iso-8859-16",
    "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
    "windows-1255", "windows-1256", "windows-1257", "windows-1258", "koi8-u",
};
/* The code page of each CharsetId (65014 and 65016: ISO 8859-14 and -16, which have no IBM
 * number). */
static const LONG CharsetCodePages[CHARSET_ALL_COUNT] = {
    CODEPAGE_US_ASCII, 819, 912, 913, 914, 915, 1089, 813, 916, 920, 919, 878, CODEPAGE_UTF8, 921, 65014, 923,
    65016, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 1168,
};

const char *CharsetLabel(LONG charset)
{
    static thread_local char ibm[16];
    if (charset >= 0 && charset < CHARSET_COUNT)
        return CharsetNames[charset];
    if (charset >= CHARSET_COUNT && charset < CHARSET_ALL_COUNT)
        return ExtraCharsetNames[charset - CHARSET_COUNT];
    if (charset >= 100 && charset < 100000) {
        snprintf(ibm, sizeof ibm, "ibm%d", (int)charset);
        return ibm;
    }
    return CharsetNames[CHARSET_US_ASCII];
}

LONG CharsetFromName(const char *name)
{
    if (!name || !*name)
        return -1;
    LONG id = CharsetIdFromName(name);
    if (id >= 0)
        return id;
    for (LONG i = 0; i < CHARSET_ALL_COUNT; i++)
        if (strcasecmp(name, CharsetLabel(i)) == 0)
            return i;
    struct Alias {
        const char *name;
        LONG id;
    } static const aliases[] = {
        {"ascii", CHARSET_US_ASCII}, {"us", CHARSET_US_ASCII},       {"utf8", CHARSET_UTF_8},
        {"latin1", 1},               {"iso8859-1", 1},               {"iso-8859-10", CHARSET_ISO_8859_10},
        {"latin-9", 15},             {"iso8859-15", 15},             {"x-mac-cyrillic", -1},
    };
    for (const Alias &a : aliases)
        if (strcasecmp(name, a.name) == 0)
            return a.id;
    /* windows-125x written as cp125x; the IBM PC code pages as ibm850, cp850, ibm-850 */
    const char *digits = nullptr;
    if (strncasecmp(name, "cp", 2) == 0)
        digits = name + 2;
    else if (strncasecmp(name, "ibm", 3) == 0)
        digits = name[3] == '-' ? name + 4 : name + 3;
    if (digits && *digits && strspn(digits, "0123456789") == strlen(digits)) {
        LONG cp = atol(digits);
        if (cp >= 1250 && cp <= 1258)
            return CHARSET_WINDOWS_1250 + (cp - 1250);
        if (cp >= 100 && cp < 2000)
            return cp;
    }
    return -1;
}

LONG CodePageOfCharset(LONG charset)
{
    if (charset >= 0 && charset < CHARSET_ALL_COUNT)
        return CharsetCodePages[charset];
    return charset >= 100 ? charset : 0;
}

/* The single-byte reading of undeclared 8-bit header text when no setting names one. */
static const LONG kWesternCodePage = 1252;

/* A code page the built-in tables read into (866 through KOI8-R): others, such as 1252, would
 * be handed code page 850's bytes. */
static bool IsTableCodePage(LONG cp, LONG charset)
{
    for (LONG c : BuiltinCodePages)
        if (c == cp)
            return true;
    return cp == 866 && charset == CHARSET_KOI8_R;
}

static void ChooseReading(const CodecSettings &cs, const char *name, LONG forcedCharset, LONG forcedCodePage,
                          TextReading *out)
{
    LONG process = CurrentCodePage();
    LONG codePage = cs.codePage == 0 ? process : cs.codePage;
    LONG charset = CharsetFromName(name);
    out->table = nullptr;
    out->from = 0;
    out->to = codePage;
    out->otherwise = 0;
    if (!IS_UTF8_CODEPAGE(process)) {
        /* A single-byte process code page: the built-in tables and their rules. */
        if (cs.viewCharset != 0)
            charset = cs.viewCharset;
        if (forcedCharset != -1)
            charset = forcedCharset;
        if (forcedCodePage != -1)
            codePage = forcedCodePage == 0 ? process : forcedCodePage;
        out->to = codePage;
        if (charset <= 0)
            return;
        if (charset <= CHARSET_KOI8_R && IsTableCodePage(codePage, charset)) {
            out->table = FindCharsetTable(codePage, charset);
            if (out->table)
                return;
        }
        /* Beyond the tables (ISO-8859-10, UTF-8, windows-125x...): translated into the code page
         * shown. */
        out->from = CodePageOfCharset(charset);
        out->to = IS_UTF8_CODEPAGE(codePage) || codePage == 0 ? process : codePage;
        return;
    }
    /* UTF-8: every charset reads into it. The viewing default is the charset of text that
     * declares none (or declares us-ascii yet holds 8-bit bytes); the charset menu overrides
     * what the text declares; the code page menu names the code page the text is in. */
    out->to = CODEPAGE_UTF8;
    const bool undeclared = charset <= CHARSET_US_ASCII;
    if (undeclared)
        charset = cs.viewCharset != 0 ? cs.viewCharset : CHARSET_UTF_8;
    if (forcedCharset != -1)
        charset = forcedCharset == CHARSET_US_ASCII ? CHARSET_UTF_8 : forcedCharset;
    out->from = CodePageOfCharset(charset);
    if (forcedCodePage > 0)
        out->from = forcedCodePage;
    if (!undeclared || forcedCharset != -1 || forcedCodePage > 0)
        return;
    /* Undeclared text: UTF-8 stays UTF-8; other bytes are read in the viewing default, or when
     * that is UTF-8 (or none) in a single-byte code page of the settings, else in windows-1252. */
    if (IS_UTF8_CODEPAGE(out->from))
        out->otherwise = cs.codePage != 0 && !IS_UTF8_CODEPAGE(cs.codePage) ? cs.codePage : kWesternCodePage;
    else
        out->otherwise = out->from;
    out->from = CODEPAGE_UTF8;
}

void ChooseTextReading(const char *name, const char *groupKey, LONG forcedCharset, LONG forcedCodePage,
                       TextReading *out)
{
    CodecSettings cs;
    QueryCodecSettings(groupKey, &cs);
    ChooseReading(cs, name, forcedCharset, forcedCodePage, out);
}

/* Whether n bytes are UTF-8 throughout: no byte the decoder takes alone as U+FFFD. */
static bool IsUtf8Text(const char *text, size_t n)
{
    for (size_t i = 0; i < n;) {
        ULONG size = 0;
        const ULONG u = WinQueryCharCode(CODEPAGE_UTF8, text + i, (ULONG)(n - i), &size);
        if (u == 0xFFFD && size == 1)
            return false;
        i += size ? size : 1;
    }
    return true;
}

size_t ReadTextInto(const TextReading *r, const char *bytes, size_t n, CHAR *out)
{
    if (r->table) {
        for (size_t i = 0; i < n; i++)
            out[i] = (CHAR)r->table[(UCHAR)bytes[i]];
        out[n] = 0;
        return n;
    }
    LONG from = r->from, to = r->to;
    bool plain = true;
    for (size_t i = 0; i < n && plain; i++)
        plain = (UCHAR)bytes[i] < 128;
    if (!plain && r->otherwise != 0 && !IsUtf8Text(bytes, n))
        from = r->otherwise;
    if (plain || ((from == 0 || from == to) && !IS_UTF8_CODEPAGE(to))) {
        memcpy(out, bytes, n);
        out[n] = 0;
        return n;
    }
    if (from == 0)
        from = to;
    /* NUL-terminated pieces: a NUL byte of the text is copied as it stands */
    size_t done = 0, start = 0;
    for (size_t i = 0; i <= n; i++) {
        if (i < n && bytes[i] != 0)
            continue;
        std::string src(bytes + start, i - start);
        ULONG room = (ULONG)(src.size() * 3 + 1);
        if (!WinCpTranslateString(0, (ULONG)from, src.c_str(), (ULONG)to, room, out + done)) {
            /* a code page the system cannot translate: the bytes as they are */
            memcpy(out + done, src.data(), src.size());
            out[done + src.size()] = 0;
        }
        done += strlen(out + done);
        if (i < n)
            out[done++] = 0;
        start = i + 1;
    }
    out[done] = 0;
    return done;
}

size_t Utf8CompleteLength(const char *text, size_t n)
{
    /* look back over at most three continuation bytes for the start of the last character */
    size_t k = n;
    while (k > 0 && n - k < 3 && ((UCHAR)text[k - 1] & 0xC0) == 0x80)
        k--;
    if (k == 0)
        return n;
    UCHAR lead = (UCHAR)text[k - 1];
    size_t want = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
    size_t have = n - (k - 1);
    return have < want ? k - 1 : n;
}

size_t CutAtCharacter(const char *text, size_t n, size_t max, LONG cp)
{
    if (n <= max)
        return n;
    if (!IS_UTF8_CODEPAGE(cp))
        return max;
    while (max > 0 && ((UCHAR)text[max] & 0xC0) == 0x80)
        max--;
    return max;
}

/* Steps shared by the header and body choices; forcedCharset/forcedCodePage -1 for none. */
static const UCHAR *SelectReadingTable(const char *name, const char *groupKey, LONG forcedCharset,
                                       LONG forcedCodePage, TextReading *reading = nullptr)
{
    TextReading r;
    ChooseTextReading(name, groupKey, forcedCharset, forcedCodePage, &r);
    if (reading)
        *reading = r;
    return r.table;
}

const UCHAR *MimeSelectHeaderCharset(const char *charsetName, const char *groupKey)
{
    return SelectReadingTable(charsetName, groupKey, -1, -1);
}

const UCHAR *MimeSelectBodyCharset(const char *charsetName, MimeState *state)
{
    return SelectReadingTable(charsetName, state->groupKey, state->forcedCharset, state->forcedCodePage,
                              &state->reading);
}

void TranslateBytes(const UCHAR *table, char *text, size_t n)
{
    if (!table)
        return;
    for (size_t i = 0; i < n; i++)
        text[i] = (char)table[(UCHAR)text[i]];
}
