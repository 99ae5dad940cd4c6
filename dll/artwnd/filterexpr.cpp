/* The filter expression language. Terms are combined strictly from left to right; the scan keeps
 * its state in fixed buffers on the caller's stack because it runs once per filter per header on
 * every refilter. WildcardMatch runs the pattern as a small state machine over the text, so a
 * literal run after an asterisk is found at any start position. */
#include "artwnd/filterexpr.h"

#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "artwnd/wndhooks.h"
#include "dblock/lockdata.h"
#include "msgbox/msgbox.h"

namespace {

/* ---- WildcardMatch ---------------------------------------------------------------------------- */

enum ElementKind : unsigned char { EL_LITERAL, EL_ANY, EL_STAR };

struct Element {
    ElementKind kind;
    unsigned char ch;   /* EL_LITERAL: the character (folded unless case-sensitive) */
    bool inRun;         /* a literal of the run that directly follows an asterisk */
};

constexpr int kMaxElements = 512;

/* The run-time library's upper-case mapping, read once into a table. */
const unsigned char *UpperTable()
{
    static const auto table = [] {
        struct T {
            unsigned char map[256];
        } t;
        for (int c = 0; c < 256; ++c)
            t.map[c] = (unsigned char)toupper(c);
        return t;
    }();
    return table.map;
}

inline unsigned char Fold(unsigned char c, bool caseSensitive)
{
    return caseSensitive ? c : UpperTable()[c];
}

/* 1 when the literal run occurs in the text. */
ULONG ContainsRun(const unsigned char *text, const Element *run, int length, bool cs)
{
    const unsigned char *upper = UpperTable();
    const unsigned char first = run[0].ch;
    for (const unsigned char *s = text; *s; ++s) {
        if ((cs ? *s : upper[*s]) != first)
            continue;
        int k = 1;
        while (k < length && s[k] && (cs ? s[k] : upper[s[k]]) == run[k].ch)
            ++k;
        if (k == length)
            return 1;
    }
    return 0;
}

/* Patterns of up to 63 elements run bit-parallel: bit e of a word stands for "at element e". */
ULONG MatchBits(const unsigned char *text, const Element *el, int m, bool cs)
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
        for (const unsigned char *s = text;; ++s) {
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

/* Turns the pattern into elements: stars collapsed, "*?" turned into "?*" (so it stands for one
 * or more characters), escapes resolved. Returns the count, -1 when the pattern is too long. */
int CompilePattern(const char *pattern, bool caseSensitive, Element *out)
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
        out[count++] = {EL_LITERAL, Fold(c, caseSensitive), afterStar};
    }
    return count;
}

} // namespace

