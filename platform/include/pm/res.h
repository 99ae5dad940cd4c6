/* Compiled resources of our OS/2 stand-in: the resource table a module registers (tools/rc
 * writes it), DosGetResource and its kin, and the binary layouts tools/rc writes for the kinds
 * that have no layout elsewhere (dialog templates: dlg.h; accelerator tables: win.h).
 * Loading calls for strings, pointers and bitmaps are in gpi.h (WinLoadString, WinLoadPointer,
 * GpiLoadBitmap). */
#ifndef PM_RES_H
#define PM_RES_H

#include "dlg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Layouts of the compiled resources (all little-endian) --------------------------------
 *
 * RT_STRING, id = the string's own id: the bytes of the text in the template's code page and a
 *   terminating zero (counted in the resource size).
 * RT_BITMAP, RT_POINTER (ICON and POINTER statements): the OS/2 bitmap file as it is.
 * RT_DIALOG: a DLGTEMPLATE (dlg.h).
 * RT_ACCELTABLE: an ACCELTABLE (win.h): USHORT cAccel, USHORT codepage, then cAccel ACCEL
 *   entries {USHORT fs (AF_*), USHORT key, USHORT cmd}.
 * RT_MENU: a MENU block, see MTHEADER below; a submenu item is followed at once by the MENU
 *   block of its submenu.
 * RT_HELPTABLE: entries {USHORT idAppWindow, USHORT idSubTable, USHORT idExtPanel}, ended by an
 *   entry of three zeros.
 * RT_HELPSUBTABLE: USHORT cwItem (words per item, 2 unless SUBITEMSIZE says otherwise), then
 *   items of cwItem USHORTs {child window id, help panel id, ...}, ended by one zero word.
 */

#pragma pack(push, 2)
/* A menu block: the header, then cItems items, each an MTITEM followed by cchText bytes of
 * text and a zero, padded to an even length; an item with MIS_SUBMENU is followed by its
 * submenu's block. cb counts the whole block with its submenus. */
typedef struct _MTHEADER {
    ULONG cb;
    USHORT version;  /* 1 */
    USHORT codepage; /* of the texts, normally 850 */
    USHORT flStyle;  /* MS_* of the menu window */
    USHORT cItems;
} MTHEADER, *PMTHEADER;
typedef struct _MTITEM {
    USHORT afStyle;     /* MIS_* */
    USHORT afAttribute; /* MIA_* */
    USHORT id;
    USHORT cchText;     /* bytes of text following (without the zero) */
} MTITEM, *PMTITEM;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(MTHEADER) == 12, "MTHEADER is 12 bytes");
static_assert(sizeof(MTITEM) == 8, "MTITEM is 8 bytes");
#endif


/* ---- Resource tables ----------------------------------------------------------------------- */

typedef struct _RESENTRY {
    USHORT type; /* RT_* */
    USHORT id;
    ULONG cb;
    const BYTE *pb;
} RESENTRY;

/* Registers the resources of a module (the compiled-in table of the library is module
 * "quillet"); the entries and their bytes must stay valid for the life of the process. A
 * second registration of the same name replaces the first. Returns the module's handle. */
HMODULE PmRegisterResources(PCSZ pszModule, const RESENTRY *aEntries, ULONG cEntries);
/* The handle of a registered module, 0 when there is none by that name. */
HMODULE PmQueryResourceModule(PCSZ pszModule);
/* Loads a resource file written by tools/rc --res (layout: "QRES", ULONG count, then per
 * resource USHORT type, USHORT id, ULONG cb, cb bytes, padded to 4) and registers it. 0 when the
 * file cannot be read or is malformed. */
HMODULE PmLoadResourceFile(PCSZ pszFile, PCSZ pszModule);

/* The resource's bytes (valid for the life of the process). hmod 0, or a handle that is not a
 * registered module, means the library's own module "quillet". ERROR_INVALID_PARAMETER for a
 * null pointer, ERROR_INVALID_HANDLE (6) when the module has no resources, 1814
 * (ERROR_RESOURCE_NOT_FOUND) when the type and id do not exist. */
#define ERROR_RESOURCE_NOT_FOUND 1814
APIRET DosGetResource(HMODULE hmod, ULONG idType, ULONG idName, PVOID *ppb);
APIRET DosQueryResourceSize(HMODULE hmod, ULONG idType, ULONG idName, PULONG pulSize);
APIRET DosFreeResource(PVOID pb);

#ifdef __cplusplus
}
#endif

#endif
