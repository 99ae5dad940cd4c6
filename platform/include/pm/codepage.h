/* Text between code pages: WinCpTranslateString. The process code page is DosQueryCp's
 * (kernel.h): 1208, UTF-8, unless QUILLET_CODEPAGE names a single-byte one such as 850 or 1252. */
#ifndef PM_CODEPAGE_H
#define PM_CODEPAGE_H

#include "os2def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Translates a NUL-terminated text from code page cpSrc into cpDst (0: the process code page;
 * 1208 is UTF-8, 367 US-ASCII, 819 and 912 to 920 ISO 8859-1 to -9, 919 -10, 921 -13, 923
 * -15, 65014 -14, 65016 -16, 1250 to 1258 the Windows code pages, 878 KOI8-R, 1168 KOI8-U,
 * others the IBM PC code pages). A byte without a character becomes U+FFFD (into UTF-8) or '?';
 * a character cpDst lacks becomes '?'. At most cchDestMax bytes with the NUL are written, cut at
 * a character boundary; FALSE when a code page is unknown or the text was cut. */
BOOL WinCpTranslateString(HAB hab, ULONG cpSrc, PCSZ pszSrc, ULONG cpDst, ULONG cchDestMax, PSZ pchDest);

#ifdef __cplusplus
}
#endif

#endif
