/*
 * Tests the library's status and metadata queries against real entries created in a fresh
 * temporary folder: regular files, folders, symlinks (valid, dangling and looping), a FIFO and
 * /dev/null. Most queries are checked in both forms. The std::error_code form must clear the code
 * on success and set it on failure. The throwing form raises a filesystem_error whose text is
 * "name() failed: path: message". Many cases seed the code with io_error first, so a success that
 * left the code alone would show. The tests call POSIX functions (mkfifo, chmod, lstat) and device
 * files, so they need a Unix host.
 */
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/FilesystemError.h>

#include "filesystem_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace kfs = kestrun::filesystem;
using kfs::file_type;
using kfs::path;

// Each test gets its own fixture and therefore its own temporary folder.
class FileQueriesTest : public testing::Test {
protected:
    // Every entry a test makes is created under this folder, so tests never see each other's
    // files.
    fs_test::TempDir dir;
};

TEST_F(FileQueriesTest, StatusTellsTheTypeOfEachKindOfEntry) {
    const path file = dir.write("f.txt", "hello");
    const path folder = dir.folder("d");
    // A link to a regular file: status follows it to the file, while symlink_status reports the
    // link itself.
    std::filesystem::create_symlink(file.string(), dir.str() + "/link");
    // Points at a name that is never created, so following this link fails; it is used only in the
    // is_symlink and exists checks at the end.
    std::filesystem::create_symlink(dir.str() + "/missing", dir.str() + "/dangling");
    ::mkfifo((dir.str() + "/fifo").c_str(), 0600);

    // Holds the type expected from status, which follows links, and from symlink_status, which
    // does not.
    struct Case {
        path p;
        file_type status;
        file_type symlinkStatus;
    };
    const Case cases[] = {
        {file, file_type::regular, file_type::regular},
        {folder, file_type::directory, file_type::directory},
        {dir.path("link"), file_type::regular, file_type::symlink},
        {dir.path("fifo"), file_type::fifo, file_type::fifo},
        {path("/dev/null"), file_type::character, file_type::character},
    };
    for (const Case& c : cases) {
        // Seeded with an error, so the check below proves that a successful call clears the code
        // rather than leaving it untouched.
        std::error_code code = std::make_error_code(std::errc::io_error);
        EXPECT_EQ(kfs::status(c.p, code).type(), c.status) << c.p.string();
        EXPECT_FALSE(code) << "a success clears the code";
        // The same code object is reused; the previous call cleared it, so this check rests on
        // symlink_status also leaving it clear.
        EXPECT_EQ(kfs::symlink_status(c.p, code).type(), c.symlinkStatus) << c.p.string();
        EXPECT_FALSE(code);
        // exists follows links, so it is true for the link because its target is present.
        EXPECT_TRUE(kfs::exists(c.p));
    }
    ::chmod(file.c_str(), 0640);
    // After chmod to 0640, the permissions part of the status holds exactly those bits, with no
    // file-type bits mixed in.
    EXPECT_EQ(kfs::status(file).permissions(), kfs::perms(0640));

    EXPECT_TRUE(kfs::is_directory(folder));
    EXPECT_FALSE(kfs::is_directory(file));
    EXPECT_TRUE(kfs::is_regular_file(file));
    EXPECT_TRUE(kfs::is_symlink(dir.path("link")));
    EXPECT_FALSE(kfs::is_symlink(file));
    // A dangling link is itself a symlink, yet exists reports false for it because exists follows
    // the link to its missing target.
    EXPECT_TRUE(kfs::is_symlink(dir.path("dangling")));
    EXPECT_FALSE(kfs::exists(dir.path("dangling")));
}

TEST_F(FileQueriesTest, MissingPathIsNotFoundWithTheCodeSetButDoesNotThrow) {
    // Covers a missing leaf and a path whose parent is missing; both report ENOENT.
    for (const path& missing : {dir.path("missing"), dir.path("missing/below")}) {
        std::error_code code;
        EXPECT_EQ(kfs::status(missing, code).type(), file_type::not_found);
        // The system category's ENOENT compares equal to the portable errc condition.
        EXPECT_EQ(code, std::errc::no_such_file_or_directory);
        EXPECT_EQ(code.category(), std::system_category());
        EXPECT_EQ(kfs::symlink_status(missing, code).type(), file_type::not_found);
        EXPECT_TRUE(code);
        // With no code argument, not_found is returned rather than thrown, because absence is not
        // a failure for status.
        EXPECT_EQ(kfs::status(missing).type(), file_type::not_found);
        EXPECT_EQ(kfs::symlink_status(missing).type(), file_type::not_found);
        EXPECT_FALSE(kfs::exists(missing));
    }
    // Below a file: ENOTDIR, which also counts as not found.
    dir.write("file", "");
    std::error_code code;
    EXPECT_EQ(kfs::status(dir.path("file/below"), code).type(), file_type::not_found);
    // The code keeps the precise ENOTDIR cause even though the reported type is the same
    // not_found.
    EXPECT_EQ(code, std::errc::not_a_directory);
}

