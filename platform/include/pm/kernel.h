/* Kernel services of our OS/2 stand-in: threads and priorities, mutex, event and mux-wait
 * semaphores, sleep and clocks, memory objects, named-pipe clients, program start and
 * exception-handler registration. Return codes are the OS/2 numbers in os2def.h. */
#ifndef PM_KERNEL_H
#define PM_KERNEL_H

#include "os2def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Further OS/2 return codes the kernel services give. */
#define ERROR_BAD_FORMAT 11
#define ERROR_OPEN_FAILED 110
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_NAME 123
#define ERROR_WAIT_NO_CHILDREN 128
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_NO_DATA 232
#define ERROR_INVALID_ADDRESS 487

/* ---- Threads ---------------------------------------------------------------------------- */

typedef void (*PFNTHREAD)(void *arg);

#define CREATE_READY 0
#define CREATE_SUSPENDED 1

/* Stack size every thread of the system gets. The original gave 128000 bytes to 32-bit code;
 * 64-bit code (and the sanitizer builds) need more, so the request is rounded up to this. */
#define THREAD_STACK_SIZE (1024u * 1024u)

/* Starts a thread with at least cbStack bytes of stack (never less than THREAD_STACK_SIZE).
 * With CREATE_SUSPENDED it runs only once DosResumeThread lets it, so that its priority can be
 * set before it does anything. */
APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, void *arg, ULONG flags, ULONG cbStack);
/* Lets a thread created suspended run. ERROR_NOT_FROZEN when it is not waiting to start,
 * ERROR_INVALID_THREADID for an id that is no running thread of ours. */
#define ERROR_NOT_FROZEN 90
APIRET DosResumeThread(TID tid);

#define DCWW_WAIT 0
#define DCWW_NOWAIT 1
/* Waits for (joins) the thread *ptid; 0 in *ptid is not supported. ERROR_INVALID_HANDLE for an
 * unknown id, ERROR_THREAD_NOT_TERMINATED (294) with DCWW_NOWAIT while it still runs. */
#define ERROR_THREAD_NOT_TERMINATED 294
#define ERROR_INVALID_THREADID 309
APIRET DosWaitThread(PTID ptid, ULONG option);

#define PRTYS_PROCESS 0
#define PRTYS_PROCESSTREE 1
#define PRTYS_THREAD 2
#define PRTYC_NOCHANGE 0
#define PRTYC_IDLETIME 1
#define PRTYC_REGULAR 2
#define PRTYC_TIMECRITICAL 3
#define PRTYC_FOREGROUNDSERVER 4
#define PRTYD_MINIMUM (-31)
#define PRTYD_MAXIMUM 31
/* Sets a thread's priority class and delta (scope PRTYS_THREAD; id 0 = the calling thread).
 * The idle-time class maps to the lowest scheduling Linux offers (SCHED_IDLE). */
APIRET DosSetPriority(ULONG scope, ULONG ulClass, LONG delta, ULONG id);
/* Our addition: the class and delta last set for a thread of this process (id 0 = caller). */
APIRET DosQueryThreadPriority(TID tid, PULONG pClass, PLONG pDelta);

typedef struct _TIB2 {
    ULONG tib2_ultid;
    ULONG tib2_ulpri; /* class in the high byte of the low word, delta in the low byte */
} TIB2, *PTIB2;
typedef struct _TIB {
    PVOID tib_pexchain;
    PVOID tib_pstack;
    PVOID tib_pstacklimit;
    PTIB2 tib_ptib2;
    ULONG tib_version;
    ULONG tib_ordinal;
} TIB, *PTIB;
typedef struct _PIB {
    ULONG pib_ulpid;
    ULONG pib_ulppid;
    ULONG pib_hmte;
    PCHAR pib_pchcmd;
    PCHAR pib_pchenv;
    ULONG pib_flstatus;
    ULONG pib_ultype;
} PIB, *PPIB;
/* The calling thread's and process's information blocks (valid for the thread's life). */
APIRET DosGetInfoBlocks(PTIB *pptib, PPIB *pppib);

APIRET DosSleep(ULONG msec);

typedef struct _QWORD {
    ULONG ulLo;
    ULONG ulHi;
} QWORD, *PQWORD;
APIRET DosTmrQueryFreq(PULONG pulFreq);
APIRET DosTmrQueryTime(PQWORD pqwTime);

/* The system version: we report 20.45, a system with the current window look. */
#define QSV_VERSION_MAJOR 11
#define QSV_VERSION_MINOR 12
#define QSV_MS_COUNT 14
#define QSV_TIME_LOW 15
#define QSV_TIME_HIGH 16
#define QSV_TOTPHYSMEM 17
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);

