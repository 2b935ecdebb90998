/*
 * Tests the path resolution helpers: lexical normalisation, filename and parent, relative paths,
 * ancestry checks, resolution of relative paths against a base or the working folder, and the
 * lookup of known user folders from HOME and the XDG variables. Each parameterised suite runs one
 * assertion body over a table of cases and names each case from its input text through CaseName.
 * Two tests run their body in a child process through EXPECT_EXIT, so that deleting the working
 * folder or dropping the user id cannot affect the test runner. ScopedEnvironment changes
 * environment variables only for the test that holds it.
 */
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun_test/ScopedEnvironment.h>

#include "filesystem_test_support.h"

#include <kestrun_test/CaseName.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace {

namespace kfs = kestrun::filesystem;
using kfs::path;

// One row per input: the expected normal form, filename and parent from the free functions, which
// drop a trailing separator before splitting.
struct LexicalCase {
    const char* text;
    const char* normalized;
    const char* filename;
    const char* parent;
};

class PathLexicalTest : public testing::TestWithParam<LexicalCase> {};

TEST_P(PathLexicalTest, NormalizeFilenameAndParentIgnoreTrailingSeparators) {
    const LexicalCase& c = GetParam();
    // For "/a/./b/../c/" the "." is removed and "b/.." folds away, giving "/a/c"; the parent stays
    // "/a/./b/..", so parent_path does not normalise.
    EXPECT_EQ(kfs::normalize(path(c.text)).string(), c.normalized);
    EXPECT_EQ(kfs::filename(path(c.text)).string(), c.filename);
    EXPECT_EQ(kfs::parent_path(path(c.text)).string(), c.parent);
}

// "/" is its own filename and has an empty parent; "a/../.." normalises to ".." because a leading
// ".." of a relative path cannot be folded.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathLexicalTest,
    testing::Values(LexicalCase{"/a/./b/../c/", "/a/c", "c", "/a/./b/.."},
                    LexicalCase{"/a/", "/a", "a", "/"}, LexicalCase{"/", "/", "/", ""},
                    LexicalCase{"/a/b/", "/a/b", "b", "/a"},
                    LexicalCase{"/a/b/.", "/a/b", "b", "/a"},
                    LexicalCase{"/a/b", "/a/b", "b", "/a"}, LexicalCase{".", ".", ".", ""},
                    LexicalCase{"a/../..", "..", "..", "a/.."},
                    LexicalCase{"//<mem/a/../b/", "//<mem/b", "b", "//<mem/a/.."}),
    [](const testing::TestParamInfo<LexicalCase>& info) {
        return kestrun_test::CaseName(info.param.text);
    });

// The member functions keep the trailing separator as a "." element, so the filename is "." and
// the normal form ends in "/.".
TEST(PathLexicalTest, MemberFormsKeepTheTrailingDot) {
    EXPECT_EQ(path("/a/b/").filename().string(), ".");
    EXPECT_EQ(path("/a/b/").parent_path().string(), "/a/b");
    EXPECT_EQ(path("/a/./b/../c/").lexically_normal().string(), "/a/c/.");
}

struct RelativeCase {
    const char* p;
    const char* base;
    const char* relative;
};

class PathRelativeTest : public testing::TestWithParam<RelativeCase> {};

// relative compares normal forms, so for "/a/b/" against "/a/./" both the trailing separator and
// "./" vanish first, leaving "b".
TEST_P(PathRelativeTest, WorksOnNormalForms) {
    const RelativeCase& c = GetParam();
    EXPECT_EQ(kfs::relative(path(c.p), path(c.base)).string(), c.relative);
}

// "/a/x" from "/b/y" climbs two levels and then descends, giving "../../a/x"; equal paths give
// ".".
INSTANTIATE_TEST_SUITE_P(Paths, PathRelativeTest,
                         testing::Values(RelativeCase{"/a/b/c", "/a", "b/c"},
                                         RelativeCase{"/a", "/a/b", ".."},
                                         RelativeCase{"/a/b/", "/a/./", "b"},
                                         RelativeCase{"/a", "/a", "."},
                                         RelativeCase{"/a/x", "/b/y", "../../a/x"}),
                         [](const testing::TestParamInfo<RelativeCase>& info) {
                             return kestrun_test::CaseName(info.param.p, info.param.base);
                         });

struct AncestryCase {
    const char* p;
    const char* ancestor;
    bool strict;
    bool orSame;
};

class PathAncestryTest : public testing::TestWithParam<AncestryCase> {};

// The strict form excludes the path itself; the other includes it. Both compare whole elements, so
// "/ab" is not under "/a", and case matters.
TEST_P(PathAncestryTest, ComparesNormalFormsElementWise) {
    const AncestryCase& c = GetParam();
    EXPECT_EQ(kfs::is_strict_descendant(path(c.p), path(c.ancestor)), c.strict);
    EXPECT_EQ(kfs::is_descendant_or_same(path(c.p), path(c.ancestor)), c.orSame);
}

