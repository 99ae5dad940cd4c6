/* The notebook control (WC_NOTEBOOK) of our OS/2 stand-in: styles, BKM_ messages with their
 * attribute words, and the BKN_ notifications. Page ids are non-zero 32-bit numbers; page data
 * is pointer-sized (owners keep a record's address there). */
#ifndef PM_NOTEBOOK_H
#define PM_NOTEBOOK_H

#include "win.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Styles (low word of the window style). */
#define BKS_BACKPAGESBR 0x00000001UL
#define BKS_BACKPAGESBL 0x00000002UL
#define BKS_BACKPAGESTR 0x00000004UL
#define BKS_BACKPAGESTL 0x00000008UL
#define BKS_MAJORTABRIGHT 0x00000010UL
#define BKS_MAJORTABLEFT 0x00000020UL
#define BKS_MAJORTABTOP 0x00000040UL
#define BKS_MAJORTABBOTTOM 0x00000080UL
#define BKS_SQUARETABS 0x00000000UL
#define BKS_ROUNDEDTABS 0x00000100UL
#define BKS_POLYGONTABS 0x00000200UL
#define BKS_SOLIDBIND 0x00000000UL
#define BKS_SPIRALBIND 0x00000400UL
#define BKS_TABBEDDIALOG 0x00000800UL
#define BKS_STATUSTEXTLEFT 0x00000000UL
#define BKS_STATUSTEXTRIGHT 0x00001000UL
#define BKS_STATUSTEXTCENTER 0x00002000UL
#define BKS_TABTEXTLEFT 0x00000000UL
#define BKS_TABTEXTRIGHT 0x00004000UL
#define BKS_TABTEXTCENTER 0x00008000UL

/* Messages. */
#define BKM_CALCPAGERECT 0x0353        /* mp1 = PRECTL, mp2 = TRUE: notebook -> page rect */
#define BKM_DELETEPAGE 0x0354          /* mp1 = page id, mp2 = BKA_SINGLE/BKA_TAB/BKA_ALL */
#define BKM_INSERTPAGE 0x0355          /* mp1 = reference page id, mp2 = (BKA_ style, BKA_ order) */
#define BKM_INVALIDATETABS 0x0356
#define BKM_TURNTOPAGE 0x0357          /* mp1 = page id */
#define BKM_QUERYPAGECOUNT 0x0358      /* mp1 = page id (0: from the first), mp2 = BKA_END/MAJOR/MINOR */
#define BKM_QUERYPAGEID 0x0359         /* mp1 = page id, mp2 = (BKA_ order, BKA_MAJOR/MINOR filter) */
#define BKM_QUERYPAGEDATA 0x035a       /* mp1 = page id */
#define BKM_QUERYPAGEWINDOWHWND 0x035b /* mp1 = page id */
#define BKM_QUERYTABBITMAP 0x035c
#define BKM_QUERYTABTEXT 0x035d        /* mp1 = page id, mp2 = PBOOKTEXT */
#define BKM_SETDIMENSIONS 0x035e       /* mp1 = (cx, cy), mp2 = BKA_MAJORTAB/MINORTAB/PAGEBUTTON */
#define BKM_SETPAGEDATA 0x035f         /* mp1 = page id, mp2 = data */
#define BKM_SETPAGEWINDOWHWND 0x0360   /* mp1 = page id, mp2 = window */
#define BKM_SETSTATUSLINETEXT 0x0361   /* mp1 = page id, mp2 = PSZ */
#define BKM_SETTABBITMAP 0x0362
#define BKM_SETTABTEXT 0x0363          /* mp1 = page id, mp2 = PSZ */
#define BKM_SETNOTEBOOKCOLORS 0x0364   /* mp1 = colour, mp2 = BKA_*COLOR* region */
#define BKM_QUERYPAGESTYLE 0x0365
#define BKM_QUERYSTATUSLINETEXT 0x0366 /* mp1 = page id, mp2 = PBOOKTEXT */

/* Page styles (BKM_INSERTPAGE, low half of mp2). */
#define BKA_STATUSTEXTON 0x0001
#define BKA_MAJOR 0x0040
#define BKA_MINOR 0x0080
#define BKA_AUTOPAGESIZE 0x0100
/* Page order and query codes (BKM_INSERTPAGE high half of mp2, BKM_QUERYPAGEID low half). */
#define BKA_LAST 0x0002
#define BKA_FIRST 0x0004
#define BKA_NEXT 0x0008
#define BKA_PREV 0x0010
#define BKA_TOP 0x0020
/* BKM_QUERYPAGECOUNT. */
#define BKA_END 0x0200
/* BKM_DELETEPAGE. */
#define BKA_SINGLE 0x0001
#define BKA_TAB 0x0002
#define BKA_ALL 0x0004
/* BKM_SETDIMENSIONS. */
#define BKA_MAJORTAB 0x0001
#define BKA_MINORTAB 0x0002
#define BKA_PAGEBUTTON 0x0100
/* BKM_SETNOTEBOOKCOLORS regions: ...INDEX takes a colour index, the others an RGB value. */
#define BKA_BACKGROUNDPAGECOLORINDEX 0x0001
#define BKA_BACKGROUNDPAGECOLOR 0x0002
#define BKA_BACKGROUNDMAJORCOLORINDEX 0x0003
#define BKA_BACKGROUNDMAJORCOLOR 0x0004
#define BKA_BACKGROUNDMINORCOLORINDEX 0x0005
#define BKA_BACKGROUNDMINORCOLOR 0x0006
#define BKA_FOREGROUNDMAJORCOLORINDEX 0x0007
#define BKA_FOREGROUNDMAJORCOLOR 0x0008
#define BKA_FOREGROUNDMINORCOLORINDEX 0x0009
#define BKA_FOREGROUNDMINORCOLOR 0x000a

/* BKM_QUERYTABTEXT / BKM_QUERYSTATUSLINETEXT: the text is copied into pString (at most
 * textLen bytes with the zero); the result is the text's length. */
typedef struct _BOOKTEXT {
    PSZ pString;
    ULONG textLen;
} BOOKTEXT, *PBOOKTEXT;

/* BKM_QUERYPAGEWINDOWHWND for a page id that does not exist. */
#define BOOKERR_INVALID_PARAMETERS (-1L)

/* Notifications: WM_CONTROL to the owner, mp1 = (id, code). */
#define BKN_PAGESELECTED 130        /* mp2 = PPAGESELECTNOTIFY, after the turn */
#define BKN_NEWPAGESIZE 131
#define BKN_HELP 132                /* mp2 = the top page's id */
#define BKN_PAGEDELETED 133         /* mp2 = PDELETENOTIFY */
#define BKN_PAGESELECTEDPENDING 134 /* mp2 = PPAGESELECTNOTIFY; clear ulPageIdNew to refuse */

typedef struct _PAGESELECTNOTIFY {
    HWND hwndBook;
    ULONG ulPageIdCur;
    ULONG ulPageIdNew;
} PAGESELECTNOTIFY, *PPAGESELECTNOTIFY;

typedef struct _DELETENOTIFY {
    HWND hwndBook;
    HWND hwndPage;
    MPARAM ulAppPageData;
    HBITMAP hbmTab;
} DELETENOTIFY, *PDELETENOTIFY;

#ifdef __cplusplus
}
#endif

#endif
