// Reading the Help pull-down's maker items as the user sees them (see helpmenu.h).
#include "support/helpmenu.h"

#include <pm/prf.h>

#include "menuhdlr/menuhdlr.h"
#include "profile/settings.h"
#include "resid.h"
#include "support/ctlinput.h"

namespace {
// The static window procedure has no object of its own, so it finds the current watch through this
// one slot.
HelpMenuWatch *g_watch = nullptr;
constexpr USHORT kHelpMenu = 800;
}  // namespace

bool WriteSupportSettings(const char *address, const char *page) {
    HINI ini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    if (!ini) return false;
    // The page is written only after the address was written; the profile is closed in both cases
    // before the result goes back.
    const bool ok = PrfWriteProfileString(ini, INI_APP, INI_KEY_SUPPORT_ADDRESS, address) &&
                    PrfWriteProfileString(ini, INI_APP, INI_KEY_SUPPORT_PAGE, page);
    PrfCloseProfile(ini);
    return ok;
}

HelpMenuWatch::HelpMenuWatch(HWND client) : client_(client) {
    g_watch = this;
    previous_ = WinSubclassWindow(client, Proc);
}

HelpMenuWatch::~HelpMenuWatch() {
    // The client may be destroyed before the watch is, so its procedure is put back only while the
    // window still exists.
    if (WinIsWindow(0, client_)) WinSubclassWindow(client_, previous_);
    g_watch = nullptr;
}

MRESULT HelpMenuWatch::Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HelpMenuWatch *w = g_watch;
    MRESULT r = w && w->previous_ ? w->previous_(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
    if (w && msg == WM_INITMENU && SHORT1FROMMP(mp1) == kHelpMenu) {
        HWND menu = (HWND)(uintptr_t)mp2;
        auto enabled = [menu](USHORT id) {
            // The query returns the attribute bits that the mask selects, so an item counts as
            // enabled when MIA_DISABLED is absent. TRUE in the second half of the parameter
            // extends the search to submenus.
            return !(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE),
                                             MPFROMSHORT(MIA_DISABLED))) & MIA_DISABLED);
        };
        w->mail = enabled(IDM_HELP_MAILMAKER);
        w->web = enabled(IDM_HELP_VISITMAKER);
        ++w->opened;
        InjectKey(VK_ESC, 0x1b);
        InjectKey(VK_ESC, 0x1b);
    }
    return r;
}
