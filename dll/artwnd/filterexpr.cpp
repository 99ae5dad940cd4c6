/* The filter expression language. Terms are combined strictly from left to right; the scan keeps
 * its state in fixed buffers on the caller's stack because it runs once per filter per header on
 * every refilter. WildcardMatch runs the pattern as a small state machine over the text, so a
 * literal run after an asterisk is found at any start position. */
#include "artwnd/filterexpr.h"

#include <cctype>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <pm/kernel.h>
#include <pm/win.h>

#include "artwnd/wndhooks.h"
#include "dblock/lockdata.h"
#include "msgbox/msgbox.h"

namespace {

/* ---- WildcardMatch ---------------------------------------------------------------------------- */

bool HasHighBytes(const char *s)
{
    for (; *s; ++s)
        if ((unsigned char)*s >= 0x80)
            return true;
    return false;
}

enum ElementKind : unsigned char { EL_LITERAL, EL_ANY, EL_STAR };

struct Element {
    ElementKind kind;
    uint32_t ch;        /* EL_LITERAL: the character (folded unless case-sensitive): a byte, or
                         * a Unicode value when a UTF-8 text is matched by characters */
    bool inRun;         /* a literal of the run that directly follows an asterisk */
};

constexpr int kMaxElements = 512;

/* The upper-case mapping of the bytes of the process code page (its accented, Greek and
 * Cyrillic letters too), made once per code page. In code page 1208 only ASCII bytes are
 * letters; a UTF-8 text with other characters is matched by characters (MatchUtf8). */
struct CaseTables {
    unsigned char upper[256];
    unsigned char other[256]; /* for an upper-case character, the other one that folds to it */
    bool several[256];        /* more than two characters fold to this one (Greek sigma) */
};

CaseTables MakeCases(ULONG cp)
{
    CaseTables t;
    for (int c = 0; c < 256; ++c) {
        t.upper[c] = (unsigned char)(cp == CP_UTF8 ? toupper(c) : WinUpperChar(0, cp, 0, (ULONG)c));
        t.other[c] = (unsigned char)c;
        t.several[c] = false;
    }
    for (int c = 0; c < 256; ++c)
        if (t.upper[c] != c) {
            if (t.other[t.upper[c]] != t.upper[c])
                t.several[t.upper[c]] = true;
            t.other[t.upper[c]] = (unsigned char)c;
        }
    return t;
}

ULONG ProcessCp()
{
    ULONG cps[4] = {0}, got = 0;
    return DosQueryCp(sizeof cps, cps, &got) == NO_ERROR && cps[0] ? cps[0] : 850;
}

/* The tables of the code page this thread last looked up: the entry points look it up once per
 * call (RefreshCases), so the matching loops never ask for the code page. */
thread_local ULONG casesCp = 0;
thread_local CaseTables casesTables;

/* True when the process code page changed since the last call on this thread. */
bool RefreshCases()
{
    const ULONG now = ProcessCp();
    if (casesCp == now)
        return false;
    casesTables = MakeCases(now);
    casesCp = now;
    return true;
}

const CaseTables &Cases()
{
    if (!casesCp)
        RefreshCases();
    return casesTables;
}

const unsigned char *UpperTable()
{
    return Cases().upper;
}

inline unsigned char Fold(unsigned char c, bool caseSensitive)
{
    return caseSensitive ? c : UpperTable()[c];
}

/* The first character at or after s that folds to `first` (or `end`): at most two characters
 * fold to one, and sixteen characters are compared at a time. */
inline const unsigned char *SkipTo(const unsigned char *s, const unsigned char *end, unsigned char first, bool cs)
{
    if (!cs && Cases().several[first]) {
        const unsigned char *upper = UpperTable();
        while (s < end && upper[*s] != first)
            ++s;
        return s;
    }
    const unsigned char other = cs ? first : Cases().other[first];
#ifdef __SSE2__
    const __m128i a = _mm_set1_epi8((char)first), b = _mm_set1_epi8((char)other);
    for (; end - s >= 16; s += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i *)s);
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)));
        if (hits)
            return s + __builtin_ctz((unsigned)hits);
    }
#endif
    while (s < end && *s != first && *s != other)
        ++s;
    return s;
}

