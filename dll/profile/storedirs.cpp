// Store directories and start-up housekeeping: creating the four store directories, sweeping
// temporary files, the Message-ID prefix helpers and the path separator helper.
#include "profile/storedirs.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "log/log.h"
#include "msgbox/msgbox.h"
#include "profile/settings.h"

// Where each store directory really is this run: the setting, or "." when it could not be made.
namespace {
struct RunDirectory {
    const char *setting;
    char path[255];
    bool replaced;
};
RunDirectory g_runDirs[4];
std::mutex g_runDirsMutex;
} // namespace

extern "C" int AddBackslash(char *path) {
    size_t len = std::strlen(path);
    if (len && path[len - 1] != PATH_SEP) {
        path[len] = PATH_SEP;
        path[len + 1] = 0;
    }
    return 0;
}

extern "C" int AddBackslashN(char *path, size_t size) {
    size_t len = std::strlen(path);
    if (len && path[len - 1] != PATH_SEP && len + 2 <= size) AddBackslash(path);
    return 0;
}

// mkdir for every missing component of the path.
static int MakeDirectories(const char *path) {
    std::string partial;
    const char *p = path;
    while (*p) {
        const char *slash = std::strchr(p + 1, PATH_SEP);
        size_t len = slash ? (size_t)(slash - path) : std::strlen(path);
        partial.assign(path, len);
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        if (!slash) break;
        p = slash;
    }
    struct stat st;
    if (stat(path, &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

extern "C" int EnsureDirectory(char *path, const char *file, int line) {
    if (!path[0]) return 0;
    size_t len = std::strlen(path);
    if (len > 1 && path[len - 1] == PATH_SEP) path[len - 1] = 0;
    struct stat st;
    if (stat(path, &st) == 0) return 0;
    LogOut(LOG_ERROR, "[PROFILE] Stat on \"%s\" returned %d (Called from line %d of %s)", path, errno, line, file);
    int rc = MakeDirectories(path);
    if (rc == 0) return 0;
    LogOut(LOG_ERROR, "[PROFILE] Mkdir of \"%s\" returned %d (Called from line %d of %s)", path, rc, line, file);
    char text[400];
    std::snprintf(text, sizeof text, "Unable to create the directory \"%s\"\nDefaulting to .", path);
    ShowDesktopBox(text, "Error", MB_OK | MB_NOICON | MB_MOVEABLE);
    std::strcpy(path, ".");
    return rc;
}

extern "C" void CreateStoreDirectories(void) {
    // Any thread may ask (every new unique file name does), so the run's table changes under a
    // lock, and only when something really changed: readers keep the paths they were given.
    std::lock_guard<std::mutex> lock(g_runDirsMutex);
    const char *settings[4] = {Globals.articlesDir, Globals.headersDir, Globals.decodeDir, Globals.postQueueDir};
    for (int i = 0; i < 4; ++i) {
        // Only the trailing separator is tidied in the setting itself; a failed mkdir falls back to
        // "." for this run alone, so a passing problem (an unmounted disk) never moves the store.
        size_t len = std::strlen(settings[i]);
        if (len > 1 && settings[i][len - 1] == PATH_SEP) const_cast<char *>(settings[i])[len - 1] = 0;
        char path[sizeof g_runDirs[i].path];
        std::snprintf(path, sizeof path, "%s", settings[i]);
        bool replaced = EnsureDirectory(path, __FILE__, __LINE__) != 0;
        RunDirectory &dir = g_runDirs[i];
        if (dir.setting != settings[i] || dir.replaced != replaced || std::strcmp(dir.path, path) != 0) {
            dir.setting = settings[i];
            std::memcpy(dir.path, path, sizeof path);
            dir.replaced = replaced;
        }
    }
}

extern "C" const char *StoreDirectory(const char *setting) {
    std::lock_guard<std::mutex> lock(g_runDirsMutex);
    for (const RunDirectory &dir : g_runDirs)
        if (dir.setting == setting && dir.replaced) return dir.path;
    return setting;
}

extern "C" int DeleteMatchingFiles(const char *pattern, const char *directory) {
    if (std::strlen(directory) + std::strlen(pattern) >= 261) return 0;
    DIR *dir = opendir(directory);
    if (!dir) return 0;
    bool found = false;
    std::string base(directory);
    if (!base.empty() && base.back() != PATH_SEP) base += PATH_SEP;
    while (struct dirent *entry = readdir(dir)) {
        if (fnmatch(pattern, entry->d_name, FNM_PERIOD) != 0) continue;
        std::string path = base + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        found = true;
        std::remove(path.c_str());
    }
    closedir(dir);
    return found ? 1 : 0;
}

extern "C" void FixIdPrefix(char *text) {
    for (; *text; ++text)
        if (*text == '.') *text = 'D';
}

extern "C" char *MakeRandomId(char *buffer, int n) {
    for (int i = 0; i < n; ++i) {
        int r = std::rand() % 63;
        if (r < 10)
            buffer[i] = (char)('0' + r);
        else if (r < 35)
            buffer[i] = (char)(r + 56);
        else if (r < 60)
            buffer[i] = (char)(r + 63);
        else
            buffer[i] = 'd';
    }
    buffer[n] = 0;
    return buffer;
}
