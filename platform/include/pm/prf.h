/* Profile (INI file) services of our OS/2 stand-in. The file format is our own: a checked
 * binary file, replaced atomically on every write and readable only by its owner, because it
 * holds server passwords. A damaged file is reported, never silently replaced. */
#ifndef PM_PRF_H
#define PM_PRF_H

#include "os2def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Errors kept per thread for PrfQueryLastError (our addition; PM reports them through
 * WinGetLastError). */
#define PRFERR_NONE 0
#define PRFERR_OPEN_FAILED 1    /* the file could not be read or created */
#define PRFERR_DAMAGED 2        /* the file exists but is not a valid profile */
#define PRFERR_NOT_FOUND 3      /* application or key missing */
#define PRFERR_WRITE_FAILED 4   /* the new file could not be written */
#define PRFERR_INVALID_HANDLE 5
#define PRFERR_INVALID_PARM 6

HINI PrfOpenProfile(HAB hab, PCSZ pszFileName);
BOOL PrfCloseProfile(HINI hini);
BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen);
/* Copies at most *pulBufLen bytes of the value; a shorter stored value fills only a prefix of
 * the buffer. *pulBufLen gets the bytes copied. FALSE when the key is missing. */
BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufLen);
/* Stores a value; a null pData deletes the key, a null key with null data the application. */
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData, ULONG cchDataLen);
/* Copies a string value (zero-terminated, cut to cchBufferMax) or the default; returns the
 * bytes written including the terminating zero. */
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax);
BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);
LONG PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault);
ULONG PrfQueryLastError(void);

#ifdef __cplusplus
}
#endif

#endif
