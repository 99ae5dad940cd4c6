/* The wrapped connection starters of ctrlpan_cpc_fakes.h. */
#include "support/ctrlpan_cpc_fakes.h"

CpcFakes &CpcFake()
{
    static CpcFakes fakes;
    return fakes;
}

void ResetCpcFakes()
{
    CpcFakes &f = CpcFake();
    std::lock_guard<std::mutex> g(f.lock);
    f.connections.clear();
    f.mailConnections = 0;
}

extern "C" {

// The real starter is not called: the row array and the third argument are dropped, and the
// returned 1 lets the caller go on as if the connection had been started.
ULONG __wrap_StartServerConnection(LONG server, struct _TreeItem **, LONG, LONG kind)
{
    std::lock_guard<std::mutex> g(CpcFake().lock);
    CpcFake().connections.emplace_back(server, kind);
    return 1;
}

ULONG __wrap_StartSmtpConnection(void)
{
    // The same lock guards both records.
    std::lock_guard<std::mutex> g(CpcFake().lock);
    CpcFake().mailConnections++;
    return 1;
}

}
