/* Cross-posted articles: marking read or unread and deleting or undeleting act on every stored
 * copy of an article, found through the Xref records of the group's XRF file. */
#ifndef QUILLET_ARTWND_CROSSPOST_H
#define QUILLET_ARTWND_CROSSPOST_H

#include <pm/os2def.h>
#include "artwnd/artjob.h"
#include "dblock/lockdata.h"

#include <vector>

#define GROUP_ARTICLE_GROUPS 10000
#define GROUP_ARTICLE_NUMBERS 50000
/* How long a job waits for another group before it leaves that group's copies as they are. */
#define CROSS_GROUP_WAIT_MS 60000

/* One group met and the numbers of its copies. */
struct GroupArticles {
    char key[GROUP_KEY_SIZE];
    std::vector<ULONG> numbers;
};
typedef std::vector<GroupArticles> GroupArticleList;

/* Adds a number to the entry of a key (created when new; at most once per entry); false when
 * a table or entry is full. */
bool AddGroupArticle(const char *key, ULONG number, GroupArticleList &table);
/* Every copy of the given articles of the locked group, grouped by group (the group's own key
 * included). */
void CollectCopies(GroupHeaderData *data, const ULONG *numbers, LONG count, GroupArticleList &table);
/* The group:number pairs of an Xref text, each group name turned into its key on the server;
 * pairs whose group is not stored are left out. */
void ForEachXrefPair(const char *text, LONG server, void (*fn)(const char *key, ULONG number, void *ctx),
                     void *ctx);

/* One article of a retrieval task, as the connection hands it over once the MIME reader has
 * written it (headers and body) into its temporary file. */
struct _ArticleRequest;
typedef struct _RetrievedArticle {
    const struct _ArticleRequest *request; /* its group key and drop target */
    ULONG number;                          /* the current item's article number */
    LONG server;                           /* the task's server */
    const char *tempPath;                  /* the article as received; deleted at the end */
    int attachmentWritten;                 /* the reader wrote an attachment of it */
    int sawEightBit;                       /* the reader saw a byte of 128 or above */
    /* Shows a text in the Status column of the task's row while a group is busy (may be null). */
    void (*showStatus)(void *context, const char *text);
    void *context;
    /* The article as received where the reader's text differs from it (a finished received copy,
     * dblock/received.h), or null; deleted at the end like tempPath. */
    const char *receivedPath;
} RetrievedArticle;

extern "C" {

/* Records the article's Xref and stores its body into every stored group that carries it, marks
 * it unread there, tells their windows and copies it into the drop target; deletes the temporary
 * file (the caller must not delete that name again: another task may have been given it). Runs on
 * a connection worker: every group is waited for with a limit. 0 when the article's own copy is
 * left without its body (its group stayed busy, or the file could not be read or stored), so that
 * the retrieval is not taken as done; 1 otherwise (stored, already there, or no longer listed). */
int StoreRetrievedArticle(const RetrievedArticle *article);

/* Marks the listed articles and their copies read or unread; frees the list. */
void MarkArticles(GroupHeaderData *data, ArticleMarkList *list);
/* Toggles deleted on the listed articles and their copies (kept ones are left); frees the list. */
void CrossDeleteArticles(GroupHeaderData *data, ArticleList *list);

}

#endif
