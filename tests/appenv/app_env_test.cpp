/*
 * Tests for the base application environment and the process-wide holder that stores it.
 * TFakeAppEnv answers the platform folder queries from public fields, so each test sets a path and
 * checks what the base class derives from it. Tests that need an installed environment hold an
 * appenv_test::ScopedAppEnv, and the holder test shows the holder is empty again once that scope
 * ends. The other tests cover preference-state queries, reports and sets folder creation with its
 * failure cases, and folder lookup for an installation versus a development tree.
 */
#include <appenv/AppEnvHolder.h>
#include <appenv/PreviousVersions.h>
#include <appenv/TBaseAppEnv.h>

#include "appenv_test_support.h"

#include <core/TPtr.h>
#include <kestrun_test/FakeAppEnv.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = kestrun::filesystem;
namespace stdfs = std::filesystem;
using appenv_test::HasLine;
using appenv_test::MakeFile;
using appenv_test::MakeFolder;
using appenv_test::Names;

// Answers the platform operations from plain fields.
class TFakeAppEnv : public kestrun_test::FakeAppEnv {
public:
    // Plain fields returned by the overrides below; they start empty, so a new fake reports empty
    // folders until a test assigns one.
    TString preferencesVersion;
    fs::path currentUserBase;
    fs::path musicFolder;
    fs::path resources;

    using TBaseAppEnv::SetPreferencesState;

    TString GetPreferencesVersion() override { return preferencesVersion; }
    // Creates the music folder only when asked to and a path is set, so an empty musicFolder never
    // reaches create_directories.
    fs::path GetUserMusicFolder(bool create) override {
        if (create && !musicFolder.empty()) {
            stdfs::create_directories(musicFolder.string());
        }
        return musicFolder;
    }
    fs::path GetCurrentUserBaseFolder() override { return currentUserBase; }
    fs::path GetResourcesFolder() override { return resources; }
    // Forwards to the base temp folder, which ReportsFolderTest shows is "<reports>/Temp".
    fs::path GetTempFilesFolder() override { return GetTempFolder(); }
};

// A new environment has no preference state: the origin argument is cleared even when it held
// "stale", and it counts as the first run of its major version.
TEST(BaseAppEnv, AfterConstruction) {
    TPtr<TFakeAppEnv> env = new TFakeAppEnv();
    EXPECT_FALSE(env->HadExistingPreferences());
    TString origin(u"stale");
    EXPECT_FALSE(env->WerePreferencesMigrated(&origin));
    EXPECT_EQ(origin.Length(), 0);
    EXPECT_FALSE(env->IsPreferencesState3());
    EXPECT_TRUE(env->IsFirstRunOfMajorVersion());
    EXPECT_FALSE(env->IsDevelopmentTree());
    EXPECT_FALSE(env->IsReservedFlagSet());
    EXPECT_FALSE(env->GetAppBuildInfo().IsValid());
}

