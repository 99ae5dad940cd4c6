/* Articles as received, kept beside the body file where the stored body differs from them: made
 * while an article arrives, kept per group under the article's number, carried along when an
 * article is copied, and removed with the article's body. */
#include "dblock/received.h"

#include "dblock/bodies.h"
#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"
#include "log/log.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Builds, keeps, opens and sweeps the files that hold articles as the server sent them.
// ReceivedCopyBegin opens a temporary file with a blank head, the line and piece calls append to
// it, and ReceivedCopyFinish keeps it only if it differs from the stored text. KeepReceivedCopy
// then puts it in the group's folder under the article number. The head carries length and check
// of the stored body, and OpenReceivedCopy compares both with the body file before handing out the
// stream. The sweeps delete what has lost its article or its body file.
const BYTE kMarker[4] = {'Q', 'R', 'C', 'V'};
const size_t kChunk = 65536;

// Takes the running hash, so a text may be fed in chunks of any size with the same result. The
// order, exclusive-or first and multiply second, must stay: the value is written into the heads of
// kept copies.
ULONG Fnv(ULONG hash, const BYTE *bytes, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}
const ULONG kFnvStart = 2166136261u;

bool AllDigits(const char *s)
{
    if (!*s)
        return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

// Number 42 with suffix ".tmp" gives "42.tmp" in the group's folder. False when the group has no
// body file name or the path does not fit.
bool CopyPath(const char *key, ULONG number, const char *suffix, char *out, size_t size)
{
    char folder[STORE_PATH_MAX], name[32];
    std::snprintf(name, sizeof name, "%lu%s", (unsigned long)number, suffix);
    return ReceivedFolderPath(key, folder, sizeof folder) && StoreJoinPath(out, size, folder, name);
}

/* Copies a whole file into a new one (where no hard link can be made). */
bool CopyFileTo(const char *from, const char *to)
{
    FILE *in = std::fopen(from, "rb");
    if (!in)
        return false;
    // O_NOFOLLOW makes the open fail where the last part of the path is a symbolic link, instead
    // of writing through it.
    int fd = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
        if (fd >= 0)
            close(fd);
        std::fclose(in);
        return false;
    }
    std::vector<BYTE> buffer(kChunk);
    bool ok = true;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        if (std::fwrite(buffer.data(), 1, got, out) != got) {
            ok = false;
            break;
        }
    // The data is synced while the stream is still open. A failure leaves a partial file behind,
    // which KeepReceivedCopy removes.
    ok = ok && !std::ferror(in) && StoreSyncFile(out, to);
    std::fclose(in);
    if (std::fclose(out) != 0)
        ok = false;
    return ok;
}

/* Length and check of a header's stored body, read from the body file. */
bool StoredBodyCheck(GroupHeaderData *d, const ArticleHeader *h, ULONG *length, ULONG *check)
{
    FILE *fp = OpenHeaderData(d, "rb", GROUP_FILE_DAT);
    if (!fp)
        return false;
    BYTE head[BODY_ENTRY_HEADER_SIZE];
    BodyEntryHeader e{};
    bool ok = std::fseek(fp, (long)h->datOffset, SEEK_SET) == 0 && std::fread(head, 1, sizeof head, fp) == sizeof head;
    if (ok) {
        // The offset comes from the header list, so the entry found there must bear the header's
        // number and not be dead. Otherwise the bytes belong to something else.
        BodyEntryFromBytes(head, &e);
        ok = e.number == h->number && !(e.flags & BODY_DEAD);
    }
    ULONG hash = kFnvStart, done = 0;
    std::vector<BYTE> buffer(ok ? kChunk : 0);
    while (ok && done < e.length) {
        // A body of 100000 bytes is read as 65536 and then 34464. A short read means that the file
        // ends inside the body, and the check fails.
        size_t want = e.length - done < kChunk ? e.length - done : kChunk;
        size_t got = std::fread(buffer.data(), 1, want, fp);
        hash = Fnv(hash, buffer.data(), got);
        done += (ULONG)got;
        if (got < want)
            ok = false;
    }
    std::fclose(fp);
    *length = done;
    *check = hash;
    return ok;
}

} // namespace

