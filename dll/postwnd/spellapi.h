/* Hunspell, loaded when the first spelling check needs it rather than when the program starts: a
 * program that checks no spelling never maps the library. Without it the program runs as before
 * and a spelling check says why it cannot run. */
#ifndef QUILLET_POSTWND_SPELLAPI_H
#define QUILLET_POSTWND_SPELLAPI_H

#include <hunspell.h> /* types only; the calls go through HunspellApi */
#include <pm/lazylib.h>

#define QUILLET_HUNSPELL_CALLS(X)                                                                  \
    X(Hunspell_create) X(Hunspell_destroy) X(Hunspell_get_dic_encoding) X(Hunspell_spell)          \
    X(Hunspell_suggest) X(Hunspell_free_list) X(Hunspell_add)

struct HunspellApi {
    QUILLET_HUNSPELL_CALLS(PM_LAZY_MEMBER)
};

/* The library (the one the program was built against unless a test names another with Use):
 * Calls() gives its calls, or null with the reason in Problem(). */
LazyLibrary<HunspellApi> &HunspellLibrary();

#endif
