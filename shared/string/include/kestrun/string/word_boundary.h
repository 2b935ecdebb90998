#pragma once
// Word boundaries (Unicode 12.1 Word_Break property) decided from two neighbouring code points
// alone. Callers walk their text pair by pair.

namespace kestrun::string {

bool is_cr(char32_t c) noexcept;
bool is_lf(char32_t c) noexcept;
bool is_newline(char32_t c) noexcept;
bool is_wseg_space(char32_t c) noexcept;
bool is_extend(char32_t c) noexcept;
bool is_format(char32_t c) noexcept;
bool is_single_quote(char32_t c) noexcept;
bool is_aletter(char32_t c) noexcept;
bool is_hebrew_letter(char32_t c) noexcept;
bool is_numeric(char32_t c) noexcept;
bool is_katakana(char32_t c) noexcept;
bool is_extend_num_let(char32_t c) noexcept;
bool is_regional_indicator(char32_t c) noexcept;
bool is_extended_pictographic(char32_t c) noexcept;

// ALetter or Hebrew_Letter.
bool is_ahletter(char32_t c) noexcept;

// True when a word boundary lies between a and b.
bool is_word_boundary(char32_t a, char32_t b) noexcept;

} // namespace kestrun::string
