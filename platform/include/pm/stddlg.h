/* The standard file and font dialogs of our OS/2 stand-in (our own dialogs, in PM's
 * vocabulary). Both run modally on the calling thread and answer the scripted user: the file
 * dialog is dialog DID_FILE_DIALOG (or the custom template's id), the font dialog
 * DID_FONT_DIALOG, so a test can fill their fields and press their buttons. */
#ifndef PM_STDDLG_H
#define PM_STDDLG_H

#include "gpi.h"
#include "win.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef CCHMAXPATH
#define CCHMAXPATH 260
#endif
typedef PSZ *PAPSZ;
typedef PAPSZ *PPAPSZ;

/* ---- File dialog -------------------------------------------------------------------------- */

#define FDS_CENTER 0x00000001UL
#define FDS_CUSTOM 0x00000002UL
#define FDS_FILTERUNION 0x00000004UL
#define FDS_HELPBUTTON 0x00000008UL
#define FDS_APPLYBUTTON 0x00000010UL
#define FDS_PRELOAD_VOLINFO 0x00000020UL
#define FDS_MODELESS 0x00000040UL
#define FDS_INCLUDE_EAS 0x00000080UL
#define FDS_OPEN_DIALOG 0x00000100UL
#define FDS_SAVEAS_DIALOG 0x00000200UL
#define FDS_MULTIPLESEL 0x00000400UL
#define FDS_ENABLEFILELB 0x00000800UL

/* lSRC. */
#define FDS_SUCCESSFUL 0
#define FDS_ERR_DEALLOCATE_MEMORY 1
#define FDS_ERR_FILTER_TRUNC 2
#define FDS_ERR_INVALID_DIALOG 3
#define FDS_ERR_INVALID_DRIVE 4
#define FDS_ERR_INVALID_FILTER 5
#define FDS_ERR_INVALID_PATHFILE 6
#define FDS_ERR_OUT_OF_MEMORY 7
#define FDS_ERR_PATH_TOO_LONG 8
#define FDS_ERR_TOO_MANY_FILE_TYPES 9
#define FDS_ERR_INVALID_VERSION 10
#define FDS_ERR_INVALID_CUSTOM_HANDLE 11
#define FDS_ERR_DIALOG_LOAD_ERROR 12
#define FDS_ERR_DRIVE_ERROR 13

/* Messages to the dialog procedure (a hook calls WinDefFileDlgProc for the rest). */
#define FDM_FILTER (WM_USER + 40)   /* mp1 = PSZ file name, mp2 = PSZ type: TRUE lists the file */
#define FDM_VALIDATE (WM_USER + 41) /* mp1 = PSZ full name, mp2 = (FDS_EF*, 0): TRUE accepts it */
#define FDM_ERROR (WM_USER + 42)    /* mp1 = (error id): 0 shows our box, else the button to act on */
#define FDS_EFSELECTION 0
#define FDS_LBSELECTION 1

/* Control ids of the dialog (a custom template uses the same). */
#define DID_FILE_DIALOG 256
#define DID_FILENAME_TXT 257
#define DID_FILENAME_ED 258
#define DID_DRIVE_TXT 259
#define DID_DRIVE_CB 260
#define DID_FILTER_TXT 261
#define DID_FILTER_CB 262
#define DID_DIRECTORY_TXT 263
#define DID_DIRECTORY_LB 264
#define DID_FILES_TXT 265
#define DID_FILES_LB 266
#define DID_HELP_PB 267
#define DID_APPLY_PB 268
#define DID_OK_PB DID_OK
#define DID_CANCEL_PB DID_CANCEL

typedef struct _FILEDLG {
    ULONG cbSize;
    ULONG fl;             /* FDS_* */
    ULONG_PTR ulUser;     /* the caller's, e.g. a record's address */
    LONG lReturn;         /* DID_OK or DID_CANCEL */
    LONG lSRC;            /* FDS_SUCCESSFUL or FDS_ERR_* */
    PSZ pszTitle;
    PSZ pszOKButton;
    PFNWP pfnDlgProc;     /* a hook: the dialog procedure, calling WinDefFileDlgProc */
    PSZ pszIType;
    PAPSZ papszITypeList;
    PSZ pszIDrive;
    PAPSZ papszIDriveList;
    HMODULE hMod;         /* FDS_CUSTOM: the template's module (0: the library) */
    CHAR szFullFile[CCHMAXPATH]; /* in: start directory and name or wildcard pattern; out: the choice */
    PAPSZ papszFQFile;    /* FDS_MULTIPLESEL: the chosen names (WinFreeFileDlgList) */
    ULONG ulFQFCount;
    USHORT usDlgId;       /* FDS_CUSTOM: the template's id */
    SHORT x;
    SHORT y;
    SHORT sEAType;
} FILEDLG, *PFILEDLG;

