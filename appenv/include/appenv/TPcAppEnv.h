#pragma once
// The application environment of this platform: the product's folders below the user's and the
// system's known folders, computed and created once at start-up, and the installation's folders
// found from the executable.

#include <appenv/PcSystemPathProvider.h>
#include <appenv/PreviousVersions.h>
#include <appenv/TBaseAppEnv.h>

#include <core/TString.h>
#include <kestrun/estd/optional.h>

// Where the preferences of an earlier version were found: the folder and its version, and the
// version found in the user's own roaming base (unset when only the shared folder had one).
struct PreviousPreferences {
    kestrun::filesystem::path folder;
    VersionNumber version;
    VersionNumber userVersion;
};

// Equal folders and, for each version, neither less than the other.
bool operator==(const PreviousPreferences& a, const PreviousPreferences& b);

// The newest earlier "Preferences" folder of the roaming base and of the shared configuration
// folder (where the build's own version also counts).
PreviousPreferences FindPreviousPreferences(const kestrun::filesystem::path& roamingBase,
                                            const kestrun::filesystem::path& commonConfiguration,
                                            const BuildInfo& build);
// The "Preferences" folder of the newest earlier version below `baseFolder`, or the empty record.
PreviousVersionFolder PreviousPreferencesIn(const kestrun::filesystem::path& baseFolder,
                                            const BuildInfo& build, bool includeSameVersion);

class TPcAppEnv : public NAppEnv::TBaseAppEnv {
public:
    TPcAppEnv();
    ~TPcAppEnv() override;

    // Computes and creates the product's folders. A Preferences, cache or database folder that
    // cannot be created throws TException, whose text names the folder and the system's reason.
    void Init(TPcSystemPathProviderPtr provider, const BuildInfo& build);

    bool IsInsideCommonConfiguration(const kestrun::filesystem::path& p);

    TString GetPreferencesVersion() override;
    kestrun::filesystem::path GetPreferencesFolder() override;
    kestrun::filesystem::path GetCacheFolder() override;
    kestrun::filesystem::path GetUserMusicFolder(bool create) override;
    kestrun::filesystem::path GetDatabaseFolder() override;
    kestrun::filesystem::path GetCurrentUserBaseFolder() override;
    kestrun::filesystem::path GetUserDocumentsFolder() override;
    TString GetUserName() override;
    kestrun::filesystem::path GetSystemTempFolder() override;
    kestrun::filesystem::path GetTempDirectory() override;
    kestrun::filesystem::path GetProgramFolder() override;
    kestrun::filesystem::path GetResourcesFolder() override;
    kestrun::filesystem::path GetRoamingCacheFolder() override;
    kestrun::filesystem::path GetLegacyFileDatabasePath() override;
    kestrun::filesystem::path GetRoamingCacheDatabaseFolder() override;
    kestrun::filesystem::path GetEmojiFontPath() override;
    kestrun::filesystem::path GetDocsFolder() override;
    kestrun::filesystem::path GetLegalFolder() override;
    kestrun::filesystem::path GetTempFilesFolder() override;

private:
    void InitPreferencesFolder(const kestrun::filesystem::path& folder, const BuildInfo& build);

    TPcSystemPathProviderPtr mPathProvider;
    TString mUserName;
    TString mPreferencesVersion;
    kestrun::filesystem::path mPreferencesFolder;
    kestrun::filesystem::path mLocalBaseFolder;
    kestrun::filesystem::path mRoamingBaseFolder;
    kestrun::filesystem::path mCommonConfigurationFolder;
    kestrun::filesystem::path mCurrentUserBaseFolder;
    kestrun::filesystem::path mCacheFolder;
    kestrun::filesystem::path mDatabaseFolder;
    kestrun::estd::optional<kestrun::filesystem::path> mResourcesFolder;
};

// Creates the environment for the product's build information and installs it. When its
// initialisation throws, the environment held before stays.
void SetupEnvironment(const BuildInfo& build);
