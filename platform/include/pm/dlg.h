/* The dialog manager of our OS/2 stand-in: binary dialog templates, modal and modeless dialogs,
 * the default dialog procedure, dialog-item helpers. The resource compiler (tools/rc) writes
 * templates in exactly the layout below; the dialog manager reads them from resources
 * (DosGetResource with RT_DIALOG) or from memory (WinCreateDlg). */
#ifndef PM_DLG_H
#define PM_DLG_H

#include "win.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Binary dialog template -------------------------------------------------------------
 *
 * One contiguous block of little-endian bytes, packed on 2-byte boundaries (no other padding):
 *
 *   DLGTEMPLATE header (14 bytes), then the items (DLGTITEM, 30 bytes each) in pre-order: the
 *   dialog's own frame first, then its children, each child followed at once by its own
 *   children (a group box's controls are normally siblings, not children). cChildren counts
 *   the DIRECT children of an item. Then, anywhere after the items (the compiler puts them at
 *   the end, in item order), the strings, presentation parameters and control data the items
 *   point to by offset. Every offset is a byte offset from the start of the DLGTEMPLATE.
 *
 *   Class:  cchClassName == 0  -> offClassName holds a predefined class number, the low 16
 *                                 bits of a WC_* value below (WC_FRAME -> 1, WC_BUTTON -> 3...);
 *           cchClassName  > 0  -> offClassName points to cchClassName bytes of a registered
 *                                 class name (a terminating zero follows but is not counted).
 *   Text:   cchText bytes at offText in the process code page (a zero follows, not counted);
 *           cchText == 0 means no text (offText is then ignored).
 *   Style:  the window style, WS_* in the high word, class style bits (BS_*, SS_*, ES_*, FS_*)
 *           in the low word. WS_VISIBLE is honoured as given (the compiler sets it for items
 *           unless NOT WS_VISIBLE was written).
 *   Coordinates: x, y, cx, cy in DIALOG UNITS, origin bottom-left of the parent, y up. One
 *           horizontal unit is 1/4 of the dialog font's average character width, one vertical
 *           unit 1/8 of its height (maximum baseline extent). The dialog's own x, y are relative
 *           to its parent window (normally the desktop); FS_SCREENALIGN/FS_MOUSEALIGN are
 *           ignored and the dialog is placed where its x, y say.
 *   Id:     the window id (WinWindowFromID); DID_OK = 1, DID_CANCEL = 2.
 *   Presentation parameters: offPresParams == 0xFFFF for none, else the offset of a PRESPARAMS
 *           block (win.h): ULONG cb (bytes of the PARAM entries that follow), then entries
 *           {ULONG id; ULONG cb; BYTE ab[cb]}. The dialog font is PP_FONTNAMESIZE on the dialog
 *           item, e.g. "8.Helv" with its terminating zero counted in cb; without it the dialog
 *           uses the system default font "8.Helv".
 *   Control data: offCtlData == 0xFFFF for none, else the offset of the control data, whose
 *           first USHORT is its own length in bytes (counting that USHORT). For a WC_FRAME item
 *           it is a FRAMECDATA (win.h): the FCF_* flags the frame gets (FCF_TITLEBAR,
 *           FCF_SYSMENU, FCF_DLGBORDER, ...), exactly as WinCreateWindow takes for WC_FRAME.
 *           For other classes it is passed as the pCtlData of WinCreateWindow.
 *
 * The dialog manager creates the first item with WinCreateWindow (normally a WC_FRAME with
 * FS_DLGBORDER), subclasses nothing, and gives it the dialog procedure as its window procedure;
 * then creates the children in template order (so the order of items is also the z-order,
 * first item on top, and the Tab order). iItemFocus is the index (0 = the dialog item itself)
 * of the item to get the focus first, or 0xFFFF for "the first WS_TABSTOP item".
 *
 * Finding a template: WinLoadDlg/WinDlgBox ask the resource loader (platform/res) with
 *   APIRET DosGetResource(HMODULE hmod, ULONG idType, ULONG idName, PVOID *ppb);
 * for RT_DIALOG and the dialog id; NO_ERROR and *ppb pointing at the DLGTEMPLATE (which stays
 * valid for the life of the process; DosFreeResource is then a no-op) or an error code for a
 * missing id. Accelerator tables are found the same way with RT_ACCELTABLE (ACCELTABLE in
 * win.h). hmod 0 means the library's own compiled resources. */

#pragma pack(push, 2)
typedef struct _DLGTITEM {
    USHORT fsItemStatus;  /* 0 */
    USHORT cChildren;     /* number of direct children following in pre-order */
    USHORT cchClassName;  /* 0: predefined class number in offClassName */
    USHORT offClassName;
    USHORT cchText;
    USHORT offText;
    ULONG flStyle;
    SHORT x;
    SHORT y;
    SHORT cx;
    SHORT cy;
    USHORT id;
    USHORT offPresParams; /* 0xFFFF: none */
    USHORT offCtlData;    /* 0xFFFF: none */
} DLGTITEM, *PDLGTITEM;

typedef struct _DLGTEMPLATE {
    USHORT cbTemplate;       /* bytes of the whole template, strings and data included */
    USHORT type;             /* 0 */
    USHORT codepage;         /* code page of the texts, normally 850 */
    USHORT offadlgti;        /* offset of the first DLGTITEM: 14 */
    USHORT fsTemplateStatus; /* 1 */
    USHORT iItemFocus;       /* item index to focus first, 0xFFFF: first tab stop */
    USHORT coffPresParams;   /* 0 */
    DLGTITEM adlgti[1];
} DLGTEMPLATE, *PDLGTEMPLATE;
#pragma pack(pop)

#define DLGT_NOITEM 0xFFFF

#ifdef __cplusplus
static_assert(sizeof(DLGTITEM) == 30, "DLGTITEM is 30 bytes");
static_assert(offsetof(DLGTEMPLATE, adlgti) == 14, "the first item follows the 14-byte header");
#endif

/* Predefined window classes. As class names they are these small numbers cast to a pointer
 * (as in PM); in a template only the low 16 bits are stored. */
#define WC_FRAME ((PSZ)(uintptr_t)0xffff0001UL)
#define WC_COMBOBOX ((PSZ)(uintptr_t)0xffff0002UL)
#define WC_BUTTON ((PSZ)(uintptr_t)0xffff0003UL)
#define WC_MENU ((PSZ)(uintptr_t)0xffff0004UL)
#define WC_STATIC ((PSZ)(uintptr_t)0xffff0005UL)
#define WC_ENTRYFIELD ((PSZ)(uintptr_t)0xffff0006UL)
#define WC_LISTBOX ((PSZ)(uintptr_t)0xffff0007UL)
#define WC_SCROLLBAR ((PSZ)(uintptr_t)0xffff0008UL)
#define WC_TITLEBAR ((PSZ)(uintptr_t)0xffff0009UL)
#define WC_MLE ((PSZ)(uintptr_t)0xffff000AUL)
#define WC_SPINBUTTON ((PSZ)(uintptr_t)0xffff0020UL)
#define WC_CONTAINER ((PSZ)(uintptr_t)0xffff0025UL)
#define WC_SLIDER ((PSZ)(uintptr_t)0xffff0026UL)
#define WC_VALUESET ((PSZ)(uintptr_t)0xffff0027UL)
#define WC_NOTEBOOK ((PSZ)(uintptr_t)0xffff0028UL)

/* Resource types (DosGetResource). */
#define RT_POINTER 1
#define RT_BITMAP 2
#define RT_MENU 3
#define RT_DIALOG 4
#define RT_STRING 5
#define RT_FONTDIR 6
#define RT_FONT 7
#define RT_ACCELTABLE 8
#define RT_RCDATA 9
#define RT_MESSAGE 10
#define RT_DLGINCLUDE 11
#define RT_HELPTABLE 18
#define RT_HELPSUBTABLE 19

/* ---- The basic controls every dialog needs (static text, push button, entry field) -------
 * PM's style bits and messages; the full standard controls come with their own header. */



/* Title bar. */
#define TBM_SETHILITE 0x01e3
#define TBM_QUERYHILITE 0x01e4

/* ---- Dialog manager --------------------------------------------------------------------- */

/* Window words of a dialog (byte offsets, as QWL_USER): QWL_USER is free for the dialog
 * procedure (window data), as in PM. */

/* Loads template idDlg of module hmod (0: the library's own resources) and creates the dialog
 * hidden or visible as its template says, sends WM_INITDLG (mp1 = focus window, mp2 =
 * pCreateParams) and returns the dialog frame; 0 when the template does not exist or the
 * creation failed. */
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
/* The same from a template in memory. */
HWND WinCreateDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, PDLGTEMPLATE pdlgt,
                  PVOID pCreateParams);
