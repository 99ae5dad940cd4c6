/* Hunspell loaded on first use: see spellapi.h. */
#include "postwnd/spellapi.h"


#ifndef QUILLET_HUNSPELL_SONAME
#define QUILLET_HUNSPELL_SONAME "libhunspell-1.7.so.0"
#endif

namespace {

void LookUp(void *lib, HunspellApi &api, std::string &missing)
{
    QUILLET_HUNSPELL_CALLS(PM_LAZY_LOOKUP)
}

} // namespace

LazyLibrary<HunspellApi> &HunspellLibrary()
{
    /* Never destroyed: a check may run while the program ends. */
    static auto *l = new LazyLibrary<HunspellApi>("spelling", QUILLET_HUNSPELL_SONAME, LookUp);
    return *l;
}
