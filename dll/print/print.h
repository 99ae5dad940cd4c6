/* Printing: the print thread and its ring of jobs, the list of print queues with the chosen one,
 * the printer selection and print dialogs, and the page layout of posts and articles. Windows
 * queue jobs; the one print thread prints them one after the other into a queued printer device
 * context (platform/include/pm/spl.h) while the "Print Status" dialog shows the page. */
#ifndef QUILLET_PRINT_PRINT_H
#define QUILLET_PRINT_PRINT_H

#include <pm/spl.h>
#include <pm/dlg.h>
#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The job kinds. */
#define PRINTJOB_ARTICLE 0
#define PRINTJOB_POST 1

/* One entry of the print ring. The job owns what its pointers point to (allocated with malloc by
 * the caller of QueuePrintJob); the print thread frees both after printing. A refused job stays
 * the caller's. */
typedef struct _PrintJob {
    ULONG kind;   /* PRINTJOB_ARTICLE or PRINTJOB_POST; other values are skipped */
    ULONG value;  /* article: its number; post: the post window's client */
    void *first;  /* article: the group key text; post: the PrintOptions */
    void *second; /* article: the PrintOptions; post: null */
} PrintJob;

#define PRINT_RING_SIZE 255

/* The print dialogs' choices, 16 bytes. */
typedef struct _PrintOptions {
    ULONG pagesOnly; /* 1: print only the pages from .. to */
    ULONG fromPage;  /* 1 to 99 */
    ULONG toPage;    /* 1 to 99 */
    ULONG headers;   /* post: 1 print the header block; article: ArticlePrintLines bits */
} PrintOptions;

/* ArticlePrintLines: the header lines of an article that are printed. */
#define APL_SUBJECT 0x01
#define APL_DATE 0x02
#define APL_FROM 0x04
#define APL_NEWSREADER 0x08
#define APL_NEWSGROUPS 0x10
#define APL_MESSAGEID 0x20
#define APL_REFERENCES 0x40
#define APL_OTHER 0x80

/* Starts the print server (print event, status dialog, print thread; the queue list is read
 * when printing first needs it); the thread's id, or 0 when the thread did not start. */
TID InitPrintServer(void);
/* Waits until the print thread has printed every job queued so far (the shutdown's join point): 1
 * once none waits or runs, 0 when one still does after `milliseconds` (a printer or a lock that
 * hangs must not keep the program alive). 1 at once when the print thread never started. */
ULONG WaitPrintJobs(ULONG milliseconds);
/* Queues a job and wakes the print thread. 1 when queued; 0 when refused: the ring is full (the
 * user is told) or there is no print queue. */
ULONG QueuePrintJob(ULONG kind, ULONG value, void *first, void *second);
/* The standard font dialog for the print font (the Font... button of the print dialogs): the
 * chosen font becomes the print font and the dialog's sample control repaints with it. */
void ChoosePrintFont(HWND dialog, ULONG sampleId);
/* The printer selection dialog (22), modal, owned by owner. */
void ShowPrinterSetup(HWND owner);
MRESULT PrinterSetupDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The post window's print dialog (25); creation parameter: the PrintOptions to fill. Ends with
 * 1 for Print, 0 for Cancel. */
MRESULT PrintDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The post window's Print command: the print dialog, then the job. 1 when a job was queued (the
 * window's not-printing flag is 0 until the print thread has printed it). */
ULONG PrintPostWindow(HWND client);

/* ---- Inside the print server (shared by its files and the tests) ---------------------------- */

/* The queue list: loaded by LoadPrintQueues (1 when an application-default queue was found). */
ULONG LoadPrintQueues(void);
/* Loads the queue list unless it was loaded before (main thread): the printer selection dialog
 * and QueuePrintJob call it. When the system's printers cannot be listed at all the user is told
 * why, once. */
void NeedPrintQueues(void);
/* Frees the queue list: no queue is chosen afterwards. */
void UnloadPrintQueues(void);
ULONG PrintQueueCount(void);
PPRQINFO3 PrintQueueAt(ULONG index); /* null outside the list */
/* The chosen queue's index; -1 when there is none. */
LONG ChosenPrintQueue(void);
void SetChosenPrintQueue(LONG index);
/* The print status dialog (0 before InitPrintServer). */
HWND PrintStatusDialog(void);
/* Takes the oldest waiting job without waiting; 0 when the ring is empty. */
ULONG TakePrintJob(PrintJob *job);
/* Prints one job and frees what it owns. */
void RunPrintJob(HAB hab, PrintJob *job);
/* Jobs waiting in the ring. */
ULONG PrintJobsWaiting(void);

/* ---- Page layout -------------------------------------------------------------------------- */

/* What the routines of one job share. */
typedef struct _PrintPageState {
    LONG page;    /* page counter, from 1 */
    LONG shown;   /* the page number in the status dialog */
    LONG drawing; /* 1 while the current page is printed, 0 while it is only laid out */
    LONG stop;    /* 1 once the page range is passed */
} PrintPageState;

void PrintPost(HAB hab, HWND client, PrintOptions *options);
void PrintArticle(HAB hab, const char *groupKey, ULONG number, PrintOptions *options);

HDC OpenPrinterDC(HAB hab, const char *docName, ULONG queue);
/* The PS (PU_LOMETRIC, associated) and the page rectangle inside the current form's printable
 * area with 10 mm margins; 0 when the printer has no form. */
HPS CreatePrinterPS(HAB hab, HDC hdc, PRECTL page);
LONG PrinterStartDoc(HDC hdc, const char *docName);
LONG PrinterEndDoc(HDC hdc);
LONG PrinterNewFrame(HDC hdc);
/* Selects the print font in the PS; its metrics to fm and the first text position to pos. */
void SetupPrintFont(HPS hps, const RECTL *page, FONTMETRICS *fm, POINTL *pos);
/* Prints up to count characters of one line within rect, lowering pos per printed piece; how
 * many it printed (fewer than count when the page is full). Always at least one character
 * while the page has room, even when no character fits the width. */
LONG PrintWrapped(HPS hps, POINTL *pos, LONG count, const char *text, const RECTL *rect, LONG drawing);
void PrintNextPage(HDC hdc, const RECTL *rect, POINTL *pos, const PrintOptions *options, PrintPageState *st,
                   const FONTMETRICS *fm);
void PrintLabelledText(HPS hps, HDC hdc, const char *label, const char *text, const RECTL *rect, POINTL *pos,
                       PrintPageState *st, const FONTMETRICS *fm, const PrintOptions *options);
/* Prints one line (no line feed) with page breaks as needed; an empty line lowers the position. */
void PrintLine(HPS hps, HDC hdc, const char *line, LONG length, const RECTL *rect, POINTL *pos, PrintPageState *st,
               const FONTMETRICS *fm, const PrintOptions *options);
LONG QueryTextWidth(HPS hps, const char *text);
/* Writes a status text of the print status dialog ("Page %d" and the like). */
void SetPrintStatus(ULONG id, const char *text);

#ifdef __cplusplus
}
#endif

#endif
