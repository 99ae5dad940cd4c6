/* Direct manipulation (drag and drop) of our OS/2 stand-in, within the process: drag
 * information and items, string handles, the modal drag (DrgDrag), the DM_ messages a target
 * and a source exchange, the rendering conversation with its transfer records, and file drops
 * from the desktop delivered as DRM_OS2FILE items. Item ids and target information are
 * pointer-sized (sources keep a record's address there). */
#ifndef PM_DRG_H
#define PM_DRG_H

#include "gpi.h"
#include "win.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef LHANDLE HSTR;

/* Two 16-bit halves of a result (DM_DRAGOVER's answer). */
#ifndef MRFROM2SHORT
#define MRFROM2SHORT(s1, s2) ((MRESULT)(uintptr_t)(((ULONG)(USHORT)(s1)) | ((ULONG)(USHORT)(s2) << 16)))
#endif
#ifndef SHORT2FROMMR
#define SHORT2FROMMR(mr) ((USHORT)((uintptr_t)(mr) >> 16))
#endif

/* Messages. */
#define DM_DISCARDOBJECT 0x031f
#define DM_PRINTOBJECT 0x0320
#define DM_DRAGOVERNOTIFY 0x0321
#define DM_RENDERFILE 0x0322
#define DM_FILERENDERED 0x0323
#define DM_DRAGERROR 0x0324
#define DM_EMPHASIZETARGET 0x0325
#define DM_DRAGFILECOMPLETE 0x0326
#define DM_RENDERPREPARE 0x0327   /* to the source: mp1 = PDRAGTRANSFER; TRUE when ready */
#define DM_RENDERCOMPLETE 0x0328  /* to the target: mp1 = PDRAGTRANSFER, mp2 = DMFL_RENDER* */
#define DM_RENDER 0x0329          /* to the source: mp1 = PDRAGTRANSFER; TRUE when it will render */
#define DM_PRINT 0x032a
#define DM_ENDCONVERSATION 0x032b /* to the source: mp1 = the item's id, mp2 = DMFL_TARGET* */
#define DM_DROPHELP 0x032c        /* to the target (F1 during a drag): mp1 = PDRAGINFO */
#define DM_DRAGLEAVE 0x032d       /* to the target: mp1 = PDRAGINFO */
#define DM_DRAGOVER 0x032e        /* to the target: mp1 = PDRAGINFO, mp2 = (x, y) desktop; answer (DOR_, DO_) */
#define DM_DROP 0x032f            /* to the target: mp1 = PDRAGINFO */

/* DM_DRAGOVER answers: MRFROM2SHORT(DOR_*, DO_*). */
#define DOR_NODROP 0x0000
#define DOR_DROP 0x0001
#define DOR_NODROPOP 0x0002
#define DOR_NEVERDROP 0x0003

/* Operations. */
#define DO_COPYABLE 0x0001
#define DO_MOVEABLE 0x0002
#define DO_LINKABLE 0x0004
#define DO_CREATEABLE 0x0008
#define DO_COPY 0x0010
#define DO_LINK 0x0018
#define DO_MOVE 0x0020
#define DO_CREATE 0x0040
#define DO_DEFAULT 0xbffe
#define DO_UNKNOWN 0xbfff

/* DRAGITEM fsControl. */
#define DC_OPEN 0x0001
#define DC_REF 0x0002
#define DC_GROUP 0x0004
#define DC_CONTAINER 0x0008
#define DC_PREPARE 0x0010
#define DC_REMOVEABLEMEDIA 0x0020

/* DRAGTRANSFER fsReply and DM_RENDERCOMPLETE / DM_ENDCONVERSATION flags. */
#define DMFL_TARGETSUCCESSFUL 0x0001
#define DMFL_TARGETFAIL 0x0002
#define DMFL_NATIVERENDER 0x0004
#define DMFL_RENDERRETRY 0x0008
#define DMFL_RENDEROK 0x0010
#define DMFL_RENDERFAIL 0x0020

/* DRAGIMAGE fl. */
#define DRG_ICON 0x0001
#define DRG_BITMAP 0x0002
#define DRG_POLYGON 0x0004
#define DRG_STRETCH 0x0008
#define DRG_TRANSPARENT 0x0010
#define DRG_CLOSED 0x0020

/* The system's end-drag key for vkTerminate: the button the drag started with ends it. */
#define VK_ENDDRAG 0x0038

/* Rendering mechanisms and formats the system knows. */
#define DRM_OS2FILE "DRM_OS2FILE"
#define DRM_PRINT "DRM_PRINT"
#define DRM_DISCARD "DRM_DISCARD"
#define DRF_TEXT "DRF_TEXT"
#define DRF_UNKNOWN "DRF_UNKNOWN"
#define DRT_TEXT "Plain Text"
#define DRT_UNKNOWN "Unknown"

typedef struct _DRAGITEM {
    HWND hwndItem;        /* the source window that renders the item */
    ULONG_PTR ulItemID;   /* the source's own id (a record's address, for instance) */
    HSTR hstrType;        /* "Plain Text,Unknown"... */
    HSTR hstrRMF;         /* "<DRM_OS2FILE,DRF_TEXT>,(DRM_A,DRM_B)X(DRF_C)" */
    HSTR hstrContainerName; /* a directory, ending in '/', for DRM_OS2FILE */
    HSTR hstrSourceName;
    HSTR hstrTargetName;
    SHORT cxOffset;
    SHORT cyOffset;
    USHORT fsControl;
    USHORT fsSupportedOps;
} DRAGITEM, *PDRAGITEM;

