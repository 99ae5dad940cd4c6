/* Window services of our OS/2 stand-in, in Presentation Manager's vocabulary: anchor blocks,
 * message queues, window classes and windows, messages, positions, painting, timers, input,
 * focus and capture, accelerators, presentation parameters, system values and colours,
 * pointers, the clipboard, frames and message boxes. Drawing calls (WinDrawText, WinFillRect,
 * WinDrawBorder, WinDrawBitmap, WinDrawPointer) and resource loading (WinLoadString,
 * WinLoadPointer) are declared in gpi.h; the dialog manager in dlg.h. */
#ifndef PM_WIN_H
#define PM_WIN_H

#include "os2def.h"
/* System colours and the drawing calls of windows (WinDrawText...) come with GPI. */
#include "gpi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)

#define HMQ_CURRENT ((HMQ)1)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)
#define HWND_THREADCAPTURE ((HWND)5)

/* ---- Basic types -------------------------------------------------------------------------- */

typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
typedef LHANDLE HACCEL;
typedef LHANDLE HENUM;

typedef struct _QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
} QMSG, *PQMSG;

/* A window position record; hwnd and hwndInsertBehind are 32-bit handles as in PM. */
typedef struct _SWP {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
    ULONG ulReserved1;
    ULONG ulReserved2;
} SWP, *PSWP;

/* WM_CREATE's mp2: what WinCreateWindow was given (mp1 is pCtlData). */
typedef struct _CREATESTRUCT {
    PVOID pPresParams;
    PVOID pCtlData;
    ULONG id;
    HWND hwndInsertBehind;
    HWND hwndOwner;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    ULONG flStyle;
    PSZ pszText;
    PSZ pszClass;
    HWND hwndParent;
} CREATESTRUCT, *PCREATESTRUCT;

/* WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS. */
typedef struct _WNDPARAMS {
    ULONG fsStatus;
    ULONG cchText;
    PSZ pszText;
    ULONG cbPresParams;
    PVOID pPresParams;
    ULONG cbCtlData;
    PVOID pCtlData;
} WNDPARAMS, *PWNDPARAMS;
#define WPM_TEXT 0x0001
#define WPM_CTLDATA 0x0002
#define WPM_PRESPARAMS 0x0004
#define WPM_CCHTEXT 0x0008
#define WPM_CBCTLDATA 0x0010
#define WPM_CBPRESPARAMS 0x0020

#pragma pack(push, 2)
/* Presentation parameters as stored in templates and given to WinCreateWindow: cb is the
 * number of bytes of the PARAM entries that follow; each entry is {id, cb, ab[cb]}. */
typedef struct _PARAM {
    ULONG id;
    ULONG cb;
    BYTE ab[1];
} PARAM, *PPARAM;
typedef struct _PRESPARAMS {
    ULONG cb;
    PARAM aparam[1];
} PRESPARAMS, *PPRESPARAMS;

/* Control data of a WC_FRAME window (and of a frame item in a dialog template). */
typedef struct _FRAMECDATA {
    USHORT cb;
    ULONG flCreateFlags;
    USHORT hmodResources;
    USHORT idResources;
} FRAMECDATA, *PFRAMECDATA;

/* Accelerator tables (binary: the resource compiler writes this layout, RT_ACCELTABLE). */
typedef struct _ACCEL {
    USHORT fs;
    USHORT key;
    USHORT cmd;
} ACCEL, *PACCEL;
typedef struct _ACCELTABLE {
    USHORT cAccel;
    USHORT codepage;
    ACCEL aaccel[1];
} ACCELTABLE, *PACCELTABLE;
#pragma pack(pop)

/* ---- Messages ------------------------------------------------------------------------------ */

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ADJUSTWINDOWPOS 0x0008
#define WM_CALCVALIDRECTS 0x0009
#define WM_SETWINDOWPARAMS 0x000a
#define WM_QUERYWINDOWPARAMS 0x000b
#define WM_HITTEST 0x000c
#define WM_ACTIVATE 0x000d
#define WM_SETFOCUS 0x000f
#define WM_SETSELECTION 0x0010
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_SEM1 0x0025
#define WM_SEM2 0x0026
#define WM_SEM3 0x0027
#define WM_SEM4 0x0028
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002a
#define WM_SYSCOLORCHANGE 0x002b
#define WM_SYSVALUECHANGED 0x002d
#define WM_PRESPARAMCHANGED 0x002f
#define WM_CONTROL 0x0030
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_INITMENU 0x0033
#define WM_MENUSELECT 0x0034
#define WM_MENUEND 0x0035
#define WM_DRAWITEM 0x0036
#define WM_MEASUREITEM 0x0037
#define WM_CONTROLPOINTER 0x0038
#define WM_QUERYDLGCODE 0x003a
#define WM_INITDLG 0x003b
#define WM_SUBSTITUTESTRING 0x003c
#define WM_MATCHMNEMONIC 0x003d
#define WM_FLASHWINDOW 0x0040
#define WM_FORMATFRAME 0x0041
#define WM_UPDATEFRAME 0x0042
#define WM_FOCUSCHANGE 0x0043
#define WM_SETBORDERSIZE 0x0044
#define WM_TRACKFRAME 0x0045
#define WM_MINMAXFRAME 0x0046
#define WM_SETICON 0x0047
#define WM_QUERYICON 0x0048
#define WM_SETACCELTABLE 0x0049
#define WM_QUERYACCELTABLE 0x004a
#define WM_TRANSLATEACCEL 0x004b
#define WM_QUERYTRACKINFO 0x004c
#define WM_QUERYBORDERSIZE 0x004d
#define WM_NEXTMENU 0x004e
#define WM_ERASEBACKGROUND 0x004f
#define WM_QUERYFRAMEINFO 0x0050
#define WM_QUERYFOCUSCHAIN 0x0051
#define WM_OWNERPOSCHANGE 0x0052
#define WM_CALCFRAMERECT 0x0053
#define WM_WINDOWPOSCHANGED 0x0055
#define WM_ADJUSTFRAMEPOS 0x0056
#define WM_QUERYFRAMECTLCOUNT 0x0059
#define WM_QUERYHELPINFO 0x005b
#define WM_SETHELPINFO 0x005c
#define WM_ERROR 0x005d
#define WM_MOUSEFIRST 0x0070
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_BUTTON3DBLCLK 0x0079
#define WM_MOUSELAST 0x0079
#define WM_CHAR 0x007a
#define WM_VIOCHAR 0x007b
#define WM_DDE_FIRST 0x00a0
#define WM_DDE_LAST 0x00af
#define WM_MSGBOXINIT 0x010e
#define WM_MSGBOXDISMISS 0x010f
#define WM_CTLCOLORCHANGE 0x0129
#define WM_QUERYCTLTYPE 0x0130
#define WM_CHORD 0x0410
#define WM_BUTTON1MOTIONSTART 0x0411
#define WM_BUTTON1MOTIONEND 0x0412
#define WM_BUTTON1CLICK 0x0413
#define WM_BUTTON2MOTIONSTART 0x0414
#define WM_BUTTON2MOTIONEND 0x0415
#define WM_BUTTON2CLICK 0x0416
#define WM_BUTTON3MOTIONSTART 0x0417
#define WM_BUTTON3MOTIONEND 0x0418
#define WM_BUTTON3CLICK 0x0419
#define WM_BEGINDRAG 0x0420
#define WM_ENDDRAG 0x0421
#define WM_SINGLESELECT 0x0422
#define WM_OPEN 0x0423
#define WM_CONTEXTMENU 0x0424
#define WM_CONTEXTHELP 0x0425
#define WM_TEXTEDIT 0x0426
#define WM_BEGINSELECT 0x0427
#define WM_ENDSELECT 0x0428
#define WM_USER 0x1000

/* WM_COMMAND's mp2: source and pointer flag. */
#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_FONTDLG 4
#define CMDSRC_FILEDLG 5
#define CMDSRC_PRINTDLG 6
#define CMDSRC_COLORDLG 7

/* WM_SYSCOMMAND values. */
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_NEXT 0x8005
#define SC_APPMENU 0x8006
#define SC_SYSMENU 0x8007
#define SC_RESTORE 0x8008
#define SC_NEXTFRAME 0x8009
#define SC_NEXTWINDOW 0x8010
#define SC_TASKMANAGER 0x8011
#define SC_HELPKEYS 0x8012
#define SC_HELPINDEX 0x8013
#define SC_HELPEXTENDED 0x8014
#define SC_SWITCHPANELIDS 0x8015
#define SC_HIDE 0x8019

/* WM_HITTEST results. */
#define HT_NORMAL 0
#define HT_TRANSPARENT (-1)
#define HT_DISCARD (-2)
#define HT_ERROR (-3)

/* ---- Keyboard: WM_CHAR mp1 = (fs, repeat, scan), mp2 = (char, virtual key) --------------- */

