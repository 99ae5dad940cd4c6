// The profile file inside the platform layer: contents in memory, the checked file format, the
// atomic rewrite, and the hook tests use to stop a rewrite half-way as a crash would.
#ifndef PLATFORM_PROFILE_PRF_INTERNAL_H
#define PLATFORM_PROFILE_PRF_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pmprf {

struct Key {
    std::string name;
    std::string value;  // any bytes
};
struct App {
    std::string name;
    std::vector<Key> keys;  // never empty: an application without keys is gone
};
using Contents = std::vector<App>;  // in the order the entries were first written

enum class LoadResult { Ok, Missing, Damaged, Unreadable };

uint32_t Crc32(const void *data, size_t len);
std::string Serialize(const Contents &c);
bool Parse(const std::string &bytes, Contents &out);

LoadResult Load(const std::string &path, Contents &out);
// Replaces the file at path with c: temporary file (mode 0600) in the same directory, flushed,
// renamed over the old file, directory flushed. False (and the old file unchanged) on failure.
bool Save(const std::string &path, const Contents &c);
// Where Save writes before the rename; a file left there by a crash is not a profile.
std::string TempPath(const std::string &path);

// For tests: the next Save writes only the first `bytes` bytes of the temporary file (all of
// them if it is shorter) and then stops as a crashed process would, before the rename.
void SimulateCrashBeforeRename(std::optional<size_t> bytes);

}  // namespace pmprf

#endif
