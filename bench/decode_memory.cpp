/* Memory while decoding a 50 MB binary posted in 100 parts and stored in a group: a uuencoded
 * set and a base64 MIME set (its part header in the first article), each decoded from the
 * group's body file by the decode step's own function (DecodeStoredParts, what "Decode" of a
 * group window runs) into the decode directory. Reported: the resident memory the decoding adds
 * at its peak over what the process held before it (peak_added_MB) and the rate. The encoded
 * texts are made by sharutils' uuencode and coreutils' base64. QUILLET_BENCH_KEEP=1 keeps the
 * working directory. Run with
 *   --benchmark_repetitions=3 */
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "artwnd/multipart.h"
#include "dblock/bodies.h"
#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "support/benchsupport.h"

namespace fs = std::filesystem;

namespace {

const size_t kDataSize = 50u * 1024 * 1024;
const size_t kParts = 100;

std::vector<std::string> ReadLines(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

/* Stores the lines as kParts articles "name (k/kParts)" of the group: the first carries head
 * (after its article header: mimeHead in the header, first at the body's start), the last tail. */
bool StoreParts(const std::string &key, const std::string &name, const std::vector<std::string> &lines,
                const std::string &mimeHead, const std::string &first, const std::string &tail)
{
    GroupHeaderData *d = nullptr;
    if (LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__) != 1)
        return false;
    const size_t per = (lines.size() + kParts - 1) / kParts;
    for (size_t i = 0; i < kParts; i++) {
        const std::string subject = name + " (" + std::to_string(i + 1) + "/" + std::to_string(kParts) + ")";
        std::string a = "From: poster@example.org\nSubject: " + subject + "\n" + (i == 0 ? mimeHead : "") + "\n";
        if (i == 0)
            a += first;
        for (size_t k = i * per; k < std::min(lines.size(), (i + 1) * per); k++)
            a += lines[k] + "\n";
        if (i == kParts - 1)
            a += tail;
        ArticleHeaderValues v{};
        v.number = (ULONG)(1000 + i);
        v.idxOffset = (ULONG)-1;
        v.xrfOffset = -1;
        v.subject = subject.c_str();
        v.composer = "poster@example.org";
        v.msgIdLocal = "";
        v.messageId = "";
        v.parentLocal = "";
        ArticleHeader *h = AddGroupHeader(d, &v);
        FILE *src = std::tmpfile();
        std::fwrite(a.data(), 1, a.size(), src);
        std::rewind(src);
        BodyEntryHeader e{h->number, (ULONG)a.size(), 0, 0};
        const int stored = AddBody(d, src, &e);
        std::fclose(src);
        if (!stored)
            return false;
        h->datOffset = e.offset;
        h->flags |= HF_BODY;
    }
    SaveGroupHeaders(d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    return true;
}

bool MakeSets();

/* The data and the two sets, made by a child process so that this one's memory holds none of
 * it: what decoding adds shows in its resident size. */
bool Prepare()
{
    bench::EnterTempStore();
    return bench::MakeInChild(MakeSets);
}

bool MakeSets()
{
    {
        std::mt19937_64 gen(42);
        std::string data(kDataSize, '\0');
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            uint64_t v = gen();
            std::memcpy(&data[i], &v, 8);
        }
        std::ofstream("data.bin", std::ios::binary).write(data.data(), (std::streamsize)data.size());
    }
    if (std::system("uuencode data.bin uu.bin > uu.txt && base64 -w 76 data.bin > b64.txt") != 0)
        return false;
    std::vector<std::string> uu = ReadLines("uu.txt");
    if (uu.size() < 3)
        return false;
    const std::string begin = uu.front() + "\n";
    uu.erase(uu.begin());
    std::string tail;
    while (!uu.empty() && (uu.back() == "end" || uu.back() == "`")) {
        tail = uu.back() + "\n" + tail;
        uu.pop_back();
    }
    if (!StoreParts(bench::GroupKey(1, "alt.bench.uu"), "uu.bin", uu, "", begin, tail))
        return false;
    uu.clear();
    uu.shrink_to_fit();
    const std::string mime = "MIME-Version: 1.0\nContent-Type: application/octet-stream; name=\"b64.bin\"\n"
                             "Content-Transfer-Encoding: base64\n";
    std::vector<std::string> b64 = ReadLines("b64.txt");
    if (!StoreParts(bench::GroupKey(1, "alt.bench.b64"), "b64.bin", b64, mime, "", ""))
        return false;
    fs::remove("uu.txt");
    fs::remove("b64.txt");
    return true;
}

void DecodeSet(benchmark::State &state, const char *group, const char *file)
{
    const std::string key = bench::GroupKey(1, group);
    double peakAddedMb = 0, peakMb = 0, beforeMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all("DECODED");
        GroupHeaderData *d = nullptr;
        if (LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__) != 1) {
            state.SkipWithError("the group could not be locked");
            break;
        }
        std::vector<ULONG> indices;
        CollectMultipartSet(d, 0, indices);
        bench::ResetPeakResident();
        const long before = bench::ResidentKb();
        beforeMb = before / 1024.0;
        state.ResumeTiming();
        const int decoded = DecodeStoredParts(d, indices);
        state.PauseTiming();
        peakAddedMb = std::max(peakAddedMb, (bench::PeakResidentKb() - before) / 1024.0);
        peakMb = std::max(peakMb, bench::PeakResidentKb() / 1024.0);
        UnlockHeaderData(d, __LINE__, __FILE__);
        std::error_code ec;
        const std::string out = std::string("DECODED/") + file;
        const bool same = decoded && indices.size() == kParts && fs::file_size(out, ec) == kDataSize &&
                          std::system(("cmp -s data.bin " + out).c_str()) == 0;
        if (!same)
            std::fprintf(stderr, "%s: %zu parts found, decoded %d, %s is %lld bytes\n", group, indices.size(), decoded,
                         out.c_str(), (long long)fs::file_size(out, ec));
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the decoded file differs from the data");
            break;
        }
    }
    state.counters["peak_added_MB"] = peakAddedMb;
    state.counters["peak_process_MB"] = peakMb;
    state.counters["before_MB"] = beforeMb;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kDataSize);
}

void BM_DecodeStoredUuencodeParts(benchmark::State &state) { DecodeSet(state, "alt.bench.uu", "uu.bin"); }
void BM_DecodeStoredBase64Parts(benchmark::State &state) { DecodeSet(state, "alt.bench.b64", "b64.bin"); }

BENCHMARK(BM_DecodeStoredUuencodeParts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DecodeStoredBase64Parts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    if (!Prepare()) {
        std::fprintf(stderr, "Could not prepare the parts (uuencode and base64 installed?).\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const fs::path dir = fs::current_path();
    fs::current_path("/");
    if (!std::getenv("QUILLET_BENCH_KEEP"))
        fs::remove_all(dir);
    else
        std::fprintf(stderr, "kept %s\n", dir.c_str());
    return 0;
}
