/* Font helpers shared by the settings and the windows. */
#ifndef QUILLET_FONTHELP_H
#define QUILLET_FONTHELP_H

#include <pm/win.h>

#include "profile/settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills a font-attributes record for the face at the point size. */
void BuildFontAttrs(const char *face, ULONG pointSize, FATTRS *out);
/* The font presentation parameter for a setting: "10.Helv", then ".Outline", ".Strikeout" and
 * ".Underscore" as the attributes ask, in that order. Returns the text's length. */
ULONG BuildFontPresParam(const FontSetting *font, char *out, ULONG size);
BOOL SetFontPresParam(HWND hwnd, const FontSetting *font);
/* The colour index of an RGB value in the window's presentation space. */
LONG QueryColorIndex(HWND hwnd, ULONG rgb);
/* Colours and font of a multi-line edit control or of the EMLS viewer. */
#define EMLS_CLASS_NAME "Quillet/2 EMLS Class"
void SetEditorColors(HWND hwnd, ULONG foreground, ULONG background);
void SetEditorFont(HWND hwnd, const FontSetting *font);

#ifdef __cplusplus
}
#endif

#endif
