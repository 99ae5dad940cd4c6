/* File-name helpers of the decoded files. Names come from articles, so every one is reduced
 * to a harmless leaf before it is joined to the decode directory. */
#include "mime/filenames.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void BaseFileName(CHAR *name)
{
    if (!name)
        return;
    const CHAR *leaf = name;
    for (const CHAR *p = name; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':')
            leaf = p + 1;
    size_t n = strlen(leaf);
    memmove(name, leaf, n + 1);
    for (CHAR *p = name; *p; p++)
        if ((UCHAR)*p < 32 || (UCHAR)*p == 127)
            *p = '_';
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        name[0] = 0;
}

void TruncateAppend(CHAR *text, const char *suffix, LONG n, size_t size)
{
    if (size == 0)
        return;
    size_t len = strlen(text);
    size_t keep = n < 0 ? 0 : (size_t)n;
    if (keep < len)
        text[keep] = 0;
    len = strlen(text);
    snprintf(text + len, size - len, "%s", suffix);
}

/* The counter of the next alternative of a base name: one more than its "~N" (which is taken off
 * the base), 2 after a bare "~", 1 when it has none. */
static long TakeNextCounter(char *base)
{
    char *tilde = strrchr(base, '~');
    if (!tilde)
        return 1;
    const char *d = tilde + 1;
    size_t digits = strspn(d, "0123456789");
    if (d[digits] != 0)
        return 1;
    *tilde = 0;
    return digits ? (digits > 9 ? 999999999L : strtol(d, nullptr, 10)) + 1 : 2;
}

void NextAlternateName(CHAR *name, size_t size)
{
    if (size == 0)
        return;
    char base[PATH_MAX];
    char ext[8] = "";
    snprintf(base, sizeof base, "%s", name);
    char *dot = strrchr(base, '.');
    if (dot) {
        snprintf(ext, 5, "%s", dot); /* the dot and three more */
        *dot = 0;
    }
    const long counter = TakeNextCounter(base);
    char suffix[32];
    snprintf(suffix, sizeof suffix, "~%ld", counter);
    TruncateAppend(base, suffix, 8 - (LONG)strlen(suffix), sizeof base);
    snprintf(name, size, "%s%s", base, ext);
}

/* The length of text cut to at most n bytes, never inside a UTF-8 sequence. */
static size_t CutLength(const char *text, size_t n)
{
    size_t len = strlen(text);
    if (len <= n)
        return len;
    while (n > 0 && ((UCHAR)text[n] & 0xC0) == 0x80)
        n--;
    return n;
}

void NextAlternateNameWithin(CHAR *name, size_t size, long maxName)
{
    if (size == 0)
        return;
    if (maxName >= 0 && maxName < SHORT_NAME_MAX) {
        NextAlternateName(name, size);
        return;
    }
    char base[PATH_MAX];
    char ext[PATH_MAX] = "";
    snprintf(base, sizeof base, "%s", name);
    char *dot = strrchr(base, '.');
    if (dot && dot != base) { /* a leading dot starts a name, not an extension */
        snprintf(ext, sizeof ext, "%s", dot);
        *dot = 0;
    }
    const long counter = TakeNextCounter(base);
    char suffix[32];
    snprintf(suffix, sizeof suffix, "~%ld", counter);
    /* Cut only what the directory cannot hold: the base first, the extension when the counter
     * alone leaves it no room. */
    size_t limit = maxName < 0 || (size_t)maxName >= sizeof base ? sizeof base - 1 : (size_t)maxName;
    size_t fixed = strlen(suffix);
    if (fixed + strlen(ext) > limit)
        ext[CutLength(ext, limit > fixed ? limit - fixed : 0)] = 0;
    size_t room = limit > fixed + strlen(ext) ? limit - fixed - strlen(ext) : 0;
    base[CutLength(base, room)] = 0;
    snprintf(name, size, "%s%s%s", base, suffix, ext);
}

void MakeFullPath(CHAR *path, size_t size)
{
    char full[PATH_MAX];
    if (!realpath(path, full))
        return;
    if (strlen(full) < size)
        strcpy(path, full);
}
