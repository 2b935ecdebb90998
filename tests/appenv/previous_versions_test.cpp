/*
 * Tests the search of a parent folder for the newest sibling folder named with the application
 * name and a version, along with the helpers that support it: folder-name parsing, the version
 * candidate rule, the settings-file filter, the copy report and the copy of the user remote
 * scripts tree. Each test builds a fresh temporary tree with the shared support helpers. It then
 * runs the function under test and checks the result together with the log lines captured during
 * the run. The scan cases run as one parameterized test; an empty expected text means nothing may
 * be found.
 */
#include <appenv/PreviousVersions.h>

#include "appenv_test_support.h"

#include <core/TException.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = kestrun::filesystem;
namespace stdfs = std::filesystem;
using appenv_test::HasLine;
using appenv_test::MakeFile;
using appenv_test::MakeFolder;

// The scan over a parent holding the given folders (and files), as a text: "" for nothing,
// otherwise the chosen folder's name and version.
struct ScanCase {
    // Used as the gtest parameter name, so it must be unique across the cases and made only of
    // letters, digits and underscores.
    const char* name;
    // Created as empty folders directly under the temporary parent.
    std::vector<std::string> folders;
    // Created as plain files with folder-like names, to show that a file never counts even when
    // its name would qualify.
    std::vector<std::string> files;
    // Parsed into a VersionNumber and compared with each folder's version.
    const char* current;
    // When true, a folder with exactly the current version also qualifies.
    bool includeSameVersion;
    const char* expected;
};

class PreviousVersionScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(PreviousVersionScanTest, ChoosesTheNewestQualifyingFolder) {
    const ScanCase& c = GetParam();
    kestrun_test::TempDir dir("appenv-scan");
    for (const std::string& folder : c.folders) {
        MakeFolder(dir.root() / folder);
    }
    for (const std::string& file : c.files) {
        MakeFile(dir.root() / file);
    }
    // The scan also asks a matcher about qualifying folders; this one is the default, and a later
    // test supplies its own.
    TDefaultDirMatcher matcher;
    const auto found = PreviousVersionScan(fs::path(dir.str()), TString("Velm"),
                                           VersionNumber(c.current), c.includeSameVersion, matcher);
    // An empty expected text means no folder may be chosen; the early return keeps the
    // dereferences below from touching an empty optional.
    if (std::string(c.expected).empty()) {
        EXPECT_FALSE(found.has_value());
        return;
    }
    ASSERT_TRUE(found.has_value());
    // The chosen folder is the parent's path joined with the application name, one blank and the
    // expected version.
    EXPECT_EQ(found->folder.string(), dir.file(std::string("Velm ") + c.expected));
    EXPECT_EQ(found->version.GetText(), c.expected);
}

