/* The group index: HEADERS.IDX in memory (a table of entry records from a record heap), the
 * look-up and creation of a group's entry and files, and the group-key helpers. The group-index
 * mutex guards the table, its count and the file. */
#include "dblock/groupindex.h"
#include "dblock/groupinfo.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dynalloc/dynalloc.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Keeps one fixed-size record per group in a table of pointers and finds entries by comparing keys
// from the first slot on. InitGroupIndex has to run first; LoadHeadersIndex then fills the table
// from disk, and RequestGroupIndex looks a key up and, when asked, creates the entry with its four
// files. Changes to the set of entries are written by WriteIndexFile, which puts out the whole
// table. A damaged load sets IndexWriteBlocked, which turns that writing off until the next init.
// Callers keep entry pointers after the mutex is released, so removal moves table slots but leaves
// the records where they are.
static GroupIndexEntry **Index;
static ULONG IndexCount;
static DynHeap IndexHeap;
static HMTX IndexMutex;
/* Set when HEADERS.IDX could not be read whole: it is then never written in this run. */
static int IndexWriteBlocked;

/* Called by InitDBLock / DeInitDBLock. */
int InitGroupIndex(void)
{
    // A failure here is only logged and does not change the result; without a mutex
    // RequestGroupIndex, RemoveGroupIndexEntry and SaveHeadersIndex return 0.
    if (!IndexMutex && DosCreateMutexSem(nullptr, &IndexMutex, 0, FALSE) != NO_ERROR) {
        LogOut(LOG_ERROR, "[DBLOCK] Error creating the group index semaphore");
        IndexMutex = NULLHANDLE;
    }
    if (!Index) {
        Index = static_cast<GroupIndexEntry **>(std::calloc(MAX_GROUP_INDEX, sizeof *Index));
        DynHeapInitFixed(&IndexHeap, GROUP_INDEX_ENTRY_SIZE);
    } else {
        // A repeated init reuses the table and empties the heap. Old slot values may remain, but
        // IndexCount going to 0 puts them out of reach.
        DynHeapClear(&IndexHeap);
    }
    IndexCount = 0;
    IndexWriteBlocked = 0;
    return Index != nullptr;
}

void DeInitGroupIndex(void)
{
    if (Index) {
        // The heap is destroyed while the table still exists, because the owner slots of its
        // records lie in that table.
        DynHeapDestroy(&IndexHeap);
        std::free(Index);
        Index = nullptr;
    }
    IndexCount = 0;
    IndexWriteBlocked = 0;
    if (IndexMutex) {
        DosCloseMutexSem(IndexMutex);
        IndexMutex = NULLHANDLE;
    }
}

extern "C" ULONG GroupIndexCount(void) { return IndexCount; }
// Takes no lock, and the position of an entry is not stable: a removal moves each later entry down
// one slot.
extern "C" GroupIndexEntry *GroupIndexAt(ULONG i) { return i < IndexCount ? Index[i] : nullptr; }

// The key is the id byte followed by the name. With size 6 and the name "comp.os", five bytes are
// left for the text, so "comp" and its NUL fit. An id of 0 makes the key read as an empty string.
extern "C" void MakeGroupKey(char *out, size_t size, UCHAR id, const char *name)
{
    if (size < 2) {
        if (size)
            out[0] = 0;
        return;
    }
    out[0] = (char)id;
    CopyText(out + 1, size - 1, name);
}

// The test keeps an empty key from being read past its NUL: the key itself is then the empty name.
extern "C" const char *GroupKeyName(const char *key) { return key[0] ? key + 1 : key; }

// XORs the key's bytes in groups of four, the first byte lowest, with a short last group filled up
// by zeros. "abcde" gives 0x64636261 ^ 0x65 = 0x64636204. Different keys may share a hash; it only
// seeds the search for a free file name, so that does no harm.
extern "C" ULONG HashGroupKey(const char *key)
{
    ULONG h = 0;
    const BYTE *p = reinterpret_cast<const BYTE *>(key);
    size_t n = std::strlen(key);
    for (size_t i = 0; i < n; i += 4) {
        ULONG w = 0;
        for (size_t b = 0; b < 4 && i + b < n; b++)
            w |= (ULONG)p[i + b] << (8 * b);
        h ^= w;
    }
    return h;
}

