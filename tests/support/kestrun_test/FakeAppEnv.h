/*
 * An application environment whose every overridden query returns a value-initialised result: an
 * empty path or an empty text. None of these overrides touches the disk, the process environment
 * or the user's account, so code under test that asks for a folder gets nothing back. A test
 * subclasses it and overrides only the queries whose answers matter to it; any query not
 * overridden here keeps TBaseAppEnv's behaviour.
 */
#pragma once
// An application environment for tests: every folder and text the platform would answer comes
// back empty ("not available"); a test overrides the few it needs.

#include <appenv/TBaseAppEnv.h>

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

namespace kestrun_test {

class FakeAppEnv : public NAppEnv::TBaseAppEnv {
public:
    TString GetPreferencesVersion() override { return {}; }
    kestrun::filesystem::path GetPreferencesFolder() override { return {}; }
    kestrun::filesystem::path GetCacheFolder() override { return {}; }
    // The bool argument is ignored: both variants of the music folder come back empty.
    kestrun::filesystem::path GetUserMusicFolder(bool) override { return {}; }
    kestrun::filesystem::path GetDatabaseFolder() override { return {}; }
    kestrun::filesystem::path GetCurrentUserBaseFolder() override { return {}; }
    kestrun::filesystem::path GetUserDocumentsFolder() override { return {}; }
    TString GetUserName() override { return {}; }
    kestrun::filesystem::path GetSystemTempFolder() override { return {}; }
    kestrun::filesystem::path GetTempDirectory() override { return {}; }
    kestrun::filesystem::path GetProgramFolder() override { return {}; }
    kestrun::filesystem::path GetResourcesFolder() override { return {}; }
    kestrun::filesystem::path GetRoamingCacheFolder() override { return {}; }
    kestrun::filesystem::path GetLegacyFileDatabasePath() override { return {}; }
    kestrun::filesystem::path GetRoamingCacheDatabaseFolder() override { return {}; }
    kestrun::filesystem::path GetEmojiFontPath() override { return {}; }
    kestrun::filesystem::path GetDocsFolder() override { return {}; }
    kestrun::filesystem::path GetLegalFolder() override { return {}; }
    kestrun::filesystem::path GetTempFilesFolder() override { return {}; }
};

} // namespace kestrun_test
