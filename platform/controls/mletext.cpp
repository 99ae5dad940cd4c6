// The multi-line edit control's text model: line-end translation for import and export, search
// with case folding in the process code page, and the layout of the text into lines. Kept apart
// from the window procedure so that it can be reasoned about (and tested) on plain strings.
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <pm/kernel.h>

#include "mleint.h"

namespace pmctl {

std::string ImportTranslate(const char *p, size_t n, ULONG format, bool &pendingCR) {
    std::string out;
    if (!p) return out;
    if (format == MLFIE_NOTRANS) {
        pendingCR = false;
        out.assign(p, n);
        return out;
    }
    out.reserve(n);
    size_t i = 0;
    if (pendingCR && n > 0 && p[0] == '\n') i = 1;  // the LF of a CR LF split over two blocks
    pendingCR = false;
    for (; i < n; ++i) {
        char c = p[i];
        if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < n) {
                if (p[i + 1] == '\n') ++i;
            } else {
                pendingCR = true;
            }
            continue;
        }
        out.push_back(c);
    }
    return out;
}

size_t ExportTranslate(const std::string &text, LONG &ipt, ULONG &count, char *out, size_t outSize, ULONG format) {
    if (ipt < 0) ipt = 0;
    size_t pos = (size_t)ipt, written = 0;
    bool crlf = format != MLFIE_NOTRANS;
    while (pos < text.size() && count > 0 && written < outSize) {
        char c = text[pos];
        if (c == '\n' && crlf) {
            if (written + 2 > outSize) break;
            out[written++] = '\r';
            out[written++] = '\n';
        } else {
            out[written++] = c;
        }
        ++pos;
        --count;
    }
    ipt = (LONG)pos;
    return written;
}

namespace {

// Lower-case partner of every byte of a code page, from iconv and the C library's wide
// character tables; ASCII only when either is unavailable.
struct FoldTable {
    ULONG cp = 0;
    std::array<unsigned char, 256> lower{};
    std::array<unsigned char, 256> upper{};
};

void BuildFold(FoldTable &t, ULONG cp) {
    t.cp = cp;
    for (int i = 0; i < 256; ++i) {
        t.lower[i] = (unsigned char)((i >= 'A' && i <= 'Z') ? i + 32 : i);
        t.upper[i] = (unsigned char)((i >= 'a' && i <= 'z') ? i - 32 : i);
    }
    char name[32];
    std::snprintf(name, sizeof name, "CP%lu", (unsigned long)cp);
    iconv_t to = iconv_open("UTF-32LE", name);
    if (to == (iconv_t)-1) return;
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (!loc) {
        iconv_close(to);
        return;
    }
    std::array<uint32_t, 256> uni{};
    for (int i = 128; i < 256; ++i) {
        char in = (char)i;
        uint32_t u = 0;
        char *pin = &in, *pout = (char *)&u;
        size_t nin = 1, nout = 4;
        iconv(to, nullptr, nullptr, nullptr, nullptr);
        if (iconv(to, &pin, &nin, &pout, &nout) != (size_t)-1 && nout == 0) uni[i] = u;
    }
    for (int i = 128; i < 256; ++i) {
        if (!uni[i]) continue;
        uint32_t lo = (uint32_t)towlower_l((wint_t)uni[i], loc);
        uint32_t up = (uint32_t)towupper_l((wint_t)uni[i], loc);
        for (int j = 128; j < 256; ++j) {
            if (lo != uni[i] && uni[j] == lo) t.lower[i] = (unsigned char)j;
            if (up != uni[i] && uni[j] == up) t.upper[i] = (unsigned char)j;
        }
    }
    freelocale(loc);
    iconv_close(to);
}

const FoldTable &Fold() {
    static std::mutex m;
    static FoldTable table;
    ULONG cps[4] = {0}, got = 0;
    ULONG cp = DosQueryCp(sizeof cps, cps, &got) == NO_ERROR && cps[0] ? cps[0] : 850;
    std::lock_guard lk(m);
    if (table.cp != cp) BuildFold(table, cp);
    return table;
}

}  // namespace

unsigned char FoldCase(unsigned char c) { return Fold().lower[c]; }
unsigned char UpperCase(unsigned char c) { return Fold().upper[c]; }

LONG FindText(const std::string &text, const std::string &find, LONG start, LONG stop, bool caseSensitive) {
    LONG n = (LONG)text.size(), m = (LONG)find.size();
    if (m == 0 || start < 0) return -1;
    if (stop < 0 || stop > n) stop = n;
    if (caseSensitive) {
        if (start > stop - m) return -1;
        size_t at = text.find(find, (size_t)start);
        return (at != std::string::npos && (LONG)at + m <= stop) ? (LONG)at : -1;
    }
    const auto &lower = Fold().lower;
    std::string f(find);
    for (char &c : f) c = (char)lower[(unsigned char)c];
    for (LONG i = start; i + m <= stop; ++i) {
        LONG k = 0;
        while (k < m && (char)lower[(unsigned char)text[(size_t)(i + k)]] == f[(size_t)k]) ++k;
        if (k == m) return i;
    }
    return -1;
}

LONG RunWidth(const std::string &text, LONG from, LONG to, const LONG widths[256], LONG tabPx, LONG x0) {
    LONG x = x0;
    for (LONG i = from; i < to && i < (LONG)text.size(); ++i) {
        unsigned char c = (unsigned char)text[(size_t)i];
        if (c == '\t' && tabPx > 0)
            x = (x / tabPx + 1) * tabPx;
        else if (c != '\n' && c != '\r')
            x += widths[c];
    }
    return x - x0;
}

void LayoutLines(const std::string &text, const LONG widths[256], LONG tabPx, LONG avail, bool wrap,
                 std::vector<LONG> &starts) {
    starts.clear();
    starts.push_back(0);
    LONG n = (LONG)text.size();
    if (avail < 1) avail = 1;
    LONG lineStart = 0, x = 0, lastBreak = -1;  // lastBreak: offset just after the last blank
    for (LONG i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[(size_t)i];
        if (c == '\n') {
            starts.push_back(i + 1);
            lineStart = i + 1;
            x = 0;
            lastBreak = -1;
            continue;
        }
        LONG w;
        if (c == '\t' && tabPx > 0)
            w = (x / tabPx + 1) * tabPx - x;
        else if (c == '\r')
            w = 0;
        else
            w = widths[c];
        if (wrap && x + w > avail && i > lineStart && c != ' ') {
            // Break after the last blank of the line, or here when the word fills the line.
            LONG at = (lastBreak > lineStart) ? lastBreak : i;
            starts.push_back(at);
            lineStart = at;
            lastBreak = -1;
            x = RunWidth(text, lineStart, i, widths, tabPx);
            if (c == '\t' && tabPx > 0)
                w = (x / tabPx + 1) * tabPx - x;
        }
        x += w;
        if (c == ' ' || c == '\t') lastBreak = i + 1;
    }
}

}  // namespace pmctl

// The upper-case partner of a character in the process code page (the code page and country
// arguments are taken as "the process's").
extern "C" ULONG WinUpperChar(HAB, ULONG, ULONG, ULONG c) { return c > 255 ? c : pmctl::UpperCase((unsigned char)c); }