// Copies src into a new heap record at the end of the table. The count grows last, so a failed
// allocation leaves the index as it was. Duplicates are not checked here.
static GroupIndexEntry *AppendEntry(const GroupIndexEntry *src)
{
    if (IndexCount >= MAX_GROUP_INDEX)
        return nullptr;
    DynFieldSources s{};
    s.length[0] = GROUP_INDEX_ENTRY_SIZE;
    s.source[0] = src;
    // The slot's address is given to the heap as the record's owner, which is why TakeOut and
    // PutBack set the owner again whenever a record changes slots.
    void *rec = DynHeapAlloc(&IndexHeap, &s, reinterpret_cast<void **>(&Index[IndexCount]));
    if (!rec)
        return nullptr;
    Index[IndexCount] = static_cast<GroupIndexEntry *>(rec);
    return Index[IndexCount++];
}

// Takes no lock itself: creation and removal call it with the mutex already held, and
// SaveHeadersIndex wraps it for callers that do not hold it.
static ULONG WriteIndexFile(void)
{
    if (IndexWriteBlocked) {
        LogOut(LOG_ERROR, "[DBLOCK] " GROUP_INDEX_FILE " could not be read at start; it is not rewritten");
        return 0;
    }
    StoreWriter w;
    if (!StoreWriteBegin(&w, GROUP_INDEX_FILE))
        return 0;
    BYTE count[4];
    PutU32(count, 0, IndexCount);
    StoreWrite(&w, count, 4);
    for (ULONG i = 0; i < IndexCount; i++) {
        // An entry's place follows from its slot, after the 4-byte count: slot 2 lies at 4 + 2 *
        // 344 = 692. It is worked out anew on each write because removals shift the slots.
        Index[i]->ownOffset = (LONG)(4 + i * GROUP_INDEX_ENTRY_SIZE);
        GroupIndexEntry e = *Index[i];
        BYTE rec[GROUP_INDEX_ENTRY_SIZE];
        std::memcpy(rec, &e, sizeof rec);
        /* The numbers little-endian whatever the host. */
        PutI32(rec, 336, e.ownOffset);
        PutI32(rec, 340, e.userGroup);
        StoreWrite(&w, rec, sizeof rec);
    }
    return StoreWriteCommit(&w);
}

extern "C" ULONG SaveHeadersIndex(void)
{
    if (!IndexMutex)
        return 0;
    ULONG took = MutexRequest(IndexMutex, __FILE__, __LINE__);
    ULONG rc = WriteIndexFile();
    if (took)
        MutexRelease(IndexMutex, __FILE__, __LINE__);
    return rc;
}

/* Every name that is set has the form the store gives its own files. */
static bool IndexNamesAreStoreFiles(const GroupIndexEntry *e)
{
    const char *names[4] = {e->idxName, e->datName, e->fltName, e->xrfName};
    static const char *const exts[4] = {"IDX", "DAT", "FLT", "XRF"};
    for (int i = 0; i < 4; i++)
        if (names[i][0] && !IsStoreFileName(names[i], exts[i]))
            return false;
    return true;
}

static void DropEntriesWithoutFiles(void);

