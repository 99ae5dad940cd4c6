// CUPS, loaded when printing first needs it rather than when the program starts: the library
// and the thirty libraries it brings (Kerberos, GnuTLS, Avahi, ...) cost the start a good part
// of its time, and a program that prints nothing never needs them. Without the library the
// program still starts; the spooler then lists only our own "Save as PDF" queue and says why
// (SplQuerySpoolerProblem). The calls we use are looked up once, all together.
#ifndef PLATFORM_PRINT_CUPSAPI_H
#define PLATFORM_PRINT_CUPSAPI_H

#include <cups/cups.h>  // types and constants; the calls go through CupsApi
#include <pm/lazylib.h>

#include <string>

namespace pmprint {

#define PMPRINT_CUPS_CALLS(X)                                                                        \
    X(cupsGetDests2) X(cupsGetNamedDest) X(cupsFreeDests) X(cupsGetOption) X(cupsCopyDestInfo)     \
    X(cupsFreeDestInfo) X(cupsGetDestMediaDefault) X(cupsGetDestMediaCount) X(cupsGetDestMediaByIndex) \
    X(cupsLocalizeDestMedia) X(cupsFindDestSupported) X(cupsFindDestDefault) X(pwgMediaForSize)     \
    X(ippGetValueTag) X(ippGetRange) X(ippGetInteger) X(ippGetCount) X(ippGetString)               \
    X(cupsAddIntegerOption) X(cupsAddOption) X(cupsFreeOptions) X(cupsPrintFile2) X(cupsLastErrorString)

struct CupsApi {
    PMPRINT_CUPS_CALLS(PM_LAZY_MEMBER)
};

// The library's calls, loaded on the first call (from any thread); null when the library or one
// of its calls is missing.
const CupsApi *Cups();
// Why Cups() gives null ("" when it does not, or before the first call).
std::string CupsProblem();
// Which library Cups() loads ("libcups.so.2" unless a test names another); forgets what was
// loaded, so the next call loads again.
void UseCupsLibrary(const char *soname);

}  // namespace pmprint

#endif
