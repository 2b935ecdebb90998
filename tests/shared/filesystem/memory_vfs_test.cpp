/*
 * Checks MemoryFilesystem, a tree of FSNode objects under root() that findNode walks by path. The
 * tests cover lookups, status and metadata, calls it does not support, creating, copying,
 * removing, renaming, the trash, resizing, hidden flags, dump output, file streams from
 * make_file_impl and folder walks from make_dir_iter_impl. Put writes through the filesystem's own
 * file implementation, and Get reads a node's mContent straight from the tree. SameAsRealTest runs
 * the same library calls on a real temporary folder and on a mounted MemoryFilesystem, once per
 * backend, and expects the same results from both.
 */
#include <kestrun/filesystem/DirectoryIterator.h>
#include <kestrun/filesystem/File.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/FilesystemError.h>
#include <kestrun/filesystem/MemoryVfs.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include "filesystem_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
using kfs::copy_options;
using kfs::file_type;
using kfs::FSNode;
using kfs::MemoryFilesystem;
using kfs::path;

// Set before calls that should succeed, so that EXPECT_FALSE(code) shows the call cleared the code
// and did not just leave it alone.
const std::error_code kStale = std::make_error_code(std::errc::interrupted);

// The error code is dropped; the tests rely on a missing path giving type not_found.
file_type TypeOf(MemoryFilesystem& fs, const path& p) {
    std::error_code code;
    return fs.status(p, code).type();
}

// Writes through the filesystem's own file implementation.
void Put(MemoryFilesystem& fs, const path& p, const std::string& content) {
    // Opens a new file implementation for output, writes content to the returned stream, and
    // commits it with close. An ASSERT failure here returns only from Put, not from the calling
    // test.
    auto impl = fs.make_file_impl();
    std::error_code code;
    impl->open(p, std::ios_base::out, code) << content;
    ASSERT_FALSE(code) << p.string() << ": " << code.message();
    impl->close(code);
    ASSERT_FALSE(code);
}

std::string Get(MemoryFilesystem& fs, const path& p) {
    std::error_code code;
    // Looks the node up directly in the tree and returns its raw content, or "<missing>" when
    // findNode finds nothing; the tests compare against that marker.
    std::shared_ptr<FSNode> node = kfs::findNode(fs.root(), p, code, false);
    return node ? node->mContent : "<missing>";
}

// A memory filesystem with /a (folder), /a/x.txt, /a/sub (folder), /a/sub/y.txt and /f.txt.
class MemoryVfsTest : public testing::Test {
protected:
    // create_directories makes /a and /a/sub in one call; the three files go into them afterwards.
    void SetUp() override {
        std::error_code code;
        ASSERT_TRUE(fs.create_directories("/a/sub", code));
        Put(fs, "/a/x.txt", "xx");
        Put(fs, "/a/sub/y.txt", "yyy");
        Put(fs, "/f.txt", "f");
    }

    MemoryFilesystem fs;
};

TEST(MemoryVfsTreeTest, FindNodeWalksElementsAndDotDot) {
    MemoryFilesystem fs;
    std::error_code code;
    ASSERT_TRUE(fs.create_directories("/a/b", code));
    const auto top = kfs::findNode(fs.root(), "/", code, false);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->mType, file_type::directory);

    // A successful lookup must clear the preset code.
    code = kStale;
    EXPECT_EQ(kfs::findNode(fs.root(), "/a/..", code, false), top);
    EXPECT_FALSE(code);
    EXPECT_EQ(kfs::findNode(fs.root(), "/a/./b/../..", code, false), top);
    // root() holds "/" as an entry, so "/.." climbs from that entry up to root(), and an empty
    // path stays at root().
    EXPECT_EQ(kfs::findNode(fs.root(), "/..", code, false), fs.root());
    EXPECT_EQ(kfs::findNode(fs.root(), "", code, false), fs.root());

    // A relative ".." from root() has nowhere to go and fails with no_such_file_or_directory.
    EXPECT_FALSE(kfs::findNode(fs.root(), "..", code, false));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(kfs::findNode(fs.root(), "/a/missing/b", code, false));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);

    Put(fs, "/a/file", "x");
    // A file in the middle of a path gives not_a_directory in the generic category, not in the
    // system category.
    EXPECT_FALSE(kfs::findNode(fs.root(), "/a/file/b", code, false));
    EXPECT_EQ(code, std::errc::not_a_directory);
    EXPECT_EQ(code.category(), std::generic_category());
    // The last element may be a file.
    EXPECT_TRUE(kfs::findNode(fs.root(), "/a/file", code, false));

    // Case matters.
    EXPECT_FALSE(kfs::findNode(fs.root(), "/A", code, false));
}

TEST(MemoryVfsTreeTest, CreateDirectoriesAnswersTrueWheneverTheLastElementIsReached) {
    MemoryFilesystem fs;
    std::error_code code = kStale;
    // "/" exists straight after construction, before any create call.
    EXPECT_EQ(TypeOf(fs, "/"), file_type::directory) << "the constructor makes \"/\"";
    EXPECT_TRUE(fs.create_directories("/a/b", code));
    EXPECT_FALSE(code);
    EXPECT_EQ(TypeOf(fs, "/a/b"), file_type::directory);
    EXPECT_TRUE(fs.create_directories("/a/b", code)) << "nothing created, still true";
    EXPECT_FALSE(code);

    // Kept as designed: a file as the last element counts as reached...
    Put(fs, "/a/file", "x");
    EXPECT_TRUE(fs.create_directories("/a/file", code));
    EXPECT_FALSE(code);
    EXPECT_EQ(TypeOf(fs, "/a/file"), file_type::regular);
    // ... and the next operation fails on it.
    EXPECT_FALSE(fs.create_directories("/a/file/c", code));
    EXPECT_EQ(code, std::errc::not_a_directory);

    // Without the entry "/" (here removed), the first call makes it again.
    EXPECT_EQ(fs.remove_all("/", code), 4u);
    // The 4 removed entries are "/", /a, /a/b and /a/file, so after the call "/" itself is gone.
    EXPECT_EQ(TypeOf(fs, "/"), file_type::not_found);
    // With "/" missing, create_directories makes it again along with /a and /a/b.
    EXPECT_TRUE(fs.create_directories("/a/b", code));
    EXPECT_EQ(TypeOf(fs, "/a/b"), file_type::directory);
}

// perms is unknown in every case checked here.
TEST_F(MemoryVfsTest, StatusNeverReportsAnError) {
    std::error_code code = kStale;
    EXPECT_EQ(fs.status("/a", code), kfs::file_status(file_type::directory, kfs::perms::unknown));
    EXPECT_FALSE(code);
    EXPECT_EQ(fs.symlink_status("/a/x.txt", code),
              kfs::file_status(file_type::regular, kfs::perms::unknown));
    code = kStale;
    EXPECT_EQ(fs.status("/missing", code),
              kfs::file_status(file_type::not_found, kfs::perms::unknown));
    EXPECT_FALSE(code);
    code = kStale;
    // Even a path below a file, where findNode reports not_a_directory, yields not_found with the
    // code cleared.
    EXPECT_EQ(fs.status("/f.txt/below", code).type(), file_type::not_found);
    EXPECT_FALSE(code);
}

