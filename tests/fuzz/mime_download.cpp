// Fuzz target: the MIME reader as the downloader runs it (part headers shown, attachments decoded
// into the decode directory). Decoded files may appear only inside that directory.
#include <filesystem>

#include "mimereader.h"

static int DecodeAlways(void *) { return 1; }
static void NoNote(void *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Sandbox &box = fuzz::Sandbox::Get();
    fuzz::CodecSetUp();
    std::strcpy(Globals.decodeDir, "DECODED");
    static MimeOwnerHooks hooks = {DecodeAlways, NoNote};
    MimeSetOwnerHooks(&hooks);
    static int owner;
    static std::vector<CHAR> out(1 << 20);
    static MimeState s;
    MimeInit(&s, &owner, "group");
    MimeSetMemoryOutput(&s, out.data(), (LONG)out.size());
    s.showPartHeaders = 1;
    s.attachmentMode = 1;
    fuzz::FeedReader(&s, data, size);
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(box.Work(), ec))
        if (e.path().filename() != "DECODED") {
            std::fprintf(stderr, "fuzz: a decoded file left the decode directory: %s\n", e.path().c_str());
            std::abort();
        }
    box.Check();
    box.Empty({"DECODED"});
    return 0;
}
