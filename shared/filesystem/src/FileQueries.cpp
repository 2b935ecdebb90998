#include <kestrun/filesystem/FileQueries.h>

#include "ThrowHelpers.h"

#include <kestrun/filesystem/FilesystemError.h>
#include <kestrun/filesystem/VirtualFilesystem.h>
#include <kestrun/filesystem/detail/BoostConversions.h>

#include <platform/FileAttributes.h>

#include <boost/filesystem/operations.hpp>

#include <cerrno>

namespace kestrun::filesystem {

namespace {

using detail::BoostErrorCodeAdapter;
using detail::ThrowIfSet;
using detail::ThrowUnlessNotFound;

} // namespace

file_status status(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_status(p, code)) {
        return *handled;
    }
    BoostErrorCodeAdapter adapter(code);
    return detail::from_boost_status(boost::filesystem::status(p.boost_path(), adapter));
}

file_status status(const path& p) {
    std::error_code code;
    const file_status result = status(p, code);
    return ThrowUnlessNotFound("status() failed", p, result, code);
}

file_status symlink_status(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_symlink_status(p, code)) {
        return *handled;
    }
    BoostErrorCodeAdapter adapter(code);
    return detail::from_boost_status(boost::filesystem::symlink_status(p.boost_path(), adapter));
}

file_status symlink_status(const path& p) {
    std::error_code code;
    const file_status result = symlink_status(p, code);
    return ThrowUnlessNotFound("symlink_status() failed", p, result, code);
}

std::uint64_t file_size(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_file_size(p, code)) {
        return *handled;
    }
    const platform::FileSizeInfo info = platform::QueryFileSize(p.c_str(), code);
    if (code) {
        return kFileSizeError;
    }
    if (info.isDirectory) {
        code.assign(ENOTSUP, std::system_category());
        return kFileSizeError;
    }
    return info.size;
}

std::uint64_t file_size(const path& p) {
    std::error_code code;
    const std::uint64_t result = file_size(p, code);
    return ThrowIfSet("file_size() failed", p, result, code);
}

file_time_type last_write_time(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_last_write_time(p, code)) {
        return *handled;
    }
    BoostErrorCodeAdapter adapter(code);
    const std::time_t seconds = boost::filesystem::last_write_time(p.boost_path(), adapter);
    return static_cast<file_time_type>(seconds) * kTicksPerSecond;
}

file_time_type last_write_time(const path& p) {
    std::error_code code;
    const file_time_type result = last_write_time(p, code);
    return ThrowIfSet("last_write_time() failed", p, result, code);
}

void last_write_time(const path& p, file_time_type time, std::error_code& code) {
    if (detail::vfs_dispatch_last_write_time(p, time, code)) {
        return;
    }
    BoostErrorCodeAdapter adapter(code);
    boost::filesystem::last_write_time(p.boost_path(),
                                       static_cast<std::time_t>(time / kTicksPerSecond), adapter);
}

std::uint64_t hard_link_count(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_hard_link_count(p, code)) {
        return *handled;
    }
    BoostErrorCodeAdapter adapter(code);
    return boost::filesystem::hard_link_count(p.boost_path(), adapter);
}

std::uint64_t hard_link_count(const path& p) {
    std::error_code code;
    const std::uint64_t result = hard_link_count(p, code);
    return ThrowIfSet("hard_link_count() failed", p, result, code);
}

bool equivalent(const path& a, const path& b, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_equivalent(a, b, code)) {
        return *handled;
    }
    BoostErrorCodeAdapter adapter(code);
    return boost::filesystem::equivalent(a.boost_path(), b.boost_path(), adapter);
}

path read_symlink(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_read_symlink(p, code)) {
        return std::move(*handled);
    }
    BoostErrorCodeAdapter adapter(code);
    return path(boost::filesystem::read_symlink(p.boost_path(), adapter));
}

void permissions(const path& p, perms bits, std::error_code& code) {
    const auto value = static_cast<std::uint32_t>(bits);
    if (detail::vfs_dispatch_permissions(p, value, code)) {
        return;
    }
    platform::AddPermissionBits(p.c_str(), value, code);
}

bool exists(const path& p, std::error_code& code) {
    return exists(status(p, code));
}
bool exists(const path& p) {
    std::error_code code;
    return exists(p, code);
}
bool is_directory(const path& p, std::error_code& code) {
    return is_directory(status(p, code));
}
bool is_directory(const path& p) {
    std::error_code code;
    return is_directory(p, code);
}
bool is_regular_file(const path& p, std::error_code& code) {
    return is_regular_file(status(p, code));
}
bool is_regular_file(const path& p) {
    std::error_code code;
    return is_regular_file(p, code);
}
bool is_symlink(const path& p, std::error_code& code) {
    return is_symlink(symlink_status(p, code));
}
bool is_symlink(const path& p) {
    std::error_code code;
    return is_symlink(p, code);
}

} // namespace kestrun::filesystem