TEST_F(FileQueriesTest, FailedStatusIsNoneAndThrows) {
    // Two links that point at each other form a cycle, so following either one fails with ELOOP.
    std::filesystem::create_symlink("loop-b", dir.str() + "/loop-a");
    std::filesystem::create_symlink("loop-a", dir.str() + "/loop-b");
    const path loop = dir.path("loop-a");
    std::error_code code;
    // A failure other than absence gives type none, not not_found.
    EXPECT_EQ(kfs::status(loop, code).type(), file_type::none);
    EXPECT_EQ(code, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(kfs::exists(loop)) << "a failed status counts as not existing";
    try {
        // Unlike the missing-path case, the throwing overload throws here, because none marks a
        // real failure.
        kfs::status(loop);
        FAIL() << "no exception";
    } catch (const kfs::filesystem_error& error) {
        // The message joins the operation name, the path and the system message of the same code
        // seen above.
        EXPECT_EQ(std::string(error.what()),
                  "status() failed: " + loop.string() + ": " + code.message());
        EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
        EXPECT_EQ(error.path1(), loop);
    }
    // symlink_status does not follow the link, so the looping link is simply reported as a symlink
    // and nothing throws.
    EXPECT_EQ(kfs::symlink_status(loop).type(), file_type::symlink);
}

// exists judges a file_status by its type alone: none and not_found count as absent, while unknown
// and socket count as present.
TEST_F(FileQueriesTest, ExistsCountsUnknownAndNotNone) {
    EXPECT_TRUE(kfs::exists(kfs::file_status(file_type::unknown)));
    EXPECT_FALSE(kfs::exists(kfs::file_status(file_type::none)));
    EXPECT_FALSE(kfs::exists(kfs::file_status(file_type::not_found)));
    EXPECT_TRUE(kfs::exists(kfs::file_status(file_type::socket)));
}

TEST_F(FileQueriesTest, FileSize) {
    const path file = dir.write("f.bin", std::string(70000, 'x'));
    // Seeded with an error so the next check proves that success clears it.
    std::error_code code = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(kfs::file_size(file, code), 70000u);
    EXPECT_FALSE(code);
    EXPECT_EQ(kfs::file_size(dir.write("empty", "")), 0u);
    std::filesystem::create_symlink(file.string(), dir.str() + "/link");
    EXPECT_EQ(kfs::file_size(dir.path("link")), 70000u) << "links are followed";

    // A folder has no file size: the kFileSizeError sentinel comes back, with not_supported in the
    // system category.
    EXPECT_EQ(kfs::file_size(dir.folder("d"), code), kfs::kFileSizeError);
    EXPECT_EQ(code, std::errc::not_supported);
    EXPECT_EQ(code.category(), std::system_category());

    const path missing = dir.path("missing");
    // The ENOENT here overwrites the not_supported left by the previous call.
    EXPECT_EQ(kfs::file_size(missing, code), kfs::kFileSizeError);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    try {
        kfs::file_size(missing);
        FAIL() << "no exception";
    } catch (const kfs::filesystem_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "file_size() failed: " + missing.string() + ": " + code.message());
    }
}

// Times are counted in ticks of kTicksPerSecond; a stored time keeps only whole seconds, truncated
// toward zero.
TEST_F(FileQueriesTest, LastWriteTimeKeepsWholeSeconds) {
    const path file = dir.write("f", "x");
    constexpr kfs::file_time_type kSecond = kfs::kTicksPerSecond;
    struct Case {
        kfs::file_time_type set;
        kfs::file_time_type read;
    };
    // For example, 1'600'000'000 seconds plus 9'999'999 ticks is expected to read back as exactly
    // 1'600'000'000 seconds, and -1.5 seconds reads back as -1 second rather than -2. The
    // 4'000'000'000-second case exceeds the largest signed 32-bit count (2'147'483'647), so it
    // must come back unchanged.
    for (const Case& c : {Case{1'600'000'000 * kSecond + 9'999'999, 1'600'000'000 * kSecond},
                          Case{5 * kSecond, 5 * kSecond},
                          // Toward zero, not toward minus infinity.
                          Case{-(kSecond + kSecond / 2), -kSecond},
                          // Beyond 2038.
                          Case{4'000'000'000 * kSecond, 4'000'000'000 * kSecond}}) {
        // Seeded so that both the set and the get calls are shown to clear the code.
        std::error_code code = std::make_error_code(std::errc::io_error);
        kfs::last_write_time(file, c.set, code);
        EXPECT_FALSE(code);
        EXPECT_EQ(kfs::last_write_time(file, code), c.read) << c.set;
        EXPECT_FALSE(code);
        // The throwing getter must agree with the code-taking one.
        EXPECT_EQ(kfs::last_write_time(file), c.read);
    }

    const path missing = dir.path("missing");
    std::error_code code;
    // The setter on a missing path reports ENOENT through the code without throwing.
    kfs::last_write_time(missing, 0, code);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    kfs::last_write_time(missing, code);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    EXPECT_THROW(kfs::last_write_time(missing), kfs::filesystem_error);
}

