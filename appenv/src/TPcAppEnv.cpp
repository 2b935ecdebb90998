/*
 * Builds and answers the application's per-user and installation folders from a system path
 * provider and the build's info. Init must run before the getters: it stores the provider and
 * build, makes the local, roaming and current-user base folders, adopts an existing common
 * configuration folder, and then sets up the preferences, cache and database folders. A base
 * folder that cannot be made gives a warning and an empty member, while the cache and database
 * folders throw instead. When the preferences folder is new, FindPreviousPreferences looks for an
 * earlier version's preferences to record which version they came from. Most getters return the
 * stored paths, and the rest ask the provider or the executable's location on each call.
 */
#include <appenv/TPcAppEnv.h>

#include "FolderHelpers.h"

#include <appenv/AppEnvHolder.h>
#include <appenv/ExecutableLocation.h>

#include <core/TPtr.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/PathString.h>
#include <kestrun/logging/LogFunction.h>
#include <platform/UserName.h>
#include <system/ExecutablePath.h>
#include <system/Registry.h>

#include <string>
#include <system_error>

namespace fs = kestrun::filesystem;
using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;
using NAppEnvDetail::CreateFolders;
using NAppEnvDetail::CreateFoldersOrThrow;
using NAppEnvDetail::IsFolder;

namespace {

constexpr char KTreeResources[] = "products/velm/Velm/AppVelm/Resources";
constexpr char KTreeLegal[] = "products/velm/installation/Shared/Legal";
// The system's font folder.
constexpr char KFontsFolder[] = "/usr/share/fonts";
// What the logon-name query's buffer of 257 units holds besides the terminator.
constexpr int32_t KMaxUserNameLength = 256;

// A result counts as found when it differs from a default-made one, which is what
// PreviousPreferencesIn answers on every miss.
bool Found(const PreviousVersionFolder& result) {
    return !(result == PreviousVersionFolder{});
}

// The folder, created when missing. A failure, or a folder below a known folder that could not be
// had, is a warning and the empty path.
fs::path BaseFolder(const fs::path& folder, const char* warning) {
    if (IsFolder(folder)) {
        return folder;
    }
    std::error_code code;
    CreateFolders(folder, code);
    if (code) {
        LogLine line = log_default(LogLevel::warn);
        line << warning << code.message();
        return fs::path();
    }
    return folder;
}

} // namespace

// Versions are compared with operator< alone, so two versions are equal when neither comes before
// the other.
bool operator==(const PreviousPreferences& a, const PreviousPreferences& b) {
    return a.folder.compare(b.folder) == 0 && !(a.version < b.version) &&
           !(b.version < a.version) && !(a.userVersion < b.userVersion) &&
           !(b.userVersion < a.userVersion);
}

// Answers the Preferences folder inside the version folder that PreviousVersionScan finds below
// baseFolder, together with that version. A missing base, an empty scan or a missing Preferences
// folder each give the default value that Found treats as not found.
PreviousVersionFolder PreviousPreferencesIn(const fs::path& baseFolder, const BuildInfo& build,
                                            bool includeSameVersion) {
    if (!IsFolder(baseFolder)) {
        return {};
    }
    const kestrun::estd::optional<PreviousVersionFolder> found =
        PreviousVersionScan(baseFolder, build, includeSameVersion);
    if (!found) {
        return {};
    }
    fs::path candidate = found->folder / "Preferences";
    if (!IsFolder(candidate)) {
        return {};
    }
    return {std::move(candidate), found->version};
}

