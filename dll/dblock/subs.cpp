/* SUBS.DAT: the subscription tree as indented text with CR LF line ends. The parser reports each
 * error and warning with its line number in a box; after an error the tree keeps what came
 * before that line and the file is not written over in this run, so nothing after it is lost. */
#include "dblock/subs.h"
#include "dblock/handover.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "log/log.h"
#include "msgbox/msgbox.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>

// Keeps one in-memory tree of books and groups, read from indented text on the first successful
// lock and written back whole on request. Nodes live in a heap and are listed in creation order in
// an array whose entry 0 is the root; parent, child and sibling links give the tree its shape.
// Loading and AddSubsNode both create a node with NewNode and then attach it with LinkLastChild.
// The load failure flag set by the loader makes SaveSubsFile refuse to write. InitSubsTree must
// run before nodes are added or the tree is loaded.
SubsTree Subscriptions;
static HandOverLock SubsLock;

// The node is listed but not linked: the caller must pass it to LinkLastChild, or a save, which
// follows the links, would leave it out. The root counts towards MAX_SUBS_NODES.
static SubsNode *NewNode(SubsTree *t, const char *name, UCHAR id, UCHAR type)
{
    if (t->count >= MAX_SUBS_NODES) {
        LogOut(LOG_ERROR, "[DBLOCK] The subscription list is full (%d nodes)", MAX_SUBS_NODES);
        return nullptr;
    }
    SubsNode n;
    // Zeroes the links as well; LinkLastChild relies on next being null and never sets it on the
    // new node.
    std::memset(&n, 0, sizeof n);
    CopyText(n.name, sizeof n.name, name);
    n.id = id;
    n.type = type;
    DynFieldSources s{};
    s.length[0] = (USHORT)sizeof n;
    s.source[0] = &n;
    void *rec = DynHeapAlloc(&t->heap, &s, reinterpret_cast<void **>(&t->nodes[t->count]));
    if (!rec)
        return nullptr;
    t->nodes[t->count] = static_cast<SubsNode *>(rec);
    // The count grows only after the allocation succeeded, so a failed one leaves no counted empty
    // slot.
    return t->nodes[t->count++];
}

// Drops all nodes, so node pointers held from before are no longer valid. Clearing loadFailed here
// gives each load a fresh verdict.
static void ResetTree(SubsTree *t)
{
    DynHeapClear(&t->heap);
    t->count = 0;
    t->loadFailed = 0;
    NewNode(t, "Root", ROOT_BOOK_ID, NODE_BOOK);
}

// Frees an earlier tree first, so a second call does not leak it. The subscription file is not
// read here but by the first LockSubsData that gets the lock.
extern "C" int InitSubsTree(void)
{
    DeInitSubsTree();
    Subscriptions.nodes = static_cast<SubsNode **>(std::calloc(MAX_SUBS_NODES, sizeof *Subscriptions.nodes));
    if (!Subscriptions.nodes)
        return 0;
    DynHeapInitFixed(&Subscriptions.heap, sizeof(SubsNode));
    ResetTree(&Subscriptions);
    return HandOverInit(&SubsLock);
}

extern "C" void DeInitSubsTree(void)
{
    if (Subscriptions.nodes) {
        DynHeapDestroy(&Subscriptions.heap);
        std::free(Subscriptions.nodes);
        Subscriptions.nodes = nullptr;
    }
    Subscriptions.count = 0;
    Subscriptions.loadFailed = 0;
    HandOverDestroy(&SubsLock);
}

// Appending at the end keeps siblings in file order, so a load followed by a save does not reorder
// them. The node must be fresh from NewNode.
static void LinkLastChild(SubsNode *parent, SubsNode *n)
{
    if (parent->lastChild) {
        parent->lastChild->next = n;
        n->previous = parent->lastChild;
    } else {
        parent->firstChild = n;
    }
    parent->lastChild = n;
    n->parent = parent;
}

