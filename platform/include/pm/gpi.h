/* Graphics services of our OS/2 stand-in: device contexts, presentation spaces, colour, mixes,
 * patterns, lines, boxes, areas, regions and clipping, fonts and text, bitmaps, and the window
 * drawing helpers (WinDrawText, WinDrawBorder, WinFillRect, WinDrawBitmap, WinDrawPointer).
 * Coordinates are PM's: origin bottom-left, y up, one unit one pixel. */
#ifndef PM_GPI_H
#define PM_GPI_H

#include "os2def.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef LHANDLE HDC;
typedef LHANDLE HRGN;
typedef const CHAR *PCCH;
typedef LONG FIXED;
typedef LONG COLOR;
#define MAKEFIXED(i, f) ((FIXED)(((LONG)(i) << 16) | (USHORT)(f)))
#define FIXEDINT(fx) ((SHORT)((fx) >> 16))

typedef struct _SIZEL {
    LONG cx;
    LONG cy;
} SIZEL, *PSIZEL;

typedef struct _SIZEF {
    FIXED cx;
    FIXED cy;
} SIZEF, *PSIZEF;

typedef struct _POINTS {
    SHORT x;
    SHORT y;
} POINTS;

/* Results of drawing calls. */
#define GPI_ERROR 0L
#define GPI_OK 1L
#define GPI_HITS 2L
#define GPI_ALTERROR (-1L)

/* ---- Device contexts and presentation spaces ---------------------------------------------- */

#define OD_QUEUED 2L
#define OD_DIRECT 5L
#define OD_INFO 6L
#define OD_METAFILE 7L
#define OD_MEMORY 8L

typedef PSZ *PDEVOPENDATA;
typedef struct _DEVOPENSTRUC {
    PSZ pszLogAddress;
    PSZ pszDriverName;
    PVOID pdriv;
    PSZ pszDataType;
    PSZ pszComment;
    PSZ pszQueueProcName;
    PSZ pszQueueProcParams;
    PSZ pszSpoolerParams;
    PSZ pszNetworkParams;
} DEVOPENSTRUC, *PDEVOPENSTRUC;

HDC DevOpenDC(HAB hab, LONG lType, PCSZ pszToken, LONG lCount, PDEVOPENDATA pdopData, HDC hdcComp);
HDC DevCloseDC(HDC hdc); /* NULLHANDLE on success, the DC on failure */

#define CAPS_FAMILY 0L
#define CAPS_IO_CAPS 1L
#define CAPS_TECHNOLOGY 2L
#define CAPS_DRIVER_VERSION 3L
#define CAPS_HEIGHT 4L
#define CAPS_WIDTH 5L
#define CAPS_HEIGHT_IN_CHARACTERS 6L
#define CAPS_WIDTH_IN_CHARACTERS 7L
#define CAPS_VERTICAL_RESOLUTION 8L
#define CAPS_HORIZONTAL_RESOLUTION 9L
#define CAPS_CHAR_HEIGHT 10L
#define CAPS_CHAR_WIDTH 11L
#define CAPS_SMALL_CHAR_HEIGHT 12L
#define CAPS_SMALL_CHAR_WIDTH 13L
#define CAPS_COLORS 14L
#define CAPS_COLOR_PLANES 15L
#define CAPS_COLOR_BITCOUNT 16L
#define CAPS_COLOR_TABLE_SUPPORT 17L
#define CAPS_MOUSE_BUTTONS 18L
#define CAPS_FOREGROUND_MIX_SUPPORT 19L
#define CAPS_BACKGROUND_MIX_SUPPORT 20L
#define CAPS_BITMAP_FORMATS 23L
#define CAPS_RASTER_CAPS 24L
#define CAPS_PHYS_COLORS 33L
#define CAPS_COLOR_INDEX 34L
#define CAPS_HORIZONTAL_FONT_RES 37L
#define CAPS_VERTICAL_FONT_RES 38L
#define CAPS_CURRENT 40L /* one past the last item we answer */

#define CAPS_TECH_RASTER_DISPLAY 2L
#define CAPS_TECH_RASTER_PRINTER 3L

BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray);

/* GpiCreatePS options. */
#define PU_ARBITRARY 0x0004L
#define PU_PELS 0x0008L
#define PU_LOMETRIC 0x000CL
#define PU_HIMETRIC 0x0010L
#define PU_LOENGLISH 0x0014L
#define PU_HIENGLISH 0x0018L
#define PU_TWIPS 0x001CL
#define GPIF_DEFAULT 0L
#define GPIF_LONG 0x0100L
#define GPIT_NORMAL 0L
#define GPIT_MICRO 0x1000L
#define GPIA_NOASSOC 0L
#define GPIA_ASSOC 0x4000L

HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL psizlSize, ULONG flOptions);
BOOL GpiDestroyPS(HPS hps);
BOOL GpiAssociate(HPS hps, HDC hdc);
HDC GpiQueryDevice(HPS hps);
BOOL GpiQueryPS(HPS hps, PSIZEL psizlSize); /* returns the options the PS was made with */
/* Selects a bitmap into a memory PS; returns the previously selected one (0 for none),
 * HBM_ERROR on failure. A bitmap can be selected into one PS at a time. */
#define HBM_ERROR ((HBITMAP)0xFFFFFFFFu)
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm);
BOOL GpiErase(HPS hps);
/* Saves and restores the drawing attributes (colours, mixes, pattern, line type, font, code
 * page, current position). GpiRestorePS takes -1 for the last save, or an absolute id. */
LONG GpiSavePS(HPS hps);
BOOL GpiRestorePS(HPS hps, LONG lPSid);
BOOL GpiResetPS(HPS hps, ULONG flOptions);
#define GRES_ATTRS 0x0001L
#define GRES_SEGMENTS 0x0002L
#define GRES_ALL 0x0004L

/* ---- Colour ---------------------------------------------------------------------------- */

#define CLR_FALSE (-5L)
#define CLR_TRUE (-4L)
#define CLR_ERROR (-255L)
#define CLR_DEFAULT (-3L)
#define CLR_WHITE (-2L)
#define CLR_BLACK (-1L)
#define CLR_BACKGROUND 0L
#define CLR_BLUE 1L
#define CLR_RED 2L
#define CLR_PINK 3L
#define CLR_GREEN 4L
#define CLR_CYAN 5L
#define CLR_YELLOW 6L
#define CLR_NEUTRAL 7L
#define CLR_DARKGRAY 8L
#define CLR_DARKBLUE 9L
#define CLR_DARKRED 10L
#define CLR_DARKPINK 11L
#define CLR_DARKGREEN 12L
#define CLR_DARKCYAN 13L
#define CLR_BROWN 14L
#define CLR_PALEGRAY 15L
#define CLR_NOINDEX (-254L)

/* System colours: indices below the CLR_ values that every PS understands, in index and in RGB
 * mode. Their RGB values come from one table kept by GPI (the window system's
 * WinQuerySysColor reads it). */
#ifndef SYSCLR_WINDOW
#define SYSCLR_SHADOWHILITEBGND (-50L)
#define SYSCLR_SHADOWHILITEFGND (-49L)
#define SYSCLR_SHADOWTEXT (-48L)
#define SYSCLR_ENTRYFIELD (-47L)
#define SYSCLR_MENUDISABLEDTEXT (-46L)
#define SYSCLR_MENUHILITE (-45L)
#define SYSCLR_MENUHILITEBGND (-44L)
#define SYSCLR_PAGEBACKGROUND (-43L)
#define SYSCLR_FIELDBACKGROUND (-42L)
#define SYSCLR_BUTTONLIGHT (-41L)
#define SYSCLR_BUTTONMIDDLE (-40L)
#define SYSCLR_BUTTONDARK (-39L)
#define SYSCLR_BUTTONDEFAULT (-38L)
#define SYSCLR_TITLEBOTTOM (-37L)
#define SYSCLR_SHADOW (-36L)
#define SYSCLR_ICONTEXT (-35L)
#define SYSCLR_DIALOGBACKGROUND (-34L)
#define SYSCLR_HILITEFOREGROUND (-33L)
#define SYSCLR_HILITEBACKGROUND (-32L)
#define SYSCLR_INACTIVETITLETEXTBGND (-31L)
#define SYSCLR_ACTIVETITLETEXTBGND (-30L)
#define SYSCLR_INACTIVETITLETEXT (-29L)
#define SYSCLR_ACTIVETITLETEXT (-28L)
#define SYSCLR_OUTPUTTEXT (-27L)
#define SYSCLR_WINDOWSTATICTEXT (-26L)
#define SYSCLR_SCROLLBAR (-25L)
#define SYSCLR_BACKGROUND (-24L)
#define SYSCLR_ACTIVETITLE (-23L)
#define SYSCLR_INACTIVETITLE (-22L)
#define SYSCLR_MENU (-21L)
#define SYSCLR_WINDOW (-20L)
#define SYSCLR_WINDOWFRAME (-19L)
#define SYSCLR_MENUTEXT (-18L)
#define SYSCLR_WINDOWTEXT (-17L)
#define SYSCLR_TITLETEXT (-16L)
#define SYSCLR_ACTIVEBORDER (-15L)
#define SYSCLR_INACTIVEBORDER (-14L)
#define SYSCLR_APPWORKSPACE (-13L)
#define SYSCLR_HELPBACKGROUND (-12L)
#define SYSCLR_HELPTEXT (-11L)
#define SYSCLR_HELPHILITE (-10L)
#define SYSCLR_CSYSCOLORS 41L
#endif


