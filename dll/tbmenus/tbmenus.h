/* The toolbar control "TbMenu": its button record, its description, its style bits and its
 * message and notification numbers, and the allocator of the memory that owners hand over to
 * the control. */
#ifndef QUILLET_TBMENUS_H
#define QUILLET_TBMENUS_H

#include <pm/os2def.h>
#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The record hung on every button (the item handle of its menu item). The five strings and
 * the record come from the run-time allocator and are released with MemFree. */
typedef struct _TBMItem {
    HBITMAP hbm;        /* 0 until loaded */
    char *bitmapName;   /* a decimal resource id or a file name, or none */
    char *title;        /* "~" marks the mnemonic */
    char *action;
    char *parameters;
    char *data;
    USHORT id;          /* always the menu item's id */
    ULONG flags;        /* TBMI_FROMFILE; the high 16 bits: the resource id it was loaded from */
} TBMItem;
#define TBMI_FROMFILE 0x1

/* A menu item style bit of our own: the item is a spacer (an empty TBMItem, drawn as a gap). */
#define TBMIS_SPACER 0x4000

typedef struct _TBMInfo {
    ULONG cb;
    HMODULE hmodBitmaps;
    USHORT columns;
    USHORT rows;
    char *bitmapPath;
    char *defaultBitmap;
    ULONG style;
    LONG cellWidth;
    LONG cellHeight;
    ULONG keyColor;
    ULONG backgroundColor;
    ULONG itemBackgroundColor;
    char *font;
    ULONG bubbleDelay;
    ULONG bubbleReadTime;
    HMODULE hmodResources;
    BYTE reserved[16];
} TBMInfo;

/* Toolbar style flags. */
#define TBF_NOCMSEPARATOR 0x1
#define TBF_NODROPINTO 0x2
#define TBF_FIXEDSIZE 0x4
#define TBF_FRAMED 0x8
#define TBF_NOTEXT 0x10
#define TBF_SHRINKMERGE 0x20
#define TBF_SHRINKOR 0x40
#define TBF_NOMOVEOUT 0x80
#define TBF_NOMOVEIN 0x100
#define TBF_NOMOVEWITHIN 0x200
#define TBF_NOCOPYOUT 0x400
#define TBF_NOCOPYIN 0x800
#define TBF_NOCOPYWITHIN 0x1000
#define TBF_NODISCARD 0x2000
#define TBF_NOFILEDRAG 0x4000
#define TBF_NOFILEDROP 0x8000
#define TBF_NODRAG 0x10000
#define TBF_NOCMSTYLE 0x20000
#define TBF_NOCMIMPORT 0x40000
#define TBF_NOCMEXPORT 0x80000
#define TBF_NOCMDEFAULT 0x100000
#define TBF_NOCMEDIT 0x200000
#define TBF_NOCMCREATE 0x400000
#define TBF_NOCMDELETE 0x800000
#define TBF_NOCONTEXTMENU 0x1000000
#define TBF_BUBBLEHELP 0x2000000
#define TBF_RECOLOR 0x4000000
#define TBF_KEYCOLOR 0x10000000
#define TBF_HELPTOOWNER 0x20000000
#define TBF_HOVERNOTIFY 0x40000000
#define TBF_NOEXECUTE 0x80000000

/* Window style bits of the "TbMenu" window. */
#define TBS_HORIZONTAL 0x1
#define TBS_VERTICAL 0x2
#define TBS_MATRIX 0x4
#define TBS_FIXEDHEIGHT 0x10
#define TBS_FIXEDWIDTH 0x20

/* Private messages. */
#define TBMM_ENDACTIONLIST 0x3000
#define TBMM_GETEXTENT 0x3001
#define TBMM_GETCOLORS 0x3002
#define TBMM_GETFONTNAME 0x3003
#define TBMM_GETSTYLEBITS 0x3004
#define TBMM_GETCELLSIZE 0x3005
#define TBMM_ADDMENUCMDS 0x3006
#define TBMM_REMOVEMENUCMDS 0x3007
#define TBMM_GETREVISION 0x3008
#define TBMM_ADDACTIONENTRY 0x3009
#define TBMM_APPLYSTYLE 0x300A
#define TBMM_APPLYCOLORS 0x300B
#define TBMM_GETINFO 0x300C
#define TBMM_RELAYOUT 0x300D
#define TBMM_APPLYFONT 0x300E
#define TBMM_SETBUBBLETIMING 0x300F
#define TBMM_OWNERACTIVATED 0x3011
#define TBMM_GETITEMRECT 0x3012
#define TBMM_HOLDLAYOUT 0x3013

/* Notifications (WM_CONTROL: toolbar id in the low 16 bits of mp1, the code in the high). */
#define TBMN_EXTENTCHANGED 1
#define TBMN_STYLECHANGED 2
#define TBMN_FONTCHANGED 3
#define TBMN_COLORCHANGED 4
#define TBMN_ITEMREMOVED 5
#define TBMN_ITEMINSERTED 6
#define TBMN_BITMAPEDITED 7
#define TBMN_ACTIONEDITED 8
#define TBMN_TEXTEDITED 9
#define TBMN_GETDEFAULTMODULE 10
#define TBMN_GETDEFAULTID 11
#define TBMN_GETACTIONLIST 12
#define TBMN_MENUCMD 13
#define TBMN_DROPHELP 18
#define TBMN_GETBITMAPIDS 19
#define TBMN_HOVERITEM 20
#define TBMN_ITEMCHOSEN 21
#define TBMN_GETDEFAULTBUFFER 23
#define TBMN_GETBUBBLETEXT 24
#define TBMN_GETCONTEXTMENU 25
#define TBMN_ITEMREPLACED 26

/* What TBMN_GETBUBBLETEXT hands the owner: the button's menu item, and the text the owner
 * fills in (from TbMenuStrdup or TbMenuAlloc; the control frees it). */
typedef struct _TBMBubbleRequest {
    PMENUITEM item;
    char *text;
} TBMBubbleRequest;

/* An entry the owner appends to the context menu (TBMM_ADDMENUCMDS). */
typedef struct _TBMMenuCmd {
    ULONG id; /* the low 16 bits are used */
    const char *text;
} TBMMenuCmd;

/* The signature that begins every toolbar template. */
#define TBM_TEMPLATE_SIGNATURE 0x53C1A09Bu

/* Memory the control frees later: owners answer the notifications that hand memory over with
 * blocks from these two. TbMenuStrdup of none is none. */
char *TbMenuStrdup(const char *text);
void *TbMenuAlloc(ULONG size);

/* Releases a button record: its strings, its bitmap and the record itself. */
void TbMenuFreeItem(TBMItem *item);

#ifdef __cplusplus
}
#endif

#endif