// In Newest, the current version is 3.1.4 and the same version is excluded, so 3.0.2, 3.1.3 and
// 2.9.9 all qualify and 3.1.3 is the highest. NeverQualify covers a newer version, the wrong case,
// a missing blank, trailing words, no version, an unparsable version, another name and a file. In
// PreReleaseTakesEveryStage, 3.1.4b5 accepts 3.1.3b2 and 3.1.4a1 but rejects the later 3.1.4b6, so
// 3.1.4a1 wins.
INSTANTIATE_TEST_SUITE_P(
    Folders, PreviousVersionScanTest,
    testing::Values(
        ScanCase{"Newest", {"Velm 3.0.2", "Velm 3.1.3", "Velm 2.9.9"}, {}, "3.1.4", false, "3.1.3"},
        ScanCase{"SameVersionExcluded", {"Velm 3.1.4"}, {}, "3.1.4", false, ""},
        ScanCase{"SameVersionIncluded", {"Velm 3.1.4", "Velm 3.1.2"}, {}, "3.1.4", true, "3.1.4"},
        ScanCase{"NeverQualify",
                 {"Velm 3.1.5", "velm 3.0.2", "Velm3.0.2", "Velm 3.0.2 beta", "Velm", "Velm x",
                  "Other 3.0.2"},
                 {"Velm 3.0.1"},
                 "3.1.4",
                 true,
                 ""},
        ScanCase{"FileSkipped", {"Velm 2.0.0"}, {"Velm 3.0.2"}, "3.1.4", false, "2.0.0"},
        ScanCase{"ReleaseIgnoresPreReleases", {"Velm 3.1.3b2"}, {}, "3.1.4", false, ""},
        ScanCase{"PreReleaseTakesEveryStage",
                 {"Velm 3.1.3b2", "Velm 3.1.4a1", "Velm 3.1.4b6"},
                 {},
                 "3.1.4b5",
                 false,
                 "3.1.4a1"},
        ScanCase{"EmptyParent", {}, {}, "3.1.4", true, ""}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

// The folders "3.1" and "3.1.0" compare as equal, so the winner depends on directory order; the
// test reads that order itself instead of assuming one.
TEST(PreviousVersionScan, EqualVersionsKeepTheFirstInIterationOrder) {
    kestrun_test::TempDir dir("appenv-scan");
    MakeFolder(dir.root() / "Velm 3.1");
    MakeFolder(dir.root() / "Velm 3.1.0");
    MakeFolder(dir.root() / "Velm 2.0");
    // The first equal-version entry met in iteration is the one the scan must keep, since a later
    // equal version does not replace it.
    std::string first;
    for (const auto& entry : stdfs::directory_iterator(dir.root())) {
        const std::string name = entry.path().filename().string();
        if (name != "Velm 2.0") {
            first = name;
            break;
        }
    }
    // This overload takes no matcher argument and gets the name and version from a BuildInfo.
    const auto found = PreviousVersionScan(fs::path(dir.str()), BuildInfo("Velm", "3.1"), false);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->folder.string(), dir.file(first));
}

TEST(PreviousVersionScan, UsesTheBuildsNameAndVersionAndTheMatcher) {
    kestrun_test::TempDir dir("appenv-scan");
    // The folder made from GetNameAndVersion carries the build's own version, so it qualifies only
    // with the same version included; the other two folders are expected to be older.
    const BuildInfo build("Velm", KVelmShortVersion);
    MakeFolder(dir.root() / build.GetNameAndVersion());
    MakeFolder(dir.root() / "Velm 1.0.1");
    MakeFolder(dir.root() / "Velm 1.0.0");

    // With the same version included, the build's own folder wins over 1.0.1 and 1.0.0.
    const auto same = PreviousVersionScan(fs::path(dir.str()), build, true);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->folder.string(), dir.file(build.GetNameAndVersion()));

    // Accepts only the 1.0.0 folder, so the scan has to pass over the newer qualifying folders
    // that it rejects.
    class TRejectNewest : public TDirMatcher {
    public:
        bool Matches(const fs::path& folder) override {
            ++calls;
            return folder.filename().string() == "Velm 1.0.0";
        }
        int calls = 0;
    } matcher;
    const auto matched = PreviousVersionScan(fs::path(dir.str()), build, true, matcher);
    ASSERT_TRUE(matched.has_value());
    EXPECT_EQ(matched->version.GetText(), "1.0.0");
    // Three calls show the matcher was asked about each of the three qualifying folders, not just
    // until the first one it accepted.
    EXPECT_EQ(matcher.calls, 3);
}

TEST(PreviousVersionScan, AnUnreadableParentWarnsAndFindsNothing) {
    kestrun_test::TempDir dir("appenv-scan");
    kestrun_test::LogCapture log;
    const fs::path missing(dir.file("missing"));
    // A missing parent gives an empty result instead of an exception, and the failure is logged
    // with the path in quotes.
    EXPECT_FALSE(PreviousVersionScan(missing, BuildInfo("Velm", KVelmShortVersion), true));
    EXPECT_TRUE(HasLine(log.lines(), "AppEnv: Scanning for previous folder at \"" +
                                         missing.string() + "\" failed: "));

    // A file as the parent cannot be iterated either.
    const fs::path file(MakeFile(dir.root() / "file"));
    EXPECT_FALSE(PreviousVersionScan(file, BuildInfo("Velm", KVelmShortVersion), true));
}

TEST(PreviousVersionScan, AnEmptyParentFindsNothingSilently) {
    kestrun_test::TempDir dir("appenv-scan");
    kestrun_test::LogCapture log;
    EXPECT_FALSE(PreviousVersionScan(fs::path(dir.str()), BuildInfo("Velm", "3.1"), true));
    // An existing but empty parent is not a failure, so no scanning warning may appear.
    EXPECT_FALSE(HasLine(log.lines(), "AppEnv: Scanning"));
}

