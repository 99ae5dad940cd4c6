// Font-attribute records for the faces the settings name. Every face of our display is an
// outline font (fontconfig and FreeType scale them), so the record asks for the outline face;
// there are no device bitmap fonts whose match number could be taken instead.
#include "profile/fonthelp.h"

#include <pm/gpi.h>
#include <pm/mle.h>

#include <cstdio>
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

extern "C" ULONG BuildFontPresParam(const FontSetting *font, char *out, ULONG size) {
    int len = std::snprintf(out, size, "%u.%.*s%s%s%s", (unsigned)font->pointSize, (int)sizeof font->face,
                            font->face, (font->attributes & 0x08) ? ".Outline" : "",
                            (font->attributes & 0x10) ? ".Strikeout" : "", (font->attributes & 0x02) ? ".Underscore" : "");
    if (len < 0) return 0;
    return (ULONG)len < size ? (ULONG)len : size - 1;
}

extern "C" BOOL SetFontPresParam(HWND hwnd, const FontSetting *font) {
    char text[160];
    ULONG len = BuildFontPresParam(font, text, sizeof text);
    return WinSetPresParam(hwnd, PP_FONTNAMESIZE, len + 1, text);
}

extern "C" LONG QueryColorIndex(HWND hwnd, ULONG rgb) {
    HPS hps = WinGetPS(hwnd);
    LONG index = GpiQueryColorIndex(hps, 0, (LONG)rgb);
    WinReleasePS(hps);
    return index;
}

// The EMLS viewer answers the editor's messages itself, with RGB values.
static bool IsEmlsViewer(HWND hwnd) {
    char name[64] = "";
    WinQueryClassName(hwnd, sizeof name, name);
    return std::strcmp(name, EMLS_CLASS_NAME) == 0;
}

extern "C" void SetEditorColors(HWND hwnd, ULONG foreground, ULONG background) {
    LONG fore = (LONG)foreground, back = (LONG)background;
    if (!IsEmlsViewer(hwnd)) {
        fore = QueryColorIndex(hwnd, foreground);
        back = QueryColorIndex(hwnd, background);
    }
    WinSendMsg(hwnd, MLM_SETTEXTCOLOR, MPFROMLONG(fore), 0);
    WinSendMsg(hwnd, MLM_SETBACKCOLOR, MPFROMLONG(back), 0);
}

extern "C" void SetEditorFont(HWND hwnd, const FontSetting *font) {
    FATTRS attrs = font->fattrs;
    WinSendMsg(hwnd, MLM_SETFONT, MPFROMP(&attrs), 0);
    if (IsEmlsViewer(hwnd)) SetFontPresParam(hwnd, font);
}
