// Font-attribute records for the faces the settings name. Every face of our display is an
// outline font (fontconfig and FreeType scale them), so the record asks for the outline face;
// there are no device bitmap fonts whose match number could be taken instead.
#include "profile/fonthelp.h"

#include <cstring>

extern "C" void BuildFontAttrs(const char *face, ULONG /*pointSize*/, FATTRS *out) {
    FATTRS attrs;
    std::memset(&attrs, 0, sizeof attrs);
    attrs.usRecordLength = sizeof(FATTRS);
    std::strncpy(attrs.szFacename, face, FACESIZE - 1);
    attrs.fsFontUse = FATTR_FONTUSE_OUTLINE;
    attrs.usCodePage = 850;
    attrs.lMaxBaselineExt = 8;
    *out = attrs;
}
