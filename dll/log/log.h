/* The program's diagnostic channels: QUILLET.LOG (one line per call, filtered by the log
 * level), the header-access trace SEM.LOG, and the developer debug pipe "\PIPE\DBG". */
#ifndef QUILLET_LOG_H
#define QUILLET_LOG_H

#include <pm/os2def.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Level indices of LogOut. */
#define LOG_INFO 0
#define LOG_WARNING 1
#define LOG_ERROR 2
#define LOG_DEBUG1 3
#define LOG_DEBUG2 4

/* Log level byte: 0 nothing, 1 errors, 2 info/warnings/errors (the default), 3 everything. */
extern UCHAR LogLevel;
/* Header-access trace switch: while non-zero the lock table writes SEM.LOG lines. */
extern ULONG SemLogEnabled;
/* The size a log file grows to before it becomes "<name>.1" (the one before is replaced) and a
 * new file is begun; LOG_SIZE_LIMIT unless a test lowers it. */
#define LOG_SIZE_LIMIT (8UL * 1024 * 1024)
extern ULONG LogSizeLimit;

APIRET OpenLogSem(void);
void CloseLogSem(void);
int LogOut(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
int WriteSemLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
const char *FormatLogDate(const struct tm *when);

ULONG OpenDebugPipe(void);
void CloseDebugPipe(void);
int DisplayOut(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