// The user search leaves out the running version and the shared search includes it. When both find
// something, the newer one's folder and version win, but userVersion is always the user's version,
// and a shared-only hit reports a default userVersion. Example: user 3.1 and shared 3.2 give the
// shared folder, 3.2 and 3.1; user 3.2 and shared 3.2 give the user folder, because 3.2 < 3.2 is
// false.
PreviousPreferences FindPreviousPreferences(const fs::path& roamingBase,
                                            const fs::path& commonConfiguration,
                                            const BuildInfo& build) {
    const PreviousVersionFolder user = PreviousPreferencesIn(roamingBase, build, false);
    PreviousVersionFolder shared;
    if (IsFolder(commonConfiguration)) {
        shared = PreviousPreferencesIn(commonConfiguration, build, true);
    }
    const bool userFound = Found(user);
    const bool sharedFound = Found(shared);
    if (userFound && sharedFound) {
        if (user.version < shared.version) {
            return {shared.folder, shared.version, user.version};
        }
        return {user.folder, user.version, user.version};
    }
    if (sharedFound) {
        return {shared.folder, shared.version, VersionNumber()};
    }
    if (userFound) {
        return {user.folder, user.version, user.version};
    }
    return {};
}

// Starts with a null provider, so calls made before Init still have a provider object to call.
TPcAppEnv::TPcAppEnv() : mPathProvider(new TNullPcSystemPathProvider()) {}

TPcAppEnv::~TPcAppEnv() = default;

void TPcAppEnv::Init(TPcSystemPathProviderPtr provider, const BuildInfo& build) {
    mPathProvider = provider;
    SetAppBuildInfo(build);
    const fs::path maker(build.GetMakerName());
    // The product's folders are named in full from the known folders, also below a base folder
    // that could not be made, so that their own failure names them with the system's reason;
    // below a known folder that could not be had they stay relative and are never created.
    const fs::path localBase = mPathProvider->GetLocalAppData() / maker;
    const fs::path roamingBase = mPathProvider->GetRoamingAppData() / maker;
    const fs::path currentUserBase = roamingBase / fs::path(build.GetNameAndVersion());

    // Each base is kept only when it exists or could be made; otherwise the member stays empty,
    // and getters built on it, such as GetRoamingCacheFolder, answer empty.
    mLocalBaseFolder = BaseFolder(localBase, "AppEnv: failed to create local app base dir: ");
    mRoamingBaseFolder = BaseFolder(roamingBase, "AppEnv: Failed to create roaming base dir: ");

    // The common configuration folder is never created here, only adopted when it already exists;
    // otherwise it stays empty and IsInsideCommonConfiguration answers false.
    if (const fs::path programData = mPathProvider->GetProgramData(); !programData.empty()) {
        const fs::path common = programData / maker / "CommonConfiguration";
        if (IsFolder(common)) {
            mCommonConfigurationFolder = common;
        }
    }

    mCurrentUserBaseFolder =
        BaseFolder(currentUserBase, "AppEnv: failed to create current user base dir: ");

    // Must follow the roaming base and common configuration steps, because a new preferences
    // folder searches both members for an earlier version.
    InitPreferencesFolder(currentUserBase / "Preferences", build);

    // Unlike the base folders, the cache and database folders are required, so their failure
    // leaves Init with an exception.
    mCacheFolder = CreateFoldersOrThrow(localBase / "Cache");

    // For example, an application name "App" gives the folder "App Database" under the local base.
    fs::path database(build.GetApplicationName());
    database += " Database";
    mDatabaseFolder = CreateFoldersOrThrow(localBase / database);

    InitDevelopmentTreeRoot();
}

// An existing folder records the running product version. A new folder is created first and then
// records the user version of any earlier preferences found, which is a default VersionNumber when
// none are found. Both branches pass a default VersionNumber to SetPreferencesState.
void TPcAppEnv::InitPreferencesFolder(const fs::path& folder, const BuildInfo& build) {
    if (IsFolder(folder)) {
        SetPreferencesState(NAppEnv::KPreferencesExisted, VersionNumber());
        mPreferencesVersion = TString(build.GetProductVersion());
    } else {
        CreateFoldersOrThrow(folder);
        const PreviousPreferences previous =
            FindPreviousPreferences(mRoamingBaseFolder, mCommonConfigurationFolder, build);
        mPreferencesVersion = TString::FromUtf8(previous.userVersion.GetText());
        SetPreferencesState(NAppEnv::KPreferencesCreated, VersionNumber());
    }
    mPreferencesFolder = folder;
}

