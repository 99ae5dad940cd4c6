/* Recording fakes of what printing calls in the post window and the group window, and a small
 * stand-in post window (its client with the subject entry, the two lists and the body editor)
 * for printing posts in tests. */
#ifndef TESTS_SUPPORT_PRINT_FAKES_H
#define TESTS_SUPPORT_PRINT_FAKES_H

#include <pm/win.h>

#include <string>
#include <utility>
#include <vector>

/* Every SetPostNotPrinting call, in order: (client, value). */
std::vector<std::pair<HWND, ULONG>> &NotPrintingCalls();
/* The Date text QueryPostPrintDate gives. */
std::string &FakePostDate();
void ResetPrintFakes();

/* A top-level frame whose client holds the controls printing reads; destroy with
 * WinDestroyWindow(WinQueryWindow(client, QW_PARENT)). */
HWND MakeFakePostWindow(const std::string &subject, const std::vector<std::string> &recipients,
                        const std::vector<std::string> &newsgroups, const std::string &body);

#endif
