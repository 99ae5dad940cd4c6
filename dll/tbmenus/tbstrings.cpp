// The toolbar control's texts, kept in its string tables (ids 3130-3148) so that a resource module
// can carry them in another language. Each thread has a few buffers of its own, so that a message
// box can hold its text in one and its title in another.
#include "log/log.h"
#include "tbint.h"

namespace tbm {

namespace {
constexpr ULONG kBuffers = 4;
constexpr LONG kBufferSize = 256;
}  // namespace

const char *LoadResString(HAB hab, HMODULE module, ULONG id, ULONG buffer) {
    thread_local char buffers[kBuffers][kBufferSize];
    char *out = buffers[buffer % kBuffers];
    out[0] = '\0';
    if (WinLoadString(hab, module, id, kBufferSize, out) <= 0) {
        out[0] = '\0';
        LogOut(LOG_ERROR, "[TBMENU] The toolbar's text %lu is missing from its resources", (unsigned long)id);
    }
    return out;
}

}  // namespace tbm
