// Small helpers for the kernel tests: a temporary directory per test and a stopwatch. (Waiting
// for what another thread brings about: support/wait.h.)
#ifndef TESTS_UNIT_PLATFORM_KERNEL_KTEST_H
#define TESTS_UNIT_PLATFORM_KERNEL_KTEST_H

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace ktest {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qkern-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &leaf) const { return path_ + "/" + leaf; }

private:
    std::string path_;
};

inline long long MillisSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace ktest

#endif
