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
    long counter = 1;
    char *tilde = strrchr(base, '~');
    if (tilde) {
        const char *d = tilde + 1;
        size_t digits = strspn(d, "0123456789");
        if (d[digits] == 0) {
            counter = digits ? (digits > 9 ? 999999999L : strtol(d, nullptr, 10)) + 1 : 2;
            *tilde = 0;
        }
    }
    char suffix[32];
    snprintf(suffix, sizeof suffix, "~%ld", counter);
    TruncateAppend(base, suffix, 8 - (LONG)strlen(suffix), sizeof base);
    snprintf(name, size, "%s%s", base, ext);
}

void MakeFullPath(CHAR *path, size_t size)
{
    char full[PATH_MAX];
    if (!realpath(path, full))
        return;
    if (strlen(full) < size)
        strcpy(path, full);
}
