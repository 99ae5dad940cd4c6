// Inside the help manager: a help library read from our own text format (helplib.cpp) and
// the instance windows that show its panels (help.cpp).
#ifndef PLATFORM_WIN_HELPINT_H
#define PLATFORM_WIN_HELPINT_H

#include <pm/win.h>

#include <map>
#include <string>
#include <vector>

namespace pmhelp {

struct Panel {
    USHORT id = 0;
    std::string title;  // process code page
    std::string text;   // paragraphs joined, LF line ends
    std::vector<std::string> index;
};

struct Library {
    std::string title;
    std::vector<Panel> panels;  // in file order
    const Panel *Find(USHORT id) const;
};

// Finds each library of a blank-separated list and reads it into one Library. HM error code
// (HMERR_OPEN_LIB_FILE for a library that is not found, HMERR_INVALID_LIB_FILE for a file
// without panels or with a malformed panel line) or 0.
ULONG LoadLibraries(const std::string &names, Library &out, std::string &error);
// The first half of LoadLibraries: finds each library of the list and looks at its head only
// (a file whose text starts before its first panel is none of ours). The paths found, in order;
// same codes.
ULONG FindLibraries(const std::string &names, std::vector<std::string> &paths, std::string &error);
// The second half: reads the libraries found into one Library. Same codes.
ULONG ReadLibraries(const std::vector<std::string> &paths, Library &out, std::string &error);
// Reads one library from text (UTF-8); what the file loader uses. Same codes.
ULONG ParseLibrary(const std::string &utf8, Library &out, std::string &error);
// Where a library name is found: the HELP directories, the working directory, the program's
// directory and its ../share/quillet/help; "" when nowhere.
std::string FindLibrary(const std::string &name);

}  // namespace pmhelp

#endif
