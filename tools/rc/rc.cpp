// quillet_rc: our resource compiler. It reads PM resource scripts (DLGTEMPLATE/DIALOG with
// CONTROL and the short control forms, MENU, STRINGTABLE, ACCELTABLE, BITMAP/POINTER/ICON,
// HELPTABLE/HELPSUBTABLE, RCDATA, #define/#include/#if of numeric ids) and writes the binary
// resources in the layouts of pm/dlg.h, pm/win.h and pm/res.h, either as C++ source that
// registers them as a module (-o) or as a resource file (--res). Errors name file and line.
//
//   quillet_rc [-I dir]... [--module name] [-o out.cpp] [--res out.res] script.rc
#include <pm/dlg.h>
#include <pm/gpi.h>
#include <pm/res.h>
#include <pm/win.h>

#include <dirent.h>
#include <iconv.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../platform/gpi/bmpfile.h"

namespace {

// ---- Errors -------------------------------------------------------------------------------

struct Where {
    std::string file;
    int line = 0;
};

[[noreturn]] void Fail(const Where &w, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "%s:%d: error: ", w.file.c_str(), w.line);
    vfprintf(stderr, fmt, ap);
    fprintf(stderr, "\n");
    va_end(ap);
    exit(1);
}

// ---- Tokens -----------------------------------------------------------------------------

enum class Tk { Ident, Number, String, Punct, End };

struct Token {
    Tk kind = Tk::End;
    std::string text;  // identifier, punctuation, or the string's bytes
    long long value = 0;
    Where at;
};

struct Macro {
    std::vector<Token> body;
    Where at;
};

class Preprocessor {
public:
    std::vector<std::string> includeDirs;
    std::map<std::string, Macro> macros;
    std::vector<Token> tokens;  // of the scripts (headers give only macros)

    void ProcessFile(const std::string &path, const Where &from, bool headerOnly);

private:
    std::set<std::string> active_;
    int depth_ = 0;
    bool inComment_ = false;

    void Tokenize(const std::string &line, const Where &w, std::vector<Token> &out);
    std::string Resolve(const std::string &name, bool angled, const std::string &curDir);
    bool EvalIf(const std::vector<Token> &toks, const Where &w);
};

bool IsIdStart(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

void Preprocessor::Tokenize(const std::string &s, const Where &w, std::vector<Token> &out) {
    size_t i = 0, n = s.size();
    while (i < n) {
        if (inComment_) {
            size_t e = s.find("*/", i);
            if (e == std::string::npos) return;
            i = e + 2;
            inComment_ = false;
            continue;
        }
        char c = s[i];
        if (isspace(static_cast<unsigned char>(c))) {
            i++;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '/') return;
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            inComment_ = true;
            i += 2;
            continue;
        }
        Token t;
        t.at = w;
        if (IsIdStart(c)) {
            size_t b = i;
            while (i < n && IsIdChar(s[i])) i++;
            t.kind = Tk::Ident;
            t.text = s.substr(b, i - b);
        } else if (isdigit(static_cast<unsigned char>(c))) {
            size_t b = i;
            int base = 10;
            if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) base = 16, i += 2;
            size_t digits = i;
            while (i < n && isxdigit(static_cast<unsigned char>(s[i])) && (base == 16 || isdigit(static_cast<unsigned char>(s[i])))) i++;
            if (i == digits) Fail(w, "malformed number");
            t.value = strtoll(s.substr(digits, i - digits).c_str(), nullptr, base);
            while (i < n && (s[i] == 'u' || s[i] == 'U' || s[i] == 'l' || s[i] == 'L')) i++;
            if (i < n && IsIdChar(s[i])) Fail(w, "malformed number '%s'", s.substr(b, i - b + 1).c_str());
            t.kind = Tk::Number;
        } else if (c == '"') {
            i++;
            t.kind = Tk::String;
            for (;;) {
                if (i >= n) Fail(w, "string not closed on its line");
                char d = s[i++];
                if (d == '"') {
                    if (i < n && s[i] == '"') {  // "" is a quote
                        t.text += '"';
                        i++;
                        continue;
                    }
                    break;
                }
                if (d == '\\' && i < n) {
                    char e = s[i++];
                    switch (e) {
                    case 'n': t.text += '\n'; break;
                    case 't': t.text += '\t'; break;
                    case 'r': t.text += '\r'; break;
                    case 'a': t.text += '\a'; break;
                    case '\\': t.text += '\\'; break;
                    case '"': t.text += '"'; break;
                    case 'x': {
                        int v = 0, k = 0;
                        while (k < 2 && i < n && isxdigit(static_cast<unsigned char>(s[i])))
                            v = v * 16 + (isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0' : (tolower(s[i]) - 'a' + 10)), i++, k++;
                        if (!k) Fail(w, "\\x without digits");
                        t.text += char(v);
                        break;
                    }
                    default:
                        if (e >= '0' && e <= '7') {
                            int v = e - '0', k = 1;
                            while (k < 3 && i < n && s[i] >= '0' && s[i] <= '7') v = v * 8 + (s[i++] - '0'), k++;
                            t.text += char(v);
                        } else {
                            t.text += '\\';
                            t.text += e;
                        }
                    }
                    continue;
                }
                t.text += d;
            }
        } else {
            t.kind = Tk::Punct;
            if ((c == '<' || c == '>') && i + 1 < n && s[i + 1] == c) t.text = s.substr(i, 2), i += 2;
            else if ((c == '&' || c == '|') && i + 1 < n && s[i + 1] == c) t.text = s.substr(i, 2), i += 2;
            else if ((c == '=' || c == '!') && i + 1 < n && s[i + 1] == '=') t.text = s.substr(i, 2), i += 2;
            else t.text = std::string(1, c), i++;
        }
        out.push_back(t);
    }
}

std::string DirOf(const std::string &p) {
    size_t s = p.find_last_of('/');
    return s == std::string::npos ? "." : p.substr(0, s);
}

