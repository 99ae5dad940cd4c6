/* Text and file-name helpers: numbered unique file names (created exclusively, so that two
 * threads asking at once never get the same name), field splitting and line-end removal. */
#include "profile/textutil.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "log/log.h"
#include "dblock/storebytes.h"
#include "profile/storedirs.h"

#define UNIQUE_NAME_TRIES 4095
#define UNIQUE_EXT_MAX 16

/* name into out (size bytes), cut when it does not fit and always terminated. */
static void CopyName(CHAR *out, size_t size, const char *name)
{
    if (size)
        CopyText(out, size, name);
}

LONG MakeUniqueFileName(CHAR *out, size_t size, ULONG start, const char *directory, const char *extension)
{
    CreateStoreDirectories();
    char ext[UNIQUE_EXT_MAX + 1];
    snprintf(ext, sizeof ext, "%s", extension ? extension : "");
    const char *dir = directory ? directory : "";
    size_t dirLen = strlen(dir);
    const char *sep = (dirLen == 0 || dir[dirLen - 1] == PATH_SEP) ? "" : "/";
    char name[32] = "";
    snprintf(name, sizeof name, "%08x.%s", start, ext);
    if (strlen(name) + 1 > size) {
        /* Every candidate has this length: none could be handed back, so none is created. */
        CopyName(out, size, name);
        LogOut(LOG_ERROR, "[PROFILE] A file name \"%s\" does not fit in %u bytes", name, (unsigned)size);
        return 0;
    }
    for (ULONG i = 0; i < UNIQUE_NAME_TRIES; i++) {
        snprintf(name, sizeof name, "%08x.%s", start + i, ext);
        char path[1024];
        if ((size_t)snprintf(path, sizeof path, "%s%s%s", dir, sep, name) >= sizeof path)
            break;
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            CopyName(out, size, name);
            return (LONG)strlen(name) + 1;
        }
        if (errno != EEXIST) {
            LogOut(LOG_ERROR, "[PROFILE] Cannot create \"%s\": %s", path, strerror(errno));
            break;
        }
    }
    CopyName(out, size, name);
    LogOut(LOG_ERROR, "[PROFILE] No free file name \"%s\" in \"%s\"", ext, dir);
    return 0;
}

LONG GetField(const char *source, CHAR *out, size_t size, LONG index, char delimiter, int collapse)
{
    LONG field = 0;
    int hasContent = 0;
    size_t n = 0;
    if (size)
        out[0] = 0;
    const char *p = source;
    for (; *p; p++) {
        if (*p != delimiter) {
            if (field == index && n + 1 < size)
                out[n++] = *p;
            hasContent = 1;
            continue;
        }
        if (collapse == 1 && !hasContent)
            continue;
        if (field == index) {
            if (size)
                out[n] = 0;
            RemoveCrLf(out);
            return (LONG)(p - source);
        }
        field++;
        hasContent = 0;
        n = 0;
        if (size)
            out[0] = 0;
    }
    if (field == index) {
        if (size)
            out[n] = 0;
        RemoveCrLf(out);
        return (LONG)(p - source);
    }
    if (size)
        out[0] = 0;
    return -1;
}

void RemoveCrLf(CHAR *text)
{
    if (!text) {
        DisplayOut("Bad data passed to RemoveCrLf");
        return;
    }
    /* Lines usually hold one line end, at their end: find the first with the library's
     * vector searches and compact from there. */
    size_t n = strlen(text);
    CHAR *cr = (CHAR *)memchr(text, '\r', n);
    CHAR *lf = (CHAR *)memchr(text, '\n', cr ? (size_t)(cr - text) : n);
    CHAR *w = lf ? lf : cr;
    if (!w)
        return;
    for (const CHAR *r = w; *r; r++)
        if (*r != '\r' && *r != '\n')
            *w++ = *r;
    *w = 0;
}