/* Whether the run's n characters stand at s (the text may end before). */
inline bool RunAt(const unsigned char *s, const Element *run, int n, bool cs)
{
    const unsigned char *upper = UpperTable();
    for (int k = 0; k < n; ++k)
        if (!s[k] || (cs ? s[k] : upper[s[k]]) != run[k].ch)
            return false;
    return true;
}

/* The first place at or after s where the run stands, or null. */
const unsigned char *FindRun(const unsigned char *s, const unsigned char *end, const Element *run, int n, bool cs)
{
    for (s = SkipTo(s, end, run[0].ch, cs); s < end; s = SkipTo(s + 1, end, run[0].ch, cs))
        if (RunAt(s, run, n, cs))
            return s;
    return nullptr;
}

/* Patterns in which every asterisk is followed by plain characters only ("Re:*help*", "*a*b*",
 * "*(1234)"). Each run is taken at its first place, unless it can end the text (then the text
 * is used up at the next asterisk, a match): any match there is is found that way. Returns -1
 * for patterns of another shape. */
int MatchSegments(const unsigned char *text, const unsigned char *end, const Element *el, int m, bool cs)
{
    int e = 0;
    while (e < m && el[e].kind != EL_STAR)
        ++e;
    for (int k = e; k < m; ++k)
        if (el[k].kind == EL_ANY)
            return -1;
    const unsigned char *upper = UpperTable();
    const unsigned char *s = text;
    for (int k = 0; k < e; ++k, ++s) {
        if (!*s)
            return 1;
        if (el[k].kind == EL_LITERAL && (cs ? *s : upper[*s]) != el[k].ch)
            return 0;
    }
    if (e == m)
        return *s ? 0 : 1;
    while (e < m) { /* el[e] is an asterisk */
        if (!*s)
            return 1;
        const int r = e + 1;
        int n = 0;
        while (r + n < m && el[r + n].kind == EL_LITERAL)
            ++n;
        if (n == 0)
            return 1; /* a trailing asterisk */
        const size_t left = (size_t)(end - s);
        const bool endsText = left >= (size_t)n && RunAt(s + left - n, el + r, n, cs);
        if (r + n == m || endsText)
            return endsText ? 1 : 0; /* the last run must end the text */
        s = FindRun(s, end, el + r, n, cs);
        if (!s)
            return 0;
        s += n;
        e = r + n;
    }
    return 1;
}

/* Patterns of up to 63 elements run bit-parallel: bit e of a word stands for "at element e". */
ULONG MatchBits(const unsigned char *text, const unsigned char *end, const Element *el, int m, bool cs)
{
    /* Per character, the elements that take it; only the pattern's characters are set, and
     * cleared again before returning. */
    thread_local uint64_t takesTable[256];
    uint64_t *const takes = takesTable;
    uint64_t any = 0, stars = 0, accept = 1ull << m, trailingStar = 0;
    for (int e = 0; e < m; ++e) {
        switch (el[e].kind) {
        case EL_LITERAL:
            takes[el[e].ch] |= 1ull << e;
            if (!el[e].inRun)
                accept |= 1ull << e;
            break;
        case EL_ANY:
            any |= 1ull << e;
            accept |= 1ull << e;
            break;
        case EL_STAR:
            stars |= 1ull << e;
            if (e + 1 == m)
                trailingStar |= 1ull << e;
            break;
        }
    }
    const unsigned char *upper = UpperTable();
    /* Arriving at a star also puts the scan at the element after it (the star takes nothing). */
    auto close = [stars](uint64_t d) { return d | ((d & stars) << 1); };
    uint64_t d = close(1), loop = 0;
    ULONG result = 0;
    if (d & trailingStar) {
        result = 1;
    } else {
        /* While only a leading asterisk searches for its run, skip to the run's first character. */
        const bool leadingStar = m >= 2 && el[0].kind == EL_STAR && el[1].kind == EL_LITERAL;
        const uint64_t idle = close(1);
        const unsigned char firstCh = leadingStar ? el[1].ch : 0;
        for (const unsigned char *s = text;; ++s) {
            if (leadingStar && d == idle) {
                s = SkipTo(s, end, firstCh, cs);
                if (s != text)
                    loop = 1;
            }
            if (!*s) {
                /* Text used up: a match unless every live state is inside a star's search. */
                const uint64_t entered = d & stars & ~loop;
                result = (d & accept) || entered ? 1 : 0;
                break;
            }
            const unsigned char c = cs ? *s : upper[*s];
            const uint64_t took = (d & (takes[c] | any) & ~stars) << 1;
            const uint64_t staying = d & stars;
            const uint64_t arrived = close(took);
            d = arrived | close(staying);
            loop = staying & ~arrived;
            if (arrived & trailingStar) {
                result = 1;
                break;
            }
            if (!d)
                break;
        }
    }
    for (int e = 0; e < m; ++e)
        if (el[e].kind == EL_LITERAL)
            takes[el[e].ch] = 0;
    return result;
}

