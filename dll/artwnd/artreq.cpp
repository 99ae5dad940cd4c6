/* The article request record of the retrieve-or-decode command: filling it, its packed location
 * lists, and its stored form (every field at its offset, little-endian, pointers as 4 zero
 * bytes because a stored address means nothing to a later run). */
#include "artwnd/artreq.h"

#include <cstdio>
#include <cstring>

#include "dblock/storebytes.h"
#include "dynalloc/dynalloc.h"

// Builds and tears down article requests in memory and converts them to and from fixed-size byte
// records. A request is filled first, then its parts are attached, each holding a packed location
// list that can be walked entry by entry. The byte forms carry counts, numbers and text but not
// the parts array or the lists, so a record read back has null pointers and may still have a
// nonzero part count. Freeing follows the in-memory pointers and releases the lists before the
// array that refers to them.
extern "C" int InitArticleRequest(ArticleRequest *req, const char *groupKey, const char *dropTarget,
                                  UCHAR decode, LONG serverChosen)
{
    // Cleared before the checks, so a refused key or drop target leaves an empty request. Any
    // parts pointer already here is overwritten, not freed.
    std::memset(req, 0, sizeof *req);
    if (!groupKey || strnlen(groupKey, REQUEST_GROUPKEY_SIZE) >= REQUEST_GROUPKEY_SIZE)
        return 0;
    if (dropTarget && strnlen(dropTarget, REQUEST_DROPTARGET_SIZE) >= REQUEST_DROPTARGET_SIZE)
        return 0;
    std::strcpy(req->groupKey, groupKey);
    if (dropTarget)
        std::strcpy(req->dropTarget, dropTarget);
    req->decode = decode;
    req->serverChosen = serverChosen;
    return 1;
}

// Stores the list pointer without copying it; FreeArticleRequestParts later releases it with
// DynAllocFree, so the list must come from DynAlloc and outlive this call.
extern "C" void SetArticleRequestPart(ArticleRequestPart *part, ULONG number, BYTE *locations,
                                      ULONG locationsLength, ULONG lines, const char *subject,
                                      int decode)
{
    std::memset(part, 0, sizeof *part);
    part->number = number;
    part->locations = locations;
    part->locationsLength = locationsLength;
    part->lines = lines;
    char shown[201]; /* the subject's first 200 bytes of whole characters */
    CopyText(shown, sizeof shown, subject ? subject : "");
    // The longer prefix has 19 characters, so with 200 bytes of subject and the NUL at most 220 of
    // the 256 bytes are used.
    std::snprintf(part->description, sizeof part->description,
                  decode ? "Decoding article %s" : "Retrieving article %s", shown);
}

extern "C" ULONG PackArticleLocations(BYTE *out, ULONG outSize, const ULONG *numbers,
                                      const char *const *names, ULONG count)
{
    if (count > MAX_ARTICLE_LOCATIONS)
        count = MAX_ARTICLE_LOCATIONS;
    ULONG at = 0;
    for (ULONG i = 0; i < count; ++i) {
        const size_t n = strnlen(names[i] ? names[i] : "", LOCATION_NAME_MAX);
        // Room is required for this entry and the closing NUL together. Number 5 with name "a.b"
        // takes 4 + 3 + 1 = 8 bytes, so outSize must be at least 9, which is also the length
        // returned for that single entry.
        if (at + 4 + n + 1 + 1 > outSize)
            return 0;
        PutU32(out, at, numbers[i]);
        std::memcpy(out + at + 4, names[i], n);
        out[at + 4 + n] = 0;
        at += 4 + (ULONG)n + 1;
    }
    // Matters only for an empty list, since the loop has already reserved this byte; with no
    // entries the result is one NUL and length 1.
    if (at + 1 > outSize)
        return 0;
    out[at++] = 0;
    return at;
}

