/* The article tree: the group's headers are presorted by subject, the shown ones threaded by
 * their References (a hash of Message-ID local parts instead of a search per reply) and by equal
 * subjects, the threads ordered by up to eight sort keys, and the rows added to the group
 * window's header tree. A reply is never attached inside its own subtree, so a reference cycle
 * leaves a tree in which every article appears once. */
#include "artwnd/arttree.h"

#include <pm/kernel.h>
#include <pm/win.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "artwnd/wndhooks.h"
#include "dblock/lockdata.h"
#include "dynalloc/dynalloc.h"
#include "dblock/purge.h"
#include "dblock/storebytes.h"
#include "dblock/storehooks.h"
#include "msgbox/msgbox.h"
#include "log/log.h"
#include "profile/serverflags.h"
#include "profile/settings.h"

/* ---- Texts ---------------------------------------------------------------------------------- */

extern "C" char *FormatHeaderDate(const StoredTime *date, char *out, size_t size)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (date->mon < 0 || date->mon > 11) {
        DisplayOut("(Date bad) Month: %d", (int)date->mon);
        std::snprintf(out, size, "BAD DATE");
        return out;
    }
    const LONG day = date->mday, hour = date->hour, min = date->min;
    if (size >= 13 && day >= 0 && day <= 99 && hour >= 0 && hour <= 99 && min >= 0 && min <= 99) {
        /* "%2d %3s %02d:%02d" without the formatter: a tree builds one for every row. */
        out[0] = day < 10 ? ' ' : (char)('0' + day / 10);
        out[1] = (char)('0' + day % 10);
        out[2] = ' ';
        std::memcpy(out + 3, months[date->mon], 3);
        out[6] = ' ';
        out[7] = (char)('0' + hour / 10);
        out[8] = (char)('0' + hour % 10);
        out[9] = ':';
        out[10] = (char)('0' + min / 10);
        out[11] = (char)('0' + min % 10);
        out[12] = 0;
        return out;
    }
    std::snprintf(out, size, "%2d %3s %02d:%02d", (int)day, months[date->mon], (int)hour, (int)min);
    return out;
}

/* The first bracketed or quoted part of text that passes `want`, or the text before the first
 * bracket or quote; copies the chosen part over text. */
static void ExtractPart(char *text, bool wantAddress)
{
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        char close;
        switch (text[i]) {
        case '(': close = ')'; break;
        case '<': close = '>'; break;
        case '"': close = '"'; break;
        default: continue;
        }
        const char *end = std::strchr(text + i + 1, close);
        if (!end) {
            continue;
        }
        const size_t n = (size_t)(end - (text + i + 1));
        const bool hasAt = std::memchr(text + i + 1, '@', n) != nullptr;
        if (n > 0 && hasAt == wantAddress) {
            std::memmove(text, text + i + 1, n);
            text[n] = 0;
            return;
        }
        i = (size_t)(end - text);
    }
    const size_t before = std::strcspn(text, "(<\"");
    if (before == 0 || before >= length)
        return;
    const bool hasAt = std::memchr(text, '@', before) != nullptr;
    if (hasAt != wantAddress)
        return;
    /* Without the blanks that separate it from the bracket. */
    size_t n = before;
    while (n > 0 && text[n - 1] == ' ')
        --n;
    if (n == 0)
        return;
    text[n] = 0;
}

extern "C" void ExtractComposerName(char *text, LONG format)
{
    if (!text || format == COMPOSER_WHOLE)
        return;
    ExtractPart(text, format == COMPOSER_ADDRESS);
}

/* ---- Sort parameter and context --------------------------------------------------------------- */

static int SortKeyOfLetter(char c)
{
    switch (toupper((unsigned char)c)) {
    case 'N': return SORT_KEY_NEW;
    case 'R': return SORT_KEY_UNREAD;
    case 'L': return SORT_KEY_LINES;
    case 'S': return SORT_KEY_SUBJECT;
    case 'C': return SORT_KEY_COMPOSER;
    case 'D': return SORT_KEY_DATE;
    case 'T': return SORT_KEY_RETRIEVED;
    case 'A': return SORT_KEY_NUMBER;
    default: return -1;
    }
}

extern "C" int ParseSortParameter(const char *param, WindowSortKeys *keys, char *bad)
{
    std::memset(keys, 0, sizeof *keys);
    std::memset(keys->direction, SORT_UNUSED, sizeof keys->direction);
    UCHAR direction = SORT_ASCENDING;
    for (const char *p = param ? param : ""; *p && keys->count < SORT_KEY_IDS; ++p) {
        if (*p == '+') {
            direction = SORT_ASCENDING;
            continue;
        }
        if (*p == '-') {
            direction = SORT_DESCENDING;
            continue;
        }
        const int key = SortKeyOfLetter(*p);
        if (key < 0) {
            if (bad)
                *bad = *p;
            return 0;
        }
        keys->keys[keys->count++] = (UCHAR)key;
        keys->direction[key] = direction;
    }
    return 1;
}

extern "C" void FormatSortError(char *out, size_t size, char bad)
{
    std::snprintf(out, size, "Error: Unknown sort type '%c'", bad);
}

extern "C" ULONG ChangeArticleSort(HWND hwndClient, const char *param)
{
    ArticleTreeWindow *w = QueryArticleTreeWindow(hwndClient);
    if (!w) {
        LogOut(LOG_WARNING, "[ARTWND] ChangeSort: no group window");
        return 0;
    }
    char bad = 0;
    if (!ParseSortParameter(param, &w->sortKeys, &bad)) {
        char text[64];
        FormatSortError(text, sizeof text, bad);
        ShowOwnedBox(hwndClient, text, "Sort error", MB_OK | MB_WARNING);
        return 0;
    }
    const TID tid = StartArticleThread(0, JOB_TREE, w->key, nullptr);
    if (tid == 0 || tid == (TID)-1) {
        LogOut(LOG_ERROR, "[ARTWND] The tree of %s could not be rebuilt: no article job was started",
               w->key[0] ? w->key + 1 : w->key);
        return 0;
    }
    return 1;
}

extern "C" void FillSortContext(SortContext *ctx, const GroupInfo *info,
                                const WindowSortKeys *windowKeys)
{
    std::memset(ctx, 0, sizeof *ctx);
    std::memset(ctx->order, 0xFF, sizeof ctx->order);
    std::memset(ctx->direction, SORT_UNUSED, sizeof ctx->direction);
    if (info->sortUseDefaults) {
        std::memcpy(ctx->order, Globals.sortOrder, sizeof Globals.sortOrder);
        std::memcpy(ctx->direction, Globals.sortDirections, sizeof Globals.sortDirections);
    } else {
        std::memcpy(ctx->order, info->sortOrder, sizeof ctx->order);
        std::memcpy(ctx->direction, info->sortDirection, sizeof ctx->direction);
    }
    if (windowKeys) {
        for (LONG i = 0; i < windowKeys->count && i < SORT_KEY_IDS; ++i) {
            const UCHAR key = windowKeys->keys[i];
            if (key >= SORT_KEY_IDS)
                continue;
            ctx->order[i] = key;
            ctx->direction[key] = windowKeys->direction[key];
        }
    }
    ctx->composerFormat = info->settingsUseDefaults ? (LONG)Globals.composerFormat : info->composerFormat;
    ctx->noThreading = info->optionsUseDefaults ? (LONG)Globals.noThreading : info->noThreading;
    ctx->stripRe = info->optionsUseDefaults ? (LONG)Globals.stripRe : info->stripRe;
}

/* ---- Comparators ------------------------------------------------------------------------------ */

static int Sign(long long v) { return (v > 0) - (v < 0); }

static int CompareDates(const StoredTime &a, const StoredTime &b)
{
    const LONG fa[] = {a.year, a.mon, a.mday, a.hour, a.min, a.sec};
    const LONG fb[] = {b.year, b.mon, b.mday, b.hour, b.min, b.sec};
    for (int i = 0; i < 6; ++i)
        if (fa[i] != fb[i])
            return fa[i] < fb[i] ? -1 : 1;
    return 0;
}

extern "C" int CompareDateAscending(const void *a, const void *b)
{
    return CompareDates(HeaderDate((*(ArticleHeader *const *)a)), HeaderDate((*(ArticleHeader *const *)b)));
}

static bool HasParentRef(const ArticleHeader *h) { return HeaderParentLocal(h)[0]; }

