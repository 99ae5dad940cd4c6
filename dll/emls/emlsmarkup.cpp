// The viewer's markup pass: drops CRs, expands tabs, gives empty lines a space and wraps
// quotation lines, addresses, links and (on request) double-quoted strings in 5-byte colour
// escapes. Whenever the pass takes back output it goes back to where a given input byte was
// written, so an escape written in between is taken back whole, never cut in half.
//
// Links are those of the schemes http, https, file and ftp, and news links to an article by its
// Message-ID ("news:<id@host>", or the id without its brackets). A line of uuencoded data is
// written as it is: its bytes are never taken for an address, a link, a quotation or a string.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "emls/emls.h"

namespace {

bool IsAlnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool IsAddressChar(unsigned char c) { return IsAlnum(c) || (c && strchr("@.%-$_", c)); }
// Web links also take the parentheses, brackets and sub-delimiters of their paths and queries
// ("wiki/C_(language)", "?x=(1);y=2,3"); a link ends before a closing one it did not open.
bool IsHttpLinkChar(unsigned char c) { return IsAlnum(c) || (c && strchr(".-_~:/\\+=#!&%?()[];,*'", c)); }
bool IsFtpLinkChar(unsigned char c) { return IsAlnum(c) || (c && strchr(".-_~:@/", c)); }
bool IsQuoteChar(unsigned char c) { return c && strchr(">|:*&+", c); }
// The characters of a Message-ID's two halves (the dot-atom text of an address).
bool IsMessageIdChar(unsigned char c) { return IsAlnum(c) || (c && strchr("!#$%&'*+-/=?^_`{|}~.", c)); }

// Whether the line of n bytes is a line of uuencoded data: its first byte gives the count of
// bytes it encodes (32 + count, "`" for none), the rest are four characters for every three
// bytes, and every byte lies in the encoding's range " " to "`". A line may have lost its
// trailing blanks or carry a check character, so its length may be off by two.
bool IsUuencodedLine(const char *line, size_t n) {
    if (n == 0) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)line[i];
        if (c < 0x20 || c > 0x60) return false;
    }
    size_t count = ((unsigned char)line[0] - 0x20) & 0x3f;
    if (count == 0) return n == 1;
    size_t expected = 1 + (count + 2) / 3 * 4;
    return n + 2 >= expected && n <= expected + 2;
}

bool SameNoCase(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
        if (x != y) return false;
    }
    return true;
}

struct Colour {
    unsigned char fore, back, style;
};

class Markup {
  public:
    Markup(const char *in, size_t n, bool quotedStrings) : in_(in), n_(n), strings_(quotedStrings), at_(n + 1, 0) {
        out_.reserve(n + n / 8 + 16);
        stack_[0] = Colour{EMLS_CLR_TEXT, EMLS_CLR_TEXTBG, 0};
    }

    std::string Run() {
        for (size_t p = 0; p < n_; ++p) {
            at_[p] = out_.size();
            if (p == lineStart_) uuLine_ = UuencodedLineAt(p);
            unsigned char c = (unsigned char)in_[p];
            if (c == '\r') continue;
            if (uuLine_) {
                if (c == '\n') EndLine(p);
                else ++lineBytes_;
                out_.push_back((char)c);
                continue;
            }
            if (c == ':' && p >= 4 && SameNoCase(in_ + p - 4, "news:", 5) && NewsLinkEnd(p + 1)) {
                p = WriteNewsLink(p - 4);
                if (p >= n_) break;
                at_[p] = out_.size();
                c = (unsigned char)in_[p];
                if (c == '\r') continue;
            }
            if (c == '@' && StartsAddress(p)) {
                p = WriteAddress(p);
                if (p >= n_) break;
                at_[p] = out_.size();
                c = (unsigned char)in_[p];
                if (c == '\r') continue;
            }
            if (IsQuoteChar(c) && !quote_ && level_ == 0 && OnlyQuotePrefix(p)) StartQuoteLine(p);
            if (strings_ && c == '"' && !quote_) {
                if (string_) {
                    if (level_ > 0) --level_;
                    out_.push_back('"');
                    Escape(Top(), true);
                    string_ = false;
                    ++lineBytes_;
                    continue;
                }
                Push(Colour{EMLS_CLR_STRING, EMLS_CLR_STRINGBG, 0});
                Escape(Colour{EMLS_CLR_STRING, EMLS_CLR_STRINGBG, EMLS_STYLE_SET}, false);
                string_ = true;
            }
            if (c == '/' && p >= 7 && SameNoCase(in_ + p - 7, "https://", 8)) {
                p = WriteLink(p - 7, 8, IsHttpLinkChar, true);
                if (p >= n_) break;
                at_[p] = out_.size();
                c = (unsigned char)in_[p];
                if (c == '\r') continue;
            }
            if (c == '/' && p >= 6 && in_[p - 1] == '/' &&
                (SameNoCase(in_ + p - 6, "http://", 7) || SameNoCase(in_ + p - 6, "file://", 7))) {
                p = WriteLink(p - 6, 7, IsHttpLinkChar, true);
                if (p >= n_) break;
                at_[p] = out_.size();
                c = (unsigned char)in_[p];
                if (c == '\r') continue;
            }
            if (c == '/' && p >= 5 && SameNoCase(in_ + p - 5, "ftp://", 6)) {
                p = WriteLink(p - 5, 6, IsFtpLinkChar, false);
                if (p >= n_) break;
                at_[p] = out_.size();
                c = (unsigned char)in_[p];
                if (c == '\r') continue;
            }
            if (c == '\n') {
                EndLine(p);
            } else {
                ++lineBytes_;
            }
            if (c == '\t') out_.append(8, ' ');
            else out_.push_back((char)c);
        }
        out_.push_back(' ');
        return std::move(out_);
    }

