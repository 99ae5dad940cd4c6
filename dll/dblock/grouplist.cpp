/* GROUPS.DAT: a count and 92-byte entries. Saving writes only the groups some server carries;
 * a file that could not be read whole is never written over in the same run. */
#include "dblock/grouplist.h"
#include "dblock/handover.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "log/log.h"
#include "msgbox/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the program's one group list in memory and moves it to and from disk. Records live in a
// heap of fixed-size blocks, reached through an array of slots that AppendEntry fills from the
// front for loaded and added groups alike. InitGroupList comes first; then a caller takes the list
// with LockGroupsData, whose first grant loads the file, and gives it back with UnlockGroupsData.
// The functions that are handed a list do no locking of their own. A save gives each record it
// writes an offset, by which UpdateGroupListRecord later rewrites that record in place.
GroupList GroupsData;
static HandOverLock GroupsLock;

extern "C" int InitGroupList(void)
{
    DeInitGroupList();
    GroupsData.entries = static_cast<GroupListEntry **>(std::calloc(MAX_GROUP_LIST, sizeof *GroupsData.entries));
    DynHeapInitFixed(&GroupsData.heap, GROUP_LIST_ENTRY_SIZE);
    GroupsData.count = 0;
    GroupsData.writeBlocked = 0;
    return GroupsData.entries && HandOverInit(&GroupsLock);
}

extern "C" void DeInitGroupList(void)
{
    if (GroupsData.entries) {
        DynHeapDestroy(&GroupsData.heap);
        std::free(GroupsData.entries);
        GroupsData.entries = nullptr;
    }
    GroupsData.count = 0;
    GroupsData.writeBlocked = 0;
    HandOverDestroy(&GroupsLock);
}

static GroupListEntry *AppendEntry(GroupList *l, const GroupListEntry *e)
{
    if (!l->entries || l->count < 0 || l->count >= MAX_GROUP_LIST) {
        LogOut(LOG_ERROR, "[DBLOCK] The group list is full (%d groups)", MAX_GROUP_LIST);
        return nullptr;
    }
    DynFieldSources s{};
    s.length[0] = GROUP_LIST_ENTRY_SIZE;
    s.source[0] = e;
    // The heap gets the slot's address so that it can update the pointer when it moves records;
    // the array is therefore allocated at full size once. A failed append leaves count, and so the
    // list, unchanged.
    void *rec = DynHeapAlloc(&l->heap, &s, reinterpret_cast<void **>(&l->entries[l->count]));
    if (!rec)
        return nullptr;
    l->entries[l->count] = static_cast<GroupListEntry *>(rec);
    return l->entries[l->count++];
}

extern "C" GroupListEntry *AddGroupListEntry(GroupList *l, const char *name, ULONG newMask, ULONG carriedMask)
{
    GroupListEntry e;
    // Zeroing leaves ownOffset at 0, which UpdateGroupListRecord refuses, until a save gives the
    // entry a place in the file.
    std::memset(&e, 0, sizeof e);
    CopyText(e.name, sizeof e.name, name);
    e.newMask = newMask;
    e.carriedMask = carriedMask;
    return AppendEntry(l, &e);
}

extern "C" void UpdateNewGroupsTabText(GroupList *l)
{
    LONG n = 0;
    // After ReadGroupsFileCount alone, count may be 500 while the slots are still null from
    // calloc, so the loop stops at the first null slot.
    for (LONG i = 0; i < l->count && l->entries && l->entries[i]; i++)
        if (l->entries[i]->newMask)
            n++;
    char title[64];
    if (n)
        std::snprintf(title, sizeof title, "New Groups (%d)", (int)n);
    else
        std::snprintf(title, sizeof title, "New Groups");
    SetNewGroupsTabTitle(title);
}

extern "C" int LoadGroupsFile(GroupList *l, const char *path)
{
    FILE *fp = std::fopen(path, "rb");
    if (!fp) {
        LogOut(LOG_WARNING, "(CONTP) Could not load group data [%s] for load.", path);
        // The count read at start-up has no entries behind it when the file went away since.
        DynHeapClear(&l->heap);
        l->count = 0;
        return 0;
    }
    DynHeapClear(&l->heap);
    l->count = 0;
    const char *problem = nullptr;
    BYTE word[4];
    if (std::fread(word, 1, 4, fp) != 4) {
        // A file of 0 bytes passes as an empty list; with 1 to 3 bytes ftell stands past 0 and the
        // file counts as damaged.
        problem = std::ftell(fp) == 0 ? nullptr : "its count is cut short";
    } else {
        LONG count = GetI32(word, 0);
        if (count < 0) {
            problem = "its count is negative";
            count = 0;
        } else if (count > MAX_GROUP_LIST) {
            problem = "it holds more groups than the list can take";
            count = MAX_GROUP_LIST;
        }
        for (LONG i = 0; i < count; i++) {
            BYTE rec[GROUP_LIST_ENTRY_SIZE];
            if (std::fread(rec, 1, sizeof rec, fp) != sizeof rec) {
                problem = "it ends inside an entry";
                break;
            }
            GroupListEntry e;
            std::memcpy(&e, rec, sizeof e);
            e.name[GROUP_LIST_NAME_SIZE - 1] = 0;
            e.ownOffset = GetI32(rec, 80);
            e.newMask = GetU32(rec, 84);
            e.carriedMask = GetU32(rec, 88);
            if (!AppendEntry(l, &e)) {
                problem = "memory ran out";
                break;
            }
        }
    }
    std::fclose(fp);
    if (problem) {
        // The entries read so far stay in the list. A later good load does not clear this mark.
        l->writeBlocked = 1;
        LogOut(LOG_ERROR, "(CONTP) %s is damaged: %s (%d groups read)", path, problem, (int)l->count);
        ShowErrorBox("The group list %s is damaged: %s. It will not be changed in this run.", path, problem);
    }
    UpdateNewGroupsTabText(l);
    return problem == nullptr;
}