extern "C" int CompareThreadSubjects(const void *a, const void *b)
{
    const ArticleHeader *ha = *(ArticleHeader *const *)a, *hb = *(ArticleHeader *const *)b;
    int c = WinCompareNoCase(0, SubjectWithoutRe(HeaderSubject(ha)), SubjectWithoutRe(HeaderSubject(hb)));
    if (c)
        return Sign(c);
    const bool pa = HasParentRef(ha), pb = HasParentRef(hb);
    if (pa != pb)
        return pa ? 1 : -1;
    return CompareDateAscending(a, b);
}

/* Walks the node's subtree (the node included) for a header with the property. */
template <typename F> static bool ThreadHas(const ThreadNode *top, F has)
{
    for (const ThreadNode *n = top; n;) {
        if (has(n->header->flags))
            return true;
        if (n->firstChild) {
            n = n->firstChild;
            continue;
        }
        while (n != top && !n->next)
            n = n->parent;
        if (n == top)
            break;
        n = n->next;
    }
    return false;
}

static bool FlagNew(ULONG f) { return (f & HF_NEW) != 0; }
static bool FlagUnread(ULONG f) { return (f & HF_READ) == 0; }
static bool FlagBody(ULONG f) { return (f & HF_BODY) != 0; }

static int CompareComposers(const char *a, const char *b, LONG format)
{
    char ca[HDR_COMPOSER_SIZE + 1], cb[HDR_COMPOSER_SIZE + 1];
    std::snprintf(ca, sizeof ca, "%s", a ? a : "");
    std::snprintf(cb, sizeof cb, "%s", b ? b : "");
    ExtractComposerName(ca, format);
    ExtractComposerName(cb, format);
    return Sign(WinCompareNoCase(0, ca, cb));
}

static int CompareKey(const SortContext *ctx, int key, const ThreadNode *a, const ThreadNode *b)
{
    const ArticleHeader *ha = a->header, *hb = b->header;
    switch (key) {
    case SORT_KEY_NEW: return (int)ThreadHas(a, FlagNew) - (int)ThreadHas(b, FlagNew);
    case SORT_KEY_UNREAD: return (int)ThreadHas(a, FlagUnread) - (int)ThreadHas(b, FlagUnread);
    case SORT_KEY_RETRIEVED: return (int)ThreadHas(a, FlagBody) - (int)ThreadHas(b, FlagBody);
    case SORT_KEY_LINES: return Sign((long long)ha->lines - hb->lines);
    case SORT_KEY_SUBJECT:
        return Sign(WinCompareNoCase(0, SubjectWithoutRe(HeaderSubject(ha)), SubjectWithoutRe(HeaderSubject(hb))));
    case SORT_KEY_COMPOSER: return CompareComposers(HeaderComposer(ha), HeaderComposer(hb), ctx->composerFormat);
    case SORT_KEY_DATE: return CompareDates(HeaderDate(ha), HeaderDate(hb));
    case SORT_KEY_NUMBER: return Sign((long long)(LONG)ha->number - (LONG)hb->number);
    default: return 0;
    }
}

extern "C" int CompareBySortKeys(const SortContext *ctx, const ThreadNode *a, const ThreadNode *b)
{
    for (int i = 0; i < SORT_KEY_IDS; ++i) {
        const int key = ctx->order[i];
        if (key >= SORT_KEY_IDS || ctx->direction[key] == SORT_UNUSED)
            continue;
        int c = CompareKey(ctx, key, a, b);
        if (c)
            return ctx->direction[key] == SORT_DESCENDING ? -c : c;
    }
    return 0;
}

/* ---- Threads ------------------------------------------------------------------------------------ */

extern "C" ThreadNode *NextThreadNode(const ThreadNode *node)
{
    if (node->firstChild)
        return node->firstChild;
    while (node && !node->next)
        node = node->parent;
    return node ? node->next : nullptr;
}

extern "C" void CountThreadNodes(const ThreadNode *node, ULONG *rows, ULONG *unread)
{
    ULONG r = 0, u = 0;
    for (const ThreadNode *n = node->firstChild; n;) {
        ++r;
        if (!(n->header->flags & HF_READ))
            ++u;
        if (n->firstChild) {
            n = n->firstChild;
            continue;
        }
        while (n != node && !n->next)
            n = n->parent;
        if (n == node)
            break;
        n = n->next;
    }
    *rows = r;
    *unread = u;
}

namespace {

void Unlink(ArticleThreads *t, ThreadNode *n)
{
    ThreadNode **first = n->parent ? &n->parent->firstChild : &t->first;
    ThreadNode **last = n->parent ? &n->parent->lastChild : &t->last;
    if (n->prev)
        n->prev->next = n->next;
    else
        *first = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        *last = n->prev;
    n->prev = n->next = nullptr;
    n->parent = nullptr;
}

/* Puts n among parent's children before `before` (null: at the end). */
void InsertChild(ThreadNode *parent, ThreadNode *n, ThreadNode *before)
{
    n->parent = parent;
    n->next = before;
    n->prev = before ? before->prev : parent->lastChild;
    if (n->prev)
        n->prev->next = n;
    else
        parent->firstChild = n;
    if (before)
        before->prev = n;
    else
        parent->lastChild = n;
}

/* Texts are compared as WinCompareNoCase compares them: by characters folded to upper case. A
 * text of ASCII bytes is folded byte by byte (a-z to A-Z, eight bytes at a time); any other text
 * is first replaced by its folded characters written in UTF-8 (FoldedCharacters), whose bytes
 * the ASCII folding leaves alone and which compare bytewise in the order of the characters. */
const unsigned char *FoldTable()
{
    static const auto table = [] {
        struct T {
            unsigned char map[256];
        } t;
        for (int c = 0; c < 256; ++c)
            t.map[c] = (unsigned char)(c >= 'a' && c <= 'z' ? c - 32 : c);
        return t;
    }();
    return table.map;
}

/* text itself when it is ASCII; otherwise its characters in the process code page, each folded
 * (WinFoldChar) and written in UTF-8 into `buffer`. A byte that is no character folds past
 * every character (0x110000 and up): written in the same four-byte form, it still compares
 * bytewise in WinCompareNoCase's order, by its own value. */
const char *FoldedCharacters(const char *text, std::string &buffer)
{
    const char *p = text;
    while (*p && (unsigned char)*p < 0x80)
        ++p;
    if (!*p)
        return text;
    buffer.assign(text, (size_t)(p - text));
    for (ULONG n = (ULONG)std::strlen(p), size = 1; n; p += size, n -= size) {
        ULONG u = WinFoldChar(0, p, n, &size);
        if (size == 0 || size > n)
            size = 1;
        if (u < 0x80) {
            buffer += (char)FoldTable()[u];
        } else if (u < 0x800) {
            buffer += (char)(0xC0 | u >> 6);
            buffer += (char)(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            buffer += (char)(0xE0 | u >> 12);
            buffer += (char)(0x80 | (u >> 6 & 0x3F));
            buffer += (char)(0x80 | (u & 0x3F));
        } else {
            buffer += (char)(0xF0 | u >> 18);
            buffer += (char)(0x80 | (u >> 12 & 0x3F));
            buffer += (char)(0x80 | (u >> 6 & 0x3F));
            buffer += (char)(0x80 | (u & 0x3F));
        }
    }
    return buffer.c_str();
}

/* Whether two texts are equal but for the case of ASCII letters (as the ids are compared). */
bool SameId(const char *a, const char *b)
{
    const unsigned char *fold = FoldTable();
    for (;; ++a, ++b) {
        if (fold[(unsigned char)*a] != fold[(unsigned char)*b])
            return false;
        if (!*a)
            return true;
    }
}

/* Message-ID local parts of the shown headers, case-insensitive; the first node of a part. A
 * slot keeps the part's key (HeaderTextKey, made by the store) and its node, so that a probe
 * reads the headers' texts only where the keys agree. */
class IdTable {
  public:
    IdTable(ULONG count, ThreadNode *nodes) : nodes_(nodes)
    {
        size_ = 16;
        while (size_ < count * 2)
            size_ <<= 1;
        slots_.assign(size_, Slot{0, 0});
    }
    void Add(ThreadNode *n, ULONG key)
    {
        for (size_t i = Start(key);; i = (i + 1) & (size_ - 1)) {
            if (!slots_[i].key) {
                slots_[i] = {key, (ULONG)(n - nodes_)};
                return;
            }
            if (slots_[i].key == key && SameId(IdOf(slots_[i]), HeaderMsgIdLocal(n->header)))
                return;
        }
    }
    /* Asks for the slot where a probe for the key starts (the table is larger than the cache). */
    void Prefetch(ULONG key) const { __builtin_prefetch(&slots_[Start(key)]); }
    /* The node whose id is the text (its key given). */
    ThreadNode *Find(const char *id, ULONG key) const
    {
        for (size_t i = Start(key); slots_[i].key; i = (i + 1) & (size_ - 1))
            if (slots_[i].key == key && SameId(IdOf(slots_[i]), id))
                return nodes_ + slots_[i].node;
        return nullptr;
    }

  private:
    /* 8 bytes, eight to a line of memory; a key of 0 marks a free slot. */
    struct Slot {
        ULONG key;
        ULONG node; /* its index among the nodes */
    };
    ThreadNode *nodes_;
    const char *IdOf(const Slot &slot) const { return HeaderMsgIdLocal(nodes_[slot.node].header); }
    /* The keys are odd: the slot is chosen by their other bits. */
    size_t Start(ULONG key) const { return (key >> 1) & (size_ - 1); }
    size_t size_;
    std::vector<Slot> slots_;
};

/* The first 16 bytes of a subject's folded text, big-endian in two numbers (zeros after the
 * end): comparing them orders as WinCompareNoCase orders the subjects' starts. */
struct FoldedPrefix {
    uint64_t high, low;
    bool whole; /* the subject ends within the 16 bytes */
};

FoldedPrefix FoldPrefix(const char *text)
{
    const unsigned char *fold = FoldTable();
    uint64_t part[2] = {0, 0};
    size_t i = 0;
    for (; i < 16 && text[i]; ++i)
        part[i / 8] |= (uint64_t)fold[(unsigned char)text[i]] << (8 * (7 - i % 8));
    return {part[0], part[1], i < 16};
}

/* CompareDates' order as one number, when every field fits (false: CompareDates decides). */
bool PackDate(const StoredTime &d, uint64_t *out)
{
    const LONG f[] = {d.mon, d.mday, d.hour, d.min, d.sec};
    if (d.year < 0 || d.year >= (1 << 20))
        return false;
    uint64_t key = (uint64_t)d.year;
    for (LONG v : f) {
        if (v < 0 || v > 255)
            return false;
        key = key << 8 | (uint64_t)v;
    }
    *out = key;
    return true;
}

/* Eight bytes with a-z turned to A-Z (no carry crosses a byte: each sum stays below 256). */
uint64_t FoldWord(uint64_t x)
{
    const uint64_t ones = 0x0101010101010101ull;
    const uint64_t low7 = x & (0x7F * ones);
    const uint64_t fromA = low7 + (0x80 - 'a') * ones;    /* high bit: at least 'a' */
    const uint64_t pastZ = low7 + (0x80 - 'z' - 1) * ones; /* high bit: past 'z' */
    const uint64_t lower = fromA & ~pastZ & ~x & (0x80 * ones);
    return x & ~(lower >> 2);
}

/* Whether the text's first n bytes, case-folded, are the n bytes of folded (which are folded). */
bool EqualsFolded(const char *text, const char *folded, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, text + i, 8);
        std::memcpy(&b, folded + i, 8);
        if (FoldWord(a) != b)
            return false;
    }
    const unsigned char *fold = FoldTable();
    for (; i < n; ++i)
        if (fold[(unsigned char)text[i]] != (unsigned char)folded[i])
            return false;
    return true;
}