/* Logical colour tables. */
#define LCOL_RESET 0x0001L
#define LCOL_REALIZABLE 0x0002L
#define LCOL_PURECOLOR 0x0004L
#define LCOL_OVERRIDE_DEFAULT_COLORS 0x0008L
#define LCOLF_DEFAULT 0L
#define LCOLF_INDRGB 1L
#define LCOLF_CONSECRGB 2L
#define LCOLF_RGB 3L
#define LCOLF_PALETTE 4L
#define LCOLOPT_REALIZED 0x0001L
#define LCOLOPT_INDEX 0x0002L
#define QCD_LCT_FORMAT 0L
#define QCD_LCT_LOINDEX 1L
#define QCD_LCT_HIINDEX 2L
#define QCD_LCT_OPTIONS 3L

BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                            const LONG *alTable);
/* Index of the colour nearest rgb (in RGB mode: rgb itself). */
LONG GpiQueryColorIndex(HPS hps, ULONG flOptions, LONG lRgbColor);
/* RGB of a colour index (in RGB mode: the value itself); CLR_ERROR-like -1 when unknown. */
LONG GpiQueryRGBColor(HPS hps, ULONG flOptions, LONG lColor);
/* alArray[0] format, [1] lowest index, [2] highest index, [3] options. */
BOOL GpiQueryColorData(HPS hps, LONG lCount, PLONG alArray);
LONG GpiQueryLogColorTable(HPS hps, ULONG flOptions, LONG lStart, LONG lCount, PLONG alArray);

BOOL GpiSetColor(HPS hps, LONG lColor);
LONG GpiQueryColor(HPS hps);
BOOL GpiSetBackColor(HPS hps, LONG lColor);
LONG GpiQueryBackColor(HPS hps);

/* Mixes. */
#define FM_ERROR (-1L)
#define FM_DEFAULT 0L
#define FM_OR 1L
#define FM_OVERPAINT 2L
#define FM_XOR 4L
#define FM_LEAVEALONE 5L
#define FM_AND 6L
#define FM_SUBTRACT 7L
#define FM_MASKSRCNOT 8L
#define FM_ZERO 9L
#define FM_NOTMERGESRC 10L
#define FM_NOTXORSRC 11L
#define FM_INVERT 12L
#define FM_MERGESRCNOT 13L
#define FM_NOTCOPYSRC 14L
#define FM_MERGENOTSRC 15L
#define FM_NOTMASKSRC 16L
#define FM_ONE 17L
#define BM_ERROR (-1L)
#define BM_DEFAULT 0L
#define BM_OR 1L
#define BM_OVERPAINT 2L
#define BM_XOR 4L
#define BM_LEAVEALONE 5L

BOOL GpiSetMix(HPS hps, LONG lMixMode);
LONG GpiQueryMix(HPS hps);
BOOL GpiSetBackMix(HPS hps, LONG lMixMode);
LONG GpiQueryBackMix(HPS hps);

/* Patterns (8 x 8, aligned to the device so that neighbouring areas meet). */
#define PATSYM_ERROR (-1L)
#define PATSYM_DEFAULT 0L
#define PATSYM_DENSE1 1L
#define PATSYM_DENSE2 2L
#define PATSYM_DENSE3 3L
#define PATSYM_DENSE4 4L
#define PATSYM_DENSE5 5L
#define PATSYM_DENSE6 6L
#define PATSYM_DENSE7 7L
#define PATSYM_DENSE8 8L
#define PATSYM_VERT 9L
#define PATSYM_HORIZ 10L
#define PATSYM_DIAG1 11L
#define PATSYM_DIAG2 12L
#define PATSYM_DIAG3 13L
#define PATSYM_DIAG4 14L
#define PATSYM_NOSHADE 15L
#define PATSYM_SOLID 16L
#define PATSYM_HALFTONE 17L
#define PATSYM_HATCH 18L
#define PATSYM_DIAGHATCH 19L
#define PATSYM_BLANK 64L

BOOL GpiSetPattern(HPS hps, LONG lPatternSymbol);
LONG GpiQueryPattern(HPS hps);

/* ---- Lines, boxes, areas --------------------------------------------------------------- */

#define LINETYPE_ERROR (-1L)
#define LINETYPE_DEFAULT 0L
#define LINETYPE_DOT 1L
#define LINETYPE_SHORTDASH 2L
#define LINETYPE_DASHDOT 3L
#define LINETYPE_DOUBLEDOT 4L
#define LINETYPE_LONGDASH 5L
#define LINETYPE_DASHDOUBLEDOT 6L
#define LINETYPE_SOLID 7L
#define LINETYPE_INVISIBLE 8L
#define LINETYPE_ALTERNATE 9L
#define LINEWIDTH_DEFAULT 0L
#define LINEWIDTH_NORMAL 0x00010000L
#define LINEWIDTH_THICK 0x00020000L

