/* The program's help as the tests meet it: the help instance made from the library of the
 * source tree (res/help), and what its help window shows. */
#ifndef TESTS_SUPPORT_HELPSHOWN_H
#define TESTS_SUPPORT_HELPSHOWN_H

#include <pm/win.h>

#include <string>

/* Makes the program's help instance (SetupHelp) from res/help of the source tree; 1 when made.
 * EndProgramHelp destroys it. */
ULONG StartProgramHelp(HAB hab);
void EndProgramHelp();
/* The title and text of the panel the help window shows; empty before any panel was shown. */
std::string ShownHelpText();
/* The title of a panel of the program's help library (res/help/QUILLET.HLP); empty when the
 * library has no such panel. */
std::string HelpPanelTitle(unsigned id);
/* 1 when the help window shows that panel of the program's library, with text of its own. */
bool ShowsHelpPanel(unsigned id);
/* Empties the help window, so that the next panel shown can be told from the last one. */
void ClearShownHelp();

#endif