/* Appends the n bytes of text, case-folded, and a 0 to the arena; where they begin. */
ULONG AppendFolded(std::string &arena, const char *text, size_t n)
{
    const size_t at = arena.size();
    arena.resize(at + n + 1);
    char *out = &arena[at];
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, 8);
        w = FoldWord(w);
        std::memcpy(out + i, &w, 8);
    }
    const unsigned char *fold = FoldTable();
    for (; i < n; ++i)
        out[i] = (char)fold[(unsigned char)text[i]];
    out[n] = 0;
    return (ULONG)at;
}

/* What the presort learns of each header on its way, by the header's new index: the later steps
 * read these instead of the headers, which then lie scattered in memory. */
struct HeaderFacts {
    ULONG idKey;        /* HeaderTextKey of msgIdLocal; 0: none */
    ULONG parentKey;    /* the same of parentLocal */
    uint64_t date;      /* the dates' numbers (PackDate's, or kDateUnpacked; CompactDate's where all fit) */
    ULONG flags;        /* its flags */
    ULONG subjectRank;  /* equal ranks: equal subjects without "Re:" */
};

struct Presorted {
    std::vector<HeaderFacts> facts;
};

/* The key of a header's text that the header holds, or worked out from the text where it holds
 * none; 0 for an empty text. */
ULONG TextKey(ULONG held, const char *text)
{
    if (held == HEADER_KEY_UNKNOWN)
        held = HeaderTextKey(text, std::strlen(text), nullptr);
    return held == HEADER_KEY_EMPTY ? 0 : held;
}

/* A date that PackDate could not pack (its 20 + 5 * 8 bits never reach this). */
const uint64_t kDateUnpacked = ~(uint64_t)0;

/* CompareDates of two headers, from their packed dates where both packed. */
int ComparePackedDates(uint64_t a, uint64_t b, const ArticleHeader *ha, const ArticleHeader *hb)
{
    if (a != kDateUnpacked && b != kDateUnpacked)
        return (a > b) - (a < b);
    return CompareDates(HeaderDate(ha), HeaderDate(hb));
}

/* A packed date in 38 bits (year below 4096, fields in their usual ranges), ordered as the packed
 * one; false when it does not fit. */
bool CompactDate(uint64_t packed, uint64_t *out)
{
    if (packed == kDateUnpacked)
        return false;
    const uint64_t year = packed >> 40, mon = packed >> 32 & 255, mday = packed >> 24 & 255,
                   hour = packed >> 16 & 255, min = packed >> 8 & 255, sec = packed & 255;
    if (year >= 4096 || mon >= 16 || mday >= 32 || hour >= 32 || min >= 64 || sec >= 64)
        return false;
    *out = year << 26 | mon << 22 | mday << 17 | hour << 12 | min << 6 | sec;
    return true;
}

/* Per top-level node, the keys of the sort: the cheap ones computed at once, the rest (a walk
 * of the thread, a copy of the composer) the first time a comparison reaches them. Ties on
 * the first keys are few, so most are never computed. */
struct SortEntry {
    ThreadNode *node;
    ULONG slot;        /* the node's place in the top-level list before the sort */
    ULONG subjectRank; /* the presort's: ordered as WinCompareNoCase orders the subjects */
    uint64_t date;     /* packed, or kDateUnpacked */
};

class LazySortKeys {
  public:
    LazySortKeys(const SortContext *ctx, const Presorted &presorted, size_t count)
        : ctx_(ctx), presorted_(presorted), state_(count, 0)
    {
    }
    /* Whether the thread holds a header with the property (kNew, kUnread, kBody). */
    bool Thread(const SortEntry &e, unsigned property)
    {
        UCHAR &st = state_[e.slot];
        if (!(st & kWalked)) {
            st |= kWalked;
            for (const ThreadNode *m = e.node; m;) {
                const ULONG f = presorted_.facts[m->index].flags;
                st |= (FlagNew(f) ? kNew : 0) | (FlagUnread(f) ? kUnread : 0) | (FlagBody(f) ? kBody : 0);
                if (m->firstChild) {
                    m = m->firstChild;
                    continue;
                }
                while (m != e.node && !m->next)
                    m = m->parent;
                if (m == e.node)
                    break;
                m = m->next;
            }
        }
        return (st & property) != 0;
    }
    /* The shown part of the composer. */
    const char *Composer(const SortEntry &e)
    {
        const size_t size = HDR_COMPOSER_SIZE + 1;
        if (composers_.empty())
            composers_.resize(state_.size() * size);
        char *text = composers_.data() + (size_t)e.slot * size;
        UCHAR &st = state_[e.slot];
        if (!(st & kComposer)) {
            st |= kComposer;
            CopyText(text, size, HeaderComposer(e.node->header));
            ExtractComposerName(text, ctx_->composerFormat);
        }
        return text;
    }
    static const unsigned kNew = 1, kUnread = 2, kBody = 4;

  private:
    static const unsigned kWalked = 8, kComposer = 16;
    const SortContext *ctx_;
    const Presorted &presorted_;
    std::vector<UCHAR> state_;
    std::vector<char> composers_;
};

