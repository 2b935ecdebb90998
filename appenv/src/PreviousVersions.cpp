/*
 * Finds the previous version's folder, named "<application> <version>", under a parent folder. It
 * picks the highest qualifying version that is lower than the current one, or equal to it when
 * asked. It also decides which preference files are copied, migrates the User Remote Scripts
 * folder into a new folder, and reads base folders from the global environment, which may be
 * unset.
 */
#include <appenv/PreviousVersions.h>

#include "FolderHelpers.h"

#include <appenv/AppEnvHolder.h>

#include <core/TException.h>
#include <kestrun/filesystem/DirectoryIterator.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/PathString.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/string/conversion.h>

#include <array>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = kestrun::filesystem;
using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

// Two entries are equal when their folders compare equal and neither version orders before the
// other; version equality is judged only through operator<.
bool operator==(const PreviousVersionFolder& a, const PreviousVersionFolder& b) {
    return a.folder.compare(b.folder) == 0 && !(a.version < b.version) && !(b.version < a.version);
}

// Example: folder "App 11.2" with application "App" gives prefix "App ", leaving "11.2", which is
// parsed as VersionNumber("11.2"). A name without the prefix gives a default VersionNumber, which
// the scan rejects through its IsMatched check.
VersionNumber ParseVersionFolderName(const TString& folderName, const TString& applicationName) {
    TString prefix = applicationName;
    prefix += " ";
    if (!folderName.StartsWith(prefix)) {
        return VersionNumber();
    }
    const std::u16string_view rest = folderName.View().substr(prefix.View().size());
    const std::string text = kestrun::string::utf16_to_utf8(rest.data(), rest.data() + rest.size());
    return VersionNumber(text.c_str());
}

bool IsPreviousVersionCandidate(const VersionNumber& current, const VersionNumber& candidate,
                                bool includeSameVersion) {
    // The candidate must be strictly lower, or equal as well when includeSameVersion is set.
    if (!(candidate < current || (includeSameVersion && candidate <= current))) {
        return false;
    }
    // A release looks back at releases only; a pre-release at every stage.
    return current.GetStage() != VersionNumber::KStageRelease ||
           candidate.GetStage() == VersionNumber::KStageRelease;
}

kestrun::estd::optional<PreviousVersionFolder>
PreviousVersionScan(const fs::path& parent, const TString& applicationName,
                    const VersionNumber& current, bool includeSameVersion, TDirMatcher& matcher) {
    std::vector<VersionNumber> candidates;
    std::error_code code;
    // The loop stops at the first iteration error. An entry whose own status fails is only
    // skipped.
    for (fs::directory_iterator it(parent, code), end; !code && !(it == end); it.increment(code)) {
        const fs::directory_entry& entry = *it;
        std::error_code ignored;
        if (!fs::is_directory(entry.status(ignored)) || !matcher.Matches(entry.path())) {
            continue;
        }
        const VersionNumber version =
            ParseVersionFolderName(TString(fs::filename(entry.path()).wstring()), applicationName);
        // Versions that carry a suffix never qualify.
        if (!version.IsMatched() || !version.GetSuffix().empty() ||
            !IsPreviousVersionCandidate(current, version, includeSameVersion)) {
            continue;
        }
        candidates.push_back(version);
    }
    // An iteration error discards any candidates gathered so far and returns nothing.
    if (code) {
        LogLine line = log_default(LogLevel::warn);
        line << "AppEnv: Scanning for previous folder at " << parent
             << " failed: " << code.message();
        return {};
    }
    if (candidates.empty()) {
        return {};
    }
    // Takes the highest version by operator<; among equal versions the first one found stays.
    const VersionNumber* chosen = &candidates.front();
    for (const VersionNumber& candidate : candidates) {
        if (*chosen < candidate) {
            chosen = &candidate;
        }
    }
    // The folder name is rebuilt as "<application> <version text>" from the chosen version, not
    // taken from the directory entry.
    TString name = applicationName;
    name += " ";
    name.Append(TString::FromUtf8(chosen->GetText()).View());
    return PreviousVersionFolder{parent / fs::path(name.wstring()), *chosen};
}

