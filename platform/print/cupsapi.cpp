// CUPS loaded on first use: see cupsapi.h.
#include "cupsapi.h"

#include <pm/lazylib.h>

namespace pmprint {

namespace {

void LookUp(void *lib, CupsApi &api, std::string &missing) {
    PMPRINT_CUPS_CALLS(PM_LAZY_LOOKUP)
}

LazyLibrary<CupsApi> &L() {
    // Never destroyed: the print thread may print at exit.
    static auto *l = new LazyLibrary<CupsApi>("printing", "libcups.so.2", LookUp);
    return *l;
}

}  // namespace

const CupsApi *Cups() { return L().Calls(); }

std::string CupsProblem() { return L().Problem(); }

void UseCupsLibrary(const char *soname) { L().Use(soname); }

}  // namespace pmprint