#define KC_NONE 0x0000
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100
#define KC_DEADKEY 0x0200
#define KC_COMPOSITE 0x0400
#define KC_INVALIDCOMP 0x0800
#define KC_TOGGLE 0x1000
#define KC_INVALIDCHAR 0x2000

#define MPFROMSH2CH(s, uch1, uch2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s)) | ((ULONG)(UCHAR)(uch1) << 16) | ((ULONG)(UCHAR)(uch2) << 24)))
#define CHAR1FROMMP(mp) ((UCHAR)(uintptr_t)(mp))
#define CHAR2FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 8))
#define CHAR3FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 24))
/* Field access in PM's CHARMSG style. */
#define CHARMSG_FS(mp1) SHORT1FROMMP(mp1)
#define CHARMSG_REPEAT(mp1) CHAR3FROMMP(mp1)
#define CHARMSG_SCAN(mp1) CHAR4FROMMP(mp1)
#define CHARMSG_CHR(mp2) SHORT1FROMMP(mp2)
#define CHARMSG_VKEY(mp2) SHORT2FROMMP(mp2)

#define VK_BUTTON1 0x01
#define VK_BUTTON2 0x02
#define VK_BUTTON3 0x03
#define VK_BREAK 0x04
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0a
#define VK_ALT 0x0b
#define VK_ALTGRAF 0x0c
#define VK_PAUSE 0x0d
#define VK_CAPSLOCK 0x0e
#define VK_ESC 0x0f
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_PRINTSCRN 0x19
#define VK_INSERT 0x1a
#define VK_DELETE 0x1b
#define VK_SCRLLOCK 0x1c
#define VK_NUMLOCK 0x1d
#define VK_ENTER 0x1e
#define VK_SYSRQ 0x1f
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2a
#define VK_F12 0x2b
#define VK_MENU VK_F10
#define VK_USERFIRST 0x0100

/* Mouse messages: mp1 = (x, y) in window coordinates, mp2 = (hit-test result, KC_ flags). */
#define MOUSEMSG_X(mp1) ((SHORT)SHORT1FROMMP(mp1))
#define MOUSEMSG_Y(mp1) ((SHORT)SHORT2FROMMP(mp1))

/* ---- Window styles --------------------------------------------------------------------- */

#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_PARENTCLIP 0x08000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_SYNCPAINT 0x02000000UL
#define WS_MINIMIZED 0x01000000UL
#define WS_MAXIMIZED 0x00800000UL
#define WS_ANIMATE 0x00400000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL
#define WS_MULTISELECT 0x00040000UL

#define CS_MOVENOTIFY 0x00000001UL
#define CS_SIZEREDRAW 0x00000004UL
#define CS_HITTEST 0x00000008UL
#define CS_PUBLIC 0x00000010UL
#define CS_FRAME 0x00000020UL
#define CS_CLIPCHILDREN 0x20000000UL
#define CS_CLIPSIBLINGS 0x10000000UL
#define CS_PARENTCLIP 0x08000000UL
#define CS_SAVEBITS 0x04000000UL
#define CS_SYNCPAINT 0x02000000UL

/* Frame styles (low word of a WC_FRAME window's style). */
#define FS_ICON 0x00000001UL
#define FS_ACCELTABLE 0x00000002UL
#define FS_SHELLPOSITION 0x00000004UL
#define FS_TASKLIST 0x00000008UL
#define FS_NOBYTEALIGN 0x00000010UL
#define FS_NOMOVEWITHOWNER 0x00000020UL
#define FS_SYSMODAL 0x00000040UL
#define FS_DLGBORDER 0x00000080UL
#define FS_BORDER 0x00000100UL
#define FS_SCREENALIGN 0x00000200UL
#define FS_MOUSEALIGN 0x00000400UL
#define FS_SIZEBORDER 0x00000800UL
#define FS_AUTOICON 0x00001000UL
#define FS_STANDARD 0x0000000FUL

/* Frame creation flags (WinCreateStdWindow, FRAMECDATA). */
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_MINMAX 0x00000030UL
#define FCF_VERTSCROLL 0x00000040UL
#define FCF_HORZSCROLL 0x00000080UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_SHELLPOSITION 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_NOBYTEALIGN 0x00001000UL
#define FCF_NOMOVEWITHOWNER 0x00002000UL
#define FCF_ICON 0x00004000UL
#define FCF_ACCELTABLE 0x00008000UL
#define FCF_SYSMODAL 0x00010000UL
#define FCF_SCREENALIGN 0x00020000UL
#define FCF_MOUSEALIGN 0x00040000UL
#define FCF_HIDEBUTTON 0x01000000UL
#define FCF_HIDEMAX 0x01000020UL
#define FCF_AUTOICON 0x40000000UL
#define FCF_STANDARD 0x0000CC3FUL

/* Frame control ids. */
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT 0x8008

#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xffff

/* Frame window words (byte offsets, read with WinQueryWindowUShort/ULong). */
#define QWS_FLAGS 0x0008
#define QWS_RESULT 0x000a
#define QWS_XRESTORE 0x000c
#define QWS_YRESTORE 0x000e
#define QWS_CXRESTORE 0x0010
#define QWS_CYRESTORE 0x0012
#define QWS_XMINIMIZE 0x0014
#define QWS_YMINIMIZE 0x0016

/* WM_UPDATEFRAME flags are the FCF_ flags of the controls that changed. */
/* WM_QUERYBORDERSIZE / WM_SETBORDERSIZE use a POINTL. */

/* ---- Window words ------------------------------------------------------------------------
 * A class asks for cbWindowData bytes of window words in units of 4 (one original 32-bit
 * word each). Every 4-byte word is kept in a pointer-sized slot: the word at byte offset i is
 * slot i / 4, so WinSetWindowPtr(hwnd, 0, p) and WinSetWindowPtr(hwnd, 4, q) keep two full
 * pointers. WinSetWindowULong stores a 32-bit value in a slot; WinSetWindowUShort keeps a
 * 16-bit value in half of a slot (offset i % 4 == 2: upper half). Negative offsets are the
 * system's own words below. */
#define QWL_USER 0
#define QWS_USER 0
#define QWS_ID (-1)
#define QWL_STYLE (-2)
#define QWP_PFNWP (-3)
#define QWL_HMQ (-4)
#define QWL_RESERVED (-5)

/* WinQueryWindow. */
#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5
#define QW_NEXTTOP 6
#define QW_PREVTOP 7
#define QW_FRAMEOWNER 8

/* ---- Positions ---------------------------------------------------------------------------- */

#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_EXTSTATECHANGE 0x0200
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000
#define SWP_FOCUSACTIVATE 0x2000
#define SWP_FOCUSDEACTIVATE 0x4000
#define SWP_NOAUTOCLOSE 0x8000

/* WinQueryWindowULong(hwnd, QWL_STYLE) flags kept as window words of a frame. */
#define AWP_MINIMIZED 0x00010000UL
#define AWP_MAXIMIZED 0x00020000UL
#define AWP_RESTORED 0x00040000UL
#define AWP_ACTIVATE 0x00080000UL
#define AWP_DEACTIVATE 0x00100000UL

/* ---- Presentation parameters ---------------------------------------------------------- */

#define PP_FOREGROUNDCOLOR 1L
#define PP_FOREGROUNDCOLORINDEX 2L
#define PP_BACKGROUNDCOLOR 3L
#define PP_BACKGROUNDCOLORINDEX 4L
#define PP_HILITEFOREGROUNDCOLOR 5L
#define PP_HILITEFOREGROUNDCOLORINDEX 6L
#define PP_HILITEBACKGROUNDCOLOR 7L
#define PP_HILITEBACKGROUNDCOLORINDEX 8L
#define PP_DISABLEDFOREGROUNDCOLOR 9L
#define PP_DISABLEDFOREGROUNDCOLORINDEX 10L
#define PP_DISABLEDBACKGROUNDCOLOR 11L
#define PP_DISABLEDBACKGROUNDCOLORINDEX 12L
#define PP_BORDERCOLOR 13L
#define PP_BORDERCOLORINDEX 14L
#define PP_FONTNAMESIZE 15L
#define PP_FONTHANDLE 16L
#define PP_ACTIVECOLOR 18L
#define PP_ACTIVECOLORINDEX 19L
#define PP_INACTIVECOLOR 20L
#define PP_INACTIVECOLORINDEX 21L
#define PP_ACTIVETEXTFGNDCOLOR 22L
#define PP_ACTIVETEXTFGNDCOLORINDEX 23L
#define PP_ACTIVETEXTBGNDCOLOR 24L
#define PP_ACTIVETEXTBGNDCOLORINDEX 25L
#define PP_INACTIVETEXTFGNDCOLOR 26L
#define PP_INACTIVETEXTFGNDCOLORINDEX 27L
#define PP_INACTIVETEXTBGNDCOLOR 28L
#define PP_INACTIVETEXTBGNDCOLORINDEX 29L
#define PP_SHADOW 30L
#define PP_MENUFOREGROUNDCOLOR 31L
#define PP_MENUFOREGROUNDCOLORINDEX 32L
#define PP_MENUBACKGROUNDCOLOR 33L
#define PP_MENUBACKGROUNDCOLORINDEX 34L
#define PP_MENUHILITEFGNDCOLOR 35L
#define PP_MENUHILITEFGNDCOLORINDEX 36L
#define PP_MENUHILITEBGNDCOLOR 37L
#define PP_MENUHILITEBGNDCOLORINDEX 38L
#define PP_MENUDISABLEDFGNDCOLOR 39L
#define PP_MENUDISABLEDFGNDCOLORINDEX 40L
#define PP_MENUDISABLEDBGNDCOLOR 41L
#define PP_MENUDISABLEDBGNDCOLORINDEX 42L
#define PP_USER 0x8000L

