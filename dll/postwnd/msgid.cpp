/* The Message-ID generator. Random characters come from the kernel's generator, which is safe
 * on any thread and needs no seed, so IDs made in the same second still differ. */
#include "postwnd/msgid.h"

#include <netdb.h>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include "log/log.h"
#include "profile/settings.h"

// MakeMessageId joins the configured prefix, a random part and a host name into one ID, which it
// also logs. The random part is completed from the C++ library's random device when the kernel
// call gives too few bytes. The host is looked up anew for each ID, from the environment, then the
// system's canonical name, then a fixed name, so a slow name lookup holds up the caller.
void MakeMessageIdRandom(CHAR *out, int n)
{
    unsigned char raw[64];
    // At most 64 characters are made, and out needs room for one more, the NUL.
    if (n > (int)sizeof raw)
        n = (int)sizeof raw;
    size_t got = 0;
    while (got < (size_t)n) {
        ssize_t r = getrandom(raw + got, (size_t)n - got, 0);
        if (r <= 0)
            break;
        got += (size_t)r;
    }
    if (got < (size_t)n) {
        std::random_device device;
        for (size_t i = got; i < (size_t)n; i++)
            raw[i] = (unsigned char)device();
    }
    for (int i = 0; i < n; i++) {
        // A byte of 75 leaves 12, and 12 + 56 is 68, 'D'. The offsets step over 'A' and 'a', and
        // the remainders 60 to 62 all become 'd'.
        int r = raw[i] % 63;
        out[i] = r < 10 ? (CHAR)('0' + r) : r < 35 ? (CHAR)(r + 56) : r < 60 ? (CHAR)(r + 63) : 'd';
    }
    out[n] = 0;
}

static int IsHostName(const char *name)
{
    if (!name || !*name || strlen(name) > 253)
        return 0;
    for (const char *p = name; *p; p++)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '-' ||
              *p == '.'))
            return 0;
    return 1;
}

void GetMessageIdHost(CHAR *out, size_t size)
{
    const char *env = getenv("QLHOSTNAME");
    if (env && *env) {
        if (IsHostName(env)) {
            snprintf(out, size, "%s", env);
            return;
        }
        LogOut(LOG_ERROR, "[POSTWND] QLHOSTNAME \"%s\" is not a host name; not used", env);
    }
    char host[256] = "";
    if (gethostname(host, sizeof host) == 0) {
        host[sizeof host - 1] = 0;
        struct addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_flags = AI_CANONNAME;
        struct addrinfo *res = nullptr;
        int rc = getaddrinfo(host, nullptr, &hints, &res);
        // IsHostName also rejects null, so a lookup without a canonical name goes on to the
        // fallback. The name belongs to res and is copied before res is freed.
        if (rc == 0 && res && IsHostName(res->ai_canonname)) {
            snprintf(out, size, "%s", res->ai_canonname);
            freeaddrinfo(res);
            return;
        }
        if (res)
            freeaddrinfo(res);
        LogOut(LOG_ERROR, "[POSTWND] No canonical name for host \"%s\" (%s)", host, gai_strerror(rc));
    }
    snprintf(out, size, "%s", MESSAGE_ID_FALLBACK_HOST);
}

void MakeMessageId(CHAR *out, size_t size)
{
    CHAR random[MESSAGE_ID_RANDOM_CHARS + 1];
    MakeMessageIdRandom(random, MESSAGE_ID_RANDOM_CHARS);
    CHAR host[256];
    GetMessageIdHost(host, sizeof host);
    CHAR prefix[sizeof Globals.idPrefix];
    memcpy(prefix, Globals.idPrefix, sizeof prefix);
    prefix[sizeof prefix - 1] = 0;
    LogOut(LOG_DEBUG1, "[MESSAGE ID] %s %s %s", prefix, random, host);
    snprintf(out, size, "%s-ql2-%s@%s", prefix, random, host);
}
