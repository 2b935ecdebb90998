#pragma once
// Where the program finds its folders: the product's per-user and shared folders, the folders of
// the installation or development tree, and a few facts about the current start. Every folder
// comes back by value; the empty path means "not available".

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <vector>

namespace NAppEnv {

// A pure interface: the object's lifetime goes through its counted part, never through this one.
class IAppEnv {
public:
    virtual bool HadExistingPreferences() = 0;
    // Stores the origin version's text in `originVersion` when it is given, whatever the state.
    virtual bool WerePreferencesMigrated(TString* originVersion) = 0;
    virtual bool IsPreferencesState3() = 0;
    virtual TString GetPreferencesVersion() = 0;
    virtual bool IsFirstRunOfMajorVersion() = 0;
    virtual kestrun::filesystem::path GetPreferencesFolder() = 0;
    virtual kestrun::filesystem::path GetCacheFolder() = 0;
    virtual kestrun::filesystem::path GetUserMusicFolder(bool create) = 0;
    virtual kestrun::filesystem::path GetSetsFolder(bool create) = 0;
    virtual kestrun::filesystem::path GetDatabaseFolder() = 0;
    virtual kestrun::filesystem::path GetCurrentUserBaseFolder() = 0;
    // Created.
    virtual kestrun::filesystem::path GetUserDocumentsFolder() = 0;
    virtual TString GetUserName() = 0;
    virtual kestrun::filesystem::path GetSystemTempFolder() = 0;
    virtual kestrun::filesystem::path GetTempDirectory() = 0;
    virtual bool IsDevelopmentTree() = 0;
    virtual bool IsReservedFlagSet() = 0;
    virtual kestrun::filesystem::path GetProgramFolder() = 0;
    virtual kestrun::filesystem::path GetResourcesFolder() = 0;
    virtual kestrun::filesystem::path GetSamplesFolder() = 0;
    virtual kestrun::filesystem::path GetModelsFolder() = 0;
    virtual kestrun::filesystem::path GetPythonLibFolder() = 0;
    virtual kestrun::filesystem::path GetPythonSitePackagesFolder() = 0;
    virtual kestrun::filesystem::path GetPython2LibFolder() = 0;
    virtual kestrun::filesystem::path GetPython2SitePackagesFolder() = 0;
    virtual kestrun::filesystem::path GetPythonPackageFolder() = 0;
    virtual kestrun::filesystem::path GetMidiRemoteScriptsFolder() = 0;
    // The built-in remote-scripts folder and, in a development tree, the tree's own.
    virtual std::vector<kestrun::filesystem::path> GetRemoteScriptFolders() = 0;
    virtual kestrun::filesystem::path GetDevelopmentTreeRoot() = 0;
    virtual std::vector<kestrun::filesystem::path> GetBuiltinFolders() = 0;
    virtual kestrun::filesystem::path GetBuiltinFolder() = 0;
    virtual kestrun::filesystem::path GetRoamingCacheFolder() = 0;
    virtual kestrun::filesystem::path GetLegacyFileDatabasePath() = 0;
    virtual kestrun::filesystem::path GetRoamingCacheDatabaseFolder() = 0;
    virtual kestrun::filesystem::path GetEmojiFontPath() = 0;
    virtual kestrun::filesystem::path GetDocsFolder() = 0;
    virtual kestrun::filesystem::path GetLegalFolder() = 0;
    // These three create their folder.
    virtual kestrun::filesystem::path GetReportsFolder() = 0;
    virtual kestrun::filesystem::path GetTempFolder() = 0;
    virtual kestrun::filesystem::path GetUsageFolder() = 0;
    virtual kestrun::filesystem::path GetTempFilesFolder() = 0;

protected:
    IAppEnv() = default;
    IAppEnv(const IAppEnv&) = default;
    IAppEnv& operator=(const IAppEnv&) = default;
    ~IAppEnv() = default;
};

} // namespace NAppEnv
