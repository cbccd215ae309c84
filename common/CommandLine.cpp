/*
 * Expands %NAME% references through a lookup function and splits a command line into arguments,
 * with QuoteArgument producing text that the splitter reads back unchanged. The splitter treats
 * only space and tab as blanks and walks the line once, keeping a quoted flag and counting runs of
 * backslashes to decide what a following quote means.
 */
#include "CommandLine.h"

#include <cstdlib>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::optional<std::string> ProcessEnvironment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::string ExpandEnvironmentReferences(std::string_view text, const EnvironmentLookup& lookup)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('%', pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        std::string name(text.substr(open + 1, close - open - 1));
        // An empty name is never looked up, so "%%" stays "%%".
        std::optional<std::string> value = name.empty() ? std::nullopt : lookup(name);
        if (value) {
            out += *value;
            pos = close + 1;
        } else {
            // Unset: keep the "%" and look for a reference starting at the closing one.
            out += '%';
            out.append(name);
            // With NOPE unset and HOME set to /h, "%NOPE%HOME%" first gives "%NOPE" and resumes at
            // the second "%", which then opens %HOME%, giving "%NOPE/h".
            pos = close;
        }
    }
    return out;
}

std::vector<std::string> SplitCommandLine(std::string_view line)
{
    std::vector<std::string> arguments;
    size_t i = 0;

    // The program name: no escapes at all.
    std::string program;
    if (i < line.size() && line[i] == '"') {
        size_t close = line.find('"', i + 1);
        program = std::string(line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
        // Without a closing quote the program name runs to the end of the line; after one, the
        // next argument may start at once, so the line "a"b gives the program a and the argument
        // b.
        i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !IsBlank(line[i]))
            program += line[i++];
    }
    // The program name is always pushed, so an empty line gives one empty argument.
    arguments.push_back(program);

    for (;;) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        // Trailing blanks end the loop here and never make an empty argument, while "" does give
        // one.
        if (i >= line.size())
            break;
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
            char c = line[i];
            if (c == '\\') {
                size_t run = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++run;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    argument.append(run / 2, '\\');
                    // Three backslashes and a quote give one backslash and a literal quote; two
                    // backslashes and a quote give one backslash, and the quote turns quoting on
                    // or off.
                    if (run % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(run, '\\');
                }
            } else if (c == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                    quoted = false;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += c;
                ++i;
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

std::string QuoteArgument(std::string_view text)
{
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // Backslashes before a quote are doubled, and the quote itself gets one more.
            quoted.append(backslashes * 2 + 1, '\\');
            backslashes = 0;
        } else {
            quoted.append(backslashes, '\\');
            backslashes = 0;
        }
        if (c != '\\')
            quoted += c;
    }
    // Backslashes before the closing quote are doubled so that it still closes.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}
