// Every help panel the program asks for is in its help library, with text of its own. The panels
// are read where the program names them: the calls that show a panel (DisplayHelp, the settings
// pages' PageDefault, the toolbar's ShowToolbarHelp, a plain HM_DISPLAY_HELP) in every source
// file of the library, with the names they use resolved from the sources and res/resid.h, and the
// help tables of the resource scripts ("Using help", panel 0, is the help window's own). A panel
// a dialog, page, menu or message box asks for can then never be missing from res/help unnoticed.
#include <gtest/gtest.h>
#include <pm/win.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resid.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QUILLET_SOURCE_DIR;

struct Asked {
    std::string library;  // the help library the panel must be in
    unsigned panel;
    std::string where;  // file:line
};

// The calls through which the program shows a panel: the function, the argument that names
// the panel, and the library it is shown from.
struct Funnel {
    const char *call;
    size_t argument;
    const char *library;
};
const Funnel kFunnels[] = {
    {"DisplayHelp(", 0, "QUILLET.HLP"},
    {"PageDefault(", 4, "QUILLET.HLP"},
    {"ShowToolbarHelp(", 1, "TBMENUS.HLP"},
    {"HM_DISPLAY_HELP,", 0, "QUILLET.HLP"},
};

// Where a funnel hands its own parameter on to the next one: the panel is named by its callers.
const std::set<std::pair<std::string, std::string>> kHandedOn = {
    {"dll/msgbox/help.cpp", "panelId"},
    {"dll/notebook/pagekit.cpp", "help"},
    {"dll/tbmenus/tbhelp.cpp", "panel"},
};

// Pages whose panels come from a table of pages: every row is shown by a test that opens each
// page and asks for its help (NotebookTest.EveryPageHasItsOwnPanelInTheProgramsHelp and
// GroupNotebookTest.EveryPageHasItsOwnPanelInTheProgramsHelp).
const std::set<std::pair<std::string, std::string>> kFromPageTables = {
    {"dll/notebook/twinpages.cpp", "s.groupHelp"},
    {"dll/notebook/twinpages.cpp", "s.programHelp"},
};

std::string ReadText(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool IsIdentifier(const std::string &s) {
    if (s.empty() || !(std::isalpha((unsigned char)s[0]) || s[0] == '_')) return false;
    for (char c : s)
        if (!std::isalnum((unsigned char)c) && c != '_') return false;
    return true;
}

bool ParseNumber(const std::string &s, unsigned &out) {
    if (s.empty() || !std::isdigit((unsigned char)s[0])) return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    while (*end == 'u' || *end == 'U' || *end == 'l' || *end == 'L') ++end;
    if (*end) return false;
    out = (unsigned)v;
    return true;
}

// The names a file gives numbers: "#define NAME N" and "NAME = N" in constexpr declarations
// and enumerations (several declarators on a line each count).
std::map<std::string, unsigned> NamedNumbers(const std::string &text) {
    std::map<std::string, unsigned> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.rfind("#define", 0) == 0) {
            std::istringstream w(t.substr(7));
            std::string name, value;
            unsigned v;
            if (w >> name >> value && IsIdentifier(name) && ParseNumber(value, v)) out[name] = v;
            continue;
        }
        if (t.rfind("constexpr", 0) != 0 && t.rfind("static constexpr", 0) != 0 && t.find("enum") == std::string::npos &&
            !(IsIdentifier(t.substr(0, t.find_first_of(" =,"))) && t.find('=') != std::string::npos &&
              t.find(';') == std::string::npos))
            continue;
        for (size_t eq = t.find('='); eq != std::string::npos; eq = t.find('=', eq + 1)) {
            if (eq + 1 < t.size() && t[eq + 1] == '=') { ++eq; continue; }
            size_t e = t.find_last_not_of(' ', eq - 1);
            if (e == std::string::npos) continue;
            size_t b = e;
            while (b > 0 && (std::isalnum((unsigned char)t[b - 1]) || t[b - 1] == '_')) --b;
            std::string name = t.substr(b, e - b + 1);
            size_t v0 = t.find_first_not_of(' ', eq + 1);
            if (v0 == std::string::npos) continue;
            size_t v1 = t.find_first_of(",;} ", v0);
            unsigned v;
            if (IsIdentifier(name) && ParseNumber(t.substr(v0, v1 - v0), v)) out[name] = v;
        }
    }
    return out;
}

