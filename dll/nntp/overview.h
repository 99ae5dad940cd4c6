/* Retrieved headers of a group: the overview lines (XOVER) and Xref lines (XHDR XRef) of a header
 * task turned into headers of the task's work area, and their merge into the group's store: a full
 * reload that keeps the articles marked kept, or an addition of the numbers not yet stored. */
#ifndef QUILLET_OVERVIEW_H
#define QUILLET_OVERVIEW_H

#include <pm/os2def.h>

#include <string>
#include <vector>

#include "dblock/lockdata.h"
#include "profile/settings.h"

/* One retrieved header; its texts (and its Xref list) are NUL-terminated strings in the work
 * area's text store, found by offset, so that the work area grows without moving pointers. */
struct FetchedHeader {
    ULONG number;
    LONG lines;
    ULONG xrefCount;
    LONG xref;          /* offset of the Xref list text (group:number words), -1 none */
    StoredTime date;
    ULONG text[5];      /* subject, composer, msgIdLocal, messageId, parentLocal */
};

/* The work area of the header tasks (all headers, new headers, catch up). */
struct HeaderFetch {
    std::vector<FetchedHeader> headers;
    std::string texts;
    char groupKey[GROUP_KEY_SIZE];
    LONG received = 0;       /* overview lines parsed; then Xref lines matched */
    LONG xrefCursor = 0;     /* position while Xref lines are matched */
    LONG firstRequested = -1, lastRequested = -1;
    LONG highMark = -1;      /* the group's last stored number; the server's last after GROUP */
    LONG markAtStart = -1;   /* new headers: the group's last stored number the task began from */
    LONG serverLast = -1, serverFirst = -1;
    LONG requested = -1;
    LONG xrefDone = 0;       /* 1: no XHDR XRef is needed, or it was sent */
    ULONG dropped = 0;       /* older overview lines given up for newer ones past the limit */
    LONG lastNumber = -1;    /* the number of the last overview line taken (they come in order) */
    ULONG strayLines = 0;    /* overview lines left out: no article number, or one not asked for */
    size_t oldest = 0;       /* past the limit: the slot of the oldest header kept */
    size_t deadText = 0;     /* bytes of texts whose headers were given up */
    const UCHAR *charset = nullptr; /* translation of undecoded From and Subject texts */
    /* New headers are merged into the group in pieces while later ones still arrive (set by the
     * new-headers task): the work area then holds one piece, and the merge at the end has only
     * the last piece left. Only while nothing can be given up: the server sends Xref in its
     * overview, no more lines than asked for, and the group has room for all of them. */
    BOOL mergeAsArriving = FALSE;
    bool piecesStopped = false;  /* merging in pieces given up: the rest is merged at the end */
    size_t merged = 0;           /* headers merged in pieces (no longer in headers) */
    size_t nextPiece = 0;        /* headers held when the next piece is tried (0: a piece's) */
    ULONG countAfterPiece = 0;   /* the group's header count as the last piece left it */
    bool xrefAppended = false;   /* a piece appended to the group's XRF file */
    std::vector<ULONG> stored;   /* the group's numbers when the merge began, in order */
};

/* A retrieval keeps at most this many headers (one less than a group holds): the newest. */
#define FETCH_MAX_HEADERS (50000 - 1)
/* Test seams: the headers one retrieval keeps (FETCH_MAX_HEADERS) and the headers a merge leaves
 * a group (MAX_GROUP_HEADERS); either may only be lowered. */
extern LONG FetchHeaderLimit;
extern ULONG MergeHeaderLimit;
/* Headers of one piece merged while new headers arrive (a test seam). */
extern ULONG MergePieceHeaders;

HeaderFetch *NewHeaderFetch(const char *groupKey);
void FreeHeaderFetch(HeaderFetch *fetch);
const char *FetchedText(const HeaderFetch *fetch, const FetchedHeader &h, int which);

/* One overview line (TAB-separated: number, Subject, From, Date, Message-ID, References, bytes,
 * lines, Xref); the line is changed in place. A line is left out (and the log told once) when its
 * first field is not an article number, or is a number outside the range asked for (when one is:
 * firstRequested set) or not above the last line's: a server's lines come once each, in order. */
void ParseOverviewLine(HeaderFetch *fetch, char *line);
/* One line of the XHDR XRef answer ("number server group:n ..."), attached to its header. */
void ParseXrefLine(HeaderFetch *fetch, char *line);

/* Merges into the group named by the work area's key (locking it, waiting while it is busy),
 * starts the article thread and queues the bodies when the group asks for it. 1 when merged.
 * The work area's headers and texts are given back afterwards. */
ULONG MergeAllHeaders(HeaderFetch *fetch);
ULONG MergeNewHeaders(HeaderFetch *fetch);

/* True when a parent's local part names one of this installation's own posts. */
BOOL IsReplyToOwnPost(const char *parentLocal);

#endif
