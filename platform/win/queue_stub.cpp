// Message-queue query until the window system's queues exist: no thread has a queue yet.
#include <pm/win.h>

extern "C" BOOL WinQueryQueueInfo(HMQ, PMQINFO, ULONG) { return FALSE; }
