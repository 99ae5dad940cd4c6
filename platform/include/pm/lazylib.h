/* A shared library loaded when first needed rather than when the program starts, and kept for the
 * process's life: its calls are looked up once, all together, into a table of the caller's (a
 * struct of typed function pointers, filled by a lookup function with PM_LAZY_LOOKUP). Without
 * the library, or with one of its calls missing, the table is null and Problem() says why. */
#ifndef PM_LAZYLIB_H
#define PM_LAZYLIB_H

#include <dlfcn.h>

#include <mutex>
#include <string>

/* In the table: one call, by its declaration. */
#define PM_LAZY_MEMBER(name) decltype(&::name) name = nullptr;
/* In a lookup function (void (void *lib, Api &api, std::string &missing)): one call of the table. */
#define PM_LAZY_LOOKUP(name)                                                                       \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));                             \
    if (!api.name)                                                                                 \
        missing += std::string(missing.empty() ? "" : ", ") + #name;

template <typename Api> class LazyLibrary {
  public:
    using Lookup = void (*)(void *lib, Api &api, std::string &missing);
    /* what names the library in the reasons ("printing": "the printing library ... could not be
     * loaded (...)"). */
    LazyLibrary(const char *what, const char *soname, Lookup lookup)
        : what_(what), default_(soname), soname_(soname), lookup_(lookup)
    {
    }
    /* The table, loaded on the first call (from any thread); null when the library or one of
     * its calls is missing. */
    const Api *Calls()
    {
        std::lock_guard<std::mutex> lk(lock_);
        if (!tried_)
            Load();
        return loaded_ ? &api_ : nullptr;
    }
    /* Why Calls() gives null ("" when it does not, or before the first call). */
    std::string Problem()
    {
        std::lock_guard<std::mutex> lk(lock_);
        return problem_;
    }
    /* Which library Calls() loads (the default when null or empty); forgets what was loaded, so
     * that the next call loads again. */
    void Use(const char *soname)
    {
        std::lock_guard<std::mutex> lk(lock_);
        soname_ = soname && *soname ? soname : default_;
        tried_ = loaded_ = false;
        problem_.clear();
    }

  private:
    void Load()
    {
        tried_ = true;
        loaded_ = false;
        api_ = Api{};
        /* The library stays loaded: its calls may be running on other threads. */
        void *lib = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char *why = dlerror();
            problem_ = "the " + what_ + " library " + soname_ + " could not be loaded (" + (why ? why : "not found") + ")";
            return;
        }
        std::string missing;
        lookup_(lib, api_, missing);
        if (!missing.empty()) {
            api_ = Api{};
            problem_ = "the " + what_ + " library " + soname_ + " lacks " + missing;
            return;
        }
        problem_.clear();
        loaded_ = true;
    }

    std::mutex lock_;
    const std::string what_, default_;
    std::string soname_;
    Lookup lookup_;
    bool tried_ = false, loaded_ = false;
    Api api_;
    std::string problem_;
};

#endif
