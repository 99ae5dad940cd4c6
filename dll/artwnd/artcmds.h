/* The group window's answering, cancel, save, print and find commands (artreply.cpp,
 * artcancel.cpp, artsave.cpp, artprint.cpp, artfind.cpp) and the find criteria a window keeps. */
#ifndef QUILLET_ARTWND_ARTCMDS_H
#define QUILLET_ARTWND_ARTCMDS_H

#include <pm/os2def.h>
#include <pm/win.h>

struct _GroupHeaderData;
struct _PostWindowParams;
struct _TreeItem;

/* What "Find an article" looks for; kept in the window for "Find next". */
typedef struct _FindCriteria {
    ULONG newOnly;
    ULONG retrievedOnly;
    ULONG minLinesOn;
    ULONG minLines;
    ULONG maxLinesOn;
    ULONG maxLines;
    ULONG subjectOn;
    CHAR subject[256];
    ULONG composerOn;
    CHAR composer[256];
    ULONG dateOn;
    CHAR date[256];
    ULONG next; /* 1: search from the row after the first selected row */
} FindCriteria;

extern "C" {

/* ---- Replying, forwarding, posting ---------------------------------------------------------- */

/* The reply, forward and post commands (18027, 18029, 18031, 18075, 18078, 18079 to 18086); 1
 * when the id was one of them. */
ULONG ReplyCommand(HWND hwnd, ULONG id);
/* A follow-up and/or e-mail reply to the chosen article; the command id decides quoting
 * (18079, 18083 and 18085 quote). */
void ReplyToArticle(HWND hwnd, ULONG command, ULONG followup, ULONG email);
void ForwardArticle(HWND hwnd);
void PostNewArticle(HWND hwnd);
/* Writes the bare address of a From or Reply-To value (at most 255 characters) into out;
 * returns its length plus one. */
ULONG ExtractEmailAddress(const char *text, CHAR *out);
/* "Choose a reply address": creation data {from, replyTo}; 0 From, 1 Reply-To. */
MRESULT ReplyAddressDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- Cancel ---------------------------------------------------------------------------------- */

/* Queues the cancel of the row's article (task 16007) when it is the user's own; 1 when queued
 * or the article is not in the group, 0 when refused (the user has been told). */
ULONG CancelPost(struct _GroupHeaderData *data, HWND hwnd, struct _TreeItem *row);
/* Cancel post (18511): the context row, else each selected row until one is refused. */
void CancelSelectedPosts(HWND hwnd);

/* ---- Save ------------------------------------------------------------------------------------ */

/* Saves (append 0) or appends (1) the row's stored article to path, or to a file the user
 * chooses when path is null. 0 when nothing was written because the user gave up (waiting for
 * the group, or in the file dialog), else 1. */
ULONG SaveArticleToFile(HWND hwnd, struct _TreeItem *row, ULONG append, const char *path);
/* Save to file (18012) and append to file (18087) for the chosen rows. */
void SaveSelectedArticles(HWND hwnd, ULONG append);
/* Articles written out by one command or drag: BeginArticleWrites forgets the articles an earlier
 * one wrote as stored; TellArticlesWrittenAsStored then says once, owned by hwnd, when any article
 * stored by an earlier version (no copy as received) was written as stored. */
void BeginArticleWrites(void);
void TellArticlesWrittenAsStored(HWND hwnd);
/* The file the save commands wrote to last (empty at start). */
const char *LastArticleFilePath(void);
/* The file the save dialog offers for an article: "<folder>/<subject made safe>.txt", the folder
 * that of the last file written, else the user's home. */
void SuggestArticleFilePath(const char *subject, char *out, size_t size);

/* ---- Print ----------------------------------------------------------------------------------- */

/* The print dialog for the chosen articles and one print job per article; 1 when a job was
 * queued. */
ULONG PrintGroupArticles(HWND groupClient);
/* "Print Articles": creation parameter the PrintOptions to fill; 1 after Print, 0 after Cancel. */
MRESULT PrintArticlesDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- Find ------------------------------------------------------------------------------------ */

void OpenFindArticleDialog(HWND hwnd);
void FindNextArticle(HWND hwnd);
MRESULT FindArticleDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Selects the first article row matching the criteria; 1 when one was found, else 0 after the
 * "Could not find article" box (owned by owner). */
ULONG SearchArticles(HWND hwnd, HWND owner, FindCriteria *criteria);
}

#endif
