/* The question before a large header retrieval: how many of the available headers to fetch. */
#ifndef QUILLET_MAXHEADERS_H
#define QUILLET_MAXHEADERS_H

#include <pm/win.h>

/* The dialog's creation data. */
struct MaxHeadersData {
    LONG available; /* headers the server offers */
    LONG askAbove;  /* the limit that made us ask: the spin button's first value */
    const char *groupKey;
};

extern "C" MRESULT MaxHeadersDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Runs the dialog, owned by the group's window when it is open, else by the control panel; the
 * number of headers to retrieve. */
LONG AskMaxHeaders(LONG available, LONG askAbove, const char *key);

#endif
