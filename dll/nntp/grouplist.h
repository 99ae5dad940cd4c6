/* Group lists from a server: the names of a LIST or NEWGROUPS answer collected, merged into the
 * program's list of all groups (GROUPS.DAT) with the server's carried and new bits, and the
 * NEWGROUPS command with its date. */
#ifndef QUILLET_NNTPGROUPLIST_H
#define QUILLET_NNTPGROUPLIST_H

#include <pm/os2def.h>

#include <string>
#include <vector>

#include "profile/settings.h"

#define FETCH_MAX_GROUPS 100000

struct GroupListFetch {
    std::vector<std::string> names;
    ULONG skipped = 0; /* names too long for the list, or beyond FETCH_MAX_GROUPS */
};

struct NntpSession;

GroupListFetch *NewGroupListFetch(void);
void FreeGroupListFetch(GroupListFetch *fetch);
/* One line of a LIST or NEWGROUPS answer: the name up to its first blank. */
void ParseListLine(GroupListFetch *fetch, const char *line);
/* Merges the names into the group list for server (isNewGroups: NEWGROUPS, else a whole LIST)
 * and saves GROUPS.DAT. 1 when merged. */
ULONG MergeGroupList(GroupListFetch *fetch, ULONG server, BOOL isNewGroups);

/* "yymmdd hhmmss GMT" of a stored UTC time. */
void FormatNewgroupsDate(const StoredTime *when, char *out, size_t size);
/* The current UTC time; when is left unchanged when the conversion fails. */
void GetCurrentUtcTime(StoredTime *when);
/* Sends NEWGROUPS with the server's last check time. The time of this check is taken before
 * the command is sent and stored only once the answer has been merged (NntpNewGroupsDone). */
BOOL SendNewGroups(NntpSession *s);
void NntpNewGroupsDone(NntpSession *s);

#endif
