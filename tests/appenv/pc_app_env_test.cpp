/*
 * Tests for the desktop application environment. It composes local, roaming and shared
 * configuration folders from the XDG variables, the build's name and version, and a system path
 * provider. It creates those folders at start-up and finds the program, resources and
 * development-tree folders from the executable's location. PcAppEnvTest points HOME, the XDG
 * variables, TMPDIR and a registry directory into one temporary folder, swaps in build information
 * and an executable location, and puts them all back afterwards. Tests either call
 * SetupEnvironment, which installs the environment in the process holder, or build a TPcAppEnv and
 * call Init with a chosen provider. Parametrised cases cover the search for earlier versions'
 * Preferences, and further tests cover failed folder creation, null providers and single folder
 * queries.
 */
#include <appenv/TPcAppEnv.h>

#include "appenv_test_support.h"

#include <core/TException.h>
#include <core/TPtr.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = kestrun::filesystem;
namespace stdfs = std::filesystem;
using appenv_test::HasLine;
using appenv_test::MakeFile;
using appenv_test::MakeFolder;
using appenv_test::Names;

// Known folders chosen by the test; an empty one cannot be had.
class TTestPathProvider : public TForgetable, public IPcSystemPathProvider {
public:
    // Each getter returns its field as is, so a default-constructed path stands for a folder the
    // system cannot supply.
    fs::path local, roaming, programData, documents, temporary;
    fs::path GetLocalAppData() override { return local; }
    fs::path GetRoamingAppData() override { return roaming; }
    fs::path GetProgramData() override { return programData; }
    fs::path GetDocuments() override { return documents; }
    fs::path GetTemporaryFolder() override { return temporary; }
};

// Converts a standard path into the library's path type through its string form.
fs::path P(const stdfs::path& p) {
    return fs::path(p.string());
}

// A home folder, XDG folders and a temporary folder below one temporary folder, and the
// executable outside any installation or development tree.
class PcAppEnvTest : public testing::Test {
protected:
    // Members initialise in declaration order, so dir exists before the paths built from
    // dir.root(), and build exists before processBuild copies it. They are destroyed in reverse:
    // the holder is emptied first and the temporary folder goes last.
    kestrun_test::TempDir dir{"appenv-pc"};
    stdfs::path home = dir.root() / "home";
    stdfs::path config = dir.root() / "config";
    stdfs::path data = dir.root() / "data";
    stdfs::path shared = dir.root() / "xdg";
    stdfs::path temp = dir.root() / "tmp";
    stdfs::path work = dir.root() / "work";
    const BuildInfo build{"Velm", KVelmShortVersion};
    appenv_test::ScopedEnvironment environment;
    appenv_test::ScopedBuildInfo processBuild{build};
    // The executable lies outside any installation or development tree, so tests that keep it see
    // neither.
    appenv_test::ScopedExecutable exe{(dir.root() / "elsewhere" / "bin" / "velm").string()};
    // Empties the process holder at the end of each test, since SetupEnvironment installs an
    // environment there.
    appenv_test::ScopedAppEnv holder;

    // XDG_CONFIG_DIRS lists the test's shared folder first, and the setup test expects the shared
    // folder to be looked up there. KESTRUN_REGISTRY_DIR sends registry reads into the temporary
    // folder; the emoji font test writes its values there.
    void SetUp() override {
        environment.set("HOME", home.string());
        environment.set("XDG_CONFIG_HOME", config.string());
        environment.set("XDG_DATA_HOME", data.string());
        environment.set("XDG_CONFIG_DIRS", shared.string() + ":/etc/xdg");
        environment.set("TMPDIR", temp.string());
        environment.set("KESTRUN_REGISTRY_DIR", (dir.root() / "registry").string());
        MakeFolder(work);
    }

