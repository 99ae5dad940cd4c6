/* Multi-part grouping and decode requests. */
#include "artwnd/multipart.h"

#include "artwnd/artreq.h"
#include "artwnd/wndhooks.h"
#include "dblock/bodies.h"
#include "dblock/groupindex.h"
#include "dblock/purge.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "dblock/xref.h"
#include "dynalloc/dynalloc.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "mime/mime.h"
#include "pcsmgr/pcsmgr.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

namespace {

// Compares with the ASCII digits directly, so characters above 127 are accepted without a cast and
// the locale plays no part.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/* A run of digits as a number; long runs saturate (they never make a part or total). */
ULONG ReadNumber(const char *s, LONG from, LONG to)
{
    // from and to are both inclusive and must span digits only. v is at most 0xFFFFFFFF before
    // each step, so v * 10 + 9 fits 64 bits and an overflow is seen before it can wrap.
    unsigned long long v = 0;
    for (LONG i = from; i <= to; i++) {
        v = v * 10 + (ULONG)(s[i] - '0');
        if (v > 0xFFFFFFFFull)
            return 0xFFFFFFFFu;
    }
    return (ULONG)v;
}

// The group need not have a window open; the text is then dropped.
void Status(const char *key, const char *text)
{
    HWND w = FindArticleWindow(key);
    if (w)
        SetArticleStatusText(w, text);
}

bool AlreadyQueued(GroupHeaderData *data, ULONG number)
{
    return QueryArticleQueueState(data->key, data->info.server, number) != 0;
}

/* Request building: one part per article; the parts array belongs to the request. */
struct RequestBuilder {
    // Add collects parts with their location blocks, and Queue moves them into the request. Until
    // then the builder owns the blocks and its destructor frees them, so a half-built request can
    // simply be abandoned. Do not copy a builder: both copies would free the same blocks.
    ArticleRequest req{};
    std::vector<ArticleRequestPart> parts;
    // False when the constructor could not set up the request. Callers test it before they add or
    // queue anything.
    bool ok = true;

