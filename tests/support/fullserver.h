// A listening socket on loopback that takes no more connections: its backlog is full, so a new
// connect to it waits (the kernel drops the handshake) until it is given up. For the tests of
// connections ended while they are still connecting.
#ifndef TESTS_SUPPORT_FULLSERVER_H
#define TESTS_SUPPORT_FULLSERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pcsmgr/pcsmgr.h"

class FullServer {
  public:
    FullServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener_, (sockaddr *)&a, sizeof a) != 0 || listen(listener_, 0) != 0 ||
            getsockname(listener_, (sockaddr *)&a, &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // The one connection the backlog holds.
        filler_ = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(filler_, (sockaddr *)&a, sizeof a) != 0) port_ = 0;
    }
    ~FullServer() {
        close(filler_);
        close(listener_);
    }
    FullServer(const FullServer &) = delete;
    FullServer &operator=(const FullServer &) = delete;
    unsigned short Port() const { return port_; }

  private:
    int listener_ = -1, filler_ = -1;
    unsigned short port_ = 0;
};

// The task manager's first connection slot in use (null when none is).
inline ConnectionSlot *SlotInUse() {
    for (auto &slot : QueryProcessManagerState()->slots)
        if (SlotInUse(&slot)) return &slot;
    return nullptr;
}

#endif