TEST_F(FileQueriesTest, HardLinkCountAndEquivalence) {
    const path file = dir.write("f", "x");
    const path other = dir.write("g", "x");
    std::error_code code;
    // A newly written file has exactly one name.
    EXPECT_EQ(kfs::hard_link_count(file, code), 1u);
    EXPECT_FALSE(code);
    // A second name for the same file raises the count to 2 and makes the two paths equivalent.
    std::filesystem::create_hard_link(file.string(), dir.str() + "/hard");
    EXPECT_EQ(kfs::hard_link_count(file), 2u);

    EXPECT_TRUE(kfs::equivalent(file, dir.path("hard"), code));
    EXPECT_FALSE(code);
    // The path "./f" differs as text but names the same file, so the two are equivalent.
    EXPECT_TRUE(kfs::equivalent(file, dir.path("./f"), code));
    EXPECT_FALSE(kfs::equivalent(file, other, code));
    EXPECT_FALSE(code);
    // When only one side is missing, the result is false; the code is not checked in this case.
    EXPECT_FALSE(kfs::equivalent(file, dir.path("missing"), code));
    // When both sides are missing, the result is false and the code is set to ENOENT.
    EXPECT_FALSE(kfs::equivalent(dir.path("missing"), dir.path("missing2"), code));
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);

    kfs::hard_link_count(dir.path("missing"), code);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    try {
        kfs::hard_link_count(dir.path("missing"));
        FAIL() << "no exception";
    } catch (const kfs::filesystem_error& error) {
        // Calling rfind at position 0 and expecting 0 checks that the message starts with this
        // prefix.
        EXPECT_EQ(std::string(error.what()).rfind("hard_link_count() failed: ", 0), 0u);
    }
}

TEST_F(FileQueriesTest, ReadSymlink) {
    // The target "../target" is never created; read_symlink must return the stored text
    // unresolved.
    std::filesystem::create_symlink("../target", dir.str() + "/link");
    // Seeded so the success check below proves the code was cleared.
    std::error_code code = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(kfs::read_symlink(dir.path("link"), code).string(), "../target");
    EXPECT_FALSE(code);
    // On a path that is not a link, the result is an empty path with EINVAL.
    EXPECT_TRUE(kfs::read_symlink(dir.write("f", ""), code).empty());
    EXPECT_EQ(code, std::errc::invalid_argument);
}

// Returns the permission bits of the entry itself, including setuid, setgid and sticky, because
// lstat does not follow links. If lstat fails, the zero-initialised info gives 0.
mode_t ModeOf(const path& p) {
    struct stat info {};
    ::lstat(p.c_str(), &info);
    return info.st_mode & 07777;
}

// Passing owner_write adds to the existing mode rather than replacing it. Files gain only that
// bit, while a folder with mode 0 also gains owner read and execute.
TEST_F(FileQueriesTest, PermissionsAddOwnerBitsAndNeverFollowLinks) {
    struct Case {
        const char* name;
        bool folder;
        mode_t before;
        mode_t after;
    };
    // Folder cases: 0555 becomes 0755, because only owner write is missing, and 0 becomes 0700.
    // The file already at 0640 stays the same.
    for (const Case& c :
         {Case{"readonly-file", false, 0444, 0644}, Case{"bare-file", false, 0, 0200},
          Case{"readonly-folder", true, 0555, 0755}, Case{"locked-folder", true, 0, 0700},
          Case{"writable-file", false, 0640, 0640}}) {
        const path p = c.folder ? dir.folder(c.name) : dir.write(c.name, "x");
        ::chmod(p.c_str(), c.before);
        std::error_code code = std::make_error_code(std::errc::io_error);
        kfs::permissions(p, kfs::perms::owner_write, code);
        EXPECT_FALSE(code) << c.name;
        EXPECT_EQ(ModeOf(p), c.after) << c.name;
    }

    const path target = dir.write("target", "x");
    ::chmod(target.c_str(), 0444);
    std::filesystem::create_symlink(target.string(), dir.str() + "/link");
    std::error_code code;
    // Called on a link, the call succeeds but must leave the link's target alone.
    kfs::permissions(dir.path("link"), kfs::perms::owner_write, code);
    EXPECT_FALSE(code);
    EXPECT_EQ(ModeOf(target), 0444u) << "the link's target is untouched";

    // The code now changes from clear to ENOENT.
    kfs::permissions(dir.path("missing"), kfs::perms::owner_write, code);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
}

} // namespace
