/* The codec's look-ups in the news store: a group's own settings, read from its loaded record
 * without taking its lock (as every reader of settings does), and the extra header lines of
 * posts, copied under the group's lock and then the global filter lock, one at a time. These
 * are the look-ups used unless another one is installed (tests install their own). */
#include "mime/codecgroup.h"

#include <string.h>

#include "dblock/filters.h"
#include "dblock/lockdata.h"

static void CopyField(CHAR *out, size_t size, const CHAR *in, size_t inSize)
{
    size_t n = strnlen(in, inSize);
    if (n >= size)
        n = size - 1;
    memcpy(out, in, n);
    out[n] = 0;
}

extern "C" int StoreCodecGroupLookup(const char *groupKey, CodecGroupFields *out)
{
    if (!groupKey || !*groupKey)
        return 0;
    GroupHeaderData *data = nullptr;
    LockHeaderData(&data, 0, groupKey, nullptr, __LINE__, __FILE__);
    if (!data)
        return 0;
    /* The group may be held by a job that is changing its info: the copy QueryGroupInfo gives
     * is the one safe to read without holding it. */
    GroupInfo g;
    QueryGroupInfo(groupKey, &g);
    out->codepageUseDefaults = g.codepageUseDefaults;
    out->viewCharset = g.viewCharset;
    out->codepage = g.codepage;
    out->postCharset = g.postCharset;
    out->postEncoding = g.postEncoding;
    out->postingUseDefaults = g.postingUseDefaults;
    out->wrapColumn = g.wrapColumn;
    out->autoWrap = g.autoWrap;
    CopyField(out->quotePrefix, sizeof out->quotePrefix, g.quotePrefix, sizeof g.quotePrefix);
    out->optionsUseDefaults = g.optionsUseDefaults;
    CopyField(out->decodePath, sizeof out->decodePath, g.decodePath, sizeof g.decodePath);
    out->otherUseDefaults = g.otherUseDefaults;
    out->options = g.options;
    out->userUseDefaults = g.userUseDefaults;
    CopyField(out->email, sizeof out->email, g.email, sizeof g.email);
    out->includeGlobalHeaders = g.includeGlobalHeaders;
    return 1;
}

static LONG CopyLines(const FilterLists *lists, CHAR lines[][EXTRA_HEADER_SIZE], LONG n, LONG maxLines)
{
    for (LONG i = 0; i < lists->extraHeaderCount && n < maxLines; i++)
        if (lists->extraHeaders && lists->extraHeaders[i])
            CopyField(lines[n++], EXTRA_HEADER_SIZE, lists->extraHeaders[i], EXTRA_HEADER_SIZE);
    return n;
}

extern "C" LONG StoreExtraHeaderLookup(const char *groupKey, LONG includeGlobal, CHAR lines[][EXTRA_HEADER_SIZE],
                                       LONG maxLines)
{
    LONG n = 0;
    if (includeGlobal) {
        WaitGlobalFilters();
        n = CopyLines(&GlobalFilters, lines, n, maxLines);
        UnlockGlobalFilters();
    }
    GroupHeaderData *data = nullptr;
    if (groupKey && *groupKey && LockHeaderDataWait(&data, groupKey, __LINE__, __FILE__)) {
        n = CopyLines(data, lines, n, maxLines);
        UnlockHeaderData(data, __LINE__, __FILE__);
    }
    return n;
}
