/*
 * Collects the key texts that a menu shows, turns such a text into the flags, character and
 * virtual key of a WM_CHAR message, and asks a frame's accelerator table which command that
 * message gives. A test can so follow a key from menu to command, or catch the command at the
 * client with a watch that swallows it. The watches are found through two maps keyed by window,
 * which the window procedure reads on each message.
 */
#include "support/menukeys.h"

#include <cstring>
#include <cctype>
#include <map>

namespace {

void Walk(HWND menu, std::vector<MenuKey> &out, int depth) {
    // The depth limit ends the recursion even if submenus were nested in a loop.
    if (!menu || depth > 8) return;
    LONG n = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG pos = 0; pos < n; ++pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
        MENUITEM mi{};
        if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) continue;
        char text[256] = "";
        WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof text), text);
        std::string t = text;
        size_t tab = t.find('\t');
        // An item without a tab is not listed, but its submenu is still walked below.
        // "~Open...\tCtrl+O" gives the caption "Open" and the key "Ctrl+O".
        if (tab != std::string::npos) {
            std::string caption;
            for (char c : t.substr(0, tab))
                if (c != '~') caption += c;
            while (!caption.empty() && caption.back() == '.') caption.pop_back();
            out.push_back({id, caption, t.substr(tab + 1), mi.hwndSubMenu != 0});
        }
        if (mi.hwndSubMenu) Walk(mi.hwndSubMenu, out, depth + 1);
    }
}

std::string Lower(std::string s) {
    for (char &c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

MRESULT WatchProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
std::map<HWND, CommandWatch *> g_watches;
std::map<HWND, PFNWP> g_old;

MRESULT WatchProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND) {
        // Returning here keeps the command from the client's own procedure; other messages go on
        // to it.
        g_watches[hwnd]->commands.push_back(SHORT1FROMMP(mp1));
        return 0;
    }
    return g_old[hwnd](hwnd, msg, mp1, mp2);
}

}  // namespace

std::vector<MenuKey> MenuKeys(HWND menu) {
    std::vector<MenuKey> out;
    Walk(menu, out, 0);
    return out;
}

bool KeyOfText(const std::string &text, USHORT *fs, USHORT *ch, USHORT *vk) {
    std::string rest = text;
    USHORT mods = 0;
    // Modifiers are taken off the front one by one, in any order and letter case: "Ctrl+Shift+P"
    // leaves "P" with KC_CTRL and KC_SHIFT set.
    for (;;) {
        std::string l = Lower(rest);
        if (l.rfind("ctrl+", 0) == 0 || l.rfind("ctrl-", 0) == 0) {
            mods |= KC_CTRL;
            rest = rest.substr(5);
        } else if (l.rfind("alt+", 0) == 0) {
            mods |= KC_ALT;
            rest = rest.substr(4);
        } else if (l.rfind("shift+", 0) == 0) {
            mods |= KC_SHIFT;
            rest = rest.substr(6);
        } else {
            break;
        }
    }
    static const std::map<std::string, USHORT> vks = {
        {"del", VK_DELETE}, {"esc", VK_ESC},   {"enter", VK_NEWLINE}, {"up", VK_UP},         {"down", VK_DOWN},
        {"ins", VK_INSERT}, {"bkspc", VK_BACKSPACE}, {"f1", VK_F1},  {"f2", VK_F2},         {"f3", VK_F3},
        {"f4", VK_F4},      {"f5", VK_F5},     {"f6", VK_F6},         {"f7", VK_F7},         {"f8", VK_F8},
        {"f9", VK_F9},      {"f10", VK_F10},   {"f11", VK_F11},       {"f12", VK_F12}};
    const std::string l = Lower(rest);
    *fs = mods;
    *ch = 0;
    *vk = 0;
    // Named keys are looked up first, so that "F4" or "Del" is not refused as a text of several
    // characters.
    auto it = vks.find(l);
    if (it != vks.end()) {
        *vk = it->second;
        *fs |= KC_VIRTUALKEY;
        // The desktop gives these keys their character too.
        if (*vk == VK_ESC) *ch = 0x1b;
        else if (*vk == VK_NEWLINE) *ch = '\r';
        else if (*vk == VK_BACKSPACE) *ch = 8;
        if (*ch) *fs |= KC_CHAR;
        return true;
    }
    if (l == "plus") *ch = '+';
    else if (l == "minus") *ch = '-';
    else if (rest.size() == 1 && rest[0] > ' ' && rest[0] < 0x7f) {
        char c = rest[0];
        // A letter shown as a capital is typed in lower case unless Shift is named: "D" gives 'd'
        // (68 + 32 = 100), "Shift+D" stays 'D'.
        if (c >= 'A' && c <= 'Z') c = (char)((mods & KC_SHIFT) ? c : c + 32);
        *ch = (UCHAR)c;
    } else {
        return false;
    }
    *fs |= KC_CHAR;
    return true;
}

CommandWatch::CommandWatch(HWND client) : client_(client) {
    g_watches[client] = this;
    old_ = WinSubclassWindow(client, WatchProc);
    g_old[client] = old_;
}

CommandWatch::~CommandWatch() {
    // The old procedure goes back before the map entries are erased, because the watch procedure
    // looks up both on a message.
    WinSubclassWindow(client_, old_);
    g_watches.erase(client_);
    g_old.erase(client_);
}

bool HelpNamesKey(const std::string &text, const MenuKey &key) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t a = line.find_first_not_of(' ');
        // The key must be followed by two blanks, so "F1" does not match a line for "F10". In "
        // Ctrl+O  Open" the key starts at 3, the blanks stand at 9 and 10, and the caption is
        // searched from 9 on.
        if (a != std::string::npos && line.compare(a, key.key.size(), key.key) == 0 &&
            line.size() > a + key.key.size() + 1 && line[a + key.key.size()] == ' ' &&
            line[a + key.key.size() + 1] == ' ' && line.find(key.caption, a + key.key.size()) != std::string::npos)
            return true;
        // On the last line end is the text's size, so start passes it and the loop ends.
        start = end + 1;
    }
    return false;
}

USHORT AcceleratorCommand(HWND frame, HWND hwnd, USHORT fs, USHORT ch, USHORT vk) {
    HACCEL accel = WinQueryAccelTable(0, frame);
    QMSG q{};
    q.hwnd = hwnd;
    q.msg = WM_CHAR;
    q.mp1 = MPFROMSH2CH(fs, 1, 0);
    q.mp2 = MPFROM2SHORT(ch, vk);
    // The translation rewrites q in place. A key that the table turns into something other than
    // WM_COMMAND, such as a system command, counts as none.
    if (!accel || !WinTranslateAccel(0, frame, accel, &q) || q.msg != WM_COMMAND) return 0;
    return SHORT1FROMMP(q.mp1);
}