// A failed write of the blank head still returns 1. The failure is remembered in the copy, later
// lines are ignored, and ReceivedCopyFinish discards it.
extern "C" int ReceivedCopyBegin(ReceivedCopy *c, ULONG seed)
{
    c->failed = 0;
    c->path[0] = 0;
    c->fp = CreateUniqueStoreFile(seed, StoreDirectory(Globals.articlesDir), "TMP", nullptr, 0, c->path,
                                  sizeof c->path);
    if (!c->fp) {
        LogOut(LOG_WARNING, "[DBLOCK] No file for the received copy of article %lu (%d)", (unsigned long)seed, errno);
        // The path may still name the last file tried, which belongs to someone else. Emptied, it
        // cannot be unlinked by ReceivedCopyDiscard.
        c->path[0] = 0;
        return 0;
    }
    setvbuf(c->fp, nullptr, _IOFBF, kChunk);
    // Reserves the 16 bytes that ReceivedCopyFinish fills in last. Until then the marker is
    // absent, so OpenReceivedCopy would turn the file down.
    static const BYTE blank[RECEIVED_HEAD_SIZE] = {};
    c->failed = std::fwrite(blank, 1, sizeof blank, c->fp) != sizeof blank;
    return 1;
}

extern "C" void ReceivedCopyLine(ReceivedCopy *c, const char *line)
{
    if (!c->fp || c->failed)
        return;
    if (std::fputs(line, c->fp) < 0 || std::fputc('\n', c->fp) == EOF)
        c->failed = 1;
}

extern "C" void ReceivedCopyPiece(ReceivedCopy *c, const char *piece, int leftOut)
{
    if (!c->fp || c->failed)
        return;
    // Piece "abc" with 'd' left out, followed by the line "ef", gives "abcdef" and a line feed. A
    // left-out byte of 0 is written as well, since only negative values mean none.
    if (std::fputs(piece, c->fp) < 0 || (leftOut >= 0 && std::fputc(leftOut, c->fp) == EOF))
        c->failed = 1;
}

// May be called at any stage and more than once. After KeepReceivedCopy it removes just the
// temporary name; the file linked or copied into the group stays.
extern "C" void ReceivedCopyDiscard(ReceivedCopy *c)
{
    if (c->fp) {
        std::fclose(c->fp);
        c->fp = nullptr;
    }
    if (c->path[0]) {
        unlink(c->path);
        c->path[0] = 0;
    }
}

extern "C" int ReceivedCopyFinish(ReceivedCopy *c, const char *storedPath)
{
    // The flush brings out late write errors, and is also required before the same stream is read
    // back.
    if (!c->fp || c->failed || std::fflush(c->fp) != 0) {
        ReceivedCopyDiscard(c);
        return 0;
    }
    FILE *stored = storedPath ? std::fopen(storedPath, "rb") : nullptr;
    if (!stored || std::fseek(c->fp, RECEIVED_HEAD_SIZE, SEEK_SET) != 0) {
        if (stored)
            std::fclose(stored);
        ReceivedCopyDiscard(c);
        return 0;
    }
    /* Both read side by side: the check of the stored text, and whether they differ. */
    std::vector<BYTE> a(kChunk), b(kChunk);
    ULONG hash = kFnvStart, storedLength = 0, receivedLength = 0;
    bool differ = false;
    // Runs until both files are exhausted, so that both lengths are complete even after a
    // difference is found. With 70000 stored and 140000 received bytes the rounds read
    // 65536/65536, 4464/65536 and 0/8928.
    for (;;) {
        size_t na = std::fread(a.data(), 1, kChunk, stored);
        size_t nb = std::fread(b.data(), 1, kChunk, c->fp);
        hash = Fnv(hash, a.data(), na);
        storedLength += (ULONG)na;
        receivedLength += (ULONG)nb;
        if (na != nb || std::memcmp(a.data(), b.data(), na) != 0)
            differ = true;
        if (na < kChunk && nb < kChunk)
            break;
    }
    bool readFailed = std::ferror(stored) || std::ferror(c->fp);
    std::fclose(stored);
    // An identical copy would add nothing to the body file. After a read error the lengths and the
    // check cannot be relied on, so the copy goes too.
    if (!differ || readFailed) {
        ReceivedCopyDiscard(c);
        return 0;
    }
    BYTE head[RECEIVED_HEAD_SIZE];
    std::memcpy(head, kMarker, 4);
    PutU32(head, 4, storedLength);
    PutU32(head, 8, hash);
    PutU32(head, 12, receivedLength);
    // The head is written after the text has been compared, and the seek is needed to turn the
    // stream from reading to writing.
    bool ok = std::fseek(c->fp, 0, SEEK_SET) == 0 && std::fwrite(head, 1, sizeof head, c->fp) == sizeof head &&
              StoreSyncFile(c->fp, c->path);
    if (std::fclose(c->fp) != 0)
        ok = false;
    c->fp = nullptr;
    if (!ok) {
        LogOut(LOG_ERROR, "[DBLOCK] The received copy %s could not be written", c->path);
        ReceivedCopyDiscard(c);
        return 0;
    }
    // The stream is closed but the path stays set, for KeepReceivedCopy and then
    // ReceivedCopyDiscard.
    return 1;
}

