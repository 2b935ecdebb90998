#pragma once
// Each version of the product keeps its per-user data in a folder "<application> <version>"
// below a common parent. These functions find the newest earlier version's folder there, and
// hold the pieces that copy data of an earlier version.

#include <core/TString.h>
#include <kestrun/estd/optional.h>
#include <kestrun/filesystem/Path.h>
#include <system/BuildInfo.h>
#include <system/VersionNumber.h>

// Admits a folder to the previous-version scan.
class TDirMatcher {
public:
    virtual ~TDirMatcher() = default;
    virtual bool Matches(const kestrun::filesystem::path& folder) = 0;
};

class TDefaultDirMatcher : public TDirMatcher {
public:
    bool Matches(const kestrun::filesystem::path&) override { return true; }
};

struct PreviousVersionFolder {
    kestrun::filesystem::path folder;
    VersionNumber version;
};

// Equal folders and neither version less than the other.
bool operator==(const PreviousVersionFolder& a, const PreviousVersionFolder& b);

// The folder of the newest earlier version below `parent`; empty when none qualifies or the
// folder cannot be read. With `includeSameVersion`, the build's own version qualifies too.
kestrun::estd::optional<PreviousVersionFolder>
PreviousVersionScan(const kestrun::filesystem::path& parent, const BuildInfo& build,
                    bool includeSameVersion, TDirMatcher& matcher);
kestrun::estd::optional<PreviousVersionFolder>
PreviousVersionScan(const kestrun::filesystem::path& parent, const BuildInfo& build,
                    bool includeSameVersion);
// The same scan for an application name and current version given directly.
kestrun::estd::optional<PreviousVersionFolder>
PreviousVersionScan(const kestrun::filesystem::path& parent, const TString& applicationName,
                    const VersionNumber& current, bool includeSameVersion, TDirMatcher& matcher);

// The version that follows "<application> " in the folder name; a default (unmatched) version
// for any other name.
VersionNumber ParseVersionFolderName(const TString& folderName, const TString& applicationName);

// Whether a parsed folder version may stand for an earlier version of `current`: older (or, with
// `includeSameVersion`, equal), and a release when `current` is a release.
bool IsPreviousVersionCandidate(const VersionNumber& current, const VersionNumber& candidate,
                                bool includeSameVersion);

// The filter of a preferences copy: enters every folder, copies only the settings files.
bool PreferencesFileFilter(const kestrun::filesystem::path& entry);
void ReportCopiedPreference(const kestrun::filesystem::path& from,
                            const kestrun::filesystem::path& to);

// Copies the earlier version's "User Remote Scripts" folder into the new one unless the new
// folder already has one. A failed creation or copy throws TException.
void UserRemoteScriptsMigration(const kestrun::filesystem::path& newFolder,
                                const kestrun::filesystem::path& oldFolder);

// The installed environment's current-user base and Preferences folders.
kestrun::filesystem::path CurrentUserBaseFolder();
kestrun::filesystem::path PreferencesFolder();