BOOL GpiSetLineType(HPS hps, LONG lLineType);
LONG GpiQueryLineType(HPS hps);
/* Cosmetic line width in 16.16 multiples of one pel (LINEWIDTH_NORMAL is one pel). */
BOOL GpiSetLineWidth(HPS hps, FIXED fxLineWidth);

BOOL GpiMove(HPS hps, const POINTL *pptlPoint);
BOOL GpiSetCurrentPosition(HPS hps, const POINTL *pptlPoint);
BOOL GpiQueryCurrentPosition(HPS hps, PPOINTL pptlPoint);
/* Lines include both end pels; a line that continues from the previous one does not draw its
 * first pel again, so exclusive-or figures close cleanly. */
LONG GpiLine(HPS hps, const POINTL *pptlEndPoint);
LONG GpiPolyLine(HPS hps, LONG lCount, const POINTL *aptlPoints);
LONG GpiSetPel(HPS hps, const POINTL *pptlPoint);
LONG GpiQueryPel(HPS hps, const POINTL *pptlPoint); /* the pel's colour index (RGB in RGB mode) */

#define DRO_FILL 1L
#define DRO_OUTLINE 2L
#define DRO_OUTLINEFILL 3L
/* A box from the current position to pptlPoint, both corners included; lHRound and lVRound are
 * the full axes of the corner ellipses (0 for square corners). The current position stays. */
LONG GpiBox(HPS hps, LONG lControl, const POINTL *pptlPoint, LONG lHRound, LONG lVRound);

#define BA_NOBOUNDARY 0L
#define BA_BOUNDARY 0x0002L
#define BA_ALTERNATE 0L
#define BA_WINDING 0x0004L
#define BA_INCL 0L
#define BA_EXCL 0x0008L
/* Lines and boxes between these two calls make up closed figures that GpiEndArea fills with
 * the current pattern (and outlines with BA_BOUNDARY). */
BOOL GpiBeginArea(HPS hps, ULONG flOptions);
LONG GpiEndArea(HPS hps);

/* Paths: figures recorded between GpiBeginPath and GpiEndPath, then filled, outlined or turned
 * into a region. Only path id 1 exists. */
BOOL GpiBeginPath(HPS hps, LONG lPath);
BOOL GpiEndPath(HPS hps);
BOOL GpiCloseFigure(HPS hps);
#define FPATH_ALTERNATE 0L
#define FPATH_WINDING 0x0002L
#define FPATH_INCL 0L
#define FPATH_EXCL 0x0008L
LONG GpiFillPath(HPS hps, LONG lPath, LONG lOptions);
LONG GpiOutlinePath(HPS hps, LONG lPath, LONG lOptions);
HRGN GpiPathToRegion(HPS hps, LONG lPath, LONG lOptions);

/* ---- Regions and clipping -------------------------------------------------------------- */

#define HRGN_ERROR ((HRGN)0xFFFFFFFFu)
#define RGN_ERROR 0L
#define RGN_NULL 1L
#define RGN_RECT 2L
#define RGN_COMPLEX 3L
#define CRGN_OR 1L
#define CRGN_COPY 2L
#define CRGN_XOR 4L
#define CRGN_AND 6L
#define CRGN_DIFF 7L
#define PRGN_ERROR 0L
#define PRGN_OUTSIDE 1L
#define PRGN_INSIDE 2L

/* A region made of lCount rectangles (right and top exclusive), 0 for an empty region. The hps
 * is accepted and not needed: regions are in window (device) units. */
HRGN GpiCreateRegion(HPS hps, LONG lCount, const RECTL *arclRectangles);
BOOL GpiDestroyRegion(HPS hps, HRGN hrgn);
BOOL GpiSetRegion(HPS hps, HRGN hrgn, LONG lCount, const RECTL *arclRectangles);
LONG GpiCombineRegion(HPS hps, HRGN hrgnDest, HRGN hrgnSrc1, HRGN hrgnSrc2, LONG lMode);
BOOL GpiOffsetRegion(HPS hps, HRGN hrgn, const POINTL *pptlOffset);
LONG GpiQueryRegionBox(HPS hps, HRGN hrgn, PRECTL prclBound);
LONG GpiPtInRegion(HPS hps, HRGN hrgn, const POINTL *pptlPoint);
LONG GpiPaintRegion(HPS hps, HRGN hrgn); /* fills with the current pattern, colours and mix */
/* Makes hrgn the PS's clip region (the PS owns it until another is set; pass 0 to remove);
 * *phrgnOld receives the previous one, which goes back to the caller. */