extern "C" int ReceivedFolderPath(const char *key, char *out, size_t size)
{
    char dat[STORE_PATH_MAX];
    if (!GroupFilePath(key, GROUP_FILE_DAT, dat, sizeof dat))
        return 0;
    // The dot is looked for after the last separator, so one in a directory name is not taken.
    // "0000002a.DAT" becomes "0000002a.RAW"; the extensions must be equally long because the
    // change is made in place.
    char *slash = std::strrchr(dat, PATH_SEP);
    char *dot = std::strrchr(slash ? slash : dat, '.');
    if (!dot || std::strlen(dot + 1) != std::strlen(RECEIVED_FOLDER_EXT))
        return 0;
    std::strcpy(dot + 1, RECEIVED_FOLDER_EXT);
    return std::snprintf(out, size, "%s", dat) < (int)size;
}

extern "C" int KeepReceivedCopy(const char *key, ULONG number, const char *path)
{
    char folder[STORE_PATH_MAX], tmp[STORE_PATH_MAX], target[STORE_PATH_MAX];
    if (!path || !path[0] || !ReceivedFolderPath(key, folder, sizeof folder) ||
        !CopyPath(key, number, ".tmp", tmp, sizeof tmp) || !CopyPath(key, number, "", target, sizeof target))
        return 0;
    if (mkdir(folder, 0755) != 0 && errno != EEXIST) {
        LogOut(LOG_ERROR, "[DBLOCK] Cannot make the folder %s (%d)", folder, errno);
        // The number is about to get a new body, so a copy left from an earlier article must not
        // remain under it.
        DropReceivedCopy(key, number);
        return 0;
    }
    /* The copies never change once made: one file may serve every group that stores the article. */
    unlink(tmp);
    // The leftover temporary name has to be gone first: link fails on an existing name, and the
    // fallback would truncate a file that other groups may share through a hard link. Copying
    // serves where linking fails, as between file systems.
    bool ok = link(path, tmp) == 0 || CopyFileTo(path, tmp);
    if (ok && StoreBeforeRename && StoreBeforeRename(tmp, target))
        return 0; /* stopped there, as a crash would */
    if (ok && std::rename(tmp, target) != 0)
        ok = false;
    /* Durable before the body that it belongs to is appended. */
    if (ok)
        StoreSyncDirectoryOf(target);
    if (!ok) {
        LogOut(LOG_ERROR, "[DBLOCK] The received copy of article %lu of %s was not kept (%d)", (unsigned long)number,
               GroupKeyName(key), errno);
        // The target is removed as well, since an older copy there would belong to another body.
        unlink(tmp);
        unlink(target);
    }
    return ok;
}

extern "C" void DropReceivedCopy(const char *key, ULONG number)
{
    char path[STORE_PATH_MAX];
    if (CopyPath(key, number, "", path, sizeof path) && unlink(path) != 0 && errno != ENOENT)
        LogOut(LOG_WARNING, "[DBLOCK] Could not remove %s (%d)", path, errno);
}

extern "C" void CopyReceivedCopy(const char *fromKey, ULONG fromNumber, const char *toKey, ULONG toNumber)
{
    char from[STORE_PATH_MAX];
    // The copy is taken over with its head unchanged, so it matches in the target group only if
    // the stored body was copied byte for byte.
    if (CopyPath(fromKey, fromNumber, "", from, sizeof from) && access(from, F_OK) == 0)
        KeepReceivedCopy(toKey, toNumber, from);
    else
        DropReceivedCopy(toKey, toNumber);
}

