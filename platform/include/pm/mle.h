/* The multi-line edit control (WC_MLE) of our OS/2 stand-in: styles, messages, notifications
 * and the records they carry. Text is 8-bit in the process code page; inside the control a line
 * ends with a single LF, and the import/export format decides how CR LF is translated. */
#ifndef PM_MLE_H
#define PM_MLE_H

#include "win.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An insertion point: a character offset into the text, -1 meaning "the cursor" where a
 * message allows it. */
typedef LONG IPT, *PIPT;

/* Styles (low word of the window style). */
#define MLS_WORDWRAP 0x00000001UL
#define MLS_BORDER 0x00000002UL
#define MLS_VSCROLL 0x00000004UL
#define MLS_HSCROLL 0x00000008UL
#define MLS_READONLY 0x00000010UL
#define MLS_IGNORETAB 0x00000020UL
#define MLS_DISABLEUNDO 0x00000040UL

/* The vertical scroll bar of an MLS_VSCROLL control is its child with this id; the
 * horizontal one has id 21. */
#define MLE_VSCROLL_ID 20
#define MLE_HSCROLL_ID 21

/* Messages. */
#define MLM_SETTEXTLIMIT 0x01b0      /* mp1 = limit in bytes (-1: none) */
#define MLM_QUERYTEXTLIMIT 0x01b1
#define MLM_SETFORMATRECT 0x01b2
#define MLM_QUERYFORMATRECT 0x01b3
#define MLM_SETWRAP 0x01b4           /* mp1 = BOOL */
#define MLM_QUERYWRAP 0x01b5
#define MLM_SETTABSTOP 0x01b6        /* mp1 = pixels between tab stops */
#define MLM_QUERYTABSTOP 0x01b7
#define MLM_SETREADONLY 0x01b8       /* mp1 = BOOL; returns the previous state */
#define MLM_QUERYREADONLY 0x01b9
#define MLM_QUERYCHANGED 0x01ba
#define MLM_SETCHANGED 0x01bb        /* mp1 = BOOL; returns the previous state */
#define MLM_QUERYLINECOUNT 0x01bc
#define MLM_CHARFROMLINE 0x01bd      /* mp1 = line (-1: the cursor's line); the line's first IPT */
#define MLM_LINEFROMCHAR 0x01be      /* mp1 = IPT (-1: the cursor); the line number */
#define MLM_QUERYLINELENGTH 0x01bf   /* mp1 = IPT of the line (-1: cursor); its length with LF */
#define MLM_QUERYTEXTLENGTH 0x01c0
#define MLM_FORMAT 0x01c1            /* mp1 = MLFIE_* */
#define MLM_SETIMPORTEXPORT 0x01c2   /* mp1 = buffer, mp2 = its size in bytes */
#define MLM_IMPORT 0x01c3            /* mp1 = PIPT (advanced), mp2 = bytes; returns bytes taken */
#define MLM_EXPORT 0x01c4            /* mp1 = PIPT (advanced), mp2 = PULONG count asked (reduced); returns bytes given */
#define MLM_DELETE 0x01c6            /* mp1 = IPT, mp2 = count; returns bytes deleted */
#define MLM_QUERYFORMATLINELENGTH 0x01c7
#define MLM_QUERYFORMATTEXTLENGTH 0x01c8 /* mp1 = IPT, mp2 = count: length in the current format */
#define MLM_INSERT 0x01c9            /* mp1 = PSZ, replaces the selection; returns bytes inserted */
#define MLM_SETSEL 0x01ca            /* mp1 = anchor, mp2 = cursor */
#define MLM_QUERYSEL 0x01cb          /* mp1 = MLFQS_* */
#define MLM_QUERYSELTEXT 0x01cc      /* mp1 = buffer (zero-terminated result); returns bytes */
#define MLM_QUERYUNDO 0x01cd
#define MLM_UNDO 0x01ce
#define MLM_RESETUNDO 0x01cf
#define MLM_QUERYFONT 0x01d0         /* mp1 = PFATTRS */
#define MLM_SETFONT 0x01d1           /* mp1 = PFATTRS */
#define MLM_SETTEXTCOLOR 0x01d2      /* mp1 = colour index (CLR_* or SYSCLR_*) */
#define MLM_QUERYTEXTCOLOR 0x01d3
#define MLM_SETBACKCOLOR 0x01d4
#define MLM_QUERYBACKCOLOR 0x01d5
#define MLM_QUERYFIRSTCHAR 0x01d6
#define MLM_SETFIRSTCHAR 0x01d7      /* mp1 = IPT: its line becomes the top line */
#define MLM_CUT 0x01d8
#define MLM_COPY 0x01d9
#define MLM_PASTE 0x01da
#define MLM_CLEAR 0x01db
#define MLM_ENABLEREFRESH 0x01dc
#define MLM_DISABLEREFRESH 0x01dd
#define MLM_SEARCH 0x01de            /* mp1 = MLFSEARCH_*, mp2 = PMLE_SEARCHDATA */
#define MLM_QUERYIMPORTEXPORT 0x01df /* mp1 = PVOID* buffer, returns the size */

/* MLM_FORMAT: how line ends cross MLM_IMPORT/MLM_EXPORT. */
#define MLFIE_CFTEXT 0  /* import: CR LF -> LF (a lone CR is dropped); export: LF -> CR LF */
#define MLFIE_NOTRANS 1 /* bytes as they are; LF ends a line */
#define MLFIE_WINFMT 2  /* import: CR LF -> LF; export: LF -> CR LF (as MLFIE_CFTEXT) */

/* MLM_QUERYSEL. */
#define MLFQS_MINMAXSEL 0 /* (min, max) as two 16-bit halves, for short texts */
#define MLFQS_MINSEL 1
#define MLFQS_MAXSEL 2
#define MLFQS_ANCHORSEL 3
#define MLFQS_CURSORSEL 4

/* MLM_SEARCH. */
#define MLFSEARCH_CASESENSITIVE 0x00000001UL
#define MLFSEARCH_SELECTMATCH 0x00000002UL
#define MLFSEARCH_CHANGEALL 0x00000004UL

/* cchFind 0: pchFind is zero-terminated (likewise the replacement). iptStart -1: from the
 * cursor; it becomes the match's offset. iptStop -1 (or <= 0): to the end of the text. */
typedef struct _MLE_SEARCHDATA {
    USHORT cb;
    PCHAR pchFind;
    PCHAR pchReplace;
    SHORT cchFind;
    SHORT cchReplace;
    IPT iptStart;
    IPT iptStop;
    USHORT cchFound;
} MLE_SEARCHDATA, *PMLE_SEARCHDATA;

/* Notifications: WM_CONTROL to the owner, mp1 = (id, code), mp2 = the control. */
#define MLN_OVERFLOW 0x0001
#define MLN_PIXHORZOVERFLOW 0x0002
#define MLN_PIXVERTOVERFLOW 0x0003
#define MLN_TEXTOVERFLOW 0x0004
#define MLN_VSCROLL 0x0005
#define MLN_HSCROLL 0x0006
#define MLN_CHANGE 0x0007
#define MLN_SETFOCUS 0x0008
#define MLN_KILLFOCUS 0x0009
#define MLN_MARGIN 0x000a
#define MLN_SEARCHPAUSE 0x000b
#define MLN_MEMERROR 0x000c
#define MLN_UNDOOVERFLOW 0x000d
#define MLN_CLPBDFAIL 0x000f

#ifdef __cplusplus
}
#endif

#endif