// Takes no mutex and appends to what the table holds, so it belongs right after InitGroupIndex,
// before other threads use the index.
extern "C" ULONG LoadHeadersIndex(void)
{
    if (!Index)
        return INDEX_MISSING;
    FILE *fp = std::fopen(GROUP_INDEX_FILE, "rb");
    if (!fp)
        return INDEX_MISSING;
    BYTE countBytes[4];
    const char *problem = nullptr;
    if (std::fread(countBytes, 1, 4, fp) != 4) {
        problem = "its count cannot be read";
    } else {
        LONG count = GetI32(countBytes, 0);
        // A count that is too high still lets the first MAX_GROUP_INDEX entries be read, and a
        // negative one reads none; both leave problem set, so the file counts as damaged.
        if (count < 0 || count > MAX_GROUP_INDEX) {
            LogOut(LOG_ERROR, "[DBLOCK] " GROUP_INDEX_FILE " holds %d entries (at most %d are kept)", count,
                   MAX_GROUP_INDEX);
            problem = "its entry count is out of range";
            if (count > MAX_GROUP_INDEX)
                count = MAX_GROUP_INDEX;
            else
                count = 0;
        }
        for (LONG i = 0; i < count; i++) {
            BYTE rec[GROUP_INDEX_ENTRY_SIZE];
            if (std::fread(rec, 1, sizeof rec, fp) != sizeof rec) {
                problem = "it ends inside an entry";
                break;
            }
            GroupIndexEntry e;
            std::memcpy(&e, rec, sizeof e);
            // Text fields in the file may lack a NUL, so the last byte of each is forced to 0
            // before any string function sees it. xrfName is one byte longer than the others,
            // hence index 20.
            e.key[INDEX_KEY_SIZE - 1] = 0;
            e.idxName[19] = e.datName[19] = e.fltName[19] = 0;
            e.xrfName[20] = 0;
            e.ownOffset = GetI32(rec, 336);
            e.userGroup = GetI32(rec, 340);
            if (!IndexNamesAreStoreFiles(&e)) {
                /* Kept so that the key is known, but GroupFilePath refuses the names. */
                LogOut(LOG_ERROR, "[DBLOCK] " GROUP_INDEX_FILE " entry %d (%s) names files the store never makes",
                       (int)i, GroupKeyName(e.key));
                problem = "an entry names files outside the store";
            }
            if (!AppendEntry(&e)) {
                problem = "memory ran out";
                break;
            }
        }
    }
    int rc = std::fclose(fp);
    // Entries read before the problem stay in the table and can be looked up. Blocking the writes
    // keeps this partial table from replacing the fuller file.
    if (problem) {
        IndexWriteBlocked = 1;
        LogOut(LOG_ERROR, "[DBLOCK] " GROUP_INDEX_FILE " is damaged: %s (%u entries read)", problem,
               (unsigned)IndexCount);
        ShowErrorBox("The group index " GROUP_INDEX_FILE " is damaged: %s. It will not be changed in this run.",
                     problem);
        return INDEX_DAMAGED;
    }
    // Reached only after a whole read, so a damaged index never loses entries to this pass.
    DropEntriesWithoutFiles();
    return (ULONG)rc;
}

static GroupIndexEntry *FindEntry(const char *key)
{
    for (ULONG i = 0; i < IndexCount; i++)
        if (std::strcmp(Index[i]->key, key) == 0)
            return Index[i];
    return nullptr;
}

/* Creates one of a new group's files exclusively under the first free name from the seed. */
static int CreateGroupFile(ULONG seed, const char *dir, const char *ext, char *name, size_t nameSize,
                           const void *content, size_t contentSize, char *pathOut)
{
    FILE *fp = CreateUniqueStoreFile(seed, dir, ext, name, nameSize, pathOut, STORE_PATH_MAX);
    if (!fp) {
        // errno is saved first because the logging and message calls may change it.
        int err = errno;
        LogOut(LOG_ERROR, "[DBLOCK] Cannot create a %s file in %s (%d)", ext, dir, err);
        ShowErrorBox("Error: Unable to create a new %s file in \"%s\" (%d)", ext, dir, err);
        return 0;
    }
    bool ok = !contentSize || std::fwrite(content, 1, contentSize, fp) == contentSize;
    // Buffered data may reach the disk only at fclose, so its failure counts as a failed write
    // too.
    if (std::fclose(fp) != 0)
        ok = false;
    if (!ok) {
        LogOut(LOG_ERROR, "[DBLOCK] Error writing %s", pathOut);
        unlink(pathOut);
        return 0;
    }
    return 1;
}

