/*
 * Answers status, size, time, link and identity queries for a path, and sets write times and
 * permission bits. Each function first offers the path to the matching detail::vfs_dispatch_ hook;
 * when the hook hands back a value, or reports true for the setters, a virtual filesystem has
 * answered, and otherwise the host is asked through platform::QueryStatus and related calls. Forms
 * taking an error code report failure through it plus a sentinel return. The forms without one
 * pass result and code to the ThrowHelpers, while the exists and is_ wrappers without a code
 * discard errors.
 */
#include <kestrun/filesystem/FileQueries.h>

#include "PlatformStatus.h"
#include "ThrowHelpers.h"

#include <kestrun/filesystem/FilesystemError.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include <platform/FileAttributes.h>
#include <platform/FileEntry.h>
#include <platform/FileStatus.h>

#include <cerrno>

namespace kestrun::filesystem {

namespace {

using detail::ThrowIfSet;
using detail::ThrowUnlessNotFound;

// A missing entry (or a file where a folder was expected on the way) is "not found", with the
// error kept for the caller; any other failure is a status of type none.
file_status StatusOf(const char* p, platform::LinkPolicy links, std::error_code& code) {
    const platform::FileStatus status = platform::QueryStatus(p, links, code);
    if (code) {
        if (code.value() == ENOENT || code.value() == ENOTDIR) {
            return file_status(file_type::not_found, perms::none);
        }
        return file_status(file_type::none);
    }
    // A kind the platform layer cannot map becomes unknown, and such a status carries no
    // permissions.
    const file_type type = detail::TypeOfKind(status.kind);
    if (type == file_type::unknown) {
        return file_status(type);
    }
    return file_status(type, static_cast<perms>(status.permissions));
}

} // namespace

file_status status(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_status(p, code)) {
        return *handled;
    }
    return StatusOf(p.c_str(), platform::LinkPolicy::follow, code);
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
    return StatusOf(p.c_str(), platform::LinkPolicy::noFollow, code);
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
    const platform::FileStatus info =
        platform::QueryStatus(p.c_str(), platform::LinkPolicy::follow, code);
    if (code) {
        // A failed query returns kFileSizeError with the query's code.
        return kFileSizeError;
    }
    if (info.IsDirectory()) {
        // A folder has no file size: it reports ENOTSUP with the same sentinel.
        code.assign(ENOTSUP, std::system_category());
        return kFileSizeError;
    }
    return static_cast<std::uint64_t>(info.size);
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
    const platform::FileStatus info =
        platform::QueryStatus(p.c_str(), platform::LinkPolicy::follow, code);
    // Whole seconds become ticks; a failed query gives -1 second, i.e. -kTicksPerSecond ticks.
    const std::int64_t seconds = code ? -1 : info.modificationSeconds;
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
    // Ticks are cut to whole seconds by integer division, so any fraction of a second is dropped.
    platform::SetFileModificationTime(p.c_str(), time / kTicksPerSecond, code);
}

std::uint64_t hard_link_count(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_hard_link_count(p, code)) {
        return *handled;
    }
    const platform::FileStatus info =
        platform::QueryStatus(p.c_str(), platform::LinkPolicy::follow, code);
    // 0 on failure, with the query's code.
    return code ? 0 : info.linkCount;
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
    // One missing path makes the two different; only two failures are an error (the first's).
    std::error_code codeB;
    // b is queried before a, each with its own code, so one failure cannot hide the other.
    const platform::FileStatus second =
        platform::QueryStatus(b.c_str(), platform::LinkPolicy::follow, codeB);
    std::error_code codeA;
    const platform::FileStatus first =
        platform::QueryStatus(a.c_str(), platform::LinkPolicy::follow, codeA);
    code.clear();
    if (codeA || codeB) {
        if (codeA && codeB) {
            code = codeA;
        }
        return false;
    }
    // Beyond the same device and inode, size and modification second must also agree.
    return first.device == second.device && first.inode == second.inode &&
           first.size == second.size && first.modificationSeconds == second.modificationSeconds;
}

path read_symlink(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_read_symlink(p, code)) {
        return std::move(*handled);
    }
    return path(platform::ReadSymbolicLink(p.c_str(), code));
}

void permissions(const path& p, perms bits, std::error_code& code) {
    // The bits go on as a plain integer to both the hook and the platform call.
    const auto value = static_cast<std::uint32_t>(bits);
    if (detail::vfs_dispatch_permissions(p, value, code)) {
        return;
    }
    platform::AddPermissionBits(p.c_str(), value, code);
}

bool exists(const path& p, std::error_code& code) {
    // A missing path is a plain false; on the host, status leaves ENOENT or ENOTDIR in code then.
    return exists(status(p, code));
}
bool exists(const path& p) {
    std::error_code code;
    // The code is dropped, so every failure reads as false.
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
    // Uses symlink_status, so a link is judged as itself, not as its target.
    return is_symlink(symlink_status(p, code));
}
bool is_symlink(const path& p) {
    std::error_code code;
    return is_symlink(p, code);
}

} // namespace kestrun::filesystem