// The file puts book names between double quotes without any escape, so a quote inside would end
// the name early.
extern "C" int ValidBookName(const char *name) { return name && name[0] && !std::strchr(name, '"'); }

// A null parent means the root. Neither the id range nor duplicates are checked here, unlike in
// LoadSubsFile.
extern "C" SubsNode *AddSubsNode(SubsTree *t, SubsNode *parent, const char *name, UCHAR id, UCHAR type)
{
    if (!t->nodes || t->count == 0)
        return nullptr;
    if (type == NODE_BOOK && !ValidBookName(name)) {
        LogOut(LOG_ERROR, "[DBLOCK] A book name may not be empty or hold a double quote");
        return nullptr;
    }
    // Blanks separate the words of a group line: "a b" with id 5 would be written as "a b 5" and
    // read back as group "a" with id 1, since "b" is no number.
    if (type == NODE_GROUP && (!name || !name[0] || std::strchr(name, ' ')))
        return nullptr;
    SubsNode *n = NewNode(t, name, id, type);
    if (n)
        LinkLastChild(parent ? parent : t->nodes[0], n);
    return n;
}

// The root is a book too and is found under ROOT_BOOK_ID.
extern "C" SubsNode *FindBook(SubsTree *t, UCHAR bookId)
{
    for (LONG i = 0; i < t->count; i++)
        if (t->nodes[i]->type == NODE_BOOK && t->nodes[i]->id == bookId)
            return t->nodes[i];
    return nullptr;
}

/* ---- Loading ------------------------------------------------------------------------------ */

/* The next run of non-blank characters from *pos; 0 when there is none. */
static int NextWord(const char *s, size_t *pos, char *out, size_t size)
{
    size_t p = *pos;
    // Only the blank separates words; a tab counts as part of a word.
    while (s[p] == ' ')
        p++;
    if (!s[p]) {
        out[0] = 0;
        *pos = p;
        return 0;
    }
    size_t n = 0;
    while (s[p] && s[p] != ' ') {
        // An overlong word is cut to the buffer but still skipped to its end, so its tail is not
        // taken for the next word.
        if (n + 1 < size)
            out[n++] = s[p];
        p++;
    }
    out[n] = 0;
    *pos = p;
    return 1;
}

/* Reads a line, CR and LF removed, cut to SUBS_LINE_MAX characters. 0 at the end of the file. */
static int ReadLine(FILE *fp, char *line)
{
    int c, n = 0, any = 0;
    while ((c = std::fgetc(fp)) != EOF) {
        any = 1;
        if (c == '\n')
            break;
        // The rest of an overlong line is read and dropped up to its LF, so it cannot turn up as a
        // line of its own and line numbers stay right.
        if (c != '\r' && n < SUBS_LINE_MAX)
            line[n++] = (char)c;
    }
    line[n] = 0;
    // Tells an empty line (1) from the end of the file (0); a last line without LF still counts.
    return any;
}

// Returns 0 and leaves the value alone when the word has no leading number. Trailing text is
// ignored, so "12x" gives 12. Negative and huge numbers become 100000, which fits an int and fails
// the callers' range checks.
static int ParseId(const char *word, int *value)
{
    char *end;
    long v = std::strtol(word, &end, 10);
    if (end == word)
        return 0;
    *value = v < 0 || v > 100000 ? 100000 : (int)v;
    return 1;
}

/* The group nodes loaded so far by id and name (letters folded), so that the duplicate check of
 * each group line does not walk every node before it: files hold thousands of groups. */
