// Fuzz target: a group's four files. The input holds the header file (IDX), the filter file
// (FLT) and the cross-reference file (XRF), each after a 16-bit little-endian length, and then
// the body file (DAT). The group is loaded, every header's Xref text read, and the body and
// cross-reference files compacted as a purge does.
#include <string>
#include <vector>

#include "dblock/bodies.h"
#include "dblock/xref.h"
#include "storesetup.h"

static bool Take(const uint8_t *&data, size_t &size, std::string &out)
{
    if (size < 2)
        return false;
    size_t n = data[0] | (data[1] << 8);
    data += 2, size -= 2;
    if (n > size)
        n = size;
    out.assign(reinterpret_cast<const char *>(data), n);
    data += n, size -= n;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Store store;
    std::string files[4];
    Take(data, size, files[GROUP_FILE_IDX]);
    Take(data, size, files[GROUP_FILE_FLT]);
    Take(data, size, files[GROUP_FILE_XRF]);
    files[GROUP_FILE_DAT].assign(reinterpret_cast<const char *>(data), size);

    std::string key = std::string(1, '\x01') + "alt.fuzz";
    GroupIndexEntry *e = nullptr;
    if (RequestGroupIndex(key.c_str(), &e, 1) != 1)
        __builtin_trap();
    for (int type = GROUP_FILE_IDX; type <= GROUP_FILE_XRF; type++) {
        char path[STORE_PATH_MAX];
        if (!GroupFilePath(key.c_str(), type, path, sizeof path))
            __builtin_trap();
        fuzz::WriteFile(path, reinterpret_cast<const uint8_t *>(files[type].data()), files[type].size());
    }
    GroupHeaderData *d = nullptr;
    if (LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__) != 1)
        return 0;
    std::vector<char> text(XREF_TEXT_MAX + 1);
    for (ULONG i = 0; i < d->info.headerCount; i++)
        ReadXrefEntry(d, d->headers[i]->number, text.data(), text.size());
    if (compactbody(key.c_str(), d))
        PurgeBodies(key.c_str(), d);
    CompactXrefs(d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    return 0;
}