    RequestBuilder(const char *key, const char *dropTarget, UCHAR decode)
    {
        ok = InitArticleRequest(&req, key, dropTarget, decode, 0) != 0;
        if (!ok)
            LogOut(LOG_ERROR, "(DECODE) The group or drop target of a request is too long: [%s] [%s]", key, dropTarget);
    }
    // On false nothing was added and the parts collected so far stay. The caller decides whether
    // to drop the request, as for a multi-part set, or to go on without this article.
    bool Add(GroupHeaderData *data, const ArticleHeader *h, int decode)
    {
        ULONG length = 0;
        BYTE *locations = BuildHeaderLocations(data, h, &length);
        if (!locations)
            return false;
        ArticleRequestPart part{};
        // A negative line count is taken as 0, since it would become a huge number in the unsigned
        // total.
        SetArticleRequestPart(&part, h->number, locations, length, (ULONG)(h->lines > 0 ? h->lines : 0),
                              HeaderSubject(h), decode);
        parts.push_back(part);
        req.totalLines += part.lines;
        return true;
    }
    /* Queues the request (command 501 on the group's server); 1 when the task manager took it. */
    ULONG Queue(GroupHeaderData *data, ULONG flags = PMA_NO_REDRAW)
    {
        if (parts.empty())
            return 0;
        // The request outlives the builder, so its array is moved from the vector to DynAlloc
        // memory.
        req.parts = static_cast<ArticleRequestPart *>(DynAlloc((ULONG)(sizeof(ArticleRequestPart) * parts.size())));
        if (!req.parts) {
            LogOut(LOG_ERROR, "(DECODE) malloc error");
            Discard();
            return 0;
        }
        std::memcpy(req.parts, parts.data(), sizeof(ArticleRequestPart) * parts.size());
        req.partCount = (LONG)parts.size();
        // Drops the pointers without freeing them: the blocks now belong to req.parts. If they
        // stayed here, the destructor would free blocks that the request still uses.
        parts.clear();
        if (ProcessMgrAddCommand(CMD_RETRIEVE, data->info.server, &req, sizeof req, flags))
            return 1;
        LogOut(LOG_ERROR, "(DECODE) The task manager did not queue the retrieval of %d article(s) of [%s].",
               (int)req.partCount, data->key);
        // A refused request comes back to this function, which frees the array and its blocks
        // through the request, since the vector is empty by now.
        FreeArticleRequestParts(&req);
        return 0;
    }
    void Discard()
    {
        for (ArticleRequestPart &p : parts)
            if (p.locations)
                DynAllocFree(p.locations);
        parts.clear();
    }
    ~RequestBuilder() { Discard(); }
};

/* Reads the stored body of a header (its DAT entry) into text; false when it is not there. */
bool ReadStoredBody(FILE *fp, const ArticleHeader *h, std::string &text)
{
    if (!fp || !(h->flags & HF_BODY) || SeekClamped(fp, (LONG)h->datOffset, SEEK_SET) != 0)
        return false;
    BYTE head[BODY_ENTRY_HEADER_SIZE];
    if (std::fread(head, 1, sizeof head, fp) != sizeof head)
        return false;
    BodyEntryHeader e;
    BodyEntryFromBytes(head, &e);
    // The offset in the header is not enough: the entry must carry the article's number and must
    // not be marked dead, or another article's text could be taken for this one.
    if (e.number != h->number || (e.flags & BODY_DEAD))
        return false;
    // The string is reused from part to part and resized to this entry. On a short read its
    // content is not usable and the caller must stop.
    text.resize(e.length);
    return e.length == 0 || std::fread(&text[0], 1, e.length, fp) == e.length;
}

/* Whether the stored body of a header is there whole: its entry is live, names the header's
 * number, and its length lies within the file. */
bool StoredBodyThere(FILE *fp, const ArticleHeader *h, long fileSize)
{
    if (!fp || !(h->flags & HF_BODY) || SeekClamped(fp, (LONG)h->datOffset, SEEK_SET) != 0)
        return false;
    BYTE head[BODY_ENTRY_HEADER_SIZE];
    if (std::fread(head, 1, sizeof head, fp) != sizeof head)
        return false;
    BodyEntryHeader e;
    BodyEntryFromBytes(head, &e);
    // Reads the entry's header alone, not the text, which keeps the check of a large set quick.
    // The sum is made in 64 bits so that a big offset plus length cannot wrap; an entry ending
    // exactly at the end of the file is accepted.
    return e.number == h->number && !(e.flags & BODY_DEAD) &&
           (long long)h->datOffset + BODY_ENTRY_HEADER_SIZE + e.length <= (long long)fileSize;
}

/* Feeds one article to the reader line by line (lines cut to the reader's line size). */
void FeedArticle(MimeState *s, const std::string &text)
{
    std::unique_ptr<CHAR[]> line(new CHAR[MIME_LINE_SIZE + 1]);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        // What exceeds the line size is dropped and not passed on as a further line, because pos
        // moves to the end of the whole line.
        size_t n = std::min(end - pos, (size_t)MIME_LINE_SIZE - 1);
        std::memcpy(line.get(), text.data() + pos, n);
        line[n] = 0;
        MimeProcessLine(s, line.get());
        // Skips the newline. For "a\nb" the lines a and b are fed, and for "a\n" just a, as the
        // loop ends when pos reaches the size.
        pos = end + 1;
    }
}

} // namespace

// Finds the last counter of a subject, written 2/5 or 2 of 5, by searching backwards for a total.
// The outputs are set on success only; RunDecodeStep relies on this to keep its default total of
// 1. For "x (2/5)" it gives part 2, total 5, first 3 and last 5.
extern "C" int ParsePartOfTotal(const char *subject, ULONG *part, ULONG *total, LONG *first, LONG *last)
{
    if (!subject)
        return 0;
    LONG len = (LONG)std::strlen(subject);
    for (LONG i = len - 1; i >= 0; i--) {
        if (!IsDigit(subject[i]))
            continue;
        LONG j = i;
        while (j > 0 && IsDigit(subject[j - 1]))
            j--;
        // A run at the start of the text has nothing before it and cannot be a total. When a run
        // is refused, the loop goes on with its shorter beginnings; they start at the same j and
        // fail the same way, so no shortened total is reported.
        if (j == 0)
            continue;
        LONG partEnd = -1;
        // The part number must end right before the slash. With the slash at index 0, partEnd
        // becomes -1 and is refused below.
        if (subject[j - 1] == '/')
            partEnd = j - 2;
        else if (subject[j - 1] == ' ' && j >= 4 && strncasecmp(subject + j - 4, " of ", 4) == 0)
            partEnd = j - 5;
        // Refuses a separator without a digit in front, as in "and/5" or "one of 5".
        if (partEnd < 0 || !IsDigit(subject[partEnd]))
            continue;
        LONG partStart = partEnd;
        while (partStart > 0 && IsDigit(subject[partStart - 1]))
            partStart--;
        *part = ReadNumber(subject, partStart, partEnd);
        *total = ReadNumber(subject, j, i);
        *first = partStart;
        *last = i;
        return 1;
    }
    return 0;
}

