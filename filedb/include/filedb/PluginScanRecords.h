#pragma once
// The values of the plug-in scan tables as the scanner sees them.

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <string>

// The scan state of a module or a plug-in row.
enum TPluginScanState : std::int32_t {
    KPluginScanNotScanned = 0,
    KPluginScanConfirmed = 1,
    KPluginScanFailed = 2,
    KPluginScanFailedOtherwise = 3,
    KPluginScanHandedOut = 4,
};

// One module in one domain.
struct TPluginModuleData {
    std::int32_t mModuleId = 0;
    kestrun::filesystem::path mModulePath;
    kestrun::filesystem::path mRelativePath;
    // The architecture asked for.
    std::int32_t mArch = 0;
    std::int32_t mProcessor = 0;
    std::int32_t mScanState = 0;
    TString mDomainId;
    // UTF-8 bytes, as the scanner gave them.
    std::string mFingerprint;
};

struct TAddOrUpdateModuleResult {
    std::int32_t mModuleId = 0;
    // The module's row was there already.
    bool mExisted = false;
    // The stored state when found, 0 for a new module.
    std::int32_t mScanState = 0;
};
