/* Hunspell, loaded when the first spelling check needs it rather than when the program starts: a
 * program that checks no spelling never maps the library. Without it the program runs as before
 * and a spelling check says why it cannot run. The calls used are looked up once, all together. */
#ifndef QUILLET_POSTWND_SPELLAPI_H
#define QUILLET_POSTWND_SPELLAPI_H

#include <hunspell.h> /* types only; the calls go through HunspellApi */

#include <string>

#define QUILLET_HUNSPELL_CALLS(X)                                                                  \
    X(Hunspell_create) X(Hunspell_destroy) X(Hunspell_get_dic_encoding) X(Hunspell_spell)          \
    X(Hunspell_suggest) X(Hunspell_free_list) X(Hunspell_add)

struct HunspellApi {
#define QUILLET_HUNSPELL_MEMBER(name) decltype(&::name) name = nullptr;
    QUILLET_HUNSPELL_CALLS(QUILLET_HUNSPELL_MEMBER)
#undef QUILLET_HUNSPELL_MEMBER
};

/* The library's calls, loaded on the first call; null when the library or one of its calls is
 * missing. */
const HunspellApi *Hunspell();
/* Why Hunspell() gives null ("" when it does not, or before the first call). */
std::string HunspellProblem();
/* Which library Hunspell() loads (the one the program was built against unless a test names
 * another); forgets what was loaded, so the next call loads again. */
void UseHunspellLibrary(const char *soname);

#endif
