/*
 * Tests the virtual filesystem dispatch. A path whose root name starts with "//<" goes to the
 * filesystem mounted under exactly that root name, with the root name stripped from both paths.
 * Any other path is left to the real filesystem. Each vfs_dispatch_* function in the Cases() table
 * runs through three checks: routing to a recording ScopedMount, refusing non-virtual paths, and
 * giving a default answer plus one log line when nothing is mounted. Further tests cover exact
 * root-name matching, the public kfs functions, and the rules of VirtualFilesystemRegistry.
 */
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/FilesystemError.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include "filesystem_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
namespace detail = kfs::detail;
using fs_test::Call;
using kfs::file_type;
using kfs::path;

// No dispatcher is expected to produce interrupted, so a code still equal to kUntouched shows that
// nothing wrote to it.
const std::error_code kUntouched = std::make_error_code(std::errc::interrupted);

// One dispatcher call on a path (and a second path where the operation takes two), with what a
// mounted filesystem must have seen, and what it answers when nothing is mounted.
struct DispatchCase {
    const char* name;
    // Returns true when the dispatcher handled the path. That is a filled optional for most
    // operations and the dispatcher's own bool for those that return one.
    std::function<bool(const path&, const path&, std::error_code&)> dispatch;
    // The one call the recording filesystem must log, with the operation name and the paths after
    // reduction.
    Call expected;
    // Operations that would change something report no_such_device when nothing is mounted.
    bool changing;
    // The handled answer when nothing is mounted is the default of the operation.
    std::function<bool(const path&, const path&, std::error_code&)> unmountedDefault;
};

template <typename T>
bool Handled(const std::optional<T>& result) {
    return result.has_value();
}

