// Help libraries in our own text format, found along the HELP path. A library is UTF-8 text
// (converted to the process code page when read), one directive per line starting with '.':
//
//   # a comment (a line whose first character is '#')
//   .library Quillet/2 Help         the library's title (optional)
//   .panel 12000 Settings notebook  starts a panel: its resource id (1..65535) and its title
//   .index Settings; Notebook       index entries of the current panel, separated by ';'
//
// Every other line is text of the current panel. Lines of a paragraph are joined with a blank;
// an empty line ends a paragraph; a line that starts with a blank keeps its line break (lists,
// examples). Text before the first .panel is an error, as is a second panel with the same id.
#include <iconv.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <pm/kernel.h>

#include "helpint.h"
#include "../kernel/codepage.h"

namespace pmhelp {

namespace {

std::string ToCodePage(const std::string &utf8) {
    ULONG cp = pmcp::ProcessCodePage();
    if (pmcp::IsUtf8(cp)) return pmcp::ValidUtf8(utf8);
    std::string name = pmcp::IconvName(cp) + "//TRANSLIT";
    iconv_t cd = iconv_open(name.c_str(), "UTF-8");
    if (cd == (iconv_t)-1) return utf8;
    std::string out(utf8.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(utf8.data()), *o = out.data();
    size_t nin = utf8.size(), nout = out.size();
    while (nin > 0) {
        if (iconv(cd, &in, &nin, &o, &nout) == (size_t)-1) {
            if (errno == E2BIG) break;
            // A byte that is no UTF-8: keep a '?' and go on.
            if (nout) { *o++ = '?'; --nout; }
            ++in;
            --nin;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - nout);
    return out;
}

std::string Trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

const Panel *Library::Find(USHORT id) const {
    for (const Panel &p : panels)
        if (p.id == id) return &p;
    return nullptr;
}

ULONG ParseLibrary(const std::string &utf8, Library &out, std::string &error) {
    std::istringstream in(ToCodePage(utf8));
    std::string line;
    int no = 0;
    Panel *cur = nullptr;
    bool inPara = false;
    while (std::getline(in, line)) {
        ++no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '#') continue;
        if (line.rfind(".library", 0) == 0) {
            out.title = Trim(line.substr(8));
            continue;
        }
        if (line.rfind(".panel", 0) == 0) {
            char *end = nullptr;
            std::string rest = line.substr(6);
            long id = std::strtol(rest.c_str(), &end, 10);
            if (end == rest.c_str() || id < 1 || id > 65535) {
                error = "line " + std::to_string(no) + ": a panel needs an id from 1 to 65535";
                return HMERR_INVALID_LIB_FILE;
            }
            if (out.Find((USHORT)id)) {
                error = "line " + std::to_string(no) + ": panel " + std::to_string(id) + " is defined twice";
                return HMERR_INVALID_LIB_FILE;
            }
            out.panels.push_back(Panel{(USHORT)id, Trim(end), std::string(), {}});
            cur = &out.panels.back();
            inPara = false;
            continue;
        }
        if (line.rfind(".index", 0) == 0) {
            if (!cur) {
                error = "line " + std::to_string(no) + ": .index before the first panel";
                return HMERR_INVALID_LIB_FILE;
            }
            std::stringstream parts(line.substr(6));
            std::string e;
            while (std::getline(parts, e, ';'))
                if (!Trim(e).empty()) cur->index.push_back(Trim(e));
            continue;
        }
        if (Trim(line).empty()) {
            if (cur && inPara) cur->text += "\n\n";
            inPara = false;
            continue;
        }
        if (!cur) {
            error = "line " + std::to_string(no) + ": text before the first panel";
            return HMERR_INVALID_LIB_FILE;
        }
        if (line[0] == ' ' || line[0] == '\t') {
            if (inPara && cur->text.back() != '\n') cur->text += "\n";
            cur->text += line + "\n";
            inPara = true;
        } else {
            if (inPara && cur->text.back() != '\n') cur->text += " ";
            cur->text += Trim(line);
            inPara = true;
        }
    }
    for (Panel &p : out.panels)
        while (!p.text.empty() && p.text.back() == '\n') p.text.pop_back();
    if (out.panels.empty()) {
        error = "no panels";
        return HMERR_INVALID_LIB_FILE;
    }
    return 0;
}

std::string FindLibrary(const std::string &name) {
    namespace fs = std::filesystem;
    if (name.empty()) return {};
    std::error_code ec;
    if (name.find('/') != std::string::npos) return fs::is_regular_file(name, ec) ? name : std::string();
    std::vector<fs::path> dirs;
    if (const char *h = std::getenv("HELP")) {
        std::string s = h;
        for (char &c : s)
            if (c == ';') c = ':';
        std::stringstream ss(s);
        std::string d;
        while (std::getline(ss, d, ':'))
            if (!d.empty()) dirs.push_back(d);
    }
    dirs.push_back(fs::current_path(ec));
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        dirs.push_back(exe.parent_path());
        dirs.push_back(exe.parent_path().parent_path() / "share" / "quillet" / "help");
    }
    for (const fs::path &d : dirs) {
        // Names from the other system's world come in capitals; the disk may differ in case.
        for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
            if (strcasecmp(it->path().filename().c_str(), name.c_str()) == 0 && it->is_regular_file(ec))
                return it->path().string();
        }
        ec.clear();
    }
    return {};
}

ULONG FindLibraries(const std::string &names, std::vector<std::string> &paths, std::string &error) {
    paths.clear();
    std::stringstream ss(names);
    std::string name;
    while (ss >> name) {
        std::string path = FindLibrary(name);
        if (path.empty()) {
            error = "help library " + name + " not found";
            return HMERR_OPEN_LIB_FILE;
        }
        std::ifstream f(path, std::ios::binary);
        if (!f) {
            error = "help library " + path + " cannot be read";
            return HMERR_READ_LIB_FILE;
        }
        // Up to the first panel: comments, empty lines and the library's title, nothing else.
        int no = 0;
        for (std::string line; std::getline(f, line);) {
            ++no;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind(".panel", 0) == 0) break;
            if ((!line.empty() && line[0] == '#') || line.rfind(".library", 0) == 0 || Trim(line).empty()) continue;
            error = path + ": line " + std::to_string(no) + ": text before the first panel";
            return HMERR_INVALID_LIB_FILE;
        }
        paths.push_back(path);
    }
    if (paths.empty()) {
        error = "no help library named";
        return HMERR_OPEN_LIB_FILE;
    }
    return 0;
}

ULONG ReadLibraries(const std::vector<std::string> &paths, Library &out, std::string &error) {
    for (const std::string &path : paths) {
        std::ifstream f(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!f.good() && !f.eof()) {
            error = "help library " + path + " cannot be read";
            return HMERR_READ_LIB_FILE;
        }
        Library one;
        ULONG rc = ParseLibrary(text, one, error);
        if (rc) {
            error = path + ": " + error;
            return rc;
        }
        if (out.title.empty()) out.title = one.title;
        for (Panel &p : one.panels)
            if (!out.Find(p.id)) out.panels.push_back(std::move(p));
    }
    return 0;
}

ULONG LoadLibraries(const std::string &names, Library &out, std::string &error) {
    std::vector<std::string> paths;
    ULONG rc = FindLibraries(names, paths, error);
    return rc ? rc : ReadLibraries(paths, out, error);
}

}  // namespace pmhelp
