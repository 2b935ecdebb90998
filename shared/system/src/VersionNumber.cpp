/*
 * Parses version strings into major, minor and bugfix numbers, a release stage, a build number and
 * a suffix, and orders them. SplitVersion checks the whole shape in one pass and keeps views into
 * the stored text. The constructor converts digit runs only once the shape has matched. A number
 * too large for int32 resets the object to a default-constructed one.
 */
#include <system/VersionNumber.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

namespace {

// The parts of "major.minor[.bugfix][d|a|b build][ suffix]", the numbers as their digits.
struct VersionParts {
    std::string_view major;
    std::string_view minor;
    std::string_view bugfix;
    char letter = '\0';
    std::string_view build;
    std::string_view suffix;
};

// A non-empty run of ASCII digits (never the locale's) at the start of text, taken off it.
bool TakeDigits(std::string_view& text, std::string_view& digits) {
    size_t count = 0;
    while (count < text.size() && text[count] >= '0' && text[count] <= '9') {
        ++count;
    }
    digits = text.substr(0, count);
    text.remove_prefix(count);
    return count > 0;
}

// Parsed by hand in one pass: a regular expression recursed per character of the suffix and
// overflowed the stack on a long one. The suffix holds no line break.
bool SplitVersion(std::string_view text, VersionParts& parts) {
    // For example, "1.2.3b4 beta" gives major 1, minor 2, bugfix 3, letter 'b', build 4 and suffix
    // "beta"; "1" and "1." fail.
    if (!TakeDigits(text, parts.major) || text.empty() || text.front() != '.') {
        return false;
    }
    text.remove_prefix(1);
    if (!TakeDigits(text, parts.minor)) {
        return false;
    }
    // A dot must be followed by digits, so "1.2." fails.
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        if (!TakeDigits(text, parts.bugfix)) {
            return false;
        }
    }
    if (!text.empty() && (text.front() == 'd' || text.front() == 'a' || text.front() == 'b')) {
        parts.letter = text.front();
        text.remove_prefix(1);
        // A stage letter needs a build number, so "1.2a" fails.
        if (!TakeDigits(text, parts.build)) {
            return false;
        }
    }
    if (!text.empty()) {
        // Any other trailing character fails the match, for example "1.2x".
        if (text.front() != ' ') {
            return false;
        }
        text.remove_prefix(1);
        if (text.find_first_of("\r\n") != std::string_view::npos) {
            return false;
        }
        parts.suffix = text;
    }
    return true;
}

// Only non-empty digit runs reach here, so stoi can throw only out_of_range, which the constructor
// catches.
int32_t ToNumber(std::string_view digits) {
    return std::stoi(std::string(digits));
}

int32_t StageOfLetter(char letter) {
    switch (letter) {
    case '\0':
        return VersionNumber::KStageRelease;
    case 'a':
        return VersionNumber::KStageAlpha;
    case 'b':
        return VersionNumber::KStageBeta;
    case 'd':
        return VersionNumber::KStageDevelopment;
    default:
        return 0;
    }
}

} // namespace

VersionNumber::VersionNumber(const char* text) : mText(text != nullptr ? text : "") {
    VersionParts parts;
    // The parts are views into mText itself, so they stay valid through the conversions below.
    mMatched = SplitVersion(mText, parts);
    if (!mMatched) {
        return;
    }
    try {
        const int32_t major = ToNumber(parts.major);
        const int32_t minor = ToNumber(parts.minor);
        const int32_t bugfix = !parts.bugfix.empty() ? ToNumber(parts.bugfix) : 0;
        const int32_t build = parts.letter != '\0' ? ToNumber(parts.build) : 0;
        // Fields are assigned only after every conversion succeeded, so a throw never leaves a
        // partial update.
        mMajor = major;
        mMinor = minor;
        mBugfix = bugfix;
        mBuild = build;
        mSuffix = std::string(parts.suffix);
        mStage = StageOfLetter(parts.letter);
    } catch (const std::out_of_range&) {
        *this = VersionNumber();
    }
}

bool operator<(const VersionNumber& left, const VersionNumber& right) {
    const auto key = [](const VersionNumber& v) { return std::tie(v.mMajor, v.mMinor, v.mBugfix); };
    if (key(left) != key(right)) {
        return key(left) < key(right);
    }
    const bool leftRelease = left.mStage == VersionNumber::KStageRelease;
    const bool rightRelease = right.mStage == VersionNumber::KStageRelease;
    return std::tie(leftRelease, left.mBuild, left.mStage, left.mSuffix) <
           std::tie(rightRelease, right.mBuild, right.mStage, right.mSuffix);
}

// Only the first code unit is read. An empty string gives the release stage; a non-ASCII or
// unknown letter gives 0.
int32_t VersionStageFromLetter(const char16_t* letter) {
    if (letter == nullptr) {
        return 0;
    }
    const char16_t unit = *letter;
    return unit < 0x80 ? StageOfLetter(static_cast<char>(unit)) : 0;
}

// Packs each of major, minor and bugfix as two decimal digits, one nibble per digit. For example,
// 10.2.15 gives 0x100215.
int32_t VersionBcd(const VersionNumber& version) {
    const int32_t a = version.GetMajor();
    const int32_t b = version.GetMinor();
    const int32_t c = version.GetBugfix();
    // Shifted as unsigned, so that unset or oversized numbers cannot overflow.
    const auto nibble = [](int32_t digit, int shift) {
        return static_cast<uint32_t>(digit) << shift;
    };
    return static_cast<int32_t>(nibble(a / 10, 20) | nibble(a % 10, 16) | nibble(b / 10, 12) |
                                nibble(b % 10, 8) | nibble(c / 10, 4) | nibble(c % 10, 0));
}
