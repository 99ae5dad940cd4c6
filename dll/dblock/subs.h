/* The subscription tree: books and subscribed groups under an invisible root, kept in SUBS.DAT
 * as indented text, guarded by a hand-over lock whose first use in a run loads the file. */
#ifndef QUILLET_SUBS_H
#define QUILLET_SUBS_H

#include <pm/os2def.h>
#include "dynalloc/dynalloc.h"

#define SUBS_FILE "SUBS.DAT"
#define MAX_SUBS_NODES 10000
#define SUBS_NAME_SIZE 80
#define ROOT_BOOK_ID 255
#define NODE_BOOK 0
#define NODE_GROUP 1
#define SUBS_LINE_MAX 254

typedef struct _SubsNode {
    CHAR name[SUBS_NAME_SIZE];
    UCHAR id;
    UCHAR type;
    LONG expanded;
    struct _SubsNode *next;
    struct _SubsNode *previous;
    struct _SubsNode *firstChild;
    struct _SubsNode *lastChild;
    struct _SubsNode *parent;
} SubsNode;

typedef struct _SubsTree {
    SubsNode **nodes; /* MAX_SUBS_NODES slots; nodes[0] is the root */
    DynHeap heap;
    LONG count;
    LONG loadFailed; /* SUBS.DAT could not be read whole: never written over this run */
} SubsTree;

extern SubsTree Subscriptions;

extern "C" {

ULONG LockSubsData(SubsTree **treeOut, HEV *eventOut);
void UnlockSubsData(SubsTree *tree);
int LoadSubsFile(SubsTree *tree, const char *path);
int SaveSubsFile(SubsTree *tree, const char *path);
void ChangeBookServer(UCHAR bookId, LONG server);
UCHAR QuerySelectedBookId(void);
/* Removes the book with its sub-books and groups; the groups' data is deleted only when answer
 * is the Yes of the confirmation box (6). */
void DeleteBook(UCHAR bookId, ULONG answer);

/* Appends a node as the last child of parent (the root when null). Book names may not hold a
 * double quote (refused); names are cut to 79 characters. Null when refused or full. */
SubsNode *AddSubsNode(SubsTree *tree, SubsNode *parent, const char *name, UCHAR id, UCHAR type);
int ValidBookName(const char *name);
SubsNode *FindBook(SubsTree *tree, UCHAR bookId);

int InitSubsTree(void);
void DeInitSubsTree(void);

}

#endif
