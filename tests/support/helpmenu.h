// The Help pull-down's maker items as the user meets them: the settings that name the support
// address and web page written to QUILLET.INI, and a watch on a window's client that reads the
// items' states each time the window has prepared its Help pull-down, then leaves the menu with
// Esc, as a person who only looked.
#ifndef TESTS_SUPPORT_HELPMENU_H
#define TESTS_SUPPORT_HELPMENU_H

#include <pm/win.h>

// The support address and web page settings (QUILLET.INI in the working directory); false when
// the file cannot be opened.
bool WriteSupportSettings(const char *address, const char *page);

// Settings and the states of the mail and web page items they give, in an order that turns each
// item on and off again; a value that is no plain address or web address counts as none.
struct SupportMenuCase {
    const char *address, *page;
    bool mail, web;
};
inline constexpr SupportMenuCase kSupportMenuCases[] = {
    {"", "", false, false},
    {"help@example.org", "https://example.org/quillet", true, true},
    {"help@example.org", "", true, false},
    {"", "https://example.org/quillet", false, true},
    {"help desk <help@example.org>", "file:///etc/passwd", false, false},
    {"", "", false, false}};

// Subclasses the client for its life (one watch at a time). After the window's own handling of
// WM_INITMENU for its Help pull-down (menu id 800) it notes whether the mail (808) and web page
// (809) items are enabled, counts the opening and injects Esc twice (the pull-down closes, then
// the menu bar is left).
class HelpMenuWatch {
  public:
    explicit HelpMenuWatch(HWND client);
    ~HelpMenuWatch();
    HelpMenuWatch(const HelpMenuWatch &) = delete;
    HelpMenuWatch &operator=(const HelpMenuWatch &) = delete;

    int opened = 0;
    bool mail = false, web = false;

  private:
    static MRESULT Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
    HWND client_;
    PFNWP previous_;
};

#endif