bool Exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Preprocessor::Resolve(const std::string &name, bool angled, const std::string &curDir) {
    if (!name.empty() && name[0] == '/') return Exists(name) ? name : "";
    if (!angled && Exists(curDir + "/" + name)) return curDir + "/" + name;
    for (const auto &d : includeDirs)
        if (Exists(d + "/" + name)) return d + "/" + name;
    return "";
}

// The expression evaluator, over any token list; macros are looked up when used.
class Expr {
public:
    Expr(const std::vector<Token> &t, size_t pos, Preprocessor &pp, bool pp_if = false)
        : t_(t), i_(pos), pp_(pp), ppIf_(pp_if) {}
    long long Parse() { return Or(); }
    long long ParseTerm() { return Xor(); }  // an expression without '|'
    size_t Pos() const { return i_; }

private:
    const std::vector<Token> &t_;
    size_t i_;
    Preprocessor &pp_;
    bool ppIf_;
    int depth_ = 0;  // macros being expanded
    int nest_ = 0;   // parentheses and unary operators open, macro bodies included

    // Deeper expressions than this are refused rather than run the compiler out of stack.
    static constexpr int kMaxNesting = 256;
    void Enter() {
        if (++nest_ > kMaxNesting) Fail(At(), "expression nested too deeply");
    }
    // The result of 64-bit arithmetic, or an error at the operator's line when it does not fit.
    long long Checked(bool overflow, long long v, const Where &w) {
        if (overflow) Fail(w, "arithmetic overflow in expression");
        return v;
    }

    const Token &Peek() const {
        static Token end;
        return i_ < t_.size() ? t_[i_] : end;
    }
    bool IsP(const char *p) const { return Peek().kind == Tk::Punct && Peek().text == p; }
    Where At() const { return i_ < t_.size() ? t_[i_].at : (t_.empty() ? Where{} : t_.back().at); }

    long long Or() {
        long long v = Xor();
        while (IsP("|") || IsP("||")) {
            bool logical = Peek().text == "||";
            i_++;
            long long r = Xor();
            v = logical ? (v || r) : (v | r);
        }
        return v;
    }
    long long Xor() {
        long long v = And();
        while (IsP("^")) i_++, v ^= And();
        return v;
    }
    long long And() {
        long long v = Cmp();
        while (IsP("&") || IsP("&&")) {
            bool logical = Peek().text == "&&";
            i_++;
            long long r = Cmp();
            v = logical ? (v && r) : (v & r);
        }
        return v;
    }
    long long Cmp() {
        long long v = Shift();
        while (IsP("==") || IsP("!=")) {
            bool eq = Peek().text == "==";
            i_++;
            long long r = Shift();
            v = eq ? v == r : v != r;
        }
        return v;
    }
    long long Shift() {
        long long v = Add();
        while (IsP("<<") || IsP(">>")) {
            bool l = Peek().text == "<<";
            Where w = At();
            i_++;
            long long r = Add();
            if (r < 0 || r > 63) Fail(w, "shift count %lld is out of range", r);
            if (l) {
                // A left shift must keep the value: no bits (or the sign) shifted out.
                long long shifted = static_cast<long long>(static_cast<unsigned long long>(v) << r);
                v = Checked((shifted >> r) != v, shifted, w);
            } else {
                v >>= r;
            }
        }
        return v;
    }
    long long Add() {
        long long v = Mul();
        while (IsP("+") || IsP("-")) {
            bool plus = Peek().text == "+";
            Where w = At();
            i_++;
            long long r = Mul();
            long long out = 0;
            bool overflow = plus ? __builtin_add_overflow(v, r, &out) : __builtin_sub_overflow(v, r, &out);
            v = Checked(overflow, out, w);
        }
        return v;
    }
    long long Mul() {
        long long v = Unary();
        while (IsP("*") || IsP("/") || IsP("%")) {
            char op = Peek().text[0];
            Where w = At();
            i_++;
            long long r = Unary();
            if (op != '*' && r == 0) Fail(At(), "division by zero");
            long long out = 0;
            if (op == '*') {
                bool overflow = __builtin_mul_overflow(v, r, &out);
                v = Checked(overflow, out, w);
            } else if (v == LLONG_MIN && r == -1)  // the quotient does not fit; nor, in C, does the remainder
                Fail(w, "arithmetic overflow in expression");
            else
                v = op == '/' ? v / r : v % r;
        }
        return v;
    }
    long long Unary() {
        if (IsP("-") || IsP("+") || IsP("~") || IsP("!")) {
            char op = Peek().text[0];
            Where w = At();
            i_++;
            Enter();
            long long v = Unary();
            nest_--;
            if (op == '-') return Checked(v == LLONG_MIN, v == LLONG_MIN ? v : -v, w);
            return op == '+' ? v : op == '~' ? ~v : !v;
        }
        return Primary();
    }
    long long Primary() {
        const Token &t = Peek();
        if (t.kind == Tk::Number) return i_++, t.value;
        if (t.kind == Tk::Punct && t.text == "(") {
            // A cast such as (ULONG) or (PSZ)(uintptr_t): a type name that is no macro.
            if (i_ + 2 < t_.size() && t_[i_ + 1].kind == Tk::Ident && !pp_.macros.count(t_[i_ + 1].text)) {
                size_t j = i_ + 2;
                while (j < t_.size() && t_[j].kind == Tk::Punct && t_[j].text == "*") j++;
                if (j < t_.size() && t_[j].kind == Tk::Punct && t_[j].text == ")") {
                    i_ = j + 1;
                    Enter();
                    long long v = Unary();
                    nest_--;
                    return v;
                }
            }
            i_++;
            Enter();
            long long v = Or();
            nest_--;
            if (!IsP(")")) Fail(At(), "')' expected");
            i_++;
            return v;
        }
        if (t.kind == Tk::Ident) {
            i_++;
            if (ppIf_ && t.text == "defined") {
                bool paren = IsP("(");
                if (paren) i_++;
                if (Peek().kind != Tk::Ident) Fail(At(), "name expected after defined");
                long long v = pp_.macros.count(Peek().text) ? 1 : 0;
                i_++;
                if (paren) {
                    if (!IsP(")")) Fail(At(), "')' expected");
                    i_++;
                }
                return v;
            }
            return Lookup(t);
        }
        Fail(At(), "number or name expected");
    }
    long long Lookup(const Token &t) {
        auto it = pp_.macros.find(t.text);
        if (it == pp_.macros.end()) {
            if (ppIf_) return 0;
            Fail(t.at, "unknown name '%s'", t.text.c_str());
        }
        if (++depth_ > 64) Fail(t.at, "'%s' is defined in terms of itself", t.text.c_str());
        const auto &body = it->second.body;
        if (body.empty()) Fail(t.at, "'%s' has no value", t.text.c_str());
        Expr sub(body, 0, pp_, ppIf_);
        sub.depth_ = depth_;
        sub.nest_ = nest_;
        long long v = sub.Parse();
        if (sub.Pos() != body.size()) Fail(t.at, "'%s' is not a number", t.text.c_str());
        depth_--;
        return v;
    }
};