namespace {
class LoadedGroups {
public:
    SubsNode *Find(const char *name, UCHAR id) const
    {
        auto it = map_.find(Key(name, id));
        return it == map_.end() ? nullptr : it->second;
    }
    void Add(SubsNode *n) { map_.emplace(Key(n->name, n->id), n); }

private:
    static std::string Key(const char *name, UCHAR id)
    {
        // The id is one leading byte, so id and name cannot run together: "A.B" and "a.b" with id
        // 5 share a key, while "a.b" with id 6 has another.
        std::string k(1, (char)id);
        for (const char *p = name; *p; p++)
            k += (char)std::tolower((unsigned char)*p);
        return k;
    }
    std::unordered_map<std::string, SubsNode *> map_;
};
}  // namespace

/* Written before a group name that would otherwise not read back as itself. */
#define SUBS_NAME_ESCAPE '\\'

// A file that cannot be opened returns 0 but leaves loadFailed clear, so a first run without one
// can still save. Errors in the text set the flag.
extern "C" int LoadSubsFile(SubsTree *t, const char *path)
{
    ResetTree(t);
    SubsNode *stack[MAX_SUBS_NODES / 2];
    int depth = 0;
    // New nodes go under current; pending is the last declared book whose "{" has not come yet.
    // For Book "A", "{", a group, "}": A becomes pending, "{" pushes the root and makes A current,
    // the group lands in A, and "}" pops back to the root.
    SubsNode *current = t->nodes[0];
    SubsNode *pending = nullptr;
    FILE *fp = std::fopen(path, "rb");
    if (!fp)
        return 0;
    char line[SUBS_LINE_MAX + 1], word[SUBS_LINE_MAX + 1], idWord[SUBS_LINE_MAX + 1];
    int lineNo = 0, failed = 0;
    LoadedGroups groups;
    SubsNode *books[256] = {}; /* the books loaded so far by id */
    while (!failed && ReadLine(fp, line)) {
        lineNo++;
        size_t pos = 0;
        if (!NextWord(line, &pos, word, sizeof word))
            continue;
        if (strcasecmp(word, "Book") == 0) {
            size_t p = pos;
            while (line[p] == ' ')
                p++;
            if (!line[p]) {
                ShowErrorBox("On line %d: Error expecting book name", lineNo);
                failed = 1;
                break;
            }
            if (line[p] != '"') {
                ShowErrorBox("On line %d: Error expecting opening \" in book name", lineNo);
                failed = 1;
                break;
            }
            const char *start = line + p + 1;
            // Without a closing quote the name takes the rest of the line, no id word is left, and
            // the line is refused below.
            const char *close = std::strchr(start, '"');
            size_t len = close ? (size_t)(close - start) : std::strlen(start);
            char name[SUBS_NAME_SIZE];
            size_t cut = len < SUBS_NAME_SIZE - 1 ? len : SUBS_NAME_SIZE - 1;
            std::memcpy(name, start, cut);
            name[cut] = 0;
            size_t after = close ? (size_t)(close - line) + 1 : std::strlen(line);
            int id = 0;
            if (!NextWord(line, &after, idWord, sizeof idWord)) {
                ShowErrorBox("On line %d: Error expecting book name", lineNo);
                failed = 1;
                break;
            }
            // The range check must come before the id is used as an index into books and narrowed
            // to UCHAR.
            if (!ParseId(idWord, &id) || id < 1 || id > 254) {
                ShowErrorBox("On line %d: Error expecting valid book ID ( >= 1 && <= 254)", lineNo);
                failed = 1;
                break;
            }
            if (books[id]) {
                ShowErrorBox("On line %d: Book declaration error (duplicate ID %d)", lineNo, id);
                failed = 1;
                break;
            }
            char flag[8];
            // The flag is optional: anything but "Y" or "y", or nothing at all, loads the book
            // collapsed.
            int expanded = NextWord(line, &after, flag, sizeof flag) && strcasecmp(flag, "Y") == 0;
            SubsNode *book = NewNode(t, name, (UCHAR)id, NODE_BOOK);
            if (!book) {
                ShowErrorBox("On line %d: Too many subscriptions (at most %d)", lineNo, MAX_SUBS_NODES);
                failed = 1;
                break;
            }
            book->expanded = expanded;
            books[id] = book;
            LinkLastChild(current, book);
            pending = book;
            continue;
        }
        if (std::strcmp(word, "{") == 0) {
            if (pending && depth < (int)(sizeof stack / sizeof stack[0])) {
                stack[depth++] = current;
                current = pending;
                pending = nullptr;
            } else {
                // A stray brace is only a warning: loading goes on and the tree may still be
                // saved.
                ShowErrorBox("[WARNING] On line %d: Ignored { (Book not declared)", lineNo);
            }
        } else if (std::strcmp(word, "}") == 0) {
            if (depth > 0) {
                current = stack[--depth];
            } else {
                ShowErrorBox("[WARNING] On line %d: Ignored } (Book not declared)", lineNo);
            }
        } else {
            int id = 1;
            if (!NextWord(line, &pos, idWord, sizeof idWord)) {
                ShowErrorBox("[ERROR] On line %d: Missing group ID", lineNo);
                failed = 1;
                break;
            }
            // An id word without a number falls back to 1, while a number out of range, such as 0
            // or 300, is an error.
            if (!ParseId(idWord, &id))
                id = 1;
            if (id < 1 || id > 254) {
                ShowErrorBox("[ERROR] On line %d: Invalid group ID (Must be >= 1 and <= 254)", lineNo);
                failed = 1;
                break;
            }
            char name[SUBS_NAME_SIZE];
            // Just one escape is taken off, after the keyword and brace tests saw the raw word:
            // "\Book 1" is thus a group named "Book".
            CopyText(name, sizeof name, word[0] == SUBS_NAME_ESCAPE ? word + 1 : word);
            // The same name may appear again with another id; only the pair must be unique, across
            // all books.
            if (SubsNode *dup = groups.Find(name, (UCHAR)id)) {
                ShowErrorBox("[ERROR] On line %d: Duplicate group ID %d (original is %s)", lineNo, id, dup->name);
                failed = 1;
                break;
            }
            SubsNode *g = NewNode(t, name, (UCHAR)id, NODE_GROUP);
            if (!g) {
                ShowErrorBox("On line %d: Too many subscriptions (at most %d)", lineNo, MAX_SUBS_NODES);
                failed = 1;
                break;
            }
            groups.Add(g);
            LinkLastChild(current, g);
        }
    }
    std::fclose(fp);
    if (failed) {
        t->loadFailed = 1;
        LogOut(LOG_ERROR, "(CONTP) %s could not be loaded past line %d; it will not be saved in this run", path,
               lineNo);
    }
    return failed ? 0 : 1;
}

