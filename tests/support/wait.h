// Waiting in tests: poll observable state until it holds or a deadline passes. Never sleep for a
// fixed time to let another thread "get there": wait for what it does.
#ifndef TESTS_SUPPORT_WAIT_H
#define TESTS_SUPPORT_WAIT_H

#include <chrono>
#include <functional>
#include <thread>

// The longest a test waits for work the private news, mail or print server takes part in (a post
// reaching the server, headers or parts fetched). A passing test takes a second or two; on a
// loaded machine the servers' own processes get little of the processor, so the bound is wide.
constexpr double kServerSeconds = 180.0;

// True as soon as pred() holds; false when it still does not after 'seconds'. Polls every
// millisecond, giving the processor to the threads it waits for.
inline bool WaitUntil(const std::function<bool()> &pred, double seconds = 10.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

#endif