#define QPF_NOINHERIT 0x0001
#define QPF_ID1COLORINDEX 0x0002
#define QPF_ID2COLORINDEX 0x0004
#define QPF_PURERGBCOLOR 0x0008
#define QPF_VALIDFLAGS 0x000F

/* ---- System values and colours --------------------------------------------------------- */

#define SV_SWAPBUTTON 0
#define SV_DBLCLKTIME 1
#define SV_CXDBLCLK 2
#define SV_CYDBLCLK 3
#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_ALARM 6
#define SV_CURSORRATE 9
#define SV_FIRSTSCROLLRATE 10
#define SV_SCROLLRATE 11
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CXVSCROLL 22
#define SV_CYHSCROLL 23
#define SV_CYVSCROLLARROW 24
#define SV_CXHSCROLLARROW 25
#define SV_CXBORDER 26
#define SV_CYBORDER 27
#define SV_CXDLGFRAME 28
#define SV_CYDLGFRAME 29
#define SV_CYTITLEBAR 30
#define SV_CYVSLIDER 31
#define SV_CXHSLIDER 32
#define SV_CXMINMAXBUTTON 33
#define SV_CYMINMAXBUTTON 34
#define SV_CYMENU 35
#define SV_CXFULLSCREEN 36
#define SV_CYFULLSCREEN 37
#define SV_CXICON 38
#define SV_CYICON 39
#define SV_CXPOINTER 40
#define SV_CYPOINTER 41
#define SV_DEBUG 42
#define SV_CMOUSEBUTTONS 43
#define SV_POINTERLEVEL 44
#define SV_CURSORLEVEL 45
#define SV_TRACKRECTLEVEL 46
#define SV_CTIMERS 47
#define SV_MOUSEPRESENT 48
#define SV_CXBYTEALIGN 49
#define SV_CYBYTEALIGN 50
#define SV_CXICONTEXTWIDTH 51
#define SV_CSYSVALUES 108


/* ---- Pointers ------------------------------------------------------------------------- */

#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SPTR_SIZE 4
#define SPTR_MOVE 5
#define SPTR_SIZENWSE 6
#define SPTR_SIZENESW 7
#define SPTR_SIZEWE 8
#define SPTR_SIZENS 9
#define SPTR_APPICON 10
#define SPTR_ICONINFORMATION 11
#define SPTR_ICONQUESTION 12
#define SPTR_ICONERROR 13
#define SPTR_ICONWARNING 14
#define SPTR_ILLEGAL 18
#define SPTR_FILE 19
#define SPTR_FOLDER 20
#define SPTR_MULTFILE 21
#define SPTR_PROGRAM 22
#define SPTR_CPTR 22

/* ---- Accelerators --------------------------------------------------------------------- */

#define AF_CHAR 0x0001
#define AF_VIRTUALKEY 0x0002
#define AF_SCANCODE 0x0004
#define AF_SHIFT 0x0008
#define AF_CONTROL 0x0010
#define AF_ALT 0x0020
#define AF_LONEKEY 0x0040
#define AF_SYSCOMMAND 0x0100
#define AF_HELP 0x0200

/* ---- Clipboard ---------------------------------------------------------------------------- */

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DSPTEXT 3
#define CF_DSPBITMAP 4
#define CF_METAFILE 5
#define CF_DSPMETAFILE 6
#define CF_PALETTE 9
#define CFI_OWNERFREE 0x0001
#define CFI_OWNERDISPLAY 0x0002
#define CFI_HANDLE 0x0200
#define CFI_POINTER 0x0400

/* ---- Anchor blocks and queues ------------------------------------------------------------ */

HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
/* The calling thread's anchor block (0 before WinInitialize); hwnd is ignored. */
HAB WinQueryAnchorBlock(HWND hwnd);
/* Creates the calling thread's message queue (cmsg is ignored: the queue grows). A second
 * call on the same thread fails (returns 0). */
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
/* Destroys the queue and every window the thread owns; sends waiting for this thread get 0. */
BOOL WinDestroyMsgQueue(HMQ hmq);
ULONG WinGetLastError(HAB hab);
#define PMERR_INVALID_HWND 0x1001
#define PMERR_NO_MSG_QUEUE 0x1002
#define PMERR_INVALID_PARAMETER 0x1003
#define PMERR_INVALID_HMQ 0x1004
#define PMERR_RESOURCE_NOT_FOUND 0x100A
#define PMERR_INVALID_FLAG 0x1019
#define PMERR_WINDOW_NOT_LOCKED 0x1020

/* ---- Classes and windows ----------------------------------------------------------------- */

BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
typedef struct _CLASSINFO {
    ULONG flClassStyle;
    PFNWP pfnWindowProc;
    ULONG cbWindowData;
} CLASSINFO, *PCLASSINFO;
BOOL WinQueryClassInfo(HAB hab, PCSZ pszClassName, PCLASSINFO pClassInfo);
LONG WinQueryClassName(HWND hwnd, LONG cchMax, PCH pch);

/* ---- Characters of a code page ------------------------------------------------------------
 * A character is one byte in a single-byte code page and one to four bytes in code page 1208
 * (UTF-8), where a byte that starts no valid sequence counts as a character of its own (shown
 * as U+FFFD). idcp 0 means the process code page; the country (idcc) is not used. */
#define CP_UTF8 1208

/* The upper-case partner of a character: a byte in a single-byte code page; in code page 1208
 * a Unicode value (ASCII bytes are their own values). */
ULONG WinUpperChar(HAB hab, ULONG idcp, ULONG idcc, ULONG c);
/* The character after the one at psz (psz itself at its NUL). */
PSZ WinNextChar(HAB hab, ULONG idcp, ULONG idcc, PCSZ psz);
/* The start of the character before psz (pszStart when psz is at or before it). */
PSZ WinPrevChar(HAB hab, ULONG idcp, ULONG idcc, PCSZ pszStart, PCSZ psz);
/* The bytes (1 to 4) of the character at pch within cb bytes; 0 when cb is 0. */
ULONG WinQueryCharSize(ULONG idcp, const CHAR *pch, ULONG cb);
/* The Unicode value of the character at pch (U+FFFD for an invalid sequence or a byte the code
 * page gives no character); its bytes in *pcb when pcb is given. */
ULONG WinQueryCharCode(ULONG idcp, const CHAR *pch, ULONG cb, PULONG pcb);
/* The character at pch folded for comparisons that ignore case: its Unicode value in upper
 * case (so Ä and ä, Σ, σ and ς, Ж and ж fold alike); its bytes in *pcb when pcb is given. A byte
 * that is no character (U+FFFD to WinQueryCharCode) folds to 0x110000 plus the byte: such bytes
 * compare by their value, after every character. */
ULONG WinFoldChar(ULONG idcp, const CHAR *pch, ULONG cb, PULONG pcb);
/* The longest start of the text, at most cbMax bytes and not past its NUL, that ends on a
 * character boundary: what a field of cbMax bytes (plus its NUL) may take of it. */
ULONG WinCharBoundary(ULONG idcp, PCSZ psz, ULONG cbMax);
/* The number of characters in cb bytes (a column count). */
ULONG WinCharCount(ULONG idcp, const CHAR *pch, ULONG cb);
/* Case-insensitive comparison of two texts by folded characters: < 0, 0 or > 0. */
LONG WinCompareNoCase(ULONG idcp, PCSZ psz1, PCSZ psz2);
/* A typed character is one WM_CHAR with KC_CHAR. In code page 1208 its bytes are all in mp2:
 * the first two in the character field (first byte low, as a double-byte character is
 * carried), the third and fourth in bits 32 to 47 (MPARAM is pointer-sized); in a single-byte
 * code page the character field holds the byte. WinCharMsgBytes writes a WM_CHAR's character
 * bytes to pch (room for 4) and returns their number (0 when the field is 0). */
