// The bitmap editor setting in TOOLBAR.INI, handed to the toolbar control.
#include "tbeditor.h"

#include <cstring>
#include <vector>

#include <pm/prf.h>

#include "log/log.h"
#include "tbmenus/tbthreads.h"
#include "tbprogram.h"

namespace tbar {

// Moves the bitmap editor name between TOOLBAR.INI and the toolbar control. Loading hands the
// control a name in every case, an empty one when nothing usable is stored. Storing writes the
// profile first and passes the name on only after the write and the close succeed, so a failure
// leaves the control with its former editor.
std::string LoadBitmapEditorSetting() {
    std::string program;
    HINI ini = PrfOpenProfile(0, TOOLBAR_INI);
    if (!ini) {
        LogOut(LOG_ERROR, "[TOOLBAR] %s cannot be opened (error %lu); the bitmap editor setting is not read",
               TOOLBAR_INI, (unsigned long)PrfQueryLastError());
    } else {
        ULONG size = 0;
        if (PrfQueryProfileSize(ini, TOOLBAR_INI_APP, TOOLBAR_INI_EDITOR_KEY, &size) && size > 0) {
            // The stored size counts the terminating zero, so a name of 255 characters reports 256
            // and still fits the buffer below; 257 is refused rather than cut off.
            if (size > kBitmapEditorMax + 1) {
                LogOut(LOG_ERROR, "[TOOLBAR] the stored bitmap editor is too long (%lu bytes); it is not used",
                       (unsigned long)size);
            } else {
                std::vector<char> buf(kBitmapEditorMax + 1, 0);
                PrfQueryProfileString(ini, TOOLBAR_INI_APP, TOOLBAR_INI_EDITOR_KEY, "", buf.data(),
                                      (ULONG)buf.size());
                program = buf.data();
            }
        }
        PrfCloseProfile(ini);
    }
    tbm::SetBitmapEditor(program.c_str());
    return program;
}

BOOL StoreBitmapEditorSetting(const char *program) {
    std::string value = program ? program : "";
    if (value.size() > kBitmapEditorMax) return FALSE;
    HINI ini = PrfOpenProfile(0, TOOLBAR_INI);
    if (!ini) {
        LogOut(LOG_ERROR, "[TOOLBAR] %s cannot be opened (error %lu); the bitmap editor setting is not stored",
               TOOLBAR_INI, (unsigned long)PrfQueryLastError());
        return FALSE;
    }
    BOOL ok;
    // A null data pointer deletes the key. A key that was not there counts as success, since
    // removing an absent setting leaves what the caller asked for.
    if (value.empty()) {
        ok = PrfWriteProfileData(ini, TOOLBAR_INI_APP, TOOLBAR_INI_EDITOR_KEY, nullptr, 0) ||
             PrfQueryLastError() == PRFERR_NOT_FOUND;
    } else {
        ok = PrfWriteProfileString(ini, TOOLBAR_INI_APP, TOOLBAR_INI_EDITOR_KEY, value.c_str());
    }
    if (!PrfCloseProfile(ini)) ok = FALSE;
    if (!ok) {
        LogOut(LOG_ERROR, "[TOOLBAR] the bitmap editor setting could not be written to %s", TOOLBAR_INI);
        return FALSE;
    }
    tbm::SetBitmapEditor(value.c_str());
    return TRUE;
}

}  // namespace tbar