LONG GpiSetClipRegion(HPS hps, HRGN hrgn, HRGN *phrgnOld);
HRGN GpiQueryClipRegion(HPS hps);
LONG GpiQueryClipBox(HPS hps, PRECTL prclBound);
/* Narrow the clip region by a rectangle (right and top exclusive). */
LONG GpiIntersectClipRectangle(HPS hps, const RECTL *prclRectangle);
LONG GpiExcludeClipRectangle(HPS hps, const RECTL *prclRectangle);
/* Clip to the last path (SCP_AND) or remove the clip path (SCP_RESET). */
#define SCP_ALTERNATE 0L
#define SCP_WINDING 0x0002L
#define SCP_AND 0x0004L
#define SCP_RESET 0L
#define SCP_INCL 0L
#define SCP_EXCL 0x0008L
BOOL GpiSetClipPath(HPS hps, LONG lPath, LONG lOptions);

/* ---- Fonts and text ------------------------------------------------------------------------ */

/* FATTRS fsSelection. */
#define FATTR_SEL_ITALIC 0x0001
#define FATTR_SEL_UNDERSCORE 0x0002
#define FATTR_SEL_OUTLINE 0x0008
#define FATTR_SEL_STRIKEOUT 0x0010
#define FATTR_SEL_BOLD 0x0020
#define FATTR_TYPE_FIXED 0x0002
#define FATTR_TYPE_KERNING 0x0004
#define FATTR_TYPE_ANTIALIASED 0x0010

#define LCID_ERROR (-1L)
#define LCID_DEFAULT 0L
#define FONT_DEFAULT 1L
#define FONT_MATCH 2L

typedef struct _STR8 {
    CHAR str8[8];
} STR8, *PSTR8;

typedef struct _PANOSE {
    BYTE bFamilyType, bSerifStyle, bWeight, bProportion, bContrast, bStrokeVariation, bArmStyle,
        bLetterform, bMidline, bXHeight;
    BYTE fbPassedISO, fbFailedISO;
} PANOSE;

/* FONTMETRICS fsDefn and fsType. */
#define FM_DEFN_OUTLINE 0x0001
#define FM_DEFN_IFI 0x0002
#define FM_DEFN_WIN 0x0004
#define FM_DEFN_GENERIC 0x8000
#define FM_TYPE_FIXED 0x0001
#define FM_TYPE_LICENSED 0x0002
#define FM_SEL_ITALIC 0x0001
#define FM_SEL_UNDERSCORE 0x0002
#define FM_SEL_NEGATIVE 0x0004
#define FM_SEL_OUTLINE 0x0008
#define FM_SEL_STRIKEOUT 0x0010
#define FM_SEL_BOLD 0x0020

typedef struct _FONTMETRICS {
    CHAR szFamilyname[FACESIZE];
    CHAR szFacename[FACESIZE];
    USHORT idRegistry;
    USHORT usCodePage;
    LONG lEmHeight;
    LONG lXHeight;
    LONG lMaxAscender;
    LONG lMaxDescender;
    LONG lLowerCaseAscent;
    LONG lLowerCaseDescent;
    LONG lInternalLeading;
    LONG lExternalLeading;
    LONG lAveCharWidth;
    LONG lMaxCharInc;
    LONG lEmInc;
    LONG lMaxBaselineExt;
    SHORT sCharSlope;
    SHORT sInlineDir;
    SHORT sCharRot;
    USHORT usWeightClass;
    USHORT usWidthClass;
    SHORT sXDeviceRes;
    SHORT sYDeviceRes;
    SHORT sFirstChar;
    SHORT sLastChar;
    SHORT sDefaultChar;
    SHORT sBreakChar;
    SHORT sNominalPointSize; /* decipoints */
    SHORT sMinimumPointSize;
    SHORT sMaximumPointSize;
    USHORT fsType;
    USHORT fsDefn;
    USHORT fsSelection;
    USHORT fsCapabilities;
    LONG lSubscriptXSize;
    LONG lSubscriptYSize;
    LONG lSubscriptXOffset;
    LONG lSubscriptYOffset;
    LONG lSuperscriptXSize;
    LONG lSuperscriptYSize;
    LONG lSuperscriptXOffset;
    LONG lSuperscriptYOffset;
    LONG lUnderscoreSize;
    LONG lUnderscorePosition;
    LONG lStrikeoutSize;
    LONG lStrikeoutPosition;
    SHORT sKerningPairs;
    SHORT sFamilyClass;
    LONG lMatch;
    LONG FamilyNameAtom;
    LONG FaceNameAtom;
    PANOSE panose;
} FONTMETRICS, *PFONTMETRICS;

/* Creates logical font lLcid (1 to 254) from the attributes; FONT_MATCH when a face was found
 * for the name, FONT_DEFAULT when the default face stands in, GPI_ERROR on bad arguments. */
