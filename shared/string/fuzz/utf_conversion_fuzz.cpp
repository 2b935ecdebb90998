// The UTF-8, UTF-16 and UTF-32 conversions over arbitrary bytes: every conversion is total, and
// text that came out of a conversion converts back to itself.

#include <kestrun/string/conversion.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kestrun::string;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;

    // As UTF-8.
    const std::u16string utf16 = utf8_to_utf16(begin, end);
    const std::string utf8 = utf16_to_utf8(utf16.data(), utf16.data() + utf16.size());
    if (utf8_to_utf16(utf8) != utf16) {
        std::abort();
    }
    const std::u32string utf32 = utf8_to_utf32(begin, end);
    if (utf32_to_utf16(utf32.data(), utf32.data() + utf32.size()) != utf16) {
        std::abort();
    }
    for (const char* at = begin; at < end;) {
        at = decodeUtf8CodePoint(at, end).next;
    }
    for (const char* at = begin; at < end;) {
        char32_t buffer[utf32_chunk_size];
        const auto chunk = utf8_to_utf32_chunk(buffer, at, end);
        if (chunk.next <= at) {
            break;
        }
        at = chunk.next;
    }

    // As UTF-16 units and as UTF-32 code points (any value, surrogates and beyond U+10FFFF too).
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    // The same-encoding copy stops at the first NUL and is its own fixed point.
    const std::u16string copied = utf16_to_utf16(units);
    if (copied.size() != units.size() || utf16_to_utf16(copied) != copied) {
        std::abort();
    }
    // Lone surrogates become U+FFFD once; the result then survives the round trip.
    const std::string fromUnits = utf16_to_utf8(units.data(), units.data() + units.size());
    const std::u16string cleaned = utf8_to_utf16(fromUnits);
    if (utf16_to_utf8(cleaned.data(), cleaned.data() + cleaned.size()) != fromUnits) {
        std::abort();
    }
    utf16_to_utf32(units.data(), units.data() + units.size());
    for (const char16_t* at = units.data(); at < units.data() + units.size();) {
        char buffer[utf8_chunk_size];
        const auto chunk = utf16_to_utf8_chunk(buffer, at, units.data() + units.size());
        if (chunk.next <= at) {
            break;
        }
        at = chunk.next;
    }
    std::u32string points(size / 4, U'\0');
    std::memcpy(points.data(), data, points.size() * 4);
    utf32_to_utf8(points.data(), points.data() + points.size());
    utf32_to_utf16(points.data(), points.data() + points.size());
    return 0;
}
