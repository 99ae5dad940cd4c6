// Fuzz target: profile files, taken as they stand and sealed with their checksum (the corpus
// holds them without it, so that mutations reach the entries). The parser's result must survive
// writing and reading back; the sealed bytes opened as a profile are listed (applications, then
// each one's keys) and every value is read as data, string and number.
#include <pm/prf.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "platform/profile/prf_internal.h"

static std::vector<std::string> Names(const std::vector<char> &list)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < list.size() && list[i];) {
        names.emplace_back(&list[i]);
        i += names.back().size() + 1;
    }
    return names;
}

static std::vector<char> Query(HINI ini, const char *app, const char *key)
{
    ULONG n = 0;
    if (!PrfQueryProfileSize(ini, app, key, &n) || n > (1u << 24))
        return {};
    std::vector<char> buf(n + 1, 0);
    ULONG got = n;
    if (!PrfQueryProfileData(ini, app, key, buf.data(), &got) || got > n)
        return {};
    buf.resize(got);
    buf.push_back(0);
    return buf;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Sandbox &box = fuzz::Sandbox::Get();
    // The input as it stands, and with its checksum appended so that the entries are reached.
    std::string bytes(reinterpret_cast<const char *>(data), size);
    uint32_t crc = pmprf::Crc32(bytes.data(), bytes.size());
    std::string sealed = bytes;
    for (int i = 0; i < 4; i++)
        sealed += char((crc >> (8 * i)) & 255);
    for (const std::string *file : {&bytes, &sealed}) {
        pmprf::Contents c;
        if (!pmprf::Parse(*file, c))
            continue;
        pmprf::Contents again;
        if (!pmprf::Parse(pmprf::Serialize(c), again) || again.size() != c.size())
            __builtin_trap();
        for (size_t i = 0; i < c.size(); i++)
            if (again[i].name != c[i].name || again[i].keys.size() != c[i].keys.size())
                __builtin_trap();
    }

    fuzz::WriteFile("FUZZ.INI", reinterpret_cast<const uint8_t *>(sealed.data()), sealed.size());
    HINI ini = PrfOpenProfile(0, "FUZZ.INI");
    if (ini) {
        for (const std::string &app : Names(Query(ini, nullptr, nullptr))) {
            for (const std::string &key : Names(Query(ini, app.c_str(), nullptr))) {
                Query(ini, app.c_str(), key.c_str());
                char text[64];
                PrfQueryProfileString(ini, app.c_str(), key.c_str(), "", text, sizeof text);
                PrfQueryProfileInt(ini, app.c_str(), key.c_str(), 0);
            }
        }
        PrfCloseProfile(ini);
    }
    box.Check();
    box.Empty();
    return 0;
}
