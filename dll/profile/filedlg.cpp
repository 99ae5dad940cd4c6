// The standard file dialog as the windows run it: it starts in the directory last chosen in any
// file dialog of this run, and remembers the directory of the file chosen now.
#include "profile/filedlg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "log/log.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

extern "C" HWND InvokeFileDlg(HWND parent, HWND owner, PFILEDLG dialog) {
    if (Globals.lastDialogDir[0]) {
        // The caller's file name (or pattern) in the last directory, when that fits the field.
        const char *slash = std::strrchr(dialog->szFullFile, PATH_SEP);
        std::string name = slash ? slash + 1 : dialog->szFullFile;
        std::string dir = Globals.lastDialogDir;
        if (dir.back() != PATH_SEP) dir += PATH_SEP;
        std::string full = dir + name;
        if (full.size() < sizeof dialog->szFullFile) std::snprintf(dialog->szFullFile, sizeof dialog->szFullFile, "%s", full.c_str());
    }
    HWND result = WinFileDlg(parent, owner, dialog);
    if (!result) {
        dialog->szFullFile[0] = 0;
        result = WinFileDlg(parent, owner, dialog);
        if (!result)
            LogOut(LOG_ERROR, "(PROFILE) WinFileDlg in InvokeFileDlg returned %x.  Path was \"%s\"",
                   (unsigned)dialog->lSRC, dialog->szFullFile);
    }
    if (result && dialog->lReturn == DID_OK) {
        const char *slash = std::strrchr(dialog->szFullFile, PATH_SEP);
        if (slash) {
            size_t len = (size_t)(slash - dialog->szFullFile) + 1; // the directory keeps its separator
            if (len < sizeof Globals.lastDialogDir) {
                std::memcpy(Globals.lastDialogDir, dialog->szFullFile, len);
                Globals.lastDialogDir[len] = 0;
            }
        }
    }
    return result;
}
