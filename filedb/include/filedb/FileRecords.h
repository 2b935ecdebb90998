#pragma once
// The records that the file database's queries return: one file of a browser list, a file's user
// data, what the export of colours and keywords needs, one pack and one scanned plug-in. Plain
// values, moved out to callers; copying a record shares its texts.

#include <filedb/FileDatabaseVocabulary.h>

#include <kestrun/filesystem/Path.h>
#include <kestrun/velm_library/Metadata.h>
#include <kestrun/velm_library/MetadataChanges.h>
#include <kestrun/velm_library/ResourceIdentity.h>

#include <core/TString.h>
#include <core/TUri.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

// The feature-extraction version that sound-analysis values must carry to be current.
inline constexpr std::int32_t KCurrentFeatureExtractionVersion = 15;

// One file of a browser list. Dates are seconds.
struct FileDataRecord {
    TString mName;
    std::int32_t mFileId = 0;
    std::int64_t mModDate = 0;
    std::int64_t mFileSize = 0;
    std::int32_t mUseCount = 0;
    std::int32_t mPlaceId = 0;
    TString mPlaceName;
    std::int32_t mFileType = KNoTypeCode;
    std::int32_t mSubtype = 0;
    // Only plug-in rows carry it.
    TString mDevicePath;
    TString mDeviceId;
    // Without the no-colour bit.
    std::int32_t mColors = 0;
    std::int32_t mDeviceType = 0;
    TString mEditSource;
    std::int64_t mEditDate = 0;
    bool mCloudSync = false;
    bool mDirectMatch = false;
    bool mHasFeatures = false;
    bool mFeaturesCurrent = false;
    TString mFileTypeShortName;
};

// A file's user data. The empty record has an empty path, zeros and no changes.
struct TFileUserData {
    kestrun::filesystem::path mPath;
    std::int32_t mUseCount = 0;
    std::int32_t mColors = 0;
    kestrun::velm_library::MetadataChanges mUserMetadata;
};

// What the database holds of a file: its metadata (with the scanner version as header and the
// row's type code as file type), where it lies now, and its id. The empty record has no
// metadata, the empty location and id 0.
struct TFileRecord {
    std::optional<kestrun::velm_library::Metadata> mMetadata;
    TFileLocation mLocation;
    std::int32_t mFileId = 0;
};

// One file for the export of colours and keywords.
struct TFileExportData {
    std::int32_t mFileId = 0;
    std::int32_t mParentId = 0;
    std::int32_t mPlaceId = 0;
    std::int32_t mFolderKind = -1;
    std::int32_t mFileType = KNoTypeCode;
    std::int32_t mColors = 0;
    std::string mName;
    // The values of 'Keyw' and of 'UKey', each once.
    std::set<TString> mKeywords;
    std::set<TString> mUserKeywords;
};

// One pack with what its metadata says of it.
struct TPackInfo {
    std::int32_t mFileId = 0;
    TString mUniqueId;
    TString mName;
    TString mVendor;
    TString mAnnotation;
    TString mVersion;
    std::int32_t mFileType = 0;
    std::int64_t mDownloadSize = 0;
    std::int64_t mInstallationSize = 0;
    TUri mDownloadUrl{TString()};
    TUri mPageUrl{TString()};
    bool mDirectMatch = false;
};

// One plug-in of the plug-in scan tables.
struct TPluginData {
    std::int32_t mPluginId = 0;
    std::int32_t mModuleId = 0;
    bool mEnabled = false;
    kestrun::filesystem::path mModulePath;
    kestrun::filesystem::path mRelativePath;
    TString mName;
    TString mVendor;
    TString mVersion;
    TString mSdkVersion;
    TString mDomainId;
    TString mDeviceIdentifier;
    std::int32_t mScanState = 0;
    std::int32_t mProcessor = 0;
    std::int32_t mFlags = 0;
};
