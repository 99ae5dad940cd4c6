/* Book operations of the subscription tree: moving every group of a book to another server,
 * finding the book of the Subscriptions view's current row, and deleting a book. */
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dblock/purge.h"
#include "dblock/storehooks.h"
#include "dblock/subs.h"

#include <pm/win.h>

// Applies one action to a whole book of the subscription tree, and works out which book a row of
// the view belongs to. ForEachInBook walks depth first into nested books; changing the server and
// deleting both run through it, with their arguments behind ctx. It reads a node's type and next
// link after the callback, so a callback must leave both in place. Deletion therefore only takes
// nodes out of the table during the walk, and unlinks the book itself at the end.
static void ForEachInBook(SubsNode *book, void (*fn)(SubsNode *, void *), void *ctx)
{
    for (SubsNode *n = book->firstChild; n; n = n->next) {
        fn(n, ctx);
        if (n->type == NODE_BOOK)
            ForEachInBook(n, fn, ctx);
    }
}

static void MoveToServer(SubsNode *n, void *ctx)
{
    if (n->type != NODE_GROUP)
        return;
    char key[GROUP_KEY_SIZE];
    MakeGroupKey(key, sizeof key, n->id, n->name);
    if (IsUserGroup(key))
        return;
    GroupHeaderData *d = nullptr;
    HMTX mutex = NULLHANDLE;
    if (!LockHeaderData(&d, 1, key, &mutex, __LINE__, __FILE__)) {
        // A failed lock can still hand back the data and its mutex; a successful LockedWait on
        // them leads on to the change and the unlock below.
        if (!d || !mutex || !LockedWait(key, "Change Server", mutex))
            return; /* the user gave up: this group stays where it is */
    }
    d->info.server = *static_cast<LONG *>(ctx);
    UpdateGroupCounts(d);
    UpdateGroupDisplay(nullptr, d);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

extern "C" void ChangeBookServer(UCHAR bookId, LONG server)
{
    SubsNode *book = FindBook(&Subscriptions, bookId);
    if (book)
        ForEachInBook(book, MoveToServer, &server);
}

extern "C" UCHAR QuerySelectedBookId(void)
{
    void *row = SubsTreeSelectedRow();
    SubsRowInfo start;
    if (!row || !SubsTreeRowInfo(row, &start))
        return ROOT_BOOK_ID;
    if (start.userValue1 == 0 && start.userValue2 > 0)
        return (UCHAR)start.userValue2;
    /* The row's own book is the nearest row above it at a lower level. */
    for (void *r = SubsTreeRowPrevious(row); r; r = SubsTreeRowPrevious(r)) {
        SubsRowInfo info;
        if (!SubsTreeRowInfo(r, &info))
            break;
        // From a row at level 3, a book at level 3 is passed over and one at level 2 with state 1
        // is returned.
        if (info.state == 1 && info.userValue1 == 0 && info.userValue2 > 0 && info.level < start.level)
            return (UCHAR)info.userValue2;
    }
    return ROOT_BOOK_ID;
}

static void RemoveFromTable(SubsTree *t, SubsNode *n)
{
    for (LONG i = 0; i < t->count; i++) {
        if (t->nodes[i] != n)
            continue;
        for (LONG j = i; j + 1 < t->count; j++) {
            t->nodes[j] = t->nodes[j + 1];
            // A record's owner is the address of its slot, so it must follow the shift: removing
            // index 1 of 4 re-registers the records moved to 1 and 2.
            DynHeapSetOwner(t->nodes[j], reinterpret_cast<void **>(&t->nodes[j]));
        }
        t->count--;
        t->nodes[t->count] = nullptr;
        return;
    }
}

namespace {
struct DeleteContext {
    SubsTree *tree;
    ULONG answer;
};
}  // namespace

static void RemoveNode(SubsNode *n, void *ctx)
{
    auto *c = static_cast<DeleteContext *>(ctx);
    RemoveFromTable(c->tree, n);
    // With another answer the group leaves the table but its files stay.
    if (n->type == NODE_GROUP && c->answer == MBID_YES) {
        char key[GROUP_KEY_SIZE];
        MakeGroupKey(key, sizeof key, n->id, n->name);
        DeleteGroupFiles(key);
    }
}

extern "C" void DeleteBook(UCHAR bookId, ULONG answer)
{
    SubsTree *t = &Subscriptions;
    SubsNode *book = FindBook(t, bookId);
    if (!book || book == t->nodes[0])
        return;
    DeleteContext c{t, answer};
    ForEachInBook(book, RemoveNode, &c);
    RemoveFromTable(t, book);
    if (book->previous)
        book->previous->next = book->next;
    if (book->next)
        book->next->previous = book->previous;
    if (SubsNode *p = book->parent) {
        if (p->firstChild == book)
            p->firstChild = book->next;
        if (p->lastChild == book)
            p->lastChild = book->previous;
    }
    // Cleared last, because the neighbours and the parent are re-linked from these fields.
    book->next = book->previous = book->parent = nullptr;
}
