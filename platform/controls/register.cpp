// Registers the standard control classes under their predefined class numbers, so that dialog
// templates and WinCreateWindow find them (WC_MENU, WC_TITLEBAR, WC_BUTTON, WC_STATIC, ...).
#include "../win/winint.h"
#include "ctlint.h"

namespace pmctl {

PFNWP MenuWindowProc();
PFNWP TitleBarWindowProc();

// Class number of a predefined class (the low word of its WC_ value).
static ULONG Atom(PCSZ wc) { return (ULONG)((uintptr_t)wc & 0xffff); }

void RegisterStandardClasses() {
    using pmwin::RegisterClassInternal;
    RegisterClassInternal(nullptr, Atom(WC_MENU), MenuWindowProc(), CS_SIZEREDRAW | CS_SAVEBITS, kControlWords);
    RegisterClassInternal(nullptr, Atom(WC_TITLEBAR), TitleBarWindowProc(), CS_SIZEREDRAW, kControlWords);
}

}  // namespace pmctl