ULONG WinCharMsgBytes(MPARAM mp2, PCHAR pch);
/* The mp2 of a WM_CHAR for a character of cb (1 to 4) bytes and a virtual key. */
MPARAM WinCharMsgParam(const CHAR *pch, ULONG cb, USHORT vk);

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams);
BOOL WinDestroyWindow(HWND hwnd);
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient);
BOOL WinIsWindow(HAB hab, HWND hwnd);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinIsChild(HWND hwnd, HWND hwndParent);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
/* The topmost visible descendant of hwnd (not hwnd itself unless no child contains it) that
 * contains the point, in hwnd's coordinates; fChildren FALSE: direct children only. */
HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren);
BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);
BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner);
HWND WinQueryDesktopWindow(HAB hab, ULONG hdc);
HWND WinQueryObjectWindow(HWND hwndDesktop);

HENUM WinBeginEnumWindows(HWND hwnd);
HWND WinGetNextWindow(HENUM henum);
BOOL WinEndEnumWindows(HENUM henum);

PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);

PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
BOOL WinSetWindowUShort(HWND hwnd, LONG index, USHORT us);
BOOL WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask);

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);

/* The thread and process that own hwnd; 0 for a stale handle. */
BOOL WinQueryWindowProcess(HWND hwnd, PPID ppid, PTID ptid);
HMQ WinQueryWindowQueue(HWND hwnd); /* our addition with PM's name of the QWL_HMQ word */

/* ---- Positions ----------------------------------------------------------------------------- */

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinSetMultWindowPos(HAB hab, PSWP pswp, ULONG cswp);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl);
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);
/* Frame rectangle <-> client rectangle (sends WM_CALCFRAMERECT); fClient TRUE: prcl is the
 * frame rectangle and becomes the client rectangle. */
BOOL WinCalcFrameRect(HWND hwndFrame, PRECTL prcl, BOOL fClient);
/* Restore position of a minimised/maximised frame (our addition; PM keeps it in QWS_*). */
BOOL WinQueryWindowRestorePos(HWND hwnd, PSWP pswp);

/* ---- Messages ----------------------------------------------------------------------------- */

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
#define PM_REMOVE 0x0001
#define PM_NOREMOVE 0x0000
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast, ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* To hwndParent's children (all descendants with BMSG_DESCENDANTS, frames only with
 * BMSG_FRAMEONLY), sent with BMSG_SEND, else posted; BMSG_POSTQUEUE posts to every thread's
 * queue instead. FALSE for a bad window or flags (BMSG_SEND with BMSG_POSTQUEUE). */
BOOL WinBroadcastMsg(HWND hwndParent, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG rgf);
#define BMSG_POST 0x0000
#define BMSG_SEND 0x0001
#define BMSG_POSTQUEUE 0x0002
#define BMSG_DESCENDANTS 0x0004
#define BMSG_FRAMEONLY 0x0008
/* TRUE while the calling thread handles a message sent from another thread. */
BOOL WinInSendMsg(HAB hab);
ULONG WinQueryMsgTime(HAB hab);
BOOL WinQueryMsgPos(HAB hab, PPOINTL pptl);
/* Our addition: runs every message sent to the calling thread that is waiting. */
void WinDispatchSentMsgs(void);

/* ---- Timers -------------------------------------------------------------------------------- */

#define TID_CURSOR 0xffff
#define TID_SCROLL 0xfffe
#define TID_FLASHWINDOW 0xfffd
#define TID_USERMAX 0x7fff
/* Starts (or restarts, for the same window and id) a timer; WM_TIMER mp1 = id. With hwnd 0 a
 * new id is chosen and the WM_TIMER is posted to the thread's queue with hwnd 0. Returns the
 * id, 0 on error. */
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);
ULONG WinGetCurrentTime(HAB hab);

/* ---- Painting -------------------------------------------------------------------------- */

BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL WinValidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL WinQueryUpdateRect(HWND hwnd, PRECTL prcl);
BOOL WinUpdateWindow(HWND hwnd);
/* Moves the pixels of prclScroll (the whole window when null), clipped to prclClip, by dx, dy;
 * SW_INVALIDATERGN invalidates what the move uncovers, SW_SCROLLCHILDREN moves the children in
 * the area too. prclUpdate gets the uncovered rectangle. RGN_RECT, RGN_NULL or RGN_ERROR.
 * hrgnUpdate is not filled (pass 0). */
#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATERGN 0x0002
LONG WinScrollWindow(HWND hwnd, LONG dx, LONG dy, PRECTL prclScroll, PRECTL prclClip, LHANDLE hrgnUpdate,
                     PRECTL prclUpdate, ULONG fs);
/* hps 0: a PS is made for the window and clipped to the update rectangle. */
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
BOOL WinIsWindowShowing(HWND hwnd);

/* ---- Focus, activation, capture, input ---------------------------------------------------- */

BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus);
#define FC_NOSETFOCUS 0x0001
#define FC_NOLOSEFOCUS 0x0002
#define FC_NOSETACTIVE 0x0004
#define FC_NOLOSEACTIVE 0x0008
#define FC_NOSETSELECTION 0x0010
#define FC_NOLOSESELECTION 0x0020
#define FC_NOBRINGTOTOP FC_NOSETACTIVE
BOOL WinFocusChange(HWND hwndDesktop, HWND hwndNewFocus, ULONG flFocusChange);
HWND WinQueryFocus(HWND hwndDesktop);
HWND WinQueryActiveWindow(HWND hwndDesktop);
BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
BOOL WinSetCapture(HWND hwndDesktop, HWND hwnd);
HWND WinQueryCapture(HWND hwndDesktop);
/* Our addition for backends and tests: delivers input as the user would make it. Pointer
 * positions are desktop coordinates; the message goes to the capture window or the window
 * under the pointer (through WM_HITTEST), posted to its queue; keys go to the focus window
 * after accelerator translation. */
BOOL WinInjectMouse(ULONG msg, LONG x, LONG y, USHORT fsKC);
BOOL WinInjectKey(USHORT fs, UCHAR scan, USHORT ch, USHORT vk);
/* The same with the WM_CHAR's whole mp2 (a character of three or four bytes, WinCharMsgParam). */
BOOL WinInjectChar(USHORT fs, UCHAR scan, MPARAM mp2);
LONG WinGetKeyState(HWND hwndDesktop, LONG vkey);
BOOL WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);
BOOL WinSetPointerPos(HWND hwndDesktop, LONG x, LONG y);
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
HPOINTER WinQueryPointer(HWND hwndDesktop);
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fLoad);
BOOL WinShowPointer(HWND hwndDesktop, BOOL fShow);
/* Sounds the desktop's alarm of that kind when there is a desktop to sound it and SV_ALARM
 * is on; headless it sounds nothing. FALSE only for an unknown kind. */
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);
#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2

/* ---- Accelerators ------------------------------------------------------------------------ */

/* The table is copied. */
HACCEL WinCreateAccelTable(HAB hab, PACCELTABLE pAccelTable);
HACCEL WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable);
BOOL WinDestroyAccelTable(HACCEL haccel);
ULONG WinCopyAccelTable(HACCEL haccel, PACCELTABLE pAccelTable, ULONG cbCopyMax);
/* hwndFrame 0: the thread's (queue's) table. */
BOOL WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame);
HACCEL WinQueryAccelTable(HAB hab, HWND hwndFrame);
/* Turns a WM_CHAR in *pqmsg that matches haccel into WM_COMMAND/WM_SYSCOMMAND/WM_HELP
 * addressed to hwnd; TRUE when it did. */
BOOL WinTranslateAccel(HAB hab, HWND hwnd, HACCEL haccel, PQMSG pqmsg);

/* ---- Presentation parameters ----------------------------------------------------------- */

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
/* Looks for id1 then id2 (0: none) on hwnd and, unless QPF_NOINHERIT, its parents. Returns
 * the bytes copied (0 when not found); *pulId gets the id found. */
ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf, ULONG fs);
BOOL WinRemovePresParam(HWND hwnd, ULONG id);

/* ---- System values and colours -------------------------------------------------------- */

LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
BOOL WinSetSysValue(HWND hwndDesktop, LONG iSysValue, LONG lValue);
/* RGB value 0xRRGGBB of a SYSCLR_* index; -1 for an unknown index. */
LONG WinQuerySysColor(HWND hwndDesktop, LONG clr, LONG lReserved);
BOOL WinSetSysColors(HWND hwndDesktop, ULONG flOptions, ULONG flFormat, LONG clrFirst, ULONG cclr, PLONG pclr);

/* ---- Clipboard (text) ------------------------------------------------------------------- */

BOOL WinOpenClipbrd(HAB hab);
BOOL WinCloseClipbrd(HAB hab);
BOOL WinEmptyClipbrd(HAB hab);
/* With CF_TEXT and CFI_POINTER, ulData points to zero-terminated text in memory from
 * DosAllocMem/DosAllocSharedMem; the clipboard takes it over (frees it when emptied). */
BOOL WinSetClipbrdData(HAB hab, ULONG_PTR ulData, ULONG fmt, ULONG rgfFmtInfo);
/* The text (valid until the clipboard is emptied or closed by another writer), 0 if none. */
ULONG_PTR WinQueryClipbrdData(HAB hab, ULONG fmt);
BOOL WinQueryClipbrdFmtInfo(HAB hab, ULONG fmt, PULONG prgfFmtInfo);

