// Fuzz target: the resource compiler's preprocessor (#define, #undef, #if/#ifdef/#elif/#else/
// #endif and their expressions, the tokenizer on the other lines). The compiler is one program:
// its source is compiled in here with its main renamed, and its error exit becomes an exception
// so that an input the compiler rejects ends only that input. #include lines are dropped (they
// would read files of this machine).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzzsupport.h"

namespace {
struct RcFailed {};
} // namespace

#define main quillet_rc_main
#define exit(status) throw RcFailed{}
#include "tools/rc/rc.cpp"
#undef exit
#undef main

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Sandbox::Get();
    std::string script;
    for (const std::string &line : fuzz::Lines(data, size, 4000)) {
        size_t p = line.find_first_not_of(" \t");
        if (p != std::string::npos && line[p] == '#' && line.find("include", p) != std::string::npos)
            continue;
        script += line;
        script += '\n';
    }
    fuzz::WriteFile("script.rc", reinterpret_cast<const uint8_t *>(script.data()), script.size());
    Preprocessor pp;
    try {
        pp.ProcessFile("script.rc", Where{"script.rc", 0}, false);
    } catch (const RcFailed &) {
    }
    return 0;
}
