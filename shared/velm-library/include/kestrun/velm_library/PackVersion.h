#pragma once
// A pack's version: major, minor and patch, stored as the text "1.4.2".

#include <core/TString.h>

#include <cstdint>

struct TPackVersion {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;

    // -1, 0 or 1: major first, then minor, then patch, as numbers.
    std::int32_t Compare(const TPackVersion& other) const;
    bool operator!=(const TPackVersion& other) const;
    // Any of the three is not 0.
    bool IsSet() const;
};

// The pieces between "." as components; further pieces are ignored, a piece that does not read
// gives 0.
TPackVersion SParsePackVersion(const TString& text);
// A whole decimal int32 (blanks around allowed) that is not negative, else 0.
std::int32_t SPackVersionComponent(const TString& text);