// A folder has size 0 and no error; a missing path also gives 0, but sets
// no_such_file_or_directory.
TEST_F(MemoryVfsTest, SizeTimeLinksAndEquivalence) {
    std::error_code code = kStale;
    EXPECT_EQ(fs.file_size("/a/sub/y.txt", code), 3u);
    EXPECT_FALSE(code);
    EXPECT_EQ(fs.file_size("/a", code), 0u) << "a folder has size 0";
    EXPECT_FALSE(code);
    EXPECT_EQ(fs.file_size("/missing", code), 0u);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);

    // The tick value is stored and returned unchanged, with no rounding to seconds.
    fs.last_write_time("/a/x.txt", 123456789, code);
    EXPECT_FALSE(code);
    EXPECT_EQ(fs.last_write_time("/a/x.txt", code), 123456789) << "ticks are kept whole";
    fs.last_write_time("/missing", 5, code);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    EXPECT_EQ(fs.last_write_time("/missing", code), 0);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);

    // An existing node reports one link; a missing path gives 0 and sets the code.
    EXPECT_EQ(fs.hard_link_count("/a", code), 1u);
    EXPECT_EQ(fs.hard_link_count("/missing", code), 0u);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);

    // Both paths resolve to the same node, the second through "..". A missing path on either side
    // gives false and no_such_file_or_directory.
    EXPECT_TRUE(fs.equivalent("/a/x.txt", "/a/sub/../x.txt", code));
    EXPECT_FALSE(code);
    EXPECT_FALSE(fs.equivalent("/a/x.txt", "/f.txt", code));
    EXPECT_FALSE(code);
    EXPECT_FALSE(fs.equivalent("/a/x.txt", "/missing", code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs.equivalent("/missing", "/a/x.txt", code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
}

TEST_F(MemoryVfsTest, UnsupportedOperationsSaySo) {
    // Each lambda makes one call this filesystem does not support and checks its empty or zero
    // return. The loop then checks that each set function_not_supported in the generic category.
    const std::vector<std::pair<const char*, std::function<void(std::error_code&)>>> calls = {
        {"absolute", [&](auto& c) { EXPECT_TRUE(fs.absolute("x", "/a", c).empty()); }},
        {"canonical", [&](auto& c) { EXPECT_TRUE(fs.canonical("/a", c).empty()); }},
        {"copy_symlink", [&](auto& c) { fs.copy_symlink("/a/x.txt", "/l", c); }},
        {"create_directory_symlink", [&](auto& c) { fs.create_directory_symlink("/a", "/l", c); }},
        {"create_hard_link", [&](auto& c) { fs.create_hard_link("/f.txt", "/l", c); }},
        {"create_symlink", [&](auto& c) { fs.create_symlink("/f.txt", "/l", c); }},
        {"permissions", [&](auto& c) { fs.permissions("/f.txt", 0200, c); }},
        {"read_symlink", [&](auto& c) { EXPECT_TRUE(fs.read_symlink("/f.txt", c).empty()); }},
        {"space",
         [&](auto& c) {
             const kfs::space_info info = fs.space("/", c);
             // The sum of the three fields must be 0.
             EXPECT_EQ(info.capacity + info.free + info.available, 0u);
         }},
    };
    for (const auto& [name, call] : calls) {
        std::error_code code;
        call(code);
        EXPECT_EQ(code, std::errc::function_not_supported) << name;
        EXPECT_EQ(code.category(), std::generic_category()) << name;
    }
    // None of the link calls left an entry at /l.
    EXPECT_EQ(TypeOf(fs, "/l"), file_type::not_found);

    std::error_code code = kStale;
    // current_path is supported: the value set is read back unchanged, and both calls clear the
    // code.
    fs.current_path("/a", code);
    EXPECT_FALSE(code);
    code = kStale;
    EXPECT_EQ(fs.current_path(code), path("/a"));
    EXPECT_FALSE(code);
}

TEST_F(MemoryVfsTest, CreateDirectory) {
    std::error_code code = kStale;
    EXPECT_TRUE(fs.create_directory("/a/new", code));
    EXPECT_FALSE(code);
    EXPECT_EQ(TypeOf(fs, "/a/new"), file_type::directory);
    // The three-argument form with a trailing separator still creates /a/new2.
    EXPECT_TRUE(fs.create_directory("/a/new2/", "/ignored", code)) << "trailing separator";
    EXPECT_EQ(TypeOf(fs, "/a/new2"), file_type::directory);

    // An existing folder returns false without an error; an existing file in the same place gives
    // file_exists.
    EXPECT_FALSE(fs.create_directory("/a", code)) << "an existing folder is no error";
    EXPECT_FALSE(code);
    EXPECT_FALSE(fs.create_directory("/f.txt", code));
    EXPECT_EQ(code, std::errc::file_exists);
    // A parent that is a file, or that is missing.
    EXPECT_FALSE(fs.create_directory("/f.txt/d", code));
    EXPECT_EQ(code, std::errc::not_a_directory);
    // A missing parent is reported as not_a_directory, and nothing is created on the way.
    EXPECT_FALSE(fs.create_directory("/missing/d", code));
    EXPECT_EQ(code, std::errc::not_a_directory);
    EXPECT_EQ(TypeOf(fs, "/missing"), file_type::not_found);
}

// targetTime is set on the target before the copy; copied is the expected return value; error is
// the expected code.
struct CopyCase {
    const char* name;
    copy_options options;
    kfs::file_time_type targetTime;
    bool copied;
    std::errc error; // std::errc{} for none
};

// The source /a/x.txt holds "xx" at time 100, and each target holds "old". update_existing copies
// only onto an older target: 50 copies, while 100 and 150 do not.
TEST_F(MemoryVfsTest, CopyFileOntoAnExistingFile) {
    const std::vector<CopyCase> cases = {
        {"none", copy_options::none, 0, false, std::errc::file_exists},
        {"overwrite", copy_options::overwrite_existing, 0, true, std::errc{}},
        {"skip", copy_options::skip_existing, 0, false, std::errc{}},
        {"update older", copy_options::update_existing, 50, true, std::errc{}},
        {"update same", copy_options::update_existing, 100, false, std::errc{}},
        {"update newer", copy_options::update_existing, 150, false, std::errc{}},
        {"overwrite wins", copy_options::overwrite_existing | copy_options::skip_existing, 0, true,
         std::errc{}},
    };
    std::error_code code;
    fs.last_write_time("/a/x.txt", 100, code);
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is rewritten in each case, because a successful copy in the case before
        // replaced its content.
        Put(fs, "/target", "old");
        fs.last_write_time("/target", c.targetTime, code);
        code = kStale;
        EXPECT_EQ(fs.copy_file("/a/x.txt", "/target", c.options, code), c.copied);
        // A cleared std::error_code has value 0 in system_category, while
        // make_error_code(std::errc{}) is in generic_category and would compare unequal, so the
        // expected code for no error is built by hand.
        EXPECT_EQ(code, std::make_error_code(c.error).value() == 0
                            ? std::error_code(0, std::system_category())
                            : std::make_error_code(c.error));
        EXPECT_EQ(Get(fs, "/target"), c.copied ? "xx" : "old");
        EXPECT_EQ(fs.file_size("/target", code), c.copied ? 2u : 3u);
        // A copy takes the source's time (100); a skipped copy leaves the target's own time.
        EXPECT_EQ(fs.last_write_time("/target", code), c.copied ? 100 : c.targetTime);
    }
}

TEST_F(MemoryVfsTest, CopyFileFailures) {
    struct Failure {
        const char* from;
        const char* to;
        std::errc error;
    };
    // A missing source, or one below a file, gives no_such_file_or_directory. A folder as source
    // or target gives is_a_directory. A target parent that is missing or is a file gives the
    // matching error.
    const std::vector<Failure> failures = {
        {"/missing", "/new", std::errc::no_such_file_or_directory},
        {"/f.txt/below", "/new", std::errc::no_such_file_or_directory},
        {"/a", "/new", std::errc::is_a_directory},
        {"/f.txt", "/a", std::errc::is_a_directory},
        // The parent of the target is missing, or is a file.
        {"/f.txt", "/missing/new", std::errc::no_such_file_or_directory},
        {"/f.txt", "/a/x.txt/new", std::errc::not_a_directory},
    };
    for (const Failure& f : failures) {
        std::error_code code;
        EXPECT_FALSE(fs.copy_file(f.from, f.to, copy_options::overwrite_existing, code))
            << f.from << " -> " << f.to;
        EXPECT_EQ(code, f.error) << f.from << " -> " << f.to;
    }
    // No failed copy created a target or a parent folder, and the source is unchanged.
    EXPECT_EQ(TypeOf(fs, "/new"), file_type::not_found);
    EXPECT_EQ(TypeOf(fs, "/missing"), file_type::not_found);
    EXPECT_EQ(Get(fs, "/a/x.txt"), "xx");

    std::error_code code;
    fs.last_write_time("/f.txt", 777, code);
    // copy_options::none succeeds when the target does not yet exist.
    EXPECT_TRUE(fs.copy_file("/f.txt", "/a/copy", copy_options::none, code));
    EXPECT_FALSE(code);
    EXPECT_EQ(Get(fs, "/a/copy"), "f");
    EXPECT_EQ(fs.last_write_time("/a/copy", code), 777) << "the copy keeps the time";
}

TEST_F(MemoryVfsTest, RemoveAndRemoveAll) {
    std::error_code code = kStale;
    // Removing a missing path is an error, unlike remove_all below.
    EXPECT_FALSE(fs.remove("/missing", code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory) << "not a quiet false";
    EXPECT_FALSE(fs.remove("/a", code));
    EXPECT_EQ(code, std::errc::directory_not_empty);
    EXPECT_TRUE(fs.remove("/a/sub/y.txt", code));
    EXPECT_FALSE(code);
    EXPECT_TRUE(fs.remove("/a/sub", code));
    EXPECT_EQ(TypeOf(fs, "/a/sub"), file_type::not_found);
    // ".." names no entry of a folder.
    EXPECT_FALSE(fs.remove("/a/..", code));
    EXPECT_EQ(code, std::errc::invalid_argument);
    EXPECT_EQ(TypeOf(fs, "/a"), file_type::directory);

    code = kStale;
    // remove_all on a missing path returns 0 and clears the code; on a single file it returns 1.
    EXPECT_EQ(fs.remove_all("/missing", code), 0u);
    EXPECT_FALSE(code);
    EXPECT_EQ(fs.remove_all("/f.txt", code), 1u);
    EXPECT_FALSE(code);

    // Two files and one empty sub-folder, plus the folder itself.
    ASSERT_TRUE(fs.create_directories("/t/empty", code));
    Put(fs, "/t/1", "1");
    Put(fs, "/t/2", "2");
    // The 4 are /t, /t/empty, /t/1 and /t/2.
    EXPECT_EQ(fs.remove_all("/t", code), 4u);
    EXPECT_FALSE(code);
    EXPECT_EQ(TypeOf(fs, "/t"), file_type::not_found);
}

TEST_F(MemoryVfsTest, RenameFolders) {
    std::error_code code;
    ASSERT_TRUE(fs.create_directory("/empty", code));
    struct Failure {
        const char* from;
        const char* to;
        std::errc error;
    };
    // A folder never replaces an existing target, not even itself or an empty folder. Moves into
    // its own subtree, including one through "..", and renaming "/" or a path ending in "..", give
    // invalid_argument.
    const std::vector<Failure> failures = {
        {"/a", "/empty", std::errc::directory_not_empty}, // even an empty folder
        {"/a", "/a", std::errc::directory_not_empty},
        {"/a", "/f.txt", std::errc::not_a_directory},
        {"/a", "/missing/b", std::errc::no_such_file_or_directory},
        {"/a", "/f.txt/b", std::errc::not_a_directory},
        // Into its own subtree.
        {"/a", "/a/moved", std::errc::invalid_argument},
        {"/a", "/a/sub/../moved", std::errc::invalid_argument},
        {"/", "/x", std::errc::invalid_argument},
        {"/missing", "/b", std::errc::no_such_file_or_directory},
        {"/a/sub/..", "/b", std::errc::invalid_argument},
    };
    for (const Failure& f : failures) {
        code = kStale;
        fs.rename(f.from, f.to, code);
        EXPECT_EQ(code, f.error) << f.from << " -> " << f.to;
    }
    // After all the failures the tree is unchanged.
    EXPECT_EQ(Get(fs, "/a/sub/y.txt"), "yyy") << "nothing changed";
    // root() still has only its single child "/", so no failed rename left anything at the top.
    EXPECT_EQ(fs.root()->mChildren.size(), 1u);

    fs.last_write_time("/a", 42, code);
    // /empty/b does not exist and its parent does, so the move succeeds.
    fs.rename("/a", "/empty/b", code);
    EXPECT_FALSE(code);
    EXPECT_EQ(TypeOf(fs, "/a"), file_type::not_found);
    EXPECT_EQ(Get(fs, "/empty/b/sub/y.txt"), "yyy") << "the subtree moves along";
    EXPECT_EQ(fs.last_write_time("/empty/b", code), 42) << "the time does not change";
}

TEST_F(MemoryVfsTest, RenameFiles) {
    std::error_code code = kStale;
    fs.rename("/a/x.txt", "/f.txt", code);
    EXPECT_FALSE(code);
    EXPECT_EQ(Get(fs, "/f.txt"), "xx") << "a file replaces a file";
    EXPECT_EQ(TypeOf(fs, "/a/x.txt"), file_type::not_found);

    fs.rename("/f.txt", "/a/sub/renamed", code);
    EXPECT_FALSE(code);
    EXPECT_EQ(Get(fs, "/a/sub/renamed"), "xx");
    // Renaming a file onto its own path, spelled with "./", succeeds and changes nothing.
    fs.rename("/a/sub/renamed", "/a/sub/./renamed", code);
    EXPECT_FALSE(code) << "onto itself";
    EXPECT_EQ(Get(fs, "/a/sub/renamed"), "xx");

    struct Failure {
        const char* to;
        std::errc error;
    };
    // A file onto a folder gives not_supported; a missing parent or a file as parent give their
    // usual errors, and the file stays where it is.
    for (const Failure& f :
         std::vector<Failure>{{"/a", std::errc::not_supported},
                              {"/missing/x", std::errc::no_such_file_or_directory},
                              {"/a/sub/y.txt/x", std::errc::not_a_directory}}) {
        code = kStale;
        fs.rename("/a/sub/renamed", f.to, code);
        EXPECT_EQ(code, f.error) << f.to;
    }
    EXPECT_EQ(Get(fs, "/a/sub/renamed"), "xx");
}

// The trash is /.trash; a name already there gets "-1", "-2" and so on. Each round writes the
// expected trash path as the content, so Get shows which move landed where.
TEST_F(MemoryVfsTest, MoveToTrashNumbersClashes) {
    std::error_code code;
    for (const char* expected : {"/.trash/x.txt", "/.trash/x.txt-1", "/.trash/x.txt-2"}) {
        Put(fs, "/a/x.txt", expected);
        code = kStale;
        EXPECT_TRUE(fs.move_to_trash("/a/x.txt", code));
        EXPECT_FALSE(code);
        EXPECT_EQ(Get(fs, expected), expected);
    }
    EXPECT_EQ(TypeOf(fs, "/a/x.txt"), file_type::not_found);
    EXPECT_EQ(fs.trash_path(code), path("/.trash"));
    // /.trash counts as hidden because its name starts with a dot.
    EXPECT_TRUE(fs.is_hidden("/.trash", code));

    EXPECT_TRUE(fs.move_to_trash("/a/sub", code)) << "folders too";
    EXPECT_EQ(Get(fs, "/.trash/sub/y.txt"), "yyy");

    EXPECT_FALSE(fs.move_to_trash("/missing", code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    // Moving the trash into itself gives invalid_argument.
    EXPECT_FALSE(fs.move_to_trash("/.trash", code)) << "the trash into itself";
    EXPECT_EQ(code, std::errc::invalid_argument);
}

TEST_F(MemoryVfsTest, MoveToTrashGivesUpAfterThirtyThreeNames) {
    std::error_code code;
    // Rounds 0 to 32 make 33 moves, filling f.txt and f.txt-1 up to f.txt-32.
    for (int i = 0; i <= 32; ++i) {
        Put(fs, "/f.txt", "f");
        ASSERT_TRUE(fs.move_to_trash("/f.txt", code)) << i;
    }
    EXPECT_EQ(TypeOf(fs, "/.trash/f.txt-32"), file_type::regular);
    Put(fs, "/f.txt", "last");
    // The 34th move finds no free name; it fails with operation_would_block and the file stays
    // where it is.
    EXPECT_FALSE(fs.move_to_trash("/f.txt", code));
    EXPECT_EQ(code, std::errc::operation_would_block);
    EXPECT_EQ(Get(fs, "/f.txt"), "last");

    // A file where the trash folder belongs makes every move fail.
    MemoryFilesystem other;
    // A regular file at /.trash blocks every move; the test checks only that some code is set and
    // that /g stays.
    Put(other, "/.trash", "in the way");
    Put(other, "/g", "g");
    EXPECT_FALSE(other.move_to_trash("/g", code));
    EXPECT_TRUE(code);
    EXPECT_EQ(Get(other, "/g"), "g");
}

TEST_F(MemoryVfsTest, ResizeFile) {
    std::error_code code;
    fs.last_write_time("/a/x.txt", 0, code);
    code = kStale;
    // Resizing to the current size (2) leaves even the time alone.
    fs.resize_file("/a/x.txt", 2, code);
    EXPECT_FALSE(code);
    EXPECT_EQ(fs.last_write_time("/a/x.txt", code), 0) << "same size: nothing changes";
    // Growing pads with NUL bytes and updates the time; shrinking cuts the content.
    fs.resize_file("/a/x.txt", 5, code);
    EXPECT_FALSE(code);
    EXPECT_EQ(Get(fs, "/a/x.txt"), std::string("xx\0\0\0", 5));
    EXPECT_EQ(fs.file_size("/a/x.txt", code), 5u);
    EXPECT_GT(fs.last_write_time("/a/x.txt", code), 0);
    fs.resize_file("/a/x.txt", 1, code);
    EXPECT_EQ(Get(fs, "/a/x.txt"), "x");

    // A folder gives not_supported; a missing path gives no_such_file_or_directory.
    fs.resize_file("/a", 1, code);
    EXPECT_EQ(code, std::errc::not_supported);
    fs.resize_file("/missing", 1, code);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
}

TEST_F(MemoryVfsTest, HiddenNamesAndFlags) {
    std::error_code code = kStale;
    Put(fs, "/a/.profile", "");
    EXPECT_TRUE(fs.is_hidden("/a/.profile", code)) << "by its name, without a flag";
    EXPECT_FALSE(code);
    EXPECT_FALSE(fs.hidden_attribute("/a/.profile", code));

    EXPECT_FALSE(fs.is_hidden("/a/x.txt", code));
    // set_hidden sets a flag that both is_hidden and hidden_attribute report; hidden_attribute
    // ignores the leading-dot rule.
    EXPECT_TRUE(fs.set_hidden("/a/x.txt", true, code));
    EXPECT_FALSE(code);
    EXPECT_TRUE(fs.is_hidden("/a/x.txt", code));
    EXPECT_TRUE(fs.hidden_attribute("/a/x.txt", code));
    EXPECT_TRUE(fs.set_hidden("/a/x.txt", false, code));
    EXPECT_FALSE(fs.is_hidden("/a/x.txt", code));

    // Each of the three calls fails on a missing path with no_such_file_or_directory.
    EXPECT_FALSE(fs.set_hidden("/missing", true, code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs.hidden_attribute("/missing", code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs.is_hidden("/missing", code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
}

TEST(MemoryVfsDumpTest, WritesTheTreeBetweenRules) {
    MemoryFilesystem fs;
    std::error_code code;
    fs.create_directories("/d", code);
    Put(fs, "/d/f", "abc");
    // 25 seconds plus 9 ticks is dumped as 25, so the part below a second is dropped.
    fs.last_write_time("/d/f", 25 * kfs::kTicksPerSecond + 9, code);
    std::ostringstream out;
    fs.dump(out);
    const std::string rule(65, '-');
    // A line of 65 dashes, the tree indented two spaces per level with a '/' after each folder,
    // each file shown as [seconds, size followed by "by"], then the dashes again.
    EXPECT_EQ(out.str(), rule + "\n/\n  d/\n    f [25, 3by]\n" + rule + "\n");
}

// Open modes of the file implementation: what a missing or existing file holds afterwards.
struct OpenCase {
    const char* name;
    std::ios_base::openmode mode;
    bool existing;
    std::errc error;      // std::errc{} for none
    const char* readBack; // the stream's text right after opening
    const char* write;
    const char* stored; // the node's content after close
};

TEST(MemoryVfsFileTest, OpenModes) {
    using std::ios_base;
    // Output without trunc still replaces old content. in | out on an existing file overwrites
    // from the start, so "N" over "old" gives "Nld". Any app mode adds at the end and creates a
    // missing file. trunc with in alone, or with app, gives io_error and leaves the file as it
    // was.
    const std::vector<OpenCase> cases = {
        {"read", ios_base::in, true, std::errc{}, "old", "", "old"},
        {"read missing", ios_base::in, false, std::errc::no_such_file_or_directory, "", "",
         nullptr},
        {"write", ios_base::out, true, std::errc{}, "", "new", "new"},
        {"write missing", ios_base::out, false, std::errc{}, "", "new", "new"},
        {"write trunc", ios_base::out | ios_base::trunc, true, std::errc{}, "", "n", "n"},
        {"append", ios_base::app, true, std::errc{}, "", "+", "old+"},
        {"append missing", ios_base::out | ios_base::app, false, std::errc{}, "", "+", "+"},
        {"read append missing", ios_base::in | ios_base::app, false, std::errc{}, "", "+", "+"},
        {"read write", ios_base::in | ios_base::out, true, std::errc{}, "old", "N", "Nld"},
        {"read write missing", ios_base::in | ios_base::out, false,
         std::errc::no_such_file_or_directory, "", "", nullptr},
        {"read write trunc", ios_base::in | ios_base::out | ios_base::trunc, true, std::errc{}, "",
         "n", "n"},
        {"read trunc", ios_base::in | ios_base::trunc, true, std::errc::io_error, "", "", "old"},
        {"append trunc", ios_base::out | ios_base::app | ios_base::trunc, true, std::errc::io_error,
         "", "", "old"},
    };
    // Each case uses a new filesystem, so no case sees another's file.
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFilesystem fs;
        if (c.existing) {
            Put(fs, "/file", "old");
        }
        auto impl = fs.make_file_impl();
        std::error_code code = kStale;
        std::iostream& stream = impl->open("/file", c.mode, code);
        // On a failed open nothing is written, and the implementation must not report itself open.
        if (c.error != std::errc{}) {
            EXPECT_EQ(code, c.error);
            EXPECT_FALSE(impl->isOpen());
        } else {
            EXPECT_FALSE(code);
            ASSERT_TRUE(impl->isOpen());
            std::ostringstream text;
            if ((c.mode & ios_base::in) != 0) {
                text << stream.rdbuf();
                // Reading to the end sets the stream's eof and fail bits; they are cleared before
                // seekp, or the next write would do nothing.
                stream.clear();
                stream.seekp(0);
            }
            EXPECT_EQ(text.str(), c.readBack);
            stream << c.write;
            impl->close(code);
            EXPECT_FALSE(code);
            EXPECT_FALSE(impl->isOpen());
        }
        // A null stored means no node may exist after the case.
        EXPECT_EQ(Get(fs, "/file"), c.stored ? c.stored : "<missing>");
    }
}

// A file opened for output is created at once, empty and with time 0; its size and time change
// only on close.
TEST(MemoryVfsFileTest, SizesAndTimesChangeOnCloseOfAWrite) {
    MemoryFilesystem fs;
    auto impl = fs.make_file_impl();
    std::error_code code;
    // The "//<any" prefix is dropped, so the file lands at /new although nothing is mounted under
    // that name.
    impl->open("//<any/new", std::ios_base::out, code) << "12345";
    ASSERT_FALSE(code) << "the full virtual path is reduced";
    EXPECT_EQ(fs.file_size("/new", code), 0u) << "created empty";
    EXPECT_EQ(fs.last_write_time("/new", code), 0) << "created with time 0";
    impl->close(code);
    EXPECT_EQ(fs.file_size("/new", code), 5u);
    const kfs::file_time_type written = fs.last_write_time("/new", code);
    EXPECT_GT(written, 0);

    fs.last_write_time("/new", 7, code);
    // Opening for input and closing again leaves the time set above.
    impl->open("/new", std::ios_base::in, code);
    impl->close(code);
    EXPECT_FALSE(code);
    EXPECT_EQ(fs.last_write_time("/new", code), 7) << "reading leaves the time";

    code.clear();
    // A close with no file open gives bad_file_descriptor.
    impl->close(code);
    EXPECT_EQ(code, std::errc::bad_file_descriptor);
}

// Opening a folder fails in either mode; a missing parent or a file as parent fail with their own
// errors. No open leaves the implementation open or creates /missing.
TEST(MemoryVfsFileTest, OpenFailures) {
    MemoryFilesystem fs;
    std::error_code code;
    fs.create_directories("/d", code);
    Put(fs, "/d/f", "x");
    auto impl = fs.make_file_impl();
    impl->open("/d", std::ios_base::in, code);
    EXPECT_EQ(code, std::errc::is_a_directory);
    impl->open("/d", std::ios_base::out, code);
    EXPECT_EQ(code, std::errc::is_a_directory);
    impl->open("/missing/f", std::ios_base::out, code);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    impl->open("/d/f/g", std::ios_base::out, code);
    EXPECT_EQ(code, std::errc::not_a_directory);
    EXPECT_FALSE(impl->isOpen());
    EXPECT_EQ(TypeOf(fs, "/missing"), file_type::not_found);
}

TEST(MemoryVfsFileTest, AFileRemovedWhileOpenIsWrittenToItsDetachedNode) {
    MemoryFilesystem fs;
    Put(fs, "/f", "old");
    auto impl = fs.make_file_impl();
    std::error_code code;
    impl->open("/f", std::ios_base::out, code) << "new";
    // The 2 removed are "/" and /f, while the stream is still open.
    EXPECT_EQ(fs.remove_all("/", code), 2u) << "\"/\" and /f";
    // Closing writes to the node that was removed from the tree and reports no error; the tree
    // stays empty.
    impl->close(code);
    EXPECT_FALSE(code);
    EXPECT_EQ(TypeOf(fs, "/f"), file_type::not_found);
    EXPECT_EQ(TypeOf(fs, "/"), file_type::not_found);
    // Even the "/" entry can be made again.
    EXPECT_TRUE(fs.create_directory("/", code));
    EXPECT_EQ(TypeOf(fs, "/"), file_type::directory);
}

TEST(MemoryVfsFileTest, AnOpenFileOutlivesItsFilesystem) {
    auto fs = std::make_unique<MemoryFilesystem>();
    auto impl = fs->make_file_impl();
    std::error_code code;
    impl->open("/f", std::ios_base::out, code) << "data";
    // The filesystem is destroyed while the file is open; the later close still succeeds.
    fs.reset();
    impl->close(code);
    EXPECT_FALSE(code);
}

TEST(MemoryVfsFileTest, OpeningAnOpenFileIsAnAssertionFailure) {
    // A second open without a close aborts; EXPECT_EXIT runs the block in a child process and
    // expects SIGABRT.
    EXPECT_EXIT(
        {
            MemoryFilesystem fs;
            auto impl = fs.make_file_impl();
            std::error_code code;
            impl->open("/f", std::ios_base::out, code);
            impl->open("/f", std::ios_base::out, code);
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST_F(MemoryVfsTest, DirectoryWalk) {
    std::error_code code = kStale;
    EXPECT_TRUE(fs.set_hidden("/a/sub", true, code));
    Put(fs, "/a/.dot", "");
    // The walk takes the full virtual path, drops the "//<m" prefix to find /a, and gives entries
    // under that same prefix.
    auto it = fs.make_dir_iter_impl("//<m/a", code);
    ASSERT_TRUE(it);
    EXPECT_FALSE(code);
    EXPECT_FALSE(it->at_end());

    std::map<std::string, std::pair<file_type, bool>> seen;
    for (; !it->at_end(); it->increment(code)) {
        EXPECT_FALSE(code);
        kfs::directory_entry& entry = it->dereference();
        // Calling dereference again at the same position returns the same entry object.
        EXPECT_EQ(&entry, &it->dereference()) << "made once per position";
        seen[entry.path().string()] = {entry.status(code).type(), entry.is_hidden()};
        EXPECT_EQ(entry.symlink_status(code).permissions(), kfs::perms::unknown);
    }
    // sub is hidden by its flag and .dot by its name; x.txt is neither.
    const std::map<std::string, std::pair<file_type, bool>> expected = {
        {"//<m/a/x.txt", {file_type::regular, false}},
        {"//<m/a/sub", {file_type::directory, true}},
        {"//<m/a/.dot", {file_type::regular, true}},
    };
    EXPECT_EQ(seen, expected);
    // Calling increment at the end leaves the walk at its end.
    it->increment(code);
    EXPECT_TRUE(it->at_end()) << "incrementing at the end does nothing";

    // Not a folder, or missing.
    code.clear();
    // A file or a missing path gives a null iterator and the matching error.
    EXPECT_FALSE(fs.make_dir_iter_impl("//<m/f.txt", code));
    EXPECT_EQ(code, std::errc::not_a_directory);
    EXPECT_FALSE(fs.make_dir_iter_impl("//<m/missing", code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);

    // An empty folder is at its end at once.
    fs.create_directory("/empty", code);
    auto empty = fs.make_dir_iter_impl("//<m/empty", code);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->at_end());
}

TEST_F(MemoryVfsTest, DirectoryWalkClonesAndEquality) {
    std::error_code code;
    auto it = fs.make_dir_iter_impl("/a", code);
    ASSERT_TRUE(it);
    // Two new walks over the same folder compare equal.
    auto other = fs.make_dir_iter_impl("/a", code);
    EXPECT_TRUE(it->equal(*other));
    const std::string first = it->dereference().path().string();
    // The clone starts at the same position but moves on its own; once advanced by the same
    // amount, the two are equal again.
    auto copy = it->clone();
    it->increment(code);
    EXPECT_FALSE(it->equal(*copy)) << "a clone has its own position";
    EXPECT_EQ(copy->dereference().path().string(), first);
    copy->increment(code);
    EXPECT_TRUE(it->equal(*copy));
    auto elsewhere = fs.make_dir_iter_impl("/a/sub", code);
    EXPECT_FALSE(elsewhere->equal(*other)) << "another folder";
}

TEST_F(MemoryVfsTest, ChangingAFolderDuringItsWalkIsHarmless) {
    std::error_code code;
    auto it = fs.make_dir_iter_impl("/a", code);
    ASSERT_TRUE(it);
    std::set<std::string> names;
    int made = 0;
    // Each step removes the current entry (2 for sub with its file, 1 for x.txt) and adds 50 new
    // files. The walk still gives exactly the two entries that existed when it was made.
    for (; !it->at_end(); it->increment(code)) {
        const path p = it->dereference().path();
        names.insert(p.string());
        EXPECT_EQ(fs.remove_all(p, code), p.filename().string() == "sub" ? 2u : 1u);
        // Enough new entries to make the folder's table grow.
        for (int i = 0; i < 50; ++i) {
            Put(fs, "/a/new" + std::to_string(made++), "n");
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"/a/x.txt", "/a/sub"}));
}

// The same operations of the library on a real temporary folder and on a mounted memory
// filesystem, where the two are meant to agree.
class SameAsRealTest : public testing::TestWithParam<const char*> {
protected:
    // For the memory backend, the registry owns the filesystem once mounted; memory_ keeps a raw
    // pointer to it for direct calls, and base_ is built from kRoot and /work. For the real
    // backend, base_ is the temporary folder.
    void SetUp() override {
        if (memory()) {
            auto fs = std::make_unique<MemoryFilesystem>();
            memory_ = fs.get();
            ASSERT_TRUE(kfs::VirtualFilesystemRegistry::instance().mount(kRoot, std::move(fs)));
            std::error_code code;
            ASSERT_TRUE(memory_->create_directories("/work", code));
            base_ = kRoot / path("/work");
        } else {
            base_ = dir_.path();
        }
    }
    // Unmounting after every test means each test on the memory backend starts with a new, empty
    // mount.
    void TearDown() override {
        if (memory()) {
            kfs::VirtualFilesystemRegistry::instance().unmount(kRoot);
        }
    }

    // The parameter "Memory" selects the mounted backend; any other value uses the real folder.
    bool memory() const { return std::string(GetParam()) == "Memory"; }
    path at(const std::string& relative) const { return base_ / path(relative); }
    // Relative path in generic form, so names compare the same on both backends.
    std::string name(const path& p) const { return kfs::relative(p, base_).generic_string(); }

    // Writes through kfs::File, so the backend that owns the path does the work; binary mode keeps
    // "\r\n" and NUL bytes unchanged.
    path write(const std::string& relative, const std::string& content) {
        const path p = at(relative);
        kfs::File file(p);
        std::error_code code;
        file.open(std::ios_base::out | std::ios_base::binary, code) << content;
        EXPECT_FALSE(code) << p.string();
        file.close(code);
        EXPECT_FALSE(code) << p.string();
        return p;
    }
    // On the memory backend, create_directories is called on memory_ directly, so the mount prefix
    // is first removed with reduce_virtual_path.
    path folder(const std::string& relative) {
        if (!memory()) {
            return dir_.folder(relative);
        }
        std::error_code code;
        EXPECT_TRUE(memory_->create_directories(kfs::reduce_virtual_path(at(relative)), code));
        return at(relative);
    }
    // A failure comes back as "<message>", so it shows up in a string comparison instead of being
    // lost.
    std::string read(const std::string& relative) {
        std::error_code code;
        std::string out;
        kfs::read_file(kfs::File(at(relative)), code, out);
        return code ? "<" + code.message() + ">" : out;
    }
    file_type type(const std::string& relative) { return kfs::status(at(relative)).type(); }

    // Mount name for the memory backend; it exists only between SetUp and TearDown.
    static inline const path kRoot{"//<memvfs-same"};
    fs_test::TempDir dir_;
    MemoryFilesystem* memory_ = nullptr;
    path base_;
};

TEST_P(SameAsRealTest, Queries) {
    const path file = write("f.txt", "12345");
    const path sub = folder("sub");
    std::error_code code;
    EXPECT_EQ(kfs::status(file, code).type(), file_type::regular);
    EXPECT_FALSE(code);
    EXPECT_EQ(kfs::status(sub, code).type(), file_type::directory);
    EXPECT_FALSE(code);
    EXPECT_EQ(kfs::symlink_status(file, code).type(), file_type::regular);
    // A missing path is not_found (the real filesystem also sets the code).
    EXPECT_EQ(kfs::status(at("missing"), code).type(), file_type::not_found);
    EXPECT_EQ(kfs::status(at("f.txt/below"), code).type(), file_type::not_found);
    // The overload without an error code does not throw for a missing path; it reports not_found.
    EXPECT_NO_THROW(kfs::status(at("missing")));
    EXPECT_TRUE(kfs::exists(file));
    EXPECT_TRUE(kfs::is_directory(sub));
    EXPECT_TRUE(kfs::is_regular_file(file));
    EXPECT_FALSE(kfs::exists(at("missing")));

    EXPECT_EQ(kfs::file_size(file, code), 5u);
    EXPECT_FALSE(code);
    EXPECT_EQ(kfs::hard_link_count(file, code), 1u);
    EXPECT_FALSE(code);
    // The throwing overloads raise filesystem_error for a missing path.
    EXPECT_THROW(kfs::hard_link_count(at("missing")), kfs::filesystem_error);
    EXPECT_THROW(kfs::last_write_time(at("missing")), kfs::filesystem_error);

    // The tick value is written and read back unchanged on both backends.
    kfs::last_write_time(file, 1'600'000'000 * kfs::kTicksPerSecond, code);
    EXPECT_FALSE(code);
    EXPECT_EQ(kfs::last_write_time(file), 1'600'000'000 * kfs::kTicksPerSecond);

    const path other = write("g.txt", "");
    EXPECT_TRUE(kfs::equivalent(file, at("sub/../f.txt"), code));
    EXPECT_FALSE(code);
    EXPECT_FALSE(kfs::equivalent(file, other, code));
    EXPECT_FALSE(code);
}

TEST_P(SameAsRealTest, Files) {
    std::error_code code;
    // The length 8 must be given, because the string holds a NUL that would otherwise end it; the
    // NUL, CR and LF must all survive the round trip.
    write("f.txt", std::string("bytes\0\r\n", 8));
    EXPECT_EQ(read("f.txt"), std::string("bytes\0\r\n", 8));
    EXPECT_EQ(kfs::read_file(at("f.txt")), std::string("bytes\0\r\n", 8));

    // create on an existing file truncates it; on a missing file it makes an empty one.
    kfs::create(kfs::File(at("f.txt")), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(read("f.txt"), "") << "create truncates";
    kfs::create(kfs::File(at("new")), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(type("new"), file_type::regular);

    // Appending and updating in place.
    write("t", "abc");
    kfs::File file(at("t"));
    // out | app adds to the end; in | out then overwrites from the start without truncating.
    file.open(std::ios_base::out | std::ios_base::app, code) << "de";
    file.close(code);
    EXPECT_EQ(read("t"), "abcde");
    file.open(std::ios_base::in | std::ios_base::out, code) << "X";
    file.close(code);
    EXPECT_EQ(read("t"), "Xbcde");

    // A failed read_file leaves out untouched.
    std::string out = "stale";
    kfs::read_file(kfs::File(at("missing")), code, out);
    EXPECT_TRUE(code);
    EXPECT_EQ(out, "stale") << "nothing read";
    try {
        kfs::read_file(at("missing"));
        ADD_FAILURE() << "no exception";
    } catch (const kfs::filesystem_error& error) {
        // The throwing read_file reports a missing file with this message prefix on both backends.
        EXPECT_THAT(error.what(), testing::StartsWith("Failed opening/closing file"));
    }
    folder("sub");
    kfs::read_file(kfs::File(at("sub")), code, out);
    EXPECT_TRUE(code) << "a folder is no file";
    kfs::create(kfs::File(at("f.txt/x")), code);
    EXPECT_TRUE(code) << "below a file";
    kfs::create(kfs::File(at("missing/x")), code);
    EXPECT_TRUE(code) << "in a missing folder";
    EXPECT_EQ(type("missing"), file_type::not_found);
}

TEST_P(SameAsRealTest, DirectoryIteration) {
    write("a.txt", "a");
    write("b.txt", "bb");
    folder("A/D");
    write("A/c.txt", "c");
    folder("E");

    std::error_code code;
    std::map<std::string, file_type> listed;
    // The loop tests only ==, against a default-built end iterator; an entry's cached file_size
    // must match a fresh query.
    for (kfs::directory_iterator it(base_, code), end; !(it == end); it.increment(code)) {
        ASSERT_FALSE(code);
        listed[name(it->path())] = it->status(code).type();
        if (listed[name(it->path())] == file_type::regular) {
            EXPECT_EQ(it->file_size(), kfs::file_size(it->path()));
        }
    }
    EXPECT_EQ(listed, (std::map<std::string, file_type>{{"a.txt", file_type::regular},
                                                        {"b.txt", file_type::regular},
                                                        {"A", file_type::directory},
                                                        {"E", file_type::directory}}));

    // Each folder lists its files first, then each sub-folder followed by its contents.
    std::vector<std::string> walk;
    // The tree holds 6 entries: a.txt, b.txt, A, A/c.txt, A/D and E. The test needs the two top
    // files first, A followed directly by its file and then its folder, and E somewhere after
    // them.
    kfs::recursive_directory_iterator it(base_, code), end;
    for (; !(it == end); it.increment(code)) {
        ASSERT_FALSE(code);
        walk.push_back(name(it->path()));
    }
    ASSERT_EQ(walk.size(), 6u);
    EXPECT_EQ(std::set<std::string>(walk.begin(), walk.begin() + 2),
              (std::set<std::string>{"a.txt", "b.txt"}));
    const auto folderA = std::find(walk.begin(), walk.end(), "A");
    ASSERT_NE(folderA, walk.end());
    ASSERT_LE(folderA + 3, walk.end());
    EXPECT_EQ(std::vector<std::string>(folderA, folderA + 3),
              (std::vector<std::string>{"A", "A/c.txt", "A/D"}));
    EXPECT_NE(std::find(walk.begin() + 2, walk.end(), "E"), walk.end());

    // An empty folder ends at once; a missing folder and a file fail.
    kfs::directory_iterator empty(at("E"), code);
    EXPECT_FALSE(code);
    // An empty folder gives an iterator equal to end at once; a missing folder or a file sets the
    // error and also gives end.
    EXPECT_TRUE(empty == kfs::directory_iterator());
    kfs::directory_iterator missing(at("missing"), code);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(missing == kfs::directory_iterator());
    kfs::directory_iterator file(at("a.txt"), code);
    EXPECT_EQ(code, std::errc::not_a_directory);
    EXPECT_TRUE(file == kfs::directory_iterator());
}

TEST_P(SameAsRealTest, CreatingFolders) {
    write("f.txt", "f");
    std::error_code code = kStale;
    EXPECT_TRUE(kfs::create_directory(at("d"), code));
    EXPECT_FALSE(code);
    EXPECT_EQ(type("d"), file_type::directory);
    // An existing folder returns false without an error.
    EXPECT_FALSE(kfs::create_directory(at("d"), code)) << "an existing folder is no error";
    EXPECT_FALSE(code);
    EXPECT_FALSE(kfs::create_directory(at("f.txt"), code));
    EXPECT_EQ(code, std::errc::file_exists);
    EXPECT_FALSE(kfs::create_directory(at("f.txt/d"), code));
    EXPECT_EQ(code, std::errc::not_a_directory);

    EXPECT_TRUE(kfs::create_directories(at("x/y/z"), code));
    EXPECT_FALSE(code);
    EXPECT_EQ(type("x/y/z"), file_type::directory);
    // create_directories fails below a file and leaves the file as it was.
    EXPECT_FALSE(kfs::create_directories(at("f.txt/y/z"), code));
    EXPECT_TRUE(code);
    EXPECT_EQ(type("f.txt"), file_type::regular);
}

TEST_P(SameAsRealTest, CopyingFiles) {
    write("f.txt", "source");
    write("old", "old");
    std::error_code code = kStale;
    EXPECT_TRUE(kfs::copy_file(at("f.txt"), at("copy"), copy_options::none, code));
    EXPECT_FALSE(code);
    EXPECT_EQ(read("copy"), "source");

    // none refuses an existing target with file_exists and leaves it unchanged; overwrite_existing
    // replaces it.
    EXPECT_FALSE(kfs::copy_file(at("f.txt"), at("old"), copy_options::none, code));
    EXPECT_EQ(code, std::errc::file_exists);
    EXPECT_EQ(read("old"), "old");
    EXPECT_TRUE(kfs::copy_file(at("f.txt"), at("old"), copy_options::overwrite_existing, code));
    EXPECT_FALSE(code);
    EXPECT_EQ(read("old"), "source");

    struct Failure {
        const char* from;
        const char* to;
        std::errc error;
    };
    for (const Failure& f : std::vector<Failure>{
             {"missing", "new", std::errc::no_such_file_or_directory},
             {"f.txt", "missing/new", std::errc::no_such_file_or_directory},
             {"f.txt", "old/new", std::errc::not_a_directory},
         }) {
        code = kStale;
        EXPECT_FALSE(kfs::copy_file(at(f.from), at(f.to), copy_options::none, code))
            << f.from << " -> " << f.to;
        EXPECT_EQ(code, f.error) << f.from << " -> " << f.to;
    }
    EXPECT_EQ(type("new"), file_type::not_found);
    EXPECT_EQ(type("missing"), file_type::not_found);

    // copy: onto a folder the file goes inside it; a missing source creates nothing.
    folder("into");
    // Copying a file onto a folder puts it inside, under its own name.
    kfs::copy(at("f.txt"), at("into"), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(read("into/f.txt"), "source");
    kfs::copy(at("missing"), at("nothing"), code);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    EXPECT_EQ(type("nothing"), file_type::not_found);
}

TEST_P(SameAsRealTest, CopyingFolders) {
    folder("src/sub");
    write("src/a", "a");
    write("src/sub/b", "b");
    std::error_code code;
    // Without recursive, only the folder's files are copied.
    kfs::copy(at("src"), at("flat"), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(read("flat/a"), "a");
    EXPECT_EQ(type("flat/sub"), file_type::not_found) << "sub-folders need recursive";

    kfs::copy(at("src"), at("deep"), copy_options::recursive, code);
    EXPECT_FALSE(code);
    EXPECT_EQ(read("deep/a"), "a");
    EXPECT_EQ(read("deep/sub/b"), "b");
}

TEST_P(SameAsRealTest, Renaming) {
    write("f.txt", "f");
    write("g.txt", "g");
    folder("d");
    write("d/inside", "i");
    folder("empty");
    std::error_code code = kStale;
    kfs::rename(at("f.txt"), at("h.txt"), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(read("h.txt"), "f");
    EXPECT_EQ(type("f.txt"), file_type::not_found);
    kfs::rename(at("h.txt"), at("g.txt"), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(read("g.txt"), "f") << "a file replaces a file";
    kfs::rename(at("d"), at("e"), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(read("e/inside"), "i");

    // A folder never replaces anything, not even an empty folder.
    kfs::rename(at("e"), at("empty"), code);
    // A folder rename onto an empty folder fails on both backends; only a set code is checked,
    // because the codes may differ.
    EXPECT_TRUE(code);
    EXPECT_EQ(read("e/inside"), "i");
    EXPECT_EQ(type("empty"), file_type::directory);

    struct Failure {
        const char* from;
        const char* to;
        std::errc error;
    };
    for (const Failure& f : std::vector<Failure>{
             {"e", "e/below", std::errc::invalid_argument},
             {"missing", "x", std::errc::no_such_file_or_directory},
             {"g.txt", "missing/x", std::errc::no_such_file_or_directory},
         }) {
        code = kStale;
        kfs::rename(at(f.from), at(f.to), code);
        EXPECT_EQ(code, f.error) << f.from << " -> " << f.to;
    }
    EXPECT_EQ(read("e/inside"), "i");
    EXPECT_EQ(read("g.txt"), "f");
}

TEST_P(SameAsRealTest, Removing) {
    write("f.txt", "f");
    folder("full");
    write("full/x", "x");
    folder("empty");
    std::error_code code = kStale;
    EXPECT_TRUE(kfs::remove(at("f.txt"), code));
    EXPECT_FALSE(code);
    EXPECT_TRUE(kfs::remove(at("empty"), code));
    EXPECT_FALSE(code);
    EXPECT_FALSE(kfs::remove(at("full"), code));
    EXPECT_EQ(code, std::errc::directory_not_empty);
    EXPECT_EQ(read("full/x"), "x");

    // Two files and an empty sub-folder, plus the folder itself.
    folder("tree");
    write("tree/1", "1");
    write("tree/2", "2");
    folder("tree/sub");
    // The 4 are tree, tree/1, tree/2 and tree/sub.
    EXPECT_EQ(kfs::remove_all(at("tree"), code), 4u);
    EXPECT_FALSE(code);
    EXPECT_EQ(type("tree"), file_type::not_found);
    code = kStale;
    EXPECT_EQ(kfs::remove_all(at("missing"), code), 0u);
    EXPECT_FALSE(code);
    // remove_all on a single file returns 1.
    EXPECT_EQ(kfs::remove_all(at("full/x"), code), 1u);
    EXPECT_FALSE(code);
}

TEST_P(SameAsRealTest, Touching) {
    std::error_code code;
    // touch creates a missing file with no content.
    kfs::touch(at("new"), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(read("new"), "");

    write("old", "keep");
    // touch on an existing file keeps the content and sets a time later than the one set here.
    kfs::last_write_time(at("old"), 1'000'000'000 * kfs::kTicksPerSecond, code);
    kfs::touch(at("old"), code);
    EXPECT_FALSE(code);
    EXPECT_EQ(read("old"), "keep");
    EXPECT_GT(kfs::last_write_time(at("old")), 1'000'000'000 * kfs::kTicksPerSecond);

    // A missing parent folder makes touch fail.
    kfs::touch(at("missing/new"), code);
    EXPECT_TRUE(code);
}

// Runs every SameAsRealTest once per backend; the name generator returns the parameter string, so
// each test name shows Real or Memory.
INSTANTIATE_TEST_SUITE_P(Backends, SameAsRealTest, testing::Values("Real", "Memory"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace
