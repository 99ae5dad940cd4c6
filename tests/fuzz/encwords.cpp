// Fuzz target: encoded words in a header text, decoded in place in buffers of several sizes (the
// text may fill its buffer without a terminator).
#include <cstring>
#include <vector>

#include "codecsetup.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::CodecSetUp();
    if (size > 4096)
        return 0;
    for (size_t room : {size + 1, size, size / 2 + 1}) {
        if (room == 0)
            continue;
        std::vector<CHAR> text(room);
        std::memcpy(text.data(), data, size < room ? size : room);
        if (size < room)
            text[size] = 0;
        LONG r = DecodeEncodedWords(text.data(), text.size(), "group");
        if (r < 1 || (size_t)r > room || text[(size_t)r - 1] != 0)
            __builtin_trap();
    }
    return 0;
}