LONG GpiCreateLogFont(HPS hps, const STR8 *pName, LONG lLcid, const FATTRS *pfat);
BOOL GpiDeleteSetId(HPS hps, LONG lLcid);
BOOL GpiSetCharSet(HPS hps, LONG llcid);
LONG GpiQueryCharSet(HPS hps);
/* Character box of outline fonts in world units (pels), 16.16. */
BOOL GpiSetCharBox(HPS hps, const SIZEF *psizfxBox);
BOOL GpiQueryCharBox(HPS hps, PSIZEF psizfxSize);
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics);
#define QF_PUBLIC 0x0001L
#define QF_PRIVATE 0x0002L
#define QF_NO_GENERIC 0x0004L
#define QF_NO_DEVICE 0x0008L
/* Lists the fonts of a face (all faces when pszFacename is null or empty). On return *plReqFonts
 * holds how many were copied; the result is how many were not. Every font is an outline font. */
LONG GpiQueryFonts(HPS hps, ULONG flOptions, PCSZ pszFacename, PLONG plReqFonts,
                   LONG lMetricsLength, PFONTMETRICS afmMetrics);
/* Code page of the PS's text bytes (0 = the process code page). */
BOOL GpiSetCp(HPS hps, USHORT usCodePage);
USHORT GpiQueryCp(HPS hps);

LONG GpiCharStringAt(HPS hps, const POINTL *pptlPoint, LONG lCount, PCCH pchString);
LONG GpiCharString(HPS hps, LONG lCount, PCCH pchString);

#define TXTBOX_TOPLEFT 0L
#define TXTBOX_BOTTOMLEFT 1L
#define TXTBOX_TOPRIGHT 2L
#define TXTBOX_BOTTOMRIGHT 3L
#define TXTBOX_CONCAT 4L
#define TXTBOX_COUNT 5L
/* The corners of the string's box relative to its start point, and its concatenation point. */
/* Start of each of the count characters drawn at start, and the end after them (count + 1
 * points); with options CHS_VECTOR the increments are taken from increments. */
#define CHS_VECTOR 0x0010L
BOOL GpiQueryCharStringPosAt(HPS hps, PPOINTL start, ULONG options, LONG count, PCCH s, PLONG increments,
                             PPOINTL positions);
BOOL GpiQueryTextBox(HPS hps, LONG lCount1, PCCH pchString, LONG lCount2, PPOINTL aptlPoints);
/* Advances of lCount characters from code lFirstChar, in the PS's font and code page. */
BOOL GpiQueryWidthTable(HPS hps, LONG lFirstChar, LONG lCount, PLONG alData);

/* ---- Bitmaps ----------------------------------------------------------------------------- */

#pragma pack(push, 1)
typedef struct _RGB {
    BYTE bBlue;
    BYTE bGreen;
    BYTE bRed;
} RGB;
typedef struct _RGB2 {
    BYTE bBlue;
    BYTE bGreen;
    BYTE bRed;
    BYTE fcOptions;
} RGB2, *PRGB2;
#pragma pack(pop)

/* Information header, version 1 (12 bytes) and version 2 (up to 64 bytes); both as they appear in
 * bitmap files. */
#pragma pack(push, 2)
typedef struct _BITMAPINFOHEADER {
    ULONG cbFix; /* 12 */
    USHORT cx;
    USHORT cy;
    USHORT cPlanes;
    USHORT cBitCount;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct _BITMAPINFOHEADER2 {
    ULONG cbFix; /* 16 to 64: only the fields inside cbFix are read */
    ULONG cx;
    ULONG cy;
    USHORT cPlanes;
    USHORT cBitCount;
    ULONG ulCompression;
    ULONG cbImage;
    ULONG cxResolution;
    ULONG cyResolution;
    ULONG cclrUsed;
    ULONG cclrImportant;
    USHORT usUnits;
    USHORT usReserved;
    USHORT usRecording;
    USHORT usRendering;
    ULONG cSize1;
    ULONG cSize2;
    ULONG ulColorEncoding;
    ULONG ulIdentifier;
} BITMAPINFOHEADER2, *PBITMAPINFOHEADER2;

/* An information header followed by its colour table (argbColor holds the first entry). */
typedef struct _BITMAPINFO2 {
    ULONG cbFix;
    ULONG cx;
    ULONG cy;
    USHORT cPlanes;
    USHORT cBitCount;
    ULONG ulCompression;
    ULONG cbImage;
    ULONG cxResolution;
    ULONG cyResolution;
    ULONG cclrUsed;
    ULONG cclrImportant;
    USHORT usUnits;
    USHORT usReserved;
    USHORT usRecording;
    USHORT usRendering;
    ULONG cSize1;
    ULONG cSize2;
    ULONG ulColorEncoding;
    ULONG ulIdentifier;
    RGB2 argbColor[1];
} BITMAPINFO2, *PBITMAPINFO2;
#pragma pack(pop)

#define BCA_UNCOMP 0L
#define BCA_HUFFMAN1D 3L
#define BCA_RLE4 2L
#define BCA_RLE8 1L
#define BCA_RLE24 4L

#define CBM_INIT 0x0004L
/* Creates a bitmap of the header's size and format, filled with the bits when CBM_INIT. */
HBITMAP GpiCreateBitmap(HPS hps, const BITMAPINFOHEADER2 *pbmpNew, ULONG flOptions,
                        const BYTE *pbInitData, const BITMAPINFO2 *pbmiInfoTable);
BOOL GpiDeleteBitmap(HBITMAP hbm);
BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData);
BOOL GpiQueryBitmapParameters(HBITMAP hbm, PBITMAPINFOHEADER pbmpData);
/* Reads lScans scan lines from lScanStart of the PS's selected bitmap in the format of
 * pbmi (1, 4, 8 or 24 bits per pel; rows padded to 32 bits, bottom row first) and fills its
 * colour table; returns the number of lines read, GPI_ALTERROR on error. */
