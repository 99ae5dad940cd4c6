// The program's help: one help instance for the run, made at start-up from the help table
// 1000 and the library QUILLET.HLP; without it the program runs on and help shows nothing.
#include "msgbox/msgbox.h"

#include <cstdio>

#include "hdl/hdl.h"
#include "log/log.h"
#include "resid.h"

extern "C" ULONG SetupHelp(HAB hab) {
    HELPINIT init = {};
    init.cb = sizeof init;
    init.phtHelpTable = PMHELPTABLE_RESOURCE(HLP_MAIN);
    init.hmodHelpTableModule = NULLHANDLE;
    init.pszHelpWindowTitle = (PSZ) "Quillet/2 Help";
    init.fShowPanelId = CMIC_HIDE_PANEL_ID;
    init.pszHelpLibraryName = (PSZ) "QUILLET.HLP";
    HWND instance = WinCreateHelpInstance(hab, &init);
    // Stored before the result is checked, so the failure path below has to store NULLHANDLE
    // again; otherwise DisplayHelp would send to a destroyed window.
    hdlStoreHelp(instance);
    // A handle alone does not mean success: the help manager can return a window and still report
    // an error in ulReturnCode.
    if (instance && init.ulReturnCode == 0) {
        hdlSetHelp(instance);
        return 1;
    }
    LogOut(LOG_ERROR, "[HELP] Help could not be set up (%lx)", (unsigned long)init.ulReturnCode);
    ShowDesktopBox("Error Initializing Help.  Help Disabled.", "Quillet/2 Error", MB_OK | MB_ERROR | MB_MOVEABLE);
    if (instance) WinDestroyHelpInstance(instance);
    hdlStoreHelp(NULLHANDLE);
    return 0;
}

// Clearing the stored handle makes a second call, or a call after a failed SetupHelp, return
// without doing anything.
extern "C" void DestroyHelpInstance(void) {
    HWND instance = hdlQueryHelpInstance();
    if (!instance) return;
    WinDestroyHelpInstance(instance);
    hdlStoreHelp(NULLHANDLE);
}

extern "C" void DisplayHelp(ULONG panelId) {
    HWND instance = hdlQueryHelpInstance();
    if (!instance) return;
    // HM_DISPLAY_HELP answers 0 on success and an error code otherwise; HM_RESOURCEID makes the
    // first parameter a panel number, not a pointer to a name.
    if (WinSendMsg(instance, HM_DISPLAY_HELP, MPFROMLONG(panelId), MPFROMSHORT(HM_RESOURCEID))) {
        char text[64];
        std::snprintf(text, sizeof text, "Error displaying help ID %lu", (unsigned long)panelId);
        ShowOwnedBox(hdlQueryClient(), text, "Quillet/2 Error", MB_OK | MB_ERROR | MB_MOVEABLE);
    }
}
