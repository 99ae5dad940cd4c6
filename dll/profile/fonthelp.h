/* Font helpers shared by the settings and the windows. */
#ifndef QUILLET_FONTHELP_H
#define QUILLET_FONTHELP_H

#include <pm/os2def.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fills a font-attributes record for the face at the point size. */
void BuildFontAttrs(const char *face, ULONG pointSize, FATTRS *out);

#ifdef __cplusplus
}
#endif

#endif
