// Shared by the fuzz targets: a private sandbox directory made the working directory (the library
// keeps its files there), emptied between inputs and checked so that nothing was written beside
// it; the input split into lines; the program's settings and store set up as at start-up.
#ifndef TESTS_FUZZ_FUZZSUPPORT_H
#define TESTS_FUZZ_FUZZSUPPORT_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fuzz {

// The sandbox is <root>/work: whatever an input makes the library write outside the working
// directory (a name such as "../x") lands in <root> and is caught by Sandbox::Check.
class Sandbox {
public:
    static Sandbox &Get()
    {
        static Sandbox box;
        return box;
    }
    const std::filesystem::path &Work() const { return work_; }

    // Removes everything below the working directory (the directories themselves stay when keep).
    void Empty(const std::vector<std::string> &keep = {})
    {
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(work_, ec)) {
            bool kept = false;
            for (const std::string &k : keep)
                kept |= e.path().filename() == k;
            if (kept && e.is_directory()) {
                for (const auto &f : std::filesystem::directory_iterator(e.path(), ec))
                    std::filesystem::remove_all(f.path(), ec);
            } else {
                std::filesystem::remove_all(e.path(), ec);
            }
        }
    }

    // Aborts (a finding) when anything but the working directory appeared beside it.
    void Check() const
    {
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(root_, ec))
            if (e.path().filename() != "work") {
                std::fprintf(stderr, "fuzz: the input made the library write outside its directory: %s\n",
                             e.path().c_str());
                std::abort();
            }
    }

private:
    Sandbox()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root_ = pattern;
        work_ = root_ / "work";
        std::filesystem::create_directory(work_);
        if (chdir(work_.c_str()) != 0)
            std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::current_path("/", ec);
            std::filesystem::remove_all(Get().root_, ec);
        });
    }
    std::filesystem::path root_, work_;
};

inline void WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), (std::streamsize)size);
}

// The input's lines without their line ends, each at most maxLength bytes (longer ones are split,
// as the readers get them from a line reader with a fixed buffer).
inline std::vector<std::string> Lines(const uint8_t *data, size_t size, size_t maxLength)
{
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < size; i++) {
        char c = (char)data[i];
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
            if (cur.size() == maxLength) {
                lines.push_back(cur);
                cur.clear();
            }
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

} // namespace fuzz

#endif
