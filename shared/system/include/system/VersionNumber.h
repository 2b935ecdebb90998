#pragma once
// A version text of the form major.minor[.bugfix][d|a|b build][ suffix], ordered so that the
// pre-releases of a version sort before its release.

#include <cstdint>
#include <string>

class VersionNumber {
public:
    // The value of every number while unset: after default construction and for a text that did
    // not parse.
    static constexpr int32_t KUnset = INT32_MIN;

    // Stages; 0 means the text did not parse.
    static constexpr int32_t KStageDevelopment = 1; // 'd'
    static constexpr int32_t KStageAlpha = 2;       // 'a'
    static constexpr int32_t KStageBeta = 3;        // 'b'
    static constexpr int32_t KStageRelease = 4;     // no letter

    VersionNumber() = default;
    // Parses the text; never throws. A text that does not match keeps only the text, and a
    // number beyond int32 resets the whole record to the default.
    explicit VersionNumber(const char* text);

    int32_t GetMajor() const { return mMajor; }
    int32_t GetMinor() const { return mMinor; }
    int32_t GetBugfix() const { return mBugfix; }
    int32_t GetBuild() const { return mBuild; }
    int32_t GetStage() const { return mStage; }
    bool IsMatched() const { return mMatched; }
    std::string GetText() const { return mText; }
    std::string GetSuffix() const { return mSuffix; }

    // Major, minor, bugfix, release or not, build, stage, suffix; the text takes no part.
    friend bool operator<(const VersionNumber& left, const VersionNumber& right);
    friend bool operator==(const VersionNumber& left, const VersionNumber& right) {
        return !(left < right) && !(right < left);
    }
    friend bool operator<=(const VersionNumber& left, const VersionNumber& right) {
        return left < right || left == right;
    }

private:
    std::string mText;
    std::string mSuffix;
    int32_t mMajor = KUnset;
    int32_t mMinor = KUnset;
    int32_t mBugfix = KUnset;
    int32_t mBuild = KUnset;
    int32_t mStage = 0;
    bool mMatched = false;
};

// Major, minor and bugfix as two decimal digits each, one digit per nibble: 3.1.4 gives 0x030104.
// Numbers above 99 or unset give a value without meaning.
int32_t VersionBcd(const VersionNumber& version);

// The stage of a stage letter: NUL 4 (release), 'a' 2, 'b' 3, 'd' 1, any other 0.
int32_t VersionStageFromLetter(const char16_t* letter);