    // Expected locations: roaming under XDG_CONFIG_HOME, local under XDG_DATA_HOME, and common
    // under the first XDG_CONFIG_DIRS entry. The user base is named by the build's name and
    // version.
    stdfs::path Roaming() const { return config / "Kestrun"; }
    stdfs::path Local() const { return data / "Kestrun"; }
    stdfs::path Common() const { return shared / "Kestrun" / "CommonConfiguration"; }
    stdfs::path UserBase() const { return Roaming() / build.GetNameAndVersion(); }
    std::string Version() const { return build.GetProductVersion(); }

    // Uses the real provider unless a test passes its own. Unlike SetupEnvironment, this does not
    // install the environment in the holder.
    TPtr<TPcAppEnv> Init(
        TPcSystemPathProviderPtr provider = TPcSystemPathProviderPtr(new TPcSystemPathProvider())) {
        TPtr<TPcAppEnv> env = new TPcAppEnv();
        env->Init(provider, build);
        return env;
    }
};

// The working folder is the empty work folder, so any folder created by a relative path would show
// up in Names(work) at the end.
TEST_F(PcAppEnvTest, SetupComposesCreatesAndInstallsTheFolders) {
    appenv_test::ScopedWorkingFolder cwd(work);
    kestrun_test::LogCapture log;
    SetupEnvironment(build);
    TAppEnvPtr env = GetAppEnv();
    ASSERT_TRUE(env);

    EXPECT_EQ(env->GetCurrentUserBaseFolder().string(), UserBase().string());
    EXPECT_EQ(env->GetPreferencesFolder().string(), (UserBase() / "Preferences").string());
    EXPECT_EQ(env->GetCacheFolder().string(), (Local() / "Cache").string());
    EXPECT_EQ(env->GetDatabaseFolder().string(), (Local() / "Velm Database").string());
    for (const stdfs::path& folder :
         {UserBase() / "Preferences", Local() / "Cache", Local() / "Velm Database"}) {
        EXPECT_TRUE(stdfs::is_directory(folder)) << folder;
    }
    // Only the user base folder appears in the roaming base. The shared folder is only looked up
    // and never created.
    EXPECT_EQ(Names(Roaming()), std::vector<std::string>{build.GetNameAndVersion()});
    EXPECT_FALSE(stdfs::exists(shared));
    EXPECT_EQ(env->GetRoamingCacheFolder().string(), (Roaming() / "Cache").string());
    EXPECT_EQ(env->GetSystemTempFolder().string(), temp.string());
    EXPECT_EQ(env->GetTempDirectory().string(), temp.string());

    // A new Preferences folder without earlier versions.
    EXPECT_FALSE(env->HadExistingPreferences());
    // A null pointer is accepted when the caller does not want the migration origin.
    EXPECT_FALSE(env->WerePreferencesMigrated(nullptr));
    EXPECT_EQ(env->GetPreferencesVersion().Length(), 0);
    EXPECT_TRUE(env->IsFirstRunOfMajorVersion());
    EXPECT_FALSE(env->IsDevelopmentTree());

    EXPECT_TRUE(HasLine(log.lines(), "Init: Setup environment"));
    EXPECT_TRUE(HasLine(log.lines(), "PcEnvInit: Looking for global app dir at location \"" +
                                         shared.string() + "\""));
    EXPECT_TRUE(Names(work).empty());

    // The reports folders lie beside the current-user base, named by the process's build.
    EXPECT_EQ(env->GetTempFilesFolder().string(), (Roaming() / "Velm Reports" / "Temp").string());
}

// The current version's Preferences folder already exists, so the older 3.0.2 folder plays no
// part. The version comes from the product, and the origin argument is cleared to empty.
TEST_F(PcAppEnvTest, ExistingPreferencesTakeTheProductVersionWithoutAScan) {
    MakeFolder(UserBase() / "Preferences");
    MakeFolder(Roaming() / "Velm 3.0.2" / "Preferences");
    TPtr<TPcAppEnv> env = Init();
    EXPECT_TRUE(env->HadExistingPreferences());
    EXPECT_FALSE(env->IsFirstRunOfMajorVersion());
    EXPECT_EQ(env->GetPreferencesVersion().ToStdString(), Version());
    TString origin(u"x");
    EXPECT_FALSE(env->WerePreferencesMigrated(&origin));
    EXPECT_EQ(origin.Length(), 0);
}