// True only for an existing folder strictly below an existing common configuration folder, so the
// configuration folder itself does not count.
bool TPcAppEnv::IsInsideCommonConfiguration(const fs::path& p) {
    std::error_code code;
    return fs::is_directory(fs::status(p, code)) && IsFolder(mCommonConfigurationFolder) &&
           fs::is_strict_descendant(p, mCommonConfigurationFolder);
}

TString TPcAppEnv::GetPreferencesVersion() {
    return mPreferencesVersion;
}

fs::path TPcAppEnv::GetPreferencesFolder() {
    return mPreferencesFolder;
}

fs::path TPcAppEnv::GetCacheFolder() {
    return mCacheFolder;
}

// Tries the documents folder first and falls back to the preferences folder; when neither is
// known, the answer is empty. With create false, an existing folder is still answered without
// being made. A failed creation gives a warning and the empty path.
fs::path TPcAppEnv::GetUserMusicFolder(bool create) {
    fs::path base = mPathProvider->GetDocuments();
    if (base.empty()) {
        base = mPreferencesFolder;
    }
    if (base.empty()) {
        return fs::path();
    }
    const fs::path folder = base / GetAppBuildInfo().GetMakerName();
    if (create) {
        std::error_code code;
        CreateFolders(folder, code);
        if (code) {
            LogLine line = log_default(LogLevel::warn);
            line << "AppEnv: Failed to create user music dir: " << code.message();
            return fs::path();
        }
    }
    return IsFolder(folder) ? folder : fs::path();
}

fs::path TPcAppEnv::GetDatabaseFolder() {
    return mDatabaseFolder;
}

fs::path TPcAppEnv::GetCurrentUserBaseFolder() {
    return mCurrentUserBaseFolder;
}

fs::path TPcAppEnv::GetUserDocumentsFolder() {
    // Named by the running program's build: a tool of the product gets its own maker's folder.
    std::error_code code;
    const fs::path documents = fs::known_folder_path(platform::KnownFolder::Documents, code);
    const fs::path folder = documents / GetBuildInfo().GetMakerName();
    // The lookup's error is cleared unread, so only the outcome of the creation decides between
    // the folder and the empty path.
    code.clear();
    CreateFolders(folder, code);
    return code ? fs::path() : folder;
}

// The name is cached after the first success. A missing name, or one longer than
// KMaxUserNameLength, leaves the cache empty, so the next call asks again.
TString TPcAppEnv::GetUserName() {
    if (mUserName.Length() == 0) {
        if (const std::optional<std::string> name = platform::CurrentUserName()) {
            TString text = TString::FromUtf8(*name);
            if (text.Length() <= KMaxUserNameLength) {
                mUserName = text;
            }
        }
    }
    return mUserName;
}

fs::path TPcAppEnv::GetSystemTempFolder() {
    return mPathProvider->GetTemporaryFolder();
}

fs::path TPcAppEnv::GetTempDirectory() {
    return mPathProvider->GetTemporaryFolder();
}

fs::path TPcAppEnv::GetProgramFolder() {
    const fs::path folder = NAppEnv::EnvironmentExecutablePath().parent_path();
    if (IsDevelopmentTree()) {
        return folder;
    }
    // A tool inside install/Resources/Extensions/<name> belongs to the installation's program.
    const fs::path parent = folder.parent_path();
    // Example: for an executable folder /opt/x/Resources/Extensions/tool, the parent's name is
    // Extensions, two levels up is /opt/x, and the answer is /opt/x/Program.
    if (parent.filename().compare(fs::path("Extensions")) == 0) {
        return fs::normalize(parent.parent_path().parent_path() / "Program");
    }
    return folder;
}

