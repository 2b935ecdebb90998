/*
 * Answers folder and preference questions for the environment. Each folder comes either from the
 * development tree, when InitDevelopmentTreeRoot found one, or from the installed resources
 * folder. Preference answers rest on the state and origin version stored by SetPreferencesState,
 * so they are meaningful only after it has been called. Some lookups, such as the sets folder and
 * the reports base, go through the global environment from GetAppEnv and not through this object.
 * Creation failures for report folders are logged as warnings and give the empty path.
 */
#include <appenv/TBaseAppEnv.h>

#include "FolderHelpers.h"

#include <appenv/AppEnvHolder.h>
#include <appenv/ExecutableLocation.h>

#include <kestrun/filesystem/Path.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/logging/LogFunction.h>
#include <system/ExecutablePath.h>

#include <string>
#include <system_error>

namespace fs = kestrun::filesystem;

namespace NAppEnv {

namespace {

// Creates the folder; a failure is a warning and the empty path.
fs::path CreatedOrEmpty(const fs::path& folder) {
    // A relative folder fails here with ENOENT, so it is never created below the working folder.
    std::error_code code;
    NAppEnvDetail::CreateFolders(folder, code);
    if (code) {
        kestrun::logging::LogLine line =
            kestrun::logging::log_default(kestrun::logging::LogLevel::warn);
        line << "VelmUsage: Creation of folder " << folder << " failed: " << code.message();
        return fs::path();
    }
    return folder;
}

} // namespace

bool TBaseAppEnv::HadExistingPreferences() {
    return mPreferencesState == KPreferencesExisted;
}

// originVersion is filled even when the preferences were not migrated.
bool TBaseAppEnv::WerePreferencesMigrated(TString* originVersion) {
    if (originVersion != nullptr) {
        *originVersion = TString::FromUtf8(mPreferencesOriginVersion.GetText());
    }
    return mPreferencesState == KPreferencesMigrated ||
           mPreferencesState == KPreferencesMigratedState3;
}

bool TBaseAppEnv::IsPreferencesState3() {
    return mPreferencesState == KPreferencesMigratedState3;
}

// Existing preferences mean not a first run, and fresh ones mean a first run. Migrated preferences
// count as a first run unless their version parses and has the build's major version. Example:
// preferences at "11.3" with build major 12 give true.
bool TBaseAppEnv::IsFirstRunOfMajorVersion() {
    if (HadExistingPreferences()) {
        return false;
    }
    if (!WerePreferencesMigrated(nullptr)) {
        return true;
    }
    const VersionNumber preferences(GetPreferencesVersion().ToStdString().c_str());
    return !(preferences.IsMatched() && preferences.GetMajor() == mBuildInfo.GetMajorVersion());
}

// The music folder comes from the global environment and may differ from this object. Creation
// errors are ignored; the result is the sets folder only if it exists afterwards.
fs::path TBaseAppEnv::GetSetsFolder(bool create) {
    fs::path music;
    if (TAppEnvPtr environment = GetAppEnv()) {
        music = environment->GetUserMusicFolder(create);
    }
    if (music.empty()) {
        return fs::path();
    }
    const fs::path sets = music / "Sets";
    if (create) {
        std::error_code ignored;
        NAppEnvDetail::CreateFolders(sets, ignored);
    }
    return NAppEnvDetail::IsFolder(sets) ? sets : fs::path();
}

bool TBaseAppEnv::IsDevelopmentTree() {
    return !mDevelopmentTreeRoot.empty();
}

bool TBaseAppEnv::IsReservedFlagSet() {
    return false;
}

fs::path TBaseAppEnv::GetSamplesFolder() {
    const fs::path dsp = GetBuiltinDspResourcesFolder();
    return dsp.empty() ? fs::path() : dsp / "Samples";
}

// Neither path is checked for existence.
fs::path TBaseAppEnv::GetModelsFolder() {
    if (IsDevelopmentTree()) {
        return GetDevelopmentTreeRoot() / "modules/onnxruntime/models";
    }
    const fs::path builtin = GetBuiltinFolder();
    return builtin.empty() ? fs::path() : builtin / "Models";
}

fs::path TBaseAppEnv::GetPythonLibFolder() {
    return FindInstalledOrTreeFolder("Python/lib", "third-party/python3/dist/cpython/Lib");
}

fs::path TBaseAppEnv::GetPythonSitePackagesFolder() {
    return FindInstalledOrTreeFolder("Python/site-packages", "third-party/python3/site-packages");
}

fs::path TBaseAppEnv::GetPython2LibFolder() {
    return FindInstalledOrTreeFolder("Python2/lib", "modules/python/third_party/cpython/Lib");
}

fs::path TBaseAppEnv::GetPython2SitePackagesFolder() {
    return FindInstalledOrTreeFolder("Python2/site-packages", "modules/python/site-packages");
}

fs::path TBaseAppEnv::GetPythonPackageFolder() {
    return FindInstalledOrTreeFolder("Python/kvn.velm",
                                     "products/velm/Velm/AppVelm/Python/kvn.velm");
}

namespace {
constexpr char KRemoteScriptsInstalled[] = "MIDI Remote Scripts";
constexpr char KRemoteScriptsTree[] = "products/velm/Velm/AppVelm/Python/remote-scripts";
constexpr char KDspResourcesTree[] = "shared/dsp/resources";
} // namespace

fs::path TBaseAppEnv::GetMidiRemoteScriptsFolder() {
    return FindInstalledOrTreeFolder(KRemoteScriptsInstalled, KRemoteScriptsTree);
}

// Neither folder is checked for existence; with a development tree both can be listed, the
// installed one first.
std::vector<fs::path> TBaseAppEnv::GetRemoteScriptFolders() {
    std::vector<fs::path> folders;
    if (const fs::path resources = GetResourcesFolder(); !resources.empty()) {
        folders.push_back(resources / KRemoteScriptsInstalled);
    }
    if (IsDevelopmentTree()) {
        folders.push_back(GetDevelopmentTreeRoot() / KRemoteScriptsTree);
    }
    return folders;
}

fs::path TBaseAppEnv::GetDevelopmentTreeRoot() {
    return mDevelopmentTreeRoot;
}

// The same order as the remote script folders, and likewise unchecked.
std::vector<fs::path> TBaseAppEnv::GetBuiltinFolders() {
    std::vector<fs::path> folders;
    if (const fs::path builtin = GetBuiltinFolder(); !builtin.empty()) {
        folders.push_back(builtin);
    }
    if (IsDevelopmentTree()) {
        folders.push_back(GetDevelopmentTreeRoot() / KDspResourcesTree);
    }
    return folders;
}

fs::path TBaseAppEnv::GetBuiltinFolder() {
    const fs::path resources = GetResourcesFolder();
    return resources.empty() ? fs::path() : resources / "Builtin";
}

fs::path TBaseAppEnv::GetReportsFolder() {
    fs::path base;
    if (TAppEnvPtr environment = GetAppEnv()) {
        base = environment->GetCurrentUserBaseFolder();
    }
    // Example: base "/h/User" and application "App" give "/h/User/../App Reports" before
    // normalizing.
    fs::path reports = base / "..";
    reports /= GetBuildInfo().GetApplicationName();
    reports += " Reports";
    // A sibling of the current-user base folder; without that folder, a relative path that is
    // never created.
    return CreatedOrEmpty(fs::normalize(reports));
}

// The reports folder's failure was logged already.
fs::path TBaseAppEnv::GetTempFolder() {
    // Each call goes through GetReportsFolder, so the reports folder is created again if needed
    // before Temp.
    const fs::path reports = GetReportsFolder();
    return reports.empty() ? fs::path() : CreatedOrEmpty(reports / "Temp");
}

fs::path TBaseAppEnv::GetUsageFolder() {
    const fs::path reports = GetReportsFolder();
    return reports.empty() ? fs::path() : CreatedOrEmpty(reports / "Usage");
}

void TBaseAppEnv::SetPreferencesState(int32_t state, const VersionNumber& originVersion) {
    mPreferencesState = state;
    mPreferencesOriginVersion = originVersion;
}

void TBaseAppEnv::InitDevelopmentTreeRoot() {
    // Goes through EnvironmentExecutablePath, so a replaced executable path source also changes
    // tree detection.
    mDevelopmentTreeRoot = fs::normalize(FindDevelopmentTreeRoot(EnvironmentExecutablePath()));
}

// The development tree wins over the installed folder. With neither, the candidate stays empty and
// IsFolder rejects it as not absolute.
fs::path TBaseAppEnv::FindInstalledOrTreeFolder(const char* installedPath, const char* treePath) {
    fs::path candidate;
    if (IsDevelopmentTree()) {
        candidate = GetDevelopmentTreeRoot() / treePath;
    } else if (const fs::path resources = GetResourcesFolder(); !resources.empty()) {
        candidate = resources / installedPath;
    }
    return NAppEnvDetail::IsFolder(candidate) ? candidate : fs::path();
}

fs::path TBaseAppEnv::GetBuiltinDspResourcesFolder() {
    if (IsDevelopmentTree()) {
        return GetDevelopmentTreeRoot() / KDspResourcesTree;
    }
    return GetBuiltinFolder();
}

} // namespace NAppEnv