// Runs with the index mutex held. Either all four files and the table entry come into being, or
// the files made so far are deleted and null is returned.
static GroupIndexEntry *CreateEntry(const char *key)
{
    if (IndexCount >= MAX_GROUP_INDEX) {
        LogOut(LOG_ERROR, "[DBLOCK] The group index is full (%d entries); %s not added", MAX_GROUP_INDEX,
               GroupKeyName(key));
        return nullptr;
    }
    CreateStoreDirectories();
    const char *headersDir = StoreDirectory(Globals.headersDir);
    const char *articlesDir = StoreDirectory(Globals.articlesDir);

    GroupIndexEntry e;
    std::memset(&e, 0, sizeof e);
    CopyText(e.key, sizeof e.key, key);
    e.userGroup = 0;
    ULONG seed = HashGroupKey(e.key);

    static GroupInfo defaults; /* only under the index mutex */
    // The buffer is static and InitGroupInfo does not set every member, so it is cleared on each
    // use.
    std::memset(&defaults, 0, sizeof defaults);
    InitGroupInfo(&defaults);
    static BYTE infoBytes[GROUPINFO_SIZE];
    GroupInfoToBytes(&defaults, infoBytes);

    // Starts out zeroed so that the clean-up can tell by an empty path which files were not
    // reached; the && chain stops at the first failure.
    char made[4][STORE_PATH_MAX] = {};
    int ok = CreateGroupFile(seed, headersDir, "IDX", e.idxName, sizeof e.idxName, infoBytes, GROUPINFO_SIZE,
                             made[0]) &&
             CreateGroupFile(seed, articlesDir, "DAT", e.datName, sizeof e.datName, nullptr, 0, made[1]) &&
             CreateGroupFile(seed, headersDir, "FLT", e.fltName, sizeof e.fltName, nullptr, 0, made[2]) &&
             CreateGroupFile(seed, headersDir, "XRF", e.xrfName, sizeof e.xrfName, nullptr, 0, made[3]);
    GroupIndexEntry *entry = ok ? AppendEntry(&e) : nullptr;
    if (!entry) {
        for (auto &path : made)
            if (path[0])
                unlink(path);
        return nullptr;
    }
    // When writing is blocked the new entry still serves this run, but only in memory.
    WriteIndexFile();
    return entry;
}

extern "C" ULONG RequestGroupIndex(const char *key, GroupIndexEntry **entryOut, ULONG create)
{
    if (!Index || !IndexMutex || !key)
        return 0;
    /* Keys longer than the entry's field are looked up as they are stored: cut. */
    char k[INDEX_KEY_SIZE];
    CopyText(k, sizeof k, key);
    // Look-up and creation share one hold of the mutex, so two threads asking for the same new key
    // get one entry, not two sets of files.
    ULONG took = MutexRequest(IndexMutex, __FILE__, __LINE__);
    GroupIndexEntry *e = FindEntry(k);
    if (!e && create)
        e = CreateEntry(k);
    if (took)
        MutexRelease(IndexMutex, __FILE__, __LINE__);
    if (!e)
        return 0;
    if (entryOut)
        *entryOut = e;
    return 1;
}

/* Owner slot of the records of removed entries: they stay allocated, since the addresses of
 * entries handed out must stay valid for the run. */
static void *RemovedEntry;

// Closes the gap at slot i and keeps the order: with five entries and i = 1, slots 2 to 4 move to
// 1 to 3, slot 4 becomes null and the count is 4. The removed record gets its new owner first,
// before its slot is overwritten.
static void TakeOut(ULONG i)
{
    DynHeapSetOwner(Index[i], &RemovedEntry);
    for (ULONG j = i + 1; j < IndexCount; j++) {
        Index[j - 1] = Index[j];
        DynHeapSetOwner(Index[j - 1], reinterpret_cast<void **>(&Index[j - 1]));
    }
    Index[--IndexCount] = nullptr;
}

