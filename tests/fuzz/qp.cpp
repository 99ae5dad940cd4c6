// Fuzz target: quoted-printable decoding of body lines (soft breaks, the line end added) and of
// whole strings, each into a buffer of the size the decoders need at most.
#include <string>
#include <vector>

#include "codecsetup.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::CodecSetUp();
    MimeState s;
    MimeInit(&s, nullptr, "group");
    for (const std::string &line : fuzz::Lines(data, size, MIME_LINE_SIZE - 1)) {
        std::string text(line.c_str());
        std::vector<CHAR> out(text.size() + 1); // the line's bytes and its line end
        LONG n = -1;
        QpDecodeLine(&s, text.c_str(), out.data(), &n);
        if (n < 0 || (size_t)n > out.size())
            __builtin_trap();
    }
    std::string whole(reinterpret_cast<const char *>(data), size);
    whole = whole.c_str();
    for (size_t room : {(size_t)1, whole.size() / 2 + 1, whole.size() + 1}) {
        std::vector<CHAR> out(room);
        LONG got = QpDecodeString(whole.c_str(), out.data(), out.size());
        if (got < 0 || (size_t)got > room)
            __builtin_trap();
    }
    return 0;
}
