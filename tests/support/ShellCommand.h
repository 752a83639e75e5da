#pragma once
// Command lines for the tests that run other programs through the shell.

#include <initializer_list>
#include <string>
#include <string_view>

namespace mirvane::test {

// The word in single quotes, so that the shell neither splits nor expands it.
inline std::string ShellQuote(std::string_view word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += '\'';
    return quoted;
}

// The words quoted one by one and joined by spaces.
inline std::string ShellCommand(std::initializer_list<std::string_view> words) {
    std::string command;
    for (const std::string_view word : words) {
        if (!command.empty()) command += ' ';
        command += ShellQuote(word);
    }
    return command;
}

}  // namespace mirvane::test
