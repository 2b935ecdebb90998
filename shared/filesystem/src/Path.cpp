/*
 * Implements the path type on top of a boost path holding a native UTF-8 string. UTF-16 input is
 * converted on construction, and wstring converts back. Comparison and the descendant check walk
 * the paths element by element using byte order. Hashing mixes a per-element hash computed over
 * UTF-16 code units. A hidden-element test and a quoting log writer are also provided.
 */
#include <kestrun/filesystem/Path.h>

#include <kestrun/logging/LogLine.h>
#include <kestrun/string/conversion.h>

#include <algorithm>
#include <cstring>

namespace kestrun::filesystem {

namespace {

// Converts only up to the first null unit.
std::string Utf16ToNative(const char16_t* text) {
    const char16_t* end = text;
    while (*end != u'\0') {
        ++end;
    }
    return kestrun::string::utf16_to_utf8(text, end);
}

// Reduces the result of compare to -1, 0 or 1.
int CompareElements(const std::string& a, const std::string& b) noexcept {
    // std::string's compare uses char_traits<char>, whose order is that of unsigned char.
    const int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// Each UTF-16 unit is hashed low byte then high byte, and the result is mixed into the seed.
// Hashing stops at the first null unit, so units after it do not change the hash.
std::uint64_t ElementHash(std::uint64_t seed, const std::u16string& element) noexcept {
    for (const char16_t unit : element) {
        if (unit == u'\0') {
            break;
        }
        std::uint64_t h = 0xcbf29ce484222325ULL;
        h = (h ^ static_cast<std::uint8_t>(unit & 0xFF)) * 0x100000001b3ULL;
        h = (h ^ static_cast<std::uint8_t>(unit >> 8)) * 0x100000001b3ULL;
        seed ^= h + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

} // namespace

// A null pointer gives an empty path.
path::path(const char16_t* text) : path_(text != nullptr ? Utf16ToNative(text) : std::string()) {}

path::path(const std::u16string& text) : path_(Utf16ToNative(text.c_str())) {}

std::u16string path::wstring() const {
    return kestrun::string::utf8_to_utf16(native());
}

// Example: "/a/b" against "/a/b/c" matches every shared element, and this path runs out first, so
// the result is -1.
int path::compare(const path& other) const {
    auto a = path_.begin();
    const auto aEnd = path_.end();
    auto b = other.path_.begin();
    const auto bEnd = other.path_.end();
    for (; a != aEnd && b != bEnd; ++a, ++b) {
        if (const int result = CompareElements(a->native(), b->native()); result != 0) {
            return result;
        }
    }
    if (a != aEnd) {
        return 1;
    }
    return b == bEnd ? 0 : -1;
}

// Both paths must be absolute and unequal, and each element of the ancestor must equal the
// matching leading element here. Example: "/a/b/c" is under "/a/b", but "/a/bc" is not, because
// "bc" differs from "b".
bool path::is_strict_descendant_of(const path& ancestor) const {
    if (empty() || ancestor.empty() || !is_absolute() || !ancestor.is_absolute() ||
        compare(ancestor) == 0) {
        return false;
    }
    auto d = path_.begin();
    const auto dEnd = path_.end();
    for (auto a = ancestor.path_.begin(); a != ancestor.path_.end(); ++a, ++d) {
        if (d == dEnd || CompareElements(a->native(), d->native()) != 0) {
            return false;
        }
    }
    return true;
}

std::uint64_t hash_value(const path& p) {
    std::uint64_t seed = 0;
    for (const auto& element : p.boost_path()) {
        seed = ElementHash(seed, kestrun::string::utf8_to_utf16(element.native()));
    }
    return seed;
}

// An element counts as hidden when it is empty, starts with '.', or equals either info name. "."
// and ".." therefore count as hidden.
bool HasHiddenPathElement(path::iterator first, path::iterator last) {
    for (; first != last; ++first) {
        const std::string& text = first->native();
        if (text.empty() || text.front() == '.' || first->compare(KPresetInfoName) == 0 ||
            first->compare(KProjectInfoFolderName) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace kestrun::filesystem

namespace kestrun::logging {

// Writes nothing when the line is off. Otherwise the path is wrapped in quotes, and each '"' or
// '&' gets a '&' before it: a"b is written as "a&"b".
LogLine& operator<<(LogLine& line, const kestrun::filesystem::path& p) {
    if (!line) {
        return line;
    }
    const std::string& text = p.native();
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    for (const char c : text) {
        if (c == '"' || c == '&') {
            quoted.push_back('&');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    line.append(quoted.data(), quoted.size());
    return line;
}

} // namespace kestrun::logging
