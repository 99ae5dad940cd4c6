// Shared pieces of our file and font dialogs: a builder of binary dialog templates (dlg.h
// layout) so the dialogs are made like any other, and conversion between names on disk (UTF-8)
// and the process code page.
#ifndef PLATFORM_DIALOGS_FILEDLGINT_H
#define PLATFORM_DIALOGS_FILEDLGINT_H

#include <pm/dlg.h>

#include <string>
#include <vector>

namespace pmstd {

class TemplateBuilder {
  public:
    struct Item {
        USHORT cls;  // predefined class number (low word of WC_*)
        std::string text;
        ULONG style;
        SHORT x, y, cx, cy;  // dialog units
        USHORT id;
    };
    // The dialog's frame (FCF_ flags in its control data) and its items in tab order.
    std::vector<BYTE> Build(const Item &dlg, const std::vector<Item> &items, ULONG fcf) const;
};

// UTF-8 <-> process code page; text that does not convert comes back unchanged.
std::string ToCodePage(const std::string &utf8);
std::string FromCodePage(const std::string &cp);

// Centres a window over another (the desktop when 0), kept on the screen.
void CenterOver(HWND hwnd, HWND over);

}  // namespace pmstd

namespace pmwin {
// The dialog manager's template reader (dlgmgr.cpp); templateId is what the scripted user
// matches.
HWND CreateDlgFromTemplate(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, const BYTE *p, PVOID pCreateParams,
                           ULONG templateId);
}  // namespace pmwin

#endif