// An empty ancestor never matches, and "//<mem/a" is not under "/a" because their root names
// differ.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathAncestryTest,
    testing::Values(
        AncestryCase{"/a/b", "/a", true, true}, AncestryCase{"/a/b", "/A", false, false},
        AncestryCase{"/a", "/a", false, true}, AncestryCase{"/a/", "/a", false, true},
        AncestryCase{"/a/b/../c", "/a/", true, true}, AncestryCase{"/ab", "/a", false, false},
        AncestryCase{"/a", "/a/b", false, false},
        AncestryCase{"a/b", "a", false, false}, // relative paths never are
        AncestryCase{"/a", "", false, false}, AncestryCase{"//<mem/a/b", "//<mem/a", true, true},
        AncestryCase{"//<mem/a", "/a", false, false}),
    [](const testing::TestParamInfo<AncestryCase>& info) {
        return kestrun_test::CaseName(info.param.p, info.param.ancestor);
    });

TEST(PathAncestryTest, MemberFormIsLexicalAndNeedsAbsolutePaths) {
    EXPECT_TRUE(path("/a/b").is_strict_descendant_of(path("/a")));
    EXPECT_FALSE(path("a/b").is_strict_descendant_of(path("a")));
    // Without normalising, the trailing "." is an element of its own.
    EXPECT_TRUE(path("/a/").is_strict_descendant_of(path("/a")));
}

TEST(PathAbsoluteTest, JoinsRelativePathsToTheBase) {
    // The code starts as an error, so each EXPECT_FALSE proves that a successful call clears it.
    std::error_code code = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(kfs::absolute(path("/x/y"), code).string(), "/x/y");
    EXPECT_FALSE(code);

    code = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(kfs::absolute(path("x"), path("/w"), code).string(), "/w/x");
    EXPECT_FALSE(code);
    EXPECT_EQ(kfs::absolute(path("/x"), path("/w"), code).string(), "/x");
    // An empty relative path resolves to the base itself.
    EXPECT_EQ(kfs::absolute(path(""), path("/w"), code).string(), "/w");

    const path cwd = kfs::current_path(code);
    ASSERT_FALSE(code);
    EXPECT_TRUE(cwd.is_absolute());
    EXPECT_EQ(kfs::absolute(path("x"), code).string(), (cwd / "x").string());
    // A relative base is first resolved against the working folder, giving cwd/rel/x.
    EXPECT_EQ(kfs::absolute(path("x"), path("rel"), code).string(), (cwd / "rel" / "x").string());
}

TEST(PathAbsoluteTest, AnUnreadableCurrentFolderGivesTheEmptyPathAndItsError) {
    // A removed working folder cannot be read; run in a child so that the test's own working
    // folder stays.
    fs_test::TempDir dir;
    // The folder lies inside the temporary folder so that the child can enter and then remove it.
    const std::string gone = dir.folder("gone").string();
    EXPECT_EXIT(
        {
            if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) {
                // Exit code 3 marks a failed setup and 1 a wrong result; either one fails the
                // check for code 0.
                std::_Exit(3);
            }
            std::error_code code;
            const path result = kfs::absolute(path("x"), code);
            std::_Exit(result.empty() && code == std::errc::no_such_file_or_directory ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

using kestrun_test::ScopedEnvironment;

TEST(KnownFolderTest, FollowsTheXdgFolders) {
    fs_test::TempDir home;
    ScopedEnvironment env;
    // With XDG_CONFIG_HOME unset, the config folder falls back to "$HOME/.config" and documents to
    // "$HOME/Documents".
    env.set("HOME", home.str());
    env.set("XDG_CONFIG_HOME", std::nullopt);

    std::error_code code = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(kfs::roaming_app_data_path(code).string(), home.str() + "/.config");
    EXPECT_FALSE(code);
    EXPECT_EQ(kfs::documents_path(code).string(), home.str() + "/Documents");
    EXPECT_FALSE(code);

    env.set("XDG_CONFIG_HOME", home.str() + "/cfg");
    home.folder("cfg");
    // The file holds a comment line and an unrelated key before XDG_DOCUMENTS_DIR. The "$HOME" in
    // its value expands to HOME, giving "$HOME/Papers".
    home.write("cfg/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                                     "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(kfs::roaming_app_data_path(code).string(), home.str() + "/cfg");
    EXPECT_EQ(kfs::documents_path(code).string(), home.str() + "/Papers");

    // A relative XDG value is invalid and ignored.
    env.set("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(kfs::roaming_app_data_path(code).string(), home.str() + "/.config");
}

TEST(KnownFolderTest, ReportsAnUnknownHomeThroughTheCode) {
    // Without HOME the password database answers; for a user without an entry there is no
    // folder. Run in a child that drops to such a user.
    if (::geteuid() != 0) {
        // Only root may call setuid to switch to another user id.
        GTEST_SKIP() << "needs root to switch to a user without an entry";
    }
    ScopedEnvironment env;
    env.set("HOME", std::nullopt);
    env.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EXIT(
        {
            if (::setuid(54321) != 0) {
                std::_Exit(3);
            }
            std::error_code code;
            const path folder = kfs::documents_path(code);
            std::_Exit(folder.empty() && code && code.category() == std::system_category() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
