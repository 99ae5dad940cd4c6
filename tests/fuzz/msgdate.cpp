// Fuzz target: the Date header parser, and the stored date it gives formatted back.
#include <cstring>
#include <ctime>
#include <string>

#include "codecsetup.h"
#include "fuzzsupport.h"
#include "mime/msgdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::CodecSetUp();
    std::string text(reinterpret_cast<const char *>(data), size);
    struct tm when;
    std::memset(&when, 0x5a, sizeof when);
    ParseDateHeader(text.c_str(), &when);
    CHAR out[64];
    FormatGmtDate(out, sizeof out, &when);
    if (std::strlen(out) >= sizeof out)
        __builtin_trap();
    (void)UtcSeconds(&when);
    return 0;
}