  private:
    const Colour &Top() const { return stack_[level_]; }
    // The LF at p: an empty line gets its space, a quotation line ends before the LF.
    void EndLine(size_t p) {
        if (lineBytes_ == 0) out_.push_back(' ');
        lineBytes_ = 0;
        lineStart_ = p + 1;
        if (quote_) {
            if (level_ > 0) --level_;
            Escape(Top(), true);
            quote_ = false;
        }
    }
    bool UuencodedLineAt(size_t p) const {
        size_t e = p;
        while (e < n_ && in_[e] != '\n') ++e;
        if (e > p && in_[e - 1] == '\r') --e;
        return IsUuencodedLine(in_ + p, e - p);
    }
    // Where the Message-ID of a news link that starts at s ends, or 0 when no Message-ID
    // stands there: "<" left "@" right ">", or left "@" right without the brackets (a final
    // full stop is then left outside).
    size_t NewsLinkEnd(size_t s) const {
        bool bracket = s < n_ && in_[s] == '<';
        size_t e = bracket ? s + 1 : s, at = 0;
        for (; e < n_ && e - s < 250; ++e) {
            unsigned char c = (unsigned char)in_[e];
            if (c == '@' && !at) at = e;
            else if (c == '[' || c == ']') continue;  // a literal host part
            else if (!IsMessageIdChar(c)) break;
        }
        if (!bracket)
            while (e > s && (in_[e - 1] == '.' || in_[e - 1] == '?')) --e;
        size_t first = bracket ? s + 1 : s;
        if (!at || at == first || at + 1 >= e) return 0;
        if (bracket) return e < n_ && in_[e] == '>' ? e + 1 : 0;
        return e;
    }
    // The news link whose "news:" starts at s (the "news" already written); returns the offset
    // after it.
    size_t WriteNewsLink(size_t s) {
        size_t e = NewsLinkEnd(s + 5);
        out_.resize(at_[s]);
        Escape(Colour{EMLS_CLR_URL, EMLS_CLR_URLBG, EMLS_STYLE_SET | EMLS_STYLE_LINK | EMLS_STYLE_UNDERSCORE}, false);
        Copy(s, e);
        Escape(Top(), true);
        lineBytes_ += e - (s + 4);
        return e;
    }
    void Push(Colour c) {
        if (level_ < 1) ++level_;
        stack_[level_] = c;
    }
    void Escape(Colour c, bool restore) {
        char e[EMLS_ESCAPE_SIZE] = {0, (char)c.fore, (char)c.back, (char)(restore ? (c.style | EMLS_STYLE_SET) : c.style), 0};
        out_.append(e, sizeof e);
    }
    // Writes input bytes [from, to) unchanged (they hold no CR, tab or escape), noting where
    // each one went.
    void Copy(size_t from, size_t to) {
        for (size_t q = from; q < to; ++q) {
            at_[q] = out_.size();
            out_.push_back(in_[q]);
        }
    }

