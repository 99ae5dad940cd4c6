/* Marking and deleting the copies of cross-posted articles in every stored group. */
#include "artwnd/crosspost.h"

#include "artwnd/wndhooks.h"
#include "dblock/groupindex.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "dblock/xref.h"
#include "log/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The change ChangeGroup makes to each listed header. Delete is a toggle, so it also undeletes.
enum class Change { Read, Unread, Delete };

// Reorders the group's header array in place, so the group must be locked. CollectCopies depends
// on this order for its single forward walk.
void SortHeadersByNumber(GroupHeaderData *data)
{
    SortHeaderItems(data->headers, data->info.headerCount, sizeof(ArticleHeader *), CompareHeaderNumbers);
}

/* The Xref text of a header from the open XRF file; empty when the record is missing, damaged,
 * of another article or too long. */
void XrefTextOf(FILE *fp, const ArticleHeader *h, char *text)
{
    // Set before the first early exit, because the caller tells "no Xref" only by an empty text.
    text[0] = 0;
    if (!fp || h->xrfOffset == -1)
        return;
    BYTE head[XREF_HEAD_SIZE];
    XrefRecord r;
    if (SeekClamped(fp, h->xrfOffset, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, fp) != sizeof head)
        return;
    XrefHeadFromBytes(head, &r);
    // The length is checked before the text is read. A record of exactly XREF_TEXT_MAX bytes still
    // fits, as the caller's buffer has one more byte for the end.
    if (r.marker != XREF_MARKER || r.number != h->number || r.length > XREF_TEXT_MAX)
        return;
    // A short read may have left part of a text in the buffer, so it is emptied again.
    if (std::fread(text, 1, r.length, fp) != r.length) {
        text[0] = 0;
        return;
    }
    ULONG n = ShortenXrefTokens(text, r.length);
    text[n] = 0;
}

// Applies one change to the listed numbers of a group the caller holds locked. Numbers without a
// header are skipped; each changed header is written before the group's window, if open, is told.
// Counts and display are refreshed once, after the loop.
void ChangeGroup(GroupHeaderData *d, const std::vector<ULONG> &numbers, Change change)
{
    HWND w = FindArticleWindow(d->key);
    for (ULONG n : numbers) {
        ArticleHeader *h = FindHeaderByNumber(d, n);
        if (!h)
            continue;
        ULONG msg = 0, value = 0;
        switch (change) {
        case Change::Read:
            // Taken before HF_NEW is cleared on the next line: the window gets 2 for an article
            // that was new, otherwise 0.
            value = (h->flags & HF_NEW) ? 2 : 0;
            h->flags = (h->flags | HF_READ) & ~(ULONG)HF_NEW;
            msg = WM_ARTICLEREAD;
            break;
        case Change::Unread:
            h->flags &= ~(ULONG)HF_READ;
            msg = WM_ARTICLEUNREAD;
            break;
        case Change::Delete:
            // This continues the for loop, not just the switch, so a kept article is neither
            // written nor reported.
            if (h->flags & HF_KEPT)
                continue;
            h->flags ^= HF_DELETED;
            // Read after the toggle, so the window gets the resulting state: 1 for deleted, 0 for
            // undeleted.
            value = (h->flags & HF_DELETED) ? 1 : 0;
            msg = WM_ARTICLEDELETED;
            break;
        }
        WriteHeaderRecord(d, h);
        if (w)
            NotifyArticleWindow(w, msg, n, value);
    }
    UpdateGroupCounts(d);
    UpdateGroupDisplay(nullptr, d);
}

// Expects data locked by the caller and leaves it locked. The copies are collected first; then
// each other group is locked, changed and released before the next one is tried.
void ChangeCopies(GroupHeaderData *data, const ULONG *numbers, LONG count, Change change)
{
    RequestGroupIndex(data->key, nullptr, 1);
    HWND w = FindArticleWindow(data->key);
    if (w)
        SetArticleStatusText(w, change == Change::Read     ? "Marking articles as read..."
                                : change == Change::Unread ? "Marking articles as unread..."
                                                           : "Cross-Deleting articles...");
    GroupArticleList table;
    CollectCopies(data, numbers, count, table);
    for (const GroupArticles &e : table) {
        GroupHeaderData *d = data;
        // The list includes the caller's own group. It is already held, so it is neither locked
        // nor unlocked here.
        bool other = std::strcmp(e.key, data->key) != 0;
        if (other && !LockOtherGroup(&d, e.key, CROSS_GROUP_WAIT_MS, "changing cross-posted copies"))
            continue;
        ChangeGroup(d, e.numbers, change);
        if (other)
            UnlockHeaderData(d, __LINE__, __FILE__);
    }
}

} // namespace