int CompareEntries(const SortContext *ctx, LazySortKeys &lazy, const SortEntry &a, const SortEntry &b)
{
    for (int i = 0; i < SORT_KEY_IDS; ++i) {
        const int key = ctx->order[i];
        if (key >= SORT_KEY_IDS || ctx->direction[key] == SORT_UNUSED)
            continue;
        int c;
        switch (key) {
        case SORT_KEY_NEW:
            c = (int)lazy.Thread(a, LazySortKeys::kNew) - (int)lazy.Thread(b, LazySortKeys::kNew);
            break;
        case SORT_KEY_UNREAD:
            c = (int)lazy.Thread(a, LazySortKeys::kUnread) - (int)lazy.Thread(b, LazySortKeys::kUnread);
            break;
        case SORT_KEY_RETRIEVED:
            c = (int)lazy.Thread(a, LazySortKeys::kBody) - (int)lazy.Thread(b, LazySortKeys::kBody);
            break;
        case SORT_KEY_SUBJECT: c = (a.subjectRank > b.subjectRank) - (a.subjectRank < b.subjectRank); break;
        case SORT_KEY_COMPOSER: c = Sign(WinCompareNoCase(0, lazy.Composer(a), lazy.Composer(b))); break;
        case SORT_KEY_DATE: c = ComparePackedDates(a.date, b.date, a.node->header, b.node->header); break;
        default: c = CompareKey(ctx, key, a.node, b.node); break;
        }
        if (c)
            return ctx->direction[key] == SORT_DESCENDING ? -c : c;
    }
    return 0;
}

void SortTopLevel(ArticleThreads *t, const SortContext *ctx, const Presorted &presorted)
{
    std::vector<SortEntry> entries;
    for (ThreadNode *n = t->first; n; n = n->next)
        entries.push_back({n, (ULONG)entries.size(), presorted.facts[n->index].subjectRank, presorted.facts[n->index].date});
    LazySortKeys lazy(ctx, presorted, entries.size());
    std::stable_sort(entries.begin(), entries.end(), [ctx, &lazy](const SortEntry &a, const SortEntry &b) {
        return CompareEntries(ctx, lazy, a, b) < 0;
    });
    ThreadNode *prev = nullptr;
    t->first = nullptr;
    for (SortEntry &e : entries) {
        e.node->prev = prev;
        e.node->next = nullptr;
        if (prev)
            prev->next = e.node;
        else
            t->first = e.node;
        prev = e.node;
    }
    t->last = prev;
}


/* Sorts records by their 64-bit `key`, keeping the order of equal keys: a radix sort of 11 bits
 * a pass, which skips the digits that every key has alike (the keys are counted once for every
 * digit), so that 50,000 keys take a few passes over memory instead of a million comparisons. */
template <typename Record> void SortByKey(std::vector<Record> &records)
{
    const int kBits = 11, kDigits = (64 + kBits - 1) / kBits;
    const size_t kBuckets = (size_t)1 << kBits;
    const size_t n = records.size();
    if (n < 64) {
        std::stable_sort(records.begin(), records.end(), [](const Record &a, const Record &b) { return a.key < b.key; });
        return;
    }
    std::vector<ULONG> counts((size_t)kDigits * kBuckets, 0);
    for (const Record &r : records)
        for (int d = 0; d < kDigits; ++d)
            ++counts[(size_t)d * kBuckets + (size_t)(r.key >> (d * kBits) & (kBuckets - 1))];
    std::vector<Record> other(n);
    for (int d = 0; d < kDigits; ++d) {
        ULONG *count = &counts[(size_t)d * kBuckets];
        if (count[records[0].key >> (d * kBits) & (kBuckets - 1)] == n)
            continue; /* every key has this digit alike */
        ULONG start = 0;
        for (size_t b = 0; b < kBuckets; ++b) {
            const ULONG c = count[b];
            count[b] = start;
            start += c;
        }
        for (const Record &r : records)
            other[count[r.key >> (d * kBits) & (kBuckets - 1)]++] = r;
        records.swap(other);
    }
}

/* The order of CompareThreadSubjects. Each distinct subject (without "Re:") is ranked once, so
 * that the sort compares numbers rather than texts; the heap records' owner slots follow their
 * pointers. The headers are read in their old order, which is the order they lie in memory;
 * the keys of their texts come with them (made by the store), so that a subject's text is read
 * only to be told from the distinct subjects of the same key, and the ids not at all. */
void PresortHeaders(ArticleHeader **headers, ULONG count, Presorted &out)
{
    /* What the sort compares, small so that it moves little: the subject's rank and whether the
     * header has a parent reference (rank * 2 + 1 with one), the packed date, and the index
     * before the sort, by which the rest is found. */
    struct Key {
        uint64_t rankParent;
        uint64_t date; /* kDateUnpacked: CompareDates decides */
        ULONG old;
    };
    struct Subject {
        ULONG hash;
        ULONG folded; /* offset of the case-folded text in the arena */
        ULONG length;
        FoldedPrefix prefix;
    };
    /* The keys of the ids and the flags, by the index before the sort. */
    struct Ids {
        ULONG idKey, parentKey, flags;
    };
    /* By rank, then those without a parent reference first, then by date. Where the rank, the
     * flag and the date fit one number (ranks below 2^17, dates of years below 4096), the sort
     * compares that number: the same answers as the keys give, so the same order. Until the
     * ranks are known the number holds the subject's index in their place. */
    struct OneNumber {
        uint64_t key;
        ULONG old;
    };
    const int kDateBits = 38;
    bool oneNumber = count < (1u << 17);
    std::vector<OneNumber> numbers(oneNumber ? count : 0);
    std::vector<Key> keys(oneNumber ? 0 : count);
    auto packedDate = [](const ArticleHeader *h) {
        uint64_t date;
        return PackDate(HeaderDate(h), &date) ? date : kDateUnpacked;
    };
    std::string arena; /* the distinct subjects case-folded, one after another */
    std::string wide;  /* a subject's folded characters (FoldedCharacters) */
    std::vector<Ids> ids(count);
    std::vector<Subject> subjects;
    /* Distinct subjects by hash: an index into subjects. It grows with them (kept at most half
     * full), so that it stays as small as the distinct subjects and is probed within the cache. */
    std::vector<ULONG> table(1024, (ULONG)-1);
    /* The keys are odd: the slot is chosen by their other bits. */
    auto place = [&table](ULONG hash) {
        size_t slot = (hash >> 1) & (table.size() - 1);
        while (table[slot] != (ULONG)-1)
            slot = (slot + 1) & (table.size() - 1);
        return slot;
    };
    std::vector<ArticleHeader *> oldHeaders(headers, headers + count);
    for (ULONG i = 0; i < count; ++i) {
        ArticleHeader *h = headers[i];
        /* A subject that is plain ASCII is its own folded characters, and the store made its
         * key; any other is folded here (the folding follows the code page). */
        const char *subject = SubjectWithoutRe(HeaderSubject(h));
        ULONG hash = h->subjectKey;
        if (hash == HEADER_KEY_UNKNOWN) {
            subject = FoldedCharacters(subject, wide);
            hash = HeaderTextKey(subject, std::strlen(subject), nullptr);
        }
        const size_t length = std::strlen(subject);
        ULONG which = 0; /* the subject's index */
        for (size_t slot = (hash >> 1) & (table.size() - 1);; slot = (slot + 1) & (table.size() - 1)) {
            const ULONG at = table[slot];
            if (at == (ULONG)-1) {
                which = (ULONG)subjects.size();
                table[slot] = which;
                subjects.push_back({hash, AppendFolded(arena, subject, length), (ULONG)length, FoldPrefix(subject)});
                if (subjects.size() * 2 > table.size()) {
                    table.assign(table.size() * 2, (ULONG)-1);
                    for (ULONG s = 0; s < subjects.size(); ++s)
                        table[place(subjects[s].hash)] = s;
                }
                break;
            }
            if (subjects[at].hash == hash && subjects[at].length == length &&
                EqualsFolded(subject, arena.data() + subjects[at].folded, length)) {
                which = at;
                break;
            }
        }
        Ids &d = ids[i];
        d.flags = h->flags;
        d.idKey = TextKey(h->idKey, HeaderMsgIdLocal(h));
        d.parentKey = TextKey(h->parentKey, HeaderParentLocal(h));
        const uint64_t rankParent = (uint64_t)which << 1 | (d.parentKey ? 1 : 0);
        const uint64_t date = packedDate(h);
        uint64_t compact = 0;
        if (oneNumber && !CompactDate(date, &compact)) {
            /* A date that does not fit: the keys for all. */
            oneNumber = false;
            keys.resize(count);
            for (ULONG j = 0; j < i; ++j)
                keys[j] = {numbers[j].key >> kDateBits, packedDate(oldHeaders[j]), j};
            std::vector<OneNumber>().swap(numbers);
        }
        if (oneNumber)
            numbers[i] = {rankParent << kDateBits | compact, i};
        else
            keys[i] = {rankParent, date, i};
    }
    /* The distinct subjects in WinCompareNoCase order; a subject's rank is its place there. */
    std::vector<ULONG> order(subjects.size());
    for (ULONG i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](ULONG x, ULONG y) {
        const Subject &a = subjects[x], &b = subjects[y];
        if (a.prefix.high != b.prefix.high)
            return a.prefix.high < b.prefix.high;
        if (a.prefix.low != b.prefix.low)
            return a.prefix.low < b.prefix.low;
        /* Equal folded bytes end at the same place: both subjects go on past the 16 bytes.
         * The folded texts compare bytewise as WinCompareNoCase compares; a text that is the
         * start of the other comes first. */
        if (a.prefix.whole)
            return false;
        const size_t n = std::min(a.length, b.length) - 16;
        const int c = std::memcmp(arena.data() + a.folded + 16, arena.data() + b.folded + 16, n);
        return c ? c < 0 : a.length < b.length;
    });
    std::vector<ULONG> rank(subjects.size());
    for (ULONG i = 0; i < order.size(); ++i)
        rank[order[i]] = i;
    auto ranked = [&rank](uint64_t whichParent) { return (uint64_t)rank[whichParent >> 1] << 1 | (whichParent & 1); };
    for (Key &k : keys)
        k.rankParent = ranked(k.rankParent);
    const uint64_t dateMask = ((uint64_t)1 << kDateBits) - 1;
    for (OneNumber &n : numbers)
        n.key = ranked(n.key >> kDateBits) << kDateBits | (n.key & dateMask);
    if (oneNumber)
        SortByKey(numbers);
    else
        std::stable_sort(keys.begin(), keys.end(), [&oldHeaders](const Key &a, const Key &b) {
            if (a.rankParent != b.rankParent)
                return a.rankParent < b.rankParent;
            return ComparePackedDates(a.date, b.date, oldHeaders[a.old], oldHeaders[b.old]) < 0;
        });
    out.facts.resize(count);
    std::vector<ULONG> newIndex(count); /* by the index before the sort */
    const ULONG kAhead = 8;
    for (ULONG i = 0; i < count; ++i) {
        /* The old index of the i-th header in sorted order, its subject's rank and date. */
        ULONG from;
        HeaderFacts &f = out.facts[i];
        if (oneNumber) {
            if (i + kAhead < count)
                __builtin_prefetch(&ids[numbers[i + kAhead].old]); /* they lie scattered */
            from = numbers[i].old;
            f.subjectRank = (ULONG)(numbers[i].key >> (kDateBits + 1));
            f.date = numbers[i].key & dateMask;
        } else {
            from = keys[i].old;
            f.subjectRank = (ULONG)(keys[i].rankParent >> 1);
            f.date = keys[i].date;
        }
        headers[i] = oldHeaders[from];
        newIndex[from] = i;
        f.idKey = ids[from].idKey;
        f.parentKey = ids[from].parentKey;
        f.flags = ids[from].flags;
    }
    /* The records' owner slots follow, written in the old order, which is the records' order
     * in memory, rather than one scattered record after another. */
    for (ULONG from = 0; from < count; ++from)
        DynHeapSetOwner(oldHeaders[from], (void **)&headers[newIndex[from]]);
}