// Each case sets a state and a stored preferences version, then checks the four queries against
// the expected columns.
TEST(BaseAppEnv, PreferencesStateQueries) {
    struct Case {
        int32_t state;
        const char16_t* preferencesVersion;
        bool existing;
        bool migrated;
        bool state3;
        bool firstRunOfMajor;
    };
    // The build's major version is that of the compiled product version.
    const BuildInfo build("Velm", KVelmShortVersion);
    // Derived from KVelmShortVersion so the cases follow the product version; for example, major
    // 12 gives "12.0.2" as sameMajor and "11.9.1" as olderMajor.
    const std::string major = std::to_string(build.GetMajorVersion());
    const std::u16string sameMajor = TString::FromUtf8(major + ".0.2").wstring();
    const std::u16string olderMajor =
        TString::FromUtf8(std::to_string(build.GetMajorVersion() - 1) + ".9.1").wstring();
    // Columns follow Case: state, stored version, existing, migrated, state3, firstRunOfMajor.
    // Only Migrated with the same major, State3 with the same major, and Existed are not a first
    // run; an unparsable version counts as one.
    const Case cases[] = {
        {NAppEnv::KPreferencesCreated, sameMajor.c_str(), false, false, false, true},
        {NAppEnv::KPreferencesExisted, olderMajor.c_str(), true, false, false, false},
        {NAppEnv::KPreferencesMigrated, olderMajor.c_str(), false, true, false, true},
        {NAppEnv::KPreferencesMigrated, sameMajor.c_str(), false, true, false, false},
        {NAppEnv::KPreferencesMigrated, u"not a version", false, true, false, true},
        {NAppEnv::KPreferencesMigratedState3, sameMajor.c_str(), false, true, true, false},
    };
    for (const Case& c : cases) {
        TPtr<TFakeAppEnv> env = new TFakeAppEnv();
        env->SetAppBuildInfo(build);
        env->preferencesVersion = TString(c.preferencesVersion);
        env->SetPreferencesState(c.state, VersionNumber("2.9.1"));
        // The state number and stored version identify which case failed.
        const std::string label =
            std::to_string(c.state) + " " + TString(c.preferencesVersion).ToStdString();
        EXPECT_EQ(env->HadExistingPreferences(), c.existing) << label;
        TString origin;
        EXPECT_EQ(env->WerePreferencesMigrated(&origin), c.migrated) << label;
        // The origin passed to SetPreferencesState is reported for every state, even where
        // migrated is false.
        EXPECT_EQ(origin.ToStdString(), "2.9.1") << label;
        EXPECT_EQ(env->IsPreferencesState3(), c.state3) << label;
        EXPECT_EQ(env->IsFirstRunOfMajorVersion(), c.firstRunOfMajor) << label;
    }
}

// Counts the references on each environment: one held by the test, plus one for the holder and one
// for each copy taken from it.
TEST(AppEnvHolder, InstallsReplacesAndReleases) {
    EXPECT_FALSE(GetAppEnv());
    TPtr<TFakeAppEnv> first = new TFakeAppEnv();
    TPtr<TFakeAppEnv> second = new TFakeAppEnv();
    {
        appenv_test::ScopedAppEnv installed{TAppEnvPtr(first)};
        // The test's own TPtr and the holder's.
        EXPECT_EQ(first->ReferenceCount(), 2);
        {
            TAppEnvPtr copy = GetAppEnv();
            EXPECT_EQ(copy.Get(), static_cast<NAppEnv::IAppEnv*>(first.Get()));
            // The copy from GetAppEnv adds a reference, which goes when the inner scope ends.
            EXPECT_EQ(first->ReferenceCount(), 3);
        }
        TAppEnvPtr replacement(second);
        SetAppEnv(std::move(replacement));
        // The moved-from pointer is empty, so the holder took over that reference; second
        // therefore ends at 2 rather than 3.
        EXPECT_FALSE(replacement);
        // Replacing drops the holder's reference to first, leaving only the test's.
        EXPECT_EQ(first->ReferenceCount(), 1);
        EXPECT_EQ(second->ReferenceCount(), 2);
        EXPECT_EQ(AppEnvHolder().Get(), static_cast<NAppEnv::IAppEnv*>(second.Get()));
    }
    // Leaving the ScopedAppEnv scope empties the holder and releases its reference to second.
    EXPECT_FALSE(GetAppEnv());
    EXPECT_EQ(second->ReferenceCount(), 1);
}

TEST(AppEnvHolder, FoldersOfTheInstalledEnvironment) {
    TPtr<TFakeAppEnv> env = new TFakeAppEnv();
    env->currentUserBase = fs::path("/R/Kestrun/Velm 3.1.4");
    // Without an installed environment the free function gives an empty path.
    EXPECT_TRUE(CurrentUserBaseFolder().empty());
    appenv_test::ScopedAppEnv installed{TAppEnvPtr(env)};
    EXPECT_EQ(CurrentUserBaseFolder().string(), "/R/Kestrun/Velm 3.1.4");
    // Stays empty with this fake installed.
    EXPECT_TRUE(PreferencesFolder().empty());
}

