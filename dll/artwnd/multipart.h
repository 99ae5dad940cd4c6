/* Multi-part binaries: the part counter of a subject ("(3/7)", "3 of 7"), the parts of one post
 * among a group's headers, their locations on the servers, and the decode requests: queued for
 * retrieval when bodies are missing, decoded from the store when every part's body is there. */
#ifndef QUILLET_ARTWND_MULTIPART_H
#define QUILLET_ARTWND_MULTIPART_H

#include <pm/os2def.h>
#include "artwnd/artjob.h"
#include "dblock/lockdata.h"

#include <string>
#include <unordered_set>
#include <utility>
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

/* The multi-part sets of a locked group's headers, found in one pass over the header array: a
 * set is the headers whose subjects are equal once their part counters are cut out and whose
 * totals are equal; of two headers with the same part number the earlier one counts. Valid while
 * the header array is neither changed nor re-sorted. */
class MultipartIndex {
public:
    static constexpr ULONG NO_SET = 0xFFFFFFFFu;
    explicit MultipartIndex(GroupHeaderData *data);
    /* 1 when the set of the header at index is complete (every part from 1 to its total); out
     * gets the header indices of the parts found in part number order, missing the part numbers
     * not found. A header without a part counter is a complete set of its own. */
    int Collect(ULONG index, std::vector<ULONG> &out, std::vector<ULONG> *missing = nullptr) const;
    /* The set the header at index belongs to, NO_SET for a header without a part counter. */
    ULONG SetOf(ULONG index) const { return index < setOf_.size() ? setOf_[index] : NO_SET; }
    /* The set's identity of a subject (its text without the counter, and the total); false
     * without a counter of a set (part 0, or above MAX_PART_NUMBER). */
    static bool Counter(const char *subject, std::string &key, ULONG &part, ULONG &total);

private:
    struct Set {
        ULONG total;
        std::vector<std::pair<ULONG, ULONG>> parts; /* part number, header index */
    };
    std::vector<ULONG> setOf_;
    std::vector<Set> sets_;
};

/* 1 when the set of the header at index is complete; out gets the header indices of the parts
 * found, in part number order. One pass over the headers: for many headers of one group use a
 * MultipartIndex. */
int CollectMultipartSet(GroupHeaderData *data, ULONG index, std::vector<ULONG> &out);
/* Decodes the stored bodies of the headers (indices, in order) through the MIME reader into the
 * decode directory; 1 when every body was read. decodedPath (when given) gets the path of the
 * last file written. */
int DecodeStoredParts(GroupHeaderData *data, const std::vector<ULONG> &indices, std::string *decodedPath = nullptr);
/* Queues the retrieval of one article's body on the group's server (the Download action);
 * dropTarget "" for none. 1 when queued; 0 when there was nothing to queue or the task manager
 * refused it (logged). */
ULONG QueueArticleDownload(GroupHeaderData *data, const ArticleHeader *header, const char *dropTarget);
/* BuildArticleLocations for a header already found (no look-up by number). */
BYTE *BuildHeaderLocations(GroupHeaderData *data, const ArticleHeader *header, ULONG *length);
/* The numbers of the group's articles that wait in, or are being retrieved by, a retrieval task of
 * the server: one look at the task manager for a whole batch of articles. */
std::unordered_set<ULONG> QueuedArticleNumbers(const char *key, LONG server);

#endif
