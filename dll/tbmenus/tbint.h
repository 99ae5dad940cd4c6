/* Internal state of the toolbar control shared by its files: the create data, the per-toolbar
 * instance, and the calls between creation, items, layout and painting. */
#ifndef QUILLET_TBINT_H
#define QUILLET_TBINT_H

#include <string>
#include <vector>

#include <pm/drg.h>
#include <pm/gpi.h>
#include <pm/win.h>

#include "tbmenus.h"
#include "tbtemplate.h"

struct ToolbarCreateData {
    ULONG cb;
    HWND hwndItemMenu;
    HMODULE hmodBitmaps;
    USHORT columns;
    USHORT rows;
    const char *bitmapPath;
    const char *defaultBitmap;
    ULONG style;
    LONG cellWidth;
    LONG cellHeight;
    ULONG keyColor;
    ULONG backgroundColor;
    ULONG itemBackgroundColor;
    const char *font;
    ULONG textForm;
    ULONG bubbleDelay;
    ULONG bubbleReadTime;
    HMODULE hmodResources;
};

struct ToolbarInstance {
    ULONG cb;
    PFNWP menuProc;
    PFNWP submenuProc;
    HWND owner;
    HWND toolbar;
    HWND client;
    HWND scrollBar;
    HWND contextMenu;
    HWND itemMenu;
    HWND bubble;
    LONG widest, tallest, totalWidth, totalHeight;
    ULONG style;
    LONG cellWidth, cellHeight;
    ULONG bubbleDelay, bubbleReadTime;
    ULONG backgroundColor, itemBackgroundColor, keyColor;
    HMODULE hmodResources, hmodBitmaps;
    std::string font;
    USHORT id;
    USHORT menuModeItem;
    USHORT contextItem;
    USHORT hoveredItem;
    USHORT emphasisedItem; /* the drop target framed during a drag */
    USHORT lowestId, highestId;
    USHORT rows, columns;
    bool layoutPending;
    bool ownerActive;
    bool layoutHeld;
    HWND ownerContextMenu;
    HWND contextTarget;
    HWND dialogOwner;
    std::string lastToolbarDir; /* at most 260 characters, with its final "/" */
    /* The item notebook while it is open. */
    USHORT editorMode = 0; /* 0 edit the context item, 1 create a new one */
    HWND editorNotebook = 0;
    HWND positionPage = 0, generalPage = 0, actionPage = 0;
    HBITMAP editedBitmap = 0;
    bool editedBitmapOwned = false; /* read from a file (becomes the button's TBMI_FROMFILE) */
    ULONG editorValue = 0;
    TID bitmapThread = 0;  /* the filler of the built-in bitmap dialog while it runs */
    HWND helpInstance = 0; /* the control's own help, made on first use */
    std::string lastBitmapDir; /* at most 259 characters */
    std::string bitmapPath;     /* at most 128 characters */
    std::string defaultBitmap;  /* at most 128 characters */
    /* Alt+character accelerators of the titles' "~" characters (code page 850): kept for the
     * editor and the owner; the toolbar itself translates no character keys. */
    std::vector<ACCEL> mnemonics;
};