/* The process code page. Linux has none: it is a setting (environment QUILLET_CODEPAGE, read
 * once at the first query; default 1208, UTF-8) that DosSetProcessCp changes for the rest of the
 * run. */
APIRET DosQueryCp(ULONG cb, PULONG arCP, PULONG pcCP);
APIRET DosSetProcessCp(ULONG cp);

/* ---- Semaphores ------------------------------------------------------------------------- */

#define SEM_IMMEDIATE_RETURN 0UL
#define SEM_INDEFINITE_WAIT 0xFFFFFFFFUL
#define DC_SEM_SHARED 0x01
#define DCMW_WAIT_ANY 0x02
#define DCMW_WAIT_ALL 0x04

APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL32 fState);
APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
APIRET DosReleaseMutexSem(HMTX hmtx);
APIRET DosQueryMutexSem(HMTX hmtx, PPID ppid, PTID ptid, PULONG pulCount);
APIRET DosCloseMutexSem(HMTX hmtx);
/* Not in PM: a check for debug builds against a deadlock no test may meet by luck. A mutex
 * marked "no send" is one that a thread handling sent messages (a window's thread) may take;
 * while a thread holds such a mutex, a message it sends to another thread's window, and a modal
 * loop it runs (a dialog, a message box), end the program with a report in debug builds (not
 * with NDEBUG). Mark a mutex before anyone takes it. DosQueryNoSendMutex gives the first marked
 * mutex the calling thread holds, 0 when none. */
APIRET DosSetMutexSemNoSend(HMTX hmtx, BOOL32 fNoSend);
HMTX DosQueryNoSendMutex(void);
/* Reports the calling thread's breach of that rule (what: the send or loop, msg its message)
 * and ends the program, in debug builds when it holds a marked mutex; otherwise nothing. */
void DosCheckNoSendMutex(const char *what, ULONG msg);

APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState);
APIRET DosPostEventSem(HEV hev);
APIRET DosResetEventSem(HEV hev, PULONG pulPostCt);
APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);
APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt);
APIRET DosCloseEventSem(HEV hev);

typedef LHANDLE HSEM;
typedef struct _SEMRECORD {
    HSEM hsemCur;
    ULONG ulUser;
} SEMRECORD, *PSEMRECORD;
APIRET DosCreateMuxWaitSem(PCSZ pszName, PHMUX phmux, ULONG cSemRec, PSEMRECORD pSemRec, ULONG flAttr);
APIRET DosWaitMuxWaitSem(HMUX hmux, ULONG ulTimeout, PULONG pulUser);
APIRET DosCloseMuxWaitSem(HMUX hmux);

/* ---- Memory objects --------------------------------------------------------------------- */

#define PAG_READ 0x0001
#define PAG_WRITE 0x0002
#define PAG_EXECUTE 0x0004
#define PAG_GUARD 0x0008
#define PAG_COMMIT 0x0010
#define PAG_DECOMMIT 0x0020
#define OBJ_TILE 0x0040
#define PAG_DEFAULT 0x0400
#define PAG_SHARED 0x2000
#define PAG_FREE 0x4000
#define PAG_BASE 0x10000

APIRET DosAllocMem(PVOID *ppb, ULONG cb, ULONG flag);
APIRET DosFreeMem(PVOID pb);
/* Commits (PAG_COMMIT) or decommits (PAG_DECOMMIT) pages of a block from DosAllocMem. */
APIRET DosSetMem(PVOID pb, ULONG cb, ULONG flag);
/* State of the pages from pb on: *pcb is shortened to the run of pages with equal state and
 * *pFlag gets PAG_FREE, or PAG_COMMIT with PAG_READ/PAG_WRITE, or the attributes of reserved
 * pages. Works for any address of the process (not only DosAllocMem blocks). */
APIRET DosQueryMem(PVOID pb, PULONG pcb, PULONG pFlag);

/* ---- Files and named pipes -------------------------------------------------------------- */

#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010
#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYWRITE 0x0020
#define OPEN_SHARE_DENYREAD 0x0030
#define OPEN_SHARE_DENYNONE 0x0040
#define OPEN_FLAGS_FAIL_ON_ERROR 0x2000
#define FILE_NORMAL 0x0000
#define FILE_EXISTED 1
#define FILE_CREATED 2
#define FILE_TRUNCATED 3

/* Opens a file, or, for a name "\PIPE\name", connects to the local pipe of that name (a
 * Unix-domain socket under the runtime directory, see DosPipePath). A pipe that exists but
 * accepts no connection reports ERROR_PIPE_BUSY; a missing one ERROR_FILE_NOT_FOUND. */
