// Memory objects: DosAllocMem reserves address space with mmap and commits pages by giving them
// access; DosSetMem commits and decommits within a block. DosQueryMem knows our blocks page by
// page and answers for any other address of the process from /proc/self/maps.
#include <pm/kernel.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr ULONG kAccess = PAG_READ | PAG_WRITE | PAG_EXECUTE;
constexpr uint8_t kCommitted = 0x80;  // page state: kCommitted | access bits, or 0 (reserved)

struct Block {
    size_t size;
    ULONG attrs;                 // access given at allocation (what reserved pages report)
    std::vector<uint8_t> pages;  // one state byte per page
};

struct Memory {
    std::mutex lock;
    std::map<uintptr_t, Block> blocks;  // by base address
};
Memory &M() {
    static Memory *m = new Memory;
    return *m;
}

uintptr_t PageSize() {
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}
uintptr_t PageDown(uintptr_t a) { return a & ~(PageSize() - 1); }
uintptr_t PageUp(uintptr_t a) { return PageDown(a + PageSize() - 1); }

int ProtOf(ULONG access) {
    int prot = PROT_NONE;
    if (access & (PAG_READ | PAG_WRITE)) prot |= PROT_READ;
    if (access & PAG_WRITE) prot |= PROT_WRITE;
    if (access & PAG_EXECUTE) prot |= PROT_EXEC;
    return prot;
}

// The block holding address a (lock held), or end().
std::map<uintptr_t, Block>::iterator FindBlock(Memory &m, uintptr_t a) {
    auto it = m.blocks.upper_bound(a);
    if (it == m.blocks.begin()) return m.blocks.end();
    --it;
    return a < it->first + it->second.size ? it : m.blocks.end();
}

// For addresses outside our blocks: the state of the page at a and the end of the run of pages
// with that state, from the kernel's list of the process's mappings.
void QueryForeign(uintptr_t a, uintptr_t limit, ULONG &flags, uintptr_t &runEnd) {
    struct Map {
        uintptr_t start, end;
        ULONG flags;
    };
    std::vector<Map> maps;
    if (FILE *f = std::fopen("/proc/self/maps", "re")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long start = 0, end = 0;
            char perms[8] = {};
            if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) != 3) continue;
            ULONG fl = 0;
            if (perms[0] == 'r') fl |= PAG_READ;
            if (perms[1] == 'w') fl |= PAG_WRITE;
            if (perms[2] == 'x') fl |= PAG_EXECUTE;
            if (fl) fl |= PAG_COMMIT;  // no access at all: reserved address space
            maps.push_back(Map{start, end, fl});
        }
        std::fclose(f);
    }
    size_t i = 0;
    while (i < maps.size() && maps[i].end <= a) ++i;
    if (i == maps.size() || maps[i].start > a) {
        flags = PAG_FREE;
        runEnd = i == maps.size() ? limit : std::min<uintptr_t>(limit, maps[i].start);
        return;
    }
    flags = maps[i].flags;
    runEnd = maps[i].end;
    for (++i; i < maps.size() && maps[i].start == runEnd && maps[i].flags == flags && runEnd < limit; ++i)
        runEnd = maps[i].end;
    runEnd = std::min(runEnd, limit);
}

}  // namespace