TEST(ParseVersionFolderName, TakesTheTextAfterTheApplicationAndABlank) {
    struct Case {
        const char16_t* name;
        bool matched;
        const char* text;
    };
    // The text after the name and one blank is kept as the version text even when it does not
    // parse: a doubled blank leaves " 3.1.4" and "x.y" stays as written, yet both report no match.
    // A different case, a missing blank or nothing after the blank gives no text at all.
    const Case cases[] = {
        {u"Velm 3.1.4", true, "3.1.4"},
        {u"Velm 3.1.4b5", true, "3.1.4b5"},
        {u"Velm 3.1 Lite", true, "3.1 Lite"},
        {u"velm 3.1.4", false, ""},
        {u"Velm3.1.4", false, ""},
        {u"Velm  3.1.4", false, " 3.1.4"},
        {u"Velm ", false, ""},
        {u"Velm", false, ""},
        {u"Velm x.y", false, "x.y"},
    };
    for (const Case& c : cases) {
        const VersionNumber version = ParseVersionFolderName(TString(c.name), TString("Velm"));
        // The folder name is streamed so that a failing row can be identified.
        EXPECT_EQ(version.IsMatched(), c.matched) << TString(c.name).ToStdString();
        EXPECT_EQ(version.GetText(), c.text) << TString(c.name).ToStdString();
    }
}

TEST(IsPreviousVersionCandidate, OrderAndStage) {
    struct Case {
        const char* current;
        const char* candidate;
        bool includeSame;
        bool expected;
    };
    // A release current version accepts older releases, and with includeSame an equal one, but
    // never a pre-release, not even 3.1.3b2. A pre-release current version such as 3.1.4b5 accepts
    // the earlier stage 3.1.4a1 and the older 3.1.3d1. It rejects the release 3.1.4 even with
    // includeSame.
    const Case cases[] = {
        {"3.1.4", "3.1.3", false, true},      {"3.1.4", "3.1.4", false, false},
        {"3.1.4", "3.1.4", true, true},       {"3.1.4", "3.1.5", true, false},
        {"3.1.4", "3.1.3b2", false, false},   {"3.1.4", "3.1.4b9", true, false},
        {"3.1.4b5", "3.1.4a1", false, true},  {"3.1.4b5", "3.1.3d1", false, true},
        {"3.1.4b5", "3.1.4", true, false},    {"3.1.4b5", "3.1.4b5", true, true},
        {"3.1.4b5", "3.1.4b5", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPreviousVersionCandidate(VersionNumber(c.current), VersionNumber(c.candidate),
                                             c.includeSame),
                  c.expected)
            << c.current << " / " << c.candidate << " / " << c.includeSame;
    }
}

TEST(PreferencesFileFilter, AdmitsFoldersAndTheSettingsFilesOnly) {
    kestrun_test::TempDir dir("appenv-filter");
    struct Case {
        const char* name;
        bool file;
        bool expected;
    };
    // Only the listed settings names pass, compared with exact case except Options.txt, which also
    // passes in upper case. A backup suffix or a dump file fails, and a folder passes so that the
    // copy can descend into it.
    const Case cases[] = {
        {"Preferences.cfg", true, true},
        {"Template.kvs", true, true},
        {"Language.cfg", true, true},
        {"Library.cfg", true, true},
        {"NorrinPreferences.json", true, true},
        {"Options.txt", true, true},
        {"OPTIONS.TXT", true, true},
        {"preferences.cfg", true, false},
        {"Preferences.cfg.bak", true, false},
        {"Crash.dmp", true, false},
        {"Some Folder", false, true},
    };
    for (const Case& c : cases) {
        const stdfs::path p = dir.root() / "sub" / c.name;
        c.file ? MakeFile(p) : MakeFolder(p);
        EXPECT_EQ(PreferencesFileFilter(fs::path(p.string())), c.expected) << c.name;
    }
    // A path that does not exist is admitted as well.
    EXPECT_TRUE(PreferencesFileFilter(fs::path(dir.file("missing.cfg"))));
}

TEST(ReportCopiedPreference, WritesTheOldPrefsLine) {
    kestrun_test::LogCapture log;
    // The paths need not exist; only the log line is checked.
    ReportCopiedPreference(fs::path("/a/Preferences.cfg"), fs::path("/b/Preferences.cfg"));
    EXPECT_TRUE(
        HasLine(log.lines(), "OldPrefs: Copied \"/a/Preferences.cfg\" to \"/b/Preferences.cfg\""));
}

