/* The article request record: the parameter block of the retrieve-or-decode command (501),
 * one part per article with its locations on the servers. In memory it holds native pointers;
 * ArticleRequestToBytes/FromBytes give the 352- and 276-byte stored forms. */
#ifndef QUILLET_ARTREQ_H
#define QUILLET_ARTREQ_H

#include <pm/os2def.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ARTICLE_REQUEST_SIZE 352
#define ARTICLE_REQUEST_PART_SIZE 276
#define REQUEST_GROUPKEY_SIZE 255
#define REQUEST_DROPTARGET_SIZE 80
#define REQUEST_DESCRIPTION_SIZE 256
#define MAX_ARTICLE_LOCATIONS 10
#define LOCATION_NAME_MAX 79 /* characters of a group name in a location list */

typedef struct _ArticleRequestPart {
    ULONG number;
    BYTE *locations;          /* packed list, DynAlloc'd */
    ULONG locationsLength;
    ULONG lines;
    CHAR description[REQUEST_DESCRIPTION_SIZE];
    void *queueRow;           /* the part's Queue Manager row (task manager's) */
} ArticleRequestPart;

typedef struct _ArticleRequest {
    ArticleRequestPart *parts; /* DynAlloc'd */
    LONG partCount;
    ULONG totalLines;
    CHAR groupKey[REQUEST_GROUPKEY_SIZE];
    CHAR dropTarget[REQUEST_DROPTARGET_SIZE];
    UCHAR decode;
    LONG serverChosen;
} ArticleRequest;

/* Fills the request's fixed fields. The key and drop target must fit (254 and 79 characters);
 * 0 when one does not (nothing is cut silently), else 1. */
int InitArticleRequest(ArticleRequest *req, const char *groupKey, const char *dropTarget,
                       UCHAR decode, LONG serverChosen);
/* Sets one part; the description is "Decoding article %-0.200s" (decode) or "Retrieving article
 * %-0.200s" with the subject. */
void SetArticleRequestPart(ArticleRequestPart *part, ULONG number, BYTE *locations,
                           ULONG locationsLength, ULONG lines, const char *subject, int decode);

/* Packs a location list: entries {number, NUL-terminated name} followed by one more NUL. Names
 * longer than LOCATION_NAME_MAX are cut; at most MAX_ARTICLE_LOCATIONS entries. Returns the
 * length written, 0 when out (outSize bytes) is too small. */
ULONG PackArticleLocations(BYTE *out, ULONG outSize, const ULONG *numbers,
                           const char *const *names, ULONG count);
/* Walks a packed list: the entry at *offset (advanced past it). 0 at the end or on a list that
 * is cut short or malformed. */
int NextArticleLocation(const BYTE *list, ULONG length, ULONG *offset, ULONG *number,
                        const char **name);

/* Stored forms: pointers are written as 4 zero bytes and come back null. */
void ArticleRequestToBytes(const ArticleRequest *req, BYTE out[ARTICLE_REQUEST_SIZE]);
void ArticleRequestFromBytes(const BYTE in[ARTICLE_REQUEST_SIZE], ArticleRequest *req);
void ArticleRequestPartToBytes(const ArticleRequestPart *part, BYTE out[ARTICLE_REQUEST_PART_SIZE]);
void ArticleRequestPartFromBytes(const BYTE in[ARTICLE_REQUEST_PART_SIZE], ArticleRequestPart *part);

/* Frees every part's location list and the parts array (DynAllocFree) and empties the request. */
void FreeArticleRequestParts(ArticleRequest *req);

#ifdef __cplusplus
}
#endif

#endif