bool Preprocessor::EvalIf(const std::vector<Token> &toks, const Where &) {
    if (toks.empty()) return false;
    Expr e(toks, 0, *this, true);
    return e.Parse() != 0;
}

void Preprocessor::ProcessFile(const std::string &path, const Where &from, bool headerOnly) {
    if (++depth_ > 32) Fail(from, "#include nested too deeply");
    std::ifstream in(path);
    if (!in) Fail(from, "cannot open '%s'", path.c_str());
    std::string line, joined;
    Where w{path, 0};
    struct Cond {
        bool parentActive, active, taken;
    };
    std::vector<Cond> conds;
    auto live = [&] { return conds.empty() || conds.back().active; };
    int lineNo = 0;
    while (std::getline(in, line)) {
        lineNo++;
        w.line = lineNo;
        while (!line.empty() && line.back() == '\\') {  // continued line
            line.pop_back();
            std::string more;
            if (!std::getline(in, more)) break;
            lineNo++;
            line += more;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t p = line.find_first_not_of(" \t");
        if (!inComment_ && p != std::string::npos && line[p] == '#') {
            size_t q = line.find_first_not_of(" \t", p + 1);
            size_t e = q;
            while (e < line.size() && IsIdChar(line[e])) e++;
            std::string dir = q == std::string::npos ? "" : line.substr(q, e - q);
            std::string rest = e < line.size() ? line.substr(e) : "";
            std::vector<Token> rt;
            if (dir == "ifdef" || dir == "ifndef") {
                Tokenize(rest, w, rt);
                bool def = !rt.empty() && macros.count(rt[0].text);
                bool cond = dir == "ifdef" ? def : !def;
                conds.push_back({live(), live() && cond, cond});
            } else if (dir == "if") {
                bool cond = false;
                if (live()) {
                    Tokenize(rest, w, rt);
                    cond = EvalIf(rt, w);
                }
                conds.push_back({live(), live() && cond, cond});
            } else if (dir == "elif") {
                if (conds.empty()) Fail(w, "#elif without #if");
                Cond &c = conds.back();
                bool cond = false;
                if (c.parentActive && !c.taken) {
                    Tokenize(rest, w, rt);
                    cond = EvalIf(rt, w);
                }
                c.active = c.parentActive && !c.taken && cond;
                c.taken |= cond;
            } else if (dir == "else") {
                if (conds.empty()) Fail(w, "#else without #if");
                Cond &c = conds.back();
                c.active = c.parentActive && !c.taken;
                c.taken = true;
            } else if (dir == "endif") {
                if (conds.empty()) Fail(w, "#endif without #if");
                conds.pop_back();
            } else if (!live()) {
                // skipped
            } else if (dir == "define") {
                size_t a = rest.find_first_not_of(" \t");
                if (a == std::string::npos || !IsIdStart(rest[a])) Fail(w, "#define without a name");
                size_t b = a;
                while (b < rest.size() && IsIdChar(rest[b])) b++;
                std::string name = rest.substr(a, b - a);
                if (b < rest.size() && rest[b] == '(') continue;  // function-like: not for us
                Macro m;
                m.at = w;
                bool saved = inComment_;
                Tokenize(rest.substr(b), w, m.body);
                inComment_ = saved && inComment_;
                macros[name] = m;
            } else if (dir == "undef") {
                Tokenize(rest, w, rt);
                if (!rt.empty()) macros.erase(rt[0].text);
            } else if (dir == "include") {
                std::string r = rest;
                size_t a = r.find_first_not_of(" \t");
                if (a == std::string::npos) Fail(w, "#include without a file");
                bool angled = r[a] == '<';
                char close = angled ? '>' : '"';
                if (!angled && r[a] != '"') Fail(w, "#include expects \"file\" or <file>");
                size_t z = r.find(close, a + 1);
                if (z == std::string::npos) Fail(w, "#include file name not closed");
                std::string name = r.substr(a + 1, z - a - 1);
                if (name == "os2.h") {
                    // Our platform's headers stand in for os2.h: read every pm/*.h.
                    for (const auto &d : includeDirs) {
                        std::string pm = d + "/pm";
                        DIR *dp = opendir(pm.c_str());
                        if (!dp) continue;
                        std::vector<std::string> hs;
                        while (dirent *de = readdir(dp)) {
                            std::string f = de->d_name;
                            if (f.size() > 2 && f.substr(f.size() - 2) == ".h") hs.push_back(pm + "/" + f);
                        }
                        closedir(dp);
                        std::sort(hs.begin(), hs.end());
                        for (const auto &h : hs)
                            if (!active_.count(h)) ProcessFile(h, w, true);
                    }
                    continue;
                }
                std::string found = Resolve(name, angled, DirOf(path));
                if (found.empty() && headerOnly && angled) continue;  // a system header of C code
                if (found.empty()) Fail(w, "cannot find include file '%s'", name.c_str());
                if (active_.count(found)) continue;  // already read (or being read)
                size_t dot = found.find_last_of('.');
                std::string ext = dot == std::string::npos ? "" : found.substr(dot);
                ProcessFile(found, w, headerOnly || ext == ".h" || ext == ".hpp");
            } else if (dir == "pragma" || dir == "error" || dir == "line" || dir.empty()) {
                if (dir == "error" && !headerOnly) Fail(w, "#error%s", rest.c_str());
            } else if (!headerOnly) {
                Fail(w, "unknown directive #%s", dir.c_str());
            }
            continue;
        }
        if (!live()) continue;
        if (headerOnly) {
            // Keep the comment state right across C declarations.
            size_t i = 0;
            while (i < line.size()) {
                if (inComment_) {
                    size_t e = line.find("*/", i);
                    if (e == std::string::npos) break;
                    inComment_ = false;
                    i = e + 2;
                } else {
                    size_t s = line.find("/*", i), c = line.find("//", i);
                    if (s == std::string::npos || (c != std::string::npos && c < s)) break;
                    inComment_ = true;
                    i = s + 2;
                }
            }
            continue;
        }
        Tokenize(line, w, tokens);
    }
    if (!conds.empty()) Fail(w, "#if without #endif");
    active_.insert(path);
    depth_--;
}

// ---- Output ------------------------------------------------------------------------------

struct Resource {
    USHORT type, id;
    std::vector<uint8_t> bytes;
    Where at;
};

class Bytes {
public:
    std::vector<uint8_t> v;
    size_t Size() const { return v.size(); }
    void U8(unsigned x) { v.push_back(uint8_t(x)); }
    void U16(unsigned x) { U8(x & 255), U8((x >> 8) & 255); }
    void U32(unsigned long x) { U16(unsigned(x & 0xFFFF)), U16(unsigned((x >> 16) & 0xFFFF)); }
    void Str(const std::string &s) { v.insert(v.end(), s.begin(), s.end()); }
    void Align2() {
        if (v.size() & 1) U8(0);
    }
    void Set16(size_t at, unsigned x) {
        v[at] = uint8_t(x & 255);
        v[at + 1] = uint8_t((x >> 8) & 255);
    }
    void Set32(size_t at, unsigned long x) {
        Set16(at, unsigned(x & 0xFFFF));
        Set16(at + 2, unsigned((x >> 16) & 0xFFFF));
    }
};

// ---- The script --------------------------------------------------------------------------

class Compiler {
public:
    Compiler(Preprocessor &pp, std::string scriptDir) : pp_(pp), t_(pp.tokens), dir_(std::move(scriptDir)) {}
    std::vector<Resource> Run();

private:
    Preprocessor &pp_;
    const std::vector<Token> &t_;
    std::string dir_;
    size_t i_ = 0;
    std::vector<Resource> out_;
    std::set<std::pair<USHORT, USHORT>> seen_;

    const Token &Peek(size_t k = 0) const {
        static Token end;
        return i_ + k < t_.size() ? t_[i_ + k] : end;
    }
    Where At() const {
        if (i_ < t_.size()) return t_[i_].at;
        return t_.empty() ? Where{"<script>", 0} : t_.back().at;
    }
    bool IsWord(const char *w, size_t k = 0) const {
        return Peek(k).kind == Tk::Ident && strcasecmp(Peek(k).text.c_str(), w) == 0;
    }
    bool IsP(const char *p) const { return Peek().kind == Tk::Punct && Peek().text == p; }
    void Expect(const char *p) {
        if (!IsP(p)) Fail(At(), "'%s' expected", p);
        i_++;
    }
    bool Accept(const char *p) {
        if (!IsP(p)) return false;
        i_++;
        return true;
    }
    void Comma() { Expect(","); }

    long long Number() {
        if (Peek().kind == Tk::End) Fail(At(), "number expected at the end of the script");
        Expr e(t_, i_, pp_);
        long long v = e.Parse();
        i_ = e.Pos();
        return v;
    }
    USHORT Id() {
        Where w = At();
        long long v = Number();
        if (v < 0 || v > 0xFFFF) Fail(w, "id %lld is out of range 0..65535", v);
        return USHORT(v);
    }
    SHORT Coord() {
        Where w = At();
        long long v = Number();
        if (v < -32768 || v > 32767) Fail(w, "coordinate %lld out of range", v);
        return SHORT(v);
    }
    bool StringAhead() const {
        if (Peek().kind == Tk::String) return true;
        if (Peek().kind != Tk::Ident) return false;
        auto it = pp_.macros.find(Peek().text);
        return it != pp_.macros.end() && it->second.body.size() == 1 && it->second.body[0].kind == Tk::String;
    }
    std::string String() {
        if (Peek().kind == Tk::String) return ToCodePage(t_[i_++]);
        if (StringAhead()) {
            const Token &m = pp_.macros[Peek().text].body[0];
            i_++;
            return ToCodePage(m);
        }
        Fail(At(), "string expected");
    }
    // Script texts are UTF-8 (or plain ASCII); resources hold code page 850.
    static std::string ToCodePage(const Token &t) {
        const std::string &s = t.text;
        bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) return s;
        iconv_t cd = iconv_open("IBM850", "UTF-8");
        if (cd == iconv_t(-1)) Fail(t.at, "no converter to code page 850");
        std::string out(s.size() * 2 + 4, '\0');
        char *in = const_cast<char *>(s.data()), *o = out.data();
        size_t nin = s.size(), nout = out.size();
        size_t r = iconv(cd, &in, &nin, &o, &nout);
        iconv_close(cd);
        if (r == size_t(-1)) Fail(t.at, "text \"%s\" cannot be written in code page 850", s.c_str());
        out.resize(out.size() - nout);
        return out;
    }
    void LoadOptions() {
        static const char *opts[] = {"PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED", "DISCARDABLE", "PURE", "IMPURE", "SEGALIGN"};
        for (;;) {
            bool any = false;
            for (const char *o : opts)
                if (IsWord(o)) i_++, any = true;
            if (!any) return;
        }
    }
    void Begin() {
        if (IsWord("BEGIN") || IsP("{")) {
            i_++;
            return;
        }
        Fail(At(), "BEGIN expected");
    }
    bool AtEnd() {
        if (IsWord("END") || IsP("}")) {
            i_++;
            return true;
        }
        if (Peek().kind == Tk::End) Fail(At(), "END expected before the end of the script");
        return false;
    }
    void Add(USHORT type, USHORT id, std::vector<uint8_t> bytes, const Where &w) {
        if (!seen_.insert({type, id}).second) Fail(w, "resource type %u id %u is defined twice", type, id);
        out_.push_back({type, id, std::move(bytes), w});
    }
    // A style list: terms joined by '|', a term prefixed by NOT removes bits from the default.
    ULONG Style(ULONG def) {
        ULONG on = 0, off = 0;
        for (;;) {
            bool neg = false;
            if (IsWord("NOT")) i_++, neg = true;
            Expr e(t_, i_, pp_);
            long long v = e.ParseTerm();
            (void)v;
            i_ = e.Pos();
            (neg ? off : on) |= ULONG(v);
            if (!Accept("|")) break;
        }
        return (def | on) & ~off;
    }

    void StringTable();
    void AccelTable();
    void FileResource(USHORT type, const char *what);
    void Menu();
    void MenuBlock(Bytes &b, USHORT style);
    void DlgTemplate();
    void HelpTable();
    void HelpSubTable();
    void RcData();
};


