// String handles of direct manipulation (an atom table with use counts: equal strings share a
// handle) and the checks of an item's type and rendering mechanism/format strings, including
// the cross-product form "(m1,m2)X(f1,f2)".
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <pm/drg.h>

namespace {

struct Atom {
    std::string text;
    ULONG uses;
};

struct Table {
    std::mutex lock;
    std::map<HSTR, Atom> byHandle;
    std::map<std::string, HSTR> byText;
    HSTR next = 1;
};

Table &T() {
    static Table t;
    return t;
}

std::string Text(HSTR h) {
    Table &t = T();
    std::lock_guard lk(t.lock);
    auto it = t.byHandle.find(h);
    return it == t.byHandle.end() ? std::string() : it->second.text;
}

std::string Trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> SplitList(const std::string &s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == ',') {
            std::string e = Trim(s.substr(start, i - start));
            if (!e.empty()) out.push_back(e);
            start = i + 1;
        }
    return out;
}

// The (mechanism, format) pairs of an RMF string, in order. A malformed part ends the list.
std::vector<std::pair<std::string, std::string>> ParseRMF(const std::string &s) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    };
    for (skip(); i < s.size(); skip()) {
        if (s[i] == '<') {
            size_t e = s.find('>', i);
            if (e == std::string::npos) break;
            std::vector<std::string> p = SplitList(s.substr(i + 1, e - i - 1));
            if (p.size() != 2) break;
            out.push_back({p[0], p[1]});
            i = e + 1;
        } else if (s[i] == '(') {
            size_t e1 = s.find(')', i);
            if (e1 == std::string::npos) break;
            size_t x = s.find_first_not_of(" \t", e1 + 1);
            if (x == std::string::npos || (s[x] != 'X' && s[x] != 'x')) break;
            size_t o2 = s.find_first_not_of(" \t", x + 1);
            if (o2 == std::string::npos || s[o2] != '(') break;
            size_t e2 = s.find(')', o2);
            if (e2 == std::string::npos) break;
            for (const std::string &m : SplitList(s.substr(i + 1, e1 - i - 1)))
                for (const std::string &f : SplitList(s.substr(o2 + 1, e2 - o2 - 1))) out.push_back({m, f});
            i = e2 + 1;
        } else {
            break;
        }
    }
    return out;
}

}  // namespace

extern "C" {

HSTR DrgAddStrHandle(PCSZ psz) {
    if (!psz) return 0;
    Table &t = T();
    std::lock_guard lk(t.lock);
    auto it = t.byText.find(psz);
    if (it != t.byText.end()) {
        t.byHandle[it->second].uses++;
        return it->second;
    }
    HSTR h = t.next++;
    t.byHandle[h] = Atom{psz, 1};
    t.byText[psz] = h;
    return h;
}

BOOL DrgDeleteStrHandle(HSTR hstr) {
    Table &t = T();
    std::lock_guard lk(t.lock);
    auto it = t.byHandle.find(hstr);
    if (it == t.byHandle.end()) return FALSE;
    if (--it->second.uses == 0) {
        t.byText.erase(it->second.text);
        t.byHandle.erase(it);
    }
    return TRUE;
}

ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pBuffer) {
    Table &t = T();
    std::lock_guard lk(t.lock);
    auto it = t.byHandle.find(hstr);
    if (it == t.byHandle.end()) {
        if (pBuffer && cbBuffer) pBuffer[0] = 0;
        return 0;
    }
    const std::string &s = it->second.text;
    if (!pBuffer || !cbBuffer) return 0;
    size_t n = std::min<size_t>(s.size(), cbBuffer - 1);
    std::memcpy(pBuffer, s.data(), n);
    pBuffer[n] = 0;
    return (ULONG)n;
}

ULONG DrgQueryStrNameLen(HSTR hstr) { return (ULONG)Text(hstr).size(); }

BOOL DrgVerifyType(PDRAGITEM pditem, PCSZ pszType) {
    if (!pditem || !pszType) return FALSE;
    std::vector<std::string> have = SplitList(Text(pditem->hstrType));
    for (const std::string &want : SplitList(pszType))
        for (const std::string &h : have)
            if (h == want) return TRUE;
    return FALSE;
}

BOOL DrgVerifyTrueType(PDRAGITEM pditem, PCSZ pszType) {
    if (!pditem || !pszType) return FALSE;
    std::vector<std::string> have = SplitList(Text(pditem->hstrType));
    return !have.empty() && have[0] == Trim(pszType);
}

BOOL DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt) {
    if (!pditem) return FALSE;
    for (const auto &p : ParseRMF(Text(pditem->hstrRMF)))
        if ((!pszMech || p.first == pszMech) && (!pszFmt || p.second == pszFmt)) return TRUE;
    return FALSE;
}

BOOL DrgVerifyNativeRMF(PDRAGITEM pditem, PCSZ pszRMF) {
    if (!pditem || !pszRMF) return FALSE;
    auto have = ParseRMF(Text(pditem->hstrRMF)), want = ParseRMF(pszRMF);
    if (have.empty()) return FALSE;
    for (const auto &w : want)
        if (w == have[0]) return TRUE;
    return FALSE;
}

}  // extern "C"
