// The 128-byte style record of a stored toolbar.
#include "tbini.h"

#include <cstring>

namespace tbar {

namespace {
// Converts a ToolbarIniData to and from its fixed 128-byte form. Both directions use the same
// hand-written offsets, with Put and Get moving 32-bit values low byte first, so an offset changed
// in one function must change in the other or stored toolbars are misread.
void Put(BYTE *p, ULONG x) {
    for (int i = 0; i < 4; ++i) p[i] = (BYTE)(x >> (8 * i));
}
ULONG Get(const BYTE *p) { return (ULONG)p[0] | (ULONG)p[1] << 8 | (ULONG)p[2] << 16 | (ULONG)p[3] << 24; }
}  // namespace

std::array<BYTE, kToolbarIniDataSize> PackToolbarIniData(const ToolbarIniData &d) {
    std::array<BYTE, kToolbarIniDataSize> b{};
    Put(&b[0], d.style);
    Put(&b[4], d.cellWidth);
    Put(&b[8], d.cellHeight);
    Put(&b[12], d.backgroundColor);
    Put(&b[16], d.itemBackgroundColor);
    // A 31-character font fills bytes 20 to 50 and the zeroed array supplies its terminator at 51;
    // with 32 characters the field stays empty.
    if (d.font.size() < kToolbarIniFontSize) std::memcpy(&b[20], d.font.data(), d.font.size());
    Put(&b[52], d.templateSize);
    Put(&b[56], d.bubbleDelay);
    Put(&b[60], d.bubbleReadTime);
    return b;
}

bool UnpackToolbarIniData(const BYTE *bytes, size_t size, ToolbarIniData &out) {
    if (!bytes || size != kToolbarIniDataSize) return false;
    out.style = Get(bytes);
    out.cellWidth = Get(bytes + 4);
    out.cellHeight = Get(bytes + 8);
    out.backgroundColor = Get(bytes + 12);
    out.itemBackgroundColor = Get(bytes + 16);
    const void *nul = std::memchr(bytes + 20, 0, kToolbarIniFontSize);
    out.font = nul ? std::string((const char *)bytes + 20, (const BYTE *)nul - (bytes + 20)) : std::string();
    out.templateSize = Get(bytes + 52);
    out.bubbleDelay = Get(bytes + 56);
    out.bubbleReadTime = Get(bytes + 60);
    return true;
}

}  // namespace tbar