// Members are built in declaration order and destroyed in reverse, so the environment is
// uninstalled before the build info is reset and before the temporary folder goes. The build info
// names the process's application "Mavlet".
class ReportsFolderTest : public testing::Test {
protected:
    kestrun_test::TempDir dir{"appenv-reports"};
    appenv_test::ScopedBuildInfo tool{BuildInfo("Mavlet", "1.0")};
    TPtr<TFakeAppEnv> env = new TFakeAppEnv();
    appenv_test::ScopedAppEnv installed{TAppEnvPtr(env)};
};

// The reports folder sits beside the current user base and is named by the process's application,
// so "Kestrun/Velm 3.1.4" gives "Kestrun/Mavlet Reports".
TEST_F(ReportsFolderTest, SiblingOfTheCurrentUserBaseNamedByTheProcesssApplication) {
    const stdfs::path base = dir.root() / "Roaming" / "Kestrun" / "Velm 3.1.4";
    env->currentUserBase = fs::path(base.string());
    const stdfs::path reports = dir.root() / "Roaming" / "Kestrun" / "Mavlet Reports";
    EXPECT_EQ(env->GetReportsFolder().string(), reports.string());
    // Asking for the path also creates the folder.
    EXPECT_TRUE(stdfs::is_directory(reports));
    EXPECT_EQ(env->GetTempFolder().string(), (reports / "Temp").string());
    EXPECT_EQ(env->GetUsageFolder().string(), (reports / "Usage").string());
    EXPECT_EQ(env->GetTempFilesFolder().string(), (reports / "Temp").string());
    // Only Temp and Usage are made below the reports folder.
    EXPECT_EQ(Names(reports), (std::vector<std::string>{"Temp", "Usage"}));
    // Existing folders are no error.
    EXPECT_EQ(env->GetUsageFolder().string(), (reports / "Usage").string());
}

// A file in place of a folder makes that lookup return empty and log a warning, without affecting
// the sibling folder.
TEST_F(ReportsFolderTest, ACreationFailureWarnsAndGivesTheEmptyPath) {
    env->currentUserBase = fs::path((dir.root() / "Kestrun" / "Velm 3.1.4").string());
    MakeFile(dir.root() / "Kestrun" / "Mavlet Reports" / "Temp");
    kestrun_test::LogCapture log;
    EXPECT_TRUE(env->GetTempFolder().empty());
    EXPECT_TRUE(
        HasLine(log.lines(), "VelmUsage: Creation of folder \"" +
                                 (dir.root() / "Kestrun" / "Mavlet Reports" / "Temp").string() +
                                 "\" failed: "));
    // Usage still succeeds because the reports folder itself could be created.
    EXPECT_FALSE(env->GetUsageFolder().empty());

    // A file in place of the reports folder empties every folder below it.
    MakeFile(dir.root() / "Other" / "Mavlet Reports");
    env->currentUserBase = fs::path((dir.root() / "Other" / "Velm 3.1.4").string());
    EXPECT_TRUE(env->GetReportsFolder().empty());
    EXPECT_TRUE(env->GetUsageFolder().empty());
}

// With an empty base the derived path is "../Mavlet Reports"; the working folder is moved so that
// a folder created from it would show up in "parent".
TEST_F(ReportsFolderTest, WithoutACurrentUserBaseNothingIsCreatedNearTheWorkingFolder) {
    const stdfs::path work = dir.root() / "parent" / "work";
    MakeFolder(work);
    appenv_test::ScopedWorkingFolder cwd(work);
    kestrun_test::LogCapture log;
    EXPECT_TRUE(env->GetReportsFolder().empty());
    EXPECT_TRUE(env->GetTempFolder().empty());
    EXPECT_TRUE(env->GetUsageFolder().empty());
    EXPECT_TRUE(Names(work).empty());
    // "parent" still holds only "work", so nothing was created beside it.
    EXPECT_EQ(Names(dir.root() / "parent"), std::vector<std::string>{"work"});
    EXPECT_TRUE(
        HasLine(log.lines(), "VelmUsage: Creation of folder \"../Mavlet Reports\" failed: "));
}