fs::path TPcAppEnv::GetResourcesFolder() {
    if (!mResourcesFolder) {
        // A development tree takes its resources from a fixed path below the tree root, while an
        // installed program searches from the executable's path.
        const fs::path candidate = IsDevelopmentTree()
                                       ? GetDevelopmentTreeRoot() / KTreeResources
                                       : FindResourcesFolder(NAppEnv::EnvironmentExecutablePath());
        // Also an empty answer is kept: the search is not repeated.
        mResourcesFolder = fs::normalize(candidate);
    }
    return *mResourcesFolder;
}

fs::path TPcAppEnv::GetRoamingCacheFolder() {
    // Answers empty, instead of a relative Cache path, when the roaming base could not be made.
    return mRoamingBaseFolder.empty() ? fs::path() : mRoamingBaseFolder / "Cache";
}

// Answers a path only for preferences migrated from an earlier version whose origin text parses as
// a version with the checked major part. The database file must also exist in that version's
// folder below the roaming base, for example origin x.y gives <roaming base>/<prefix>
// x.y/Database/files.db.
fs::path TPcAppEnv::GetLegacyFileDatabasePath() {
    TString originText;
    if (!WerePreferencesMigrated(&originText)) {
        return fs::path();
    }
    const std::string origin = originText.ToStdString();
    const VersionNumber version(origin.c_str());
    if (!version.IsMatched() || version.GetMajor() != 9) {
        return fs::path();
    }
    const fs::path candidate =
        mRoamingBaseFolder / fs::path("Velm " + origin) / "Database/files.db";
    return NAppEnvDetail::IsRegularFile(candidate) ? candidate : fs::path();
}

fs::path TPcAppEnv::GetRoamingCacheDatabaseFolder() {
    // Not created here: the answer is empty unless the folder already exists.
    const fs::path folder = mRoamingBaseFolder / "Cache" / "Database";
    return IsFolder(folder) ? folder : fs::path();
}

fs::path TPcAppEnv::GetEmojiFontPath() {
    const kestrun::estd::optional<TString> file =
        ReadRegistryString(TString(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"),
                           TString(u"Segoe UI Emoji (TrueType)"));
    const fs::path fonts(KFontsFolder);
    // Answers empty when the registry value cannot be read; otherwise the value's file name is
    // joined to the fonts folder.
    if (!file || fonts.empty()) {
        return fs::path();
    }
    return fonts / fs::PathFromString(*file);
}

fs::path TPcAppEnv::GetDocsFolder() {
    // Names the Docs folder beside the executable's folder, and answers empty unless it exists.
    const fs::path folder = fs::parent_path(NAppEnv::EnvironmentExecutableFolder()) / "Docs";
    return IsFolder(folder) ? folder : fs::path();
}

fs::path TPcAppEnv::GetLegalFolder() {
    // A development tree answers its fixed legal path without checking that it exists, while an
    // installation answers its sibling Legal folder only when that folder is present.
    if (IsDevelopmentTree()) {
        return fs::normalize(GetDevelopmentTreeRoot() / KTreeLegal);
    }
    const fs::path folder = fs::parent_path(NAppEnv::EnvironmentExecutableFolder()) / "Legal";
    return IsFolder(folder) ? folder : fs::path();
}

fs::path TPcAppEnv::GetTempFilesFolder() {
    return GetTempFolder();
}

// Init runs before SetAppEnv, so the environment is published only after its folders are set up;
// an exception from Init leaves no environment registered.
void SetupEnvironment(const BuildInfo& build) {
    { KESTRUN_LOG_DEFAULT(LogLevel::info) << "Init: Setup environment"; }
    TPtr<TPcAppEnv> environment = new TPcAppEnv();
    TPcSystemPathProviderPtr provider(new TPcSystemPathProvider());
    environment->Init(provider, build);
    SetAppEnv(TAppEnvPtr(environment));
}
