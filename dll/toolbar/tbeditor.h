/* The bitmap editor setting: the program the toolbars' item notebook runs on a button's bitmap
 * file, kept in TOOLBAR.INI. Empty means the control's own choice (an image editor found on
 * the machine, else the desktop opener). */
#ifndef QUILLET_TBEDITOR_H
#define QUILLET_TBEDITOR_H

#include <string>

#include <pm/os2def.h>

#define TOOLBAR_INI_EDITOR_KEY "BitmapEditor"

namespace tbar {

/* Longest program name kept. */
constexpr size_t kBitmapEditorMax = 255;

/* Reads the setting from TOOLBAR.INI and hands it to the toolbar control; answers it ("" when
 * none is stored, TOOLBAR.INI cannot be opened, or the stored value is too long). */
std::string LoadBitmapEditorSetting();
/* Stores the setting (empty removes it) and hands it to the control. FALSE, with nothing
 * changed, for a name that is too long, or when TOOLBAR.INI cannot be opened or written. */
BOOL StoreBitmapEditorSetting(const char *program);

}  // namespace tbar

#endif