/* ---- Saving ------------------------------------------------------------------------------- */

static void WriteIndent(StoreWriter *w, int level)
{
    static const char blanks[] = "                                                                ";
    // Four blanks a level, in pieces of at most 64: level 17 needs 68, written as 64 and then 4.
    for (int n = level * 4; n > 0; n -= 64)
        StoreWrite(w, blanks, n < 64 ? (size_t)n : 64);
}

// Walks siblings in a loop and recurses only into books. Write errors are not returned; they stay
// in the writer, stop the loop and are reported by the commit.
static void WriteNodes(StoreWriter *w, const SubsNode *n, int level)
{
    // The 32 spare bytes hold the quotes, keyword, id, flag and line end, so the length snprintf
    // returns never exceeds the buffer and can be used as the write size.
    char text[SUBS_NAME_SIZE + 32];
    for (; n && !w->failed; n = n->next) {
        WriteIndent(w, level);
        if (n->type == NODE_GROUP) {
            /* A name the loader would read as a keyword or a brace, or that begins with the
             * escape, is written after the escape, which the loader takes off again. */
            const bool escaped = strcasecmp(n->name, "Book") == 0 || std::strcmp(n->name, "{") == 0 ||
                                 std::strcmp(n->name, "}") == 0 || n->name[0] == SUBS_NAME_ESCAPE;
            int len = std::snprintf(text, sizeof text, "%s%s %d\r\n", escaped ? "\\" : "", n->name, n->id);
            StoreWrite(w, text, (size_t)len);
            continue;
        }
        // The quotes are replaced in a copy, so saving does not rename the book in memory.
        char name[SUBS_NAME_SIZE];
        CopyText(name, sizeof name, n->name);
        for (char *q = name; *q; q++)
            if (*q == '"')
                *q = '\''; /* a quote would end the name early on the next load */
        int len = std::snprintf(text, sizeof text, "Book \"%s\" %d %c\r\n", name, n->id, n->expanded ? 'Y' : 'N');
        StoreWrite(w, text, (size_t)len);
        // The braces stand one level deeper than their Book line, level with the book's children.
        WriteIndent(w, level + 1);
        StoreWrite(w, "{\r\n", 3);
        WriteNodes(w, n->firstChild, level + 1);
        WriteIndent(w, level + 1);
        StoreWrite(w, "}\r\n", 3);
    }
}