bool AddGroupArticle(const char *key, ULONG number, GroupArticleList &table)
{
    auto it = std::find_if(table.begin(), table.end(),
                           [key](const GroupArticles &e) { return std::strcmp(e.key, key) == 0; });
    if (it == table.end()) {
        if (table.size() >= GROUP_ARTICLE_GROUPS)
            return false;
        table.emplace_back();
        it = table.end() - 1;
        CopyText(it->key, sizeof it->key, key);
    }
    // Tested before the capacity, so a number already present gives true even when the entry is
    // full.
    if (std::find(it->numbers.begin(), it->numbers.end(), number) != it->numbers.end())
        return true;
    if (it->numbers.size() >= GROUP_ARTICLE_NUMBERS)
        return false;
    it->numbers.push_back(number);
    return true;
}

// Walks the words separated by spaces. In "host alt.a:12 alt.b:7" the first word has no colon and
// is passed over, then fn can get 12 and 7 with the keys of their groups.
void ForEachXrefPair(const char *text, LONG server, void (*fn)(const char *key, ULONG number, void *ctx), void *ctx)
{
    const char *p = text;
    for (;;) {
        while (*p == ' ')
            p++;
        if (!*p)
            return;
        char name[GROUP_KEY_SIZE];
        size_t n = 0;
        while (*p && *p != ':' && *p != ' ') {
            // Characters beyond the limit are dropped but still stepped over, so a long name
            // cannot put the parser out of step with the next word.
            if (n < XREF_NAME_MAX)
                name[n++] = *p;
            p++;
        }
        name[n] = 0;
        if (*p != ':') /* a word without a number: not a pair */
            continue;
        p++;
        char digits[XREF_NAME_MAX + 1];
        size_t d = 0;
        while (*p && *p != ' ') {
            if (d < XREF_NAME_MAX)
                digits[d++] = *p;
            p++;
        }
        digits[d] = 0;
        // Reading stops at the first character that is not a digit: "12x" gives 12, and an empty
        // number gives 0.
        ULONG number = (ULONG)std::strtoul(digits, nullptr, 10);
        // Rewrites name in place; the lookup and fn below use the result.
        FindGroupKeyOnServer(name, sizeof name, server);
        if (RequestGroupIndex(name, nullptr, 0))
            fn(name, number, ctx);
    }
}

// Matches two ascending lists in one pass. With headers 3, 5, 9 and numbers 9, 4, 5, the sorted
// numbers are 4, 5, 9: 4 stops at header 5 and is skipped, then 5 and 9 match.
void CollectCopies(GroupHeaderData *data, const ULONG *numbers, LONG count, GroupArticleList &table)
{
    SortHeadersByNumber(data);
    // Sorts a copy, leaving the caller's array as it was; a negative count gives an empty list.
    std::vector<ULONG> sorted(numbers, numbers + (count > 0 ? count : 0));
    std::sort(sorted.begin(), sorted.end());
    ULONG cursor = 0, total = data->info.headerCount;
    std::unique_ptr<char[]> text(new char[XREF_TEXT_MAX + 1]);
    // A null file, for a user group or a failed open, gives empty Xref texts, so just the group's
    // own numbers are collected.
    FILE *fp = IsUserGroup(data->key) ? nullptr : OpenHeaderData(data, "rb", GROUP_FILE_XRF);
    for (ULONG n : sorted) {
        // The cursor stays on a matched header, so a number listed twice finds it again;
        // AddGroupArticle drops the repeat.
        while (cursor < total && data->headers[cursor]->number < n)
            cursor++;
        if (cursor >= total)
            break;
        ArticleHeader *h = data->headers[cursor];
        if (h->number != n)
            continue;
        XrefTextOf(fp, h, text.get());
        if (text[0])
            ForEachXrefPair(text.get(), data->info.server,
                            [](const char *key, ULONG number, void *ctx) {
                                AddGroupArticle(key, number, *static_cast<GroupArticleList *>(ctx));
                            },
                            &table);
        // Added even without an Xref text. If the Xref named this group too, the number is still
        // stored once.
        AddGroupArticle(data->key, n, table);
    }
    if (fp)
        std::fclose(fp);
}

// Needs the group locked. The list is freed here after use, so the caller must not touch it again.
extern "C" void MarkArticles(GroupHeaderData *data, ArticleMarkList *list)
{
    if (!list)
        return;
    ChangeCopies(data, list->numbers, list->count, list->markRead ? Change::Read : Change::Unread);
    FreeArticleMarkList(list);
}

extern "C" void CrossDeleteArticles(GroupHeaderData *data, ArticleList *list)
{
    if (!list)
        return;
    ChangeCopies(data, list->numbers, list->count, Change::Delete);
    FreeArticleList(list);
}
