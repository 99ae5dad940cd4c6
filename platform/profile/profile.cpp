// The Prf* calls over our profile files. All handles to one file (by its canonical path) share
// one copy of its contents, so a write through one is seen through the others; every write
// rewrites the file atomically and only then changes what the handles see.
#include <pm/prf.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "../kernel/handles.h"
#include "prf_internal.h"

namespace {

using namespace pmprf;

struct Profile {
    std::string path;
    std::mutex lock;  // guards data and the file
    Contents data;
    int handles = 0;  // guarded by the registry lock
};

struct Registry {
    std::mutex lock;
    pmkern::HandleTable<Profile> table{pmkern::HandleKind::Profile};
    std::map<std::string, std::shared_ptr<Profile>> byPath;
};
Registry &R() {
    static Registry *r = new Registry;
    return *r;
}

thread_local ULONG t_lastError = PRFERR_NONE;

// Sets the calling thread's last error and gives back the call's result.
template <class T>
T Fail(ULONG err, T result) {
    t_lastError = err;
    return result;
}
BOOL Done() {
    t_lastError = PRFERR_NONE;
    return TRUE;
}

// The file's canonical path; for a file not yet there, its directory's canonical path and its
// name. Empty when the directory does not exist.
std::string Canonical(const char *name) {
    char buf[PATH_MAX];
    if (realpath(name, buf)) return buf;
    if (errno != ENOENT) return {};
    std::string s(name);
    size_t slash = s.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
    std::string leaf = slash == std::string::npos ? s : s.substr(slash + 1);
    if (leaf.empty() || !realpath(dir.c_str(), buf)) return {};
    std::string out(buf);
    if (out.back() != '/') out += '/';
    return out + leaf;
}

std::shared_ptr<Profile> Get(HINI hini) {
    Registry &r = R();
    std::lock_guard lk(r.lock);
    return r.table.Get(hini);
}

App *FindApp(Contents &c, const std::string &app) {
    for (App &a : c)
        if (a.name == app) return &a;
    return nullptr;
}
Key *FindKey(App &a, const std::string &key) {
    for (Key &k : a.keys)
        if (k.name == key) return &k;
    return nullptr;
}

// What a query reads (profile lock held): the value of app/key, or with a null key the names
// of app's keys, or with a null app the names of all applications; names as a list of
// zero-terminated strings ended by another zero. False when app or key is missing.
bool Lookup(Contents &c, PCSZ app, PCSZ key, std::string &out) {
    auto list = [&](auto &items) {
        out.clear();
        if (items.empty()) return;
        for (auto &it : items) {
            out += it.name;
            out += '\0';
        }
        out += '\0';
    };
    if (!app) {
        list(c);
        return true;
    }
    App *a = FindApp(c, app);
    if (!a) return false;
    if (!key) {
        list(a->keys);
        return true;
    }
    Key *k = FindKey(*a, key);
    if (!k) return false;
    out = k->value;
    return true;
}

// Copies a zero-terminated string (cut to fit) and returns the bytes written with the zero.
ULONG CopyString(const char *s, size_t len, PVOID buf, ULONG max) {
    const char *nul = static_cast<const char *>(std::memchr(s, 0, len));
    size_t n = nul ? static_cast<size_t>(nul - s) : len;
    if (n > max - 1) n = max - 1;
    std::memcpy(buf, s, n);
    static_cast<char *>(buf)[n] = '\0';
    return static_cast<ULONG>(n + 1);
}

}  // namespace

extern "C" ULONG PrfQueryLastError(void) { return t_lastError; }

// A missing file opens as an empty profile (the first write creates it); a damaged one is
// refused and left as it is. A temporary file left by an interrupted write is removed.
extern "C" HINI PrfOpenProfile(HAB, PCSZ pszFileName) {
    if (!pszFileName || !*pszFileName) return Fail(PRFERR_INVALID_PARM, NULLHANDLE);
    std::string path = Canonical(pszFileName);
    if (path.empty()) return Fail(PRFERR_OPEN_FAILED, NULLHANDLE);
    Registry &r = R();
    std::lock_guard lk(r.lock);
    std::shared_ptr<Profile> p;
    if (auto it = r.byPath.find(path); it != r.byPath.end()) {
        p = it->second;
    } else {
        p = std::make_shared<Profile>();
        p->path = path;
        switch (Load(path, p->data)) {
        case LoadResult::Ok:
        case LoadResult::Missing: break;
        case LoadResult::Damaged: return Fail(PRFERR_DAMAGED, NULLHANDLE);
        case LoadResult::Unreadable: return Fail(PRFERR_OPEN_FAILED, NULLHANDLE);
        }
        ::unlink(TempPath(path).c_str());
    }
    HINI h = r.table.Add(p);
    if (!h) return Fail(PRFERR_OPEN_FAILED, NULLHANDLE);
    if (p->handles++ == 0) r.byPath.emplace(path, p);
    t_lastError = PRFERR_NONE;
    return h;
}

extern "C" BOOL PrfCloseProfile(HINI hini) {
    Registry &r = R();
    std::lock_guard lk(r.lock);
    std::shared_ptr<Profile> p = r.table.Remove(hini);
    if (!p) return Fail(PRFERR_INVALID_HANDLE, FALSE);
    if (--p->handles == 0) r.byPath.erase(p->path);
    t_lastError = PRFERR_NONE;
    return TRUE;
}