// Setters log their argument in the name, as "last_write_time=99". Permissions 0200 is logged in
// decimal as "permissions=128", because octal 200 is 2*64 = 128.
std::vector<DispatchCase> Cases() {
    return {
        {"status",
         [](auto& p, auto&, auto& c) { return Handled(detail::vfs_dispatch_status(p, c)); },
         {"status", {"/a/b"}},
         false,
         [](auto& p, auto&, auto& c) {
             return detail::vfs_dispatch_status(p, c) == kfs::file_status(file_type::none);
         }},
        {"symlink_status",
         [](auto& p, auto&, auto& c) { return Handled(detail::vfs_dispatch_symlink_status(p, c)); },
         {"symlink_status", {"/a/b"}},
         false,
         [](auto& p, auto&, auto& c) {
             return detail::vfs_dispatch_symlink_status(p, c) == kfs::file_status(file_type::none);
         }},
        {"last_write_time",
         [](auto& p, auto&, auto& c) {
             return Handled(detail::vfs_dispatch_last_write_time(p, c));
         },
         {"last_write_time", {"/a/b"}},
         false,
         [](auto& p, auto&, auto& c) { return detail::vfs_dispatch_last_write_time(p, c) == 0; }},
        {"set_last_write_time",
         [](auto& p, auto&, auto& c) { return detail::vfs_dispatch_last_write_time(p, 99, c); },
         {"last_write_time=99", {"/a/b"}},
         true,
         [](auto& p, auto&, auto& c) { return detail::vfs_dispatch_last_write_time(p, 99, c); }},
        {"file_size",
         [](auto& p, auto&, auto& c) { return Handled(detail::vfs_dispatch_file_size(p, c)); },
         {"file_size", {"/a/b"}},
         false,
         [](auto& p, auto&, auto& c) { return detail::vfs_dispatch_file_size(p, c) == 0u; }},
        {"create_directory",
         [](auto& p, auto& q, auto& c) {
             return Handled(detail::vfs_dispatch_create_directory(p, q, c));
         },
         {"create_directory", {"/a/b", "/other/x"}},
         true,
         [](auto& p, auto& q, auto& c) {
             return detail::vfs_dispatch_create_directory(p, q, c) == false;
         }},
        {"create_directories",
         [](auto& p, auto&, auto& c) {
             return Handled(detail::vfs_dispatch_create_directories(p, c));
         },
         {"create_directories", {"/a/b"}},
         true,
         [](auto& p, auto&, auto& c) {
             return detail::vfs_dispatch_create_directories(p, c) == false;
         }},
        {"copy_file",
         [](auto& p, auto& q, auto& c) {
             // Copy options do not appear in the logged Call, so routing and the unmounted default
             // use different options.
             return Handled(
                 detail::vfs_dispatch_copy_file(p, q, kfs::copy_options::overwrite_existing, c));
         },
         {"copy_file", {"/a/b", "/other/x"}},
         true,
         [](auto& p, auto& q, auto& c) {
             return detail::vfs_dispatch_copy_file(p, q, kfs::copy_options::none, c) == false;
         }},
        {"copy_symlink",
         [](auto& p, auto& q, auto& c) { return detail::vfs_dispatch_copy_symlink(p, q, c); },
         {"copy_symlink", {"/a/b", "/other/x"}},
         true,
         [](auto& p, auto& q, auto& c) { return detail::vfs_dispatch_copy_symlink(p, q, c); }},
        {"hard_link_count",
         [](auto& p, auto&, auto& c) {
             return Handled(detail::vfs_dispatch_hard_link_count(p, c));
         },
         {"hard_link_count", {"/a/b"}},
         false,
         [](auto& p, auto&, auto& c) { return detail::vfs_dispatch_hard_link_count(p, c) == 0u; }},
        {"remove",
         [](auto& p, auto&, auto& c) { return Handled(detail::vfs_dispatch_remove(p, c)); },
         {"remove", {"/a/b"}},
         true,
         [](auto& p, auto&, auto& c) { return detail::vfs_dispatch_remove(p, c) == false; }},
        {"rename",
         [](auto& p, auto& q, auto& c) { return detail::vfs_dispatch_rename(p, q, c); },
         {"rename", {"/a/b", "/other/x"}},
         true,
         [](auto& p, auto& q, auto& c) { return detail::vfs_dispatch_rename(p, q, c); }},
        {"remove_all",
         [](auto& p, auto&, auto& c) { return Handled(detail::vfs_dispatch_remove_all(p, c)); },
         {"remove_all", {"/a/b"}},
         true,
         [](auto& p, auto&, auto& c) { return detail::vfs_dispatch_remove_all(p, c) == 0u; }},
        {"equivalent",
         [](auto& p, auto& q, auto& c) {
             return Handled(detail::vfs_dispatch_equivalent(p, q, c));
         },
         {"equivalent", {"/a/b", "/other/x"}},
         false,
         [](auto& p, auto& q, auto& c) {
             return detail::vfs_dispatch_equivalent(p, q, c) == false;
         }},
        {"permissions",
         [](auto& p, auto&, auto& c) { return detail::vfs_dispatch_permissions(p, 0200, c); },
         {"permissions=128", {"/a/b"}},
         true,
         [](auto& p, auto&, auto& c) { return detail::vfs_dispatch_permissions(p, 0200, c); }},
        {"read_symlink",
         [](auto& p, auto&, auto& c) { return Handled(detail::vfs_dispatch_read_symlink(p, c)); },
         {"read_symlink", {"/a/b"}},
         false,
         [](auto& p, auto&, auto& c) {
             // For read_symlink the unmounted default is a handled result holding the empty path,
             // not an empty optional.
             auto result = detail::vfs_dispatch_read_symlink(p, c);
             return result && result->empty();
         }},
        {"move_to_trash",
         [](auto& p, auto&, auto& c) { return Handled(detail::vfs_dispatch_move_to_trash(p, c)); },
         {"move_to_trash", {"/a/b"}},
         true,
         [](auto& p, auto&, auto& c) { return detail::vfs_dispatch_move_to_trash(p, c) == false; }},
    };
}

class DispatchTest : public testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, RoutesToTheMountedFilesystemWithReducedPaths) {
    const DispatchCase& c = GetParam();
    // Mounts a recording filesystem whose calls and answer code are read back through shared().
    fs_test::ScopedMount mount("//<test");
    std::error_code code = kUntouched;
    // The second path's own root name is dropped too, whatever it is.
    EXPECT_TRUE(c.dispatch(path("//<test/a/b"), path("//<elsewhere/other/x"), code));
    EXPECT_EQ(mount.shared().calls, std::vector<Call>{c.expected});
    // The dispatcher passes on whatever code the mounted filesystem left, instead of setting its
    // own.
    EXPECT_EQ(code, mount.shared().answerCode) << "the code is what the filesystem left";
}

