/* Toolbar templates: the byte string that holds a toolbar's buttons ("*.bar" files and the
 * toolbar values of TOOLBAR.INI), the text form of one button, and the conversions between
 * templates, menu windows and files. Every length, count and terminator of a template is
 * checked before it is used; a template that fails a check is refused whole. */
#ifndef QUILLET_TBTEMPLATE_H
#define QUILLET_TBTEMPLATE_H

#include <cstdint>
#include <string>
#include <vector>

#include <pm/dlg.h>

#include "tbmenus.h"

namespace tbm {

/* Item text forms: 1 = "D title D bitmap D action D parameters D data" with D the first
 * character; any other value = "title#bitmap#action parameters#data". */
constexpr ULONG kTextFormDelimited = 1;

/* Parses a button's menu text into a new record (id 0, no bitmap). nullptr only when memory
 * runs out. A text of none counts as empty. */
TBMItem *ParseItemText(const char *text, ULONG form);
/* The text the writer stores for a button: each of the five fields preceded by a tab. */
std::string FormatItemText(const TBMItem &item);

/* One menu level of a template, and one item of it. */
struct TemplateMenu;
struct TemplateItem {
    USHORT style = 0;
    USHORT attributes = 0;
    USHORT id = 0;
    std::string text;               /* only with MIS_TEXT or MIS_BITMAP */
    std::vector<TemplateMenu> sub;  /* exactly one entry with MIS_SUBMENU, else none */
};
struct TemplateMenu {
    USHORT codepage = 437;
    USHORT version = 4;
    std::vector<TemplateItem> items;
};
struct Template {
    ULONG format = kTextFormDelimited;
    TemplateMenu menu;
};

/* Largest length a menu level can state. */
constexpr size_t kMaxMenuTemplate = 65535;
/* Deepest nesting of submenus a template may have. */
constexpr int kMaxTemplateDepth = 16;

/* Parses a whole template (signature, format, top menu). On failure returns false and says
 * why in *why (a short English text for the message shown to the user). */
bool ParseTemplate(const void *bytes, size_t size, Template &out, std::string *why = nullptr);
/* Writes a template; false when a menu level would not fit its 16-bit length. */
bool SerializeTemplate(const Template &t, std::vector<BYTE> &out);
/* The bytes one menu level takes, with its submenus. */
size_t MeasureTemplateMenu(const TemplateMenu &menu);

/* Reads a menu window (and its submenus) into a template menu: owner-drawn buttons become
 * text items in the writer's form; checked, disabled and hilited attributes are dropped. */
TemplateMenu TemplateFromMenu(HWND hwndMenu);
/* MeasureMenuTemplate / SerializeMenuTemplate of a live menu. */
size_t MeasureMenuTemplate(HWND hwndMenu);
bool SerializeMenuTemplate(HWND hwndMenu, std::vector<BYTE> &out);
/* Makes an object menu window holding the items of a template menu (texts as they stand, not
 * yet converted into buttons); 0 when a window cannot be made. */
HWND CreateMenuFromTemplate(const TemplateMenu &menu, HWND hwndOwner, USHORT id);

/* The whole file, or false (missing, unreadable, too large). */
bool ReadTemplateFile(const char *fileName, std::vector<BYTE> &out);
/* Writes bytes to a file through a temporary file renamed into place; true only when every
 * byte was written. */
bool WriteBytesFile(const char *fileName, const std::vector<BYTE> &bytes);

}  // namespace tbm

#endif