std::vector<Resource> Compiler::Run() {
    while (Peek().kind != Tk::End) {
        if (IsWord("STRINGTABLE")) i_++, StringTable();
        else if (IsWord("ACCELTABLE")) i_++, AccelTable();
        else if (IsWord("BITMAP")) i_++, FileResource(RT_BITMAP, "bitmap");
        else if (IsWord("POINTER")) i_++, FileResource(RT_POINTER, "pointer");
        else if (IsWord("ICON")) i_++, FileResource(RT_POINTER, "icon");
        else if (IsWord("MENU")) i_++, Menu();
        else if (IsWord("DLGTEMPLATE")) i_++, DlgTemplate();
        else if (IsWord("HELPTABLE")) i_++, HelpTable();
        else if (IsWord("HELPSUBTABLE")) i_++, HelpSubTable();
        else if (IsWord("RCDATA")) i_++, RcData();
        else if (IsWord("CODEPAGE")) i_ += 1, Number();
        else Fail(At(), "unknown statement '%s'", Peek().text.c_str());
    }
    return std::move(out_);
}

void Compiler::StringTable() {
    LoadOptions();
    Begin();
    while (!AtEnd()) {
        Where w = At();
        USHORT id = Id();
        Accept(",");
        std::string s = String();
        std::vector<uint8_t> b(s.begin(), s.end());
        b.push_back(0);
        Add(RT_STRING, id, std::move(b), w);
    }
}

