/*
 * Joins three version numbers into dotted text: 2, 10, 0 gives "2.10.0".
 */
#include <filedb/VersionText.h>

#include <string>

TString SVersionToText(std::int32_t major, std::int32_t minor, std::int32_t patch) {
    return TString::FromUtf8(std::to_string(major) + "." + std::to_string(minor) + "." +
                             std::to_string(patch));
}