/* ---- Frames ------------------------------------------------------------------------------- */

/* WM_FORMATFRAME: mp1 = PSWP array of (at least) WM_QUERYFRAMECTLCOUNT entries, mp2 = the
 * client rectangle to fill (PRECTL, may be 0); returns the number of SWPs filled. The frame's
 * default procedure places title bar, system menu, min/max, menu, scroll bars and client; a
 * subclass asks the default for its SWPs and then adds its own control or adjusts the rest. */

/* Starts (fFlash) or stops flashing a frame's title bar; the frame does it on WM_FLASHWINDOW
 * (mp1 = fFlash) with the TID_FLASHWINDOW timer. FALSE for a bad window. */
BOOL WinFlashWindow(HWND hwndFrame, BOOL fFlash);

typedef struct _MQINFO {
    ULONG cb;
    PID pid;
    TID tid;
    ULONG cmsgs;
    PVOID pReserved;
} MQINFO, *PMQINFO;

/* FALSE when hmq is HMQ_CURRENT and the calling thread has no message queue. */
BOOL WinQueryQueueInfo(HMQ hmq, PMQINFO pmqi, ULONG cbCopy);

/* Waits that keep handling messages sent to the calling thread's windows. */
APIRET WinRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
APIRET WinWaitEventSem(HEV hev, ULONG ulTimeout);
APIRET WinWaitMuxWaitSem(HMUX hmux, ULONG ulTimeout, PULONG pulUser);

/* ---- Desktop objects: the colour palettes ------------------------------------------------
 * WinQueryObject knows "<WP_LORESCLRPAL>" (the solid colour palette) and "<WP_HIRESCLRPAL>" (the
 * mixed colour palette); any other id gives 0 with WinGetLastError = PMERR_OBJECT_NOT_FOUND.
 * WinOpenObject shows the palette window (one of each). A colour dragged from a palette with
 * button 1 and released over any window sets that window's PP_BACKGROUNDCOLOR, or its
 * PP_FOREGROUNDCOLOR when Ctrl is held, as an RGB value. */
typedef ULONG HOBJECT;
#define OPEN_DEFAULT 0
#define PMERR_OBJECT_NOT_FOUND 0x1708
HOBJECT WinQueryObject(PCSZ pszObjectID);
BOOL WinOpenObject(HOBJECT hObject, ULONG ulView, BOOL fFlag);
/* The palette's frame window once opened (0 before); for tests and the desktop backend. */
HWND PmQueryPaletteWindow(HOBJECT hObject);
/* The RGB colour of the swatch under a point of the palette's client, 0xFFFFFFFF when none. */
ULONG PmPaletteColorAt(HOBJECT hObject, LONG x, LONG y);

/* ---- Display: the headless desktop and the scripted user (our additions) ----------------
 * Every top-level window renders into an image of its own (ARGB32); the desktop is their
 * composition over the background colour. The desktop size comes from the environment
 * (QUILLET_DESKTOP="1024x768", the default) or WinSetDesktopSize. */
BOOL WinSetDesktopSize(LONG cx, LONG cy);
/* The desktop's resolution in dots per inch (48 to 480; 96 unless QUILLET_DESKTOP ends in "@dpi",
 * as in "1280x1024@120"; on the desktop backend the desktop's Xft.dpi). Up to 191 dpi point sizes
 * of fonts are turned into pixels with it. From 192 dpi on every pixel of the window system is a
 * block of scale x scale pixels of the display (scale = dpi / 96, rounded down) in the windows'
 * images, their PNG pictures and on the screen, with text and stretched bitmaps drawn at the
 * display's own resolution, and point sizes take what remains (dpi / scale): the desktop's size
 * and every window's place and size stay in the window system's pixels. */
BOOL WinSetDesktopResolution(LONG dpi);
/* Paints what is pending and writes the window (a top-level window or any child) as PNG.
 * The window must be showing. Works from any thread. */
BOOL WinWriteWindowPNG(HWND hwnd, PCSZ pszPath);
BOOL WinWriteDesktopPNG(PCSZ pszPath);

/* The scripted user answers modal UI (dialogs, message boxes) in tests: when a modal loop
 * starts for dialog template idDlg (0: any id) or a window titled pszTitle (null: any title),
 * the actions run in order inside that loop, then pfn (if any) is called with the dialog.
 * cTimes: how many appearances the entry answers (0: every one). Entries are tried in the
 * order they were added. */
#define SCRIPT_SETTEXT 1 /* WinSetDlgItemText(dialog, id, pszText) */
#define SCRIPT_PRESS 2   /* press push button id (message boxes: the MBID_* value) */
#define SCRIPT_KEY 3     /* a key to the focus window: id = VK_* (or 0 and pszText's first char) */
#define SCRIPT_CHECK 4   /* check box id set to the state in pszText ("1"/"0") */
typedef struct _SCRIPTACTION {
    ULONG kind;
    ULONG id;
    PCSZ pszText;
} SCRIPTACTION, *PSCRIPTACTION;
typedef void (*PFNSCRIPT)(HWND hwndDlg, PVOID pUser);
BOOL WinScriptDialog(ULONG idDlg, PCSZ pszTitle, ULONG cActions, const SCRIPTACTION *pActions,
                     PFNSCRIPT pfn, PVOID pUser, ULONG cTimes);
void WinScriptReset(void);
/* What happens to modal UI no entry answers: headless, it is answered with its default push
 * button (or DID_CANCEL) and counted; SCRIPT_UNANSWERED_WAIT leaves it to real input. */
#define SCRIPT_UNANSWERED_DEFAULT 0
#define SCRIPT_UNANSWERED_WAIT 1
void WinScriptSetUnanswered(ULONG policy);
/* Modal UI answered by the default so far; pszLast gets the last one's title. */
ULONG WinScriptQueryUnanswered(PSZ pszLast, ULONG cbLast);

/* Message boxes. */
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ENTERCANCEL 0x0008
#define MB_NOICON 0x0000
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_WARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x0030
#define MB_INFORMATION MB_ICONASTERISK
#define MB_QUERY MB_ICONQUESTION
#define MB_ICONHAND 0x0040
#define MB_ERROR MB_ICONHAND
#define MB_CRITICAL MB_ICONHAND
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_HELP 0x2000
#define MB_MOVEABLE 0x4000
#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xffff

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

/* ==== Menus ==================================================================================
 * The menu control (WC_MENU): menu bars, popup menus and their submenus. Window word QWL_USER
 * (offset 0) of a menu window is free for its owner; the control keeps its own state elsewhere. */

#ifndef MIS_TEXT
#define MIS_TEXT 0x0001
#define MIS_BITMAP 0x0002
#define MIS_SEPARATOR 0x0004
#define MIS_OWNERDRAW 0x0008
#define MIS_SUBMENU 0x0010
#define MIS_MULTMENU 0x0020
#define MIS_SYSCOMMAND 0x0040
#define MIS_HELP 0x0080
#define MIS_STATIC 0x0100
#define MIS_BUTTONSEPARATOR 0x0200
#define MIS_BREAK 0x0400
#define MIS_BREAKSEPARATOR 0x0800
#define MIS_GROUP 0x1000
#define MIS_SINGLE 0x2000
#define MIA_NODISMISS 0x0020
#define MIA_FRAMED 0x1000
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
#define MIA_HILITED 0x8000
#define MS_ACTIONBAR 0x0001
#define MS_TITLEBUTTON 0x0002
#define MS_VERTICALFLIP 0x0004
#define MS_CONDITIONALCASCADE 0x0040
#endif

/* An item as MM_INSERTITEM, MM_SETITEM and MM_QUERYITEM pass it. hItem is pointer-sized: the
 * bitmap of a MIS_BITMAP item, or whatever record the owner hangs on the item. */
typedef struct _MENUITEM {
    SHORT iPosition;
    USHORT afStyle;
    USHORT afAttribute;
    USHORT id;
    HWND hwndSubMenu;
    ULONG_PTR hItem;
} MENUITEM, *PMENUITEM;

/* Positions and ids. */
#define MIT_END (-1)
#define MIT_NONE (-1)
#define MIT_MEMERROR (-1)
#define MIT_ERROR (-1)
#define MIT_FIRST (-3)
#define MIT_LAST (-4)