extern "C" int SaveGroupsFile(GroupList *l, const char *path)
{
    if (l->writeBlocked) {
        LogOut(LOG_ERROR, "(CONTP) %s could not be read whole; it is not rewritten", path);
        return 0;
    }
    StoreWriter w;
    if (!StoreWriteBegin(&w, path)) {
        LogOut(LOG_WARNING, "(CONTP) Could not open [%s] for save.", path);
        return 0;
    }
    BYTE word[4] = {0, 0, 0, 0};
    StoreWrite(&w, word, 4);
    LONG written = 0;
    for (LONG i = 0; i < l->count; i++) {
        GroupListEntry *e = l->entries[i];
        if (!e->carriedMask)
            continue;
        // Entries that no server carries are skipped, so the place follows from written and not
        // from i: when entry 1 is skipped, entry 2 becomes the second record, at 4 + 1 * 92 = 96.
        e->ownOffset = 4 + written * GROUP_LIST_ENTRY_SIZE;
        BYTE rec[GROUP_LIST_ENTRY_SIZE];
        PutText(rec, 0, GROUP_LIST_NAME_SIZE, e->name);
        PutI32(rec, 80, e->ownOffset);
        PutU32(rec, 84, e->newMask);
        PutU32(rec, 88, e->carriedMask);
        StoreWrite(&w, rec, sizeof rec);
        written++;
    }
    PutI32(word, 0, written);
    StoreWriteSeek(&w, 0);
    StoreWrite(&w, word, 4);
    int ok = StoreWriteCommit(&w);
    if (!ok)
        LogOut(LOG_WARNING, "(CONTP) Could not open [%s] for save.", path);
    UpdateNewGroupsTabText(l);
    return ok;
}

extern "C" int ReadGroupsFileCount(GroupList *l, const char *path)
{
    FILE *fp = std::fopen(path, "rb");
    if (!fp) {
        LogOut(LOG_WARNING, "(CONTP) Could not open group header [%s] for load.", path);
        return 0;
    }
    BYTE word[4];
    int ok = std::fread(word, 1, 4, fp) == 4;
    std::fclose(fp);
    if (ok) {
        LONG n = GetI32(word, 0);
        // An impossible count is clamped: -5 gives 0 and 150000 gives 100000. No entries are read
        // here; LoadGroupsFile sets count afresh.
        l->count = n < 0 ? 0 : n > MAX_GROUP_LIST ? MAX_GROUP_LIST : n;
    }
    return ok;
}

extern "C" int UpdateGroupListRecord(GroupListEntry *e)
{
    // Records begin at 4, 96, 188 and so on. An offset of 100 would straddle two records and is
    // refused, as (100 - 4) % 92 is 4.
    if (e->ownOffset < 4 || (e->ownOffset - 4) % GROUP_LIST_ENTRY_SIZE != 0) {
        LogOut(LOG_WARNING, "(CONTP) Group %s has no record in GROUPS.DAT.", e->name);
        return 0;
    }
    FILE *fp = std::fopen(GROUP_LIST_FILE, "r+b");
    if (!fp) {
        LogOut(LOG_WARNING, "(CONTP) Could not open GROUPS.DAT for update.");
        return 0;
    }
    BYTE rec[GROUP_LIST_ENTRY_SIZE];
    PutText(rec, 0, GROUP_LIST_NAME_SIZE, e->name);
    PutI32(rec, 80, e->ownOffset);
    PutU32(rec, 84, e->newMask);
    PutU32(rec, 88, e->carriedMask);
    int ok = SeekClamped(fp, e->ownOffset, 0) == 0 && std::ftell(fp) == e->ownOffset &&
             std::fwrite(rec, 1, sizeof rec, fp) == sizeof rec;
    if (std::fclose(fp) != 0)
        ok = 0;
    return ok;
}

extern "C" ULONG LockGroupsData(GroupList **listOut, HEV *eventOut)
{
    // Set even when the lock is busy: a caller that was given an event waits on it and then owns
    // the list without calling again.
    if (listOut)
        *listOut = &GroupsData;
    if (!HandOverTry(&GroupsLock, eventOut))
        return 0;
    if (!GroupsLock.loaded) {
        // Marked before the load and whatever its result, so a missing or damaged file is not read
        // again at each lock.
        GroupsLock.loaded = 1;
        LoadGroupsFile(&GroupsData, GROUP_LIST_FILE);
    }
    return 1;
}

extern "C" void UnlockGroupsData(GroupList *) { HandOverRelease(&GroupsLock); }
