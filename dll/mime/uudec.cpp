/* Uuencode decoding of one line. Characters missing from a short line count as zero (the
 * line is never read past its end); "end" finishes the attachment. */
#include "mime/decoders.h"

#include <string.h>

#include <bit>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

/* Sixteen characters (four groups) give twelve bytes: each character's six bits, then each pair
 * joined into twelve bits and each pair of those into a group's 24 bits, whose bytes are put
 * in order. Returns the number of characters taken (a multiple of 16). */
__attribute__((target("ssse3"))) static size_t DecodeBlocks(const char *in, size_t chars, CHAR *out)
{
    const __m128i flip = _mm_set1_epi8(0x20), low6 = _mm_set1_epi8(0x3F);
    const __m128i pairs = _mm_set1_epi32(0x01400140); /* a * 64 + b, c * 64 + d */
    const __m128i quads = _mm_set1_epi32(0x00011000); /* ab * 4096 + cd */
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    size_t done = 0;
    for (; done + 16 <= chars; done += 16) {
        __m128i x = _mm_loadu_si128((const __m128i *)(in + done));
        x = _mm_and_si128(_mm_xor_si128(x, flip), low6);
        x = _mm_madd_epi16(_mm_maddubs_epi16(x, pairs), quads);
        x = _mm_shuffle_epi8(x, order);
        alignas(16) CHAR bytes[16];
        _mm_store_si128((__m128i *)bytes, x);
        memcpy(out + done / 4 * 3, bytes, 12);
    }
    return done;
}

static bool HaveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

void UudecodeLine(MimeState *state, const char *line, CHAR *out, LONG *length)
{
    *length = 0;
    if (strncmp(line, "end", 3) == 0) {
        MimeFinishAttachment(state);
        return;
    }
    size_t len = strlen(line);
    if (len == 0)
        return;
    LONG want = (line[0] - 32) & 63;
    LONG n = 0;
    size_t pos = 1;
    auto value = [&](size_t i) -> int { return i < len ? ((line[i] - 32) & 63) : 0; };
#if defined(__x86_64__) || defined(__i386__)
    /* whole blocks of four groups that the line holds and the count wants */
    if (HaveSsse3()) {
        size_t chars = (size_t)(want / 12) * 16;
        if (chars > len - 1)
            chars = (len - 1) / 16 * 16;
        size_t done = DecodeBlocks(line + 1, chars, out);
        n = (LONG)(done / 4 * 3);
        want -= n;
        pos += done;
    }
#endif
    /* Whole groups inside the line first, four characters at a time as one word: (ch - 32) & 63
     * is (ch ^ 32) & 63, which no byte carries into its neighbour. Then the last group with its
     * bounds checked. */
    while (want >= 3 && pos + 3 < len) {
        uint32_t w;
        memcpy(&w, line + pos, 4);
        w = (w ^ 0x20202020u) & 0x3F3F3F3Fu;
        if constexpr (std::endian::native == std::endian::big)
            w = __builtin_bswap32(w);
        uint32_t v = (w & 0x3F) << 18 | (w >> 8 & 0x3F) << 12 | (w >> 16 & 0x3F) << 6 | w >> 24;
        out[n] = (CHAR)(v >> 16);
        out[n + 1] = (CHAR)(v >> 8);
        out[n + 2] = (CHAR)v;
        n += 3;
        want -= 3;
        pos += 4;
    }
    while (want > 0) {
        int a = value(pos), b = value(pos + 1), c = value(pos + 2), d = value(pos + 3);
        out[n++] = (CHAR)(((a << 2) | (b >> 4)) & 255);
        if (want >= 2)
            out[n++] = (CHAR)(((b << 4) | (c >> 2)) & 255);
        if (want >= 3)
            out[n++] = (CHAR)(((c << 6) | d) & 255);
        want -= 3;
        pos += 4;
    }
    *length = n;
}