/* Whether a header with these flags is shown. */
bool Shown(ULONG flags, const GroupInfo &info, ULONG localGroup)
{
    if (flags & (HF_DELETED | HF_HIDDEN))
        return false;
    if (localGroup || !(flags & HF_UNAVAILABLE))
        return true;
    const bool defaults = info.purgeUseDefaults != 0;
    if (flags & HF_BODY)
        return !(defaults ? Globals.purgeBodiesGone : (ULONG)info.purgeBodyGone);
    return !(defaults ? Globals.purgeHeadersGone : (ULONG)info.purgeHeaderGone);
}

} // namespace

extern "C" int BuildArticleThreads(GroupHeaderData *data, const SortContext *ctx, ULONG localGroup,
                                   ArticleThreads *threads)
{
    std::memset(threads, 0, sizeof *threads);
    const ULONG count = data->info.headerCount;
    if (count == 0)
        return 0;
    Presorted presorted;
    PresortHeaders(data->headers, count, presorted);
    threads->nodes = (ThreadNode *)std::calloc(count, sizeof(ThreadNode));
    if (!threads->nodes) {
        LogOut(LOG_ERROR, "[ARTWND] No memory for the thread nodes of %lu headers", (unsigned long)count);
        return 0;
    }
    for (ULONG i = 0; i < count; ++i) {
        ArticleHeader *h = data->headers[i];
        if (!h || !Shown(presorted.facts[i].flags, data->info, localGroup))
            continue;
        ThreadNode *n = &threads->nodes[threads->count++];
        n->header = h;
        n->index = i;
        n->flags = presorted.facts[i].flags;
        n->prev = threads->last;
        if (threads->last)
            threads->last->next = n;
        else
            threads->first = n;
        threads->last = n;
    }
    if (threads->count == 0) {
        FreeArticleThreads(threads);
        return 0;
    }
    if (!ctx->noThreading) {
        /* By references, in the order of the top-level list (the node array's order). */
        IdTable ids(threads->count, threads->nodes);
        const ULONG kAhead = 8;
        for (ULONG i = 0; i < threads->count; ++i) {
            if (i + kAhead < threads->count)
                ids.Prefetch(presorted.facts[threads->nodes[i + kAhead].index].idKey);
            ThreadNode *n = &threads->nodes[i];
            if (presorted.facts[n->index].idKey)
                ids.Add(n, presorted.facts[n->index].idKey);
        }
        /* The top node of each node's tree, as a union-find forest: a node is still at the top
         * when its turn comes, so a parent lies in its subtree exactly when the node is the
         * parent's top, found without walking up a long chain of replies each time. */
        std::vector<ULONG> up(threads->count);
        for (ULONG i = 0; i < threads->count; ++i)
            up[i] = i;
        auto topOf = [&up](ULONG i) {
            while (up[i] != i) {
                up[i] = up[up[i]];
                i = up[i];
            }
            return i;
        };
        for (ULONG i = 0; i < threads->count; ++i) {
            if (i + kAhead < threads->count) {
                const ThreadNode &ahead = threads->nodes[i + kAhead];
                if (presorted.facts[ahead.index].parentKey) {
                    ids.Prefetch(presorted.facts[ahead.index].parentKey);
                    __builtin_prefetch(ahead.header);
                }
            }
            ThreadNode *n = &threads->nodes[i];
            if (!presorted.facts[n->index].parentKey)
                continue;
            ThreadNode *parent = ids.Find(HeaderParentLocal(n->header), presorted.facts[n->index].parentKey);
            /* A parent inside the node's own subtree (itself included) would close a loop. */
            const ULONG parentTop = parent ? topOf((ULONG)(parent - threads->nodes)) : i;
            if (!parent || parentTop == i) {
                n->parentSearched = 1;
                continue;
            }
            Unlink(threads, n);
            InsertChild(parent, n, nullptr);
            up[i] = parentTop;
        }
        /* By subject: equal neighbours of the top level join the first one in date order. They
         * come in date order (the presort), so each usually goes after every child already
         * there: the latest child is remembered, and the list is walked only for one that is
         * earlier than it (without, many articles of one subject were quadratic). */
        auto later = [&](const ThreadNode *a, const ThreadNode *b) {
            return ComparePackedDates(presorted.facts[a->index].date, presorted.facts[b->index].date, a->header,
                                      b->header) > 0;
        };
        for (ThreadNode *n = threads->first; n;) {
            ThreadNode *next = n->next;
            const ULONG rank = presorted.facts[n->index].subjectRank;
            ThreadNode *latest = nullptr;
            bool latestKnown = false;
            while (next && presorted.facts[next->index].subjectRank == rank) {
                ThreadNode *after = next->next;
                Unlink(threads, next);
                if (!latestKnown) {
                    for (ThreadNode *c = n->firstChild; c; c = c->next)
                        if (!latest || later(c, latest))
                            latest = c;
                    latestKnown = true;
                }
                ThreadNode *before = nullptr;
                if (latest && later(latest, next)) {
                    before = n->firstChild;
                    while (before && !later(before, next))
                        before = before->next;
                } else {
                    latest = next;
                }
                InsertChild(n, next, before);
                next = after;
            }
            n = next;
        }
    }
    SortTopLevel(threads, ctx, presorted);
    return 1;
}

extern "C" void FreeArticleThreads(ArticleThreads *threads)
{
    std::free(threads->nodes);
    std::memset(threads, 0, sizeof *threads);
}

