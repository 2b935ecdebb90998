#pragma once
// The operations of the application environment that follow from its other operations; the
// platform's environment derives from it and answers the rest.

#include <appenv/IAppEnv.h>

#include <core/TForgetable.h>
#include <system/BuildInfo.h>
#include <system/VersionNumber.h>

#include <cstdint>

namespace NAppEnv {

// How the preferences of this start came about.
enum : int32_t {
    KPreferencesUndetermined = 0,
    // The Preferences folder was created at this start.
    KPreferencesCreated = 1,
    KPreferencesMigrated = 2,
    KPreferencesMigratedState3 = 3,
    // The Preferences folder already existed at start.
    KPreferencesExisted = 4,
};

class TBaseAppEnv : public TForgetable, public IAppEnv {
public:
    bool HadExistingPreferences() override;
    bool WerePreferencesMigrated(TString* originVersion) override;
    bool IsPreferencesState3() override;
    bool IsFirstRunOfMajorVersion() override;
    kestrun::filesystem::path GetSetsFolder(bool create) override;
    bool IsDevelopmentTree() override;
    bool IsReservedFlagSet() override;
    kestrun::filesystem::path GetSamplesFolder() override;
    kestrun::filesystem::path GetModelsFolder() override;
    kestrun::filesystem::path GetPythonLibFolder() override;
    kestrun::filesystem::path GetPythonSitePackagesFolder() override;
    kestrun::filesystem::path GetPython2LibFolder() override;
    kestrun::filesystem::path GetPython2SitePackagesFolder() override;
    kestrun::filesystem::path GetPythonPackageFolder() override;
    kestrun::filesystem::path GetMidiRemoteScriptsFolder() override;
    std::vector<kestrun::filesystem::path> GetRemoteScriptFolders() override;
    kestrun::filesystem::path GetDevelopmentTreeRoot() override;
    std::vector<kestrun::filesystem::path> GetBuiltinFolders() override;
    kestrun::filesystem::path GetBuiltinFolder() override;
    kestrun::filesystem::path GetReportsFolder() override;
    kestrun::filesystem::path GetTempFolder() override;
    kestrun::filesystem::path GetUsageFolder() override;

    BuildInfo GetAppBuildInfo() const { return mBuildInfo; }
    void SetAppBuildInfo(const BuildInfo& info) { mBuildInfo = info; }
    void SetPreferencesState(int32_t state, const VersionNumber& originVersion);
    // The development tree the executable lies in, or the empty path.
    void InitDevelopmentTreeRoot();
    // The folder below the resources folder (installed) or below the tree's root (development
    // tree), when it is a folder; otherwise the empty path. Both paths are UTF-8 with '/'.
    kestrun::filesystem::path FindInstalledOrTreeFolder(const char* installedPath,
                                                        const char* treePath);
    kestrun::filesystem::path GetBuiltinDspResourcesFolder();

protected:
    TBaseAppEnv() = default;

    int32_t PreferencesState() const { return mPreferencesState; }

private:
    kestrun::filesystem::path mDevelopmentTreeRoot;
    int32_t mPreferencesState = KPreferencesUndetermined;
    VersionNumber mPreferencesOriginVersion;
    BuildInfo mBuildInfo;
};

} // namespace NAppEnv
