/* Multi-part binaries: the part counter of a subject ("(3/7)", "3 of 7"), the parts of one post
 * among a group's headers, their locations on the servers, and the decode requests: queued for
 * retrieval when bodies are missing, decoded from the store when every part's body is there. */
#ifndef QUILLET_ARTWND_MULTIPART_H
#define QUILLET_ARTWND_MULTIPART_H

#include <pm/os2def.h>
#include "artwnd/artjob.h"
#include "dblock/lockdata.h"

#include <vector>

#define MAX_PART_NUMBER 255

extern "C" {

/* 1 with the rightmost counter's part and total and the indices of the part's first digit and
 * the total's last digit; 0 when the subject has none. */
int ParsePartOfTotal(const char *subject, ULONG *part, ULONG *total, LONG *first, LONG *last);
/* Removes the characters first..last from the subject. */
void CutPartNumber(char *subject, LONG first, LONG last);
/* The packed location list of an article (own group first, then its Xref groups, at most 10),
 * allocated with DynAlloc; null when it cannot be made. */
BYTE *BuildArticleLocations(GroupHeaderData *data, ULONG number, ULONG *length);
/* Starts the decode step for a copy of the numbers. */
TID StartDecodeJob(const char *key, LONG count, const ULONG *numbers);
/* Queues one decoding request for the articles in the given order (group window). */
ULONG DecodeSelected(const char *key, const ULONG *numbers, LONG count);
/* Decodes one article, or its whole multi-part set through the decode step (group window). */
ULONG DecodeArticle(const char *key, ULONG number);
/* The decode step of an article job (group locked); frees the list. */
void RunDecodeStep(GroupHeaderData *data, ArticleList *list);

}

/* 1 when the set of the header at index is complete; out gets the header indices of the parts
 * found, in subject order. */
int CollectMultipartSet(GroupHeaderData *data, ULONG index, std::vector<ULONG> &out);
/* Decodes the stored bodies of the headers (indices, in order) through the MIME reader into the
 * decode directory; 1 when every body was read. */
int DecodeStoredParts(GroupHeaderData *data, const std::vector<ULONG> &indices);
/* Queues the retrieval of one article's body on the group's server (the Download action);
 * dropTarget "" for none. 1 when queued; 0 when there was nothing to queue or the task manager
 * refused it (logged). */
ULONG QueueArticleDownload(GroupHeaderData *data, const ArticleHeader *header, const char *dropTarget);

#endif