kestrun::estd::optional<PreviousVersionFolder> PreviousVersionScan(const fs::path& parent,
                                                                   const BuildInfo& build,
                                                                   bool includeSameVersion,
                                                                   TDirMatcher& matcher) {
    return PreviousVersionScan(parent, TString::FromUtf8(build.GetApplicationName()),
                               build.GetVersion(), includeSameVersion, matcher);
}

kestrun::estd::optional<PreviousVersionFolder>
PreviousVersionScan(const fs::path& parent, const BuildInfo& build, bool includeSameVersion) {
    TDefaultDirMatcher matcher;
    return PreviousVersionScan(parent, build, includeSameVersion, matcher);
}

// Anything that is not a regular file, including a folder or a path whose status fails, passes. A
// regular file passes only under one of the five exact, case-sensitive names, or as Options.txt in
// any case.
bool PreferencesFileFilter(const fs::path& entry) {
    std::error_code code;
    if (!fs::is_regular_file(fs::status(entry, code))) {
        return true;
    }
    const std::string name = fs::filename(entry).string();
    static constexpr std::array<std::string_view, 5> kExactNames = {
        "Preferences.cfg", "Template.kvs", "Language.cfg", "Library.cfg", "NorrinPreferences.json"};
    for (std::string_view exact : kExactNames) {
        if (name == exact) {
            return true;
        }
    }
    return TString::FromUtf8(name).EqualsNoCase(TString("Options.txt"));
}

void ReportCopiedPreference(const fs::path& from, const fs::path& to) {
    KESTRUN_LOG_DEFAULT(LogLevel::info) << "OldPrefs: Copied " << from << " to " << to;
}

// Copies oldFolder's User Remote Scripts into newFolder only when the source is a folder and the
// target does not exist at all. An existing target gets a warning and no copy. A failure to create
// the target or to copy throws.
void UserRemoteScriptsMigration(const fs::path& newFolder, const fs::path& oldFolder) {
    const fs::path source = oldFolder / "User Remote Scripts";
    const fs::path target = newFolder / "User Remote Scripts";
    std::error_code code;
    if (!fs::is_directory(fs::status(source, code))) {
        return;
    }
    // The status query may have set the code; it is cleared so the next check starts clean.
    code.clear();
    if (fs::exists(fs::status(target, code))) {
        LogLine line = log_default(LogLevel::warn);
        line << "AppEnv: User Remote Scripts " << target << " dir already exists!";
        return;
    }
    NAppEnvDetail::CreateFoldersOrThrow(target);
    code.clear();
    // Copies recursively with a filter that accepts every entry.
    fs::copy(
        source, target, fs::copy_options::recursive, [](const fs::path&) { return true; },
        [](const fs::path& from, const fs::path& to) {
            std::error_code ignored;
            // Folders the copy creates are reported to this callback too; only files count.
            if (fs::is_directory(fs::symlink_status(from, ignored))) {
                return;
            }
            KESTRUN_LOG_DEFAULT(LogLevel::info)
                << "UserRemoteScript: Copied " << from << " to " << to;
        },
        code);
    // A copy failure throws sErrorCantCopyFile naming the source folder, not the file that failed.
    if (code) {
        throw TException(NAppEnvDetail::sErrorCantCopyFile, fs::StringFromPath(source));
    }
}

fs::path CurrentUserBaseFolder() {
    TAppEnvPtr environment = GetAppEnv();
    // The empty path when no environment has been set.
    return environment ? environment->GetCurrentUserBaseFolder() : fs::path();
}

fs::path PreferencesFolder() {
    TAppEnvPtr environment = GetAppEnv();
    return environment ? environment->GetPreferencesFolder() : fs::path();
}
