// Registers the standard control classes under their predefined class numbers, so that dialog
// templates and WinCreateWindow find them (WC_MENU, WC_TITLEBAR, WC_BUTTON, WC_STATIC,
// WC_COMBOBOX, WC_SPINBUTTON, ...).
#include "../win/winint.h"
#include "ctlint.h"
#include "mleint.h"

namespace pmctl {

PFNWP MenuWindowProc();
PFNWP TitleBarWindowProc();
PFNWP ScrollBarWindowProc();
PFNWP ButtonWindowProc();
PFNWP StaticWindowProc();
PFNWP EntryFieldWindowProc();
PFNWP ListBoxWindowProc();
PFNWP ComboBoxWindowProc();
PFNWP SpinButtonWindowProc();

// Class number of a predefined class (the low word of its WC_ value).
ULONG Atom(PCSZ wc);
ULONG Atom(PCSZ wc) { return (ULONG)((uintptr_t)wc & 0xffff); }

void RegisterStandardClasses() {
    using pmwin::RegisterClassInternal;
    RegisterClassInternal(nullptr, Atom(WC_MENU), MenuWindowProc(), CS_SIZEREDRAW | CS_SAVEBITS, kControlWords);
    RegisterClassInternal(nullptr, Atom(WC_TITLEBAR), TitleBarWindowProc(), CS_SIZEREDRAW, kControlWords);
    RegisterClassInternal(nullptr, Atom(WC_SCROLLBAR), ScrollBarWindowProc(), CS_SIZEREDRAW, kControlWords);
}

}  // namespace pmctl

namespace pmwin {

// The dialog controls; registered after the frame classes (which register the menu and title
// bar above), so every predefined class has its standard procedure.
void RegisterControlClasses() {
    using pmctl::Atom;
    using pmctl::kControlWords;
    RegisterClassInternal(nullptr, Atom(WC_BUTTON), pmctl::ButtonWindowProc(), CS_SIZEREDRAW, kControlWords);
    RegisterClassInternal(nullptr, Atom(WC_STATIC), pmctl::StaticWindowProc(), CS_SIZEREDRAW, kControlWords);
    RegisterClassInternal(nullptr, Atom(WC_ENTRYFIELD), pmctl::EntryFieldWindowProc(), CS_SIZEREDRAW, kControlWords);
    RegisterClassInternal(nullptr, Atom(WC_LISTBOX), pmctl::ListBoxWindowProc(), CS_SIZEREDRAW, kControlWords);
    RegisterClassInternal(nullptr, Atom(WC_COMBOBOX), pmctl::ComboBoxWindowProc(), CS_SIZEREDRAW, kControlWords);
    RegisterClassInternal(nullptr, Atom(WC_SPINBUTTON), pmctl::SpinButtonWindowProc(), CS_SIZEREDRAW, kControlWords);
    pmctl::RegisterMleClass();
    pmctl::RegisterNotebookClass();
}

}  // namespace pmwin