// The arguments of the call whose opening parenthesis ends at `open` (or, for a message, the
// arguments after it up to the closing parenthesis of the send).
std::vector<std::string> Arguments(const std::string &text, size_t open) {
    std::vector<std::string> args;
    std::string cur;
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) {
            args.push_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    args.push_back(Trim(cur));
    return args;
}

// The panels an argument can name: the branches of a conditional, each a number or a name.
std::vector<std::string> Choices(std::string arg) {
    for (size_t p; (p = arg.find("::")) != std::string::npos;) arg.replace(p, 2, "##");
    for (const char *wrap : {"MPFROMLONG(", "MPFROMSHORT(", "(ULONG)", "(USHORT)"}) {
        size_t p = arg.find(wrap);
        if (p == 0) {
            arg = arg.substr(std::strlen(wrap));
            if (wrap[std::strlen(wrap) - 1] == '(' && !arg.empty() && arg.back() == ')') arg.pop_back();
        }
    }
    size_t q = arg.find('?');
    if (q == std::string::npos) return {Trim(arg)};
    size_t c = arg.find(':', q);
    return {Trim(arg.substr(q + 1, c - q - 1)), Trim(arg.substr(c + 1))};
}

size_t LineOf(const std::string &text, size_t pos) {
    size_t n = 1;
    for (size_t i = 0; i < pos; ++i) n += text[i] == '\n';
    return n;
}

// A declaration or definition of the funnel names types before its parameters ("ULONG help").
bool IsDeclaration(const std::vector<std::string> &args) {
    for (const std::string &a : args) {
        std::istringstream w(a);
        std::string x, y;
        if (w >> x >> y && IsIdentifier(x) && (IsIdentifier(y) || y[0] == '*')) return true;
    }
    return false;
}

struct Walk {
    std::vector<Asked> asked;
    std::vector<std::string> unresolved;
};

Walk WalkSources() {
    Walk walk;
    const std::map<std::string, unsigned> shared = NamedNumbers(ReadText(kSource / "res/resid.h"));
    std::map<std::string, std::set<unsigned>> anywhere;  // names of every file, for headers
    std::vector<fs::path> files;
    for (const auto &e : fs::recursive_directory_iterator(kSource / "dll")) {
        std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
    }
    for (const fs::path &f : files)
        for (const auto &[name, v] : NamedNumbers(ReadText(f))) anywhere[name].insert(v);
    for (const fs::path &f : files) {
        const std::string text = ReadText(f);
        const std::string rel = fs::relative(f, kSource).generic_string();
        const std::map<std::string, unsigned> own = NamedNumbers(text);
        for (const Funnel &fn : kFunnels) {
            for (size_t at = text.find(fn.call); at != std::string::npos; at = text.find(fn.call, at + 1)) {
                if (at > 0 && (std::isalnum((unsigned char)text[at - 1]) || text[at - 1] == '_')) continue;
                size_t lineStart = text.rfind('\n', at) + 1;
                std::string before = Trim(text.substr(lineStart, at - lineStart));
                if (before.rfind("//", 0) == 0 || before.rfind("*", 0) == 0 || before.rfind("/*", 0) == 0) continue;
                std::vector<std::string> args = Arguments(text, at + std::strlen(fn.call));
                if (IsDeclaration(args) || args.size() <= fn.argument) continue;
                const std::string where = rel + ":" + std::to_string(LineOf(text, at));
                for (const std::string &choice : Choices(args[fn.argument])) {
                    unsigned v;
                    if (kHandedOn.count({rel, choice}) || kFromPageTables.count({rel, choice})) continue;
                    if (ParseNumber(choice, v)) {
                        // HM_DISPLAY_HELP without a panel (0) asks for the help window's "Using help".
                        walk.asked.push_back({fn.library, v, where});
                        continue;
                    }
                    if (own.count(choice)) {
                        walk.asked.push_back({fn.library, own.at(choice), where});
                    } else if (shared.count(choice)) {
                        walk.asked.push_back({fn.library, shared.at(choice), where});
                    } else if (anywhere.count(choice) && anywhere[choice].size() == 1) {
                        walk.asked.push_back({fn.library, *anywhere[choice].begin(), where});
                    } else {
                        walk.unresolved.push_back(where + ": " + fn.call + args[fn.argument] + ")");
                    }
                }
            }
        }
    }
    return walk;
}

