/* Printing: the spooler's queue list (the CUPS destinations, the default one first, and our own
 * "save as PDF" queue), queued printer device contexts with their escapes, the printer's forms
 * and the job-properties dialog. A queued device context draws its pages with cairo into a PDF
 * that ENDDOC hands to the destination. Units of a printer DC: one pel is 0.1 mm. */
#ifndef PM_SPL_H
#define PM_SPL_H

#include <pm/gpi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Queue list ---------------------------------------------------------------------------- */

#define PRQ3_TYPE_RAW 0x0001
#define PRQ3_TYPE_BYPASS 0x0002
#define PRQ3_TYPE_APPDEFAULT 0x0004

typedef struct _DRIVDATA {
    LONG cb;            /* the whole record, abGeneralData included */
    LONG lVersion;
    CHAR szDeviceName[32];
    CHAR abGeneralData[1]; /* our job options: "copies=N\nmedia=NAME\nsides=NAME\n" */
} DRIVDATA, *PDRIVDATA;

typedef struct _PRQINFO3 {
    PSZ pszName;         /* the destination's name (what DevOpenDC's logical address names) */
    USHORT uPriority;
    USHORT uStartTime;
    USHORT uUntilTime;
    USHORT fsType;       /* PRQ3_TYPE_* */
    PSZ pszSepFile;
    PSZ pszPrProc;       /* queue processor */
    PSZ pszParms;
    PSZ pszComment;      /* what the user sees as the printer's name */
    USHORT fsStatus;
    USHORT cJobs;
    PSZ pszPrinters;
    PSZ pszDriverName;   /* "DRIVER.Device" */
    PDRIVDATA pDriverData;
} PRQINFO3, *PPRQINFO3;

#define NERR_QNotFound 2150
#define ERROR_MORE_DATA_SPL 234

/* Level 3 only. With cbBuf too small (0 to ask) the answer is ERROR_MORE_DATA (234) and
 * *pcbNeeded the size; the records come first in the buffer, their strings and driver data
 * after them. */
ULONG SplEnumQueue(PCSZ pszComputerName, ULONG ulLevel, PVOID pBuf, ULONG cbBuf, PULONG pcReturned,
                   PULONG pcTotal, PULONG pcbNeeded, PVOID pReserved);
/* Why the system's printers are missing from the queue list (the printing library could not be
 * loaded), or null when they are not; asked after SplEnumQueue. The text stays valid until the
 * calling thread asks again. */
PCSZ SplQuerySpoolerProblem(void);

/* ---- Escapes ------------------------------------------------------------------------------ */

#define DEVESC_ERROR (-1L)
#define DEVESC_NOTIMPLEMENTED 0L
#define DEV_OK 1L
#define DEVESC_STARTDOC 8150L
#define DEVESC_ENDDOC 8151L
#define DEVESC_ABORTDOC 8153L
#define DEVESC_NEWFRAME 16300L

/* STARTDOC: in = the document name. NEWFRAME: ends the page, starts the next. ENDDOC: out gets
 * the 2-byte job id (*pcbOutCount >= 2). ABORTDOC: drops the document. */
LONG DevEscape(HDC hdc, LONG lCode, LONG lInCount, PBYTE pbInData, PLONG plOutCount, PBYTE pbOutData);

/* ---- Forms -------------------------------------------------------------------------------- */

#define HCAPS_CURRENT 1L
#define HCAPS_SELECTABLE 2L

typedef struct _HCINFO {
    CHAR szFormname[32];
    LONG cx, cy;                      /* millimetres */
    LONG xLeftClip, yBottomClip;      /* the printable area, millimetres from the lower left */
    LONG xRightClip, yTopClip;
    LONG xPels, yPels;                /* the printable area in pels */
    LONG flAttributes;                /* HCAPS_* */
} HCINFO, *PHCINFO;

/* lCount 0: the number of forms. Otherwise fills up to lCount forms from lStartForm on and
 * returns how many; DQHC_ERROR on a bad DC. */
#define DQHC_ERROR (-1L)
LONG DevQueryHardcopyCaps(HDC hdc, LONG lStartForm, LONG lForms, PHCINFO phciHcInfo);

/* ---- Job properties ------------------------------------------------------------------------ */

#define DPDM_POSTJOBPROP 0L
#define DPDM_CHANGEPROP 1L
#define DPDM_QUERYJOBPROP 2L

#define DPDM_ERROR (-1L)
#define DPDM_NONE 0L

/* With pDrivData null: the size driver data needs. Otherwise DPDM_POSTJOBPROP runs the job
 * properties dialog for the printer (copies, media, sides as the destination offers them) and
 * writes the choice into pDrivData (DEV_OK), DPDM_NONE when the user cancelled; pDrivData->cb
 * must hold the size. pszDeviceName and pszDriverName are the queue's; pszLogAddress is the
 * printer (destination) name. */
LONG DevPostDeviceModes(HAB hab, PDRIVDATA pDrivData, PCSZ pszDriverName, PCSZ pszDeviceName,
                        PCSZ pszLogAddress, ULONG flOptions);

/* The job-properties dialog's id (the scripted user's key) and its controls. */
#define DID_JOBPROP_DIALOG 330
#define DID_JOBPROP_COPIES 331
#define DID_JOBPROP_MEDIA 332
#define DID_JOBPROP_SIDES 333

#ifdef __cplusplus
}
#endif

#endif
