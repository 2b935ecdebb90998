#pragma once
// Natural order: runs of ASCII digits compare by value, everything else code point by code
// point after lower-casing. The result is -1, 0 or 1.

#include <string_view>

namespace kestrun::string {

// UTF-8 texts; an invalid or truncated sequence ends the comparison of that side.
int natural_compare(std::string_view a, std::string_view b) noexcept;

// UTF-16 texts.
int natural_compare(std::u16string_view a, std::u16string_view b) noexcept;

} // namespace kestrun::string
