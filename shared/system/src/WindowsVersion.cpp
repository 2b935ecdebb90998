/*
 * Answers Windows version questions on a non-Windows host. The version check compares against a
 * fixed 10.0 with no service pack, and CurrentVersion-style values come from OS release fields and
 * kernel info. The Windows 11 test, build number and version text take their facts through
 * TWindowsVersionFacts, a pair of callables; the overloads without arguments use the host's.
 * WindowsVersionText formats once and caches the text in a static buffer.
 */
#include <system/WindowsVersion.h>

#include <kestrun/string/conversion.h>
#include <platform/OsRelease.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

namespace {

// The version this host answers the version checks with.
constexpr uint16_t kHostMajor = 10;
constexpr uint16_t kHostMinor = 0;
constexpr uint16_t kHostServicePack = 0;

// Build numbers from this one up count as Windows 11.
constexpr int32_t kWindows11Build = 22000;
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
// Buffer size including its terminator, so at most 63 bytes of text.
constexpr std::size_t kVersionTextCapacity = 64;

bool EqualsNoCase(std::u16string_view left, std::u16string_view right) {
    auto fold = [](char16_t unit) {
        return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
    };
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        if (fold(left[index]) != fold(right[index])) {
            return false;
        }
    }
    return true;
}

std::string ToUtf8(const std::u16string& text) {
    return kestrun::string::utf16_to_utf8(text.data(), text.data() + text.size());
}

// PRETTY_NAME is preferred and NAME second, each only when non-empty; otherwise the fixed fallback
// is returned.
std::string ProductName() {
    const std::map<std::string, std::string> fields = platform::ReadOsRelease();
    for (const char* key : {"PRETTY_NAME", "NAME"}) {
        const auto found = fields.find(key);
        if (found != fields.end() && !found->second.empty()) {
            return found->second;
        }
    }
    return "Linux";
}

} // namespace

TWindowsVersionFacts HostWindowsVersionFacts() {
    return TWindowsVersionFacts{IsWindowsVersionOrGreater, ReadCurrentVersionValue};
}

// Lexicographic tuple comparison: (10,0,0) and (6,1,1) pass, (10,1,0) fails.
bool IsWindowsVersionOrGreater(uint16_t major, uint16_t minor, uint16_t servicePackMajor) {
    return std::tie(kHostMajor, kHostMinor, kHostServicePack) >=
           std::tie(major, minor, servicePackMajor);
}

// Only ProductName and ReleaseId are known, matched case-blind. Any other name, CurrentBuildNumber
// included, gives an empty string.
std::u16string ReadCurrentVersionValue(const char16_t* valueName) {
    const std::u16string_view name = valueName != nullptr ? valueName : u"";
    if (EqualsNoCase(name, u"ProductName")) {
        return kestrun::string::utf8_to_utf16(ProductName());
    }
    if (EqualsNoCase(name, u"ReleaseId")) {
        std::error_code error;
        const platform::KernelInfo kernel = platform::ReadKernelInfo(error);
        // A kernel-info error gives empty text rather than a failure.
        return error ? std::u16string() : kestrun::string::utf8_to_utf16(kernel.release);
    }
    return {};
}

// Skips leading spaces and '\t'..'\r', takes an optional sign, then reads digits up to the first
// non-digit. The result saturates to the int32 range, so "99999999999" gives INT32_MAX; empty or
// non-numeric text gives 0.
int32_t ParseLeadingInt(std::u16string_view text) {
    std::size_t index = 0;
    while (index < text.size() &&
           (text[index] == u' ' || (text[index] >= u'\t' && text[index] <= u'\r'))) {
        ++index;
    }
    bool negative = false;
    if (index < text.size() && (text[index] == u'+' || text[index] == u'-')) {
        negative = text[index] == u'-';
        ++index;
    }
    // Held as a magnitude; once past the int32 range it only needs to stay there.
    int64_t magnitude = 0;
    for (; index < text.size() && text[index] >= u'0' && text[index] <= u'9'; ++index) {
        // The cap at 2^32 keeps magnitude * 10 far from int64 overflow while staying beyond both
        // int32 limits.
        magnitude = std::min<int64_t>(magnitude * 10 + (text[index] - u'0'), int64_t{1} << 32);
    }
    if (negative) {
        return static_cast<int32_t>(
            std::max<int64_t>(-magnitude, std::numeric_limits<int32_t>::min()));
    }
    return static_cast<int32_t>(std::min<int64_t>(magnitude, kInt32Max));
}

bool IsWindows11OrGreater(const TWindowsVersionFacts& facts) {
    if (!facts.isVersionOrGreater(10, 0, 0)) {
        return false;
    }
    const int32_t build = ParseLeadingInt(facts.currentVersionValue(u"CurrentBuildNumber"));
    // INT32_MAX is excluded because saturated input lands there. On the host the build value is
    // empty and parses to 0, so this is false.
    return build >= kWindows11Build && build < kInt32Max;
}

bool IsWindows11OrGreater() {
    return IsWindows11OrGreater(HostWindowsVersionFacts());
}

int32_t GetWindowsBuildNumber(const TWindowsVersionFacts& facts) {
    const int32_t build = ParseLeadingInt(facts.currentVersionValue(u"CurrentBuildNumber"));
    // Negative and saturated builds report 0, the same as a missing value.
    return build < 0 || build == kInt32Max ? 0 : build;
}

int32_t GetWindowsBuildNumber() {
    return GetWindowsBuildNumber(HostWindowsVersionFacts());
}

// Checks run from newest to oldest and the first match wins; the text is then cut to fit the
// buffer.
std::string FormatWindowsVersionText(const TWindowsVersionFacts& facts) {
    std::string text;
    if (IsWindows11OrGreater(facts)) {
        text = "Windows 11 " + ToUtf8(facts.currentVersionValue(u"EditionID")) + " Version " +
               ToUtf8(facts.currentVersionValue(u"DisplayVersion"));
    } else if (facts.isVersionOrGreater(10, 0, 0)) {
        text = ToUtf8(facts.currentVersionValue(u"ProductName")) + " Release " +
               ToUtf8(facts.currentVersionValue(u"ReleaseId"));
    } else if (facts.isVersionOrGreater(6, 3, 0)) {
        text = "Windows 8.1";
    } else if (facts.isVersionOrGreater(6, 2, 0)) {
        text = "Windows 8";
    } else if (facts.isVersionOrGreater(6, 1, 1)) {
        text = "Windows 7 Service Pack 1";
    } else if (facts.isVersionOrGreater(6, 1, 0)) {
        text = "Windows 7";
    } else {
        text = "unrecognized Windows version";
    }
    std::size_t length = std::min(text.size(), kVersionTextCapacity - 1);
    // Never end in the middle of a UTF-8 sequence.
    if (length < text.size()) {
        // Steps back over continuation bytes (10xxxxxx), so the cut falls at the start of a
        // sequence and drops the partial character.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    text.resize(length);
    return text;
}

const char* WindowsVersionText() {
    // Initialised once, on the first call. The zero-filled array and the at most 63 copied bytes
    // keep the text NUL-terminated.
    static const std::array<char, kVersionTextCapacity> buffer = [] {
        std::array<char, kVersionTextCapacity> result{};
        const std::string text = FormatWindowsVersionText(HostWindowsVersionFacts());
        std::memcpy(result.data(), text.data(), text.size());
        return result;
    }();
    return buffer.data();
}