/* ---- Rows ------------------------------------------------------------------------------------ */

static void SetTextColumn(TreeColumn &c, const char *title, USHORT textBytes, SHORT width)
{
    c.kind = TCK_TEXT;
    c.alignment = 1;
    c.wantedWidth = width;
    c.dataLength = TreeInlineColumnLength(textBytes, TCF_COLOURED);
    c.flags = TCF_SIZABLE | TCF_SEPARATOR | TCF_COLOURED | TCF_SORTABLE;
    std::snprintf(c.title, sizeof c.title, "%s", title);
}

/* The columns whose row records hold the address of their text, and the inline size the stored
 * column layout gives them. */
static const struct {
    int column;
    USHORT textBytes;
} kTextsByAddress[] = {{3, ROW_SUBJECT_SIZE}, {4, ROW_COMPOSER_SIZE}};

extern "C" void ArticleTreeColumns(TreeColumn columns[ARTICLE_TREE_COLUMNS])
{
    std::memset(columns, 0, sizeof(TreeColumn) * ARTICLE_TREE_COLUMNS);
    columns[0].kind = TCK_BITMAPS;
    columns[0].alignment = 1;
    columns[0].wantedWidth = 66;
    columns[0].dataLength = TreeBitmapColumnLength(3);
    columns[0].flags = TCF_SIZABLE | TCF_SEPARATOR;
    std::snprintf(columns[0].title, sizeof columns[0].title, "Flags");
    SetTextColumn(columns[1], "Lines", ROW_LINES_SIZE, 48);
    columns[1].alignment = 2;
    SetTextColumn(columns[2], "(C/U)", ROW_COUNTS_SIZE, 56);
    SetTextColumn(columns[3], "Subject", ROW_SUBJECT_SIZE, 300);
    columns[3].flags |= TCF_TREE | TCF_INDENT;
    SetTextColumn(columns[4], "Composer", ROW_COMPOSER_SIZE, 140);
    SetTextColumn(columns[5], "Date/Time", ROW_DATE_SIZE, 100);
    for (const auto &t : kTextsByAddress) {
        columns[t.column].flags |= TCF_POINTER;
        columns[t.column].dataLength = TreePointerColumnLength(TCF_COLOURED);
    }
}

extern "C" void StoredArticleTreeColumns(TreeColumnLayout *layout)
{
    for (const auto &t : kTextsByAddress) {
        TreeColumn &c = layout->columns[t.column];
        if (c.kind != TCK_TEXT || !(c.flags & TCF_POINTER))
            continue;
        c.flags &= (USHORT)~TCF_POINTER;
        c.dataLength = TreeInlineColumnLength(t.textBytes, TCF_COLOURED);
    }
}

/* ---- Row texts ------------------------------------------------------------------------------ */

struct _RowTextBlock {
    struct _RowTextBlock *next;
    size_t used, capacity;
    char text[1];
};

namespace {

const size_t kRowTextBlock = 64 * 1024 - 64;

/* Keeps a copy of the text (length bytes and a NUL) among texts; null without memory. */
const char *KeepRowText(ArticleRowTexts *texts, const char *text, size_t length)
{
    _RowTextBlock *b = texts->blocks;
    if (!b || b->capacity - b->used < length + 1) {
        const size_t capacity = std::max(kRowTextBlock, length + 1);
        b = (_RowTextBlock *)std::malloc(offsetof(_RowTextBlock, text) + capacity);
        if (!b)
            return nullptr;
        b->next = texts->blocks;
        b->used = 0;
        b->capacity = capacity;
        texts->blocks = b;
    }
    char *out = b->text + b->used;
    std::memcpy(out, text, length);
    out[length] = 0;
    b->used += length + 1;
    return out;
}

/* The kept text equal to the first n bytes of text (as a row shows it, cut to whole
 * characters), the last one kept when it is the same. */
const char *RowText(ArticleRowTexts *texts, const char *&last, const char *text, size_t n)
{
    if (last && std::strncmp(last, text, n) == 0 && last[n] == 0)
        return last;
    const char *kept = KeepRowText(texts, text, n);
    if (!kept)
        return "";
    last = kept;
    return kept;
}

} // namespace

extern "C" void FreeArticleRowTexts(ArticleRowTexts *texts)
{
    for (_RowTextBlock *b = texts->blocks; b;) {
        _RowTextBlock *next = b->next;
        std::free(b);
        b = next;
    }
    texts->blocks = nullptr;
    texts->lastSubject = texts->lastComposer = nullptr;
}

static void PutPair(ArticleRowData *row, int pair, const ULONG bitmaps[2])
{
    TreeRowPutBitmapPair(row->flags, pair, bitmaps[0], bitmaps[1]);
}

static void Colours(signed char out[2], int pair)
{
    out[0] = (signed char)pair;
    out[1] = (signed char)(pair + 1);
}

extern "C" void FillArticleRow(ArticleRowData *row, const ArticleHeader *header,
                               const SortContext *ctx, const ArticleTreeBitmaps *bitmaps, ArticleRowTexts *texts)
{
    std::memset(row, 0, sizeof *row);
    const ULONG f = header->flags;
    if (f & HF_UNAVAILABLE)
        PutPair(row, 0, bitmaps->gone);
    else if (f & HF_BODY)
        PutPair(row, 0, bitmaps->body);
    if (f & HF_KEPT)
        PutPair(row, 2, bitmaps->kept);
    else if (f & HF_NEW)
        PutPair(row, 2, bitmaps->isNew);
    {
        /* "%ld" by hand: ROW_LINES_SIZE holds any LONG. */
        char digits[24];
        char *p = digits + sizeof digits;
        *--p = 0;
        unsigned long v = header->lines < 0 ? 0ul - (unsigned long)header->lines : (unsigned long)header->lines;
        do {
            *--p = (char)('0' + v % 10);
            v /= 10;
        } while (v);
        if (header->lines < 0)
            *--p = '-';
        CopyText(row->lines, sizeof row->lines, p);
    }
    const char *subject = HeaderSubject(header);
    if (ctx->stripRe)
        subject = SubjectWithoutRe(subject);
    {
        /* Cut as an inline field of these sizes would cut them; the composer is cut and then
         * reduced in a copy, the subject kept as it stands. */
        row->subject = RowText(texts, texts->lastSubject, subject, TextThatFits(subject, ROW_SUBJECT_SIZE));
        char text[ROW_COMPOSER_SIZE];
        CopyText(text, ROW_COMPOSER_SIZE, HeaderComposer(header));
        ExtractComposerName(text, ctx->composerFormat);
        row->composer = RowText(texts, texts->lastComposer, text, std::strlen(text));
    }
    const StoredTime date = HeaderDate(header);
    FormatHeaderDate(&date, row->date, sizeof row->date);
    Colours(row->linesColours, ROW_COLOURS_OTHER);
    Colours(row->countsColours, ROW_COLOURS_OTHER);
    Colours(row->composerColours, ROW_COLOURS_OTHER);
    Colours(row->dateColours, ROW_COLOURS_OTHER);
    int pair = ROW_COLOURS_UNREAD;
    if (f & HF_READ)
        pair = ROW_COLOURS_READ;
    else if (f & HF_HIGHLIGHTED)
        pair = ROW_COLOURS_HIGHLIGHTED;
    else if (f & HF_OWN_REPLY)
        pair = ROW_COLOURS_OWN_REPLY;
    Colours(row->subjectColours, pair);
}