extern "C" void CutPartNumber(char *subject, LONG first, LONG last)
{
    LONG len = (LONG)std::strlen(subject);
    if (first < 0 || last < first || last >= len)
        return;
    // Moves the rest down together with the NUL, which is why the length is len - last. "x (2/5)"
    // with first 3 and last 5 moves two bytes and becomes "x ()". A range outside the text was
    // refused above and changes nothing.
    std::memmove(subject + first, subject + last + 1, (size_t)(len - last));
}

bool MultipartIndex::Counter(const char *subject, std::string &key, ULONG &part, ULONG &total)
{
    LONG first = 0, last = 0;
    part = total = 0;
    // Part 0, as in 0/5, is not a part of the set. The upper limit also catches saturated numbers
    // and bounds the list of missing parts that Collect can build.
    if (!subject || !ParsePartOfTotal(subject, &part, &total, &first, &last) || part == 0 || part > MAX_PART_NUMBER ||
        total > MAX_PART_NUMBER)
        return false;
    // The key is the subject without its counter, so the parts of one post share it. "x (2/5) y"
    // and "x (3/5) y" both give "x () y", followed by the separator byte and 5.
    key.assign(subject, (size_t)first);
    key.append(subject + last + 1);
    /* The total is part of the set's identity: a byte no subject holds keeps it apart. */
    key += '\x01';
    key += std::to_string(total);
    return true;
}

// Sorts all headers into sets in one pass. The index stores positions in data->headers, so it is
// valid only as long as that array is neither reordered nor changed.
MultipartIndex::MultipartIndex(GroupHeaderData *data) : setOf_(data->info.headerCount, NO_SET)
{
    std::unordered_map<std::string, ULONG> ids;
    std::string key;
    for (ULONG i = 0; i < data->info.headerCount; i++) {
        ULONG part = 0, total = 0;
        if (!Counter(HeaderSubject(data->headers[i]), key, part, total))
            continue;
        // The id offered is the next free place in sets_. emplace keeps it only for a new key, and
        // the set is then appended at exactly that place; for a known key the earlier id comes
        // back.
        auto at = ids.emplace(key, (ULONG)sets_.size());
        if (at.second)
            sets_.push_back(Set{total, {}});
        Set &set = sets_[at.first->second];
        // Set even when the header is not kept as a part below, because it repeats a part number
        // or exceeds the total (7/5). Choosing such an article still finds its set.
        setOf_[i] = at.first->second;
        /* One header per part number: the earlier one in the header array. */
        if (part <= total && std::none_of(set.parts.begin(), set.parts.end(),
                                          [&](const std::pair<ULONG, ULONG> &p) { return p.first == part; }))
            set.parts.emplace_back(part, i);
    }
}

