/* Hunspell loaded on first use: see spellapi.h. */
#include "postwnd/spellapi.h"

#include <dlfcn.h>

#include <mutex>

#ifndef QUILLET_HUNSPELL_SONAME
#define QUILLET_HUNSPELL_SONAME "libhunspell-1.7.so.0"
#endif

namespace {

struct Loader {
    std::mutex lock;
    std::string soname = QUILLET_HUNSPELL_SONAME;
    bool tried = false;
    bool loaded = false;
    HunspellApi api;
    std::string problem;
};

Loader &L()
{
    static Loader *l = new Loader; /* never destroyed: a check may run while the program ends */
    return *l;
}

/* Loads the library and every call, or says why not. Lock held. */
void Load(Loader &l)
{
    l.tried = true;
    l.loaded = false;
    l.api = HunspellApi{};
    /* The library stays loaded for the process's life. */
    void *lib = dlopen(l.soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        l.problem = "the spelling library " + l.soname + " could not be loaded (" + (why ? why : "not found") + ")";
        return;
    }
    std::string missing;
#define QUILLET_HUNSPELL_LOOKUP(name)                                                              \
    l.api.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));                           \
    if (!l.api.name)                                                                               \
        missing += std::string(missing.empty() ? "" : ", ") + #name;
    QUILLET_HUNSPELL_CALLS(QUILLET_HUNSPELL_LOOKUP)
#undef QUILLET_HUNSPELL_LOOKUP
    if (!missing.empty()) {
        l.api = HunspellApi{};
        l.problem = "the spelling library " + l.soname + " lacks " + missing;
        return;
    }
    l.problem.clear();
    l.loaded = true;
}

} // namespace

const HunspellApi *Hunspell()
{
    Loader &l = L();
    std::lock_guard<std::mutex> lk(l.lock);
    if (!l.tried)
        Load(l);
    return l.loaded ? &l.api : nullptr;
}

std::string HunspellProblem()
{
    Loader &l = L();
    std::lock_guard<std::mutex> lk(l.lock);
    return l.problem;
}

void UseHunspellLibrary(const char *soname)
{
    Loader &l = L();
    std::lock_guard<std::mutex> lk(l.lock);
    l.soname = soname && *soname ? soname : QUILLET_HUNSPELL_SONAME;
    l.tried = false;
    l.loaded = false;
    l.problem.clear();
}
