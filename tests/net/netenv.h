// The network tests' servers: the ports and paths that tests/net/servers wrote into its env file
// (the directory is QUILLET_TEST_SERVERS when set, else the build tree's, where ctest starts them). Without them a test fails in CI and is skipped,
// saying why, on a developer's machine that has no servers.
#ifndef TESTS_NET_NETENV_H
#define TESTS_NET_NETENV_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

inline std::map<std::string, std::string> ReadNetEnv() {
    std::map<std::string, std::string> values;
    const char *dir = std::getenv("QUILLET_TEST_SERVERS");
    if (!dir) dir = QUILLET_NET_SERVERS_DIR;
    std::ifstream in(std::string(dir) + "/env");
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Fills env or ends the test: a failure in CI, a skip with the reason elsewhere.
#define REQUIRE_NET_SERVERS(env)                                                                        \
    do {                                                                                                \
        env = ReadNetEnv();                                                                             \
        if (env.count("QUILLET_TEST_NNTP_PORT") == 0 || env.count("QUILLET_TEST_SMTP_PORT") == 0) {     \
            const char *ci = std::getenv("CI");                                                         \
            if (ci && std::string(ci) == "true") FAIL() << "the test servers did not start";            \
            GTEST_SKIP() << "no test servers (run through ctest, which starts them)";                   \
        }                                                                                               \
    } while (0)

// Creates a group on the private INN (through its control program).
inline bool NewTestGroup(const std::map<std::string, std::string> &env, const std::string &name) {
    std::string command = env.at("QUILLET_TEST_NEWS_SCRIPT") + " newgroup " + env.at("QUILLET_TEST_NEWS_DIR") +
                          " " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

#endif
