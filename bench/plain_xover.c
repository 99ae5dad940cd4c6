/* The whole-process anchor of bench/road_vs_readers.sh: a plain news client that connects to
 * 127.0.0.1:PORT, selects GROUP and reads the answer of "XOVER FIRST-LAST" (the group's numbers
 * from its GROUP reply) into memory, doing nothing else with it; prints the bytes read.
 *   plain_xover PORT GROUP */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static char *buf;
static size_t len, cap;

/* Reads until the buffer ends with end; 0 when the server went. The server sends nothing after
 * an answer's end until it is asked again, so only the end of what has arrived is looked at. */
static int ReadUntil(int fd, const char *end)
{
    const size_t n = strlen(end);
    for (;;) {
        if (cap - len < 65536) {
            cap = cap ? cap * 2 : 1 << 20;
            buf = realloc(buf, cap);
            if (!buf)
                return 0;
        }
        ssize_t got = recv(fd, buf + len, 65536, 0);
        if (got <= 0)
            return 0;
        len += (size_t)got;
        if (len >= n && memcmp(buf + len - n, end, n) == 0)
            return 1;
    }
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: plain_xover PORT GROUP\n");
        return 2;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)atoi(argv[1]));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr *)&a, sizeof a) != 0 || !ReadUntil(fd, "\r\n"))
        return 1;
    char cmd[512];
    long count = 0, first = 0, last = 0;
    snprintf(cmd, sizeof cmd, "GROUP %s\r\n", argv[2]);
    len = 0;
    if (send(fd, cmd, strlen(cmd), 0) < 0 || !ReadUntil(fd, "\r\n") ||
        sscanf(buf, "211 %ld %ld %ld", &count, &first, &last) != 3)
        return 1;
    snprintf(cmd, sizeof cmd, "XOVER %ld-%ld\r\n", first, last);
    len = 0;
    if (send(fd, cmd, strlen(cmd), 0) < 0 || !ReadUntil(fd, "\r\n.\r\n"))
        return 1;
    close(fd);
    printf("%zu\n", len);
    return 0;
}
