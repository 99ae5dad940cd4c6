// The keys the menus show, as the user reads and presses them: every item of a menu whose text
// names a key after its tab, the key message the desktop delivers for such a text, and a watch
// on a window's client that takes the commands the keys give without running them.
#ifndef TESTS_SUPPORT_MENUKEYS_H
#define TESTS_SUPPORT_MENUKEYS_H

#include <pm/win.h>

#include <string>
#include <vector>

struct MenuKey {
    USHORT id;
    std::string caption;  // without its mnemonic mark and a final "..."
    std::string key;      // the text after the tab
    bool submenu;
};

// Every item of the menu and its submenus with a key text, in menu order.
std::vector<MenuKey> MenuKeys(HWND menu);

// The key-down WM_CHAR of a key text ("Ctrl+Shift+P", "Alt+DEL", "F4", "D", "Plus") as the
// desktop delivers it: a letter alone is the unshifted key. False for a text that names no key.
bool KeyOfText(const std::string &text, USHORT *fs, USHORT *ch, USHORT *vk);

// Subclasses the client while it lives: WM_COMMAND messages are noted and not run.
class CommandWatch {
  public:
    explicit CommandWatch(HWND client);
    ~CommandWatch();
    CommandWatch(const CommandWatch &) = delete;
    CommandWatch &operator=(const CommandWatch &) = delete;
    std::vector<USHORT> commands;

  private:
    HWND client_;
    PFNWP old_;
};

// The lines of a help text that start with the key text followed by blanks: what they say the
// key does.
std::vector<std::string> HelpLinesOfKey(const std::string &text, const std::string &key);

#endif