// Earlier versions' folders in the roaming base and the shared configuration folder.
struct PreviousCase {
    const char* name;
    // A trailing '-' makes the version folder with an Other folder instead of Preferences. The
    // word "same" stands for the build's own product version.
    std::vector<std::string> roaming; // "<version>" has Preferences, "<version>-" has not
    std::vector<std::string> common;
    // An empty place means FindPreviousPreferences should return a default PreviousPreferences.
    const char* expectedPlace; // "roaming", "common" or ""
    const char* version;
    // The version found in the roaming base alone. It is empty when the newest roaming folder has
    // no Preferences or no roaming folder exists.
    const char* userVersion;
};

class PreviousPreferencesTest : public PcAppEnvTest,
                                public testing::WithParamInterface<PreviousCase> {
protected:
    void MakeVersions(const stdfs::path& base, const std::vector<std::string>& versions) {
        // The loop copies each version so that the '-' marker can be stripped in place.
        for (std::string version : versions) {
            const bool withPreferences = version.back() != '-';
            if (!withPreferences) {
                version.pop_back();
            }
            if (version == "same") {
                version = Version();
            }
            MakeFolder(base / ("Velm " + version) / (withPreferences ? "Preferences" : "Other"));
        }
    }
};

// FindPreviousPreferences is checked directly, then a full Init confirms that the environment
// reports the user's own roaming version rather than the shared one.
TEST_P(PreviousPreferencesTest, FindsTheNewestAndKeepsTheUsersOwnVersion) {
    const PreviousCase& c = GetParam();
    MakeVersions(Roaming(), c.roaming);
    MakeVersions(Common(), c.common);
    std::string expectedVersion = c.version;
    if (expectedVersion == "same") {
        expectedVersion = Version();
    }

    const PreviousPreferences found = FindPreviousPreferences(P(Roaming()), P(Common()), build);
    const std::string place = c.expectedPlace;
    if (place.empty()) {
        EXPECT_TRUE(found == PreviousPreferences{});
    } else {
        const stdfs::path base = place == "roaming" ? Roaming() : Common();
        EXPECT_EQ(found.folder.string(),
                  (base / ("Velm " + expectedVersion) / "Preferences").string());
        EXPECT_EQ(found.version.GetText(), expectedVersion);
        EXPECT_EQ(found.userVersion.GetText(), c.userVersion);
    }

    // The environment takes the user's own version, and the shared folder only when it exists.
    TPtr<TPcAppEnv> env = Init();
    EXPECT_EQ(env->GetPreferencesVersion().ToStdString(), c.userVersion);
    EXPECT_FALSE(env->HadExistingPreferences());
    EXPECT_FALSE(env->WerePreferencesMigrated(nullptr));
}

// Traces: in SharedNewer, 3.1.0 in the shared folder beats 3.0.2 in roaming, yet the user version
// stays 3.0.2. In EqualTakesRoaming, a tie goes to roaming. In NewestLacksPreferences, a newest
// roaming folder without Preferences hides the older 3.0.0 and nothing is found. In
// SameVersionCountsInShared, a shared folder of the current version still counts.
INSTANTIATE_TEST_SUITE_P(
    Places, PreviousPreferencesTest,
    testing::Values(
        PreviousCase{"SharedNewer", {"3.0.2"}, {"3.1.0"}, "common", "3.1.0", "3.0.2"},
        PreviousCase{"OnlyShared", {}, {"3.1.0"}, "common", "3.1.0", ""},
        PreviousCase{"EqualTakesRoaming", {"3.1.0"}, {"3.1.0"}, "roaming", "3.1.0", "3.1.0"},
        PreviousCase{"RoamingNewer", {"3.1.2", "3.0.0"}, {"3.1.0"}, "roaming", "3.1.2", "3.1.2"},
        PreviousCase{"NoPreferencesFolder", {"3.1.2-"}, {}, "", "", ""},
        PreviousCase{"NewestLacksPreferences", {"3.1.2-", "3.0.0"}, {}, "", "", ""},
        PreviousCase{"SameVersionCountsInShared", {"3.0.2"}, {"same"}, "common", "same", "3.0.2"},
        PreviousCase{"Nothing", {}, {}, "", "", ""}),
    [](const testing::TestParamInfo<PreviousCase>& info) { return info.param.name; });

