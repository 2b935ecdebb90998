/*
 * Converts TString between UTF-16 and UTF-8 or UTF-32 and maps it to lower or upper case, passing
 * the general conversions to the kestrun string library. Every FromUtf8 overload ends in
 * FromUtf8Range, which first tries a stack-based ASCII path and otherwise converts through an
 * intermediate UTF-16 string. The multi-byte forms are the UTF-8 forms. SHexText renders a byte
 * buffer as lowercase hexadecimal.
 */
#include <core/TStringConversions.h>

#include <kestrun/string/case_mapping.h>
#include <kestrun/string/conversion.h>

#include <climits>
#include <cstring>

namespace {

// A TString ends at the first NUL of a converted text.
TString UpToNul(const std::u16string& units) {
    return TString(units);
}

// Most texts read from files and databases are short and ASCII: those are widened in place,
// without the intermediate heap string of the general conversion.
bool TryAsciiFastPath(const char* bytes, std::size_t count, TString& out) {
    // The fast path gives up on more than 256 bytes or on any byte of 0x80 and above, and stops at
    // the first NUL byte. For "ab\0c" with count 4 the result is "ab".
    constexpr std::size_t KMaxFast = 256;
    if (count > KMaxFast) {
        return false;
    }
    char16_t units[KMaxFast];
    std::size_t length = 0;
    for (; length < count; ++length) {
        const auto byte = static_cast<unsigned char>(bytes[length]);
        if (byte >= 0x80) {
            return false;
        }
        if (byte == 0) {
            break;
        }
        units[length] = byte;
    }
    out = TString(units, static_cast<int32_t>(length));
    return true;
}

TString FromUtf8Range(const char* bytes, std::size_t count) {
    TString fast;
    if (TryAsciiFastPath(bytes, count, fast)) {
        return fast;
    }
    return UpToNul(kestrun::string::utf8_to_utf16(bytes, bytes + count));
}

// Case mapping works on whole code points, so a surrogate pair is mapped as one character. Each
// code point maps to exactly one code point, never to several.
std::u32string MapCodePoints(const TString& text, char32_t (*map)(char32_t) noexcept) {
    std::u32string codePoints = text.ToUtf32();
    for (char32_t& c : codePoints) {
        c = map(c);
    }
    return codePoints;
}

} // namespace

TNarrowString TString::ToUtf8() const {
    return TNarrowString(ToStdString());
}

std::string TString::ToStdString() const {
    const std::u16string_view units = View();
    return kestrun::string::utf16_to_utf8(units.data(), units.data() + units.size());
}

TString TString::FromUtf8(const char* bytes, int32_t count) {
    // A null pointer or a count of zero or less gives the empty string without calling the
    // converter.
    if (bytes == nullptr || count <= 0) {
        return TString();
    }
    return FromUtf8Range(bytes, static_cast<std::size_t>(count));
}

TString TString::FromUtf8(const char* text) {
    if (text == nullptr) {
        return TString();
    }
    return FromUtf8Range(text, std::strlen(text));
}

TString TString::FromUtf8(std::string_view text) {
    return FromUtf8Range(text.data(), text.size());
}

TString TString::FromUtf8(const std::string& text) {
    return FromUtf8(std::string_view(text));
}

TNarrowString TString::ToMultiByte() const {
    return ToUtf8();
}

TString TString::FromMultiByte(const char* text) {
    return FromUtf8(text);
}

std::u32string TString::ToUtf32() const {
    const std::u16string_view units = View();
    return kestrun::string::utf16_to_utf32(units.data(), units.data() + units.size());
}

TString TString::FromUtf32(const std::u32string& text) {
    return UpToNul(kestrun::string::utf32_to_utf16(text.data(), text.data() + text.size()));
}

TString TString::ToLower() const {
    return FromUtf32(MapCodePoints(*this, kestrun::string::to_lower_code_point));
}

TString TString::ToUpper() const {
    return FromUtf32(MapCodePoints(*this, kestrun::string::to_upper_code_point));
}

TString SHexText(const TNarrowString::TBuffer* bytes) {
    if (bytes == nullptr || bytes->ByteSize() <= 0) {
        return TString();
    }
    static constexpr char16_t KDigits[] = u"0123456789abcdef";
    const int32_t count = bytes->ByteSize();
    if (count > (INT32_MAX - TString::TBuffer::KHeaderSize - 2) / 4) {
        FatalOutOfMemory();
    }
    TString result;
    char16_t* out = result.PrepareBuffer(count * 4 + 2);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes->Bytes());
    for (int32_t i = 0; i < count; ++i) {
        // Each byte becomes two lowercase digits, high nibble first, so 0xA5 gives "a5".
        out[2 * i] = KDigits[in[i] >> 4];
        out[2 * i + 1] = KDigits[in[i] & 0x0F];
    }
    out[2 * count] = 0;
    return result;
}