/* A character of UTF-8 text as the matcher compares it: its Unicode value, folded unless the
 * match is case-sensitive; a byte that is no character by its own value, past every character
 * (as the folding does), so that it matches only itself. */
ULONG Utf8Unit(const char *p, ULONG len, bool caseSensitive, ULONG *size)
{
    if (!caseSensitive)
        return WinFoldChar(CP_UTF8, p, len, size);
    const ULONG u = WinQueryCharCode(CP_UTF8, p, len, size);
    return u == 0xFFFD && *size == 1 ? 0x110000 + (unsigned char)*p : u;
}

/* Turns the pattern into elements: stars collapsed, "*?" turned into "?*" (so it stands for one
 * or more characters), escapes resolved. Returns the count, -1 when the pattern is too long.
 * With utf8 the literals are whole characters (Unicode values, folded unless case-sensitive). */
int CompilePattern(const char *pattern, bool caseSensitive, Element *out, bool utf8 = false)
{
    int count = 0;
    bool afterStar = false; /* literals now belong to a star's run */
    for (const unsigned char *p = (const unsigned char *)pattern; *p; ++p) {
        if (count >= kMaxElements - 1)
            return -1;
        if (*p == '*') {
            if (count > 0 && out[count - 1].kind == EL_STAR)
                continue;
            out[count++] = {EL_STAR, 0, false};
            afterStar = true;
            continue;
        }
        if (*p == '?') {
            if (count > 0 && out[count - 1].kind == EL_STAR) {
                /* Move the one character in front of the star it follows. */
                out[count - 1] = {EL_ANY, 0, false};
                out[count++] = {EL_STAR, 0, false};
                afterStar = true;
                continue;
            }
            out[count++] = {EL_ANY, 0, false};
            afterStar = false;
            continue;
        }
        unsigned char c = *p;
        if (c == '\\' && p[1])
            c = *++p;
        if (utf8) {
            ULONG size = 1;
            const ULONG len = (ULONG)strnlen((const char *)p, 4);
            const ULONG u = Utf8Unit((const char *)p, len, caseSensitive, &size);
            p += size - 1;
            out[count++] = {EL_LITERAL, u, afterStar};
            continue;
        }
        out[count++] = {EL_LITERAL, Fold(c, caseSensitive), afterStar};
    }
    return count;
}

} // namespace

