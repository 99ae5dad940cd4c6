// Every key the post window's menus show (its menu bar and the body's pop-up menu) gives that
// item's command, pressed as the desktop delivers it to the body, and Help -> Keys names it with
// the menu's words; the editing keys of the body itself (cut, copy, paste, delete) are left to it.
#include "posttest.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "resid.h"
#include "support/helpshown.h"
#include "support/menukeys.h"

namespace {

class PostKeysTest : public PostTest {};

TEST_F(PostKeysTest, EveryKeyAMenuShowsGivesItsCommandAndKeysHelpNamesIt)
{
    HWND frame = WinQueryWindow(post.client, QW_PARENT);
    std::vector<MenuKey> shown;
    for (HWND m : {WinWindowFromID(frame, FID_MENU), post.fields->bodyMenu}) {
        std::vector<MenuKey> more = MenuKeys(m);
        shown.insert(shown.end(), more.begin(), more.end());
    }
    ASSERT_GT(shown.size(), 15u);
    // An item may name two keys ("Ctrl+S/F5"), each a key of its own; "Ctrl+/" is one key.
    std::vector<MenuKey> keys;
    for (const MenuKey &k : shown) {
        MenuKey each = k;
        each.key.clear();
        for (char c : k.key) {
            if (c == '/' && !each.key.empty() && each.key.back() != '+') {
                keys.push_back(each);
                each.key.clear();
            } else {
                each.key += c;
            }
        }
        keys.push_back(each);
    }
    const std::set<std::string> editorKeys = {"Shift+Del", "Ctrl+Ins", "Shift+Ins", "Del"};
    // F1 is the general help, as in every other window of the program.
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(),
                            [](const MenuKey &k) { return k.key == "F1" && k.id == IDM_HELP_GENERAL; }))
        << "no menu item shows F1 for General help";

    ASSERT_EQ(StartProgramHelp(hab), 1u);
    WinSendMsg(post.client, WM_COMMAND, MPFROMSHORT(IDM_HELP_KEYS), MPFROM2SHORT(CMDSRC_MENU, 0));
    const std::string help = ShownHelpText();
    EndProgramHelp();

    WinSetFocus(HWND_DESKTOP, post.fields->body);
    for (const MenuKey &k : keys) {
        EXPECT_TRUE(HelpNamesKey(help, k)) << "Keys help does not name " << k.key << " " << k.caption;
        USHORT fs = 0, ch = 0, vk = 0;
        ASSERT_TRUE(KeyOfText(k.key, &fs, &ch, &vk)) << k.key;
        const USHORT got = AcceleratorCommand(frame, post.fields->body, fs, ch, vk);
        if (editorKeys.count(k.key)) {
            EXPECT_EQ(got, 0) << k.key << " is the body's own key";
            continue;
        }
        EXPECT_EQ(got, k.id) << k.key << " (" << k.caption << ")";
        if (got != k.id)
            continue;
        CommandWatch watch(post.client);
        WinInjectKey(fs, 0, ch, vk);
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        EXPECT_EQ(watch.commands, std::vector<USHORT>{k.id}) << k.key << " pressed";
    }
    EXPECT_TRUE(Boxes.empty()) << Boxes[0];
}

// F1 pressed anywhere in the post window shows the window's own help panel.
TEST_F(PostKeysTest, F1ShowsThePostWindowsHelp)
{
    ASSERT_EQ(StartProgramHelp(hab), 1u);
    for (HWND at : {post.fields->body, post.fields->subjectEntry}) {
        ClearShownHelp();
        WinSetFocus(HWND_DESKTOP, at);
        WinInjectKey(KC_VIRTUALKEY, 0, 0, VK_F1);
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        EXPECT_TRUE(ShowsHelpPanel(HLP_PANEL_POSTWINDOW)) << ShownHelpText();
    }
    EndProgramHelp();
    EXPECT_TRUE(Boxes.empty()) << Boxes[0];
}

}  // namespace
