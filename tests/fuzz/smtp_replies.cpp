// Fuzz target: the mail server's replies as the mail dialogue reads them off the connection: the
// greeting and the answer to HELO (replies of several lines, where the last line counts), then
// the replies to MAIL FROM, each RCPT TO, DATA and the end of the message. The mail has three
// recipients; the input is all the server sends.
#include <cstring>
#include <fstream>

#include "netfeed.h"
#include "pcsmgr/pcsmgr.h"
#include "smtp/smtp.h"
#include "storesetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1000000)
        return 0;
    fuzz::Store store;
    std::memset(Servers, 0, sizeof Servers);
    Servers[MAIL_SERVER_SLOT].flags = SERVER_DEFINED;
    std::memset(ServerOnline, 0, sizeof ServerOnline);
    InitPcsMgr();
    ProcessMgrCreate();
    std::ofstream("POSTQ/0000002a.PQ", std::ios::binary) << "Subject: a mail\r\n\r\n.a dotted line\r\nthe end\r\n";
    PostQueueEntry e{};
    std::strcpy(e.file, "0000002a.PQ");
    std::strcpy(e.sender, "me@quillet.test");
    std::strcpy(e.recipients[0], "you@quillet.test");
    std::strcpy(e.recipients[1], "him@quillet.test");
    std::strcpy(e.recipients[2], "her@quillet.test");
    e.count = 3;
    BYTE param[MAIL_TASK_SIZE];
    BuildMailTaskParams(&e, -1, param);
    {
        fuzz::ServerFeed feed(data, size);
        SmtpSession s;
        if (!SmtpSessionInit(&s))
            std::abort();
        s.net.socket = feed.Client();
        s.net.timeoutSeconds = 5;
        if (SmtpHello(&s) && SmtpStartMail(&s, param))
            SmtpRunTask(&s);
        SmtpSessionClose(&s);
    }
    ProcessMgrDestroy();
    return 0;
}
