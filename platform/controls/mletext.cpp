// The multi-line edit control's text model: line-end translation for import and export, search
// with case folding in the process code page (by whole characters), and the layout of the text into lines. Kept apart
// from the window procedure so that it can be reasoned about (and tested) on plain strings.
#include <cstring>

#include <pm/kernel.h>

#include "../win/nls.h"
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

LONG CharWidths::Of(std::string_view s, size_t i, size_t *size) const {
    unsigned char c = (unsigned char)s[i];
    *size = 1;
    if (cp != CP_UTF8 || (c < 0x80 && (i + 1 >= s.size() || (unsigned char)s[i + 1] < 0x80))) return table[c];
    const size_t end = pmnls::NextCluster(cp, s, i);
    if (end > pmnls::NextChar(cp, s, i)) {
        *size = end - i;
        std::string key(s.substr(i, *size));
        auto it = clusters.find(key);
        if (it != clusters.end()) return it->second;
        LONG w = measure ? measure(key) : table['M'];
        clusters.emplace(std::move(key), w);
        return w;
    }
    if (c < 0x80) return table[c];
    uint32_t u = pmnls::CodeAt(cp, s, i, size);
    auto it = cache.find(u);
    if (it != cache.end()) return it->second;
    LONG w = measure ? measure(s.substr(i, *size)) : table['M'];
    cache.emplace(u, w);
    return w;
}

LONG FindText(const std::string &text, const std::string &find, LONG start, LONG stop, bool caseSensitive) {
    LONG n = (LONG)text.size(), m = (LONG)find.size();
    if (m == 0 || start < 0) return -1;
    if (stop < 0 || stop > n) stop = n;
    ULONG cp = pmnls::ProcessCp();
    if (caseSensitive) {
        for (size_t at = text.find(find, (size_t)start); at != std::string::npos && (LONG)at + m <= stop;
             at = text.find(find, at + 1))
            if (pmnls::CharStart(cp, text, at) == at) return (LONG)at;
        return -1;
    }
    // Character by character, each folded (a byte that is no character by its own value): a match
    // may differ in length from the find text only where a letter's two cases differ in length,
    // so the text's own end bounds it.
    for (size_t i = pmnls::CharStart(cp, text, (size_t)start); (LONG)i < stop; i = pmnls::NextChar(cp, text, i)) {
        size_t t = i, f = 0;
        while (f < find.size() && (LONG)t < stop) {
            size_t nt, nf;
            if (pmnls::FoldAt(cp, text, t, &nt) != pmnls::FoldAt(cp, find, f, &nf)) break;
            t += nt;
            f += nf;
        }
        if (f == find.size()) return (LONG)i;
    }
    return -1;
}

LONG RunWidth(const std::string &text, LONG from, LONG to, const CharWidths &widths, LONG tabPx, LONG x0) {
    LONG x = x0;
    for (LONG i = from; i < to && i < (LONG)text.size();) {
        unsigned char c = (unsigned char)text[(size_t)i];
        size_t size = 1;
        if (c == '\t' && tabPx > 0)
            x = (x / tabPx + 1) * tabPx;
        else if (c != '\n' && c != '\r')
            x += widths.Of(text, (size_t)i, &size);
        i += (LONG)size;
    }
    return x - x0;
}

void LayoutLines(const std::string &text, const CharWidths &widths, LONG tabPx, LONG avail, bool wrap,
                 std::vector<LONG> &starts) {
    starts.clear();
    starts.push_back(0);
    LONG n = (LONG)text.size();
    if (avail < 1) avail = 1;
    LONG lineStart = 0, x = 0, lastBreak = -1;  // lastBreak: offset just after the last blank
    for (LONG i = 0, size = 1; i < n; i += size) {
        unsigned char c = (unsigned char)text[(size_t)i];
        size = 1;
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
        else {
            size_t cs = 1;
            w = widths.Of(text, (size_t)i, &cs);
            size = (LONG)cs;
        }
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