// Undoes TakeOut with the same i. It works from the top down so that no pointer is overwritten
// before it is moved. There is room for it, since TakeOut has just freed a slot under the same
// mutex hold.
static void PutBack(ULONG i, GroupIndexEntry *e)
{
    for (ULONG j = IndexCount; j > i; j--) {
        Index[j] = Index[j - 1];
        DynHeapSetOwner(Index[j], reinterpret_cast<void **>(&Index[j]));
    }
    Index[i] = e;
    DynHeapSetOwner(e, reinterpret_cast<void **>(&Index[i]));
    IndexCount++;
}

// The entry is taken out before the write, because the file is made from the table as it stands. A
// key that is not found gives 0 as well, and the group's four files are not touched.
extern "C" ULONG RemoveGroupIndexEntry(const char *key)
{
    if (!Index || !IndexMutex || !key)
        return 0;
    char k[INDEX_KEY_SIZE];
    CopyText(k, sizeof k, key);
    ULONG took = MutexRequest(IndexMutex, __FILE__, __LINE__);
    ULONG i = 0;
    while (i < IndexCount && std::strcmp(Index[i]->key, k) != 0)
        i++;
    ULONG rc = 0;
    if (i < IndexCount) {
        GroupIndexEntry *e = Index[i];
        TakeOut(i);
        rc = WriteIndexFile();
        if (!rc) {
            LogOut(LOG_ERROR, "[DBLOCK] %s stays in " GROUP_INDEX_FILE ": the file could not be rewritten",
                   GroupKeyName(k));
            PutBack(i, e);
        }
    }
    if (took)
        MutexRelease(IndexMutex, __FILE__, __LINE__);
    return rc;
}

/* An entry none of whose files is there (its group's files were deleted while the entry stayed)
 * names nothing: it is dropped at start, and the group gets a new entry when it is used again. */
static int FilesAreGone(const GroupIndexEntry *e)
{
    const char *names[4] = {e->idxName, e->datName, e->fltName, e->xrfName};
    const char *dirs[2] = {StoreDirectory(Globals.headersDir), StoreDirectory(Globals.articlesDir)};
    struct stat st;
    if (stat(dirs[0], &st) != 0 || stat(dirs[1], &st) != 0)
        return 0; /* a store directory that is not there says nothing about the files */
    for (int i = 0; i < 4; i++) {
        char path[STORE_PATH_MAX];
        // An entry is kept as soon as one name is empty, one path cannot be formed or one file
        // exists. Only the DAT file, i = 1, is looked for in the articles directory.
        if (!names[i][0] || !StoreJoinPath(path, sizeof path, dirs[i == 1 ? 1 : 0], names[i]) ||
            stat(path, &st) == 0)
            return 0;
    }
    return 1;
}

static void DropEntriesWithoutFiles(void)
{
    ULONG dropped = 0;
    // i stays put after a removal, because TakeOut has moved the next entry into that slot.
    for (ULONG i = 0; i < IndexCount;) {
        if (FilesAreGone(Index[i])) {
            LogOut(LOG_WARNING, "[DBLOCK] " GROUP_INDEX_FILE " named the files of %s, which are gone; entry dropped",
                   GroupKeyName(Index[i]->key));
            TakeOut(i);
            dropped++;
        } else {
            i++;
        }
    }
    if (dropped)
        WriteIndexFile();
}

extern "C" ULONG IsUserGroup(const char *key)
{
    GroupIndexEntry *e = nullptr;
    // create is 0, so asking never makes an entry; an unknown key, or a flag other than 1, gives
    // 0.
    return RequestGroupIndex(key, &e, 0) && e->userGroup == 1;
}

extern "C" ULONG SetUserGroup(const char *key, LONG userGroup)
{
    GroupIndexEntry *e = nullptr;
    // create is 1, so a key without an entry gets one, files included, before the flag is set.
    if (!RequestGroupIndex(key, &e, 1))
        return 0;
    e->userGroup = userGroup;
    return SaveHeadersIndex();
}