namespace {

template <typename Unit, typename FoldFn>
ULONG MatchStates(const Unit *text, const Element *el, int m, FoldFn fold);

/* Matches a non-empty text against a compiled pattern. */
ULONG MatchElements(const char *text, const Element *el, int m, bool cs)
{
    const unsigned char *end = (const unsigned char *)text + std::strlen(text);
    const int segments = MatchSegments((const unsigned char *)text, end, el, m, cs);
    if (segments >= 0)
        return (ULONG)segments;
    if (m < 64)
        return MatchBits((const unsigned char *)text, end, el, m, cs);
    return MatchStates((const unsigned char *)text, el, m, [cs](unsigned char c) { return (uint32_t)Fold(c, cs); });
}

/* A UTF-8 text with characters outside ASCII, matched by whole characters against a pattern
 * compiled by characters (an ASCII pattern compiles alike either way): each '?' takes one
 * character, and letters fold by their Unicode case. */
ULONG MatchUtf8(const char *text, const Element *el, int m, bool cs)
{
    const size_t n = std::strlen(text);
    std::unique_ptr<uint32_t[]> units(new uint32_t[n + 1]);
    size_t k = 0;
    for (size_t i = 0; i < n;) {
        ULONG size = 1;
        units[k++] = Utf8Unit(text + i, (ULONG)(n - i), cs, &size);
        i += size ? size : 1;
    }
    units[k] = 0;
    return MatchStates(units.get(), el, m, [](uint32_t u) { return u; });
}

/* The general matcher, for any pattern, over a text of bytes or of Unicode values. */
template <typename Unit, typename FoldFn>
ULONG MatchStates(const Unit *text, const Element *el, int m, FoldFn fold)
{
    /* States 0..m: "at element e" (m is the end of the pattern). For a star, entry[e] means just
     * arrived (nothing skipped yet) and loop[e] means skipping text in search of its run. */
    unsigned char entry[kMaxElements + 1], next[kMaxElements + 1];
    unsigned char loop[kMaxElements + 1], nextLoop[kMaxElements + 1];
    std::memset(entry, 0, (size_t)m + 1);
    std::memset(loop, 0, (size_t)m + 1);
    bool acceptAll = false;
    /* Arriving at e; an asterisk with nothing after it matches whatever is left. */
    auto arrive = [&](unsigned char *set, int e) {
        set[e] = 1;
        if (e < m && el[e].kind == EL_STAR && e + 1 == m)
            acceptAll = true;
    };
    arrive(entry, 0);
    if (acceptAll)
        return 1;
    for (const Unit *s = text; *s; ++s) {
        const uint32_t c = fold(*s);
        std::memset(next, 0, (size_t)m + 1);
        std::memset(nextLoop, 0, (size_t)m + 1);
        bool any = false;
        for (int e = 0; e < m; ++e) {
            const bool atStar = el[e].kind == EL_STAR && (entry[e] || loop[e]);
            if (atStar) {
                /* Skip c, or let the star's run (or the element after it) take it. */
                nextLoop[e] = 1;
                any = true;
                const Element &r = el[e + 1];
                if ((r.kind == EL_LITERAL && r.ch == c) || r.kind == EL_ANY) {
                    arrive(next, e + 2);
                }
                continue;
            }
            if (!entry[e])
                continue;
            if (el[e].kind == EL_ANY || (el[e].kind == EL_LITERAL && el[e].ch == c)) {
                arrive(next, e + 1);
                any = true;
            }
        }
        if (acceptAll)
            return 1;
        std::memcpy(entry, next, (size_t)m + 1);
        std::memcpy(loop, nextLoop, (size_t)m + 1);
        for (int e = 0; e <= m; ++e)
            any = any || entry[e];
        if (!any)
            return 0;
    }
    /* The text is used up: a match unless every live state is in the middle of a star's search
     * (skipping text, or inside the run it looks for). */
    if (entry[m])
        return 1;
    for (int e = 0; e < m; ++e) {
        if (!entry[e])
            continue;
        if (el[e].kind == EL_STAR || el[e].kind == EL_ANY || !el[e].inRun)
            return 1;
    }
    return 0;
}

} // namespace

extern "C" ULONG WildcardMatch(const char *text, const char *pattern, ULONG caseSensitive)
{
    if (!text || !*text)
        return 1;
    RefreshCases();
    const bool utf8 = casesCp == CP_UTF8;
    const bool wide = utf8 && pattern && HasHighBytes(pattern);
    Element el[kMaxElements];
    const int m = CompilePattern(pattern ? pattern : "", caseSensitive != 0, el, wide);
    if (m < 0)
        return 0;
    if (wide || (utf8 && HasHighBytes(text)))
        return MatchUtf8(text, el, m, caseSensitive != 0);
    return MatchElements(text, el, m, caseSensitive != 0);
}

/* ---- Scanning helpers ----------------------------------------------------------------------- */

extern "C" LONG ScanQuoted(const char *text, char *out, size_t outSize, char delimiter)
{
    size_t o = 0;
    for (size_t i = 0; text[i]; ++i) {
        if (text[i] == delimiter) {
            if (o >= outSize)
                return -1;
            out[o] = 0;
            return (LONG)i;
        }
        if (o + 1 >= outSize)
            return -1;
        out[o++] = text[i];
        if (text[i] == '\\' && text[i + 1]) {
            if (o + 1 >= outSize)
                return -1;
            out[o++] = text[++i];
        }
    }
    if (outSize)
        out[o < outSize ? o : outSize - 1] = 0;
    return -1;
}

/* Index of the parenthesis that closes the one at text[0], -1 when it is missing. */
static LONG MatchingParen(const char *text, size_t length)
{
    int depth = 0;
    for (size_t i = 0; i < length && text[i]; ++i) {
        if (text[i] == '\\') {
            if (i + 1 < length && text[i + 1])
                ++i;
            continue;
        }
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return (LONG)i;
    }
    return -1;
}