// Gives the positions of a set's headers in part order, and the part numbers without a header if
// missing is passed. Returns 1 when the set is complete; both lists are cleared first.
int MultipartIndex::Collect(ULONG index, std::vector<ULONG> &out, std::vector<ULONG> *missing) const
{
    out.clear();
    if (missing)
        missing->clear();
    // A header without a counter is a complete set of its own. An index beyond the array gives an
    // empty list, also with 1.
    if (index >= setOf_.size() || setOf_[index] == NO_SET) {
        if (index < setOf_.size())
            out.push_back(index);
        return 1;
    }
    const Set &set = sets_[setOf_[index]];
    /* In part number order: by subject text, parts 10 and up of a counter written without
     * leading zeros would come between parts 1 and 2 and the decoded file would be garbled. */
    std::vector<std::pair<ULONG, ULONG>> parts = set.parts;
    std::sort(parts.begin(), parts.end());
    for (const auto &p : parts)
        out.push_back(p.second);
    if (missing) {
        // next is the lowest number not yet accounted for. With total 5 and parts 2 and 4, the
        // walk reports 1 and 3, and the loop after it adds 5.
        ULONG next = 1;
        for (const auto &p : parts) {
            for (; next < p.first; next++)
                missing->push_back(next);
            next = p.first + 1;
        }
        for (; next <= set.total; next++)
            missing->push_back(next);
    }
    // The stored part numbers are distinct and lie between 1 and the total, so comparing the
    // counts is enough to find a gap.
    return parts.size() == set.total ? 1 : 0;
}

int CollectMultipartSet(GroupHeaderData *data, ULONG index, std::vector<ULONG> &out)
{
    // Builds the index over every header for a single lookup. Code that looks up several articles
    // should keep one MultipartIndex, as RunDecodeStep does.
    return MultipartIndex(data).Collect(index, out);
}

extern "C" BYTE *BuildArticleLocations(GroupHeaderData *data, ULONG number, ULONG *length)
{
    const ArticleHeader *h = FindHeaderByNumber(data, number);
    if (h)
        return BuildHeaderLocations(data, h, length);
    // An article without a header can still be requested: a blank header with its number and an
    // xrfOffset of -1 is used, and the group's own location is listed in any case.
    ArticleHeader none{};
    none.number = number;
    none.xrfOffset = -1;
    return BuildHeaderLocations(data, &none, length);
}

// Lists where the article can be fetched: first this group, then the groups its Xref text names.
// The block comes from DynAlloc and belongs to the caller. On null, length is not set.
BYTE *BuildHeaderLocations(GroupHeaderData *data, const ArticleHeader *header, ULONG *length)
{
    const ULONG number = header->number;
    std::vector<ULONG> numbers{number};
    std::vector<std::string> names{GroupKeyName(data->key)};
    std::unique_ptr<char[]> text(new char[XREF_TEXT_MAX + 1]);
    ReadHeaderXref(data, header, text.get(), XREF_TEXT_MAX + 1);
    const char *p = text.get();
    while (*p && numbers.size() < MAX_ARTICLE_LOCATIONS) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        std::string name;
        while (*p && *p != ':' && *p != ' ') {
            // A name that is too long is cut, but the rest is still consumed, so the scan stays in
            // step with the text.
            if (name.size() < XREF_NAME_MAX)
                name += *p;
            p++;
        }
        // A word without a colon is not a location, like the host name that begins an Xref line. p
        // stands on a blank or at the end here, so the loop moves on.
        if (*p != ':')
            continue;
        p++;
        std::string digits;
        while (*p && *p != ' ') {
            if (digits.size() < XREF_NAME_MAX)
                digits += *p;
            p++;
        }
        ULONG n = (ULONG)std::strtoul(digits.c_str(), nullptr, 10);
        // The Xref normally names this group again with the number already stored first; that
        // entry is skipped here. The comparison is by number.
        if (std::find(numbers.begin(), numbers.end(), n) != numbers.end())
            continue;
        numbers.push_back(n);
        names.push_back(name);
    }
    // These pointers refer into the strings of names, which must not grow or change until the
    // locations are packed.
    std::vector<const char *> namePtrs;
    for (const std::string &n : names)
        namePtrs.push_back(n.c_str());
    // Worst case for each location: 4 bytes for the number, the longest name and its NUL, with one
    // more byte for the whole list.
    const ULONG room = MAX_ARTICLE_LOCATIONS * (4 + LOCATION_NAME_MAX + 1) + 1;
    BYTE packed[room];
    ULONG n = PackArticleLocations(packed, room, numbers.data(), namePtrs.data(), (ULONG)numbers.size());
    if (!n)
        return nullptr;
    BYTE *out = static_cast<BYTE *>(DynAlloc(n));
    if (!out)
        return nullptr;
    std::memcpy(out, packed, n);
    *length = n;
    return out;
}