TEST_P(DispatchTest, LeavesPathsThatAreNotVirtualToTheRealFilesystem) {
    const DispatchCase& c = GetParam();
    fs_test::ScopedMount mount("//<test");
    fs_test::LogCapture capture;
    // None of these has a "//<" root name: a plain absolute path, a network form without '<', a
    // single slash, a relative path, the empty path and backslashes. The virtual second path does
    // not change the outcome.
    for (const char* text : {"/a/b", "//x/y", "/<test/y", "a/b", "", "\\\\<test\\a"}) {
        std::error_code code = kUntouched;
        EXPECT_FALSE(c.dispatch(path(text), path("//<test/x"), code)) << text;
        EXPECT_EQ(code, kUntouched);
    }
    EXPECT_TRUE(mount.shared().calls.empty());
    EXPECT_TRUE(capture.lines().empty());
}

TEST_P(DispatchTest, UnmountedRootLogsAndAnswersTheDefault) {
    const DispatchCase& c = GetParam();
    fs_test::LogCapture capture;
    std::error_code code = kUntouched;
    // "//<nothing" is not mounted. Changing operations must report no_such_device, and queries
    // must leave the code untouched. Each call logs exactly one line that names the root.
    EXPECT_TRUE(c.unmountedDefault(path("//<nothing/a/b"), path("//<nothing/c"), code));
    if (c.changing) {
        EXPECT_EQ(code, std::errc::no_such_device) << "no change may be reported as done";
    } else {
        EXPECT_EQ(code, kUntouched);
    }
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"unhandled virtual filesystem: \"//<nothing\""});
}

// Each instance is named after its case, so a failure shows the operation by name.
INSTANTIATE_TEST_SUITE_P(Operations, DispatchTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DispatchCase>& info) {
                             return std::string(info.param.name);
                         });

// The recording filesystem answers fifo for status. An extra slash after the root still matches
// and reduces to "/a". A different case or a trailing '>' gives another root, which is unmounted
// and logged.
TEST(VirtualFilesystemTest, RootNamesMatchExactly) {
    fs_test::ScopedMount mount("//<mem");
    fs_test::LogCapture capture;
    std::error_code code;
    EXPECT_EQ(kfs::status(path("//<mem/a"), code).type(), file_type::fifo);
    EXPECT_EQ(kfs::status(path("//<mem//a"), code).type(), file_type::fifo);
    EXPECT_EQ(kfs::status(path("//<MEM/a"), code).type(), file_type::none) << "case matters";
    EXPECT_EQ(kfs::status(path("//<mem>/a"), code).type(), file_type::none);
    EXPECT_EQ(mount.shared().calls, (std::vector<Call>{{"status", {"/a"}}, {"status", {"/a"}}}));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"unhandled virtual filesystem: \"//<MEM\"",
                                        "unhandled virtual filesystem: \"//<mem>\""}));
}

// The root name alone reduces to the empty path, and with a trailing slash it reduces to "/".
TEST(VirtualFilesystemTest, TheRootNameAloneArrivesAsTheEmptyPath) {
    fs_test::ScopedMount mount("//<mem");
    std::error_code code;
    kfs::status(path("//<mem"), code);
    kfs::status(path("//<mem/"), code);
    EXPECT_EQ(mount.shared().calls, (std::vector<Call>{{"status", {""}}, {"status", {"/"}}}));
}

// The expected values are what the recording filesystem answers. is_symlink goes through
// symlink_status, which is why the last logged call is symlink_status. equivalent reduces its
// second path to "/x".
TEST(VirtualFilesystemTest, LibraryOperationsGoThroughTheDispatcher) {
    fs_test::ScopedMount mount("//<mem");
    std::error_code code;
    const path p("//<mem/dir/file");
    EXPECT_EQ(kfs::status(p, code).type(), file_type::fifo);
    EXPECT_EQ(kfs::symlink_status(p, code).type(), file_type::symlink);
    EXPECT_EQ(kfs::file_size(p, code), 4242u);
    EXPECT_EQ(kfs::last_write_time(p, code), 123456789);
    kfs::last_write_time(p, 5, code);
    EXPECT_EQ(kfs::hard_link_count(p, code), 7u);
    EXPECT_TRUE(kfs::equivalent(p, path("//<mem/x"), code));
    EXPECT_EQ(kfs::read_symlink(p, code).string(), "/link-target");
    kfs::permissions(p, kfs::perms::owner_write, code);
    EXPECT_TRUE(kfs::is_symlink(p, code));
    // Only the code from the last call is checked, and it must be the filesystem's answer code.
    EXPECT_EQ(code, mount.shared().answerCode);
    const std::vector<Call> expected = {
        {"status", {"/dir/file"}},
        {"symlink_status", {"/dir/file"}},
        {"file_size", {"/dir/file"}},
        {"last_write_time", {"/dir/file"}},
        {"last_write_time=5", {"/dir/file"}},
        {"hard_link_count", {"/dir/file"}},
        {"equivalent", {"/dir/file", "/x"}},
        {"read_symlink", {"/dir/file"}},
        {"permissions=128", {"/dir/file"}},
        {"symlink_status", {"/dir/file"}},
    };
    EXPECT_EQ(mount.shared().calls, expected);

    // The throwing forms use the same route and throw on the filesystem's code.
    EXPECT_THROW(kfs::file_size(p), kfs::filesystem_error);
}

