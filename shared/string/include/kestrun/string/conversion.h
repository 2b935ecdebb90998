#pragma once
// Conversions between UTF-8, UTF-16 and UTF-32. Every conversion is total: invalid input
// becomes U+FFFD and conversion goes on.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrun::string {

enum conversion_result {
    conversion_ok = 0,
    source_exhausted = 1,
    target_exhausted = 2,
    source_illegal = 3,
};

// Block steps: convert as much as fits, move both cursors, report why they stopped.
conversion_result utf8_to_utf32_block(const char*& source, const char* sourceEnd, char32_t*& target,
                                      char32_t* targetEnd);
conversion_result utf8_to_utf16_block(const char*& source, const char* sourceEnd, char16_t*& target,
                                      char16_t* targetEnd);
conversion_result utf16_to_utf8_block(const char16_t*& source, const char16_t* sourceEnd,
                                      char*& target, char* targetEnd);
conversion_result utf32_to_utf8_block(const char32_t*& source, const char32_t* sourceEnd,
                                      char*& target, char* targetEnd);
conversion_result utf32_to_utf16_block(const char32_t*& source, const char32_t* sourceEnd,
                                       char16_t*& target, char16_t* targetEnd);
conversion_result utf16_to_utf32_block(const char16_t*& source, const char16_t* sourceEnd,
                                       char32_t*& target, char32_t* targetEnd);

// Whether the `length` bytes at `lead` form one legal UTF-8 sequence (length 1 to 6; 5 and 6
// are never legal).
bool is_legal_utf8(const unsigned char* lead, int length);

// Whole-text conversions.
std::u16string utf8_to_utf16(const char* begin, const char* end);
std::u16string utf8_to_utf16(const std::string& text);
std::u16string utf8_to_utf16(const char* text);

std::string utf16_to_utf8(const char16_t* begin, const char16_t* end);

std::u32string utf8_to_utf32(const char* begin, const char* end);
std::u32string utf8_to_utf32(const std::string& text);

std::string utf32_to_utf8(const char32_t* begin, const char32_t* end);
std::string utf32_to_utf8(const std::u32string& text);

std::u32string utf16_to_utf32(const char16_t* begin, const char16_t* end);
std::u16string utf32_to_utf16(const char32_t* begin, const char32_t* end);

std::u16string utf16_to_utf16(const char16_t* begin, const char16_t* end);
std::u16string utf16_to_utf16(const std::u16string& text);
void utf16_to_utf16(const char16_t* begin, const char16_t* end, char16_t* buffer,
                    std::size_t length);

// Chunk conversions into a fixed buffer; the buffer always ends with a NUL after `count`.
template <typename Unit, typename Source>
struct chunk_result {
    std::size_t count;
    const Source* next;
};

inline constexpr std::size_t utf8_chunk_size = 128;
inline constexpr std::size_t utf32_chunk_size = 3;

chunk_result<char, char16_t> utf16_to_utf8_chunk(char (&buffer)[utf8_chunk_size],
                                                 const char16_t* begin, const char16_t* end);
chunk_result<char32_t, char> utf8_to_utf32_chunk(char32_t (&buffer)[utf32_chunk_size],
                                                 const char* begin, const char* end);

struct decoded_code_point {
    const char* next;
    char32_t code_point;
};

// Lenient decoder for text known to be UTF-8: continuation bytes are not checked, and an invalid
// lead byte, a truncated sequence or an empty range gives {end, U+FFFD}.
decoded_code_point decodeUtf8CodePoint(const char* position, const char* end);

} // namespace kestrun::string