ULONG QueueArticleDownload(GroupHeaderData *data, const ArticleHeader *h, const char *dropTarget)
{
    // Nothing is requested for an article that is stored already, deleted, gone from the server or
    // waiting in the queue. The caller sees the same 0 as for a failure.
    if ((h->flags & (HF_BODY | HF_DELETED | HF_UNAVAILABLE)) || AlreadyQueued(data, h->number))
        return 0;
    RequestBuilder b(data->key, dropTarget ? dropTarget : "", 0);
    if (!b.ok || !b.Add(data, h, 0))
        return 0;
    return b.Queue(data);
}

// Joins the stored bodies of one set into its file. indices must be in part order, as Collect
// gives them, because the texts are fed to the reader in that sequence. decodedPath is set on
// success only.
int DecodeStoredParts(GroupHeaderData *data, const std::vector<ULONG> &indices, std::string *decodedPath)
{
    FILE *fp = OpenHeaderData(data, "rb", GROUP_FILE_DAT);
    if (!fp)
        return 0;
    /* A part that is not stored whole writes nothing: every part's entry is checked before
     * anything is decoded. The bodies are then read and decoded one at a time, so that a large
     * binary takes the memory of its largest part, not of all its parts. */
    long fileSize = -1;
    // If the size cannot be found it stays -1, and the check below then fails without looking at
    // any part.
    if (std::fseek(fp, 0, SEEK_END) == 0)
        fileSize = std::ftell(fp);
    bool all = fileSize >= 0;
    for (size_t i = 0; i < indices.size() && all; i++)
        all = StoredBodyThere(fp, data->headers[indices[i]], fileSize);
    if (!all) {
        std::fclose(fp);
        LogOut(LOG_ERROR, "(DECODE) A stored part of [%s] could not be read; nothing decoded.", data->key);
        return 0;
    }
    std::unique_ptr<MimeState> s(new MimeState);
    MimeInit(s.get(), MIME_STORED_DECODE_OWNER, data->key);
    /* The reader's text (the articles with their encoded-file blocks) is not kept. */
    s->memoryOutput = 0;
    // Takes the reader's text, which then does not pile up in memory, and is removed by the system
    // when closed. tmpfile can fail, hence the tests before each fclose.
    s->outputFile = std::tmpfile();
    std::string body;
    bool read = true;
    for (size_t i = 0; i < indices.size(); i++) {
        if (!ReadStoredBody(fp, data->headers[indices[i]], body)) {
            read = false;
            break;
        }
        if (i > 0) {
            // The same reader state runs through all the parts. A file still open from the part
            // before is marked as continued, and the header state is reset because the next text
            // begins with an article header of its own.
            if (MIME_HAS_FILE(s.get())) {
                MimeContinuedAttachment(s.get());
                s->continued = 1;
            }
            s->pastArticleHeader = 0;
        }
        FeedArticle(s.get(), body);
    }
    std::fclose(fp);
    if (!read) {
        /* A read that failed after the check (a disk error): no half file is left. */
        LogOut(LOG_ERROR, "(DECODE) A stored part of [%s] could not be read; nothing decoded.", data->key);
        // Closes the file before removing it, since an open file cannot be removed on this
        // platform.
        if (MIME_HAS_FILE(s.get())) {
            std::fclose(s->decodedFile);
            s->decodedFile = nullptr;
            std::remove(s->decodedPath);
        }
        if (s->outputFile)
            std::fclose(s->outputFile);
        return 0;
    }
    // A file still open after the last part is finished here.
    if (s->decodedFile)
        MimeFinishAttachment(s.get());
    if (decodedPath)
        *decodedPath = s->decodedPath;
    if (s->outputFile)
        std::fclose(s->outputFile);
    // Marks every part, also when no file came out. With HF_DECODED set, a later decode of the set
    // no longer takes the stored path in RunDecodeStep but retrieves the parts again.
    for (ULONG i : indices) {
        ArticleHeader *h = data->headers[i];
        h->flags |= HF_DECODED;
        WriteHeaderRecord(data, h);
    }
    return 1;
}

