// Socket error numbers: Linux errors mapped to the 100xx numbering (10000 plus the classic
// socket library's number), kept per thread as the socket library kept them.
#include <pm/sock.h>

#include <cerrno>

namespace {

thread_local int t_sockErrno = 0;

struct Mapping {
    int linuxErrno;
    int sockErrno;
};

const Mapping kMappings[] = {
    {EPERM, 10001},          {ESRCH, 10003},         {EINTR, 10004},           {ENXIO, 10006},
    {EBADF, 10009},          {EACCES, 10013},        {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},         {EPIPE, 10032},         {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},
    {EALREADY, 10037},       {ENOTSOCK, 10038},      {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},     {ENOPROTOOPT, 10042},   {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},     {EPFNOSUPPORT, 10046},  {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},  {ENETDOWN, 10050},      {ENETUNREACH, 10051},     {ENETRESET, 10052},
    {ECONNABORTED, 10053},   {ECONNRESET, 10054},    {ENOBUFS, 10055},         {EISCONN, 10056},
    {ENOTCONN, 10057},       {ESHUTDOWN, 10058},     {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},   {ELOOP, 10062},         {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},   {ENOTEMPTY, 10066},
};

} // namespace

extern "C" int sock_errno(void) { return t_sockErrno; }

extern "C" int sock_set_errno(int linuxErrno) {
    int mapped = linuxErrno ? 10100 : 0; // an error the socket library had no number for
    for (const Mapping &m : kMappings)
        if (m.linuxErrno == linuxErrno) mapped = m.sockErrno;
    t_sockErrno = mapped;
    return mapped;
}
