/* The post window's neighbours: the group window (its viewer and the article it shows, a header
 * line of a stored article, the sender's identity for a new message) and the program-wide
 * command handler. */
#ifndef QUILLET_POSTWND_POSTHOOKS_H
#define QUILLET_POSTWND_POSTHOOKS_H

#include <pm/win.h>

#include "postwnd/postwin.h"
/* Printing (ShowPrinterSetup, PrintPostWindow). */
#include "print/print.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _GroupHeaderData;

/* The text viewer of an open group window (its client), 0 when none. */
HWND QueryGroupViewer(HWND groupClient);
/* The article number of the viewer's current article, -1 when none. */
LONG QueryViewerArticle(HWND viewer);
/* The value of a header line ("From: ") of a stored article; the output stays as it was when
 * the body or the line is not there. */
void GetBodyHeaderLine(struct _GroupHeaderData *data, LONG article, const char *name, CHAR *out, ULONG size);
/* The sender's identity (From, Reply-To, no-spam addresses, Organization) from the group's or
 * the program's settings; re-edit is set to 0. */
void FillPostIdentity(PostWindowParams *params, struct _GroupHeaderData *data);

/* The program-wide commands (exit, help, settings, control panel, save queue ...). */
MRESULT HandleMenuCommand(HWND hwnd, ULONG id);


#ifdef __cplusplus
}
#endif

#endif
