// Fuzz target: the filter expression language and the HotFilter commands. Each input's lines are
// an expression, a HotFilter command, its %S and %C values, and the article header's subject and
// composer. Evaluation must give match, no match or a syntax error; a command that parses must
// give an expression that fits its record; an escaped value must match itself literally.
#include <cstring>
#include <string>

#include "artwnd/filterexpr.h"
#include "artwnd/hotfilter.h"
#include "storesetup.h"

namespace {

std::string Line(const std::vector<std::string> &lines, size_t i)
{
    return i < lines.size() ? lines[i] : std::string();
}

void Evaluate(const std::string &expression, const ArticleHeader *header, const char *key)
{
    GroupInfo info{};
    FilterExprError error{};
    LONG r = EvaluateFilterExprEx(expression.c_str(), &info, header, key, 0, &error);
    if (r != FILTER_MATCH && r != FILTER_NO_MATCH && r != FILTER_SYNTAX_ERROR)
        __builtin_trap();
    if (r == FILTER_SYNTAX_ERROR) {
        if (!std::memchr(error.text, 0, sizeof error.text))
            __builtin_trap();
        if (error.position < 0 || (size_t)error.position > expression.size())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Store store;
    std::vector<std::string> lines = fuzz::Lines(data, size, 1024);
    std::string expression = Line(lines, 0), command = Line(lines, 1);
    std::string subject = Line(lines, 2), composer = Line(lines, 3);
    std::string headerSubject = Line(lines, 4), headerComposer = Line(lines, 5);

    ArticleHeaderValues values{};
    values.subject = headerSubject.c_str();
    values.composer = headerComposer.c_str();
    values.lines = (LONG)headerSubject.size();
    values.number = 7;
    values.flags = size ? data[0] : 0;
    LoneHeader lone(values);
    ArticleHeader &header = *lone.get();
    const char key[] = "\x03" "comp.os.misc";
    Evaluate(expression, &header, key);

    HotFilterCommand cmd{};
    char error[320] = "";
    HotFilterWantsEdit(command.c_str());
    if (ParseHotFilterCommand(command.c_str(), subject.c_str(), composer.c_str(), &cmd, error, sizeof error)) {
        if (!std::memchr(cmd.expression, 0, sizeof cmd.expression) || !std::memchr(cmd.target, 0, sizeof cmd.target))
            __builtin_trap();
        Evaluate(cmd.expression, &header, key);
    } else if (!std::memchr(error, 0, sizeof error)) {
        __builtin_trap();
    }

    char value[HOTFILTER_VALUE_SIZE];
    HotFilterSubjectValue(value, sizeof value, subject.c_str());
    if (!std::memchr(value, 0, sizeof value))
        __builtin_trap();

    // An escaped text, used as a pattern, matches the text itself and nothing shorter.
    char escaped[FILTER_TOKEN_SIZE];
    if (subject.size() < 100 && subject.find('\0') == std::string::npos &&
        EscapeFilterValue(escaped, sizeof escaped, subject.c_str()) >= 0) {
        if (!WildcardMatch(subject.c_str(), escaped, 1))
            __builtin_trap();
    }

    char token[16];
    LONG at = ScanQuoted(expression.c_str(), token, sizeof token, '"');
    if (at >= 0 && (size_t)at >= std::strlen(expression.c_str()))
        __builtin_trap();
    if (!expression.empty() && expression[0] == '(') {
        at = ScanParenGroup(expression.c_str(), token, sizeof token);
        if (at >= 0 && (size_t)at >= std::strlen(expression.c_str()))
            __builtin_trap();
    }
    return 0;
}