void Compiler::AccelTable() {
    Where w = At();
    USHORT id = Id();
    LoadOptions();
    Begin();
    Bytes b;
    b.U16(0);
    b.U16(850);
    unsigned count = 0;
    while (!AtEnd()) {
        Where kw = At();
        unsigned key, fs = 0;
        bool isVk = Peek().kind == Tk::Ident && Peek().text.rfind("VK_", 0) == 0;
        if (Peek().kind == Tk::String) {
            std::string k = String();
            if (k.size() == 2 && k[0] == '^') key = unsigned(toupper(static_cast<unsigned char>(k[1])) - '@'), fs |= AF_CONTROL;
            else if (k.size() == 1) key = static_cast<unsigned char>(k[0]);
            else Fail(kw, "an accelerator key is one character");
            fs |= AF_CHAR;
        } else {
            long long v = Number();
            if (v < 0 || v > 0xFFFF) Fail(kw, "key out of range");
            key = unsigned(v);
        }
        Comma();
        USHORT cmd = Id();
        bool typed = (fs & AF_CHAR) != 0;
        while (Accept(",")) {
            static const std::pair<const char *, unsigned> words[] = {
                {"CHAR", AF_CHAR}, {"VIRTUALKEY", AF_VIRTUALKEY}, {"SCANCODE", AF_SCANCODE}, {"SHIFT", AF_SHIFT},
                {"CONTROL", AF_CONTROL}, {"ALT", AF_ALT}, {"LONEKEY", AF_LONEKEY}, {"SYSCOMMAND", AF_SYSCOMMAND},
                {"HELP", AF_HELP}};
            bool found = false;
            for (auto &[name, bit] : words)
                if (IsWord(name)) {
                    i_++;
                    found = true;
                    fs |= bit;
                    if (bit == AF_CHAR || bit == AF_VIRTUALKEY || bit == AF_SCANCODE) typed = true;
                }
            if (!found) Fail(At(), "accelerator option expected (CHAR, VIRTUALKEY, SHIFT, CONTROL, ALT...)");
        }
        if (!typed) fs |= isVk ? AF_VIRTUALKEY : AF_CHAR;
        b.U16(fs);
        b.U16(key);
        b.U16(cmd);
        count++;
    }
    if (count > 0xFFFF) Fail(w, "too many accelerators");
    b.Set16(0, count);
    Add(RT_ACCELTABLE, id, std::move(b.v), w);
}

