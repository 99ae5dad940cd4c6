// Conversions between the process code page and UTF-8 for the platform's edges (see
// codepage.h). Single-byte code pages are turned into a 256-entry table once per code page.
#include "codepage.h"

#include <iconv.h>

#include <pm/kernel.h>
#include <pm/codepage.h>

#include <cstring>


namespace pmcp {

// Falls back to 1208 when the query fails, fills in less than a whole ULONG, or gives a value
// outside 1 to 65535. The result is therefore never 0, which WinCpTranslateString needs when it
// replaces a 0 argument with it.
ULONG ProcessCodePage() {
    ULONG cp = 0, cb = 0;
    if (DosQueryCp(sizeof cp, &cp, &cb) == NO_ERROR && cb >= sizeof cp && cp > 0 && cp < 65536) return cp;
    return kUtf8CodePage;
}

// Builds the name without asking iconv whether it exists: an unlisted number such as 850 simply
// becomes "IBM850". A name iconv rejects shows up later, when iconv_open fails in Build and the
// table stays not known.
std::string IconvName(ULONG cp) {
    switch (cp) {
    case kUtf8CodePage: return "UTF-8";
    case 367: return "US-ASCII";
    case 819: return "ISO-8859-1";
    case 912: return "ISO-8859-2";
    case 913: return "ISO-8859-3";
    case 914: return "ISO-8859-4";
    case 915: return "ISO-8859-5";
    case 1089: return "ISO-8859-6";
    case 813: return "ISO-8859-7";
    case 916: return "ISO-8859-8";
    case 920: return "ISO-8859-9";
    case 919: return "ISO-8859-10";
    case 921: return "ISO-8859-13";
    case 65014: return "ISO-8859-14";
    case 923: return "ISO-8859-15";
    case 65016: return "ISO-8859-16";
    case 878: return "KOI8-R";
    case 1168: return "KOI8-U";
    case 1004: return "CP1252";
    default: break;
    }
    if (cp >= 1250 && cp <= 1258) return "CP" + std::to_string(cp);
    return "IBM" + std::to_string(cp);
}

// Sets the length to 1 before any test, so every failure return lets the caller step one byte and
// try again from the next. For E2 82 AC, c goes 0x2, 0x82, 0x20AC and the length becomes 3.
uint32_t DecodeUtf8(const unsigned char *s, size_t n, size_t *len) {
    *len = 1;
    unsigned char b = s[0];
    if (b < 0x80) return b;
    size_t need;
    uint32_t c, min;
    // C0 and C1 could only start overlong forms and F5 upwards would pass 0x10FFFF, so they are
    // refused here. min is the smallest code point that needs the chosen length.
    if (b >= 0xC2 && b <= 0xDF) need = 1, c = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) need = 2, c = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) need = 3, c = b & 0x07, min = 0x10000;
    else return kReplacementChar;
    if (n < need + 1) return kReplacementChar;
    for (size_t i = 1; i <= need; ++i) {
        if ((s[i] & 0xC0) != 0x80) return kReplacementChar;
        c = (c << 6) | (s[i] & 0x3F);
    }
    // The lead byte alone can't rule these out: E0 80 80 gives 0, below min 0x800, and F4 90 80 80
    // gives 0x110000.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacementChar;
    *len = need + 1;
    return c;
}

// Does not check c: a surrogate or a value above 0x10FFFF would be encoded as it stands, so
// callers must pass a valid code point.
void AppendUtf8(std::string &s, uint32_t c) {
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0, len = 0; i < text.size(); i += len) {
        uint32_t c = DecodeUtf8(s + i, text.size() - i, &len);
        // Length 1 marks a bad byte. A genuine U+FFFD in the text decodes with length 3 and is
        // copied like any other character.
        if (c == kReplacementChar && len == 1) AppendUtf8(out, c);
        else out.append(text.substr(i, len));
    }
    return out;
}

