// A scriptable server on loopback for what real news and mail servers will not do on demand: a
// connection dropped in the middle of an answer, a 4,000-character line, 480 after every command,
// 503 forever, silence. Every connection it accepts runs the same script, step by step, on a
// thread of the server; the lines the client sent are kept for the test to read.
#ifndef TESTS_NET_FAKESERVER_H
#define TESTS_NET_FAKESERVER_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeStep {
    enum Kind {
        Send,        // send text as it stands (lines carry their own CR LF)
        Expect,      // read one line; it should begin with text (a mismatch is recorded)
        ReadData,    // read lines up to and including a line "." (a posted article or a mail)
        AnswerEvery, // answer every line the client sends with text, until it closes
        Silence,     // answer nothing; keep the connection until the client or the server ends
        Close,       // close the connection
    } kind;
    std::string text;
};

class FakeServer {
  public:
    explicit FakeServer(std::vector<FakeStep> script);
    // The first connection runs first, every later one later (a server whose connections differ).
    FakeServer(std::vector<FakeStep> first, std::vector<FakeStep> later);
    ~FakeServer();
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;

    int Port() const { return port_; }
    // Every line received so far, without its CR LF, in order of arrival.
    std::vector<std::string> Lines() const;
    // Lines that did not begin as an Expect step said.
    std::vector<std::string> Mismatches() const;
    int Connections() const { return connections_.load(); }
    // True once every accepted connection has been closed by either side.
    bool AllClosed() const { return open_.load() == 0; }

  private:
    void AcceptLoop();
    void Serve(int fd, const std::vector<FakeStep> &script);
    bool ReadLine(int fd, std::string &buffer, std::string &line);
    bool WaitReadable(int fd);

    std::vector<FakeStep> script_;
    std::vector<FakeStep> later_;
    bool hasLater_ = false;
    int listenFd_ = -1;
    int stopFd_ = -1; // an eventfd that wakes every thread of the server when it ends
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<int> open_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> mismatches_;
    std::vector<std::thread> threads_;
    std::thread acceptThread_;
};

#endif
