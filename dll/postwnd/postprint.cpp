/* What printing reads and sets in a post window's record: the Date text printed in the header
 * block, and the not-printing flag that the print thread sets back once the job is printed. */
#include <cstdio>

#include "postwnd/postwin.h"
#include "print/printhooks.h"

extern "C" ULONG QueryPostPrintDate(HWND client, CHAR *out, ULONG size)
{
    PostWindowData *w = QueryPostWindowData(client);
    if (!out || !size) return 0;
    out[0] = 0;
    if (!w) return 0;
    snprintf(out, size, "%s", w->dateText);
    return 1;
}

extern "C" ULONG SetPostNotPrinting(HWND client, ULONG value)
{
    PostWindowData *w = QueryPostWindowData(client);
    if (!w) return 0;
    __atomic_store_n(&w->notPrinting, value, __ATOMIC_RELEASE);
    return 1;
}