extern "C" FILE *OpenReceivedCopy(GroupHeaderData *d, const ArticleHeader *h, ULONG *length)
{
    char path[STORE_PATH_MAX];
    if (!d || !h || !(h->flags & HF_BODY) || !CopyPath(d->key, h->number, "", path, sizeof path))
        return nullptr;
    FILE *fp = std::fopen(path, "rb");
    if (!fp)
        return nullptr;
    BYTE head[RECEIVED_HEAD_SIZE];
    ULONG storedLength = 0, check = 0;
    // The cheap tests come first: marker, then file size against the length in the head. Only then
    // is the whole stored body read to compare its length and check. The caller closes the
    // returned stream; *length is set on success only.
    bool ok = std::fread(head, 1, sizeof head, fp) == sizeof head && std::memcmp(head, kMarker, 4) == 0 &&
              StreamSize(fp) == (long)RECEIVED_HEAD_SIZE + (long)GetU32(head, 12) &&
              StoredBodyCheck(d, h, &storedLength, &check) && storedLength == GetU32(head, 4) &&
              check == GetU32(head, 8) && std::fseek(fp, RECEIVED_HEAD_SIZE, SEEK_SET) == 0;
    if (!ok) {
        LogOut(LOG_WARNING, "[DBLOCK] %s does not belong to the stored body of article %lu; not used", path,
               (unsigned long)h->number);
        std::fclose(fp);
        return nullptr;
    }
    *length = GetU32(head, 12);
    return fp;
}

extern "C" void SweepReceivedCopies(GroupHeaderData *d)
{
    char folder[STORE_PATH_MAX];
    /* Only the whole list of headers tells which copies have lost their article. */
    if (!d || d->saveBlocked || !ReceivedFolderPath(d->key, folder, sizeof folder))
        return;
    DIR *dir = opendir(folder);
    if (!dir)
        return;
    // Names are gathered first and removed after closedir, because a listing need not be
    // consistent while its directory changes.
    std::vector<std::string> gone;
    size_t kept = 0;
    while (struct dirent *e = readdir(dir)) {
        const char *name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // The length test keeps a file named just ".tmp" out of the removal; there must be
        // something before the suffix.
        const size_t n = std::strlen(name);
        if (AllDigits(name)) {
            const ArticleHeader *h = FindHeaderByNumber(d, std::strtoul(name, nullptr, 10));
            if (h && (h->flags & HF_BODY)) {
                kept++;
                continue;
            }
        } else if (!(n > 4 && std::strcmp(name + n - 4, ".tmp") == 0)) {
            kept++; /* not one of ours: left alone */
            continue;
        }
        gone.push_back(name);
    }
    closedir(dir);
    for (const std::string &name : gone) {
        char path[STORE_PATH_MAX];
        if (StoreJoinPath(path, sizeof path, folder, name.c_str()) && unlink(path) != 0 && errno != ENOENT)
            LogOut(LOG_WARNING, "[DBLOCK] Could not remove %s (%d)", path, errno);
    }
    // Foreign files count as kept too, so the folder is removed only when nothing is known to be
    // left in it.
    if (!kept)
        rmdir(folder);
}

extern "C" void RemoveReceivedFolder(const char *folder)
{
    DIR *dir = folder && folder[0] ? opendir(folder) : nullptr;
    if (!dir)
        return;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(dir);
    // Every entry is unlinked, whether or not its name is an article number. A subdirectory would
    // survive this, and rmdir then fails and is logged.
    for (const std::string &name : names) {
        char path[STORE_PATH_MAX];
        if (StoreJoinPath(path, sizeof path, folder, name.c_str()))
            unlink(path);
    }
    if (rmdir(folder) != 0 && errno != ENOENT)
        LogOut(LOG_WARNING, "[DBLOCK] Could not remove %s (%d)", folder, errno);
}

extern "C" void SweepOrphanedReceivedFolders(const char *articlesDir)
{
    DIR *dir = articlesDir && articlesDir[0] ? opendir(articlesDir) : nullptr;
    if (!dir)
        return;
    /* A folder is named as its body file with the extension changed: the stems of both. */
    std::vector<std::string> folders;
    // Nothing can be decided until the listing is complete, since a body file may be listed after
    // its folder. The nine characters kept are the eight digits and the dot, such as "0000002a.".
    std::unordered_set<std::string> bodies;
    while (struct dirent *e = readdir(dir)) {
        const char *name = e->d_name;
        if (IsStoreFileName(name, RECEIVED_FOLDER_EXT))
            folders.emplace_back(name);
        else if (IsStoreFileName(name, "DAT"))
            bodies.emplace(name, 9);
    }
    closedir(dir);
    for (const std::string &name : folders) {
        char path[STORE_PATH_MAX];
        struct stat st;
        // lstat does not follow links, so a symbolic link with a fitting name is skipped rather
        // than emptied.
        if (bodies.count(name.substr(0, 9)) || !StoreJoinPath(path, sizeof path, articlesDir, name.c_str()) ||
            lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        LogOut(LOG_INFO, "[DBLOCK] %s belongs to no body file; removed", path);
        RemoveReceivedFolder(path);
    }
}
