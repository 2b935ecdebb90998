#pragma once
// Simple, context-free and locale-free case mapping of single code points (Unicode 12.1): one
// code point always maps to exactly one code point, and a code point without a mapping maps to
// itself.

#include <string>

namespace kestrun::string {

char32_t to_upper_code_point(char32_t c) noexcept;
char32_t to_lower_code_point(char32_t c) noexcept;

// to_lower_code_point as a function object, for standard algorithms.
struct to_lower_code_point_fn {
    char32_t operator()(char32_t c) const noexcept { return to_lower_code_point(c); }
};

// Maps every code point in place and returns the argument.
std::u32string to_lower(std::u32string text);

// UTF-8 in and out; invalid UTF-8 comes back as U+FFFD.
std::string to_lower(const std::string& text);

} // namespace kestrun::string