void Compiler::FileResource(USHORT type, const char *what) {
    Where w = At();
    USHORT id = Id();
    LoadOptions();
    Where fw = At();
    std::string name = String();
    std::string path = name[0] == '/' ? name : dir_ + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        bool found = false;
        for (const auto &d : pp_.includeDirs) {
            in.clear();
            in.open(d + "/" + name, std::ios::binary);
            if (in) {
                found = true;
                break;
            }
        }
        if (!found) Fail(fw, "cannot open %s file '%s'", what, name.c_str());
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pmbmp::FileImage fi;
    LONG rc = pmbmp::Parse(bytes.data(), bytes.size(), pmbmp::Display{}, fi);
    static const char *why[] = {"", "unreadable", "not an OS/2 bitmap, icon or pointer file", "truncated",
                                "impossible header values", "looping bitmap-array offsets", "compressed bits", "too large"};
    if (rc != BMF_OK) Fail(fw, "%s file '%s': %s", what, name.c_str(), why[rc >= 0 && rc <= 7 ? rc : 1]);
    if (type == RT_POINTER && fi.type == "BM") Fail(fw, "%s file '%s' is a plain bitmap", what, name.c_str());
    Add(type, id, std::move(bytes), w);
}

void Compiler::MenuBlock(Bytes &b, USHORT menuStyle) {
    size_t start = b.Size();
    b.U32(0);
    b.U16(1);
    b.U16(850);
    b.U16(menuStyle);
    b.U16(0);
    unsigned count = 0;
    Begin();
    while (!AtEnd()) {
        bool sub = false;
        if (IsWord("SUBMENU")) sub = true;
        else if (!IsWord("MENUITEM")) Fail(At(), "MENUITEM or SUBMENU expected");
        i_++;
        std::string text;
        unsigned style = MIS_TEXT, attr = 0, id = 0;
        if (!sub && IsWord("SEPARATOR")) {
            i_++;
            style = MIS_SEPARATOR;
        } else {
            text = String();
            Comma();
            id = Id();
            if (Accept(",")) style = unsigned(Style(0));
            if (Accept(",")) attr = unsigned(Style(0));
            if (sub) style |= MIS_SUBMENU;
        }
        if (text.size() > 0xFFFF) Fail(At(), "menu text too long");
        b.U16(style);
        b.U16(attr);
        b.U16(id);
        b.U16(unsigned(text.size()));
        b.Str(text);
        b.U8(0);
        b.Align2();
        if (sub) MenuBlock(b, 0);
        count++;
    }
    b.Set32(start, (unsigned long)(b.Size() - start));
    b.Set16(start + 10, count);
}

void Compiler::Menu() {
    Where w = At();
    USHORT id = Id();
    LoadOptions();
    Bytes b;
    MenuBlock(b, 0);
    Add(RT_MENU, id, std::move(b.v), w);
}

// ---- Dialog templates -------------------------------------------------------------------

struct DlgItem {
    USHORT classNum = 0;
    std::string className;
    bool hasText = false;
    std::string text;
    ULONG style = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    USHORT id = 0;
    bool hasPres = false;
    Bytes pres;  // PARAM entries
    bool hasCtl = false;
    Bytes ctl;
    std::vector<DlgItem> children;
};

struct ShortForm {
    const char *word;
    ULONG cls;
    bool text;
    ULONG style;  // added to WS_VISIBLE
};

const ShortForm *FindShortForm(const std::string &w) {
    static const ShortForm forms[] = {
        {"LTEXT", 5, true, SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK | WS_GROUP},
        {"CTEXT", 5, true, SS_TEXT | DT_CENTER | DT_TOP | DT_WORDBREAK | WS_GROUP},
        {"RTEXT", 5, true, SS_TEXT | DT_RIGHT | DT_TOP | DT_WORDBREAK | WS_GROUP},
        {"GROUPBOX", 5, true, SS_GROUPBOX | WS_GROUP},
        {"ICON", 5, false, SS_ICON | WS_GROUP},
        {"PUSHBUTTON", 3, true, BS_PUSHBUTTON | WS_TABSTOP},
        {"DEFPUSHBUTTON", 3, true, BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP},
        {"CHECKBOX", 3, true, BS_CHECKBOX | WS_TABSTOP},
        {"AUTOCHECKBOX", 3, true, BS_AUTOCHECKBOX | WS_TABSTOP},
        {"RADIOBUTTON", 3, true, BS_RADIOBUTTON | WS_TABSTOP},
        {"AUTORADIOBUTTON", 3, true, BS_AUTORADIOBUTTON | WS_TABSTOP},
        {"ENTRYFIELD", 6, true, ES_LEFT | WS_TABSTOP},
        {"LISTBOX", 7, false, WS_TABSTOP},
        {"COMBOBOX", 2, true, 0x0001 /* CBS_SIMPLE */ | WS_TABSTOP},
        {"MLE", 0x0A, true, 0x0002 /* MLS_BORDER */ | WS_TABSTOP},
        {"SPINBUTTON", 0x20, false, 0x0010 /* SPBS_MASTER */ | WS_TABSTOP},
        {"CONTAINER", 0x25, false, WS_TABSTOP},
        {"SLIDER", 0x26, false, WS_TABSTOP},
        {"VALUESET", 0x27, false, WS_TABSTOP},
        {"NOTEBOOK", 0x28, false, WS_TABSTOP},
    };
    for (const auto &f : forms)
        if (strcasecmp(f.word, w.c_str()) == 0) return &f;
    return nullptr;
}