    bool StartsAddress(size_t p) const {
        if (p <= lineStart_ || p + 1 >= n_) return false;
        unsigned char before = (unsigned char)in_[p - 1];
        return IsAddressChar(before) && before != '$' && IsAddressChar((unsigned char)in_[p + 1]);
    }
    // The address around the "@" at p, in its colours; returns the offset after it.
    size_t WriteAddress(size_t p) {
        size_t s = p, e = p + 1;
        while (s > lineStart_ && IsAddressChar((unsigned char)in_[s - 1])) --s;
        while (e < n_ && IsAddressChar((unsigned char)in_[e])) ++e;
        out_.resize(at_[s]);
        Escape(Colour{EMLS_CLR_MAIL, EMLS_CLR_MAILBG, EMLS_STYLE_SET | EMLS_STYLE_LINK}, false);
        Copy(s, e);
        Escape(Top(), true);
        lineBytes_ += e - p;
        return e;
    }
    // The link starting at input offset s with a scheme prefix of the given length (written up
    // to its last byte); returns the offset after it. Links with a scheme of http, https and
    // file leave outside the punctuation of the sentence around them: a final full stop, comma,
    // semicolon, colon or apostrophe, and a closing parenthesis or bracket without its opening
    // one inside the link ("(see http://a.b/c)").
    size_t WriteLink(size_t s, size_t prefix, bool (*linkChar)(unsigned char), bool dropFinalStops) {
        size_t prefixEnd = s + prefix;
        size_t e = s;
        int parens = 0, brackets = 0;
        while (e < n_ && linkChar((unsigned char)in_[e])) {
            char c = in_[e];
            if (dropFinalStops && ((c == ')' && parens == 0) || (c == ']' && brackets == 0))) break;
            parens += c == '(' ? 1 : c == ')' ? -1 : 0;
            brackets += c == '[' ? 1 : c == ']' ? -1 : 0;
            ++e;
        }
        if (dropFinalStops)
            while (e > prefixEnd && in_[e - 1] && strchr(".,;:'", in_[e - 1])) --e;
        out_.resize(at_[s]);
        Escape(Colour{EMLS_CLR_URL, EMLS_CLR_URLBG, EMLS_STYLE_SET | EMLS_STYLE_LINK | EMLS_STYLE_UNDERSCORE}, false);
        Copy(s, e);
        Escape(Top(), true);
        lineBytes_ += e - (prefixEnd - 1);  // from the byte that triggered the link
        return e;
    }

    bool OnlyQuotePrefix(size_t p) const {
        for (size_t q = lineStart_; q < p; ++q) {
            unsigned char b = (unsigned char)in_[q];
            if (b != '\n' && b != '\r' && b != ' ' && !IsQuoteChar(b)) return false;
        }
        return true;
    }
    void StartQuoteLine(size_t p) {
        out_.resize(at_[lineStart_]);
        Push(Colour{EMLS_CLR_QUOTE, EMLS_CLR_QUOTEBG, 0});
        Escape(Colour{EMLS_CLR_QUOTE, EMLS_CLR_QUOTEBG, EMLS_STYLE_SET}, false);
        for (size_t q = lineStart_; q < p; ++q) {
            at_[q] = out_.size();
            if (in_[q] != '\r') out_.push_back(in_[q]);
        }
        at_[p] = out_.size();
        quote_ = true;
    }

    const char *in_;
    size_t n_;
    bool strings_;
    std::vector<size_t> at_;  // per input byte: where its output starts
    std::string out_;
    Colour stack_[2];
    int level_ = 0;
    size_t lineStart_ = 0;
    size_t lineBytes_ = 0;
    bool quote_ = false;
    bool string_ = false;
    bool uuLine_ = false;  // the current line is a line of uuencoded data
};

}  // namespace

std::string MarkupEmlsBytes(const char *text, size_t length, bool quotedStrings) {
    return Markup(text, length, quotedStrings).Run();
}

extern "C" void MarkupEmlsText(EmlsInfo *info, PCHAR *text, ULONG *length, ULONG *capacity) {
    std::string out = MarkupEmlsBytes(*text, *length, info && info->quotedStrings != 0);
    if (out.size() + 1 > *capacity) {
        // The marked-up text is longer than the buffer: grow it rather than cut the text. Without
        // the memory the text stays as it was imported (drawn without colours, nothing lost).
        ULONG want = (ULONG)(out.size() + out.size() / 4 + 1);
        PCHAR bigger = (PCHAR)realloc(*text, want);
        if (!bigger) return;
        *text = bigger;
        *capacity = want;
    }
    memcpy(*text, out.data(), out.size());
    *length = (ULONG)out.size();
}
