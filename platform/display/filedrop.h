// Files dropped on one of our windows from the desktop. The desktop backend collects the paths of
// one drop and hands them to the hook; the direct-manipulation code sets the hook and turns the
// drop into a DRM_OS2FILE drop on the target window. Without a hook, desktop drops are ignored.
#ifndef PLATFORM_DISPLAY_FILEDROP_H
#define PLATFORM_DISPLAY_FILEDROP_H

#include <pm/win.h>

namespace pmdisplay {

// hwndTarget: the deepest visible window under the drop point; ptlDesktop: the drop point in
// desktop coordinates; apszFiles: cFiles absolute paths as the file system spells them (UTF-8
// bytes, not converted to the code page). Called on the desktop thread with no lock held.
typedef void (*PFNFILEDROP)(HWND hwndTarget, POINTL ptlDesktop, ULONG cFiles, const char *const *apszFiles);

// Sets the hook (0 removes it); returns the previous one.
PFNFILEDROP SetFileDropHook(PFNFILEDROP pfn);

// Delivers one drop: finds the target under ptlDesktop (top-level window hwndTop when nothing
// deeper is there) and calls the hook. FALSE when there is no hook or no window. The backend
// calls it; tests call it to stand in for the desktop.
BOOL DeliverFileDrop(HWND hwndTop, POINTL ptlDesktop, ULONG cFiles, const char *const *apszFiles);

}  // namespace pmdisplay

#endif