/* Writes v in decimal at out; returns the end. */
static char *PutDecimal(char *out, unsigned long v)
{
    char digits[24];
    char *d = digits + sizeof digits;
    do {
        *--d = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    const size_t n = (size_t)(digits + sizeof digits - d);
    std::memcpy(out, d, n);
    return out + n;
}

/* A parent row's (C/U) text: "(%lu/%lu)" by hand (every parent gets one), cut to the column. */
static void WriteThreadCounts(char *text, ULONG rows, ULONG unread)
{
    char counts[32];
    char *p = counts;
    *p++ = '(';
    p = PutDecimal(p, rows);
    *p++ = '/';
    p = PutDecimal(p, unread);
    *p++ = ')';
    const size_t n = std::min((size_t)(p - counts), (size_t)ROW_COUNTS_SIZE - 1);
    std::memcpy(text, counts, n);
    text[n] = 0;
}

extern "C" int AddArticleTreeRows(HWND hwndTree, const ArticleThreads *threads,
                                   const SortContext *ctx, const ArticleTreeBitmaps *bitmaps,
                                   ArticleRowTexts *texts, ArticleTreeWindow *window,
                                   void (*progress)(void *ctx, ULONG percent), void *progressCtx)
{
    const bool threaded = !ctx->noThreading;
    /* Which nodes have a new article below them (for the thread-has-new bitmaps). */
    std::vector<ThreadNode *> order;
    std::vector<const ArticleHeader *> headers; /* of order's nodes */
    order.reserve(threads->count);
    headers.reserve(threads->count);
    for (ThreadNode *n = threads->first; n; n = NextThreadNode(n)) {
        order.push_back(n);
        headers.push_back(n->header);
    }
    /* The counts and bitmaps below read the flags the nodes keep, not the scattered headers. */
    std::vector<char> newBelow(threads->count, 0);
    if (window)
        window->locationCount = 0;
    TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(hwndTree, 0);
    if (!info)
        return 0;
    /* The thread counts of every parent are written into its row as it goes in, as the tree
     * would count them afterwards; unless a thread nests deeper than the tree's levels, which
     * then hang the deepest rows side by side (the caller counts in the tree then). */
    LockTreeRead(info);
    const ULONG startDepth = info->depth;
    bool counting = threaded && info->depthOverflow == 0;
    UnlockTreeRead(info);
    std::vector<ULONG> rowsBelow, unreadBelow;
    if (counting) {
        std::vector<ULONG> depth(threads->count, 0);
        const ULONG refused = std::min(TREE_MAX_LEVEL, TREE_PARENT_STACK - 1);
        for (ThreadNode *n : order) {
            const size_t at = (size_t)(n - threads->nodes);
            const ULONG d = n->parent ? depth[(size_t)(n->parent - threads->nodes)] + 1 : 0;
            depth[at] = d;
            if (n->firstChild && startDepth + d >= refused)
                counting = false;
        }
        if (counting) {
            rowsBelow.assign(threads->count, 0);
            unreadBelow.assign(threads->count, 0);
        }
    }
    for (size_t i = order.size(); i-- > 0;) {
        ThreadNode *n = order[i];
        if (n->parent && ((n->flags & HF_NEW) || newBelow[(size_t)(n - threads->nodes)]))
            newBelow[(size_t)(n->parent - threads->nodes)] = 1;
        if (counting && n->parent) {
            const size_t at = (size_t)(n - threads->nodes), up = (size_t)(n->parent - threads->nodes);
            rowsBelow[up] += 1 + rowsBelow[at];
            unreadBelow[up] += ((n->flags & HF_READ) ? 0 : 1) + unreadBelow[at];
        }
    }
    /* The headers lie scattered: each is asked for a few rows ahead of its turn. */
    const size_t kAhead = 16;
    const ULONG rows = (ULONG)order.size();
    ULONG lastPercent = (ULONG)-1;
    ArticleRowData row;
    /* The rows go in under one write lock per run of rows rather than one per row, and the
     * pool's lock is held along with it, so that the run's rows and data records take no lock
     * each. Both are given up between runs, so that the main thread can paint meanwhile, and
     * before anything that waits for the main thread: the progress text and the animation list
     * (whose mutex the main thread holds while it asks for the tree). */
    const ULONG kRowsPerLock = 4096;
    ULONG inRun = 0;
    bool locked = false;
    std::vector<TreeItem *> animatedRows;
    auto endRun = [&] {
        if (locked) {
            DynPoolRelease();
            UnlockTreeWrite(info);
        }
        locked = false;
        inRun = 0;
        if (animatedRows.empty() || !window || !window->animated)
            return;
        DosRequestMutexSem(window->treeMutex, SEM_INDEFINITE_WAIT);
        ULONG a = 0;
        for (TreeItem *item : animatedRows) {
            while (a < window->animatedCapacity && window->animated[a].inUse)
                ++a;
            if (a == window->animatedCapacity)
                break;
            window->animated[a].inUse = 1;
            window->animated[a].row = item;
            if (a + 1 > window->animatedCount)
                window->animatedCount = a + 1;
        }
        DosReleaseMutexSem(window->treeMutex);
        animatedRows.clear();
    };
    for (ULONG done = 0; done < rows; ++done) {
        if (done + kAhead < rows) {
            /* The record's texts follow its fixed part. */
            const char *ahead = (const char *)headers[done + kAhead];
            for (int line = 0; line < 4; ++line)
                __builtin_prefetch(ahead + 64 * line);
        }
        ThreadNode *n = order[done];
        const ULONG percent = (done + 1) * 100 / rows;
        if (progress && percent % 5 == 0 && percent != lastPercent) {
            lastPercent = percent;
            endRun();
            progress(progressCtx, percent);
        }
        if (!locked) {
            LockTreeWrite(info);
            DynPoolHold();
            locked = true;
        }
        FillArticleRow(&row, n->header, ctx, bitmaps, texts);
        if (threaded && newBelow[(size_t)(n - threads->nodes)])
            PutPair(&row, 1, bitmaps->threadNew);
        if (counting && n->firstChild)
            WriteThreadCounts(row.counts, rowsBelow[(size_t)(n - threads->nodes)],
                              unreadBelow[(size_t)(n - threads->nodes)]);
        TreeItem *item = AddTreeItemLocked(info, &row, (TREEVALUE)n->header->number, (TREEVALUE)n->header->flags);
        if (window && item) {
            const ULONG status = TreeRowGetHandle(row.flags);
            if (window->animationBitmap && status == window->animationBitmap && window->animated)
                animatedRows.push_back(item);
            if (window->locations && window->locationCount < window->locationCapacity)
                window->locations[window->locationCount++] = {n->header->number, n->index, item};
            else
                LogOut(LOG_ERROR, "[ARTWND] Header locations overflowed (current=%lu, max=%lu)",
                       (unsigned long)window->locationCount, (unsigned long)window->locationCapacity);
        }
        if (threaded) {
            if (n->firstChild) {
                BeginTreeChildrenLocked(info);
            } else {
                /* Close the levels that end with this node. */
                for (const ThreadNode *p = n; p->parent && !p->next; p = p->parent)
                    EndTreeChildrenLocked(info);
            }
        }
        if (++inRun == kRowsPerLock)
            endRun();
    }
    endRun();
    return counting ? 1 : 0;
}

/* ---- Thread counts and expanded rows ---------------------------------------------------------- */

namespace {

struct Counts {
    ULONG rows = 0, unread = 0;
};

char *CountsText(TreeItem *item)
{
    return item->data ? (char *)item->data + offsetof(ArticleRowData, counts) : nullptr;
}

Counts FillCounts(TreeItem *parent)
{
    /* The parent's text is written once its rows are counted: its record is asked for now. */
    if (char *text = CountsText(parent))
        __builtin_prefetch(text, 1);
    Counts total;
    TreeItem *item = parent->firstChild;
    while (item && item != parent->lastChild) {
        if (item->state == 1) {
            ++total.rows;
            if (!((ULONG)item->user2 & HF_READ))
                ++total.unread;
            if ((item->flags & TIF_PARENT) && item->firstChild && item->lastChild) {
                Counts below = FillCounts(item);
                total.rows += below.rows;
                total.unread += below.unread;
                item = item->lastChild->next;
                continue;
            }
        }
        item = item->next;
    }
    if (char *text = CountsText(parent))
        WriteThreadCounts(text, total.rows, total.unread);
    return total;
}

/* Every row of the tree, collapsed ranges included, in tree order. */
template <typename F> void ForEachRow(TreeItem *from, TreeItem *stop, F f)
{
    for (TreeItem *item = from; item && item != stop; item = item->next) {
        if (item->state == 1)
            f(item);
        if ((item->flags & TIF_PARENT) && !(item->flags & TIF_EXPANDED) && item->firstChild && item->lastChild)
            ForEachRow(item->firstChild, item->lastChild, f);
    }
}

} // namespace

/* The row's thread counts; the caller holds the tree's write lock. */
static void UpdateThreadCountsLocked(TreeItem *row)
{
    if ((row->flags & TIF_PARENT) && row->firstChild && row->lastChild)
        FillCounts(row);
    else if (char *text = CountsText(row))
        text[0] = 0;
}

extern "C" void UpdateThreadCounts(HWND hwndTree, TreeItem *row, ULONG repaint)
{
    TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(hwndTree, 0);
    if (!info || !row)
        return;
    LockTreeWrite(info);
    UpdateThreadCountsLocked(row);
    UnlockTreeWrite(info);
    if (repaint)
        WinInvalidateRect(hwndTree, nullptr, FALSE);
}

extern "C" ULONG *CollectExpandedArticles(HWND hwndTree, ULONG *count)
{
    *count = 0;
    TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(hwndTree, 0);
    if (!info)
        return nullptr;
    std::vector<ULONG> numbers;
    LockTreeRead(info);
    ForEachRow(info->head, nullptr, [&](TreeItem *item) {
        if (item->flags & TIF_EXPANDED)
            numbers.push_back((ULONG)item->user1);
    });
    UnlockTreeRead(info);
    if (numbers.empty())
        return nullptr;
    std::sort(numbers.begin(), numbers.end());
    ULONG *out = (ULONG *)std::malloc(numbers.size() * sizeof(ULONG));
    if (!out)
        return nullptr;
    std::memcpy(out, numbers.data(), numbers.size() * sizeof(ULONG));
    *count = (ULONG)numbers.size();
    return out;
}

/* ---- The tree step ------------------------------------------------------------------------------ */

namespace {

struct Progress {
    HWND client;
};

void ShowProgress(void *ctx, ULONG percent)
{
    char text[64];
    std::snprintf(text, sizeof text, "Creating the article tree... (%lu%%)", (unsigned long)percent);
    SetArticleStatusText(((Progress *)ctx)->client, text);
}

void ClearTree(HWND tree)
{
    WinSendMsg(tree, CTM_CLEAR, nullptr, nullptr);
    WinInvalidateRect(tree, nullptr, FALSE);
}

bool Contains(const std::vector<ULONG> &sorted, ULONG n)
{
    return std::binary_search(sorted.begin(), sorted.end(), n);
}

} // namespace

extern "C" void CreateArticleTree(GroupHeaderData *data, HWND hwndClient)
{
    CreateArticleTreeThen(data, hwndClient, nullptr, nullptr);
}

extern "C" void CreateArticleTreeThen(GroupHeaderData *data, HWND hwndClient, void (*rowsAdded)(void *ctx),
                                      void *rowsAddedCtx)
{
    ArticleTreeWindow *w = QueryArticleTreeWindow(hwndClient);
    if (!w || !w->hwndTree) {
        LogOut(LOG_WARNING, "[ARTWND] CreateArticleTree: no group window to build for");
        return;
    }
    const HWND tree = w->hwndTree;
    TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(tree, 0);
    DisplayOut("CreateArticleTree (tree info %p)", (void *)info);
    if (!info)
        return;
    DosRequestMutexSem(w->treeMutex, SEM_INDEFINITE_WAIT);
    for (ULONG a = 0; a < w->animatedCapacity; ++a)
        w->animated[a].inUse = 0;
    w->animatedCount = 0;
    DosReleaseMutexSem(w->treeMutex);

    /* What the user sees now, to show it again after the rebuild. */
    ULONG expandedCount = 0;
    ULONG *expandedList = CollectExpandedArticles(tree, &expandedCount);
    std::vector<ULONG> expanded(expandedList, expandedList + expandedCount);
    std::free(expandedList);
    std::vector<ULONG> selected;
    LONG topNumber = -1;
    bool hadTop = false;
    LockTreeRead(info);
    for (LONG i = 0; i < info->selectionCount; ++i)
        selected.push_back((ULONG)info->selection[i]->user1);
    if (info->top && info->top->state == 1) {
        topNumber = (LONG)info->top->user1;
        hadTop = true;
    }
    UnlockTreeRead(info);
    std::sort(selected.begin(), selected.end());

    /* The rows go away with the tree: so do the window's references to them. */
    w->locationCount = 0;
    LONG currentNumber = -1, lastShownNumber = -1;
    ForgetShownRows(hwndClient, &currentNumber, &lastShownNumber);
    if (data->info.headerCount == 0) {
        ClearTree(tree);
        FreeArticleRowTexts(&w->rowTexts);
        return;
    }
    SortContext ctx;
    FillSortContext(&ctx, &data->info, &w->sortKeys);
    const ULONG local = IsLocalGroup(data->key);
    ArticleThreads threads;
    if (!BuildArticleThreads(data, &ctx, local, &threads)) {
        ClearTree(tree);
        FreeArticleRowTexts(&w->rowTexts);
        return;
    }

    WinSendMsg(tree, CTM_ENABLEDISPLAY, MPFROMSHORT(0), nullptr);
    WinSendMsg(tree, CTM_CLEAR, nullptr, nullptr);
    /* The old rows are gone, and so may their texts. */
    FreeArticleRowTexts(&w->rowTexts);
    std::free(w->locations);
    w->locations = (HeaderLocation *)std::calloc(threads.count, sizeof(HeaderLocation));
    w->locationCapacity = w->locations ? threads.count : 0;
    w->locationCount = 0;
    DosRequestMutexSem(w->treeMutex, SEM_INDEFINITE_WAIT);
    std::free(w->animated);
    w->animated = (AnimatedRow *)std::calloc(threads.count, sizeof(AnimatedRow));
    w->animatedCapacity = w->animated ? threads.count : 0;
    w->animatedCount = 0;
    DosReleaseMutexSem(w->treeMutex);

    Progress progress{hwndClient};
    const bool counted = AddArticleTreeRows(tree, &threads, &ctx, &w->bitmaps, &w->rowTexts, w, ShowProgress, &progress) != 0;
    FreeArticleThreads(&threads);
    CloseTreeView(tree);
    FindShownRowsAgain(hwndClient, currentNumber, lastShownNumber);
    if (rowsAdded)
        rowsAdded(rowsAddedCtx);

    /* Thread counts of every top-level row (unless the rows came with them), then the remembered
     * view. */
    std::vector<TreeItem *> topParents, toExpand, toSelect;
    TreeItem *oldTop = nullptr;
    LockTreeRead(info);
    if (!counted)
        for (TreeItem *item = info->head; item; item = TreeItemAfterSubtree(item))
            if (item->state == 1 && (item->flags & TIF_PARENT))
                topParents.push_back(item);
    /* A first build (nothing selected, no top row yet) has no view to find again. */
    if (hadTop || !selected.empty())
        ForEachRow(info->head, nullptr, [&](TreeItem *item) {
            const ULONG n = (ULONG)item->user1;
            if (hadTop && n == (ULONG)topNumber)
                oldTop = item;
            if (Contains(selected, n))
                toSelect.push_back(item);
        });
    UnlockTreeRead(info);
    if (!topParents.empty()) {
        LockTreeWrite(info);
        for (TreeItem *top : topParents)
            UpdateThreadCountsLocked(top);
        UnlockTreeWrite(info);
    }
    if (!expanded.empty()) {
        LockTreeRead(info);
        ForEachRow(info->head, nullptr, [&](TreeItem *item) {
            if ((item->flags & TIF_PARENT) && Contains(expanded, (ULONG)item->user1))
                toExpand.push_back(item);
        });
        UnlockTreeRead(info);
    }
    ExpandTreeItems(tree, info, toExpand.data(), (ULONG)toExpand.size(), 2);
    for (TreeItem *item : toSelect)
        RevealTreeItem(tree, item);

    const UCHAR expandBits = data->info.miscUseDefaults ? Globals.expandFlags : data->info.expandOnOpen;
    static const struct {
        UCHAR bit;
        USHORT command;
    } expandCommands[] = {{0x01, 18077}, {0x02, 13009}, {0x04, 13007}, {0x08, 18092}, {0x10, 16768}};
    for (const auto &e : expandCommands)
        if (expandBits & e.bit)
            WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(e.command), nullptr);

    if (oldTop) {
        ScrollTreeToRow(tree, (LONG)QueryTreeItemRow(tree, oldTop));
    } else {
        const bool jump = data->info.miscUseDefaults ? Globals.jumpFirstUnread != 0 : data->info.jumpToUnread != 0;
        const UCHAR mode = data->info.miscUseDefaults ? Globals.spacebarMode : data->info.spacebarAction;
        if (jump && mode <= 3)
            NavigateArticles(hwndClient, mode == 0 ? 0x11 : mode == 2 ? 0x21 : 0x01);
    }
    if (info->cursor)
        ScrollTreeToRow(tree, (LONG)QueryTreeItemRow(tree, info->cursor));

    CloseTreeView(tree);
    ShowSortMark(hwndClient);
    WinSendMsg(tree, CTM_SETTREELINES, nullptr, nullptr);
    WinSendMsg(tree, CTM_ENABLEDISPLAY, MPFROMSHORT(1), nullptr);
    UpdateTreeScrollBars(tree);
    WinInvalidateRect(tree, nullptr, FALSE);

    if (local) {
        for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s)
            if (QueryServerFlags(s) & SERVER_DEFINED)
                MarkQueuedRetrievals(data->key, s);
    } else {
        MarkQueuedRetrievals(data->key, data->info.server);
    }
}