extern "C" APIRET DosAllocMem(PVOID *ppb, ULONG cb, ULONG flag) {
    constexpr ULONG kAllowed = kAccess | PAG_GUARD | PAG_COMMIT | OBJ_TILE;
    if (!ppb || cb == 0 || !(flag & kAccess) || (flag & ~kAllowed)) return ERROR_INVALID_PARAMETER;
    size_t size = PageUp(cb);
    bool commit = flag & PAG_COMMIT;
    void *p = mmap(nullptr, size, commit ? ProtOf(flag) : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
    Block b{size, flag & kAccess, std::vector<uint8_t>(size / PageSize(), commit ? kCommitted | (flag & kAccess) : 0)};
    Memory &m = M();
    std::lock_guard lk(m.lock);
    m.blocks.emplace(reinterpret_cast<uintptr_t>(p), std::move(b));
    *ppb = p;
    return NO_ERROR;
}

extern "C" APIRET DosFreeMem(PVOID pb) {
    Memory &m = M();
    std::lock_guard lk(m.lock);
    auto it = m.blocks.find(reinterpret_cast<uintptr_t>(pb));
    if (it == m.blocks.end()) return ERROR_INVALID_ADDRESS;
    munmap(pb, it->second.size);
    m.blocks.erase(it);
    return NO_ERROR;
}

// Committing pages that are committed, or decommitting pages that are not, is refused
// (ERROR_ACCESS_DENIED) and changes nothing. Without PAG_COMMIT or PAG_DECOMMIT the call
// changes the access of committed pages.
extern "C" APIRET DosSetMem(PVOID pb, ULONG cb, ULONG flag) {
    constexpr ULONG kAllowed = kAccess | PAG_GUARD | PAG_COMMIT | PAG_DECOMMIT | PAG_DEFAULT;
    if (cb == 0 || (flag & ~kAllowed) || ((flag & PAG_COMMIT) && (flag & PAG_DECOMMIT)))
        return ERROR_INVALID_PARAMETER;
    Memory &m = M();
    std::lock_guard lk(m.lock);
    uintptr_t a = reinterpret_cast<uintptr_t>(pb);
    auto it = FindBlock(m, a);
    if (it == m.blocks.end()) return ERROR_INVALID_ADDRESS;
    Block &b = it->second;
    uintptr_t start = PageDown(a), end = PageUp(a + cb);
    if (end > it->first + b.size || end < start) return ERROR_INVALID_ADDRESS;
    size_t first = (start - it->first) / PageSize(), last = (end - it->first) / PageSize();

    auto all = [&](bool committed) {
        for (size_t i = first; i < last; ++i)
            if (((b.pages[i] & kCommitted) != 0) != committed) return false;
        return true;
    };
    ULONG access = flag & kAccess;
    uint8_t state;
    if (flag & PAG_DECOMMIT) {
        if (!all(true)) return ERROR_ACCESS_DENIED;
        // A fresh mapping over the range gives the memory back and forgets its contents.
        if (mmap(reinterpret_cast<void *>(start), end - start, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) == MAP_FAILED)
            return ERROR_NOT_ENOUGH_MEMORY;
        state = 0;
    } else {
        if ((flag & PAG_DEFAULT) && (flag & PAG_COMMIT)) access = b.attrs;
        if (!access) return ERROR_INVALID_PARAMETER;
        if (!all(!(flag & PAG_COMMIT))) return ERROR_ACCESS_DENIED;
        if (mprotect(reinterpret_cast<void *>(start), end - start, ProtOf(access)) != 0)
            return ERROR_NOT_ENOUGH_MEMORY;
        state = static_cast<uint8_t>(kCommitted | access);
    }
    for (size_t i = first; i < last; ++i) b.pages[i] = state;
    return NO_ERROR;
}

extern "C" APIRET DosQueryMem(PVOID pb, PULONG pcb, PULONG pFlag) {
    if (!pcb || !pFlag || *pcb == 0) return ERROR_INVALID_PARAMETER;
    const uintptr_t top = PageDown(UINTPTR_MAX);
    uintptr_t p = reinterpret_cast<uintptr_t>(pb);
    uintptr_t a = PageDown(p);
    uintptr_t limit = p > top - *pcb ? top : PageUp(p + *pcb);
    if (limit <= a) return ERROR_INVALID_ADDRESS;
    // The answer's length is 32-bit: a run longer than that is cut (at a page boundary).
    limit = std::min<uintptr_t>(limit, a + PageDown(0xFFFFFFFFu));
    ULONG flags;
    uintptr_t runEnd;
    {
        Memory &m = M();
        std::lock_guard lk(m.lock);
        auto it = FindBlock(m, a);
        if (it != m.blocks.end()) {
            const Block &b = it->second;
            size_t i = (a - it->first) / PageSize();
            uint8_t state = b.pages[i];
            size_t j = i + 1;
            while (j < b.pages.size() && b.pages[j] == state && it->first + j * PageSize() < limit) ++j;
            runEnd = std::min<uintptr_t>(it->first + j * PageSize(), limit);
            flags = (state & kCommitted) ? (PAG_COMMIT | (state & kAccess)) : b.attrs;
            if (i == 0) flags |= PAG_BASE;
            *pcb = static_cast<ULONG>(runEnd - a);
            *pFlag = flags;
            return NO_ERROR;
        }
    }
    QueryForeign(a, limit, flags, runEnd);
    *pcb = static_cast<ULONG>(runEnd - a);
    *pFlag = flags;
    return NO_ERROR;
}