extern "C" LONG ScanParenGroup(const char *text, char *out, size_t outSize)
{
    LONG close = MatchingParen(text, strlen(text));
    if (close < 0 || (size_t)close + 1 > outSize)
        return -1;
    std::memcpy(out, text + 1, (size_t)close);
    out[close] = 0;
    return close;
}

extern "C" LONG EscapeFilterValue(char *out, size_t outSize, const char *text)
{
    size_t o = 0;
    for (const char *t = text; *t; ++t) {
        const bool special = std::strchr("\"\\()*?", *t) != nullptr;
        if (o + (special ? 2 : 1) >= outSize) {
            if (outSize)
                out[0] = 0;
            return -1;
        }
        if (special)
            out[o++] = '\\';
        out[o++] = *t;
    }
    if (outSize == 0)
        return -1;
    out[o] = 0;
    return (LONG)o;
}

/* ---- The evaluator ---------------------------------------------------------------------------- */

namespace {

enum Op { OP_AND = 0, OP_OR = 1, OP_XOR = 3 };

/* An expression compiled once: its terms and groups in scan order. A group item is followed by
 * its own items up to `end`. The scan checks the whole syntax, so running a compiled expression
 * on a header gives the result the scan would give. */
enum ItemKind : unsigned char { IT_GROUP, IT_TEXT, IT_FLAGS, IT_NUMBER };
enum Field : unsigned char { FD_SUBJECT, FD_COMPOSER, FD_GROUP, FD_LINES, FD_XREFS };
enum Compare : unsigned char { CMP_LT, CMP_LE, CMP_GT, CMP_GE, CMP_EQ };

struct Item {
    ItemKind kind;
    unsigned char op;
    unsigned char negate;
    Field field;
    unsigned char caseSensitive;
    Compare compare;
    unsigned short end;       /* IT_GROUP: index after the group's items */
    unsigned short elements;  /* IT_TEXT: first element in the pool */
    unsigned short count;     /* IT_TEXT: number of elements */
    ULONG value;              /* IT_NUMBER: n; IT_FLAGS: the flags needed */
    unsigned char queued;     /* IT_FLAGS: Q was among the letters */
    unsigned char wide;       /* IT_TEXT: a UTF-8 pattern compiled by characters */
};

constexpr int kMaxItems = FILTER_EXPR_MAX / 2 + 2;

struct Program {
    Item items[kMaxItems];
    int itemCount;
    Element pool[FILTER_EXPR_MAX + 1];
    int poolCount;
    LONG error; /* 0, or FILTER_SYNTAX_ERROR */
    FilterExprError errorText;
};

struct Compiler {
    Program &prog;
    bool Fail(LONG position, const char *format, const char *arg = nullptr)
    {
        std::snprintf(prog.errorText.text, sizeof prog.errorText.text, format, arg ? arg : "");
        prog.errorText.position = position;
        prog.error = FILTER_SYNTAX_ERROR;
        return false;
    }
    Item *NewItem(ItemKind kind, int op, bool negate)
    {
        Item &it = prog.items[prog.itemCount++];
        std::memset(&it, 0, sizeof it);
        it.kind = kind;
        it.op = (unsigned char)op;
        it.negate = negate;
        return &it;
    }
    bool Number(LONG position, const char *value, bool lines, Item *it);
    bool Scan(const char *text, size_t length, LONG base);
};

ULONG FlagOfLetter(unsigned char c)
{
    switch (UpperTable()[c]) {
    case 'A': return HF_UNAVAILABLE;
    case 'B': return HF_BODY;
    case 'D': return HF_DECODED;
    case 'F': return HF_HIDDEN;
    case 'H': return HF_HIGHLIGHTED;
    case 'K': return HF_KEPT;
    case 'N': return HF_NEW;
    case 'P': return HF_OWN_REPLY;
    case 'R': return HF_READ;
    default: return 0;
    }
}

/* lines="..." and xrefs="...". */
bool Compiler::Number(LONG position, const char *value, bool lines, Item *it)
{
    const char *start;
    if (isdigit((unsigned char)value[0]))
        start = value;
    else if (value[0] && isdigit((unsigned char)value[1]))
        start = value + 1;
    else if (value[0] && value[1])
        start = value + 2;
    else
        start = value + std::strlen(value);
    const long long n = std::strtoll(start, nullptr, 10);
    const char first = value[0], second = first ? value[1] : 0;
    if (first == '<' || first == '>') {
        if (isdigit((unsigned char)second))
            it->compare = first == '<' ? CMP_LT : CMP_GT;
        else if (second == '=')
            it->compare = first == '<' ? CMP_LE : CMP_GE;
        else
            return Fail(position, first == '<' ? "Syntax error: Expecting = after <"
                                               : "Syntax error: Expecting = after >");
    } else if (first == '=' || isdigit((unsigned char)first)) {
        it->compare = CMP_EQ;
    } else {
        return Fail(position, lines ? "Syntax error: Expecting >, < or = after LINES operation"
                                    : "Syntax error: Expecting >, < or = after XREFS operation");
    }
    if (n == -1)
        return Fail(position, lines ? "Syntax error: Bad number of lines" : "Syntax error: Bad number of Xref's");
    it->value = (ULONG)n;
    return true;
}

enum Word { W_NONE, W_NOT, W_OR, W_AND, W_XOR, W_SUBJECT, W_COMPOSER, W_GROUP, W_FLAGS, W_LINES, W_XREFS };

/* The keyword a token names, in any mix of cases (c | 0x20 is a lower-case letter only for a
 * letter). */
Word Keyword(const char *t, size_t n)
{
    auto is = [t, n](const char *w) {
        for (size_t i = 0; i < n; ++i)
            if ((t[i] | 0x20) != w[i])
                return false;
        return true;
    };
    switch (n) {
    case 2: return is("or") ? W_OR : W_NONE;
    case 3: return is("not") ? W_NOT : is("and") ? W_AND : is("xor") ? W_XOR : W_NONE;
    case 5:
        return is("group") ? W_GROUP : is("flags") ? W_FLAGS : is("lines") ? W_LINES
             : is("xrefs") ? W_XREFS : W_NONE;
    case 7: return is("subject") ? W_SUBJECT : W_NONE;
    case 8: return is("composer") ? W_COMPOSER : W_NONE;
    default: return W_NONE;
    }
}

/* Scans text[0..length); base is its offset in the outermost expression. */
bool Compiler::Scan(const char *text, size_t length, LONG base)
{
    int op = OP_OR;
    bool negate = false;
    char token[FILTER_TOKEN_SIZE];
    size_t tokenLength = 0, tokenStart = 0;
    char value[FILTER_TOKEN_SIZE];

    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '(') {
            const LONG close = MatchingParen(text + i, length - i);
            if (close < 0)
                return Fail(base + (LONG)i, "Syntax error: Missing )");
            /* The group runs from after '(' up to and including its ')'. */
            Item *group = NewItem(IT_GROUP, op, negate);
            const int at = prog.itemCount - 1;
            if (!Scan(text + i + 1, (size_t)close, base + (LONG)i + 1))
                return false;
            group = &prog.items[at];
            group->end = (unsigned short)prog.itemCount;
            op = OP_AND;
            negate = false;
            i += (size_t)close;
            continue;
        }
        if (c != '=' && c != ' ') {
            if (tokenLength == 0)
                tokenStart = i;
            if (tokenLength + 1 >= sizeof token) {
                token[tokenLength] = 0;
                return Fail(base + (LONG)tokenStart, "Syntax error: Unknown command %s", token);
            }
            token[tokenLength++] = c;
            continue;
        }
        if (tokenLength == 0)
            continue;
        token[tokenLength] = 0;
        const Word word = Keyword(token, tokenLength);
        tokenLength = 0;
        switch (word) {
        case W_NOT: negate = true; continue;
        case W_OR: op = OP_OR; continue;
        case W_AND: op = OP_AND; continue;
        case W_XOR: op = OP_XOR; continue;
        case W_NONE: return Fail(base + (LONG)tokenStart, "Syntax error: Unknown command %s", token);
        default: break;
        }
        if (i + 1 >= length || text[i + 1] != '"')
            return Fail(base + (LONG)i + 1, "Syntax error: Missing \" after =");
        /* The value must end inside this expression's text. */
        LONG close = -1;
        size_t o = 0;
        for (size_t j = i + 2; j < length; ++j) {
            if (text[j] == '"') {
                close = (LONG)(j - (i + 2));
                break;
            }
            if (o + 1 >= sizeof value)
                break;
            value[o++] = text[j];
            if (text[j] == '\\' && j + 1 < length) {
                if (o + 1 >= sizeof value)
                    break;
                value[o++] = text[++j];
            }
        }
        value[o] = 0;
        if (close < 0)
            return Fail(base + (LONG)i + 1, "Syntax error: Missing \" pair");
        const LONG valuePos = base + (LONG)i + 2;
        i = i + 2 + (size_t)close; /* on the closing quote */
        if (word == W_FLAGS) {
            Item *it = NewItem(IT_FLAGS, op, negate);
            for (const char *l = value; *l; ++l) {
                it->value |= FlagOfLetter((unsigned char)*l);
                if (UpperTable()[(unsigned char)*l] == 'Q')
                    it->queued = 1;
            }
        } else if (word == W_LINES || word == W_XREFS) {
            Item *it = NewItem(IT_NUMBER, op, negate);
            it->field = word == W_LINES ? FD_LINES : FD_XREFS;
            if (!Number(valuePos, value, word == W_LINES, it))
                return false;
        } else {
            Item *it = NewItem(IT_TEXT, op, negate);
            it->field = word == W_SUBJECT ? FD_SUBJECT : word == W_COMPOSER ? FD_COMPOSER : FD_GROUP;
            /* All capitals: case-sensitive. */
            it->caseSensitive = std::strcmp(token, "SUBJECT") == 0 || std::strcmp(token, "COMPOSER") == 0 ||
                                std::strcmp(token, "GROUP") == 0;
            /* A pattern never has more elements than characters. */
            it->wide = casesCp == CP_UTF8 && HasHighBytes(value);
            const int m = CompilePattern(value, it->caseSensitive, prog.pool + prog.poolCount, it->wide);
            it->elements = (unsigned short)prog.poolCount;
            it->count = (unsigned short)(m < 0 ? 0 : m);
            prog.poolCount += it->count;
        }
        op = OP_AND;
        negate = false;
    }
    if (tokenLength == 0)
        return true;
    token[tokenLength] = 0;
    if (std::strcmp(token, ")") == 0)
        return true;
    return Fail(base + (LONG)tokenStart, "Error: Unrecognized command \"%s\"", token);
}