extern "C" int SaveSubsFile(SubsTree *t, const char *path)
{
    // Checked before the writer is begun, so a refused save does not touch the disk.
    if (t->loadFailed) {
        LogOut(LOG_ERROR, "(CONTP) %s could not be loaded whole; it is not saved", path);
        ShowErrorBox("%s could not be loaded whole at start, so your subscription changes of this run are not "
                     "saved over it. Correct the line named then and start the program again.",
                     path);
        return 0;
    }
    StoreWriter w;
    if (!StoreWriteBegin(&w, path)) {
        LogOut(LOG_WARNING, "(CONTP) Could not open sub group data [%s] for save.", path);
        return 0;
    }
    if (t->count > 0) {
        /* Without a Subscriptions view (closed, or none yet) the books keep the state they had. */
        LONG *kept = static_cast<LONG *>(std::malloc(sizeof(LONG) * (size_t)t->count));
        // Books are marked collapsed before the view is asked, so one it does not report is saved
        // as "N". The old states are kept under the same index as the nodes, for the case that
        // there is no view.
        for (LONG i = 0; i < t->count; i++)
            if (t->nodes[i]->type == NODE_BOOK) {
                if (kept)
                    kept[i] = t->nodes[i]->expanded;
                t->nodes[i]->expanded = 0;
            }
        if (!SaveBookExpandState(t) && kept)
            for (LONG i = 0; i < t->count; i++)
                if (t->nodes[i]->type == NODE_BOOK)
                    t->nodes[i]->expanded = kept[i];
        std::free(kept);
        // Starts below the root, which is not written because ResetTree creates it anew on each
        // load.
        WriteNodes(&w, t->nodes[0]->firstChild, 0);
    }
    int ok = StoreWriteCommit(&w);
    if (!ok)
        LogOut(LOG_WARNING, "(CONTP) Could not open sub group data [%s] for save.", path);
    return ok;
}

// Returns 1 when the caller holds the lock and must release it with UnlockSubsData. The tree
// pointer is filled in even on 0, but the tree may be used only after a 1.
extern "C" ULONG LockSubsData(SubsTree **treeOut, HEV *eventOut)
{
    if (treeOut)
        *treeOut = &Subscriptions;
    if (!HandOverTry(&SubsLock, eventOut))
        return 0;
    // Tested and set under the lock, so two callers cannot both load. It is set whatever the
    // outcome: a failed load is not tried again by the next lock, which would discard changes made
    // since.
    if (!SubsLock.loaded) {
        SubsLock.loaded = 1;
        LoadSubsFile(&Subscriptions, SUBS_FILE);
    }
    return 1;
}

// The argument is ignored, as the one lock guards the one global tree.
extern "C" void UnlockSubsData(SubsTree *) { HandOverRelease(&SubsLock); }
