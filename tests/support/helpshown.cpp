/*
 * Makes the help instance with the HELP variable pointing at the source tree, and reads the text
 * child of that instance's help window. A panel is recognised by comparing that text with the
 * title found in the library file, which is read separately. The instance has to be started before
 * any text can appear, and ending it also removes the variable.
 */
#include "support/helpshown.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "hdl/hdl.h"
#include "msgbox/msgbox.h"

ULONG StartProgramHelp(HAB hab)
{
    setenv("HELP", (std::string(QUILLET_SOURCE_DIR) + "/res/help").c_str(), 1);
    return SetupHelp(hab);
}

void EndProgramHelp()
{
    DestroyHelpInstance();
    unsetenv("HELP");
}

static HWND ShownTextWindow()
{
    HWND help = PmQueryHelpWindow(hdlQueryHelpInstance());
    return help ? WinWindowFromID(WinWindowFromID(help, FID_CLIENT), 100) : 0;
}

std::string ShownHelpText()
{
    HWND text = ShownTextWindow();
    if (!text)
        return "";
    LONG n = WinQueryWindowTextLength(text);
    // The extra byte takes the terminating null of the query; the resize below drops it again.
    std::string out(size_t(n) + 1, '\0');
    WinQueryWindowText(text, n + 1, out.data());
    out.resize(size_t(n));
    return out;
}

void ClearShownHelp()
{
    if (HWND text = ShownTextWindow())
        WinSetWindowText(text, "");
}

std::string HelpPanelTitle(unsigned id)
{
    std::ifstream in(std::string(QUILLET_SOURCE_DIR) + "/res/help/QUILLET.HLP");
    // The blank after the number keeps panel 12 from matching panel 120.
    std::string line, prefix = ".panel " + std::to_string(id) + " ";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return "";
}

bool ShowsHelpPanel(unsigned id)
{
    // With the title "Keys" the text must begin with "Keys" and two line feeds, and be longer than
    // 4 + 2 = 6 characters.
    std::string title = HelpPanelTitle(id);
    std::string shown = ShownHelpText();
    return !title.empty() && shown.compare(0, title.size() + 2, title + "\n\n") == 0 &&
           shown.size() > title.size() + 2 && shown.find("has no text yet") == std::string::npos;
}
