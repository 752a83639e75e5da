#pragma once
// Parameterised test names from free text such as file names: GoogleTest allows only
// letters, digits and underscores.

#include <cctype>
#include <string>

namespace mirvane::test {

inline std::string TestNameOf(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return text;
}

}  // namespace mirvane::test