// With nothing mounted, each of the five calls below logs one line: status, is_directory, exists,
// file_size and permissions.
TEST(VirtualFilesystemTest, UnmountedQueriesAnswerTheirDefaults) {
    fs_test::LogCapture capture;
    std::error_code code = kUntouched;
    const kfs::file_status s = kfs::status(path("//<mem/a"), code);
    EXPECT_EQ(s.type(), file_type::none);
    EXPECT_EQ(s.permissions(), kfs::perms::unknown);
    EXPECT_EQ(code, kUntouched);
    EXPECT_FALSE(kfs::is_directory(path("//<mem/a")));
    EXPECT_FALSE(kfs::exists(path("//<mem/a")));
    // The throwing form starts from a cleared code, which stays clear: no throw.
    EXPECT_EQ(kfs::file_size(path("//<mem/a")), 0u);
    kfs::permissions(path("//<mem/a"), kfs::perms::owner_write, code);
    EXPECT_EQ(code, std::errc::no_such_device);
    EXPECT_EQ(capture.lines().size(), 5u);
}

// The registry is process-wide, so this test unmounts what it mounted. mount rejects a name that
// is not a virtual root name, a name with a path after the root, a null filesystem and a second
// mount under a name already in use. unmount returns the removed filesystem, or null when nothing
// was mounted.
TEST(VirtualFilesystemRegistryTest, MountAndUnmount) {
    auto& registry = kfs::VirtualFilesystemRegistry::instance();
    auto shared = std::make_shared<fs_test::RecordingFilesystem::Shared>();
    EXPECT_FALSE(registry.mount("//mem", std::make_unique<fs_test::RecordingFilesystem>(shared)));
    EXPECT_FALSE(
        registry.mount("//<mem/a", std::make_unique<fs_test::RecordingFilesystem>(shared)));
    EXPECT_FALSE(registry.mount("//<mem", nullptr));
    ASSERT_TRUE(registry.mount("//<mem", std::make_unique<fs_test::RecordingFilesystem>(shared)));
    EXPECT_FALSE(registry.mount("//<mem", std::make_unique<fs_test::RecordingFilesystem>(shared)))
        << "already mounted";
    EXPECT_NE(registry.find("//<mem"), nullptr);
    EXPECT_EQ(registry.find("//<other"), nullptr);
    EXPECT_NE(registry.unmount("//<mem"), nullptr);
    EXPECT_EQ(registry.find("//<mem"), nullptr);
    EXPECT_EQ(registry.unmount("//<mem"), nullptr);
}

TEST(VirtualFilesystemTest, VirtualRootNames) {
    // A virtual root name is "//<" followed by any text, including none, '>' or a backslash. It
    // must use forward slashes, exactly two of them, and the '<'.
    for (const char* text : {"//<mem", "//<", "//<mem>", "//<a\\b"}) {
        EXPECT_TRUE(kfs::is_virtual_root_name(path(text))) << text;
    }
    for (const char* text : {"//mem", "/<mem", "//", "<mem", "", "\\\\<mem"}) {
        EXPECT_FALSE(kfs::is_virtual_root_name(path(text))) << text;
    }
    // reduce_virtual_path drops the root name and keeps the rest, so the root name alone becomes
    // the empty path.
    EXPECT_EQ(kfs::reduce_virtual_path(path("//<mem/a/b")).string(), "/a/b");
    EXPECT_EQ(kfs::reduce_virtual_path(path("//<mem")).string(), "");
    EXPECT_TRUE(kfs::empty_path().empty());
}

} // namespace