namespace tbm {

constexpr size_t kPathField = 128;
constexpr USHORT kIdLimit = 0xFFF0;
constexpr ULONG kRevision = 211;
constexpr ULONG kDefaultBitmapId = 3100;
constexpr size_t kDirField = 260;

/* The context menu and its commands. */
constexpr ULONG kContextMenuId = 3110;
constexpr USHORT kCmdEdit = 224, kCmdCreate = 225, kCmdDelete = 226, kCmdSeparator = 227, kCmdStyle = 228,
                 kCmdDefault = 229, kCmdImport = 230, kCmdExport = 231;
HWND LoadContextMenu(ToolbarInstance *inst);
void ShowToolbarContextMenu(ToolbarInstance *inst, HWND hwndMenu, bool atPointer);
void ContextCommand(ToolbarInstance *inst, USHORT cmd);
void AddMenuCommands(ToolbarInstance *inst, ULONG count, const TBMMenuCmd *cmds);
void RemoveMenuCommands(ToolbarInstance *inst, ULONG count, const ULONG *ids);

/* The style dialog: 1 after OK (the style applied), 0 after Cancel. */
constexpr ULONG kStyleDialogId = 3115;
void InitToolbarStyleDlg(HWND dlg, ToolbarInstance *inst);
void ApplyToolbarStyleDlg(HWND dlg, ToolbarInstance *inst);
MRESULT ToolbarStyleDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG RunToolbarStyleDlg(ToolbarInstance *inst);

/* The item notebook: edits the context item (mode 0) or creates a button (mode 1). 1 after OK,
 * 2 after Cancel. */
constexpr ULONG kNotebookDialogId = 3111, kPositionPageId = 3114, kGeneralPageId = 3112, kActionPageId = 3113;
constexpr USHORT kNotebookControl = 3106;
#define TBMP_SETFOCUS 0x2000
ULONG RunItemNotebook(ToolbarInstance *inst, USHORT mode);
MRESULT ItemNotebookDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT PositionPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT GeneralPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ActionPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void ResetPositionPage(HWND page, ToolbarInstance *inst);
void FillGeneralPage(HWND page, ToolbarInstance *inst);
void FillActionPage(HWND page, ToolbarInstance *inst);
void ApplyGeneralPage(ToolbarInstance *inst);
void ApplyActionPage(ToolbarInstance *inst);
ULONG CreateItemFromDialog(HWND notebookDlg);
void SetBitmapPreviewName(HWND page, const char *text);
/* Lets go of the bitmap the General page shows unless it is the edited button's own. */
void DropEditedBitmap(ToolbarInstance *inst);

/* The General page's bitmap dialogs. */
constexpr ULONG kCreateBitmapDialogId = 3116, kBuiltinBitmapsDialogId = 3117;
MRESULT BuiltinBitmapsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void FillBuiltinBitmapsThread(void *arg);
MRESULT LoadBitmapFileDlgHook(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT CreateBitmapDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* 1 when a bitmap was chosen (its id in editorValue), 0 when cancelled, DID_ERROR without dialog. */
ULONG RunBuiltinBitmapsDlg(ToolbarInstance *inst, HWND page);
ULONG RunCreateBitmapDlg(HWND page, ToolbarInstance *inst);
/* "~Built-in...": the chosen resource becomes the page's bitmap. */
void ChooseBuiltinBitmap(HWND page, ToolbarInstance *inst);
/* "~Load file...": the file dialog; a chosen file that reads as a bitmap becomes the page's. */
void LoadBitmapFile(HWND page, ToolbarInstance *inst, const char *buttonBitmapName);

/* The control's help: with TBF_HELPTOOWNER the owner gets `code`; otherwise the panel is shown
 * from the control's own help library (TBMENUS.HLP). */
void ShowToolbarHelp(ToolbarInstance *inst, ULONG panel, USHORT code);

// The control's texts (string ids below), each loaded into one of a few 256-byte buffers of the
// calling thread (buffer index modulo 4); a missing text is logged and reads empty.
enum : ULONG {
    kStrPosition = 3130, kStrGeneral = 3131, kStrAction = 3132, kStrExecuteProgram = 3135,
    kStrHelpTitle = 3136, kStrItemRefused = 3137, kStrError = 3138, kStrEditorFailed = 3139,
    kStrNoBitmapName = 3140, kStrInvalidBitmap = 3141, kStrLoadBitmap = 3142, kStrOverwrite = 3143,
    kStrBitmapCreation = 3144, kStrNoBuiltins = 3145, kStrLoadingBitmaps = 3146, kStrChooseBitmap = 3147,
    kStrItemDescription = 3148,
};
const char *LoadResString(HAB hab, HMODULE module, ULONG id, ULONG buffer);
constexpr ULONG kDropHelpPanel = 3235;

ToolbarInstance *InstanceOf(HWND hwndAnyToolbarWindow);
void Notify(ToolbarInstance *inst, USHORT code, MPARAM mp2);

/* Items. */
USHORT NextFreeItemId(HWND hwndMenu, USHORT wanted, ToolbarInstance *inst);
void ConvertMenuItems(HWND hwndMenu, ToolbarInstance *inst, ULONG form);
void NotifyEachItem(ToolbarInstance *inst, HWND hwndMenu, USHORT code);
void FreeMenuItems(ToolbarInstance *inst, HWND hwndMenu);
void SwapToolbarMenu(ToolbarInstance *inst, HWND hwndNewMenu);
void LoadItemBitmap(ToolbarInstance *inst, TBMItem *item);
/* Whether a bitmap name is a resource number: after leading blanks, an optional "-" and decimal
 * digits, then only blanks ("-" alone is 0); the number in *value. */
bool ParseBitmapNumber(const char *text, long *value);
MRESULT ToolbarMenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ToolbarSubmenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Subclasses a submenu of the toolbar with ToolbarSubmenuProc unless it already is. */
void SubclassSubmenu(ToolbarInstance *inst, HWND hwndSub);
/* A submenu already subclassed by another toolbar: this toolbar takes over the procedure that
 * toolbar kept for it (when it has none yet), so that the submenu keeps working under it. */
void AdoptSubmenuProc(ToolbarInstance *inst, HWND hwndSub);
/* Gives the submenus below a menu their former procedure back and detaches them from the toolbar. */
void UnhookSubmenus(ToolbarInstance *inst, HWND hwndMenu);
/* Sends to a menu of the toolbar below its submenu subclass (no owner notification). */
MRESULT SendBelowSubclass(ToolbarInstance *inst, HWND hwndMenu, ULONG msg, MPARAM mp1, MPARAM mp2);
bool IsToolbarItemMenu(HWND hwnd);

/* The mnemonic table. */
constexpr size_t kMnemonicLimit = 101;
constexpr USHORT kMnemonicCodepage = 850;
/* Enters the character after the title's "~" for the item (an entry for the same character is
 * replaced); false when the title has none or the table is full. */
bool EnterMnemonic(ToolbarInstance *inst, const char *title, USHORT id);
/* Removes the entry of the title's "~" character when it still names the item. */
void RemoveMnemonic(ToolbarInstance *inst, const char *title, USHORT id);
/* The item the table names for a character, or 0. */
USHORT MnemonicItem(const ToolbarInstance *inst, char ch);

/* Layout and painting. */
void MeasureToolbarItems(ToolbarInstance *inst);
void MeasureToolbarItem(ToolbarInstance *inst, const TBMItem *item, LONG &cx, LONG &cy);
void BuildToolbarLayout(ToolbarInstance *inst, const RECTL &rc, ULONG windowStyle);
void RelayoutToolbar(ToolbarInstance *inst, bool resetFont);
/* Places scroll bar, client and item menu for the toolbar's size (cx, cy; -1: its present size). */
void PlaceToolbarScroller(ToolbarInstance *inst, LONG cx = -1, LONG cy = -1);
/* Presentation parameters dropped on the toolbar, its client and its item menu. */
void PropagatePresParam(ToolbarInstance *inst, HWND from, ULONG id);
void ItemMenuPresParamChanged(ToolbarInstance *inst, HWND menu, ULONG id);
void ClientPresParamChanged(ToolbarInstance *inst, HWND client, ULONG id);
/* Deletes and loads again the bitmap of every button of a menu, submenus included. */
void ReloadItemBitmaps(ToolbarInstance *inst, HWND hwndMenu);
/* Not a message of the toolbar's: it goes to the default window procedure. */
constexpr ULONG kUnhandledToolbarMsg = 0x3010;
MRESULT MeasureOwnerItem(ToolbarInstance *inst, HWND hwndMenu, POWNERITEM oi);
MRESULT DrawOwnerItem(ToolbarInstance *inst, HWND hwndMenu, POWNERITEM oi);
void ScrollToolbar(ToolbarInstance *inst, bool vertical, USHORT cmd);
bool RegisterToolbarClasses(HAB hab);

/* Bubble help. */
#define TBMBBL_SETITEM 0x2002
#define TBMBBL_RELEASE 0x2003
#define TBMBBL_PRESS 0x2004
#define TBMBBL_SHOW 0x2005
constexpr USHORT kHoverTimer = 0x7FFC;
constexpr USHORT kBubbleDelayTimer = 0x7FFE;
constexpr USHORT kBubbleReadTimer = 0x7FFB;
constexpr USHORT kBubbleNowTimer = 0x7FFD;
HWND CreateBubbleWindow(ToolbarInstance *inst);
USHORT ItemAtPoint(HWND hwndMenu, LONG x, LONG y);
/* Hover tracking of the item menu; true when the message was used up. */
bool TrackHover(ToolbarInstance *inst, HWND hwndMenu, ULONG msg, MPARAM mp1);
ULONG WindowStyleOf(ToolbarInstance *inst);

/* Drag and drop of buttons and bitmap files. */
MRESULT HandleToolbarDragMsg(ToolbarInstance *inst, HWND hwndMenu, ULONG msg, MPARAM mp1, MPARAM mp2, PFNWP old);
bool BeginItemDrag(HWND hwndMenu, LONG x, LONG y);
MRESULT DragOverToolbar(ToolbarInstance *inst, HWND hwnd, PDRAGINFO info);
void DropOnToolbar(HWND hwnd, PDRAGINFO info);
void ClearDropEmphasis(ToolbarInstance *inst, HWND hwndMenu);

}  // namespace tbm

/* Creation (exported). */
extern "C" {
HWND CreateToolbarWindow(HAB hab, HWND parent, HWND owner, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
                         HWND behind, USHORT id, ToolbarCreateData *data);
HWND TbMenuCreateFromResource(HAB hab, HWND parent, HWND owner, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
                              HWND behind, USHORT id, HMODULE hmod, ULONG idMenu, const TBMInfo *info,
                              HWND *phwndMenu);
HWND CreateToolbarFromTemplate(HAB hab, HWND parent, HWND owner, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
                               HWND behind, USHORT id, const void *buffer, ULONG size, const TBMInfo *info,
                               HWND *phwndMenu);
HWND CreateToolbarFromMenu(HAB hab, HWND parent, HWND owner, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
                           HWND behind, USHORT id, HWND hwndMenu, const TBMInfo *info);
void TbMenuSetActionAttr(HWND toolbar, const char *action, USHORT mask, USHORT value);
}

namespace tbm {
/* Templates of a live toolbar. */
bool BuildTemplateBuffer(HWND toolbar, std::vector<BYTE> &out);
bool ReplaceItemsFromTemplate(HWND toolbar, const void *bytes, size_t size, std::string *why = nullptr);
bool LoadDefaultItems(HWND toolbar);
bool WriteTemplateFile(HWND toolbar, const char *fileName);
}  // namespace tbm

#endif
