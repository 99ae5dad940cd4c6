/* The socket library's error numbers, in the 100xx numbering the system's code tests (10035 for a
 * blocking operation, 10061 for a refused connection). sock_errno gives the calling thread's last
 * socket error; the socket calls set it from the Linux error. */
#ifndef PM_SOCK_H
#define PM_SOCK_H

#include "os2def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SOCEBASEERR 10000
#define SOCEWOULDBLOCK 10035
#define SOCEINPROGRESS 10036
#define SOCECONNREFUSED 10061
#define SOCETIMEDOUT 10060
#define SOCECONNRESET 10054

/* The calling thread's last socket error (0 when none). */
int sock_errno(void);
/* Records a Linux error number as the thread's socket error, mapped into the 100xx numbering;
 * returns the mapped number. */
int sock_set_errno(int linuxErrno);

#ifdef __cplusplus
}
#endif

#endif
