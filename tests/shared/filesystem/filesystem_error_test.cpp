/*
 * Tests how filesystem_error lays out its message and survives copying, and the bridges to Boost.
 * BoostErrorCodeAdapter hands out a Boost error code to fill and copies it into a std::error_code.
 * Other functions map file types and whole statuses between the library and Boost.Filesystem in
 * both directions.
 */
#include <kestrun/filesystem/FilesystemError.h>
#include <kestrun/filesystem/detail/BoostConversions.h>

#include <boost/filesystem/file_status.hpp>
#include <boost/system/error_code.hpp>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

namespace kfs = kestrun::filesystem;
using kfs::file_type;
namespace bfs = boost::filesystem;

TEST(FilesystemErrorTest, MessageJoinsTextPathAndErrorMessage) {
    const std::error_code code(ENOENT, std::system_category());
    const kfs::filesystem_error error("status() failed", kfs::path("/data/x.txt"), code);
    // The message is the text, then ": ", then the path, then ": ", then the system message.
    EXPECT_EQ(std::string(error.what()), "status() failed: /data/x.txt: " + code.message());
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(error.path1().string(), "/data/x.txt");
    // With only one path given, path2 is empty.
    EXPECT_TRUE(error.path2().empty());

    const kfs::filesystem_error noPath("Failed opening/closing file", kfs::path(), code);
    // An empty path keeps both separators, leaving ": : " in the middle.
    EXPECT_EQ(std::string(noPath.what()), "Failed opening/closing file: : " + code.message());

    // Copies keep everything; the base is std::system_error.
    const kfs::filesystem_error copy = error;
    EXPECT_STREQ(copy.what(), error.what());
    EXPECT_EQ(copy.path1(), error.path1());
    // Binding to the std::system_error base keeps the same code.
    const std::system_error& base = copy;
    EXPECT_EQ(base.code(), code);
}

// The adapter copies the Boost code into its target once the adapter goes out of scope. It
// overwrites whatever the target held, and an empty Boost code therefore clears the target.
TEST(BoostErrorCodeAdapterTest, OverwritesTheCallersCode) {
    struct Case {
        boost::system::error_code boostCode;
        std::error_code expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{ENOENT, boost::system::system_category()}, {ENOENT, std::system_category()}},
        {{EACCES, boost::system::generic_category()}, {EACCES, std::generic_category()}},
    };
    for (const Case& c : cases) {
        // Seeded with an error so the empty-code case proves the target is cleared.
        std::error_code target = std::make_error_code(std::errc::io_error);
        {
            kfs::detail::BoostErrorCodeAdapter adapter(target);
            adapter.boost_code() = c.boostCode;
        }
        EXPECT_EQ(target, c.expected) << c.boostCode.message();
        // Categories are compared by address: Boost's system category must map to
        // std::system_category, and its generic category to std::generic_category.
        EXPECT_EQ(&target.category(), &c.expected.category());
    }
    std::error_code target;
    {
        kfs::detail::BoostErrorCodeAdapter adapter(target);
        adapter.boost_code() = boost::system::error_code(EACCES, boost::system::generic_category());
    }
    // A generic EACCES converted this way compares equal to the portable permission_denied
    // condition.
    EXPECT_EQ(target, std::errc::permission_denied);
}

TEST(BoostStatusConversionTest, MapsEveryTypeBothWays) {
    struct Case {
        file_type ours;
        bfs::file_type boost;
    };
    const Case cases[] = {
        {file_type::none, bfs::status_error},        {file_type::not_found, bfs::file_not_found},
        {file_type::regular, bfs::regular_file},     {file_type::directory, bfs::directory_file},
        {file_type::symlink, bfs::symlink_file},     {file_type::block, bfs::block_file},
        {file_type::character, bfs::character_file}, {file_type::fifo, bfs::fifo_file},
        {file_type::socket, bfs::socket_file},       {file_type::unknown, bfs::type_unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kfs::detail::to_boost_type(c.ours), c.boost);
        EXPECT_EQ(kfs::detail::from_boost_type(c.boost), c.ours);
    }
    // Boost's reparse_file has no counterpart and maps to unknown; an out-of-range value such as
    // 42 maps back to type_unknown.
    EXPECT_EQ(kfs::detail::from_boost_type(bfs::reparse_file), file_type::unknown);
    EXPECT_EQ(kfs::detail::to_boost_type(static_cast<file_type>(42)), bfs::type_unknown);

    // A status with a type and bits 0640 must survive the round trip unchanged.
    const bfs::file_status boostStatus(bfs::regular_file, bfs::perms(0640));
    const kfs::file_status ours = kfs::detail::from_boost_status(boostStatus);
    EXPECT_EQ(ours.type(), file_type::regular);
    EXPECT_EQ(ours.permissions(), kfs::perms(0640));
    EXPECT_EQ(kfs::detail::to_boost_status(ours), boostStatus);
    // A none status goes to Boost with perms_not_known rather than any bit pattern.
    EXPECT_EQ(kfs::detail::to_boost_status(kfs::file_status(file_type::none)).permissions(),
              bfs::perms_not_known);
}

} // namespace
