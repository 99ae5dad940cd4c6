// The MIME reader fed line by line as the downloader and the viewers feed it: each line in a
// buffer of MIME_LINE_SIZE bytes, the memory output of the given size, the attachment finished.
#ifndef TESTS_FUZZ_MIMEREADER_H
#define TESTS_FUZZ_MIMEREADER_H

#include <cstring>
#include <string>
#include <vector>

#include "codecsetup.h"
#include "fuzzsupport.h"

namespace fuzz {

inline void FeedReader(MimeState *s, const uint8_t *data, size_t size)
{
    std::vector<CHAR> line(MIME_LINE_SIZE);
    for (const std::string &l : Lines(data, size, MIME_LINE_SIZE - 1)) {
        std::memcpy(line.data(), l.c_str(), l.size() + 1);
        MimeProcessLine(s, line.data());
    }
    MimeFinishAttachment(s);
    if ((size_t)s->outputLength >= (size_t)s->outputSize && s->outputSize > 0)
        __builtin_trap(); // the memory output is kept NUL-terminated inside its buffer
}

} // namespace fuzz

#endif
