/* Resolution of the codec's group settings: each settings page of a group either uses the
 * program-wide values (its use-defaults switch) or the group's own, which come from the news
 * store unless another look-up is installed. */
#include "mime/codecgroup.h"

#include <atomic>
#include <string.h>

#include "profile/settings.h"

// Holds the look-ups in force in two atomic pointers, which the setters swap and the query
// functions load once per call, so a swap during a query takes effect from the next one. Settings
// are resolved page by page, falling back to Globals. Extra header lines come straight from their
// look-up, with its count and strings then bounded here.
static std::atomic<CodecGroupLookup> GroupLookup{StoreCodecGroupLookup};
static std::atomic<ExtraHeaderLookup> HeaderLookup{StoreExtraHeaderLookup};

void SetCodecGroupLookup(CodecGroupLookup lookup) { GroupLookup.store(lookup ? lookup : StoreCodecGroupLookup); }
void SetExtraHeaderLookup(ExtraHeaderLookup lookup)
{
    HeaderLookup.store(lookup ? lookup : StoreExtraHeaderLookup);
}

// Reads at most inSize bytes, so the source needs no NUL, and cuts text that does not fit: 300
// characters into a 256-byte field keep 255. size must be at least 1, since size - 1 would wrap at
// 0.
static void CopyText(CHAR *out, size_t size, const CHAR *in, size_t inSize)
{
    size_t n = strnlen(in, inSize);
    if (n >= size)
        n = size - 1;
    memcpy(out, in, n);
    out[n] = 0;
}

void QueryCodecSettings(const char *groupKey, CodecSettings *out)
{
    CodecGroupFields group;
    // Fields a look-up leaves unset read as 0; for a use-defaults switch that selects the group's
    // own value.
    memset(&group, 0, sizeof group);
    int known = 0;
    CodecGroupLookup lookup = GroupLookup.load();
    if (lookup && groupKey)
        known = lookup(groupKey, &group);

    memset(out, 0, sizeof *out);
    // Each page tests its own switch, so one group can mix its own code page with the default
    // quote prefix.
    if (!known || group.codepageUseDefaults) {
        out->codePage = (LONG)Globals.codePage;
        out->viewCharset = Globals.viewCharset;
        out->postCharset = Globals.postCharset;
        out->postEncoding = Globals.postEncoding;
    } else {
        out->codePage = group.codepage;
        out->viewCharset = group.viewCharset;
        out->postCharset = group.postCharset;
        out->postEncoding = group.postEncoding;
    }
    if (!known || group.postingUseDefaults) {
        out->wrapColumn = (LONG)Globals.wrapColumn;
        out->autoWrap = (LONG)Globals.autoWrap;
        CopyText(out->quotePrefix, sizeof out->quotePrefix, Globals.quotePrefix, sizeof Globals.quotePrefix);
    } else {
        out->wrapColumn = group.wrapColumn;
        out->autoWrap = group.autoWrap;
        CopyText(out->quotePrefix, sizeof out->quotePrefix, group.quotePrefix, sizeof group.quotePrefix);
    }
    if (!known || group.optionsUseDefaults)
        CopyText(out->decodeDir, sizeof out->decodeDir, Globals.decodeDir, sizeof Globals.decodeDir);
    else
        CopyText(out->decodeDir, sizeof out->decodeDir, group.decodePath, sizeof group.decodePath);
    if (!known || group.otherUseDefaults) {
        out->noDecode = Globals.noDecode != 0;
        out->renameDuplicates = Globals.renameDuplicates != 0;
    } else {
        // Comparing with 0 turns the bit into 0 or 1: options 0x0100 gives noDecode 1 and
        // renameDuplicates 0.
        out->noDecode = (group.options & GROUPOPT_NO_DECODE) != 0;
        out->renameDuplicates = (group.options & GROUPOPT_RENAME_DUPLICATES) != 0;
    }
    if (!known || group.userUseDefaults)
        CopyText(out->senderAddress, sizeof out->senderAddress, Globals.emailAddress, sizeof Globals.emailAddress);
    else
        CopyText(out->senderAddress, sizeof out->senderAddress, group.email, sizeof group.email);
    out->includeGlobalHeaders = known ? group.includeGlobalHeaders : 1;
}

LONG QueryExtraHeaderLines(const char *groupKey, LONG includeGlobal, CHAR lines[][EXTRA_HEADER_SIZE],
                           LONG maxLines)
{
    ExtraHeaderLookup lookup = HeaderLookup.load();
    if (!lookup || maxLines <= 0)
        return 0;
    LONG n = lookup(groupKey, includeGlobal, lines, maxLines);
    if (n < 0)
        return 0;
    // The count bounds the loop below and the caller's reading of lines.
    if (n > maxLines)
        n = maxLines;
    // Ends each line within its row, leaving at most 254 characters.
    for (LONG i = 0; i < n; i++)
        lines[i][EXTRA_HEADER_SIZE - 1] = 0;
    return n;
}