// Two sibling version folders in a fresh temporary parent. Each test fills them as needed, and
// oldPath and newPath convert them to the library path type.
class UserRemoteScriptsMigrationTest : public testing::Test {
protected:
    kestrun_test::TempDir dir{"appenv-scripts"};
    stdfs::path oldFolder = dir.root() / "Velm 3.0.2";
    stdfs::path newFolder = dir.root() / "Velm 3.1.4";
    fs::path oldPath() const { return fs::path(oldFolder.string()); }
    fs::path newPath() const { return fs::path(newFolder.string()); }
};

TEST_F(UserRemoteScriptsMigrationTest, CopiesTheTreeAndReportsEachFile) {
    MakeFile(oldFolder / "User Remote Scripts" / "a.py", "a");
    MakeFile(oldFolder / "User Remote Scripts" / "Sub" / "b.py", "b");
    kestrun_test::LogCapture log;
    // The target version folder is passed first and the source second.
    UserRemoteScriptsMigration(newPath(), oldPath());
    const stdfs::path target = newFolder / "User Remote Scripts";
    EXPECT_EQ(kestrun_test::read_file((target / "a.py").string()), "a");
    EXPECT_EQ(kestrun_test::read_file((target / "Sub" / "b.py").string()), "b");
    const std::string from = (oldFolder / "User Remote Scripts" / "Sub" / "b.py").string();
    const std::string to = (target / "Sub" / "b.py").string();
    // Each copied file gets its own report line, while the folder Sub is created without one, as
    // the next check shows.
    EXPECT_TRUE(
        HasLine(log.lines(), "UserRemoteScript: Copied \"" + from + "\" to \"" + to + "\""));
    EXPECT_FALSE(HasLine(log.lines(), "UserRemoteScript: Copied \"" +
                                          (oldFolder / "User Remote Scripts" / "Sub").string() +
                                          "\" "));
}

TEST_F(UserRemoteScriptsMigrationTest, LeavesAnExistingTargetAlone) {
    MakeFile(oldFolder / "User Remote Scripts" / "a.py", "old");
    MakeFile(newFolder / "User Remote Scripts" / "mine.py", "mine");
    kestrun_test::LogCapture log;
    UserRemoteScriptsMigration(newPath(), oldPath());
    // Nothing from the old tree is merged into a target that already exists; only the warning
    // naming the target path is written.
    EXPECT_EQ(appenv_test::Names(newFolder / "User Remote Scripts"),
              std::vector<std::string>{"mine.py"});
    EXPECT_TRUE(HasLine(log.lines(), "AppEnv: User Remote Scripts \"" +
                                         (newFolder / "User Remote Scripts").string() +
                                         "\" dir already exists!"));
}

TEST_F(UserRemoteScriptsMigrationTest, DoesNothingWithoutASourceFolder) {
    // A file named like the source folder does not count as a source, so not even the new version
    // folder gets created.
    MakeFile(oldFolder / "User Remote Scripts");
    UserRemoteScriptsMigration(newPath(), oldPath());
    EXPECT_FALSE(stdfs::exists(newFolder));
}

TEST_F(UserRemoteScriptsMigrationTest, FailuresThrow) {
    // The target cannot be created below a file.
    MakeFile(oldFolder / "User Remote Scripts" / "a.py");
    MakeFile(newFolder);
    try {
        UserRemoteScriptsMigration(newPath(), oldPath());
        // Reaching this line means the call returned normally, which is a failure here.
        ADD_FAILURE() << "no exception";
    } catch (const TException& e) {
        EXPECT_EQ(e.GetKeyName(), "sErrorCantCreateDirectory");
    }

    // A FIFO cannot be copied.
    stdfs::remove(newFolder);
    // ASSERT stops the test if the FIFO cannot be made, since the copy error would then never
    // happen.
    ASSERT_EQ(::mkfifo((oldFolder / "User Remote Scripts" / "pipe").c_str(), 0600), 0);
    try {
        UserRemoteScriptsMigration(newPath(), oldPath());
        ADD_FAILURE() << "no exception";
    } catch (const TException& e) {
        EXPECT_EQ(e.GetKeyName(), "sErrorCantCopyFile");
    }
}

} // namespace
