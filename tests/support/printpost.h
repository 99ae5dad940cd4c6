/* Post windows for the printing tests: a real post window (CreatePostWindow) whose subject,
 * lists, body and Date text the test gives; printing reads them as it reads any post window. */
#ifndef TESTS_SUPPORT_PRINTPOST_H
#define TESTS_SUPPORT_PRINTPOST_H

#include <pm/win.h>

#include <string>
#include <vector>

#include "postwnd/postwin.h"

/* Starts the controls and the post window class once per program (the window system must be
 * up on the calling thread). */
void InitPrintPostWindows(HAB hab);
/* Opens a post window with these contents; its Date text is "Thu, 17 Dec 2026 08:00:00 GMT".
 * Close it with ClosePrintPost. */
HWND OpenPrintPost(const std::string &subject, const std::vector<std::string> &recipients,
                   const std::vector<std::string> &newsgroups, const std::string &body);
void ClosePrintPost(HWND client);
/* The window's not-printing flag. */
ULONG PostNotPrinting(HWND client);

#endif