void Compiler::DlgTemplate() {
    Where w = At();
    USHORT id = Id();
    LoadOptions();
    USHORT codepage = 850;
    if (Peek().kind == Tk::Number) codepage = USHORT(Number());
    LoadOptions();
    Begin();
    std::vector<DlgItem> roots;
    // Windows: DIALOG/FRAME/WINDOW/CONTROL or a short form, with optional children.
    std::function<DlgItem(bool)> window;
    auto extras = [&](DlgItem &it) {
        for (;;) {
            if (IsWord("PRESPARAMS")) {
                i_++;
                Where pw = At();
                long long pid = Number();
                Bytes val;
                while (Accept(",")) {
                    if (StringAhead()) {
                        val.Str(String());
                        val.U8(0);
                    } else {
                        val.U32((unsigned long)Number());
                    }
                }
                if (val.Size() == 0) Fail(pw, "PRESPARAMS without a value");
                it.hasPres = true;
                it.pres.U32((unsigned long)pid);
                it.pres.U32((unsigned long)val.Size());
                it.pres.v.insert(it.pres.v.end(), val.v.begin(), val.v.end());
            } else if (IsWord("CTLDATA")) {
                i_++;
                it.hasCtl = true;
                if (it.ctl.Size() == 0) it.ctl.U16(0);
                do {
                    if (StringAhead()) {
                        it.ctl.Str(String());
                        it.ctl.U8(0);
                    } else {
                        it.ctl.U16(unsigned(Number()));
                    }
                } while (Accept(","));
                it.ctl.Set16(0, unsigned(it.ctl.Size()));
            } else {
                return;
            }
        }
    };
    window = [&](bool) -> DlgItem {
        DlgItem it;
        Where ww = At();
        if (Peek().kind != Tk::Ident) Fail(ww, "a window statement expected");
        std::string word = Peek().text;
        for (char &ch : word) ch = char(toupper(static_cast<unsigned char>(ch)));
        i_++;
        auto rect = [&] {
            it.x = Coord();
            Comma();
            it.y = Coord();
            Comma();
            it.cx = Coord();
            Comma();
            it.cy = Coord();
        };
        auto textArg = [&] {
            if (StringAhead()) {
                it.text = String();
            } else {
                it.text = "#" + std::to_string(Number());
            }
            it.hasText = !it.text.empty();
        };
        if (word == "DIALOG" || word == "FRAME") {
            textArg();
            Comma();
            it.id = Id();
            Comma();
            rect();
            it.classNum = 1;
            ULONG fcf = 0;
            it.style = FS_DLGBORDER | WS_VISIBLE;
            if (Accept(",")) it.style = Style(it.style);
            if (Accept(",")) fcf = ULONG(Number());
            if (word == "DIALOG" || fcf) {
                it.hasCtl = true;
                it.ctl.U16(10);  // FRAMECDATA: cb, flCreateFlags, hmodResources, idResources
                it.ctl.U32(fcf);
                it.ctl.U16(0);
                it.ctl.U16(0);
            }
        } else if (word == "CONTROL" || word == "WINDOW") {
            textArg();
            Comma();
            it.id = Id();
            Comma();
            rect();
            Comma();
            if (StringAhead()) {
                it.className = String();
                if (it.className.empty()) Fail(ww, "empty class name");
            } else {
                it.classNum = USHORT(Number() & 0xFFFF);
            }
            it.style = WS_VISIBLE;
            if (Accept(",")) it.style = Style(it.style);
        } else if (const ShortForm *f = FindShortForm(word)) {
            if (word == "ICON") {
                it.text = "#" + std::to_string(Number());
                it.hasText = true;
                Comma();
            } else if (f->text) {
                textArg();
                Comma();
            }
            it.id = Id();
            Comma();
            rect();
            it.classNum = USHORT(f->cls);
            it.style = f->style | WS_VISIBLE;
            if (Accept(",")) it.style = Style(it.style);
        } else {
            Fail(ww, "unknown control statement '%s'", word.c_str());
        }
        extras(it);
        if (IsWord("BEGIN") || IsP("{")) {
            Begin();
            while (!AtEnd()) it.children.push_back(window(false));
        }
        return it;
    };
    while (!AtEnd()) roots.push_back(window(true));
    if (roots.size() != 1) Fail(w, "a dialog template holds one window (with its children), found %zu", roots.size());

    // Layout: header, the items in pre-order, then their strings and data.
    std::vector<const DlgItem *> order;
    std::function<void(const DlgItem &)> walk = [&](const DlgItem &d) {
        order.push_back(&d);
        for (const auto &ch : d.children) walk(ch);
    };
    walk(roots[0]);
    Bytes b;
    b.U16(0);
    b.U16(0);
    b.U16(codepage);
    b.U16(14);
    b.U16(1);
    b.U16(DLGT_NOITEM);
    b.U16(0);
    size_t items = b.Size();
    b.v.resize(items + 30 * order.size(), 0);
    auto fits = [&](size_t off) {
        if (off > 0xFFFE) Fail(w, "dialog template larger than 64 KB");
        return unsigned(off);
    };
    for (size_t k = 0; k < order.size(); k++) {
        const DlgItem &d = *order[k];
        size_t at = items + 30 * k;
        unsigned offClass = d.classNum, cchClass = 0, offText = 0, cchText = 0, offPres = 0xFFFF, offCtl = 0xFFFF;
        if (!d.className.empty()) {
            offClass = fits(b.Size());
            cchClass = unsigned(d.className.size());
            b.Str(d.className);
            b.U8(0);
            b.Align2();
        }
        if (d.hasText) {
            offText = fits(b.Size());
            cchText = unsigned(d.text.size());
            b.Str(d.text);
            b.U8(0);
            b.Align2();
        }
        if (d.hasPres) {
            offPres = fits(b.Size());
            b.U32((unsigned long)d.pres.Size());
            b.v.insert(b.v.end(), d.pres.v.begin(), d.pres.v.end());
            b.Align2();
        }
        if (d.hasCtl) {
            offCtl = fits(b.Size());
            b.v.insert(b.v.end(), d.ctl.v.begin(), d.ctl.v.end());
            b.Align2();
        }
        if (d.children.size() > 0xFFFF) Fail(w, "too many children");
        b.Set16(at + 0, 0);
        b.Set16(at + 2, unsigned(d.children.size()));
        b.Set16(at + 4, cchClass);
        b.Set16(at + 6, offClass);
        b.Set16(at + 8, cchText);
        b.Set16(at + 10, offText);
        b.Set32(at + 12, d.style);
        b.Set16(at + 16, unsigned(uint16_t(d.x)));
        b.Set16(at + 18, unsigned(uint16_t(d.y)));
        b.Set16(at + 20, unsigned(uint16_t(d.cx)));
        b.Set16(at + 22, unsigned(uint16_t(d.cy)));
        b.Set16(at + 24, d.id);
        b.Set16(at + 26, offPres);
        b.Set16(at + 28, offCtl);
    }
    b.Set16(0, fits(b.Size()));
    Add(RT_DIALOG, id, std::move(b.v), w);
}

