// One argument of a Windows command line, quoted so that the C runtime of the program started
// splits it back unchanged: quotes around it, a quote escaped, the backslashes before a quote
// (or before the closing quote) doubled.
#pragma once

#include <string>
#include <string_view>

namespace velmora_test {

template <class Char>
std::basic_string<Char> QuotedArgument(std::string_view argument) {
    std::basic_string<Char> quoted(1, Char('"'));
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, Char('\\'));
        backslashes = 0;
        quoted.push_back(static_cast<Char>(static_cast<unsigned char>(c)));
    }
    quoted.append(2 * backslashes, Char('\\'));
    quoted.push_back(Char('"'));
    return quoted;
}

}  // namespace velmora_test