// Collects the article numbers of a group that waiting or running retrievals cover, so that a job
// can test many articles with one walk through the queue. It is a snapshot: requests added later
// must be entered by the caller.
std::unordered_set<ULONG> QueuedArticleNumbers(const char *key, LONG server)
{
    std::unordered_set<ULONG> numbers;
    ProcessManagerState *state = QueryProcessManagerState();
    // server is used as an index into the queue heads, so it is checked against their number
    // first.
    if (!key || !state || !state->mutex || server < 0 || server >= TASK_SERVERS)
        return numbers;
    const char *name = GroupKeyName(key);
    auto add = [&](const TaskRecord *t) {
        if (t->command != CMD_RETRIEVE || !t->param)
            return;
        const ArticleRequest *r = static_cast<const ArticleRequest *>(t->param);
        for (LONG p = 0; r->parts && p < r->partCount; ++p) {
            ULONG at = 0, number = 0;
            const char *group = nullptr;
            // All locations of a part are searched, not just the first. An article posted to
            // several groups and requested from another one is thus found under its number in this
            // group.
            while (NextArticleLocation(r->parts[p].locations, r->parts[p].locationsLength, &at, &number, &group))
                if (group && strcasecmp(group, name) == 0)
                    numbers.insert(number);
        }
    };
    const bool took = MutexRequest(state->mutex, __FILE__, __LINE__) == 1;
    for (LONG kind : {KIND_ARTICLE, KIND_BINARY})
        for (const TaskRecord *t = state->head[server][kind]; t; t = t->next)
            add(t);
    // A retrieval in progress is the current task of its connection slot, so the slots are
    // searched as well as the waiting lists.
    for (const ConnectionSlot &slot : state->slots)
        if (SlotInUse(&slot) && slot.server == server && slot.current)
            add(slot.current);
    if (took)
        MutexRelease(state->mutex, __FILE__, __LINE__);
    return numbers;
}

namespace {

/* "2, 5, 7" (the first ten, then "..."). */
std::string NumberListText(const std::vector<ULONG> &numbers)
{
    std::string text;
    for (size_t i = 0; i < numbers.size(); i++) {
        if (i == 10) {
            text += ", ...";
            break;
        }
        if (i)
            text += ", ";
        text += std::to_string(numbers[i]);
    }
    return text;
}

/* Shows a report of the decode step in the group's window and keeps it there until the job
 * ends (the task status would replace it at once). */
void HoldStatus(const char *key, const std::string &text)
{
    HWND w = FindArticleWindow(key);
    if (!w)
        return;
    SetArticleStatusText(w, text.c_str());
    SetArticleStatusHold(w, 1);
}

} // namespace

