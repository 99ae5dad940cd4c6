// Fuzz target: the sort settings of a group window. The input's first line is the window's sort
// parameter (as "Cmd: ChangeSort" gets it); the next bytes, when there are any, stand for the
// group's stored sort settings (whether it uses the defaults, a direction per key, the key order,
// then the composer format, threading and Re: options). The keys then sort and thread a small
// group of headers as a group window's tree is built.
#include <cstring>
#include <string>

#include "artwnd/arttree.h"
#include "dblock/headers.h"
#include "storesetup.h"

namespace {

struct Header {
    ULONG number, flags;
    LONG lines, day;
    const char *subject, *composer, *local, *parent;
};

const Header kHeaders[] = {
    {10, HF_NEW, 20, 3, "Sorting", "Ann <ann@quillet.test>", "s1", ""},
    {11, HF_READ, 5, 4, "Re: Sorting", "bob@quillet.test (Bob)", "s2", "s1"},
    {12, HF_BODY | HF_NEW, 5, 4, "RE: re: Sorting", "\"Cy\" <cy@quillet.test>", "s3", "s2"},
    {13, 0, 300, 1, "Another thread", "", "a1", "gone"},
    {14, HF_READ | HF_BODY, 0, 9, "", "Ann <ann@quillet.test>", "a2", "a1"},
    {9, HF_KEPT, 7, 2, "Re:", "x", "s1", "s3"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    const char *end = static_cast<const char *>(std::memchr(text, '\n', size));
    std::string param(text, end ? (size_t)(end - text) : size);
    size_t at = end ? (size_t)(end - text) + 1 : size;

    WindowSortKeys keys;
    char bad = 0;
    if (!ParseSortParameter(param.c_str(), &keys, &bad)) {
        char box[64];
        FormatSortError(box, sizeof box, bad);
    }
    if (keys.count < 0 || keys.count > SORT_KEY_IDS)
        __builtin_trap();

    fuzz::Store store;
    GroupHeaderData *group = nullptr;
    if (LockHeaderData(&group, 1, "\x01" "fuzz.sort", nullptr, __LINE__, __FILE__) != 1)
        return 0;
    for (const Header &h : kHeaders) {
        ArticleHeaderValues v{};
        v.number = h.number;
        v.idxOffset = (ULONG)-1;
        v.flags = h.flags;
        v.xrfOffset = -1;
        v.date.year = 126;
        v.date.mon = 11;
        v.date.mday = h.day;
        v.lines = h.lines;
        v.subject = h.subject;
        v.composer = h.composer;
        v.msgIdLocal = h.local;
        v.messageId = "";
        v.parentLocal = h.parent;
        AddGroupHeader(group, &v);
    }
    GroupInfo &info = group->info;
    auto next = [&]() -> UCHAR { return at < size ? data[at++] : 0; };
    if (at < size) {
        info.sortUseDefaults = next() & 1;
        for (UCHAR &d : info.sortDirection)
            d = next();
        for (UCHAR &o : info.sortOrder)
            o = next();
        info.settingsUseDefaults = next() & 1;
        info.composerFormat = (LONG)(signed char)next();
        info.optionsUseDefaults = next() & 1;
        info.noThreading = next() & 1;
        info.stripRe = next() & 1;
    }
    SortContext ctx;
    FillSortContext(&ctx, &info, &keys);
    ArticleThreads threads{};
    if (BuildArticleThreads(group, &ctx, 0, &threads)) {
        ULONG rows = 0;
        for (ThreadNode *n = threads.first; n; n = NextThreadNode(n))
            if (++rows > threads.count)
                __builtin_trap();
        FreeArticleThreads(&threads);
    }
    UnlockHeaderData(group, __LINE__, __FILE__);
    return 0;
}
