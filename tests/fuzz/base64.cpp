// Fuzz target: base64 decoding of body lines (the group carried from line to line, the flush at
// the end) and of whole strings. Each output buffer is exactly as large as the decoders promise.
#include <cstring>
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
        std::string text(line.c_str()); // the decoders see a C string
        std::vector<CHAR> out(BASE64_CHUNK_MAX(text.size()));
        LONG n = -1;
        Base64DecodeChunk(&s, text.c_str(), out.data(), &n);
        if (n < 0 || (size_t)n > out.size())
            __builtin_trap();
    }
    CHAR tail[3];
    LONG n = -1;
    Base64DecodeFlush(&s, tail, &n);
    if (n < 0 || n > 2)
        __builtin_trap();

    std::string whole(reinterpret_cast<const char *>(data), size);
    whole = whole.c_str();
    for (size_t room : {(size_t)1, whole.size() / 2 + 1, whole.size() + 1}) {
        std::vector<CHAR> out(room);
        LONG got = Base64DecodeString(whole.c_str(), out.data(), out.size());
        if (got < 0 || (size_t)got > room)
            __builtin_trap();
    }
    return 0;
}