extern "C" ULONG WildcardMatch(const char *text, const char *pattern, ULONG caseSensitive)
{
    if (!text || !*text)
        return 1;
    if (!pattern)
        pattern = "";
    const bool cs = caseSensitive != 0;
    Element el[kMaxElements];
    const int m = CompilePattern(pattern, cs, el);
    if (m < 0)
        return 0;
    if (m >= 3 && el[0].kind == EL_STAR && el[m - 1].kind == EL_STAR) {
        /* "*run*", the usual "contains" filter: a plain search for the run. */
        bool plain = true;
        for (int e = 1; e < m - 1 && plain; ++e)
            plain = el[e].kind == EL_LITERAL;
        if (plain)
            return ContainsRun((const unsigned char *)text, el + 1, m - 2, cs);
    }
    if (m < 64)
        return MatchBits((const unsigned char *)text, el, m, cs);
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
    for (const unsigned char *s = (const unsigned char *)text; *s; ++s) {
        const unsigned char c = Fold(*s, cs);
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

struct Scan {
    const GroupInfo *info;
    const ArticleHeader *header;
    const char *key;
    ULONG report;
    FilterExprError *error;
};

LONG Fail(const Scan &sc, LONG position, const char *format, const char *arg = nullptr)
{
    char text[sizeof(FilterExprError::text)];
    std::snprintf(text, sizeof text, format, arg ? arg : "");
    if (sc.error) {
        std::snprintf(sc.error->text, sizeof sc.error->text, "%s", text);
        sc.error->position = position;
    }
    if (sc.report)
        ShowErrorBox("%s", text);
    return FILTER_SYNTAX_ERROR;
}

int Combine(int result, int value, int op)
{
    switch (op) {
    case OP_AND: return result & value;
    case OP_XOR: return result ^ value;
    default: return result | value;
    }
}

bool FlagsHold(const Scan &sc, const char *letters)
{
    const ULONG f = sc.header ? sc.header->flags : 0;
    for (const char *l = letters; *l; ++l) {
        ULONG need = 0;
        switch (UpperTable()[(unsigned char)*l]) {
        case 'A': need = HF_UNAVAILABLE; break;
        case 'B': need = HF_BODY; break;
        case 'D': need = HF_DECODED; break;
        case 'F': need = HF_HIDDEN; break;
        case 'H': need = HF_HIGHLIGHTED; break;
        case 'K': need = HF_KEPT; break;
        case 'N': need = HF_NEW; break;
        case 'P': need = HF_OWN_REPLY; break;
        case 'R': need = HF_READ; break;
        case 'Q':
            if (!sc.header || !QueryArticleQueueState(sc.key, sc.info ? sc.info->server : 0,
                                                      sc.header->number))
                return false;
            continue;
        default: continue;
        }
        if ((f & need) != need)
            return false;
    }
    return true;
}

/* lines="..." and xrefs="...": 1 or 0, or -1 after reporting. */
LONG CompareNumber(const Scan &sc, LONG position, const char *value, ULONG actual, bool lines)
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
    const ULONG un = (ULONG)n;
    char first = value[0], second = first ? value[1] : 0;
    int kind; /* 0 <, 1 <=, 2 >, 3 >=, 4 = */
    if (first == '<' || first == '>') {
        if (isdigit((unsigned char)second))
            kind = first == '<' ? 0 : 2;
        else if (second == '=')
            kind = first == '<' ? 1 : 3;
        else
            return Fail(sc, position, first == '<' ? "Syntax error: Expecting = after <"
                                                   : "Syntax error: Expecting = after >");
    } else if (first == '=' || isdigit((unsigned char)first)) {
        kind = 4;
    } else {
        return Fail(sc, position, lines ? "Syntax error: Expecting >, < or = after LINES operation"
                                        : "Syntax error: Expecting >, < or = after XREFS operation");
    }
    if (n == -1)
        return Fail(sc, position, lines ? "Syntax error: Bad number of lines"
                                        : "Syntax error: Bad number of Xref's");
    switch (kind) {
    case 0: return actual < un;
    case 1: return actual <= un;
    case 2: return actual > un;
    case 3: return actual >= un;
    default: return actual == un;
    }
}

enum Word { W_NONE, W_NOT, W_OR, W_AND, W_XOR, W_SUBJECT, W_COMPOSER, W_GROUP, W_FLAGS, W_LINES, W_XREFS };

/* The keyword a token names, in any mix of cases (letters only: c | 0x20 is a lower-case letter
 * only for a letter). */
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

/* Evaluates text[0..length) ; base is its offset in the outermost expression. */
LONG Evaluate(const Scan &sc, const char *text, size_t length, LONG base)
{
    int result = 0, op = OP_OR;
    bool negate = false;
    char token[FILTER_TOKEN_SIZE];
    size_t tokenLength = 0;
    size_t tokenStart = 0;
    char value[FILTER_TOKEN_SIZE];

    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '(') {
            const LONG close = MatchingParen(text + i, length - i);
            if (close < 0)
                return Fail(sc, base + (LONG)i, "Syntax error: Missing )");
            /* The group's copy runs from after '(' up to and including its ')'. */
            LONG inner = Evaluate(sc, text + i + 1, (size_t)close, base + (LONG)i + 1);
            if (inner < 0)
                return FILTER_SYNTAX_ERROR;
            if (negate)
                inner = !inner;
            result = Combine(result, (int)inner, op);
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
                return Fail(sc, base + (LONG)tokenStart, "Syntax error: Unknown command %s", token);
            }
            token[tokenLength++] = c;
            continue;
        }
        if (tokenLength == 0)
            continue;
        token[tokenLength] = 0;
        const Word word = Keyword(token, tokenLength);
        tokenLength = 0;
        if (word == W_NOT) {
            negate = true;
            continue;
        }
        if (word == W_OR) { op = OP_OR; continue; }
        if (word == W_AND) { op = OP_AND; continue; }
        if (word == W_XOR) { op = OP_XOR; continue; }
        const bool subject = word == W_SUBJECT, composer = word == W_COMPOSER, group = word == W_GROUP,
                   flags = word == W_FLAGS, lines = word == W_LINES, xrefs = word == W_XREFS;
        if (word == W_NONE)
            return Fail(sc, base + (LONG)tokenStart, "Syntax error: Unknown command %s", token);
        if (i + 1 >= length || text[i + 1] != '"')
            return Fail(sc, base + (LONG)i + 1, "Syntax error: Missing \" after =");
        /* The value must end inside this expression's text. */
        LONG close = -1;
        {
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
            value[o < sizeof value ? o : sizeof value - 1] = 0;
        }
        if (close < 0)
            return Fail(sc, base + (LONG)i + 1, "Syntax error: Missing \" pair");
        const LONG valuePos = base + (LONG)i + 2;
        i = i + 2 + (size_t)close; /* on the closing quote */
        LONG v;
        if (flags) {
            v = FlagsHold(sc, value);
        } else if (lines || xrefs) {
            ULONG actual = 0;
            if (sc.header)
                actual = lines ? (ULONG)sc.header->lines : sc.header->xrefCount;
            v = CompareNumber(sc, valuePos, value, actual, lines);
            if (v < 0)
                return v;
        } else {
            /* All capitals: case-sensitive. */
            const bool cs = std::strcmp(token, "SUBJECT") == 0 || std::strcmp(token, "COMPOSER") == 0 ||
                            std::strcmp(token, "GROUP") == 0;
            const char *field = "";
            if (subject && sc.header && sc.header->subject)
                field = sc.header->subject;
            else if (composer && sc.header && sc.header->composer)
                field = sc.header->composer;
            else if (group && sc.key && sc.key[0])
                field = sc.key + 1;
            v = WildcardMatch(field, value, cs);
        }
        if (negate)
            v = !v;
        result = Combine(result, (int)v, op);
        op = OP_AND;
        negate = false;
    }
    if (tokenLength == 0)
        return result;
    token[tokenLength] = 0;
    if (std::strcmp(token, ")") == 0)
        return result;
    return Fail(sc, base + (LONG)tokenStart, "Error: Unrecognized command \"%s\"", token);
}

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
    Scan sc{info, header, key, report, error};
    const size_t length = strnlen(expression, FILTER_EXPR_MAX);
    if (length >= FILTER_EXPR_MAX)
        return Fail(sc, FILTER_EXPR_MAX - 1, "Syntax error: Expression longer than %s characters",
                    "254");
    return Evaluate(sc, expression, length, 0);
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
