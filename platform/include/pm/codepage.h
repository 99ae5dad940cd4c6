/* Text between code pages: WinCpTranslateString; the clusters of a text in a code page. The
 * process code page is DosQueryCp's (kernel.h): 1208, UTF-8, unless QUILLET_CODEPAGE names a
 * single-byte one such as 850 or 1252. The characters themselves: pm/win.h. */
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

/* Clusters: a character with what is drawn together with it (combining marks, joiners and the
 * characters they join, variation selectors, emoji modifiers, a pair of regional indicators, an
 * Indic conjunct); the cursor steps over whole clusters. In a single-byte code page a cluster is
 * one character; idcp 0 is the process code page, the country (idcc) is not used.
 * WinQueryClusterSize gives the bytes of the cluster at pch within cb bytes (0 when cb is 0);
 * WinPrevCluster the start of the cluster before psz (pszStart when psz is at or before it). */
ULONG WinQueryClusterSize(ULONG idcp, const CHAR *pch, ULONG cb);
PSZ WinPrevCluster(HAB hab, ULONG idcp, ULONG idcc, PCSZ pszStart, PCSZ psz);
/* The longest start of the text, at most cbMax bytes, that ends on a cluster boundary: where a
 * text cut to fit (and followed by "...") may end. */
ULONG WinClusterBoundary(ULONG idcp, PCSZ psz, ULONG cbMax);

#ifdef __cplusplus
}
#endif

#endif
