/* The charset and transfer-encoding names, the registry of translation tables with its
 * look-up by pair, and the choice of the reading table for a header word or a body from the
 * declared charset and the user's viewing settings. */
#include "mime/charset.h"

#include <atomic>
#include <mutex>
#include <strings.h>

#include <pm/kernel.h>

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

/* Steps shared by the header and body choices; forcedCharset/forcedCodePage -1 for none. */
static const UCHAR *SelectReadingTable(const char *name, const char *groupKey, LONG forcedCharset,
                                       LONG forcedCodePage)
{
    CodecSettings cs;
    QueryCodecSettings(groupKey, &cs);
    LONG codePage = cs.codePage == 0 ? CurrentCodePage() : cs.codePage;
    LONG charset = CharsetIdFromName(name);
    if (cs.viewCharset != 0)
        charset = cs.viewCharset;
    if (forcedCharset != -1)
        charset = forcedCharset;
    if (forcedCodePage != -1)
        codePage = forcedCodePage == 0 ? CurrentCodePage() : forcedCodePage;
    if (charset <= 0)
        return nullptr;
    return FindCharsetTable(codePage, charset);
}

const UCHAR *MimeSelectHeaderCharset(const char *charsetName, const char *groupKey)
{
    return SelectReadingTable(charsetName, groupKey, -1, -1);
}

const UCHAR *MimeSelectBodyCharset(const char *charsetName, MimeState *state)
{
    return SelectReadingTable(charsetName, state->groupKey, state->forcedCharset, state->forcedCodePage);
}

void TranslateBytes(const UCHAR *table, char *text, size_t n)
{
    if (!table)
        return;
    for (size_t i = 0; i < n; i++)
        text[i] = (char)table[(UCHAR)text[i]];
}
