// Fuzz target: the MIME reader in text mode, as the article view, printing and quoting run it
// (translated into the viewing code page, part headers hidden, nothing written to files), with a
// small memory output as well as a large one.
#include <filesystem>

#include "mime/charset.h"
#include "mimereader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Sandbox &box = fuzz::Sandbox::Get();
    fuzz::CodecSetUp();
    std::strcpy(Globals.decodeDir, "DECODED");
    MimeSetOwnerHooks(nullptr);
    for (size_t room : {(size_t)1 << 20, (size_t)300}) {
        std::vector<CHAR> out(room);
        static MimeState s;
        MimeInit(&s, nullptr, "group");
        MimeSetMemoryOutput(&s, out.data(), (LONG)out.size());
        s.showPartHeaders = 0;
        s.attachmentMode = 0;
        s.charsetTable = MimeSelectBodyCharset("", &s);
        fuzz::FeedReader(&s, data, size);
    }
    std::error_code ec;
    if (std::filesystem::directory_iterator(box.Work(), ec) != std::filesystem::directory_iterator()) {
        std::fprintf(stderr, "fuzz: text mode wrote a file\n");
        std::abort();
    }
    box.Check();
    return 0;
}
