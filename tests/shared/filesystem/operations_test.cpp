/*
 * Exercises the filesystem operations (creating folders, copying files and trees, renaming,
 * removing, touching, folder guards, and dispatch of virtual paths to a mounted filesystem)
 * against real temporary folders. Each test checks both the return value and the std::error_code
 * each call leaves behind. Fixture trees are built with TempDir, Put and SetMode, and results are
 * checked with std::filesystem or raw POSIX calls rather than with the code under test.
 * Cross-device tests skip when /dev/shm is on the same device as the temp folder. Ownership tests
 * give the tree to an unprivileged user and run the call in a child through RunAsNobody, which
 * reports back through its integer result.
 */
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/FolderGuards.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include "filesystem_test_support.h"
#include "unprivileged_child.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
namespace sfs = std::filesystem;
using fs_test::Call;
using fs_test::TempDir;
using kfs::copy_options;
using kfs::path;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

// The count remove_all is expected to return when it fails partway. It is the largest uint64
// value, so no real count of removed entries can be mistaken for it.
constexpr std::uint64_t kRemoveError = std::numeric_limits<std::uint64_t>::max();

// Uses lstat, so a link reports its own mode and not its target's. Masking with 07777 drops the
// file-type bits and keeps the permission and special bits, so a folder set to 0750 compares equal
// to 0750u. If lstat fails, a failure is recorded and the masked zero-initialised struct gives 0.
mode_t ModeOf(const std::string& p) {
    struct stat info {};
    EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
    return info.st_mode & 07777;
}

// Writes a file, making its folders first.
path Put(const TempDir& dir, const std::string& relative, const std::string& content) {
    // create_directories leaves existing folders alone, so several Puts into the same folder (for
    // example "src/one" and "src/two") work one after another.
    sfs::create_directories(sfs::path(dir.str() + "/" + relative).parent_path());
    return dir.write(relative, content);
}

