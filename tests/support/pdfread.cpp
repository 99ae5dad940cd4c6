// Runs poppler's pdfinfo, pdftotext and pdftoppm on a document a test printed (argument vectors,
// no shell) and parses what they say.
#include "support/pdfread.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <algorithm>

extern char **environ;

namespace {

// Runs a program and gives its standard output; ok is false when it failed.
std::string Run(const std::vector<std::string> &args, bool *ok) {
    int pipefd[2];
    *ok = false;
    if (pipe(pipefd) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child writes its standard output into the pipe; its copy of the read end is closed.
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    std::vector<char *> argv;
    // The vector holds pointers into args, which must stay unchanged until the spawn has returned.
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to give up its write end before it reads, or the read loop would never see
    // the end of the output.
    close(pipefd[1]);
    std::string out;
    if (rc == 0) {
        // The output is drained before the wait: a child that fills the pipe blocks until someone
        // reads, and waiting first would then hang both.
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        int status = 0;
        // This also reaps the child. A program ended by a signal counts as failed, just like one
        // with an exit code other than 0.
        waitpid(pid, &status, 0);
        *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    close(pipefd[0]);
    return out;
}

}  // namespace

PdfInfo ReadPdfInfo(const std::string &pdf) {
    PdfInfo info;
    bool ok = false;
    std::string out = Run({"pdfinfo", pdf}, &ok);
    if (!ok) return info;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Pages:", 0) == 0) info.pages = std::atoi(line.c_str() + 6);
        // A line "Page size: 595.28 x 841.89 pts" gives the width 595.28 and the height 841.89;
        // what follows is ignored.
        if (line.rfind("Page size:", 0) == 0) std::sscanf(line.c_str() + 10, " %lf x %lf", &info.width, &info.height);
        if (line.rfind("Title:", 0) == 0) {
            size_t s = line.find_first_not_of(' ', 6);
            info.title = s == std::string::npos ? "" : line.substr(s);
        }
    }
    // A successful run that reported no page count still leaves the result not ok.
    info.ok = info.pages > 0;
    return info;
}

std::string PdfText(const std::string &pdf, int first, int last) {
    std::vector<std::string> args = {"pdftotext", "-f", std::to_string(first)};
    // Without -l the tool reads on to the last page, which is what 0 asks for.
    if (last > 0) args.insert(args.end(), {"-l", std::to_string(last)});
    // The final "-" sends the text to standard output, where Run collects it.
    args.insert(args.end(), {"-enc", "UTF-8", pdf, "-"});
    bool ok = false;
    return Run(args, &ok);
}

std::vector<std::string> PdfLines(const std::string &pdf, int first, int last) {
    std::vector<std::string> lines;
    std::istringstream in(PdfText(pdf, first, last));
    std::string line;
    while (std::getline(in, line)) {
        // Page ends are form feeds; empty lines carry no text.
        line.erase(std::remove(line.begin(), line.end(), '\f'), line.end());
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool PdfPagePicture(const std::string &pdf, int page, int dpi, const std::string &pngPath) {
    // With -singlefile the tool adds ".png" to the base name itself, so "out/p1.png" is passed as
    // "out/p1". The path must therefore end in ".png".
    std::string base = pngPath.substr(0, pngPath.size() - 4);
    bool ok = false;
    Run({"pdftoppm", "-png", "-singlefile", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
         std::to_string(page), pdf, base},
        &ok);
    return ok && std::filesystem::exists(pngPath);
}

std::vector<std::string> PdfFilesStartingWith(const std::string &dir, const std::string &prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code given, a directory that cannot be opened yields an empty list instead of
    // an exception.
    for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".pdf") out.push_back(e.path().string());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}