// Handles each chosen set in one of three ways: reports missing parts, decodes it from the store,
// or queues one retrieval for all its parts. It takes over list and frees it at the end.
extern "C" void RunDecodeStep(GroupHeaderData *data, ArticleList *list)
{
    if (!list)
        return;
    Status(data->key, "Searching for multidecode parts...");
    // Must come before the index is built, which stores positions in this array. The order by
    // number is also what lets the cursor below move in one direction.
    SortHeaderItems(data->headers, data->info.headerCount, sizeof(ArticleHeader *), CompareHeaderNumbers);
    std::vector<ULONG> numbers(list->numbers, list->numbers + (list->count > 0 ? list->count : 0));
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    /* The sets are found once for all the numbers, and each set is decoded once however many of
     * its parts were chosen. */
    const MultipartIndex index(data);
    std::unordered_set<ULONG> setsDone;
    std::unordered_set<ULONG> queued = QueuedArticleNumbers(data->key, data->info.server);
    // Numbers and headers are both ascending, so one pass over each is enough. For numbers 5 and 9
    // and headers 3, 5, 8, 9 the cursor stops at 5 and then at 9.
    ULONG cursor = 0, count = data->info.headerCount;
    std::vector<ULONG> set, missing;
    std::string error, decodedPath;
    ULONG decodedFiles = 0, requests = 0;
    for (ULONG n : numbers) {
        while (cursor < count && data->headers[cursor]->number < n)
            cursor++;
        if (cursor >= count)
            break;
        // No header for this number. The cursor stays where it is, because the header found may
        // belong to the next number.
        if (data->headers[cursor]->number != n)
            continue;
        const ULONG id = index.SetOf(cursor);
        // insert reports false when another part of this set was handled before. Articles without
        // a counter share NO_SET and must not be skipped this way.
        if (id != MultipartIndex::NO_SET && !setsDone.insert(id).second)
            continue;
        ULONG part = 0, total = 1;
        LONG first = 0, last = 0;
        ParsePartOfTotal(HeaderSubject(data->headers[cursor]), &part, &total, &first, &last);
        int complete = index.Collect(cursor, set, &missing);
        /* A part the server no longer has, or one deleted, is as missing as one never seen. */
        std::vector<ULONG> available;
        for (size_t k = 0; k < set.size(); k++) {
            if (data->headers[set[k]]->flags & (HF_UNAVAILABLE | HF_DELETED)) {
                if (id != MultipartIndex::NO_SET) {
                    std::string key;
                    ULONG p = 0, t = 0;
                    // Collect returns positions without part numbers, so the number is read from
                    // the subject again for the report.
                    MultipartIndex::Counter(HeaderSubject(data->headers[set[k]]), key, p, t);
                    missing.push_back(p);
                }
                complete = 0;
            } else {
                available.push_back(set[k]);
            }
        }
        if (!complete) {
            if (id == MultipartIndex::NO_SET)
                continue; /* a single article gone from the server: nothing to decode */
            // The parts found unusable were appended behind those that Collect reported, so the
            // list is put back in order for the message.
            std::sort(missing.begin(), missing.end());
            char text[160];
            std::snprintf(text, sizeof text, "Error: Could only find %d of %d parts; missing: %s",
                          (int)available.size(), (int)total, NumberListText(missing).c_str());
            // A later incomplete set replaces this text, while the log keeps a line for each.
            error = text;
            LogOut(LOG_WARNING, "(DECODE) [%s] article %lu: %s", data->key, (unsigned long)n, text);
            HWND w = FindArticleWindow(data->key);
            if (w) {
                HoldStatus(data->key, error);
                std::vector<ULONG> found;
                for (ULONG i : available)
                    found.push_back(data->headers[i]->number);
                MarkIncompletePartRows(w, found.data(), (ULONG)found.size());
            }
            continue;
        }
        /* Decoded from the store when every part's text is there as it was received; a part whose
         * attachment was decoded when it was retrieved keeps only the block naming the file, so
         * the set is retrieved again, whole, as one decoding request. */
        bool stored = std::all_of(set.begin(), set.end(), [&](ULONG i) {
            return (data->headers[i]->flags & (HF_BODY | HF_DECODED)) == HF_BODY;
        });
        if (stored) {
            std::string path;
            // A decode can succeed without producing a file; it is then not counted. A failed
            // decode is logged there and the set is not retrieved instead.
            if (DecodeStoredParts(data, set, &path) && !path.empty()) {
                decodedFiles++;
                decodedPath = path;
            }
            continue;
        }
        // One queued part holds back the whole set, as the request below would fetch that part a
        // second time.
        if (std::any_of(set.begin(), set.end(), [&](ULONG i) { return queued.count(data->headers[i]->number); })) {
            LogOut(LOG_INFO, "(DECODE) [%s] article %lu: a part is queued already", data->key, (unsigned long)n);
            continue;
        }
        RequestBuilder b(data->key, "", 1);
        if (!b.ok)
            continue;
        bool all = true;
        // A set is requested whole or not at all. If a part cannot be added, the loop stops and
        // the builder frees the parts collected so far.
        for (ULONG i : set)
            if (!(all = b.Add(data, data->headers[i], 1)))
                break;
        if (all && b.Queue(data, PMA_NO_REDRAW | PMA_NO_TASK_STATE)) {
            requests++;
            // The snapshot of the queue was taken before the loop, so the new request is entered
            // by hand.
            for (ULONG i : set)
                queued.insert(data->headers[i]->number);
        }
    }
    // The requests were queued without redraw and task state, so both are brought up to date once
    // here and not for every set.
    if (requests) {
        QueryGroupTaskState(data->key);
        RedrawQueueTree(data->info.server);
    }
    // An incomplete set has priority: its report stays in the window even when other sets were
    // decoded.
    if (error.empty() && decodedFiles) {
        char text[600];
        if (decodedFiles == 1)
            std::snprintf(text, sizeof text, "Decoded: %.500s", decodedPath.c_str());
        else
            std::snprintf(text, sizeof text, "Decoded %lu files, the last: %.450s", (unsigned long)decodedFiles,
                          decodedPath.c_str());
        HoldStatus(data->key, text);
    }
    FreeArticleList(list);
}

