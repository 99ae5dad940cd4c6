// GpiQueryCharStringPosAt: where each character of a string starts when drawn at a point with
// the PS's current font (the advances GpiCharStringAt uses), and where the string ends. The
// further bytes of a UTF-8 character, and of a shaped cluster, start where it ends (they have no
// width). The positions follow the text's order, also where right-to-left text is drawn in
// another: they measure it.
#include "gpiimpl.h"

extern "C" {

BOOL GpiQueryCharStringPosAt(HPS hps, PPOINTL start, ULONG options, LONG count, PCCH s, PLONG increments,
                             PPOINTL positions) {
    using namespace pmgpi;
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !start || count < 0 || (count > 0 && (!s || !positions)) || (options && !increments)) return FALSE;
    auto f = CurrentFont(*ps);
    TextLayout layout;
    LayOutText(*f, TextCp(*ps), reinterpret_cast<const unsigned char *>(s), count, layout);
    const std::vector<CharGlyph> &gl = layout.chars;
    LONG x = start->x;
    for (LONG i = 0; i < count; i++) {
        positions[i] = {x, start->y};
        x += (options && increments) ? increments[i] : gl[size_t(i)].advance;
    }
    if (count > 0) positions[count] = {x, start->y};
    return TRUE;
}

}  // extern "C"
