// quillet-demosetup: points a data directory at a news server and a mail server, the way the
// first-run welcome would, through the library's own settings code (scripts/demo uses it).
//
//   quillet-demosetup DATADIR NEWSHOST NEWSPORT MAILHOST MAILPORT [EMAIL [REALNAME]]
//
// The directory is made (owner only) when it is missing. Its QUILLET.INI is read as a start
// reads it (defaults when there is none), news server slot 0 and the mail server are set, the
// welcome is marked as done, and the settings are saved as the program saves them at exit.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "profile/settings.h"

namespace {

bool ParsePort(const char *text, USHORT *port) {
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno || !end || *end || value < 1 || value > 65535) return false;
    *port = (USHORT)value;
    return true;
}

// Copies text into a fixed field; refuses what would not fit rather than cutting it.
template <size_t N> bool SetField(CHAR (&field)[N], const char *text, const char *what) {
    if (std::strlen(text) >= N) {
        std::fprintf(stderr, "quillet-demosetup: the %s is too long\n", what);
        return false;
    }
    std::snprintf(field, N, "%s", text);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 6 || argc > 8) {
        std::fprintf(stderr, "usage: quillet-demosetup DATADIR NEWSHOST NEWSPORT MAILHOST MAILPORT [EMAIL [REALNAME]]\n");
        return 2;
    }
    const char *dir = argv[1];
    USHORT newsPort = 0, mailPort = 0;
    if (!ParsePort(argv[3], &newsPort) || !ParsePort(argv[5], &mailPort)) {
        std::fprintf(stderr, "quillet-demosetup: a port is a number from 1 to 65535\n");
        return 2;
    }
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "quillet-demosetup: cannot make %s: %s\n", dir, std::strerror(errno));
        return 1;
    }
    if (chdir(dir) != 0) {
        std::fprintf(stderr, "quillet-demosetup: cannot enter %s: %s\n", dir, std::strerror(errno));
        return 1;
    }
    // Never a box on the desktop from a set-up tool: a damaged file is reported here instead.
    setenv("QUILLET_HEADLESS", "1", 1);
    if (RestoreProgramSettings() != 1) {
        std::fprintf(stderr, "quillet-demosetup: %s/%s could not be read; left as it is\n", dir, INI_FILE);
        return 1;
    }
    ServerRecord &news = Servers[0];
    news.flags |= SERVER_DEFINED;
    if (!SetField(news.name, "Demo news", "server name") || !SetField(news.alias, "Demo news", "alias") ||
        !SetField(news.host, argv[2], "news host") || !SetField(Globals.mailHost, argv[4], "mail host"))
        return 2;
    news.port = newsPort;
    news.onlineAtStart = 1;
    Globals.mailPort = mailPort;
    Servers[MAIL_SERVER_SLOT].flags |= SERVER_DEFINED;
    Servers[MAIL_SERVER_SLOT].onlineAtStart = 1;
    if (argc > 6 && !SetField(Globals.emailAddress, argv[6], "e-mail address")) return 2;
    if (argc > 7 && !SetField(Globals.realName, argv[7], "real name")) return 2;
    Globals.firstRun = 0;  // the servers are named: no welcome asking for them
    if (SaveProgramSettings() != 1) {
        std::fprintf(stderr, "quillet-demosetup: writing %s/%s failed\n", dir, INI_FILE);
        return 1;
    }
    std::printf("quillet-demosetup: %s/%s points at news %s:%u and mail %s:%u\n", dir, INI_FILE, news.host,
                (unsigned)news.port, Globals.mailHost, (unsigned)Globals.mailPort);
    return 0;
}