// Each case puts a file where one of the three folders must be created. SetupEnvironment then
// throws sErrorCantCreateDirectory, logs the failing path, and leaves the previously installed
// environment in the holder.
TEST_F(PcAppEnvTest, FoldersThatCannotBeCreatedThrowAndLeaveTheHolderAlone) {
    struct Case {
        stdfs::path blocker;
    };
    const Case cases[] = {
        {UserBase() / "Preferences"},
        {Local() / "Cache"},
        {Local() / "Velm Database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocker.string());
        // Both trees are cleared so each case starts with only its own blocker.
        stdfs::remove_all(config);
        stdfs::remove_all(data);
        MakeFile(c.blocker);
        TPtr<TPcAppEnv> previous = new TPcAppEnv();
        SetAppEnv(TAppEnvPtr(previous));
        kestrun_test::LogCapture log;
        try {
            SetupEnvironment(build);
            ADD_FAILURE() << "no exception";
        } catch (const TException& e) {
            EXPECT_EQ(e.GetKeyName(), "sErrorCantCreateDirectory");
        }
        EXPECT_TRUE(
            HasLine(log.lines(), "failed to create directories \"" + c.blocker.string() + "\": "));
        EXPECT_EQ(AppEnvHolder().Get(), static_cast<NAppEnv::IAppEnv*>(previous.Get()));
        // A count of 2 is the test's pointer plus the holder's reference.
        EXPECT_EQ(previous->ReferenceCount(), 2);
    }
}

// When a known folder cannot be had, or its product folder cannot be made, the folders that
// depend on it are not put in the working folder: the start-up fails instead.
TEST_F(PcAppEnvTest, UndeterminedBaseFoldersCreateNothingInTheWorkingFolder) {
    struct Case {
        const char* name;
        std::function<TPcSystemPathProviderPtr()> provider;
        std::vector<std::string> warnings;
    };
    // Builds a provider that gives data as the local folder and config as the roaming folder only
    // where asked; its other known folders stay empty.
    const auto partial = [this](bool local, bool roaming) {
        TTestPathProvider* provider = new TTestPathProvider();
        provider->local = local ? P(data) : fs::path();
        provider->roaming = roaming ? P(config) : fs::path();
        return TPcSystemPathProviderPtr(provider);
    };
    // Missing roaming also fails the current user base, so that case expects two warnings while
    // missing local expects one.
    const std::vector<Case> cases = {
        {"null",
         [] { return TPcSystemPathProviderPtr(new TNullPcSystemPathProvider()); },
         {"AppEnv: failed to create local app base dir: ",
          "AppEnv: Failed to create roaming base dir: ",
          "AppEnv: failed to create current user base dir: "}},
        {"no local",
         [&] { return partial(false, true); },
         {"AppEnv: failed to create local app base dir: "}},
        {"no roaming",
         [&] { return partial(true, false); },
         {"AppEnv: Failed to create roaming base dir: ",
          "AppEnv: failed to create current user base dir: "}},
        {"local below a file",
         [&] {
             // XDG_DATA_HOME then points below a plain file, so the local base cannot be made even
             // with the real provider.
             MakeFile(dir.root() / "file");
             environment.set("XDG_DATA_HOME", (dir.root() / "file" / "data").string());
             return TPcSystemPathProviderPtr(new TPcSystemPathProvider());
         },
         {"AppEnv: failed to create local app base dir: "}},
    };
    appenv_test::ScopedWorkingFolder cwd(work);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kestrun_test::LogCapture log;
        TPtr<TPcAppEnv> env = new TPcAppEnv();
        // The provider is built here, so the last case makes its file only when that case runs.
        EXPECT_THROW(env->Init(c.provider(), build), TException);
        for (const std::string& warning : c.warnings) {
            EXPECT_TRUE(HasLine(log.lines(), warning)) << warning;
        }
        EXPECT_TRUE(Names(work).empty());
        // A failed Init leaves the cache and database folders empty.
        EXPECT_TRUE(env->GetCacheFolder().empty());
        EXPECT_TRUE(env->GetDatabaseFolder().empty());
    }
}

