// The profile file format and its atomic rewrite. Profiles hold server passwords, so the file
// is only ever readable by its owner, and a crash in the middle of a write leaves either the
// old file or the new one, never a mixture.
//
// Layout (little-endian, no padding):
//   0   4  magic "QPRF"
//   4   2  format version (1)
//   6   2  flags (0)
//   8   4  number of entries
//   12  ... entries, each:  u16 application length, u16 key length, u32 value length,
//           then the application name, the key name (no terminating zeros) and the value bytes
//   end-4  CRC-32 (IEEE, as zlib computes it) of every byte before it
// Names are 1..65535 bytes without zeros; an (application, key) pair occurs once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "prf_internal.h"

namespace pmprf {

namespace {

constexpr char kMagic[4] = {'Q', 'P', 'R', 'F'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 12;
constexpr size_t kEntryHeaderSize = 8;
constexpr size_t kTrailerSize = 4;

void Put16(std::string &out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void Put32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint16_t Get16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool ValidName(const unsigned char *p, size_t len) { return len > 0 && !std::memchr(p, 0, len); }

std::atomic<long long> g_crashAfter{-1};

bool WriteAll(int fd, const char *p, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

std::string DirOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

uint32_t Crc32(const void *data, size_t len) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < len; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string Serialize(const Contents &c) {
    uint32_t count = 0;
    for (const App &a : c) count += static_cast<uint32_t>(a.keys.size());
    std::string out(kMagic, sizeof kMagic);
    Put16(out, kVersion);
    Put16(out, 0);
    Put32(out, count);
    for (const App &a : c) {
        for (const Key &k : a.keys) {
            Put16(out, static_cast<uint16_t>(a.name.size()));
            Put16(out, static_cast<uint16_t>(k.name.size()));
            Put32(out, static_cast<uint32_t>(k.value.size()));
            out += a.name;
            out += k.name;
            out += k.value;
        }
    }
    Put32(out, Crc32(out.data(), out.size()));
    return out;
}

bool Parse(const std::string &bytes, Contents &out) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t size = bytes.size();
    if (size < kHeaderSize + kTrailerSize) return false;
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0 || Get16(p + 4) != kVersion || Get16(p + 6) != 0) return false;
    const size_t body = size - kTrailerSize;
    if (Get32(p + body) != Crc32(p, body)) return false;
    uint32_t count = Get32(p + 8);
    Contents c;
    // Applications by name, with their place in c and the names of their keys so far (views
    // into bytes): a file of many entries is read in time proportional to its size.
    struct Seen {
        size_t index = 0;
        std::unordered_set<std::string_view> keys;
    };
    std::unordered_map<std::string_view, Seen> apps;
    size_t off = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        if (body - off < kEntryHeaderSize) return false;
        size_t appLen = Get16(p + off), keyLen = Get16(p + off + 2), valLen = Get32(p + off + 4);
        off += kEntryHeaderSize;
        if (body - off < appLen || body - off - appLen < keyLen || body - off - appLen - keyLen < valLen) return false;
        const unsigned char *app = p + off, *key = app + appLen, *val = key + keyLen;
        if (!ValidName(app, appLen) || !ValidName(key, keyLen)) return false;
        off += appLen + keyLen + valLen;
        std::string_view appName(reinterpret_cast<const char *>(app), appLen);
        std::string_view keyName(reinterpret_cast<const char *>(key), keyLen);
        auto [it, added] = apps.try_emplace(appName);
        if (added) {
            it->second.index = c.size();
            c.push_back(App{std::string(appName), {}});
        }
        if (!it->second.keys.insert(keyName).second) return false;  // an (application, key) pair occurs once
        c[it->second.index].keys.push_back(Key{std::string(keyName), std::string(reinterpret_cast<const char *>(val), valLen)});
    }
    if (off != body) return false;
    out = std::move(c);
    return true;
}

LoadResult Load(const std::string &path, Contents &out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? LoadResult::Missing : LoadResult::Unreadable;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return LoadResult::Unreadable;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return LoadResult::Unreadable;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return Parse(bytes, out) ? LoadResult::Ok : LoadResult::Damaged;
}

std::string TempPath(const std::string &path) { return path + ".tmp"; }

void SimulateCrashBeforeRename(std::optional<size_t> bytes) {
    constexpr size_t kMax = static_cast<size_t>(std::numeric_limits<long long>::max());
    g_crashAfter.store(bytes ? static_cast<long long>(std::min(*bytes, kMax)) : -1);
}

bool Save(const std::string &path, const Contents &c) {
    const std::string bytes = Serialize(c);
    const std::string tmp = TempPath(path);
    ::unlink(tmp.c_str());
    // O_EXCL and O_NOFOLLOW: the temporary file is always a new file of ours, never something
    // found at that name. fchmod because the umask may only narrow what open() was given.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    long long crashAfter = g_crashAfter.exchange(-1);
    size_t len = crashAfter >= 0 ? std::min(bytes.size(), static_cast<size_t>(crashAfter)) : bytes.size();
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, bytes.data(), len) && fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (crashAfter >= 0) return false;  // the process "died" here: the temporary file stays
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename itself must reach the disk before the write counts as done.
    int dfd = ::open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace pmprf
