// LIST and NEWGROUPS answers into GROUPS.DAT. The merge holds the group list (handed over when
// another thread has it) from the first change to the save.
#include "nntp/grouplist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "dblock/grouplist.h"
#include "dblock/handover.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "profile/serverflags.h"

namespace {

// The check time of each server's NEWGROUPS in flight: stored only when the answer was merged.
StoredTime g_pendingCheck[MAX_SERVERS];

bool ByName(const GroupListEntry *a, const GroupListEntry *b) { return std::strcmp(a->name, b->name) < 0; }

void SortList(GroupList *list) {
    std::sort(list->entries, list->entries + list->count, ByName);
    for (LONG i = 0; i < list->count; ++i) DynHeapSetOwner(list->entries[i], reinterpret_cast<void **>(&list->entries[i]));
}

} // namespace

GroupListFetch *NewGroupListFetch(void) { return new GroupListFetch; }
void FreeGroupListFetch(GroupListFetch *fetch) { delete fetch; }

void ParseListLine(GroupListFetch *f, const char *line) {
    size_t length = std::strcspn(line, " \t");
    if (length > 200) length = 200;
    if (length == 0 || length >= GROUP_LIST_NAME_SIZE || f->names.size() >= FETCH_MAX_GROUPS) {
        ++f->skipped;
        return;
    }
    f->names.emplace_back(line, length);
}

ULONG MergeGroupList(GroupListFetch *f, ULONG server, BOOL isNewGroups) {
    if (server >= MAX_SERVERS - 1) return 0;
    GroupList *list = nullptr;
    HEV event = 0;
    if (!LockGroupsData(&list, &event)) {
        if (!event) return 0;
        HandOverWaitEvent(event); // the list is handed to this thread
    }
    std::sort(f->names.begin(), f->names.end());
    f->names.erase(std::unique(f->names.begin(), f->names.end()), f->names.end());
    ULONG bit = 1u << server;
    ULONG defined = 0;
    for (int i = 0; i < MAX_SERVERS - 1; ++i)
        if (QueryServerFlags(i) & SERVER_DEFINED) defined |= 1u << i;
    std::unordered_map<std::string, GroupListEntry *> byName;
    byName.reserve((size_t)list->count * 2);
    for (LONG i = 0; i < list->count; ++i) {
        GroupListEntry *e = list->entries[i];
        e->newMask &= ~bit;
        if (!isNewGroups) e->carriedMask &= ~bit;
        e->carriedMask &= defined;
        byName.emplace(e->name, e);
    }
    for (const std::string &name : f->names) {
        auto found = byName.find(name);
        if (found != byName.end()) {
            GroupListEntry *e = found->second;
            if (!(e->carriedMask & bit)) {
                e->carriedMask |= bit;
                if (isNewGroups) e->newMask |= bit;
            }
        } else if (!AddGroupListEntry(list, name.c_str(), isNewGroups ? bit : 0, bit)) {
            break; // the list is full (logged)
        }
    }
    SortList(list);
    int saved = SaveGroupsFile(list, GROUP_LIST_FILE);
    UnlockGroupsData(list);
    // The control panel's group lists show the merged list once the group data worker has
    // rebuilt them (it takes the list's lock for that).
    if (hdlQueryAllTree() || hdlQueryNewTree()) ThreadProcessGroupData(nullptr, nullptr, 0, 0x20 | 0x04 | 0x08);
    if (!saved) LogOut(LOG_ERROR, "(NNTP) The group list could not be saved.");
    return saved ? 1 : 0;
}

void FormatNewgroupsDate(const StoredTime *when, char *out, size_t size) {
    char year[16];
    std::snprintf(year, sizeof year, "%04d", (int)(when->year + 1900));
    std::snprintf(out, size, "%s%02d%02d %02d%02d%02d GMT", year + std::strlen(year) - 2, (int)(when->mon + 1),
                  (int)when->mday, (int)when->hour, (int)when->min, (int)when->sec);
}

void GetCurrentUtcTime(StoredTime *when) {
    time_t now = time(nullptr);
    struct tm t;
    if (!gmtime_r(&now, &t)) return;
    *when = StoredTime{t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
}

BOOL SendNewGroups(NntpSession *s) {
    ULONG server = s->net.server;
    if (server >= MAX_SERVERS - 1) return FALSE;
    char date[64], line[96];
    const StoredTime since = QueryServerRecord((LONG)server).lastNewGroups;
    FormatNewgroupsDate(&since, date, sizeof date);
    std::snprintf(line, sizeof line, "NEWGROUPS %s", date);
    LogOut(LOG_INFO, "(NNTP) Sending \"%s\"", line);
    // The time of this check, taken before the command: a group made while the answer is on its
    // way is found by the next check.
    g_pendingCheck[server] = since;
    GetCurrentUtcTime(&g_pendingCheck[server]);
    return SendServerCommand(&s->net, TRUE, "%s\r\n", line);
}

void NntpNewGroupsDone(NntpSession *s) {
    if (s->net.server < MAX_SERVERS - 1) SetServerNewGroupsClock((LONG)s->net.server, g_pendingCheck[s->net.server]);
}