LONG GpiQueryBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmi);
LONG GpiSetBitmapBits(HPS hps, LONG lScanStart, LONG lScans, const BYTE *pbBuffer,
                      const BITMAPINFO2 *pbmi);
/* Loads a bitmap resource (type RT_BITMAP) from a module; lWidth/lHeight 0 keep its size,
 * otherwise it is stretched. 0 when the id does not exist. */
HBITMAP GpiLoadBitmap(HPS hps, HMODULE hModule, ULONG idBitmap, LONG lWidth, LONG lHeight);

/* Raster operations (source S, destination D, pattern P). */
#define ROP_SRCCOPY 0x00CCL
#define ROP_SRCPAINT 0x00EEL
#define ROP_SRCAND 0x0088L
#define ROP_SRCINVERT 0x0066L
#define ROP_SRCERASE 0x0044L
#define ROP_NOTSRCCOPY 0x0033L
#define ROP_NOTSRCERASE 0x0011L
#define ROP_MERGECOPY 0x00C0L
#define ROP_MERGEPAINT 0x00BBL
#define ROP_PATCOPY 0x00F0L
#define ROP_PATPAINT 0x00FBL
#define ROP_PATINVERT 0x005AL
#define ROP_DSTINVERT 0x0055L
#define ROP_ZERO 0x0000L
#define ROP_ONE 0x00FFL
#define BBO_OR 0L
#define BBO_AND 1L
#define BBO_IGNORE 2L
#define BBO_PAL_COLORS 4L
#define BBO_NO_COLOR_INFO 8L

/* aptl: target lower-left and upper-right (upper-right excluded), source lower-left, and with
 * four points the source upper-right (excluded): the source is stretched to the target (nearest
 * pel). With three points the source has the target's size; two points serve ROPs that use no
 * source. A one-bit source keeps its own two colours. Returns GPI_OK, GPI_ERROR. */
LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, const POINTL *aptlPoints, LONG lRop,
               ULONG flOptions);
/* From a bitmap handle (need not be selected anywhere): aptl[0..1] target corners, both
 * included; aptl[2..3] source corners, upper-right excluded. */
LONG GpiWCBitBlt(HPS hpsTarget, HBITMAP hbmSource, LONG lCount, const POINTL *aptlPoints, LONG lRop,
                 ULONG flOptions);

/* ---- OS/2 bitmap files (our addition) -----------------------------------------------------
 * Bitmap files "BM", icons "IC"/"CI", pointers "PT"/"CP" and bitmap arrays "BA", with version 1
 * (12-byte) or version 2 (16 to 64-byte) information headers. Every size and offset is checked
 * against the file; a malformed file is refused with one of the BMF_ results. */
#define BMF_OK 0L
#define BMF_ERROR_OPEN 1L        /* the file cannot be opened or read */
#define BMF_ERROR_TYPE 2L        /* not one of the two-letter types above */
#define BMF_ERROR_TRUNCATED 3L   /* a header, colour table or the bits reach past the end */
#define BMF_ERROR_HEADER 4L      /* impossible header values (size, planes, bit count) */
#define BMF_ERROR_LOOP 5L        /* bitmap-array offsets that go backwards or repeat */
#define BMF_ERROR_UNSUPPORTED 6L /* compressed bits */
#define BMF_ERROR_MEMORY 7L
/* Reads a bitmap file (of an array: the version that suits the display best) into a new bitmap;
 * for icons and pointers the colour image (or the mask pair when there is none). */
HBITMAP PmReadBitmapFile(HPS hps, PCSZ pszFile, PLONG plResult);
/* Reads an icon or pointer file into a pointer (a plain bitmap file becomes an opaque icon). */
HPOINTER PmReadPointerFile(PCSZ pszFile, PLONG plResult);
/* Writes a bitmap as a "BM" file with a version 1 (ulVersion 1) or version 2 (2) header, in its
 * own bit count (1, 4, 8 or 24 bits per pel). */