/* Runs a dialog modally: shows it, disables its owner (the owner's frame) while it runs,
 * dispatches messages (and the messages sent to the thread) until WinDismissDlg, and returns
 * the result given to WinDismissDlg. The dialog is hidden, not destroyed. DID_ERROR on a bad
 * handle. */
ULONG WinProcessDlg(HWND hwndDlg);
/* WinLoadDlg + WinProcessDlg + WinDestroyWindow. DID_ERROR when the template is missing. */
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
/* Ends the modal loop of hwndDlg with usResult (or hides a modeless dialog). */
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
/* Default dialog procedure: Tab/Backtab move among WS_TABSTOP items, arrows within a
 * WS_GROUP, Enter presses the default push button (BS_DEFAULT), Esc sends WM_COMMAND
 * DID_CANCEL, Alt+letter or a letter matches the mnemonic (~ in the item's text); WM_COMMAND
 * and WM_CLOSE dismiss the dialog (WM_COMMAND with the command as result, WM_CLOSE with
 * DID_CANCEL). */
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
LONG WinQueryDlgItemTextLength(HWND hwndDlg, ULONG idItem);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, SHORT *pResult, BOOL fSigned);
BOOL WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue, BOOL fSigned);
/* Next (or previous) WS_TABSTOP item / item of the same WS_GROUP after hwnd. */
#define EDI_FIRSTTABITEM 0
#define EDI_LASTTABITEM 1
#define EDI_NEXTTABITEM 2
#define EDI_PREVTABITEM 3
#define EDI_FIRSTGROUPITEM 4
#define EDI_LASTGROUPITEM 5
#define EDI_NEXTGROUPITEM 6
#define EDI_PREVGROUPITEM 7
HWND WinEnumDlgItem(HWND hwndDlg, HWND hwnd, ULONG code);
/* Dialog units <-> window coordinates, by the dialog's font. */
BOOL WinMapDlgPoints(HWND hwndDlg, PPOINTL prgwptl, ULONG cwpt, BOOL fCalcWindowCoords);

/* Dialog codes (WM_QUERYDLGCODE). */
#define DLGC_ENTRYFIELD 0x0001
#define DLGC_BUTTON 0x0002
#define DLGC_RADIOBUTTON 0x0004
#define DLGC_STATIC 0x0008
#define DLGC_DEFAULT 0x0010
#define DLGC_PUSHBUTTON 0x0020
#define DLGC_CHECKBOX 0x0040
#define DLGC_SCROLLBAR 0x0080
#define DLGC_MENU 0x0100
#define DLGC_TABONCLICK 0x0200
#define DLGC_MLE 0x0400

#ifdef __cplusplus
}
#endif

#endif
