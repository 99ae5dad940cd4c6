/* Decoding speed of the MIME reader: a 50 MB base64 article and a 50 MB uuencoded article
 * (encoded by coreutils' base64 and sharutils' uuencode) run through the reader in download
 * mode into files, next to coreutils' "base64 -d" and sharutils' "uudecode" on the same data
 * in the same run. Rates are MB of decoded data per second. Run with
 *   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
 * so that each tool's repetitions are interleaved with the reader's and a ratio is one run's. */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

#include "mime/codecgroup.h"
#include "mime/mime.h"
#include "profile/settings.h"

namespace fs = std::filesystem;

// The first benchmark to run makes the random data and its encoded forms in a temporary directory,
// and the later ones reuse them by relative name. Each benchmark then decodes its input
// repeatedly, either in this process through ReadArticle or by a command run in a shell. Finish
// turns the passes into a byte rate and compares the last decoded file with the data. main removes
// the directory at the end.
static const size_t DataSize = 50u * 1024 * 1024;
static fs::path WorkDir;
static int OwnerToken;

// Stands in for the group lookup and reports nothing found, so the reader runs here without a
// group store; NoLines does the same for extra header lines.
static int NoGroup(const char *, CodecGroupFields *) { return 0; }
static LONG NoLines(const char *, LONG, CHAR[][EXTRA_HEADER_SIZE], LONG) { return 0; }

/* The data and the two articles, made once per run. */
static bool Prepare()
{
    if (!WorkDir.empty())
        return true;
    char tmpl[] = "/tmp/quillet-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    WorkDir = tmpl;
    fs::current_path(WorkDir);
    // The fixed seed gives the same bytes in every run. DataSize is a multiple of 8 (52,428,800 =
    // 8 * 6,553,600), so the loop fills the string to its last byte.
    std::mt19937_64 gen(42);
    std::string data(DataSize, '\0');
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        uint64_t v = gen();
        memcpy(&data[i], &v, 8);
    }
    FILE *f = fopen("data.bin", "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    // The name in the header, b64.bin, is the one BM_MimeReaderBase64 looks for under DECODED; the
    // uuencoded article carries uu.bin in its begin line.
    if (system("{ printf 'Subject: b64\\nContent-Type: application/octet-stream; name=\"b64.bin\"\\n"
               "Content-Transfer-Encoding: base64\\n\\n'; base64 data.bin; } > b64.txt") != 0)
        return false;
    if (system("{ printf 'Subject: uu\\n\\n'; uuencode data.bin uu.bin; } > uu.txt") != 0)
        return false;
    if (system("base64 data.bin > plain.b64 && uuencode data.bin tool.bin > plain.uu") != 0)
        return false;
    BuildDefaultGlobalSettings(&Globals);
    // Set after the defaults are built, since those fill the same Globals.
    snprintf(Globals.decodeDir, sizeof Globals.decodeDir, "%s", "DECODED");
    SetCodecGroupLookup(NoGroup);
    SetExtraHeaderLookup(NoLines);
    return true;
}

static void ReadArticle(const char *path)
{
    MimeState s;
    MimeInit(&s, &OwnerToken, "bench");
    s.showPartHeaders = 1;
    s.outputFile = fopen("article.out", "wb");
    FILE *in = fopen(path, "rb");
    static CHAR line[MIME_LINE_SIZE];
    while (fgets_unlocked(line, sizeof line, in))
        MimeProcessLine(&s, line);
    // The base64 article has no closing boundary, so the end of the input is the only sign that
    // its attachment is complete. This call comes while the output file is still open.
    MimeFinishAttachment(&s);
    fclose(in);
    fclose(s.outputFile);
}

static void Finish(benchmark::State &state, const char *decoded)
{
    // Counts decoded bytes, not the longer encoded text, so the rates of both encodings and of the
    // tools compare directly: 5 passes make 262,144,000 bytes.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)DataSize);
    // The size is tested first, and cmp reads the files only when it agrees. This runs after the
    // timed loop.
    if (fs::file_size(decoded) != DataSize || system((std::string("cmp -s data.bin ") + decoded).c_str()) != 0)
        state.SkipWithError("decoded bytes differ");
}

static void BM_MimeReaderBase64(benchmark::State &state)
{
    if (!Prepare())
        return state.SkipWithError("could not prepare the data (base64, uuencode installed?)");
    for (auto _ : state) {
        // Clears the last pass's output, so the file checked at the end cannot be a leftover. The
        // removal is inside the timing.
        fs::remove_all("DECODED");
        ReadArticle("b64.txt");
    }
    Finish(state, "DECODED/b64.bin");
}

static void BM_MimeReaderUuencode(benchmark::State &state)
{
    if (!Prepare())
        return state.SkipWithError("could not prepare the data");
    for (auto _ : state) {
        fs::remove_all("DECODED");
        ReadArticle("uu.txt");
    }
    Finish(state, "DECODED/uu.bin");
}

static void BM_CoreutilsBase64Decode(benchmark::State &state)
{
    if (!Prepare())
        return state.SkipWithError("could not prepare the data");
    // Each pass includes starting a shell and the tool. The redirection truncates the old output,
    // so nothing is removed first.
    for (auto _ : state)
        if (system("base64 -d plain.b64 > tool-b64.bin") != 0)
            state.SkipWithError("base64 -d failed");
    Finish(state, "tool-b64.bin");
}

static void BM_SharutilsUudecode(benchmark::State &state)
{
    if (!Prepare())
        return state.SkipWithError("could not prepare the data");
    for (auto _ : state) {
        // uudecode takes its output name from the begin line, here the tool.bin given to uuencode
        // in Prepare.
        fs::remove("tool.bin");
        if (system("uudecode plain.uu") != 0)
            state.SkipWithError("uudecode failed");
    }
    Finish(state, "tool.bin");
}

// Wall time is needed because the tools work in child processes, whose processor time is not in
// this thread's. The fixed 5 iterations give reader and tool the same amount of work.
BENCHMARK(BM_MimeReaderBase64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CoreutilsBase64Decode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MimeReaderUuencode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SharutilsUudecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // WorkDir stays empty when no benchmark ran, for example when a filter matched none. The
    // process leaves the directory before deleting it.
    if (!WorkDir.empty()) {
        fs::current_path("/");
        fs::remove_all(WorkDir);
    }
    return 0;
}
