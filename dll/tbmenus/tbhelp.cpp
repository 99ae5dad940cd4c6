// The toolbar control's help: panels of its own help library, or, for toolbars whose style says
// so, a notification that lets the owner show help of its own instead.
#include <cstring>

#include "log/log.h"
#include "tbint.h"

namespace tbm {

namespace {
constexpr const char *kHelpLibrary = "TBMENUS.HLP";
}  // namespace

void ShowToolbarHelp(ToolbarInstance *inst, ULONG panel, USHORT code) {
    if (!inst) return;
    if (inst->style & TBF_HELPTOOWNER) {
        Notify(inst, code, 0);
        return;
    }
    if (!inst->helpInstance) {
        HELPINIT init{};
        init.cb = sizeof init;
        init.pszHelpWindowTitle = const_cast<PSZ>(LoadResString(0, inst->hmodResources, kStrHelpTitle, 0));
        init.pszHelpLibraryName = const_cast<PSZ>(kHelpLibrary);
        init.fShowPanelId = CMIC_HIDE_PANEL_ID;
        HWND help = WinCreateHelpInstance(WinQueryAnchorBlock(inst->toolbar), &init);
        if (!help || init.ulReturnCode) {
            LogOut(LOG_ERROR, "[TBMENU] The toolbar's help %s cannot be opened (%lx)", kHelpLibrary,
                   (unsigned long)init.ulReturnCode);
            if (help) WinDestroyHelpInstance(help);
            return;
        }
        inst->helpInstance = help;
    }
    if (WinSendMsg(inst->helpInstance, HM_DISPLAY_HELP, MPFROMLONG(panel), MPFROMSHORT(HM_RESOURCEID)))
        LogOut(LOG_ERROR, "[TBMENU] The toolbar's help panel %lu cannot be shown", (unsigned long)panel);
}

}  // namespace tbm