/* Menu messages. mp1 of the id-based queries is MPFROM2SHORT(id, fIncludeSubmenus). */
#define MM_INSERTITEM 0x0180          /* mp1 PMENUITEM, mp2 text -> position or MIT_ERROR */
#define MM_DELETEITEM 0x0181          /* (id, fSub) -> remaining item count; a submenu goes too */
#define MM_QUERYITEM 0x0182           /* (id, fSub), mp2 PMENUITEM -> TRUE when found */
#define MM_SETITEM 0x0183             /* (0, fSub), mp2 PMENUITEM (its id names the item) */
#define MM_QUERYITEMCOUNT 0x0184
#define MM_STARTMENUMODE 0x0185       /* (fShowSubmenu, fResumeMenu) */
#define MM_ENDMENUMODE 0x0186         /* (fDismiss) */
#define MM_REMOVEITEM 0x0188          /* (id, fSub): like delete, the submenu window stays */
#define MM_SELECTITEM 0x0189          /* (id or MIT_NONE, fSub), (0, fDismissed) */
#define MM_QUERYSELITEMID 0x018a      /* (0, fSub) -> selected id or MIT_NONE */
#define MM_QUERYITEMTEXT 0x018b       /* (id, cchMax), mp2 buffer -> length copied */
#define MM_QUERYITEMTEXTLENGTH 0x018c /* id -> length */
#define MM_SETITEMHANDLE 0x018d       /* id, mp2 handle */
#define MM_SETITEMTEXT 0x018e         /* id, mp2 text */
#define MM_ITEMPOSITIONFROMID 0x018f  /* (id, fSub) -> position within its menu or MIT_NONE */
#define MM_ITEMIDFROMPOSITION 0x0190  /* position -> id or MIT_ERROR */
#define MM_QUERYITEMATTR 0x0191       /* (id, fSub), mask -> attributes & mask */
#define MM_SETITEMATTR 0x0192         /* (id, fSub), (mask, data) */
#define MM_ISITEMVALID 0x0193         /* (id, fSub) -> TRUE when it can be chosen */
#define MM_QUERYITEMRECT 0x0194       /* (id, fSub), mp2 PRECTL in the menu's coordinates */
#define MM_QUERYDEFAULTITEMID 0x0431
#define MM_SETDEFAULTITEMID 0x0432    /* mp1 id: the default of a conditional cascade */

#ifndef WM_QUERYCONVERTPOS
#define WM_QUERYCONVERTPOS 0x00b0
#define QCP_CONVERT 0x0001
#define QCP_NOCONVERT 0x0000
#endif

/* WM_MEASUREITEM / WM_DRAWITEM: mp1 = id of the control, mp2 = POWNERITEM. For a menu item
 * fsAttribute holds the attributes to show and fsAttributeOld those shown before; an owner that
 * draws an attribute itself clears its bit in both, and the menu draws what is left set. */
typedef struct _OWNERITEM {
    HWND hwnd;
    HPS hps;
    ULONG fsState;
    ULONG fsAttribute;
    ULONG fsStateOld;
    ULONG fsAttributeOld;
    RECTL rclItem;
    LONG idItem;
    ULONG_PTR hItem;
} OWNERITEM, *POWNERITEM;

/* WinPopupMenu options. */
#define PU_NONE 0x0000
#define PU_POSITIONONITEM 0x0001
#define PU_HCONSTRAIN 0x0002
#define PU_VCONSTRAIN 0x0004
#define PU_MOUSEBUTTON1DOWN 0x0008
#define PU_MOUSEBUTTON2DOWN 0x0010
#define PU_MOUSEBUTTON3DOWN 0x0018
#define PU_SELECTITEM 0x0020
#define PU_MOUSEBUTTON1 0x0040
#define PU_MOUSEBUTTON2 0x0080
#define PU_MOUSEBUTTON3 0x0100
#define PU_KEYBOARD 0x0200

/* Menus from a binary menu template (res.h, RT_MENU). WinLoadMenu makes a frame's menu bar
 * (FID_MENU) when hwndFrame is a frame, else a menu child of hwndFrame (HWND_OBJECT for a popup
 * kept for later); 0 when the resource is missing or malformed. */
HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);
HWND WinCreateMenu(HWND hwndParent, PVOID lpmt);
/* Shows hwndMenu at (x, y) of hwndParent and runs menu mode until the user chooses or leaves;
 * the choice reaches hwndOwner as a posted WM_COMMAND (CMDSRC_MENU). FALSE on a bad handle. */
BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem, ULONG fs);

/* Built-in system bitmaps the menus draw (MIS_BITMAP items may name them as hItem). */
#define SBMP_SYSMENU 3
#define SBMP_SBUPARROW 4
#define SBMP_SBDNARROW 5
#define SBMP_SBRGARROW 6
#define SBMP_SBLFARROW 7
#define SBMP_MENUCHECK 8
#define SBMP_CHECKBOXES 9
#define SBMP_BTNCORNERS 10
#define SBMP_MINBUTTON 11
#define SBMP_MAXBUTTON 12
#define SBMP_RESTOREBUTTON 13
#define SBMP_CHILDSYSMENU 14
#define SBMP_MENUATTACHED 20
#define SBMP_CLOSE 55
/* Width and height of a system bitmap as the menus draw it (our addition in place of
 * WinGetSysBitmap's bitmap: the size is what callers measure with). */
BOOL WinQuerySysBitmapSize(ULONG ibm, PLONG pcx, PLONG pcy);

/* ==== Frame: task list ======================================================================= */

typedef struct _SWCNTRL {
    HWND hwnd;
    HWND hwndIcon;
    ULONG hprog;
    PID idProcess;
    ULONG idSession;
    ULONG uchVisibility;
    ULONG fbJump;
    CHAR szSwtitle[61];
    BYTE bProgType;
} SWCNTRL, *PSWCNTRL;
#define SWL_INVISIBLE 0x01
#define SWL_GRAYED 0x02
#define SWL_VISIBLE 0x04
#define SWL_NOTJUMPABLE 0x01
#define SWL_JUMPABLE 0x02
HSWITCH WinAddSwitchEntry(const SWCNTRL *pswctl);
ULONG WinRemoveSwitchEntry(HSWITCH hsw);
ULONG WinChangeSwitchEntry(HSWITCH hsw, const SWCNTRL *pswctl);
ULONG WinQuerySwitchEntry(HSWITCH hsw, PSWCNTRL pswctl);
HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid);
ULONG WinSwitchToProgram(HSWITCH hsw);
/* Our addition: the entries, for a task list and for tests; returns the number copied. */
ULONG WinQuerySwitchList(PSWCNTRL aswctl, ULONG cMax);

/* ==== Standard controls ======================================================================
 * Buttons, statics, entry fields, scroll bars, list boxes, combination boxes and spin buttons
 * (WC_BUTTON ... WC_SPINBUTTON in dlg.h). A control tells its owner what happens with
 * WM_CONTROL, mp1 = MPFROM2SHORT(id, notification code), mp2 = the control (or as noted). */

/* Buttons. */
#ifndef BS_PUSHBUTTON
#define BS_PUSHBUTTON 0x0000
#define BS_CHECKBOX 0x0001
#define BS_AUTOCHECKBOX 0x0002
#define BS_RADIOBUTTON 0x0003
#define BS_AUTORADIOBUTTON 0x0004
#define BS_3STATE 0x0005
#define BS_AUTO3STATE 0x0006
#define BS_USERBUTTON 0x0007
#define BS_PRIMARYSTYLES 0x000f
#define BS_BITMAP 0x0040
#define BS_ICON 0x0080
#define BS_HELP 0x0100
#define BS_SYSCOMMAND 0x0200
#define BS_DEFAULT 0x0400
#define BS_NOPOINTERFOCUS 0x0800
#define BS_NOBORDER 0x1000
#define BS_NOCURSORSELECT 0x2000
#define BS_AUTOSIZE 0x4000

#define BM_CLICK 0x0120
#define BM_QUERYCHECKINDEX 0x0121
#define BM_QUERYHILITE 0x0122
#define BM_SETHILITE 0x0123
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define BM_SETDEFAULT 0x0126
#define BN_CLICKED 1
#define BN_DBLCLICKED 2
#define BN_PAINT 3
#endif
/* BN_PAINT of a BS_USERBUTTON: mp2 = PUSERBUTTON; the owner draws. */
typedef struct _USERBUTTON {
    HWND hwnd;
    HPS hps;
    ULONG fsState;
    ULONG fsStateOld;
} USERBUTTON, *PUSERBUTTON;
#define BDS_HILITED 0x0100
#define BDS_DISABLED 0x0200
#define BDS_DEFAULT 0x0400
/* A BS_BITMAP or BS_ICON button (and an SS_BITMAP or SS_ICON static) names its resource in its
 * text as "#<id>"; SM_SETHANDLE sent to a static gives it a bitmap or pointer handle instead. */

/* Statics. The low byte of the style picks the kind; an SS_TEXT static takes DT_ flags for its
 * alignment in the rest (DT_CENTER, DT_VCENTER, DT_WORDBREAK, DT_MNEMONIC, DT_HALFTONE...). */
