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

// Whether a line of the help text starts with the key's text, then blanks, and names its caption.
bool HelpNamesKey(const std::string &text, const MenuKey &key);

// The command the frame's accelerator table gives a key message for the window; 0 for none.
USHORT AcceleratorCommand(HWND frame, HWND hwnd, USHORT fs, USHORT ch, USHORT vk);

// An item the task manager adds to the server menus (a server's item: its state stands after
// the tab, no key).
inline bool IsServerMenuItem(const MenuKey &k) { return k.id >= 18541 && k.id < 18661; }

#endif