void Compile(const char *expression, size_t length, Program &prog)
{
    prog.itemCount = 0;
    prog.poolCount = 0;
    prog.error = 0;
    prog.errorText.text[0] = 0;
    prog.errorText.position = -1;
    Compiler c{prog};
    if (length >= FILTER_EXPR_MAX)
        c.Fail(FILTER_EXPR_MAX - 1, "Syntax error: Expression longer than %s characters", "254");
    else
        c.Scan(expression, length, 0);
}

int Combine(int result, int value, int op)
{
    switch (op) {
    case OP_AND: return result & value;
    case OP_XOR: return result ^ value;
    default: return result | value;
    }
}

struct Subject {
    const GroupInfo *info;
    const ArticleHeader *header;
    const char *key;
};

int Run(const Program &prog, int begin, int end, const Subject &a)
{
    int result = 0;
    for (int i = begin; i < end;) {
        const Item &it = prog.items[i];
        int v = 0;
        switch (it.kind) {
        case IT_GROUP:
            v = Run(prog, i + 1, it.end, a);
            i = it.end;
            break;
        case IT_TEXT: {
            const char *text = "";
            if (it.field == FD_SUBJECT && a.header)
                text = HeaderSubject(a.header);
            else if (it.field == FD_COMPOSER && a.header)
                text = HeaderComposer(a.header);
            else if (it.field == FD_GROUP && a.key && a.key[0])
                text = a.key + 1;
            /* An empty text matches every pattern; an empty pattern only an empty text. */
            if (!*text)
                v = 1;
            else if (it.count == 0)
                v = 0;
            else if (it.wide || (casesCp == CP_UTF8 && HasHighBytes(text)))
                v = (int)MatchUtf8(text, prog.pool + it.elements, it.count, it.caseSensitive);
            else
                v = (int)MatchElements(text, prog.pool + it.elements, it.count, it.caseSensitive);
            ++i;
            break;
        }
        case IT_FLAGS: {
            const ULONG f = a.header ? a.header->flags : 0;
            v = (f & it.value) == it.value;
            if (v && it.queued)
                v = a.header && QueryArticleQueueState(a.key, a.info ? a.info->server : 0, a.header->number);
            ++i;
            break;
        }
        case IT_NUMBER: {
            ULONG actual = 0;
            if (a.header)
                actual = it.field == FD_LINES ? (ULONG)a.header->lines : a.header->xrefCount;
            switch (it.compare) {
            case CMP_LT: v = actual < it.value; break;
            case CMP_LE: v = actual <= it.value; break;
            case CMP_GT: v = actual > it.value; break;
            case CMP_GE: v = actual >= it.value; break;
            default: v = actual == it.value; break;
            }
            ++i;
            break;
        }
        }
        if (it.negate)
            v = !v;
        result = Combine(result, v, it.op);
    }
    return result;
}