void SetMode(const std::string& p, mode_t mode) {
    // An ASSERT inside a void helper returns only from this helper. The calling test carries on
    // even when the chmod failed.
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

// --- creating -----------------------------------------------------------------------------

TEST(CreateDirectoryTest, ResultsAndCodes) {
    TempDir dir;
    // The code is seeded with a nonzero value, so EXPECT_FALSE(code) proves that a successful call
    // clears it rather than leaving it untouched.
    std::error_code code = std::make_error_code(std::errc::interrupted);
    EXPECT_TRUE(kfs::create_directory(dir.path("new"), code));
    EXPECT_FALSE(code);
    EXPECT_TRUE(sfs::is_directory(dir.str() + "/new"));

    code = std::make_error_code(std::errc::interrupted);
    // A second call on the same path creates nothing and returns false, yet the code stays clear.
    EXPECT_FALSE(kfs::create_directory(dir.path("new"), code));
    EXPECT_FALSE(code) << "an existing folder is no error";

    // dir.write returns the path of a regular file, so asking for a folder there fails with
    // file_exists, unlike the existing-folder case above.
    EXPECT_FALSE(kfs::create_directory(dir.write("file", "x"), code));
    EXPECT_EQ(code, std::errc::file_exists);

    // The parent "missing" does not exist, and create_directory does not create intermediate
    // folders.
    EXPECT_FALSE(kfs::create_directory(dir.path("missing/child"), code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);

    // All three levels are created in one call. A repeat returns false without an error, just like
    // create_directory on an existing folder.
    EXPECT_TRUE(kfs::create_directories(dir.path("x/y/z"), code));
    EXPECT_FALSE(code);
    EXPECT_FALSE(kfs::create_directories(dir.path("x/y/z"), code));
    EXPECT_FALSE(code);
}

TEST(CreateDirectoryTest, TakesTheTemplatesPermissionsButStaysFillable) {
    TempDir dir;
    const path model = dir.folder("model");
    std::error_code code;
    // The new folder copies the template's permission bits. Here 0750 is read back unchanged.
    SetMode(model.string(), 0750);
    EXPECT_TRUE(kfs::create_directory(dir.path("like"), model, code));
    EXPECT_FALSE(code);
    EXPECT_EQ(ModeOf(dir.str() + "/like"), 0750u);

    SetMode(model.string(), 0555);
    EXPECT_TRUE(kfs::create_directory(dir.path("readonly"), model, code));
    // The owner write bit is added to the template's mode: 0555 | 0200 gives 0755, so the copy can
    // still receive entries.
    EXPECT_EQ(ModeOf(dir.str() + "/readonly"), 0755u);

    // A missing template fails the call before anything is made, so no half-created "orphan"
    // folder is left.
    EXPECT_FALSE(kfs::create_directory(dir.path("orphan"), dir.path("no-model"), code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(sfs::exists(dir.str() + "/orphan"));
}

// --- copying ------------------------------------------------------------------------------

TEST(CopyFileTest, CreatesRefusesAndOverwrites) {
    TempDir dir;
    const path from = dir.write("from", "new text");
    const path to = dir.write("to", "old");
    std::error_code code;

    EXPECT_TRUE(kfs::copy_file(from, dir.path("copy"), copy_options::none, code));
    EXPECT_FALSE(code);
    EXPECT_EQ(fs_test::slurp(dir.path("copy")), "new text");

    // Without overwrite_existing, an existing target is refused and its content "old" stays
    // intact.
    EXPECT_FALSE(kfs::copy_file(from, to, copy_options::none, code));
    EXPECT_EQ(code, std::errc::file_exists);
    EXPECT_EQ(fs_test::slurp(to), "old");

    // The same pair with overwrite_existing replaces the content and clears the code left over
    // from the refusal.
    EXPECT_TRUE(kfs::copy_file(from, to, copy_options::overwrite_existing, code));
    EXPECT_FALSE(code);
    EXPECT_EQ(fs_test::slurp(to), "new text");

    EXPECT_FALSE(kfs::copy_file(dir.path("missing"), dir.path("c2"), copy_options::none, code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);

    // Copying a file onto itself must not empty it.
    EXPECT_FALSE(kfs::copy_file(from, from, copy_options::overwrite_existing, code));
    // Only that some error is set is checked here, not which one.
    EXPECT_TRUE(code);
    EXPECT_EQ(fs_test::slurp(from), "new text");
}

TEST(CopyFileTest, CopiesAcrossFileSystems) {
    TempDir here;
    struct stat a {
    }, b{};
    // Two paths are on different file systems only when their st_dev values differ. Otherwise the
    // cross-device path cannot be reached and the test is skipped.
    if (::stat(here.str().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 ||
        a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system";
    }
    std::string there = "/dev/shm/kestrun-fs-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it is given the string's own writable
    // buffer.
    ASSERT_NE(::mkdtemp(there.data()), nullptr);
    const path from = here.write("from", std::string(100000, 'x'));
    SetMode(from.string(), 0640);
    std::error_code code;
    EXPECT_TRUE(kfs::copy_file(from, path(there + "/to"), copy_options::none, code))
        << code.message();
    EXPECT_EQ(fs_test::slurp(path(there + "/to")), std::string(100000, 'x'));
    // The 0640 mode is carried across devices along with all 100000 bytes of content.
    EXPECT_EQ(ModeOf(there + "/to"), 0640u);
    sfs::remove_all(there);
}

TEST(CopyDeathTest, UnsupportedOptionsAreProgrammingErrors) {
    TempDir dir;
    const path from = dir.write("from", "x");
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO); // the log line of the failure, too
            std::error_code code;
            kfs::copy_file(from, dir.path("to"), copy_options::skip_existing, code);
        },
        testing::KilledBySignal(SIGABRT),
        HasSubstr("!((options & copy_options::skip_existing) != 0 || (options & "
                  "copy_options::update_existing) != 0)"));
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            std::error_code code;
            kfs::copy(from, dir.path("to"), copy_options::copy_symlinks, code);
        },
        testing::KilledBySignal(SIGABRT),
        HasSubstr("(options & copy_options::create_hard_links) != 0)"));
}

class CopyTreeTest : public testing::Test {
protected:
    // Builds src with two top-level files, a nested sub/deep chain, and a relative link "link"
    // pointing to "one". src gets mode 0750 so the copied folder's mode can be checked.
    void SetUp() override {
        dir_.folder("src/sub/deep");
        Put(dir_, "src/one", "1");
        Put(dir_, "src/two", "22");
        Put(dir_, "src/sub/three", "333");
        Put(dir_, "src/sub/deep/four", "4444");
        sfs::create_symlink("one", dir_.str() + "/src/link");
        SetMode(dir_.str() + "/src", 0750);
    }

    std::vector<std::string> Copy(copy_options options, const kfs::copy_filter& filter,
                                  std::error_code& code) {
        // Records each notification as the source and target paths relative to the temp root,
        // joined by '>', for example "src/one>dst/one".
        std::vector<std::string> notified;
        kfs::copy(
            dir_.path("src"), dir_.path("dst"), options, filter,
            [&](const path& from, const path& to) {
                notified.push_back(from.lexically_relative(dir_.path()).string() + ">" +
                                   to.lexically_relative(dir_.path()).string());
            },
            code);
        return notified;
    }

    // A filter that accepts every entry.
    static bool All(const path&) { return true; }

    TempDir dir_;
};

TEST_F(CopyTreeTest, WithoutRecursionCopiesOnlyTheFolderItself) {
    std::error_code code;
    // Without recursive, the folder itself and its direct non-folder entries are copied and
    // notified, four in all.
    const auto notified = Copy(copy_options::none, &All, code);
    EXPECT_FALSE(code) << code.message();
    EXPECT_THAT(notified, UnorderedElementsAre("src>dst", "src/one>dst/one", "src/two>dst/two",
                                               "src/link>dst/link"));
    EXPECT_EQ(ModeOf(dir_.str() + "/dst"), 0750u);
    EXPECT_EQ(fs_test::slurp(dir_.path("dst/two")), "22");
    EXPECT_TRUE(sfs::is_symlink(dir_.str() + "/dst/link"));
    // The link is copied as a link with the same relative target text, not as a copy of the file
    // it points to.
    EXPECT_EQ(sfs::read_symlink(dir_.str() + "/dst/link"), "one");
    EXPECT_FALSE(sfs::exists(dir_.str() + "/dst/sub")) << "sub-folders are not even created";
}

TEST_F(CopyTreeTest, RecursiveCopyWithFilterAndFolderOnlyCopy) {
    std::error_code code;
    const auto notified = Copy(
        copy_options::recursive, [](const path& p) { return p.filename().string() != "two"; },
        code);
    EXPECT_FALSE(code) << code.message();
    // Seven notifications: src, one, link, sub, sub/three, sub/deep and sub/deep/four, with two
    // filtered out.
    EXPECT_EQ(notified.size(), 7u);
    EXPECT_EQ(fs_test::slurp(dir_.path("dst/sub/deep/four")), "4444");
    EXPECT_FALSE(sfs::exists(dir_.str() + "/dst/two"));

    std::error_code code2;
    kfs::copy(dir_.path("src"), dir_.path("shape"),
              copy_options::recursive | copy_options::directories_only, code2);
    EXPECT_FALSE(code2);
    EXPECT_TRUE(sfs::is_directory(dir_.str() + "/shape/sub/deep"));
    EXPECT_FALSE(sfs::exists(dir_.str() + "/shape/one"));
    EXPECT_FALSE(sfs::exists(dir_.str() + "/shape/link"));
}

TEST_F(CopyTreeTest, FilesAndErrors) {
    std::error_code code;
    // Onto an existing folder: inside it, under the source's name.
    dir_.folder("into");
    // A file copied onto an existing folder lands inside it under the source's own name.
    kfs::copy(dir_.path("src/one"), dir_.path("into"), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(fs_test::slurp(dir_.path("into/one")), "1");

    // Onto an existing file without overwrite_existing: the back end's error, no notification.
    int notifications = 0;
    // Counts notifications, so a failed copy can be shown to notify nothing.
    const auto count = [&](const path&, const path&) { ++notifications; };
    kfs::copy(dir_.path("src/one"), dir_.path("src/two"), copy_options::none, &All, count, code);
    EXPECT_EQ(code, std::errc::file_exists);
    EXPECT_EQ(notifications, 0);
    // With overwrite_existing the same copy succeeds, notifies once, and replaces "22" with "1".
    kfs::copy(dir_.path("src/one"), dir_.path("src/two"), copy_options::overwrite_existing, &All,
              count, code);
    EXPECT_FALSE(code);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(fs_test::slurp(dir_.path("src/two")), "1");

    // A missing source: nothing is created.
    kfs::copy(dir_.path("missing"), dir_.path("made"), code);
    EXPECT_EQ(code, std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_FALSE(sfs::exists(dir_.str() + "/made"));

    // Neither a file nor a folder nor a link.
    ASSERT_EQ(::mkfifo((dir_.str() + "/pipe").c_str(), 0600), 0);
    // A FIFO is none of the handled kinds, so copy reports not_supported.
    kfs::copy(dir_.path("pipe"), dir_.path("pipe2"), code);
    EXPECT_EQ(code, std::make_error_code(std::errc::not_supported));
}

// --- renaming -----------------------------------------------------------------------------

struct RenameCase {
    // Becomes the generated test name through the lambda passed to INSTANTIATE_TEST_SUITE_P, so it
    // must be a valid gtest name.
    const char* name;
    const char* from;
    const char* to;
    // A value-initialised errc (zero) marks a rename that should succeed.
    std::errc expected; // std::errc{} for success
};

class RenameTest : public testing::TestWithParam<RenameCase> {
protected:
    void SetUp() override {
        dir_.write("file", "file text");
        dir_.write("other", "other text");
        dir_.folder("folder/inner");
        Put(dir_, "folder/inner/x", "x");
        dir_.folder("empty");
        // A relative link to "folder". This lets rename be checked on a link whose target is a
        // folder.
        sfs::create_symlink("folder", dir_.str() + "/link");
    }

    std::vector<std::string> Snapshot() const {
        std::vector<std::string> entries;
        // recursive_directory_iterator does not follow directory links by default, so "link"
        // appears once and its target's contents are not listed twice.
        for (const auto& e : sfs::recursive_directory_iterator(dir_.str())) {
            entries.push_back(e.path().string());
        }
        // Iteration order is unspecified, so entries are sorted before snapshots are compared.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    TempDir dir_;
};

TEST_P(RenameTest, Outcome) {
    const RenameCase& c = GetParam();
    const std::vector<std::string> before = Snapshot();
    std::error_code code = std::make_error_code(std::errc::interrupted);
    kfs::rename(dir_.str() + "/" + c.from, dir_.str() + "/" + c.to, code);
    if (c.expected == std::errc{}) {
        EXPECT_FALSE(code) << code.message();
        // symlink_status checks the entry itself, so a renamed link is found even when its target
        // would not resolve from the new place.
        EXPECT_FALSE(sfs::exists(sfs::symlink_status(dir_.str() + "/" + c.from)));
        EXPECT_TRUE(sfs::exists(sfs::symlink_status(dir_.str() + "/" + c.to)));
    } else {
        EXPECT_EQ(code, c.expected) << code.message();
        // The whole tree is compared, so a failed rename may not create, remove or half-move
        // anything.
        EXPECT_EQ(Snapshot(), before) << "a failed rename changes nothing";
    }
}

// Moving a folder onto an existing folder fails with file_exists even when that folder is empty. A
// file onto a folder gives is_a_directory. Moving a folder below itself gives invalid_argument,
// even when the source is spelled with a trailing separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameTest,
    testing::Values(
        RenameCase{"FileToNewName", "file", "renamed", std::errc{}},
        RenameCase{"FileReplacesFile", "file", "other", std::errc{}},
        RenameCase{"FolderToNewName", "folder", "moved", std::errc{}},
        RenameCase{"LinkToNewName", "link", "link2", std::errc{}},
        RenameCase{"FolderOntoEmptyFolder", "folder", "empty", std::errc::file_exists},
        RenameCase{"FolderOntoFile", "folder", "file", std::errc::file_exists},
        RenameCase{"FileOntoFolder", "file", "empty", std::errc::is_a_directory},
        RenameCase{"FolderIntoItself", "folder", "folder/inner/again", std::errc::invalid_argument},
        RenameCase{"TrailingSeparatorIntoItself", "folder/", "folder/.Old",
                   std::errc::invalid_argument},
        RenameCase{"MissingSource", "missing", "anything", std::errc::no_such_file_or_directory}),
    [](const testing::TestParamInfo<RenameCase>& info) { return std::string(info.param.name); });

TEST(RenameDetailTest, ReplacingFileKeepsTheNewContentAndLinksStayLinks) {
    TempDir dir;
    dir.write("a", "A");
    dir.write("b", "B");
    dir.folder("target");
    sfs::create_symlink("target", dir.str() + "/link");
    std::error_code code;
    kfs::rename(dir.path("a"), dir.path("b"), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(fs_test::slurp(dir.path("b")), "A");
    // Renaming a link moves only the link; its target folder stays where it was.
    kfs::rename(dir.path("link"), dir.path("moved-link"), code);
    EXPECT_FALSE(code);
    EXPECT_TRUE(sfs::is_symlink(dir.str() + "/moved-link"));
    EXPECT_TRUE(sfs::is_directory(dir.str() + "/target"));
}

TEST(RenameDetailTest, AcrossFileSystemsFilesAreCopiedFoldersRefused) {
    TempDir here;
    const std::string elsewhereRoot = "/dev/shm";
    struct stat a {
    }, b{};
    if (::stat(here.str().c_str(), &a) != 0 || ::stat(elsewhereRoot.c_str(), &b) != 0 ||
        a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system";
    }
    std::string pattern = elsewhereRoot + "/kestrun-fs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string there = pattern;

    const path file = here.write("file", "payload");
    SetMode(file.string(), 0640);
    std::error_code code;
    // A fixed stamp of 1'000'000'000 seconds in ticks. Reading back exactly this value after the
    // cross-device move proves the time was carried over rather than set to the time of the copy.
    kfs::last_write_time(file, 1'000'000'000 * kfs::kTicksPerSecond, code);
    ASSERT_FALSE(code);
    kfs::rename(file, path(there + "/moved"), code);
    EXPECT_FALSE(code) << code.message();
    EXPECT_FALSE(sfs::exists(file.string()));
    EXPECT_EQ(fs_test::slurp(path(there + "/moved")), "payload");
    EXPECT_EQ(ModeOf(there + "/moved"), 0640u);
    EXPECT_EQ(kfs::last_write_time(path(there + "/moved")), 1'000'000'000 * kfs::kTicksPerSecond);

    // An existing file there is replaced.
    kfs::rename(here.write("second", "second"), path(there + "/moved"), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(fs_test::slurp(path(there + "/moved")), "second");

    here.folder("folder");
    kfs::rename(here.path("folder"), path(there + "/folder"), code);
    // Folders are not copied across devices. The rename fails with cross_device_link, the source
    // stays, and nothing is created on the target device.
    EXPECT_EQ(code, std::errc::cross_device_link);
    EXPECT_TRUE(sfs::is_directory(here.str() + "/folder"));
    EXPECT_FALSE(sfs::exists(there + "/folder"));

    sfs::remove_all(there);
}

// --- removing -----------------------------------------------------------------------------

TEST(RemoveTest, SingleEntries) {
    TempDir dir;
    std::error_code code = std::make_error_code(std::errc::interrupted);
    // remove returns true only when it actually removed something.
    EXPECT_TRUE(kfs::remove(dir.write("file", "x"), code));
    EXPECT_FALSE(code);
    EXPECT_FALSE(kfs::remove(dir.path("file"), code));
    EXPECT_FALSE(code) << "a missing path is no error";
    Put(dir, "full/x", "x");
    // A non-empty folder is not removed, and the error says why.
    EXPECT_FALSE(kfs::remove(dir.folder("full"), code));
    EXPECT_EQ(code, std::errc::directory_not_empty);
    EXPECT_TRUE(kfs::remove(dir.folder("empty"), code));
    EXPECT_FALSE(code);
}

TEST(RemoveAllTest, MissingPathsFilesAndLinks) {
    TempDir dir;
    std::error_code code = std::make_error_code(std::errc::interrupted);
    // A missing path counts zero entries without error, even when its parent "missing" is absent
    // too.
    EXPECT_EQ(kfs::remove_all(dir.path("missing"), code), 0u);
    EXPECT_FALSE(code);
    EXPECT_EQ(kfs::remove_all(dir.path("missing/below"), code), 0u);
    EXPECT_FALSE(code);

    // A single file counts as one removed entry.
    EXPECT_EQ(kfs::remove_all(dir.write("file", "x"), code), 1u);
    EXPECT_FALSE(code);

    // A link given as the tree's root is removed itself, also with a trailing separator.
    Put(dir, "target/keep", "k");
    sfs::create_symlink("target", dir.str() + "/link");
    // Even with a trailing separator, the link itself is removed (count 1), and the folder it
    // points to keeps its content.
    EXPECT_EQ(kfs::remove_all(path(dir.str() + "/link/"), code), 1u);
    EXPECT_FALSE(code);
    EXPECT_FALSE(sfs::exists(sfs::symlink_status(dir.str() + "/link")));
    EXPECT_EQ(fs_test::slurp(dir.path("target/keep")), "k");
}

TEST(RemoveAllTest, LinksToOutsideFoldersAreRemovedNotFollowed) {
    TempDir dir;
    Put(dir, "outside/precious", "p");
    Put(dir, "outside/deeper/more", "m");
    // The outside folders lose their write bits. If removal followed the links, it would have to
    // change these modes, which are checked unchanged below.
    SetMode(dir.str() + "/outside", 0555);
    SetMode(dir.str() + "/outside/deeper", 0500);
    Put(dir, "tree/a", "a");
    dir.folder("tree/sub");
    // Both links use absolute targets, so they resolve to the outside tree wherever they are read
    // from.
    sfs::create_directory_symlink(dir.str() + "/outside", dir.str() + "/tree/sub/to-outside");
    sfs::create_symlink(dir.str() + "/outside/precious", dir.str() + "/tree/to-file");

    std::error_code code;
    // tree, a, sub, to-outside, to-file
    EXPECT_EQ(kfs::remove_all(dir.path("tree"), code), 5u);
    EXPECT_FALSE(code) << code.message();
    EXPECT_FALSE(sfs::exists(dir.str() + "/tree"));
    EXPECT_EQ(fs_test::slurp(dir.path("outside/precious")), "p");
    EXPECT_EQ(fs_test::slurp(dir.path("outside/deeper/more")), "m");
    EXPECT_EQ(ModeOf(dir.str() + "/outside"), 0555u);
    EXPECT_EQ(ModeOf(dir.str() + "/outside/deeper"), 0500u);
}

// Read-only files and folders, a folder that denies everything and a name that is not UTF-8.
void BuildStubbornTree(const TempDir& dir) {
    // All entries are written before any chmod removes write permission from their folder. The
    // root is set to 0555 last, so nothing more can be added to it after that.
    const std::string root = dir.str() + "/old";
    Put(dir, "old/readonly-file", "r");
    Put(dir, "old/ro-folder/inside", "i");
    Put(dir, "old/ro-folder/nested/deep", "d");
    Put(dir, "old/sealed/hidden", "h");
    Put(dir, "old/bad\xff\xfe name", "b");
    dir.folder("old/bad\xc3(folder");
    Put(dir, "old/bad\xc3(folder/x", "x");
    SetMode(root + "/readonly-file", 0444);
    SetMode(root + "/ro-folder/inside", 0444);
    SetMode(root + "/ro-folder/nested", 0555);
    SetMode(root + "/ro-folder", 0555);
    SetMode(root + "/sealed", 0);
    SetMode(root + "/bad\xc3(folder", 0500);
    SetMode(root, 0555);
}

// old, readonly-file, ro-folder, inside, nested, deep, sealed, hidden, bad name, bad folder, x
constexpr std::uint64_t kStubbornCount = 11;

TEST(RemoveAllTest, RemovesReadOnlyEntriesAndNamesThatAreNotUtf8) {
    TempDir dir;
    BuildStubbornTree(dir);
    std::error_code code;
    // Run as whoever runs the test suite. The next test repeats this as an unprivileged owner.
    EXPECT_EQ(kfs::remove_all(dir.path("old"), code), kStubbornCount);
    EXPECT_FALSE(code) << code.message();
    EXPECT_FALSE(sfs::exists(dir.str() + "/old"));
}

TEST(RemoveAllTest, RemovesReadOnlyEntriesAsTheirUnprivilegedOwner) {
    TempDir dir;
    BuildStubbornTree(dir);
    // The whole tree goes to the unprivileged user, who then owns every entry, including the
    // sealed folder with mode 0.
    fs_test::GiveToNobody(dir.str());
    const int result = fs_test::RunAsNobody([&] {
        std::error_code code;
        const std::uint64_t removed = kfs::remove_all(dir.path("old"), code);
        // The child reports success or failure only through its result, so the details of any
        // failure are printed to stderr for the log.
        if (code || removed != kStubbornCount || sfs::exists(dir.str() + "/old")) {
            std::fprintf(stderr, "removed %llu: %s\n", static_cast<unsigned long long>(removed),
                         code.message().c_str());
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST(RemoveAllTest, AnEntryThatCannotBeRemovedIsReported) {
    TempDir dir;
    Put(dir, "mine/theirs/file", "f");
    fs_test::GiveToNobody(dir.str());
    // Owned by root: "nobody" may neither empty it nor change its mode.
    ASSERT_EQ(::lchown((dir.str() + "/mine/theirs").c_str(), 0, 0), 0);
    const mode_t before = ModeOf(dir.str() + "/mine/theirs");
    const int result = fs_test::RunAsNobody([&] {
        std::error_code code;
        const std::uint64_t removed = kfs::remove_all(dir.path("mine"), code);
        // Both the failure count and permission_denied are required; either one alone makes the
        // child return 1.
        if (removed != kRemoveError || code != std::errc::permission_denied) {
            std::fprintf(stderr, "removed %llu: %s\n", static_cast<unsigned long long>(removed),
                         code.message().c_str());
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fs_test::slurp(dir.path("mine/theirs/file")), "f");
    // The file and the folder's mode are checked in the parent after the child exits. This shows
    // the failed removal left them exactly as they were.
    EXPECT_EQ(ModeOf(dir.str() + "/mine/theirs"), before);
}

// --- touch and guards ---------------------------------------------------------------------

TEST(TouchTest, CreatesOrUpdates) {
    TempDir dir;
    std::error_code code;
    // touch on a missing path creates an empty file.
    kfs::touch(dir.path("new"), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(sfs::file_size(dir.str() + "/new"), 0u);

    const path old = dir.write("old", "content");
    // The stamp is moved far into the past first, so a touch that did not update it would fail the
    // lower-bound check below.
    kfs::last_write_time(old, 1'000 * kfs::kTicksPerSecond, code);
    const auto before = std::chrono::system_clock::now();
    kfs::touch(old, code);
    EXPECT_FALSE(code);
    const kfs::file_time_type stamp = kfs::last_write_time(old);
    // The new stamp is a whole number of seconds.
    EXPECT_EQ(stamp % kfs::kTicksPerSecond, 0);
    // The bound allows one second of slack, since "now" is truncated to seconds on both sides.
    EXPECT_GE(stamp / kfs::kTicksPerSecond,
              std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count() -
                  1);
    EXPECT_EQ(fs_test::slurp(old), "content");

    // A missing parent folder is reported as io_error rather than no_such_file_or_directory.
    kfs::touch(dir.path("missing/file"), code);
    EXPECT_EQ(code, std::make_error_code(std::errc::io_error));
}

TEST(FolderGuardsTest, RemoveTheirFolders) {
    TempDir dir;
    Put(dir, "scoped/x", "x");
    { kfs::ScopedFolderRemoval guard(dir.path("scoped")); }
    EXPECT_FALSE(sfs::exists(dir.str() + "/scoped"));

    Put(dir, "owned/x", "x");
    kfs::OwnedFolder owned("work", dir.path("owned"));
    owned.remove();
    EXPECT_FALSE(sfs::exists(dir.str() + "/owned"));
    // remove() also clears the stored path.
    EXPECT_TRUE(owned.getPath().empty());

    Put(dir, "given/x", "x");
    {
        kfs::OwnedFolder given("work", dir.path("given"));
        // After hand_over, destroying the guard leaves the folder and its contents in place.
        given.hand_over();
    }
    EXPECT_TRUE(sfs::exists(dir.str() + "/given/x"));
}

TEST(FolderGuardsTest, AFolderThatStaysIsLogged) {
    TempDir dir;
    Put(dir, "stays/theirs/file", "f");
    fs_test::GiveToNobody(dir.str());
    ASSERT_EQ(::lchown((dir.str() + "/stays/theirs").c_str(), 0, 0), 0);
    // The path appears quoted inside single quotes in the logged message.
    const std::string expected = "could not delete folder '\"" + dir.str() + "/stays\"'";
    const int result = fs_test::RunAsNobody([&] {
        fs_test::LogCapture log;
        { kfs::ScopedFolderRemoval guard(dir.path("stays")); }
        for (const std::string& line : log.lines()) {
            if (line.find(expected) != std::string::npos) {
                return 0;
            }
        }
        return 1;
    });
    EXPECT_EQ(result, 0);
}

// --- dispatch -----------------------------------------------------------------------------

TEST(OperationsDispatchTest, VirtualPathsGoToTheMountedFilesystem) {
    fs_test::ScopedMount mount("//<ops");
    // Clearing answerCode makes the mounted test filesystem answer every call successfully.
    mount.shared().answerCode = {};
    std::error_code code;
    EXPECT_TRUE(kfs::create_directory("//<ops/d", "//<ops/model", code));
    EXPECT_TRUE(kfs::create_directories("//<ops/d/e", code));
    EXPECT_TRUE(kfs::copy_file("//<ops/a", "//<ops/b", copy_options::none, code));
    kfs::copy_symlink("//<ops/l", "//<ops/m", code);
    kfs::rename("//<ops/a", "//<ops/c", code);
    EXPECT_TRUE(kfs::remove("//<ops/c", code));
    EXPECT_EQ(kfs::remove_all("//<ops/d", code), 5u);
    // Each call reaches the mount once, in order, with the "//<ops" prefix stripped from every
    // path argument.
    EXPECT_THAT(mount.shared().calls,
                ElementsAre(Call{"create_directory", {"/d", "/model"}},
                            Call{"create_directories", {"/d/e"}}, Call{"copy_file", {"/a", "/b"}},
                            Call{"copy_symlink", {"/l", "/m"}}, Call{"rename", {"/a", "/c"}},
                            Call{"remove", {"/c"}}, Call{"remove_all", {"/d"}}));
}

TEST(OperationsDispatchTest, UnmountedRootsChangeNothingAndSaySo) {
    fs_test::LogCapture log;
    std::error_code code;
    // An unmounted prefix fails every call with no_such_device, and remove_all reports zero
    // entries removed.
    EXPECT_EQ(kfs::remove_all("//<none/d", code), 0u);
    EXPECT_EQ(code, std::errc::no_such_device);
    code.clear();
    kfs::rename("//<none/a", "//<none/b", code);
    EXPECT_EQ(code, std::errc::no_such_device);
    code.clear();
    EXPECT_FALSE(kfs::create_directory("//<none/d", code));
    EXPECT_EQ(code, std::errc::no_such_device);
}

} // namespace
