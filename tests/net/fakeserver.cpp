// The scriptable loopback server: one accepting thread, one thread per connection; poll() on the
// connection and an eventfd, so that ending the server never waits for a silent client.
#include "net/fakeserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// Plays fixed scripts to clients over loopback sockets. The constructor has the port listening
// before it starts the accept thread, which gives each connection a thread running its script
// until a step ends it or the steps run out. Those threads share the line logs under one mutex and
// hold references to the script vectors, so the destructor joins them all before the members go.
// This two-script form delegates first, so the accept thread is already running when the later
// script is stored; hence the lock.
FakeServer::FakeServer(std::vector<FakeStep> first, std::vector<FakeStep> later) : FakeServer(std::move(first)) {
    std::lock_guard<std::mutex> lock(mutex_);
    later_ = std::move(later);
    hasLater_ = true;
}

FakeServer::FakeServer(std::vector<FakeStep> script) : script_(std::move(script)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below, so several
    // servers can run at once.
    addr.sin_port = 0;
    bind(listenFd_, (sockaddr *)&addr, sizeof addr);
    listen(listenFd_, 16);
    socklen_t len = sizeof addr;
    getsockname(listenFd_, (sockaddr *)&addr, &len);
    port_ = ntohs(addr.sin_port);
    stopFd_ = eventfd(0, EFD_NONBLOCK);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// The eventfd is never read, so one write keeps it readable and wakes every thread. The accept
// thread is joined first, after which no thread can be added to the list.
FakeServer::~FakeServer() {
    uint64_t one = 1;
    (void)!write(stopFd_, &one, sizeof one);
    acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads.swap(threads_);
    }
    // Joined without the mutex, because a connection thread may still need it to record a line.
    for (auto &t : threads) t.join();
    close(listenFd_);
    close(stopFd_);
}

std::vector<std::string> FakeServer::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> FakeServer::Mismatches() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mismatches_;
}

// True when fd has data (or was closed); false when the server is ending.
bool FakeServer::WaitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        // Checked before the connection, so a client that keeps sending cannot delay the end.
        if (fds[1].revents) return false;
        if (fds[0].revents) return true;
    }
}

void FakeServer::AcceptLoop() {
    while (WaitReadable(listenFd_)) {
        int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        const bool first = connections_++ == 0;
        ++open_;
        std::lock_guard<std::mutex> lock(mutex_);
        const std::vector<FakeStep> &script = first || !hasLater_ ? script_ : later_;
        threads_.emplace_back([this, fd, &script] { Serve(fd, script); });
    }
}

// Bytes after the first CR LF stay in the caller's buffer: if "A\r\nB\r\n" arrives at once, the
// next call returns "B" without receiving.
bool FakeServer::ReadLine(int fd, std::string &buffer, std::string &line) {
    for (;;) {
        size_t end = buffer.find("\r\n");
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
            return true;
        }
        if (!WaitReadable(fd)) return false;
        char block[4096];
        ssize_t n = recv(fd, block, sizeof block, 0);
        if (n <= 0) return false;
        buffer.append(block, (size_t)n);
    }
}

void FakeServer::Serve(int fd, const std::vector<FakeStep> &script) {
    std::string buffer, line;
    for (const FakeStep &step : script) {
        bool goOn = true;
        switch (step.kind) {
        case FakeStep::Send:
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would kill the test process.
            goOn = send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL) == (ssize_t)step.text.size();
            break;
        case FakeStep::Expect:
            goOn = ReadLine(fd, buffer, line);
            // Only the beginning is compared, so "GROUP" accepts "GROUP a.b"; after a mismatch the
            // script still goes on.
            if (goOn && line.compare(0, step.text.size(), step.text) != 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                mismatches_.push_back(line);
            }
            break;
        case FakeStep::ReadData:
            while ((goOn = ReadLine(fd, buffer, line)) && line != ".") {
            }
            break;
        case FakeStep::AnswerEvery:
            while (ReadLine(fd, buffer, line))
                if (send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL) < 0) break;
            goOn = false;
            break;
        case FakeStep::Silence:
            for (;;) {
                if (!WaitReadable(fd)) break;
                char block[4096];
                // Input is drained unrecorded, since a close shows only once earlier bytes are
                // read.
                if (recv(fd, block, sizeof block, 0) <= 0) break; // the client went away
            }
            goOn = false;
            break;
        case FakeStep::Close:
            goOn = false;
            break;
        }
        if (!goOn) break;
    }
    close(fd);
    --open_;
}