// The panels the help tables of the resource scripts name: a HELPITEM's extended-help panel (its
// third value) and every HELPSUBITEM's panel (its second), by name from res/resid.h or as numbers.
void WalkHelpTables(Walk &walk)
{
    const std::map<std::string, unsigned> shared = NamedNumbers(ReadText(kSource / "res/resid.h"));
    for (const auto &e : fs::directory_iterator(kSource / "res")) {
        if (e.path().extension() != ".rc")
            continue;
        std::istringstream in(ReadText(e.path()));
        std::string line;
        for (size_t no = 1; std::getline(in, line); ++no) {
            std::istringstream words(line);
            std::string keyword;
            words >> keyword;
            const size_t which = keyword == "HELPITEM" ? 2 : keyword == "HELPSUBITEM" ? 1 : 0;
            if (!which)
                continue;
            std::string rest, value;
            std::getline(words, rest);
            std::vector<std::string> values;
            std::istringstream fields(rest);
            while (std::getline(fields, value, ','))
                values.push_back(Trim(value));
            const std::string where = "res/" + e.path().filename().string() + ":" + std::to_string(no);
            unsigned v;
            if (values.size() <= which)
                walk.unresolved.push_back(where + ": " + Trim(line));
            else if (ParseNumber(values[which], v))
                walk.asked.push_back({"QUILLET.HLP", v, where});
            else if (shared.count(values[which]))
                walk.asked.push_back({"QUILLET.HLP", shared.at(values[which]), where});
            else
                walk.unresolved.push_back(where + ": " + Trim(line));
        }
    }
}

class HelpPanels : public ::testing::Test {
  protected:
    void SetUp() override {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        setenv("HELP", (kSource / "res/help").c_str(), 1);
    }
    void TearDown() override {
        for (auto &[name, h] : instances) WinDestroyHelpInstance(h);
        unsetenv("HELP");
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    HWND Instance(const std::string &library) {
        if (instances.count(library)) return instances[library];
        HELPINIT init = {};
        init.cb = sizeof init;
        init.pszHelpWindowTitle = (PSZ) "Help";
        init.pszHelpLibraryName = (PSZ)library.c_str();
        HWND h = WinCreateHelpInstance(hab, &init);
        EXPECT_TRUE(h && init.ulReturnCode == 0) << library << " cannot be opened";
        return instances[library] = h;
    }
    // What the help window of the instance shows.
    static std::string Shown(HWND instance) {
        HWND help = PmQueryHelpWindow(instance);
        HWND text = help ? WinWindowFromID(WinWindowFromID(help, FID_CLIENT), 100) : 0;
        if (!text) return "";
        LONG n = WinQueryWindowTextLength(text);
        std::string out(size_t(n) + 1, '\0');
        WinQueryWindowText(text, n + 1, out.data());
        out.resize(size_t(n));
        return out;
    }
    HAB hab = 0;
    HMQ hmq = 0;
    std::map<std::string, HWND> instances;
};

TEST_F(HelpPanels, EveryPanelTheProgramAsksForIsInItsHelpLibraryWithTextOfItsOwn) {
    Walk walk = WalkSources();
    WalkHelpTables(walk);
    EXPECT_TRUE(walk.unresolved.empty()) << "cannot tell which panel these ask for: " << walk.unresolved[0];
    // The walk finds what it should: the dialogs of the control panel and of the group window.
    std::set<unsigned> quillet;
    for (const Asked &a : walk.asked)
        if (a.library == "QUILLET.HLP") quillet.insert(a.panel);
    for (unsigned known : {10505u, 10510u, 10530u, 12000u, 12210u, 14005u, (unsigned)HLP_PANEL_SERVERERROR})
        EXPECT_TRUE(quillet.count(known)) << "the walk missed panel " << known;

    for (const Asked &a : walk.asked) {
        HWND instance = Instance(a.library);
        if (!instance) continue;
        HWND help = PmQueryHelpWindow(instance);
        if (help) WinSetWindowText(WinWindowFromID(WinWindowFromID(help, FID_CLIENT), 100), "");
        ULONG rc = LONGFROMMR(WinSendMsg(instance, HM_DISPLAY_HELP, MPFROMLONG(a.panel), MPFROMSHORT(HM_RESOURCEID)));
        const std::string shown = Shown(instance);
        EXPECT_EQ(rc, 0u) << a.where << " asks for panel " << a.panel << ", which " << a.library << " lacks";
        EXPECT_TRUE(rc != 0 || (shown.find("\n\n") != std::string::npos && shown.size() > shown.find("\n\n") + 2 &&
                                shown.find("has no text yet") == std::string::npos))
            << a.where << ": panel " << a.panel << " of " << a.library << " has no text: " << shown;
    }
}

}  // namespace