namespace {

// The characters of a single-byte code page (U+FFFD where a byte has none) and the way back.
struct SingleByteTable {
    uint32_t chars[256];
    std::map<uint32_t, unsigned char> bytes;
    // Stays false when iconv has no such code page; chars and bytes are then still filled for the
    // ASCII range.
    bool known = false;
};

// Fills t with the characters of code page cp.
void Build(SingleByteTable &t, ULONG cp) {
    // Naming the byte order keeps iconv from writing a byte order mark, which would be counted as
    // output, and fixes how the four bytes are joined below.
    iconv_t cd = iconv_open("UTF-32LE", IconvName(cp).c_str());
    t.known = cd != iconv_t(-1);
    for (int i = 0; i < 256; ++i) {
        t.chars[i] = i < 0x80 ? uint32_t(i) : kReplacementChar;
        if (cd == iconv_t(-1)) continue;
        char in = char(i);
        unsigned char out[8];
        char *pin = &in, *pout = reinterpret_cast<char *>(out);
        size_t nin = 1, nout = sizeof out;
        // Returns the converter to its initial state, so a failed or held-back byte can't affect
        // the next one. Only a byte that yields exactly one four-byte unit replaces the default
        // set above.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A letter may be held back for a combining mark that could follow (windows-1255 and
        // -1258): the flush gives it.
        if (iconv(cd, &pin, &nin, &pout, &nout) != size_t(-1) && iconv(cd, nullptr, nullptr, &pout, &nout) != size_t(-1) &&
            nout == sizeof out - 4)
            t.chars[i] = uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
    // Bytes below 0x20 and 0x7F are controls in every code page, whatever the table says.
    for (int i = 0; i < 0x20; ++i) t.chars[i] = uint32_t(i);
    t.chars[0x7F] = 0x7F;
    // Runs downwards so that the lowest byte wins when several share a character. U+FFFD is left
    // out, so looking it up in ByteOf gives -1.
    for (int i = 255; i >= 0; --i)
        if (t.chars[i] != kReplacementChar) t.bytes[t.chars[i]] = (unsigned char)i;
}

// The reference stays valid for the rest of the run. A code page that failed to open is cached
// too, so it is not tried again.
const SingleByteTable &SingleByteOf(ULONG cp) { return TableOf<SingleByteTable, Build>(cp); }

}  // namespace

bool Known(ULONG cp) { return IsUtf8(cp) || SingleByteOf(cp).known; }

uint32_t CharOf(ULONG cp, unsigned char byte) { return SingleByteOf(cp).chars[byte]; }

int ByteOf(ULONG cp, uint32_t c) {
    const SingleByteTable &t = SingleByteOf(cp);
    auto it = t.bytes.find(c);
    return it != t.bytes.end() ? it->second : -1;
}

std::string ToUtf8(std::string_view bytes, ULONG cp) {
    if (IsUtf8(cp)) return ValidUtf8(bytes);
    const SingleByteTable &t = SingleByteOf(cp);
    std::string out;
    out.reserve(bytes.size());
    // Without the cast, bytes from 0x80 up would be negative indexes where char is signed.
    for (char b : bytes) AppendUtf8(out, t.chars[(unsigned char)b]);
    return out;
}

std::string FromUtf8(std::string_view utf8, ULONG cp) {
    if (IsUtf8(cp)) return ValidUtf8(utf8);
    std::string out;
    const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
    for (size_t i = 0, len = 0; i < utf8.size(); i += len) {
        // An invalid byte decodes to U+FFFD, which has no entry in the table, so it too comes out
        // as '?'.
        int b = ByteOf(cp, DecodeUtf8(s + i, utf8.size() - i, &len));
        out += b >= 0 ? char(b) : '?';
    }
    return out;
}

}  // namespace pmcp

// The text in cpSrc into cpDst through UTF-8; see pm/codepage.h.
extern "C" BOOL WinCpTranslateString(HAB, ULONG cpSrc, PCSZ pszSrc, ULONG cpDst, ULONG cchDestMax, PSZ pchDest) {
    using namespace pmcp;
    if (!pszSrc || !pchDest || cchDestMax == 0) return FALSE;
    if (cpSrc == 0) cpSrc = ProcessCodePage();
    if (cpDst == 0) cpDst = ProcessCodePage();
    // The buffer is still left as an empty string on this failure, unlike the argument check
    // above, which writes nothing.
    if (!Known(cpSrc) || !Known(cpDst)) {
        pchDest[0] = 0;
        return FALSE;
    }
    std::string_view src(pszSrc);
    // Equal single-byte code pages are copied untouched, because a round trip would turn bytes
    // without a character into '?'.
    std::string out = cpSrc == cpDst && !IsUtf8(cpSrc) ? std::string(src) : FromUtf8(ToUtf8(src, cpSrc), cpDst);
    size_t n = out.size();
    bool whole = n < cchDestMax;
    if (!whole) {
        // Leaves room for the terminator. For UTF-8, out[n] is the first byte dropped, and n moves
        // back while that is a continuation byte. With 61 E2 82 AC and a buffer of 4, n goes 3, 2,
        // 1 and only 61 is kept.
        n = cchDestMax - 1;
        if (IsUtf8(cpDst))
            while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(pchDest, out.data(), n);
    pchDest[n] = 0;
    return whole ? TRUE : FALSE;
}
