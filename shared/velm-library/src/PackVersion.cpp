/*
 * Compares, tests and parses three-part pack versions made of major, minor and patch numbers.
 */
#include <kestrun/velm_library/PackVersion.h>

#include <vector>

namespace {

// Three-way comparison giving -1, 0 or 1.
std::int32_t CompareNumbers(std::int32_t a, std::int32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

// Ordered by major, then minor, then patch: 1.10.0 is greater than 1.9.5, because 10 > 9 decides
// before patch is looked at.
std::int32_t TPackVersion::Compare(const TPackVersion& other) const {
    if (major != other.major) {
        return CompareNumbers(major, other.major);
    }
    if (minor != other.minor) {
        return CompareNumbers(minor, other.minor);
    }
    return CompareNumbers(patch, other.patch);
}

bool TPackVersion::operator!=(const TPackVersion& other) const {
    return major != other.major || minor != other.minor || patch != other.patch;
}

// 0.0.0 counts as no version.
bool TPackVersion::IsSet() const {
    return major != 0 || minor != 0 || patch != 0;
}

// A piece that does not parse, or is negative, becomes 0.
std::int32_t SPackVersionComponent(const TString& text) {
    bool ok = false;
    const std::int32_t value = text.ToInt(&ok);
    return ok && value >= 0 ? value : 0;
}

TPackVersion SParsePackVersion(const TString& text) {
    TPackVersion version;
    const std::vector<TString> pieces = text.Split(".");
    if (!pieces.empty()) {
        version.major = SPackVersionComponent(pieces[0]);
    }
    if (pieces.size() > 1) {
        version.minor = SPackVersionComponent(pieces[1]);
    }
    if (pieces.size() > 2) {
        version.patch = SPackVersionComponent(pieces[2]);
    }
    return version;
}