// Start with *offset at 0 and call until it returns 0. The outputs change only on success, and
// *name points into the list, so it is valid only as long as the list is.
extern "C" int NextArticleLocation(const BYTE *list, ULONG length, ULONG *offset, ULONG *number,
                                   const char **name)
{
    ULONG at = *offset;
    /* The list ends with an empty entry: one NUL where the next number would start. */
    if (!list || at >= length || list[at] == 0 || at + 4 >= length)
        return 0;
    // The search stops at the list's length, so a name without its NUL ends the walk instead of
    // reading past the buffer.
    const BYTE *end = (const BYTE *)std::memchr(list + at + 4, 0, length - at - 4);
    if (!end)
        return 0;
    *number = GetU32(list, at);
    *name = (const char *)list + at + 4;
    *offset = (ULONG)(end - list) + 1;
    return 1;
}

extern "C" void ArticleRequestToBytes(const ArticleRequest *req, BYTE out[ARTICLE_REQUEST_SIZE])
{
    std::memset(out, 0, ARTICLE_REQUEST_SIZE);
    PutU32(out, 4, (ULONG)req->partCount);
    PutU32(out, 8, req->totalLines);
    // At most 254 bytes are copied, so the field's last byte stays zero from the memset and the
    // stored text is always terminated.
    std::memcpy(out + 12, req->groupKey, strnlen(req->groupKey, REQUEST_GROUPKEY_SIZE - 1));
    std::memcpy(out + 267, req->dropTarget, strnlen(req->dropTarget, REQUEST_DROPTARGET_SIZE - 1));
    out[347] = req->decode;
    PutU32(out, 348, (ULONG)req->serverChosen);
}

extern "C" void ArticleRequestFromBytes(const BYTE in[ARTICLE_REQUEST_SIZE], ArticleRequest *req)
{
    std::memset(req, 0, sizeof *req);
    req->partCount = (LONG)GetU32(in, 4);
    req->totalLines = GetU32(in, 8);
    // The limit leaves the cleared last byte untouched, so the key is terminated even if the
    // stored field has no NUL.
    const size_t k = strnlen((const char *)in + 12, REQUEST_GROUPKEY_SIZE - 1);
    std::memcpy(req->groupKey, in + 12, k);
    const size_t d = strnlen((const char *)in + 267, REQUEST_DROPTARGET_SIZE - 1);
    std::memcpy(req->dropTarget, in + 267, d);
    req->decode = in[347];
    req->serverChosen = (LONG)GetU32(in, 348);
}

extern "C" void ArticleRequestPartToBytes(const ArticleRequestPart *part,
                                          BYTE out[ARTICLE_REQUEST_PART_SIZE])
{
    // The clearing also supplies the two pointer slots, at offsets 4 and 272, which are not
    // written below.
    std::memset(out, 0, ARTICLE_REQUEST_PART_SIZE);
    PutU32(out, 0, part->number);
    PutU32(out, 8, part->locationsLength);
    PutU32(out, 12, part->lines);
    std::memcpy(out + 16, part->description,
                strnlen(part->description, REQUEST_DESCRIPTION_SIZE - 1));
}

extern "C" void ArticleRequestPartFromBytes(const BYTE in[ARTICLE_REQUEST_PART_SIZE],
                                            ArticleRequestPart *part)
{
    std::memset(part, 0, sizeof *part);
    part->number = GetU32(in, 0);
    part->locationsLength = GetU32(in, 8);
    part->lines = GetU32(in, 12);
    const size_t n = strnlen((const char *)in + 16, REQUEST_DESCRIPTION_SIZE - 1);
    std::memcpy(part->description, in + 16, n);
}

extern "C" void FreeArticleRequestParts(ArticleRequest *req)
{
    // A request read from its stored form can have a part count but no array, so the count is used
    // only when the array exists.
    if (req->parts) {
        for (LONG i = 0; i < req->partCount; ++i)
            if (req->parts[i].locations)
                DynAllocFree(req->parts[i].locations);
        DynAllocFree(req->parts);
    }
    // Resetting the pointer and count makes a second call harmless.
    req->parts = nullptr;
    req->partCount = 0;
    req->totalLines = 0;
}