#ifndef SS_TEXT
#define SS_TEXT 0x0001
#define SS_GROUPBOX 0x0002
#define SS_ICON 0x0003
#define SS_BITMAP 0x0004
#define SS_FGNDRECT 0x0005
#define SS_HALFTONERECT 0x0006
#define SS_BKGNDRECT 0x0007
#define SS_FGNDFRAME 0x0008
#define SS_HALFTONEFRAME 0x0009
#define SS_BKGNDFRAME 0x000a
#define SS_SYSICON 0x000b
#define SS_AUTOSIZE 0x0040
#define SM_SETHANDLE 0x0100
#define SM_QUERYHANDLE 0x0101
#endif

/* Entry fields. */
#ifndef ES_LEFT
#define ES_LEFT 0x0000
#define ES_CENTER 0x0001
#define ES_RIGHT 0x0002
#define ES_AUTOSCROLL 0x0004
#define ES_MARGIN 0x0008
#define ES_AUTOTAB 0x0010
#define ES_READONLY 0x0020
#define ES_COMMAND 0x0040
#define ES_UNREADABLE 0x0080
#define ES_AUTOSIZE 0x0200

#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143
#define EM_CUT 0x0144
#define EM_COPY 0x0145
#define EM_CLEAR 0x0146
#define EM_PASTE 0x0147
#define EM_QUERYFIRSTCHAR 0x0148
#define EM_SETFIRSTCHAR 0x0149
#define EM_QUERYREADONLY 0x014a
#define EM_SETREADONLY 0x014b
#define EM_SETINSERTMODE 0x014c
#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004
#define EN_SCROLL 0x0008
#define EN_MEMERROR 0x0010
#define EN_OVERFLOW 0x0020
#define EN_INSERTMODETOGGLE 0x0040
#endif
/* Control data of an entry field: the text limit and the first selection. */
typedef struct _ENTRYFDATA {
    USHORT cb;
    USHORT cchEditLimit;
    USHORT ichMinSel;
    USHORT ichMaxSel;
} ENTRYFDATA, *PENTRYFDATA;

/* Scroll bars: positions and range are 16-bit signed values. */
#define SBS_HORZ 0x0000
#define SBS_VERT 0x0001
#define SBS_THUMBSIZE 0x0002
#define SBS_AUTOTRACK 0x0004
#define SBS_AUTOSIZE 0x2000
#define SBM_SETSCROLLBAR 0x01a0 /* mp1 position, mp2 (first, last) */
#define SBM_SETPOS 0x01a1       /* mp1 position */
#define SBM_QUERYPOS 0x01a2
#define SBM_QUERYRANGE 0x01a3   /* -> (first, last) */
#define SBM_SETTHUMBSIZE 0x01a6 /* mp1 (visible, total) */
/* WM_VSCROLL / WM_HSCROLL to the owner: mp1 = id, mp2 = (slider position, command). */
#define SB_LINEUP 1
#define SB_LINEDOWN 2
#define SB_LINELEFT 1
#define SB_LINERIGHT 2
#define SB_PAGEUP 3
#define SB_PAGEDOWN 4
#define SB_PAGELEFT 3
#define SB_PAGERIGHT 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7
typedef struct _SBCDATA {
    USHORT cb;
    USHORT sHilite;
    SHORT posFirst;
    SHORT posLast;
    SHORT posThumb;
    SHORT cVisible;
    SHORT cTotal;
} SBCDATA, *PSBCDATA;

/* List boxes. Item handles are pointer-sized. */
#define LS_MULTIPLESEL 0x0001
#define LS_OWNERDRAW 0x0002
#define LS_NOADJUSTPOS 0x0004
#define LS_HORZSCROLL 0x0008
#define LS_EXTENDEDSEL 0x0010
#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161      /* mp1 index or LIT_END/LIT_SORT*, mp2 text -> index */
#define LM_SETTOPINDEX 0x0162
#define LM_DELETEITEM 0x0163      /* -> items left */
#define LM_SELECTITEM 0x0164      /* mp1 index (LIT_NONE: deselect all), mp2 TRUE select */
#define LM_QUERYSELECTION 0x0165  /* mp1 LIT_FIRST or the previous index -> next selected or LIT_NONE */
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168   /* mp1 (index, cchMax), mp2 buffer -> length */
#define LM_SETITEMHANDLE 0x0169
#define LM_QUERYITEMHANDLE 0x016a
#define LM_SEARCHSTRING 0x016b    /* mp1 (LSS_ flags, start index or LIT_FIRST), mp2 text */
#define LM_SETITEMHEIGHT 0x016c
#define LM_QUERYTOPINDEX 0x016d
#define LM_DELETEALL 0x016e
#define LM_INSERTMULTITEMS 0x016f
#define LM_SETITEMWIDTH 0x0660
#define LIT_CURSOR (-4)
#define LIT_ERROR (-3)
#define LIT_MEMERROR (-2)
#define LIT_NONE (-1)
#define LIT_FIRST (-1)
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_SORTDESCENDING (-3)
#define LSS_SUBSTRING 0x0001
#define LSS_PREFIX 0x0002
#define LSS_CASESENSITIVE 0x0004
#define LN_SELECT 1
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5
typedef struct _LBOXINFO {
    LONG lItemIndex;
    ULONG ulItemCount;
    ULONG reserved;
    ULONG reserved2;
} LBOXINFO, *PLBOXINFO;

/* Combination boxes: an entry field (CBID_EDIT) over a list box (CBID_LIST); the list box
 * messages (LM_*) work on the combination box itself, the EM_* messages on its field. */
#define CBS_SIMPLE 0x0001
#define CBS_DROPDOWN 0x0002
#define CBS_DROPDOWNLIST 0x0004
#define CBM_SHOWLIST 0x0170
#define CBM_HILITE 0x0171
#define CBM_ISLISTSHOWING 0x0172
#define CBN_EFCHANGE 1
#define CBN_EFSCROLL 2
#define CBN_MEMERROR 3
#define CBN_LBSELECT 4
#define CBN_LBSCROLL 5
#define CBN_SHOWLIST 6
#define CBN_ENTER 7
#define CBID_LIST 0x029a
#define CBID_EDIT 0x029b

/* Spin buttons. */
#define SPBS_ALLCHARACTERS 0x0000
#define SPBS_NUMERICONLY 0x0001
#define SPBS_READONLY 0x0002
#define SPBS_JUSTDEFAULT 0x0000
#define SPBS_JUSTRIGHT 0x0004
#define SPBS_JUSTLEFT 0x0008
#define SPBS_JUSTCENTER 0x000c
#define SPBS_SERVANT 0x0000
#define SPBS_MASTER 0x0010
#define SPBS_NOBORDER 0x0020
#define SPBS_PADWITHZEROS 0x0080
#define SPBS_FASTSPIN 0x0100
#define SPBM_OVERRIDESETLIMITS 0x0200 /* (upper, lower) without changing the value */
#define SPBM_QUERYLIMITS 0x0201       /* mp1 PLONG upper, mp2 PLONG lower */
#define SPBM_SETTEXTLIMIT 0x0202
#define SPBM_SPINUP 0x0203            /* mp1 steps */
#define SPBM_SPINDOWN 0x0204
#define SPBM_QUERYVALUE 0x0205        /* mp1 PVOID (LONG or text buffer), mp2 (cchBuf, SPBQ_) */
#define SPBM_SETARRAY 0x0206          /* mp1 PSZ[], mp2 count */
#define SPBM_SETLIMITS 0x0207         /* mp1 upper, mp2 lower */
#define SPBM_SETCURRENTVALUE 0x0208   /* mp1 value (numeric) or index (array) */
#define SPBM_SETMASTER 0x0209
#define SPBQ_UPDATEIFVALID 0
#define SPBQ_ALWAYSUPDATE 1
#define SPBQ_DONOTUPDATE 3
#define SPBN_UPARROW 0x020a
#define SPBN_DOWNARROW 0x020b
#define SPBN_ENDSPIN 0x020c
#define SPBN_CHANGE 0x020d
#define SPBN_SETFOCUS 0x020e
#define SPBN_KILLFOCUS 0x020f
typedef struct _SPBCDATA {
    ULONG cbSize;
    ULONG ulTextLimit;
    LONG lLowerLimit;
    LONG lUpperLimit;
    ULONG idMasterSpb;
    PVOID pHWXCtlData;
} SPBCDATA, *PSPBCDATA;

/* ==== DDE among our own windows ===============================================================
 * A client initiates with WinDdeInitiate: WM_DDE_INITIATE (mp1 = client, mp2 = PDDEINIT) is sent
 * to every top-level window, to the client window of every frame and to every object window;
 * a server that takes the conversation calls WinDdeRespond, which sends WM_DDE_INITIATEACK
 * (mp1 = server, mp2 = PDDEINIT) to the client, so the acknowledgement has arrived when
 * WinDdeInitiate returns. An empty (or null) application or topic name matches any. The other
 * messages go with WinDdePostMsg: mp1 = the sender, mp2 = a DDESTRUCT block that the receiver
 * owns and frees with DosFreeMem. */
