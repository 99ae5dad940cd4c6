// Server fuzz targets: the input is what the server sends. It goes through a socket pair into the
// real line reader (a thread writes it and then ends its side's sending), and the commands the
// client sends pile up unread on the server's side until the input has been dealt with.
#ifndef TESTS_FUZZ_NETFEED_H
#define TESTS_FUZZ_NETFEED_H

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

namespace fuzz {

class ServerFeed {
public:
    // Starts sending size bytes; Client() is the client's end (non-blocking, as after a connect).
    ServerFeed(const uint8_t *data, size_t size)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0)
            std::abort();
        fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
        writer_ = std::thread([this, data, size] {
            size_t sent = 0;
            while (sent < size) {
                ssize_t n = send(fds_[1], data + sent, size - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += (size_t)n;
            }
            shutdown(fds_[1], SHUT_WR);
        });
    }
    int Client() const { return fds_[0]; }
    // After the client closed its end: a writer still blocked on a full buffer gives up then.
    ~ServerFeed()
    {
        shutdown(fds_[1], SHUT_RDWR);
        writer_.join();
        close(fds_[1]);
    }

private:
    int fds_[2];
    std::thread writer_;
};

} // namespace fuzz

#endif
