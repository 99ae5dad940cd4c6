// CUPS loaded on first use: see cupsapi.h.
#include "cupsapi.h"

#include <dlfcn.h>

#include <mutex>

namespace pmprint {

namespace {

constexpr const char *kCupsLibrary = "libcups.so.2";

struct Loader {
    std::mutex lock;
    std::string soname = kCupsLibrary;
    bool tried = false;
    bool loaded = false;
    CupsApi api;
    std::string problem;
};

Loader &L() {
    static Loader *l = new Loader;  // never destroyed: the print thread may print at exit
    return *l;
}

// Loads the library and every call, or says why not. Lock held.
void Load(Loader &l) {
    l.tried = true;
    l.loaded = false;
    l.api = CupsApi{};
    // The library stays loaded for the process's life: its calls may be running on other threads.
    void *lib = dlopen(l.soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        l.problem = "the printing library " + l.soname + " could not be loaded (" + (why ? why : "not found") + ")";
        return;
    }
    std::string missing;
#define PMPRINT_CUPS_LOOKUP(name)                                                                   \
    l.api.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));                         \
    if (!l.api.name) missing += std::string(missing.empty() ? "" : ", ") + #name;
    PMPRINT_CUPS_CALLS(PMPRINT_CUPS_LOOKUP)
#undef PMPRINT_CUPS_LOOKUP
    if (!missing.empty()) {
        l.api = CupsApi{};
        l.problem = "the printing library " + l.soname + " lacks " + missing;
        return;
    }
    l.problem.clear();
    l.loaded = true;
}

}  // namespace

const CupsApi *Cups() {
    Loader &l = L();
    std::lock_guard lk(l.lock);
    if (!l.tried) Load(l);
    return l.loaded ? &l.api : nullptr;
}

std::string CupsProblem() {
    Loader &l = L();
    std::lock_guard lk(l.lock);
    return l.problem;
}

void UseCupsLibrary(const char *soname) {
    Loader &l = L();
    std::lock_guard lk(l.lock);
    l.soname = soname && *soname ? soname : kCupsLibrary;
    l.tried = false;
    l.loaded = false;
    l.problem.clear();
}

}  // namespace pmprint