extern "C" TID StartDecodeJob(const char *key, LONG count, const ULONG *numbers)
{
    ArticleList *list = MakeArticleList(numbers, count);
    if (!list) {
        LogOut(LOG_ERROR, "(DECODE) malloc error");
        return 0;
    }
    // The job receives the list as its data, and RunDecodeStep frees it when done.
    return StartArticleThread(0, AJ_DECODE, key, list);
}

namespace {

/* Locks a group for a window's decode command; false when the user gave up waiting. */
bool LockForWindow(GroupHeaderData **data, const char *key)
{
    // The first try does not wait. If the group is busy, its semaphore comes back and LockedWait
    // waits on it for the user; true means that the caller holds the lock and must release it.
    HMTX busy = NULLHANDLE;
    if (LockHeaderData(data, 1, key, &busy, __LINE__, __FILE__) == 1)
        return true;
    return *data && busy && LockedWait(key, "Decode Article", busy);
}

void AfterWindowDecode(GroupHeaderData *data)
{
    // The server and the key are copied while the group is locked, because data must not be
    // touched after the unlock.
    LONG server = data->info.server;
    char key[GROUP_KEY_SIZE];
    CopyText(key, sizeof key, data->key);
    RedrawQueueTree(server);
    UnlockHeaderData(data, __LINE__, __FILE__);
    HWND w = FindArticleWindow(key);
    if (w)
        UpdateGroupTaskStatus(w, -1);
}

} // namespace

// Puts all chosen articles into one decoding request without looking for the other parts of their
// sets. Returns 1 when the request was queued, not the number of articles.
extern "C" ULONG DecodeSelected(const char *key, const ULONG *numbers, LONG count)
{
    GroupHeaderData *data = nullptr;
    if (!LockForWindow(&data, key))
        return 0;
    ULONG queued = 0;
    {
        // The inner block ends the builder's life before the group is unlocked.
        RequestBuilder b(key, "", 1);
        for (LONG i = 0; b.ok && i < count; i++) {
            const ArticleHeader *h = FindHeaderByNumber(data, numbers[i]);
            // Unknown and queued articles are left out, and one that cannot be added does not stop
            // the others.
            if (h && !AlreadyQueued(data, h->number))
                b.Add(data, h, 1);
        }
        if (b.ok)
            queued = b.Queue(data);
    }
    AfterWindowDecode(data);
    return queued;
}

extern "C" ULONG DecodeArticle(const char *key, ULONG number)
{
    GroupHeaderData *data = nullptr;
    if (!LockForWindow(&data, key))
        return 0;
    // Becomes 1 when a decode job was started or a request was queued. It stays 0 for an unknown
    // article and for a single one that is already downloaded, gone, deleted or queued.
    ULONG done = 0;
    const ArticleHeader *h = FindHeaderByNumber(data, number);
    ULONG part = 0, total = 0;
    LONG first = 0, last = 0;
    /* A counter at the very start (as in "(3/7) name") is not a multi-part post's. */
    const bool counter = h && ParsePartOfTotal(HeaderSubject(h), &part, &total, &first, &last) && first != 1 && last != 1;
    if (counter) {
        /* Any part decodes its whole set: the decode step decodes it from the store, retrieves
         * it, or says which parts are missing. */
        done = StartDecodeJob(key, 1, &number) != 0;
    } else if (h && !(h->flags & (HF_DOWNLOADED | HF_UNAVAILABLE | HF_DELETED)) && !AlreadyQueued(data, number)) {
        // An article without a usable counter needs no search for parts and is requested directly,
        // as a request of one part.
        RequestBuilder b(key, "", 1);
        if (b.ok && b.Add(data, h, 1))
            done = b.Queue(data);
    }
    AfterWindowDecode(data);
    return done;
}
