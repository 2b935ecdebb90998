#include <system/VersionNumber.h>

#include <regex>
#include <stdexcept>
#include <tuple>

namespace {

// [0-9] rather than \d: the digit class must not depend on the locale.
const std::regex& VersionGrammar() {
    static const std::regex grammar(
        "([0-9]+)\\.([0-9]+)(?:\\.([0-9]+))?(?:([dab])([0-9]+))?(?: (.*))?",
        std::regex::ECMAScript);
    return grammar;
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
    std::smatch groups;
    mMatched = std::regex_match(mText, groups, VersionGrammar());
    if (!mMatched) {
        return;
    }
    try {
        const int32_t major = std::stoi(groups[1].str());
        const int32_t minor = std::stoi(groups[2].str());
        const int32_t bugfix = groups[3].length() > 0 ? std::stoi(groups[3].str()) : 0;
        const char letter = groups[4].length() > 0 ? groups[4].str()[0] : '\0';
        const int32_t build = letter != '\0' ? std::stoi(groups[5].str()) : 0;
        mMajor = major;
        mMinor = minor;
        mBugfix = bugfix;
        mBuild = build;
        mSuffix = groups[6].str();
        mStage = StageOfLetter(letter);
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

int32_t VersionStageFromLetter(const char16_t* letter) {
    if (letter == nullptr) {
        return 0;
    }
    const char16_t unit = *letter;
    return unit < 0x80 ? StageOfLetter(static_cast<char>(unit)) : 0;
}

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
