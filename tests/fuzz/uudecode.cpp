// Fuzz target: uuencoded lines, each into the 63 bytes the decoder gives at most; "end" finishes
// the attachment (none is open here).
#include <string>
#include <vector>

#include "codecsetup.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::CodecSetUp();
    MimeState s;
    MimeInit(&s, nullptr, "group");
    s.uudecoding = 1;
    for (const std::string &line : fuzz::Lines(data, size, MIME_LINE_SIZE - 1)) {
        std::string text(line.c_str());
        std::vector<CHAR> out(63);
        LONG n = -1;
        UudecodeLine(&s, text.c_str(), out.data(), &n);
        if (n < 0 || n > 63)
            __builtin_trap();
    }
    return 0;
}
