// Internal state of the menu control shared by its files: the items of one menu window, their
// measured rectangles, and the calls between the menu window procedure (menu.cpp), menu mode
// (menumode.cpp) and menu templates (menuload.cpp).
#ifndef PLATFORM_CONTROLS_MENUINT_H
#define PLATFORM_CONTROLS_MENUINT_H

#include <string>
#include <vector>

#include "ctlint.h"

namespace pmctl {

struct MenuItemRec {
    USHORT style = 0;
    USHORT attr = 0;
    USHORT id = 0;
    HWND sub = 0;
    ULONG_PTR hItem = 0;
    std::string text;
    RECTL rc{0, 0, 0, 0};   // in the menu window's coordinates, after layout
    LONG cx = 0, cy = 0;    // measured size of the item's contents
    LONG accelCx = 0;       // width of the text after "\t"
    USHORT drawnAttr = 0;   // attributes shown at the last paint (owner-drawn items)
};

struct MenuRec {
    std::vector<MenuItemRec> items;
    int sel = -1;              // selected item (menu mode or MM_SELECTITEM)
    USHORT defaultId = 0;      // conditional cascade default
    bool hasDefault = false;
    bool measured = false;     // item contents measured with the present font
    LONG natCx = 0, natCy = 0; // natural size of a popup
    LONG laidCx = -1, laidCy = -1;  // window size of the last layout
    LONG checkCx = 0, accelX = 0;   // popup columns
    HWND homeParent = 0;       // where a shown popup returns when it hides
    bool popped = false;       // shown on the desktop as a popup or submenu
    bool updatePending = false;
};

MenuRec *MenuOf(HWND hwnd);
bool IsMenu(HWND hwnd);
bool IsActionBar(HWND hwnd);

// Item helpers.
bool Selectable(const MenuItemRec &it);
bool HasCascade(HWND hwndMenu, const MenuItemRec &it);  // a conditional cascade submenu
int ItemAt(HWND hwnd, LONG x, LONG y);                  // window coordinates, -1 for none
// Finds an item by id in hwnd or (fSub) its submenus; sets the menu that holds it.
MenuItemRec *FindItem(HWND hwnd, USHORT id, bool fSub, HWND *pMenu, int *pIndex);
// Lays the items out for the window's present size (action bars) or its natural size.
void Layout(HWND hwnd);
// Natural size of a menu shown as a popup.
void NaturalSize(HWND hwnd, LONG &cx, LONG &cy);
// Selects item index (-1: none) and repaints; tells the owner with WM_MENUSELECT when asked.
void SelectIndex(HWND hwnd, int index, bool notify);
char MnemonicOf(const std::string &text);
// Sends a menu notification to the menu's owner (which, when itself a menu, passes it on).
MRESULT SendToOwner(HWND hwndMenu, ULONG msg, MPARAM mp1, MPARAM mp2);
void PostToOwner(HWND hwndMenu, ULONG msg, MPARAM mp1, MPARAM mp2);

// Menu mode (menumode.cpp).
bool InMenuMode(HWND hwnd);      // hwnd is one of the open menus of the thread's menu mode
bool MenuModeActive();
// Runs menu mode with hwnd as its root (a menu bar or a shown popup); returns when it ends.
void RunMenuMode(HWND root, int selectIndex, bool openSubmenu, bool byMouse, ULONG puFlags);
void EndMenuMode(HWND hwnd, bool dismissAll);
MRESULT MenuModeChar(HWND hwnd, MPARAM mp1, MPARAM mp2);
MRESULT MenuModeMouse(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void MenuGoing(HWND hwnd);       // the window is being destroyed

// Templates (menuload.cpp): fills a menu from a template block; false when malformed.
bool FillFromTemplate(HWND hwndMenu, const BYTE *p, ULONG cbMax);

// System bitmaps drawn by the menus.
void DrawSysBitmap(HPS hps, ULONG ibm, const RECTL &r, LONG clr);
bool SysBitmapSize(ULONG ibm, LONG &cx, LONG &cy);

}  // namespace pmctl

#endif