void Compiler::HelpTable() {
    Where w = At();
    USHORT id = Id();
    LoadOptions();
    Begin();
    Bytes b;
    while (!AtEnd()) {
        if (!IsWord("HELPITEM")) Fail(At(), "HELPITEM expected");
        i_++;
        b.U16(Id());
        Comma();
        b.U16(Id());
        Comma();
        b.U16(Id());
    }
    b.U16(0);
    b.U16(0);
    b.U16(0);
    Add(RT_HELPTABLE, id, std::move(b.v), w);
}

void Compiler::HelpSubTable() {
    Where w = At();
    USHORT id = Id();
    unsigned size = 2;
    if (IsWord("SUBITEMSIZE")) {
        i_++;
        Where sw = At();
        long long v = Number();
        if (v < 2 || v > 64) Fail(sw, "SUBITEMSIZE must be 2 to 64");
        size = unsigned(v);
    }
    LoadOptions();
    Begin();
    Bytes b;
    b.U16(size);
    while (!AtEnd()) {
        if (!IsWord("HELPSUBITEM")) Fail(At(), "HELPSUBITEM expected");
        Where iw = At();
        i_++;
        unsigned n = 0;
        do {
            b.U16(Id());
            n++;
        } while (Accept(","));
        if (n != size) Fail(iw, "HELPSUBITEM has %u values, the subtable's items have %u", n, size);
    }
    b.U16(0);
    Add(RT_HELPSUBTABLE, id, std::move(b.v), w);
}

void Compiler::RcData() {
    Where w = At();
    USHORT id = Id();
    LoadOptions();
    Begin();
    Bytes b;
    while (!AtEnd()) {
        if (StringAhead()) b.Str(String());
        else b.U32((unsigned long)Number());
        Accept(",");
    }
    Add(RT_RCDATA, id, std::move(b.v), w);
}

// ---- Writers ----------------------------------------------------------------------------

bool WriteFileAtomically(const std::string &path, const std::string &data) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        if (!o) return false;
        o.write(data.data(), std::streamsize(data.size()));
        if (!o) return false;
    }
    return rename(tmp.c_str(), path.c_str()) == 0;
}

std::string CppSource(const std::vector<Resource> &res, const std::string &module, const std::string &script) {
    std::ostringstream o;
    o << "// Generated by quillet_rc from " << script << ": the compiled resources of module \"" << module
      << "\".\n// Do not edit; change the script instead.\n#include <pm/res.h>\n\nnamespace {\n\n";
    for (size_t k = 0; k < res.size(); k++) {
        o << "const BYTE r" << k << "[] = {";
        const auto &b = res[k].bytes;
        for (size_t j = 0; j < b.size(); j++) {
            if (j % 20 == 0) o << "\n   ";
            o << ' ' << unsigned(b[j]) << ',';
        }
        if (b.empty()) o << "0";
        o << "\n};\n";
    }
    o << "\nconst RESENTRY entries[] = {\n";
    for (size_t k = 0; k < res.size(); k++)
        o << "    {" << res[k].type << ", " << res[k].id << ", " << res[k].bytes.size() << ", r" << k << "},\n";
    if (res.empty()) o << "    {0, 0, 0, nullptr},\n";
    o << "};\n\nstruct Registration {\n    Registration() { PmRegisterResources(\"" << module << "\", entries, "
      << res.size() << "); }\n} registration;\n\n}  // namespace\n";
    return o.str();
}

std::string ResFile(const std::vector<Resource> &res) {
    Bytes b;
    b.Str("QRES");
    b.U32((unsigned long)res.size());
    for (const auto &r : res) {
        b.U16(r.type);
        b.U16(r.id);
        b.U32((unsigned long)r.bytes.size());
        b.v.insert(b.v.end(), r.bytes.begin(), r.bytes.end());
        while (b.Size() % 4) b.U8(0);
    }
    return std::string(b.v.begin(), b.v.end());
}

}  // namespace

int main(int argc, char **argv) {
    Preprocessor pp;
    std::string module = "quillet", cppOut, resOut, script;
    for (int k = 1; k < argc; k++) {
        std::string a = argv[k];
        auto next = [&]() -> std::string {
            if (k + 1 >= argc) {
                fprintf(stderr, "quillet_rc: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++k];
        };
        if (a == "-I") pp.includeDirs.push_back(next());
        else if (a.rfind("-I", 0) == 0) pp.includeDirs.push_back(a.substr(2));
        else if (a == "--module") module = next();
        else if (a == "-o") cppOut = next();
        else if (a == "--res") resOut = next();
        else if (!a.empty() && a[0] == '-') {
            fprintf(stderr, "quillet_rc: unknown option %s\n", a.c_str());
            return 2;
        } else script = a;
    }
    if (script.empty() || (cppOut.empty() && resOut.empty())) {
        fprintf(stderr, "usage: quillet_rc [-I dir]... [--module name] [-o out.cpp] [--res out.res] script.rc\n");
        return 2;
    }
    pp.ProcessFile(script, Where{script, 0}, false);
    Compiler c(pp, DirOf(script));
    std::vector<Resource> res = c.Run();
    if (!cppOut.empty() && !WriteFileAtomically(cppOut, CppSource(res, module, script))) {
        fprintf(stderr, "quillet_rc: cannot write %s\n", cppOut.c_str());
        return 1;
    }
    if (!resOut.empty() && !WriteFileAtomically(resOut, ResFile(res))) {
        fprintf(stderr, "quillet_rc: cannot write %s\n", resOut.c_str());
        return 1;
    }
    return 0;
}