// The sets folder is "<music>/Sets": it is created only when create is true and otherwise reported
// only if it already exists.
TEST(SetsFolder, CreatedOnRequestBelowTheInstalledEnvironmentsMusicFolder) {
    kestrun_test::TempDir dir("appenv-sets");
    TPtr<TFakeAppEnv> env = new TFakeAppEnv();
    appenv_test::ScopedAppEnv installed{TAppEnvPtr(env)};
    // No music folder is set, so there is nothing to create below.
    EXPECT_TRUE(env->GetSetsFolder(true).empty());

    const stdfs::path music = dir.root() / "Documents" / "Kestrun";
    env->musicFolder = fs::path(music.string());
    MakeFolder(music);
    EXPECT_TRUE(env->GetSetsFolder(false).empty());
    EXPECT_FALSE(stdfs::exists(music / "Sets"));
    EXPECT_EQ(env->GetSetsFolder(true).string(), (music / "Sets").string());
    EXPECT_TRUE(stdfs::is_directory(music / "Sets"));
    EXPECT_EQ(env->GetSetsFolder(false).string(), (music / "Sets").string());

    // A failed creation is ignored; the folder is reported only when it exists.
    MakeFile(dir.root() / "Other" / "Sets");
    env->musicFolder = fs::path((dir.root() / "Other").string());
    // Creation is blocked by a file named Sets, giving an empty path instead of an error.
    EXPECT_TRUE(env->GetSetsFolder(true).empty());
}

// The base operations over an installation (resources folder) and a development tree.
class InstalledOrTreeTest : public testing::Test {
protected:
    // The resources path is only handed to the environment when a test assigns env->resources.
    kestrun_test::TempDir dir{"appenv-tree"};
    stdfs::path resources = dir.root() / "install" / "Resources";
    stdfs::path tree = dir.root() / "tree";
    TPtr<TFakeAppEnv> env = new TFakeAppEnv();

    // The folders that, together with an executable below out/bin, make InitDevelopmentTreeRoot
    // take "tree" as the tree root.
    void MakeTree() {
        MakeFolder(tree / "build_system_extensions");
        MakeFolder(tree / "products");
        MakeFolder(tree / "out" / "bin");
    }
    std::string InTree(const char* relative) const { return (tree / relative).string(); }
    std::string InResources(const char* relative) const { return (resources / relative).string(); }
};

// The executable is outside any tree, so only the resources folder is searched.
TEST_F(InstalledOrTreeTest, InstalledFoldersMustExistBelowTheResources) {
    appenv_test::ScopedExecutable exe((dir.root() / "install" / "Program" / "tool").string());
    env->InitDevelopmentTreeRoot();
    ASSERT_FALSE(env->IsDevelopmentTree());
    // No resources folder yet, so every lookup is empty.
    EXPECT_TRUE(env->GetPythonLibFolder().empty());
    EXPECT_TRUE(env->GetBuiltinFolders().empty());
    EXPECT_TRUE(env->GetBuiltinFolder().empty());
    EXPECT_TRUE(env->GetSamplesFolder().empty());
    EXPECT_TRUE(env->GetModelsFolder().empty());
    EXPECT_TRUE(env->GetRemoteScriptFolders().empty());

    env->resources = fs::path(resources.string());
    for (const char* folder : {"Python/lib", "Python/site-packages", "Python/kvn.velm",
                               "MIDI Remote Scripts", "Python2/site-packages"}) {
        MakeFolder(resources / folder);
    }
    EXPECT_EQ(env->GetPythonLibFolder().string(), InResources("Python/lib"));
    EXPECT_EQ(env->GetPythonSitePackagesFolder().string(), InResources("Python/site-packages"));
    EXPECT_EQ(env->GetPythonPackageFolder().string(), InResources("Python/kvn.velm"));
    EXPECT_EQ(env->GetMidiRemoteScriptsFolder().string(), InResources("MIDI Remote Scripts"));
    EXPECT_EQ(env->GetPython2SitePackagesFolder().string(), InResources("Python2/site-packages"));
    // Python2/lib was not created, so the existence check empties it.
    EXPECT_TRUE(env->GetPython2LibFolder().empty());

    // Built-in content is not tested for existence.
    EXPECT_EQ(env->GetBuiltinFolder().string(), InResources("Builtin"));
    EXPECT_EQ(env->GetBuiltinDspResourcesFolder().string(), InResources("Builtin"));
    EXPECT_EQ(env->GetSamplesFolder().string(), InResources("Builtin/Samples"));
    EXPECT_EQ(env->GetModelsFolder().string(), InResources("Builtin/Models"));
    ASSERT_EQ(env->GetBuiltinFolders().size(), 1u);
    EXPECT_EQ(env->GetBuiltinFolders()[0].string(), InResources("Builtin"));
    ASSERT_EQ(env->GetRemoteScriptFolders().size(), 1u);
    EXPECT_EQ(env->GetRemoteScriptFolders()[0].string(), InResources("MIDI Remote Scripts"));
}