extern "C" BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen) {
    if (!pulReqLen) return Fail(PRFERR_INVALID_PARM, FALSE);
    std::shared_ptr<Profile> p = Get(hini);
    if (!p) return Fail(PRFERR_INVALID_HANDLE, FALSE);
    std::lock_guard lk(p->lock);
    std::string v;
    if (!Lookup(p->data, pszApp, pszKey, v)) return Fail(PRFERR_NOT_FOUND, FALSE);
    *pulReqLen = static_cast<ULONG>(v.size());
    t_lastError = PRFERR_NONE;
    return TRUE;
}

extern "C" BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufLen) {
    if (!pulBufLen || (!pBuffer && *pulBufLen)) return Fail(PRFERR_INVALID_PARM, FALSE);
    std::shared_ptr<Profile> p = Get(hini);
    if (!p) return Fail(PRFERR_INVALID_HANDLE, FALSE);
    std::lock_guard lk(p->lock);
    std::string v;
    if (!Lookup(p->data, pszApp, pszKey, v)) return Fail(PRFERR_NOT_FOUND, FALSE);
    ULONG n = v.size() < *pulBufLen ? static_cast<ULONG>(v.size()) : *pulBufLen;
    if (n) std::memcpy(pBuffer, v.data(), n);
    *pulBufLen = n;
    t_lastError = PRFERR_NONE;
    return TRUE;
}

extern "C" BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData, ULONG cchDataLen) {
    if (!pszApp || !*pszApp || (pszKey && !*pszKey) || (!pszKey && pData)) return Fail(PRFERR_INVALID_PARM, FALSE);
    if (std::strlen(pszApp) > 0xFFFF || (pszKey && std::strlen(pszKey) > 0xFFFF))
        return Fail(PRFERR_INVALID_PARM, FALSE);
    std::shared_ptr<Profile> p = Get(hini);
    if (!p) return Fail(PRFERR_INVALID_HANDLE, FALSE);
    std::lock_guard lk(p->lock);

    Contents next = p->data;
    App *a = FindApp(next, pszApp);
    if (!pData) {
        // Deleting what is not there leaves the file alone.
        if (!a) return Done();
        if (!pszKey) {
            next.erase(next.begin() + (a - next.data()));
        } else {
            Key *k = FindKey(*a, pszKey);
            if (!k) return Done();
            a->keys.erase(a->keys.begin() + (k - a->keys.data()));
            if (a->keys.empty()) next.erase(next.begin() + (a - next.data()));
        }
    } else {
        std::string value(static_cast<const char *>(pData), cchDataLen);
        if (!a) a = &next.emplace_back(App{pszApp, {}});
        if (Key *k = FindKey(*a, pszKey))
            k->value = std::move(value);
        else
            a->keys.push_back(Key{pszKey, std::move(value)});
    }
    if (!Save(p->path, next)) return Fail(PRFERR_WRITE_FAILED, FALSE);
    p->data = std::move(next);
    t_lastError = PRFERR_NONE;
    return TRUE;
}

extern "C" ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                                       ULONG cchBufferMax) {
    if (!pBuffer || cchBufferMax == 0) return Fail(PRFERR_INVALID_PARM, 0u);
    std::shared_ptr<Profile> p = Get(hini);
    if (!p) {
        *static_cast<char *>(pBuffer) = '\0';
        return Fail(PRFERR_INVALID_HANDLE, 0u);
    }
    std::string v;
    bool found;
    {
        std::lock_guard lk(p->lock);
        found = Lookup(p->data, pszApp, pszKey, v);
    }
    if (found) {
        t_lastError = PRFERR_NONE;
        // A list of names keeps its inner zeros.
        if (!pszApp || !pszKey) {
            ULONG n = v.size() < cchBufferMax ? static_cast<ULONG>(v.size()) : cchBufferMax;
            std::memcpy(pBuffer, v.data(), n);
            return n;
        }
        return CopyString(v.data(), v.size(), pBuffer, cchBufferMax);
    }
    t_lastError = PRFERR_NOT_FOUND;
    if (!pszDefault) {
        *static_cast<char *>(pBuffer) = '\0';
        return 0;
    }
    return CopyString(pszDefault, std::strlen(pszDefault), pBuffer, cchBufferMax);
}

// Strings are stored with their terminating zero, as PM stores them.
extern "C" BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
    return PrfWriteProfileData(hini, pszApp, pszKey, pszData,
                               pszData ? static_cast<ULONG>(std::strlen(pszData) + 1) : 0);
}

// The value read as a decimal number (leading blanks and a sign allowed; what is not a number
// reads as 0); the default when the key is missing.
extern "C" LONG PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault) {
    if (!pszApp || !pszKey) return Fail(PRFERR_INVALID_PARM, sDefault);
    std::shared_ptr<Profile> p = Get(hini);
    if (!p) return Fail(PRFERR_INVALID_HANDLE, sDefault);
    std::string v;
    {
        std::lock_guard lk(p->lock);
        if (!Lookup(p->data, pszApp, pszKey, v)) return Fail(PRFERR_NOT_FOUND, sDefault);
    }
    t_lastError = PRFERR_NONE;
    std::string s(v.c_str());  // up to the first zero
    long n = std::strtol(s.c_str(), nullptr, 10);
    if (n < INT32_MIN) n = INT32_MIN;
    if (n > INT32_MAX) n = INT32_MAX;
    return static_cast<LONG>(n);
}