LONG PmWriteBitmapFile(HBITMAP hbm, PCSZ pszFile, ULONG ulVersion);

/* ---- Resources: strings and pointers (RT_STRING, RT_POINTER; see res.h) ------------------- */

/* Copies string resource id (at most cchMax - 1 bytes and a zero) and returns its length; 0 when
 * the id does not exist. hmod 0: the library's own resources. */
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);
/* Loads pointer or icon resource idres; 0 when it does not exist. */
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);

/* ---- Window drawing helpers ---------------------------------------------------------------- */

#define DT_LEFT 0x0000
#define DT_QUERYEXTENT 0x0002
#define DT_UNDERSCORE 0x0010
#define DT_STRIKEOUT 0x0020
#define DT_TEXTATTRS 0x0040
#define DT_EXTERNALLEADING 0x0080
#define DT_CENTER 0x0100
#define DT_RIGHT 0x0200
#define DT_TOP 0x0000
#define DT_VCENTER 0x0400
#define DT_BOTTOM 0x0800
#define DT_HALFTONE 0x1000
#define DT_MNEMONIC 0x2000
#define DT_WORDBREAK 0x4000
#define DT_ERASERECT 0x8000
/* Draws text in a rectangle (right and top exclusive) and returns the number of characters
 * drawn; cchText -1 means a NUL-terminated text. DT_QUERYEXTENT draws nothing and sets prcl to
 * the extent the text would take. With DT_WORDBREAK only the words that fit on the first line
 * are drawn and counted. "~" marks the mnemonic with DT_MNEMONIC. */
LONG WinDrawText(HPS hps, LONG cchText, PCCH lpchText, PRECTL prcl, LONG clrFore, LONG clrBack,
                 ULONG flCmd);

#define DB_PATCOPY 0x0000
#define DB_PATINVERT 0x0001
#define DB_DESTINVERT 0x0002
#define DB_AREAMIXMODE 0x0003
#define DB_ROP 0x0007
#define DB_INTERIOR 0x0008
#define DB_AREAATTRS 0x0010
#define DB_STANDARD 0x0100
#define DB_DLGBORDER 0x0200
#define DB_RAISED 0x0400
#define DB_DEPRESSED 0x0800
/* A border cx pels wide left and right and cy pels high top and bottom inside prcl. */
BOOL WinDrawBorder(HPS hps, const RECTL *prcl, LONG cx, LONG cy, LONG clrFore, LONG clrBack,
                   ULONG flCmd);
BOOL WinFillRect(HPS hps, const RECTL *prcl, LONG lColor);
BOOL WinInvertRect(HPS hps, const RECTL *prcl);

#define DBM_NORMAL 0x0000
#define DBM_INVERT 0x0001
#define DBM_HALFTONE 0x0002
#define DBM_STRETCH 0x0004
#define DBM_IMAGEATTRS 0x0008
/* Draws the part prclSrc (0 for all) of a bitmap at pptlDst, or stretched into the rectangle
 * pptlDst points to (a RECTL) with DBM_STRETCH. One-bit bitmaps draw their 1 pels in clrFore
 * and their 0 pels in clrBack. */
BOOL WinDrawBitmap(HPS hpsDst, HBITMAP hbm, const RECTL *pwrcSrc, const POINTL *pptlDst,
                   LONG clrFore, LONG clrBack, ULONG fl);

/* Pointers and icons: an AND/XOR mask pair (bitmap of twice the height) and an optional colour
 * image. */
#define DP_NORMAL 0x0000
#define DP_HALFTONED 0x0001
#define DP_INVERTED 0x0002
#define DP_MINI 0x0004
BOOL WinDrawPointer(HPS hps, LONG x, LONG y, HPOINTER hptr, ULONG fs);

typedef struct _POINTERINFO {
    ULONG fPointer; /* TRUE pointer, FALSE icon */
    LONG xHotspot;
    LONG yHotspot;
    HBITMAP hbmPointer; /* the AND mask over the XOR mask, one bit per pel, twice the height */
    HBITMAP hbmColor;   /* 0 for a monochrome pointer */
    HBITMAP hbmMiniPointer;
    HBITMAP hbmMiniColor;
} POINTERINFO, *PPOINTERINFO;
HPOINTER WinCreatePointerIndirect(HWND hwndDesktop, const POINTERINFO *pptri);
BOOL WinQueryPointerInfo(HPOINTER hptr, PPOINTERINFO pptri);
/* Destroys a pointer made by WinCreatePointerIndirect or WinLoadPointer, with its bitmaps. */
BOOL WinDestroyPointer(HPOINTER hptr);

/* Our addition: releases the font and drawing caches kept for the life of the process. Call it
 * once, after the last window and presentation space are gone. */
void GpiReleaseStaticCaches(void);

#ifdef __cplusplus
}
#endif

#endif
