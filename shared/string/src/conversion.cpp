// Whole-text and chunk drivers over the block steps: invalid input becomes U+FFFD and
// conversion goes on, so no caller ever has to test a conversion result.

#include <kestrun/string/conversion.h>

#include <algorithm>
#include <cstring>

namespace kestrun::string {

namespace {

// U+FFFD in each encoding, NUL-terminated, side by side.
constexpr char32_t kReplacementUtf32[] = {0x0000FFFD, 0};
// UTF-8 U+FFFD is three bytes, so its replacement text is longer than the others.
constexpr char16_t kReplacementUtf16[] = {0xFFFD, 0};
constexpr char kReplacementUtf8[] = {'\xEF', '\xBF', '\xBD', '\0'};

// Picks the table by code unit size: 4 bytes for UTF-32, 2 for UTF-16, 1 for UTF-8.
template <typename Unit>
constexpr const Unit* replacement_constant() {
    if constexpr (sizeof(Unit) == 4) {
        return kReplacementUtf32;
    } else if constexpr (sizeof(Unit) == 2) {
        return kReplacementUtf16;
    } else {
        return kReplacementUtf8;
    }
}

template <typename In, typename Out>
using BlockStep = conversion_result (*)(const In*&, const In*, Out*&, Out*);

// One driver per direction; each owns its replacement text.
template <typename In, typename Out, BlockStep<In, Out> Step>
std::basic_string<Out> convert_text(const In* begin, const In* end, std::size_t estimate) {
    // Built once per instantiation and reused by every call.
    static const std::basic_string<Out> replacement(replacement_constant<Out>());

    // Starts zero-filled at the caller's estimate; written counts the units actually produced.
    std::basic_string<Out> result(estimate, Out(0));
    std::size_t written = 0;
    const In* source = begin;
    const auto append_replacement = [&] {
        // Doubles until the replacement fits with room to spare; the loop runs only when source <
        // end, and every estimate is then at least 1, so doubling ends.
        while (!(written + replacement.size() < result.size())) {
            result.resize(result.size() * 2);
        }
        std::copy(replacement.begin(), replacement.end(), result.begin() + written);
        written += replacement.size();
    };
    while (source < end) {
        // Recomputed every pass because a resize may move the string's data.
        Out* target = result.data() + written;
        const conversion_result step = Step(source, end, target, result.data() + result.size());
        written = static_cast<std::size_t>(target - result.data());
        // The step consumed all input.
        if (step == conversion_ok) {
            break;
        }
        if (step == target_exhausted) {
            // Grows and retries from where the step stopped.
            result.resize(result.size() * 2);
        } else if (step == source_illegal) {
            append_replacement();
            // Skips exactly one unit of the illegal sequence after writing the replacement.
            ++source;
        } else {
            // Source exhausted means a truncated sequence at the end: one replacement, then stop.
            append_replacement();
            break;
        }
    }
    // Drops the unused zero-filled tail.
    result.resize(written);
    return result;
}

template <typename In, typename Out, BlockStep<In, Out> Step, std::size_t N>
chunk_result<Out, In> convert_chunk(Out (&buffer)[N], const In* begin, const In* end) {
    static const std::basic_string<Out> replacement(replacement_constant<Out>());

    // Reserves the last slot for the terminating NUL: 127 bytes for a UTF-8 chunk, 2 code points
    // for a UTF-32 chunk.
    Out* const limit = buffer + (N - 1);
    Out* target = buffer;
    const In* source = begin;
    const In* next = end;
    while (true) {
        const conversion_result step = Step(source, end, target, limit);
        if (step == conversion_ok) {
            next = end;
            break;
        }
        if (step == target_exhausted) {
            // Buffer full: next points where the caller should resume with a fresh buffer.
            next = source;
            break;
        }
        // A replacement that does not fit stops the chunk at the offending unit, so the next call
        // meets it again.
        const bool fits = static_cast<std::size_t>(limit - target) >= replacement.size();
        if (!fits) {
            next = source;
            break;
        }
        target = std::copy(replacement.begin(), replacement.end(), target);
        // Truncated tail: its replacement was written, and the whole input counts as consumed.
        if (step == source_exhausted) {
            next = end;
            break;
        }
        ++source;
    }
    *target = Out(0);
    return {static_cast<std::size_t>(target - buffer), next};
}

} // namespace

std::u16string utf8_to_utf16(const char* begin, const char* end) {
    const auto n = static_cast<std::size_t>(end - begin);
    // Half a unit per byte plus one; for 10 ASCII bytes the estimate is 6, and convert_text
    // doubles it to 12.
    return convert_text<char, char16_t, utf8_to_utf16_block>(begin, end, n / 2 + 1);
}

std::u16string utf8_to_utf16(const std::string& text) {
    return utf8_to_utf16(text.data(), text.data() + text.size());
}

std::u16string utf8_to_utf16(const char* text) {
    return utf8_to_utf16(text, text + std::strlen(text));
}

std::string utf16_to_utf8(const char16_t* begin, const char16_t* end) {
    const auto n = static_cast<std::size_t>(end - begin);
    // Two bytes per UTF-16 unit to start; longer output grows by doubling.
    return convert_text<char16_t, char, utf16_to_utf8_block>(begin, end, 2 * n);
}

std::u32string utf8_to_utf32(const char* begin, const char* end) {
    const auto n = static_cast<std::size_t>(end - begin);
    return convert_text<char, char32_t, utf8_to_utf32_block>(begin, end, n / 2 + 1);
}

std::u32string utf8_to_utf32(const std::string& text) {
    return utf8_to_utf32(text.data(), text.data() + text.size());
}

std::string utf32_to_utf8(const char32_t* begin, const char32_t* end) {
    const auto n = static_cast<std::size_t>(end - begin);
    // Three bytes per code point covers the Basic Multilingual Plane; four-byte sequences make the
    // string grow.
    return convert_text<char32_t, char, utf32_to_utf8_block>(begin, end, 3 * n);
}

std::string utf32_to_utf8(const std::u32string& text) {
    return utf32_to_utf8(text.data(), text.data() + text.size());
}

std::u32string utf16_to_utf32(const char16_t* begin, const char16_t* end) {
    const auto n = static_cast<std::size_t>(end - begin);
    return convert_text<char16_t, char32_t, utf16_to_utf32_block>(begin, end, n);
}

std::u16string utf32_to_utf16(const char32_t* begin, const char32_t* end) {
    const auto n = static_cast<std::size_t>(end - begin);
    return convert_text<char32_t, char16_t, utf32_to_utf16_block>(begin, end, n);
}

std::u16string utf16_to_utf16(const char16_t* begin, const char16_t* end) {
    std::u16string result(static_cast<std::size_t>(end - begin), u'\0');
    utf16_to_utf16(begin, end, result.data(), result.size());
    return result;
}

std::u16string utf16_to_utf16(const std::u16string& text) {
    return utf16_to_utf16(text.data(), text.data() + text.size());
}

void utf16_to_utf16(const char16_t* begin, const char16_t* end, char16_t* buffer,
                    std::size_t length) {
    // Like a bounded string copy: up to and including the first NUL, the rest NUL.
    const std::size_t available = std::min(length, static_cast<std::size_t>(end - begin));
    std::size_t i = 0;
    for (; i < available; ++i) {
        buffer[i] = begin[i];
        if (begin[i] == u'\0') {
            ++i;
            break;
        }
    }
    // Pads from the stop point to length; also the whole buffer when the input is empty.
    std::fill(buffer + i, buffer + length, u'\0');
}

chunk_result<char, char16_t> utf16_to_utf8_chunk(char (&buffer)[utf8_chunk_size],
                                                 const char16_t* begin, const char16_t* end) {
    return convert_chunk<char16_t, char, utf16_to_utf8_block>(buffer, begin, end);
}

chunk_result<char32_t, char> utf8_to_utf32_chunk(char32_t (&buffer)[utf32_chunk_size],
                                                 const char* begin, const char* end) {
    return convert_chunk<char, char32_t, utf8_to_utf32_block>(buffer, begin, end);
}

decoded_code_point decodeUtf8CodePoint(const char* position, const char* end) {
    const auto* p = reinterpret_cast<const unsigned char*>(position);
    const auto available = end - position;
    if (available <= 0) {
        return {end, 0xFFFD};
    }
    const unsigned b = p[0];
    if (b < 0x80) {
        return {position + 1, b};
    }
    if ((b & 0xE0) == 0xC0 && available >= 2) {
        // For bytes C3 A9: (0xC3 & 0x1F) << 6 is 0xC0, OR (0xA9 & 0x3F) = 0x29, gives U+00E9.
        return {position + 2, (char32_t(b & 0x1F) << 6) | (p[1] & 0x3Fu)};
    }
    if ((b & 0xF0) == 0xE0 && available >= 3) {
        return {position + 3,
                (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3Fu)};
    }
    if ((b & 0xF8) == 0xF0 && available >= 4) {
        return {position + 4, (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                                  (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3Fu)};
    }
    // Returning end makes the caller treat the rest of the input as consumed.
    return {end, 0xFFFD};
}

} // namespace kestrun::string
