/* Basic types of our OS/2 stand-in, in Presentation Manager's vocabulary.
 * Widths follow the 32-bit originals (ULONG is 32 bits) so that records that embed them keep
 * their stored sizes; MPARAM, MRESULT and PVOID are pointer-sized. */
#ifndef PM_OS2DEF_H
#define PM_OS2DEF_H

#include <stddef.h>
#include <stdint.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "stored records are little-endian; this layer assumes a little-endian host"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Fixed-width types are used because a C long is 64 bits on 64-bit Linux, which would widen each
   record built from ULONG or LONG. */
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef char CHAR;
/* A 32-bit integer, not the C++ bool: a value such as 2 counts as true in an if but does not equal
   TRUE. */
typedef uint32_t BOOL;
typedef uint32_t BOOL32;
typedef void VOID;
typedef void *PVOID;
typedef char *PSZ;
typedef const char *PCSZ;
typedef CHAR *PCH;
typedef CHAR *PCHAR;
typedef UCHAR *PUCHAR;
typedef BYTE *PBYTE;
typedef ULONG *PULONG;
typedef LONG *PLONG;
typedef USHORT *PUSHORT;
typedef BOOL *PBOOL;
/* Despite the ULONG in its name this is as wide as a pointer; an address stored in a plain ULONG
   would lose its upper half on a 64-bit host. */
typedef uintptr_t ULONG_PTR;

typedef ULONG APIRET;
/* Handles are 32-bit numbers and cannot hold an address on a 64-bit host. The handle types below
   are aliases of this one, so the compiler does not notice when one kind is passed for another. */
typedef ULONG LHANDLE;
typedef LHANDLE HMTX, *PHMTX;
typedef LHANDLE HEV, *PHEV;
typedef LHANDLE HMUX, *PHMUX;
typedef LHANDLE HFILE, *PHFILE;
typedef LHANDLE HPIPE, *PHPIPE;
typedef ULONG TID, *PTID;
typedef ULONG PID, *PPID;

typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HWND, *PHWND;
typedef LHANDLE HPS;
typedef LHANDLE HINI;
typedef LHANDLE HBITMAP;
typedef LHANDLE HPOINTER;
typedef LHANDLE HMODULE;
typedef LHANDLE HSWITCH;

typedef void *MPARAM;
typedef void *MRESULT;

#define NULLHANDLE ((LHANDLE)0)
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(void *)(p))
/* Sign-extends, so -1 fills the whole pointer and LONGFROMMP gives -1 back. MPFROMSHORT
   zero-extends instead: -1 arrives as 0xffff, which LONGFROMMP reads as 65535. */
#define MPFROMLONG(l) ((MPARAM)(intptr_t)(LONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
/* The first value takes the low 16 bits, the second the next 16: (3, 2) becomes 0x00020003.
   Widening to ULONG before the shift keeps a high half of 0x8000 or more out of the sign bit of an
   int. */
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | ((ULONG)(USHORT)(s2) << 16)))
#define PVOIDFROMMP(mp) ((void *)(mp))
#define LONGFROMMP(mp) ((LONG)(intptr_t)(mp))
#define ULONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
/* The result is unsigned; a receiver expecting negative values, such as mouse coordinates, must
   cast it to SHORT. */
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define MRFROMP(p) ((MRESULT)(void *)(p))
#define MRFROMLONG(l) ((MRESULT)(intptr_t)(LONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define LONGFROMMR(mr) ((LONG)(intptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))
#define MAKEULONG(l, h) ((ULONG)(((USHORT)(l)) | ((ULONG)((USHORT)(h))) << 16))
#define LOUSHORT(l) ((USHORT)((ULONG)(l)))
#define HIUSHORT(l) ((USHORT)(((ULONG)(l) >> 16) & 0xffff))

typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL, *PPOINTL;

typedef struct _RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
} RECTL, *PRECTL;

/* Font attributes (56 bytes): stored inside the settings records, so the layout is fixed. */
#define FACESIZE 32
typedef struct _FATTRS {
    USHORT usRecordLength;
    USHORT fsSelection;
    LONG lMatch;
    CHAR szFacename[FACESIZE];
    USHORT idRegistry;
    USHORT usCodePage;
    LONG lMaxBaselineExt;
    LONG lAveCharWidth;
    USHORT fsType;
    USHORT fsFontUse;
} FATTRS, *PFATTRS;
#define FATTR_FONTUSE_NOMIX 0x0002
#define FATTR_FONTUSE_OUTLINE 0x0004
#define FATTR_FONTUSE_TRANSFORMABLE 0x0008

/* Return codes quoted by the system's code keep their OS/2 numbers. */
#define NO_ERROR 0
/* This list is not complete: res.h and spl.h define further codes, 1814 and 234, next to the calls
   that return them. */
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INTERRUPT 95
#define ERROR_TOO_MANY_SEMAPHORES 100
#define ERROR_SEM_OWNER_DIED 105
#define ERROR_BROKEN_PIPE 109
#define ERROR_PIPE_BUSY 231
#define ERROR_NOT_OWNER 288
#define ERROR_TOO_MANY_SEM_REQUESTS 291
#define ERROR_TOO_MANY_POSTS 298
#define ERROR_ALREADY_POSTED 299
#define ERROR_ALREADY_RESET 300
#define ERROR_SEM_BUSY 301
#define ERROR_TIMEOUT 640

#ifdef __cplusplus
}
#endif

#endif