// A TPcAppEnv that was never given Init answers empty for every known folder it would take from a
// provider.
TEST_F(PcAppEnvTest, ANullProviderAnswersNoKnownFolder) {
    TPtr<TPcAppEnv> env = new TPcAppEnv();
    EXPECT_TRUE(env->GetSystemTempFolder().empty());
    EXPECT_TRUE(env->GetTempDirectory().empty());
    EXPECT_TRUE(env->GetUserMusicFolder(true).empty());
    EXPECT_TRUE(env->GetPreferencesFolder().empty());
    EXPECT_TRUE(env->GetCurrentUserBaseFolder().empty());
    EXPECT_TRUE(env->GetRoamingCacheFolder().empty());
    EXPECT_TRUE(env->GetRoamingCacheDatabaseFolder().empty());
    EXPECT_FALSE(env->IsInsideCommonConfiguration(P(work)));
    // The user documents folder asks the system itself.
    EXPECT_EQ(env->GetUserDocumentsFolder().string(), (home / "Documents" / "Kestrun").string());
    EXPECT_TRUE(stdfs::is_directory(home / "Documents" / "Kestrun"));
}

// With false the folder is returned only once it exists; with true it is created as
// home/Documents/Kestrun first.
TEST_F(PcAppEnvTest, UserMusicFolder) {
    TPtr<TPcAppEnv> env = Init();
    const stdfs::path music = home / "Documents" / "Kestrun";
    EXPECT_TRUE(env->GetUserMusicFolder(false).empty());
    EXPECT_EQ(env->GetUserMusicFolder(true).string(), music.string());
    EXPECT_TRUE(stdfs::is_directory(music));
    EXPECT_EQ(env->GetUserMusicFolder(false).string(), music.string());

    // Without a Documents folder the Preferences folder takes its place.
    TTestPathProvider* provider = new TTestPathProvider();
    // Documents is left empty in this provider, so the music folder falls back below Preferences.
    provider->local = P(data);
    provider->roaming = P(config);
    TPtr<TPcAppEnv> withoutDocuments = Init(TPcSystemPathProviderPtr(provider));
    EXPECT_EQ(withoutDocuments->GetUserMusicFolder(true).string(),
              (UserBase() / "Preferences" / "Kestrun").string());

    // Replacing the folder with a file makes creation fail: the result is empty and a warning is
    // logged.
    stdfs::remove_all(music);
    MakeFile(music);
    kestrun_test::LogCapture log;
    EXPECT_TRUE(env->GetUserMusicFolder(true).empty());
    EXPECT_TRUE(HasLine(log.lines(), "AppEnv: Failed to create user music dir: "));
}

