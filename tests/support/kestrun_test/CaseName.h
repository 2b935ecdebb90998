#pragma once
// Names of parameterised test cases made from the texts a case is about, so that a test's name
// says which case it runs: letters and digits stay, "/" becomes "_", "." becomes "Dot", a blank
// "Sp", and every other byte "X" with its two hex digits. No raw byte ever reaches a name.

#include <string>
#include <string_view>

namespace kestrun_test {

inline std::string CaseName(std::string_view text) {
    if (text.empty()) {
        return "Empty";
    }
    static constexpr char KHex[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= 'a' && byte <= 'z')) {
            name += c;
        } else if (c == '/') {
            name += '_';
        } else if (c == '.') {
            name += "Dot";
        } else if (c == ' ') {
            name += "Sp";
        } else {
            name += 'X';
            name += KHex[byte >> 4];
            name += KHex[byte & 0x0F];
        }
    }
    return name;
}

// Two texts, such as the sides of a comparison.
inline std::string CaseName(std::string_view first, std::string_view second) {
    return CaseName(first) + "_and_" + CaseName(second);
}

} // namespace kestrun_test