/* Runs the dialog (modally unless FDS_MODELESS). Returns the dialog window (non-zero) when it
 * ran, 0 when it could not be made (lSRC says why). The dialog's QWL_USER word holds the
 * PFILEDLG. File names on disk are UTF-8; the lists show them in the code page; the names
 * returned are the names on disk. */
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);
MRESULT WinDefFileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinFreeFileDlgList(PAPSZ papszFQFile);

/* ---- Font dialog -------------------------------------------------------------------------- */

#define FNTS_CENTER 0x00000001UL
#define FNTS_CUSTOM 0x00000002UL
#define FNTS_OWNERDRAWPREVIEW 0x00000004UL
#define FNTS_HELPBUTTON 0x00000008UL
#define FNTS_APPLYBUTTON 0x00000010UL
#define FNTS_RESETBUTTON 0x00000020UL
#define FNTS_MODELESS 0x00000040UL
#define FNTS_INITFROMFATTRS 0x00000080UL
#define FNTS_BITMAPONLY 0x00000100UL
#define FNTS_VECTORONLY 0x00000200UL
#define FNTS_FIXEDWIDTHONLY 0x00000400UL
#define FNTS_PROPORTIONALONLY 0x00000800UL
#define FNTS_NOSYNTHESIZEDFONTS 0x00001000UL

/* flType / flStyle. */
#define FTYPE_ITALIC 0x0001
#define FTYPE_ITALIC_DONT_CARE 0x0002
#define FTYPE_OBLIQUE 0x0004
#define FTYPE_OBLIQUE_DONT_CARE 0x0008
#define FTYPE_BOLD 0x0010
#define FTYPE_BOLD_DONT_CARE 0x0020

#define FNTS_SUCCESSFUL 0
#define FNTS_ERR_INVALID_DIALOG 3
#define FNTS_ERR_ALLOC_SHARED_MEM 4
#define FNTS_ERR_INVALID_PARM 5
#define FNTS_ERR_OUT_OF_MEMORY 7
#define FNTS_ERR_INVALID_VERSION 10
#define FNTS_ERR_DIALOG_LOAD_ERROR 12

#define DID_FONT_DIALOG 300
#define DID_NAME 301        /* family list */
#define DID_STYLE 302       /* style list */
#define DID_DISPLAY_FILTER 303
#define DID_PRINTER_FILTER 304
#define DID_SIZE 305        /* size entry */
#define DID_SIZE_LIST 306
#define DID_SAMPLE 307
#define DID_OUTLINE 308
#define DID_UNDERSCORE 309
#define DID_STRIKEOUT 310
#define DID_HELP_BUTTON 311
#define DID_APPLY_BUTTON 312
#define DID_RESET_BUTTON 313
#define DID_OK_BUTTON DID_OK
#define DID_CANCEL_BUTTON DID_CANCEL

typedef struct _FONTDLG {
    ULONG cbSize;
    HPS hpsScreen;
    HPS hpsPrinter;
    PSZ pszTitle;
    PSZ pszPreview;       /* the sample text (null: "abcdABCD") */
    PSZ pszPtSizeList;    /* "8 10 12" (null: our list) */
    PFNWP pfnDlgProc;
    PSZ pszFamilyname;    /* in/out, usFamilyBufLen bytes */
    FIXED fxPointSize;    /* in/out */
    ULONG fl;             /* FNTS_* */
    ULONG flFlags;
    ULONG flType;         /* out: FTYPE_* of the chosen style */
    ULONG flTypeMask;
    ULONG flStyle;        /* in/out: FATTR_SEL_* emphasis (underscore, strikeout, outline) */
    ULONG flStyleMask;
    LONG clrFore;
    LONG clrBack;
    ULONG_PTR ulUser;
    LONG lReturn;
    LONG lSRC;
    LONG lEmHeight;
    LONG lXHeight;
    LONG lExternalLeading;
    HMODULE hMod;
    FATTRS fAttrs;        /* in (FNTS_INITFROMFATTRS) / out */
    SHORT sNominalPointSize;
    USHORT usWeight;
    USHORT usWidth;
    SHORT x;
    SHORT y;
    USHORT usDlgId;
    USHORT usFamilyBufLen;
    USHORT usReserved;
} FONTDLG, *PFONTDLG;

HWND WinFontDlg(HWND hwndParent, HWND hwndOwner, PFONTDLG pfntd);
MRESULT WinDefFontDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#ifdef __cplusplus
}
#endif

#endif