/* The compiled expressions of this thread, so that a refilter compiles each filter once. */
struct ProgramCache {
    static constexpr int kSlots = 32;
    struct Slot {
        char expression[FILTER_EXPR_MAX];
        size_t length;
        unsigned long long used;
        Program prog;
    } slots[kSlots];
    unsigned long long clock = 0;
    unsigned char hints[128] = {};

    /* The compiled form of the expression; null when it is too long to keep. */
    const Program *Get(const char *expression)
    {
        /* Most often the text is where it was the last time: its address leads to its slot and
         * one comparison confirms it. */
        unsigned char &hint = hints[((uintptr_t)expression * 0x9E3779B97F4A7C15ull) >> 57];
        Slot &likely = slots[hint % kSlots];
        if (likely.used && std::strcmp(likely.expression, expression) == 0) {
            likely.used = ++clock;
            return &likely.prog;
        }
        const size_t length = strnlen(expression, FILTER_EXPR_MAX);
        if (length >= FILTER_EXPR_MAX)
            return nullptr;
        Slot *victim = &slots[0];
        for (Slot &s : slots) {
            if (s.used && s.length == length && std::memcmp(s.expression, expression, length) == 0) {
                s.used = ++clock;
                hint = (unsigned char)(&s - slots);
                return &s.prog;
            }
            if (s.used < victim->used)
                victim = &s;
        }
        hint = (unsigned char)(victim - slots);
        std::memcpy(victim->expression, expression, length);
        victim->expression[length] = 0;
        victim->length = length;
        victim->used = ++clock;
        Compile(expression, length, victim->prog);
        return &victim->prog;
    }
};

} // namespace