// In a tree the script and Python folders come from the tree even when the resources folder has
// the same ones.
TEST_F(InstalledOrTreeTest, TreeFoldersComeFromTheTreeAndMustExist) {
    MakeTree();
    appenv_test::ScopedExecutable exe((tree / "out" / "bin" / "tool").string());
    env->InitDevelopmentTreeRoot();
    ASSERT_TRUE(env->IsDevelopmentTree());
    EXPECT_EQ(env->GetDevelopmentTreeRoot().string(), tree.string());

    // The resources folder does not matter for the tree-side folders.
    env->resources = fs::path(resources.string());
    MakeFolder(resources / "Python/lib");
    // resources/Python/lib exists but is ignored until the tree's own Lib folder is made.
    EXPECT_TRUE(env->GetPythonLibFolder().empty());
    MakeFolder(tree / "third-party/python3/dist/cpython/Lib");
    MakeFolder(tree / "modules/python/third_party/cpython/Lib");
    MakeFolder(tree / "products/velm/Velm/AppVelm/Python/remote-scripts");
    EXPECT_EQ(env->GetPythonLibFolder().string(), InTree("third-party/python3/dist/cpython/Lib"));
    EXPECT_EQ(env->GetPython2LibFolder().string(),
              InTree("modules/python/third_party/cpython/Lib"));
    EXPECT_EQ(env->GetMidiRemoteScriptsFolder().string(),
              InTree("products/velm/Velm/AppVelm/Python/remote-scripts"));
    // There is no tree location for site-packages, so it stays empty.
    EXPECT_TRUE(env->GetPythonSitePackagesFolder().empty());

    EXPECT_EQ(env->GetBuiltinDspResourcesFolder().string(), InTree("shared/dsp/resources"));
    EXPECT_EQ(env->GetSamplesFolder().string(), InTree("shared/dsp/resources/Samples"));
    EXPECT_EQ(env->GetModelsFolder().string(), InTree("modules/onnxruntime/models"));
    const std::vector<fs::path> builtin = env->GetBuiltinFolders();
    ASSERT_EQ(builtin.size(), 2u);
    // The resources entry comes first and is listed although its Builtin folder was never created.
    EXPECT_EQ(builtin[0].string(), InResources("Builtin"));
    EXPECT_EQ(builtin[1].string(), InTree("shared/dsp/resources"));
    const std::vector<fs::path> scripts = env->GetRemoteScriptFolders();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].string(), InResources("MIDI Remote Scripts"));
    EXPECT_EQ(scripts[1].string(), InTree("products/velm/Velm/AppVelm/Python/remote-scripts"));

    // Without a resources folder only the tree's entries remain.
    env->resources = fs::path();
    ASSERT_EQ(env->GetBuiltinFolders().size(), 1u);
    EXPECT_EQ(env->GetBuiltinFolders()[0].string(), InTree("shared/dsp/resources"));
    ASSERT_EQ(env->GetRemoteScriptFolders().size(), 1u);
}

} // namespace
