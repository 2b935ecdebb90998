#pragma once
// The device columns and the subtype of a file row, derived from the file's scan metadata
// whenever a row is inserted or updated from scan data.

#include <kestrun/velm_library/Metadata.h>

#include <core/TString.h>

#include <cstdint>
#include <optional>

struct TDerivedFileColumns {
    // 0 none, 1 instrument, 2 audio effect, 4 MIDI effect.
    std::int32_t deviceType = 0;
    // The plug-in format of the device identifier; 0 without a valid one.
    std::int32_t deviceArchitecture = 0;
    TString deviceId;
    // ANDed into the flags a writer stores; -2 hides the row when browsing.
    std::optional<std::int32_t> visibilityMask;
    // A four-character code or 0.
    std::int32_t subtype = 0;
};

TDerivedFileColumns
DeriveFileColumnsFromMetadata(const std::optional<kestrun::velm_library::Metadata>& metadata);