// The documents folder is read from user-dirs.dirs in XDG_CONFIG_HOME with $HOME expanded, and it
// is still named Kestrun under another build's information. When that path is a file, the result
// is empty.
TEST_F(PcAppEnvTest, UserDocumentsFolderFollowsTheUsersDocumentsDirectory) {
    MakeFile(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    appenv_test::ScopedBuildInfo tool(BuildInfo("Mavlet", "1.0"));
    TPtr<TPcAppEnv> env = new TPcAppEnv();
    EXPECT_EQ(env->GetUserDocumentsFolder().string(), (home / "Docs" / "Kestrun").string());
    EXPECT_TRUE(stdfs::is_directory(home / "Docs" / "Kestrun"));

    stdfs::remove_all(home / "Docs");
    MakeFile(home / "Docs");
    EXPECT_TRUE(env->GetUserDocumentsFolder().empty());
}

// Asked twice to check that a repeated call gives the same name.
TEST_F(PcAppEnvTest, UserNameIsTheEffectiveUsersName) {
    TPtr<TPcAppEnv> env = new TPcAppEnv();
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(env->GetUserName().ToStdString(), entry->pw_name);
    EXPECT_EQ(env->GetUserName().ToStdString(), entry->pw_name);
}

// An installation keeps Program, Resources and Docs side by side. An executable in Program or in
// Resources/Extensions/Tool yields the same Program and Resources folders. Legal stays empty until
// its folder exists.
TEST_F(PcAppEnvTest, ProgramResourcesDocsAndLegalOfAnInstallation) {
    const stdfs::path install = dir.root() / "install";
    MakeFolder(install / "Resources");
    MakeFolder(install / "Program");
    MakeFolder(install / "Docs");
    {
        appenv_test::ScopedExecutable exe((install / "Program" / "velm").string());
        TPtr<TPcAppEnv> env = Init();
        EXPECT_EQ(env->GetProgramFolder().string(), (install / "Program").string());
        EXPECT_EQ(env->GetResourcesFolder().string(), (install / "Resources").string());
        EXPECT_EQ(env->GetDocsFolder().string(), (install / "Docs").string());
        EXPECT_TRUE(env->GetLegalFolder().empty());
        MakeFolder(install / "Legal");
        EXPECT_EQ(env->GetLegalFolder().string(), (install / "Legal").string());
    }
    {
        appenv_test::ScopedExecutable exe(
            (install / "Resources" / "Extensions" / "Tool" / "tool").string());
        TPtr<TPcAppEnv> env = Init();
        EXPECT_EQ(env->GetProgramFolder().string(), (install / "Program").string());
        EXPECT_EQ(env->GetResourcesFolder().string(), (install / "Resources").string());
    }
}

// An executable outside an installation makes its own folder the program folder. Resources and
// built-in folders stay empty, even after Resources and Program folders appear beside bin.
TEST_F(PcAppEnvTest, ResourcesOutsideAnInstallationStayEmpty) {
    const stdfs::path place = dir.root() / "loose";
    appenv_test::ScopedExecutable exe((place / "bin" / "velm").string());
    TPtr<TPcAppEnv> env = Init();
    EXPECT_EQ(env->GetProgramFolder().string(), (place / "bin").string());
    EXPECT_TRUE(env->GetResourcesFolder().empty());
    MakeFolder(place / "Resources");
    MakeFolder(place / "Program");
    EXPECT_TRUE(env->GetResourcesFolder().empty());
    EXPECT_TRUE(env->GetBuiltinFolders().empty());
}

// A folder holding build_system_extensions and products is taken as the tree root, found from an
// executable three levels down. Resources and Legal then come from fixed paths under products.
TEST_F(PcAppEnvTest, DevelopmentTree) {
    const stdfs::path tree = dir.root() / "tree";
    MakeFolder(tree / "build_system_extensions");
    MakeFolder(tree / "products");
    const stdfs::path exeFolder = tree / "Resources" / "Extensions" / "Tool";
    appenv_test::ScopedExecutable exe((exeFolder / "tool").string());
    TPtr<TPcAppEnv> env = Init();
    ASSERT_TRUE(env->IsDevelopmentTree());
    EXPECT_EQ(env->GetDevelopmentTreeRoot().string(), tree.string());
    EXPECT_EQ(env->GetProgramFolder().string(), exeFolder.string());
    EXPECT_EQ(env->GetResourcesFolder().string(),
              (tree / "products/velm/Velm/AppVelm/Resources").string());
    EXPECT_EQ(env->GetLegalFolder().string(),
              (tree / "products/velm/installation/Shared/Legal").string());
    EXPECT_EQ(env->GetBuiltinFolders().size(), 2u);
    EXPECT_EQ(env->GetRemoteScriptFolders().size(), 2u);
}

// The legacy database is reported only after a migration in either migrated state from exactly
// 9.7.5, where files.db is a file. The 9.7.6 entry is a folder with that name, so it yields
// nothing.
TEST_F(PcAppEnvTest, LegacyFileDatabaseOfAMigratedMajorVersion9) {
    TPtr<TPcAppEnv> env = Init();
    const stdfs::path legacy = Roaming() / "Velm 9.7.5" / "Database" / "files.db";
    MakeFile(legacy);
    MakeFolder(Roaming() / "Velm 9.7.6" / "Database" / "files.db");
    struct Case {
        int32_t state;
        const char* origin;
        bool found;
    };
    const Case cases[] = {
        {NAppEnv::KPreferencesMigrated, "9.7.5", true},
        {NAppEnv::KPreferencesMigratedState3, "9.7.5", true},
        {NAppEnv::KPreferencesMigrated, "9.7.4", false},
        {NAppEnv::KPreferencesMigrated, "9.7.6", false},
        {NAppEnv::KPreferencesMigrated, "10.1", false},
        {NAppEnv::KPreferencesCreated, "9.7.5", false},
        {NAppEnv::KPreferencesExisted, "9.7.5", false},
    };
    for (const Case& c : cases) {
        // Each case overwrites the preferences state of the same environment before asking for the
        // path.
        env->SetPreferencesState(c.state, VersionNumber(c.origin));
        EXPECT_EQ(env->GetLegacyFileDatabasePath().string(), c.found ? legacy.string() : "")
            << c.state << " " << c.origin;
    }
}

// The roaming cache database folder is reported only while it exists; it is not created on demand.
TEST_F(PcAppEnvTest, RoamingCacheDatabaseOnlyWhenPresent) {
    TPtr<TPcAppEnv> env = Init();
    EXPECT_TRUE(env->GetRoamingCacheDatabaseFolder().empty());
    MakeFolder(Roaming() / "Cache" / "Database");
    EXPECT_EQ(env->GetRoamingCacheDatabaseFolder().string(),
              (Roaming() / "Cache" / "Database").string());
}

// The registry is read from a values.json file under KESTRUN_REGISTRY_DIR, and the font's file
// name is placed under /usr/share/fonts.
TEST_F(PcAppEnvTest, EmojiFontFromTheRegistry) {
    TPtr<TPcAppEnv> env = new TPcAppEnv();
    EXPECT_TRUE(env->GetEmojiFontPath().empty());
    MakeFile(dir.root() / "registry" / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Microsoft" /
                 "Windows NT" / "CurrentVersion" / "Fonts" / "values.json",
             R"json({"Segoe UI Emoji (TrueType)": {"type": "REG_SZ", "data": "emoji.ttf"}})json");
    EXPECT_EQ(env->GetEmojiFontPath().string(), "/usr/share/fonts/emoji.ttf");
}

// Only paths below a version folder inside the common configuration count. The common folder
// itself, a file there, a missing path and the user base do not.
TEST_F(PcAppEnvTest, InsideTheCommonConfiguration) {
    MakeFolder(Common() / "Velm 3.1.0" / "Preferences");
    MakeFile(Common() / "file");
    TPtr<TPcAppEnv> env = Init();
    EXPECT_TRUE(env->IsInsideCommonConfiguration(P(Common() / "Velm 3.1.0")));
    EXPECT_TRUE(env->IsInsideCommonConfiguration(P(Common() / "Velm 3.1.0" / "Preferences")));
    EXPECT_FALSE(env->IsInsideCommonConfiguration(P(Common())));
    EXPECT_FALSE(env->IsInsideCommonConfiguration(P(Common() / "file")));
    EXPECT_FALSE(env->IsInsideCommonConfiguration(P(Common() / "missing")));
    EXPECT_FALSE(env->IsInsideCommonConfiguration(P(UserBase())));
}

} // namespace