#define WM_DDE_INITIATE 0x00a0
#define WM_DDE_REQUEST 0x00a1
#define WM_DDE_ACK 0x00a2
#define WM_DDE_DATA 0x00a3
#define WM_DDE_ADVISE 0x00a4
#define WM_DDE_UNADVISE 0x00a5
#define WM_DDE_POKE 0x00a6
#define WM_DDE_EXECUTE 0x00a7
#define WM_DDE_TERMINATE 0x00a8
#define WM_DDE_INITIATEACK 0x00a9

/* fsStatus bits. */
#define DDE_FACK 0x0001
#define DDE_FBUSY 0x0002
#define DDE_FNODATA 0x0004
#define DDE_FACKREQ 0x0008
#define DDE_FRESPONSE 0x0010
#define DDE_NOTPROCESSED 0x0020
#define DDE_FRESERVED 0x00c0
#define DDE_FAPPSTATUS 0xff00
/* usFormat. */
#define DDEFMT_TEXT 0x0001

#define DDECTXT_CASESENSITIVE 0x0001
typedef struct _CONVCONTEXT {
    ULONG cb;
    ULONG fsContext;
    ULONG idCountry;
    ULONG usCodepage;
    ULONG usLangID;
    ULONG usSubLangID;
} CONVCONTEXT, *PCONVCONTEXT;

/* What WM_DDE_INITIATE and WM_DDE_INITIATEACK carry; valid while the message is handled. */
typedef struct _DDEINIT {
    ULONG cb;
    PSZ pszAppName;
    PSZ pszTopic;
    ULONG offConvContext; /* from the start of this record; 0: none */
} DDEINIT, *PDDEINIT;

#pragma pack(push, 2)
/* The shared block: a 12-byte header, the item name (zero-terminated) at offset 12, then the
 * data at offabData (normally right behind the name). cbData counts the data bytes only. */
typedef struct _DDESTRUCT {
    ULONG cbData;
    USHORT fsStatus;
    USHORT usFormat;
    USHORT offszItemName;
    USHORT offabData;
} DDESTRUCT, *PDDESTRUCT;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(DDESTRUCT) == 12, "the DDE header is 12 bytes");
#endif
#define DDES_PSZITEMNAME(pddes) (((PSZ)(pddes)) + ((PDDESTRUCT)(pddes))->offszItemName)
#define DDES_PABDATA(pddes) (((PBYTE)(pddes)) + ((PDDESTRUCT)(pddes))->offabData)

/* WinDdePostMsg options. */
#define DDEPM_RETRY 0x0001
#define DDEPM_NOFREE 0x0002

/* FALSE when the client is not a window of this thread's process or the names are too long. */
BOOL WinDdeInitiate(HWND hwndClient, PCSZ pszAppName, PCSZ pszTopicName, PCONVCONTEXT pcctxt);
/* Sends WM_DDE_INITIATEACK to the client; the result is the client's answer. */
MRESULT WinDdeRespond(HWND hwndClient, HWND hwndServer, PCSZ pszAppName, PCSZ pszTopicName,
                      PCONVCONTEXT pcctxt);
/* Posts a DDE message. The receiver gets its own copy of the block (null for WM_DDE_TERMINATE);
 * the sender's block is freed (DosFreeMem) unless DDEPM_NOFREE. FALSE for a block whose
 * offsets leave it, a window that is gone or a full queue (retried with DDEPM_RETRY). */
BOOL WinDdePostMsg(HWND hwndTo, HWND hwndFrom, ULONG wm, PDDESTRUCT pddest, ULONG flOptions);
/* Our addition: a block of the layout above in memory from DosAllocMem, for text items. 0 when
 * memory runs out. */
PDDESTRUCT PmDdeAllocBlock(PCSZ pszItemName, const void *pData, ULONG cbData, USHORT usFormat,
                           USHORT fsStatus);

/* ==== Help manager ============================================================================
 * Help instances of our own: a help window (a standard frame with the panel's title and text)
 * shows panels by resource id from a help library, a text file of our own format (see
 * platform/win/helplib.cpp). The library is looked for in the directories of the HELP
 * environment variable, then the working directory, then the program's directory and its
 * ../share/quillet/help; a library that is not found fails WinCreateHelpInstance (0 is
 * returned and ulReturnCode says why). */
typedef struct _HELPSUBTABLE_ITEM {
    USHORT idChild;
    USHORT idPanel;
} HELPSUBTABLE_ITEM;
/* A subtable in memory: the count of USHORT words per item (2), then items, ended by a zero
 * word: USHORT aw[] = {2, idChild, idPanel, ..., 0}. */
typedef USHORT *PHELPSUBTABLE;
typedef struct _HELPTABLE {
    USHORT idAppWindow;
    PHELPSUBTABLE phstHelpSubTable;
    USHORT idExtPanel;
} HELPTABLE, *PHELPTABLE;
/* phtHelpTable may also name a help table resource of hmodHelpTableModule (res.h): */
#define PMHELPTABLE_RESOURCE(id) ((PHELPTABLE)(uintptr_t)MAKEULONG((id), 0xffff))

typedef struct _HELPINIT {
    ULONG cb;
    ULONG ulReturnCode;
    PSZ pszTutorialName;
    PHELPTABLE phtHelpTable;
    HMODULE hmodHelpTableModule;
    HMODULE hmodAccelActionBarModule;
    ULONG idAccelTable;
    ULONG idActionBar;
    PSZ pszHelpWindowTitle;
    ULONG fShowPanelId;
    PSZ pszHelpLibraryName;
} HELPINIT, *PHELPINIT;
#define CMIC_HIDE_PANEL_ID 0x0000
#define CMIC_SHOW_PANEL_ID 0x0001
#define CMIC_TOGGLE_PANEL_ID 0x0002

#define HM_MSG_BASE 0x0220
#define HM_DISMISS_WINDOW 0x0221
#define HM_DISPLAY_HELP 0x0222      /* mp1 = panel id (or PSZ name), mp2 = HM_RESOURCEID/HM_PANELNAME */
#define HM_EXT_HELP 0x0223          /* the extended help of the active window (help table) */
#define HM_SET_ACTIVE_WINDOW 0x0224 /* mp1 = active window, mp2 = window the help window goes by */
#define HM_LOAD_HELP_TABLE 0x0225   /* mp1 = (table id, 0), mp2 = module */
#define HM_CREATE_HELP_TABLE 0x0226 /* mp1 = PHELPTABLE */
#define HM_SET_HELP_WINDOW_TITLE 0x0227
#define HM_SET_SHOW_PANEL_ID 0x0228
#define HM_HELP_INDEX 0x022a
#define HM_HELP_CONTENTS 0x022b
#define HM_KEYS_HELP 0x022c
#define HM_SET_HELP_LIBRARY_NAME 0x022d
#define HM_ERROR 0x022e             /* to the active window: mp1 = error code */
#define HM_QUERY 0x023c
#define HM_RESOURCEID 0
#define HM_PANELNAME 1

#define HMERR_NO_FRAME_WND_IN_CHAIN 0x00001001UL
#define HMERR_INVALID_ASSOC_APP_WND 0x00001002UL
#define HMERR_INVALID_ASSOC_HELP_INST 0x00001003UL
#define HMERR_INVALID_DESTROY_HELP_INST 0x00001004UL
#define HMERR_NO_HELP_INST_IN_CHAIN 0x00001005UL
#define HMERR_INVALID_HELP_INSTANCE_HDL 0x00001006UL
#define HMERR_HELPTABLE_UNDEFINE 0x00001009UL
#define HMERR_HELPITEM_NOT_FOUND 0x0000100bUL
#define HMERR_HELPSUBITEM_NOT_FOUND 0x0000100dUL
#define HMERR_INDEX_NOT_FOUND 0x00002001UL
#define HMERR_CONTENT_NOT_FOUND 0x00002002UL
#define HMERR_OPEN_LIB_FILE 0x00002003UL
#define HMERR_READ_LIB_FILE 0x00002004UL
#define HMERR_INVALID_LIB_FILE 0x00002006UL
#define HMERR_NO_MEMORY 0x00002007UL
#define HMERR_PANEL_NOT_FOUND 0x00002010UL

HWND WinCreateHelpInstance(HAB hab, PHELPINIT phinitHMInitStructure);
BOOL WinDestroyHelpInstance(HWND hwndHelpInstance);
/* hwndApp 0 ends the association of the instance's windows; hwndHelpInstance 0 ends hwndApp's. */
BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);
/* The instance associated with hwndApp or the nearest of its owners and parents; 0 if none. */
HWND WinQueryHelpInstance(HWND hwndApp);
/* Our addition for frames and dialogs: shows the help-table panel for control idItem (0: the
 * window itself) of the frame with id idFrame, or the frame's extended help. HM_ error code. */
ULONG PmHelpForWindow(HWND hwndHelpInstance, USHORT idFrame, USHORT idItem);
/* Our addition for tests and people: the help window of an instance (0 before it was shown). */
HWND PmQueryHelpWindow(HWND hwndHelpInstance);

#ifdef __cplusplus
}
#endif

#endif