typedef struct _DRAGINFO {
    ULONG cbDraginfo;
    USHORT cbDragitem;
    USHORT usOperation; /* DO_DEFAULT or what the keys ask for (Ctrl copy, Shift move, both link) */
    HWND hwndSource;
    SHORT xDrop;        /* the pointer, desktop coordinates */
    SHORT yDrop;
    USHORT cditem;
    USHORT usReserved;
} DRAGINFO, *PDRAGINFO;

typedef struct _DRAGIMAGE {
    USHORT cb;
    USHORT cptl;
    LHANDLE hImage;     /* an HPOINTER (DRG_ICON) or HBITMAP (DRG_BITMAP) */
    SIZEL sizlStretch;
    ULONG fl;
    SHORT cxOffset;
    SHORT cyOffset;
} DRAGIMAGE, *PDRAGIMAGE;

typedef struct _DRAGTRANSFER {
    ULONG cb;
    HWND hwndClient;      /* the target */
    PDRAGITEM pditem;
    HSTR hstrSelectedRMF; /* "<mechanism,format>" the target chose */
    HSTR hstrRenderToName;
    ULONG_PTR ulTargetInfo;
    USHORT usOperation;
    USHORT fsReply;
} DRAGTRANSFER, *PDRAGTRANSFER;

/* Drag information: one block with cditem items; the source frees it after DrgDrag, a target
 * that accessed it frees it too (the block goes when both have). */
PDRAGINFO DrgAllocDraginfo(ULONG cditem);
BOOL DrgFreeDraginfo(PDRAGINFO pdinfo);
BOOL DrgAccessDraginfo(PDRAGINFO pdinfo);
PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG i);
ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo);
BOOL DrgSetDragitem(PDRAGINFO pdinfo, PDRAGITEM pditem, ULONG cbBuffer, ULONG iItem);
BOOL DrgQueryDragitem(PDRAGINFO pdinfo, ULONG cbBuffer, PDRAGITEM pditem, ULONG iItem);
BOOL DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo);

/* String handles: equal strings share a handle, counted; 0 is "no string". */
HSTR DrgAddStrHandle(PCSZ psz);
BOOL DrgDeleteStrHandle(HSTR hstr);
/* Copies the string (cbBuffer with the zero) and returns its length; 0 for a bad handle. */
ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pBuffer);
ULONG DrgQueryStrNameLen(HSTR hstr);

/* The type and rendering strings of an item. A null mechanism or format matches any. */
BOOL DrgVerifyType(PDRAGITEM pditem, PCSZ pszType);
BOOL DrgVerifyTrueType(PDRAGITEM pditem, PCSZ pszType);
BOOL DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt);
BOOL DrgVerifyNativeRMF(PDRAGITEM pditem, PCSZ pszRMF);

/* The modal drag: the pointer follows, every move asks the window under it with DM_DRAGOVER
 * (DM_DRAGLEAVE when it leaves), and releasing the button that ends the drag (vkTerminate:
 * VK_BUTTON1..3 or VK_ENDDRAG) over a window that answered DOR_DROP sends it DM_DROP. Esc
 * cancels, F1 sends DM_DROPHELP and cancels. Messages sent to the thread are handled
 * throughout. Returns the window dropped on, 0 when nothing was dropped. */
HWND DrgDrag(HWND hwndSource, PDRAGINFO pdinfo, PDRAGIMAGE pdimg, ULONG cdimg, LONG vkTerminate, PVOID pRsvd);
/* TRUE while a drag runs (on any thread). */
BOOL DrgQueryDragStatus(void);

/* A PS for drawing target emphasis during a drag. */
HPS DrgGetPS(HWND hwnd);
BOOL DrgReleasePS(HPS hps);

/* The rendering conversation. */
PDRAGTRANSFER DrgAllocDragtransfer(ULONG cdxfer);
BOOL DrgFreeDragtransfer(PDRAGTRANSFER pdxfer);
/* Sends (posts) msg with a transfer record as mp1, giving the receiver access to it. */
MRESULT DrgSendTransferMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL DrgPostTransferMsg(HWND hwnd, ULONG msg, PDRAGTRANSFER pdxfer, ULONG fl, ULONG ulReserved, BOOL fRetry);

/* Our addition for display backends: files dropped from the desktop at (x, y) (desktop
 * coordinates). The window there gets DM_DRAGOVER and, when it answers DOR_DROP, DM_DROP with one
 * item per file: type "Plain Text", "<DRM_OS2FILE,DRF_TEXT>", the container (the directory,
 * ending in '/') and the file name as source name; the names are in the process code page.
 * Returns the window dropped on, 0 when nobody took the files. */
HWND PmDropFiles(LONG x, LONG y, ULONG cFiles, PCSZ const *apszContainers, PCSZ const *apszNames);

#ifdef __cplusplus
}
#endif

#endif
