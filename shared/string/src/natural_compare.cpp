/*
 * Orders two strings so that runs of ASCII digits compare by numeric value and other characters
 * compare by lowercased code point, giving -1, 0 or 1. A reader for UTF-8 or UTF-16 turns units
 * into code points: peek decodes the next one and reports where it ends without moving, and the
 * generic compare advances the readers itself. Neither reader reports an error, so any input gets
 * an order.
 */
#include "kestrun/string/natural_compare.h"

#include "kestrun/string/case_mapping.h"
#include "kestrun/string/conversion.h"

#include <cstdint>

namespace kestrun::string {
namespace {

// Lenient, as elsewhere for text known to be UTF-8: a bad lead byte or a truncated sequence
// gives U+FFFD and moves to the end.
struct utf8_reader {
    const char* position;
    const char* end;

    bool at_end() const noexcept { return position == end; }
    // Leaves position alone; the caller commits by assigning next, which lets read_number stop at
    // a non-digit without consuming it.
    char32_t peek(const char*& next) const noexcept {
        const decoded_code_point decoded = decodeUtf8CodePoint(position, end);
        next = decoded.next;
        return decoded.code_point;
    }
    using cursor = const char*;
};

// A high surrogate is combined with whatever unit follows it; the comparison never fails.
struct utf16_reader {
    const char16_t* position;
    const char16_t* end;

    bool at_end() const noexcept { return position == end; }
    char32_t peek(const char16_t*& next) const noexcept {
        const char32_t unit = *position;
        if (unit < 0xD800 || unit > 0xDFFF) {
            next = position + 1;
            return unit;
        }
        // A lone low surrogate, or a high surrogate as the last unit, becomes U+FFFD and consumes
        // one unit.
        if (unit >= 0xDC00 || position + 1 == end) {
            next = position + 1;
            return 0xFFFD;
        }
        const char32_t following = position[1];
        next = position + 2;
        // D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600.
        return (unit - 0xD800) * 0x400 + following - 0xDC00 + 0x10000;
    }
    using cursor = const char16_t*;
};

bool is_digit(char32_t c) noexcept {
    return c >= U'0' && c <= U'9';
}

// Reads the digit run that starts with `first` (already consumed); wraps modulo 2^64.
template <typename Reader>
std::uint64_t read_number(Reader& reader, char32_t first) noexcept {
    // Leading zeros add nothing, so "007" and "7" read as the same number.
    std::uint64_t value = first - U'0';
    while (!reader.at_end()) {
        typename Reader::cursor next;
        const char32_t c = reader.peek(next);
        if (!is_digit(c)) {
            break;
        }
        value = value * 10 + (c - U'0');
        reader.position = next;
    }
    return value;
}

template <typename Reader>
int compare(Reader a, Reader b) noexcept {
    for (;;) {
        if (a.at_end()) {
            // When both are exhausted the strings are equal; otherwise the one that ran out first
            // is smaller, so "file" orders before "file1".
            return b.at_end() ? 0 : -1;
        }
        if (b.at_end()) {
            return 1;
        }
        typename Reader::cursor nextA;
        typename Reader::cursor nextB;
        const char32_t ca = a.peek(nextA);
        const char32_t cb = b.peek(nextB);
        a.position = nextA;
        b.position = nextB;
        // A whole number is read only when both sides have a digit here. For "a2" against "a10", 2
        // is compared with 10 and the result is -1. Equal numbers continue with what follows, so
        // "a007b" and "a7b" compare equal.
        if (is_digit(ca) && is_digit(cb)) {
            const std::uint64_t valueA = read_number(a, ca);
            const std::uint64_t valueB = read_number(b, cb);
            if (valueA != valueB) {
                return valueA < valueB ? -1 : 1;
            }
            continue;
        }
        // A digit against a non-digit, and any two non-digits, are ordered by their code points
        // after to_lower_code_point.
        const char32_t la = to_lower_code_point(ca);
        const char32_t lb = to_lower_code_point(cb);
        if (la != lb) {
            return la < lb ? -1 : 1;
        }
    }
}

} // namespace

int natural_compare(std::string_view a, std::string_view b) noexcept {
    return compare(utf8_reader{a.data(), a.data() + a.size()},
                   utf8_reader{b.data(), b.data() + b.size()});
}

int natural_compare(std::u16string_view a, std::u16string_view b) noexcept {
    return compare(utf16_reader{a.data(), a.data() + a.size()},
                   utf16_reader{b.data(), b.data() + b.size()});
}

} // namespace kestrun::string