APIRET DosOpen(PCSZ pszName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttr,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2);
/* Handles 0, 1 and 2 are the standard input, output and error (DosClose leaves them open).
 * A pipe in NP_NOWAIT mode with nothing to read gives ERROR_NO_DATA; a write to a pipe whose
 * server has gone gives ERROR_BROKEN_PIPE (never a signal). */
APIRET DosRead(HFILE hf, PVOID pBuf, ULONG cb, PULONG pcbActual);
APIRET DosWrite(HFILE hf, const void *pBuf, ULONG cb, PULONG pcbActual);
APIRET DosClose(HFILE hf);
/* Waits up to ulTimeout ms for a server to listen on the named pipe, without connecting (the
 * server sees no connection). ERROR_TIMEOUT (not ERROR_SEM_TIMEOUT) when it stays busy,
 * ERROR_FILE_NOT_FOUND when it never appeared. */
APIRET DosWaitNPipe(PCSZ pszName, ULONG ulTimeout);
#define NP_NOWAIT 0x8000
#define NP_WAIT 0x0000
#define NP_READMODE_BYTE 0x0000
#define NP_READMODE_MESSAGE 0x0100
/* Our pipes are byte streams: NP_READMODE_MESSAGE is refused (ERROR_INVALID_PARAMETER). */
APIRET DosSetNPHState(HPIPE hp, ULONG state);
/* Our addition: the socket path that stands for "\PIPE\name" (runtime directory: the
 * environment QUILLET_RUNTIME_DIR, else $XDG_RUNTIME_DIR/quillet, else /tmp/quillet-UID). */
APIRET DosPipePath(PCSZ pszName, PSZ pszPath, ULONG cbPath);

/* ---- Programs --------------------------------------------------------------------------- */

#define EXEC_SYNC 0
#define EXEC_ASYNC 1
typedef struct _RESULTCODES {
    ULONG codeTerminate; /* 0 normal exit, 1 killed by a signal */
    ULONG codeResult;    /* exit status, or the signal number */
} RESULTCODES, *PRESULTCODES;
/* Our argument-vector form of program execution: argv[0] is the program (looked up on PATH
 * when it holds no '/'), argv ends with a null pointer; no shell is involved. EXEC_SYNC waits
 * and fills *pres; EXEC_ASYNC returns at once with the child's id in pres->codeTerminate.
 * ERROR_FILE_NOT_FOUND when the program cannot be started. */
APIRET DosExecProgram(ULONG execFlag, const char *const argv[], PRESULTCODES pres);
/* Waits for a child started with EXEC_ASYNC. */
APIRET DosWaitChildProcess(PID pid, PRESULTCODES pres);

/* ---- Exceptions ------------------------------------------------------------------------- */

#define XCPT_CONTINUE_SEARCH 0x00000000UL
#define XCPT_CONTINUE_EXECUTION 0xFFFFFFFFUL
#define XCPT_ACCESS_VIOLATION 0xC0000005UL
#define XCPT_READ_ACCESS 0x00000001UL
#define XCPT_WRITE_ACCESS 0x00000002UL
#define XCPT_DATA_UNKNOWN 0xFFFFFFFFUL
#define EXCEPTION_MAXIMUM_PARAMETERS 4

typedef struct _EXCEPTIONREPORTRECORD {
    ULONG ExceptionNum;
    ULONG fHandlerFlags;
    struct _EXCEPTIONREPORTRECORD *NestedExceptionReportRecord;
    PVOID ExceptionAddress;
    ULONG cParameters;
    ULONG_PTR ExceptionInfo[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTIONREPORTRECORD, *PEXCEPTIONREPORTRECORD;
typedef struct _CONTEXTRECORD {
    ULONG ContextFlags;
} CONTEXTRECORD, *PCONTEXTRECORD;
struct _EXCEPTIONREGISTRATIONRECORD;
typedef ULONG (*ERR)(PEXCEPTIONREPORTRECORD, struct _EXCEPTIONREGISTRATIONRECORD *, PCONTEXTRECORD, PVOID);
typedef struct _EXCEPTIONREGISTRATIONRECORD {
    struct _EXCEPTIONREGISTRATIONRECORD *prev_structure;
    ERR ExceptionHandler;
} EXCEPTIONREGISTRATIONRECORD, *PEXCEPTIONREGISTRATIONRECORD;
/* Registration is kept per thread so callers read as they did; Linux delivers no exceptions
 * through it, so a registered handler is never called by the system. */
APIRET DosSetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD preg);
APIRET DosUnsetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD preg);

#ifdef __cplusplus
}
#endif

#endif
