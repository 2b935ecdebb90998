#pragma once
// One file as the library rescan sees it: what the database last stored of it, to be compared
// with what is on disk now.

#include <core/TString.h>

#include <cstdint>
#include <optional>

struct TFileRescanData {
    TString mName;
    std::int32_t mFileId = 0;
    std::int32_t mPlaceId = 0;
    std::int64_t mModDate = 0;
    std::int64_t mFileSize = 0;
    // The file-type id of the stored type code.
    std::int32_t mFileType = 0;
    std::int32_t mScannerVersion = 0;
    // The search row was written with the current metadata version.
    bool mMetadataVersion11 = false;
    // The date of "Properties.cfg" in the file's "Kestrun Folder Info" child; 0 without one.
    std::int64_t mFolderPropertiesDate = 0;
    // Present whenever a row was read.
    std::optional<std::int32_t> mFlags;
    // Without the no-colour bit.
    std::int32_t mColors = 0;
    std::int32_t mFeatureVersion = 0;
};