extern "C" LONG EvaluateFilterExprEx(const char *expression, const GroupInfo *info,
                                     const ArticleHeader *header, const char *key, ULONG report,
                                     FilterExprError *error)
{
    if (error) {
        error->text[0] = 0;
        error->position = -1;
    }
    if (!expression || !*expression)
        return FILTER_NO_MATCH;
    /* A plain pointer: reading it needs no per-call initialisation check; the holder that frees
     * the cache when the thread ends is made once, with the cache. */
    thread_local ProgramCache *cache = nullptr;
    /* Programs are compiled for a code page (their folded letters): a new one drops them. */
    if (RefreshCases() || !cache) {
        thread_local std::unique_ptr<ProgramCache> holder;
        holder = std::make_unique<ProgramCache>();
        cache = holder.get();
    }
    const Program *prog = cache->Get(expression);
    std::unique_ptr<Program> own;
    if (!prog) {
        own = std::make_unique<Program>();
        Compile(expression, FILTER_EXPR_MAX, *own);
        prog = own.get();
    }
    if (prog->error) {
        if (error)
            *error = prog->errorText;
        if (report)
            ShowErrorBox("%s", prog->errorText.text);
        return FILTER_SYNTAX_ERROR;
    }
    return Run(*prog, 0, prog->itemCount, Subject{info, header, key});
}

extern "C" LONG EvaluateFilterExpr(const char *expression, const GroupInfo *info,
                                   const ArticleHeader *header, const char *key, ULONG report)
{
    return EvaluateFilterExprEx(expression, info, header, key, report, nullptr);
}

extern "C" LONG EvaluateGroupFilter(const char *expression, const ArticleHeader *header,
                                    const char *key, ULONG report)
{
    GroupInfo info;
    std::memset(&info, 0, sizeof info);
    QueryGroupInfo(key, &info);
    return EvaluateFilterExpr(expression, &info, header, key, report);
}
