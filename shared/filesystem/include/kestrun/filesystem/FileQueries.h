#pragma once
// Read-only operations on paths (status, size, times, links), the permission change that the
// removal of a folder tree needs, and the predicates over a status. Each operation first offers
// its path to the virtual-filesystem dispatcher. Error-code forms report through the last
// argument; the throwing forms raise filesystem_error with "<operation>() failed".

#include <kestrun/filesystem/FileStatus.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <limits>
#include <system_error>

namespace kestrun::filesystem {

// The error value of file_size.
inline constexpr std::uint64_t kFileSizeError = std::numeric_limits<std::uint64_t>::max();

// A missing path gives file_type::not_found with the code set (ENOENT or ENOTDIR); the
// throwing forms do not throw for it.
file_status status(const path& p, std::error_code& code);
file_status status(const path& p);
file_status symlink_status(const path& p, std::error_code& code);
file_status symlink_status(const path& p);

// Follows links. A folder gives kFileSizeError with ENOTSUP.
std::uint64_t file_size(const path& p, std::error_code& code);
std::uint64_t file_size(const path& p);

// Whole seconds on the real filesystem: reading gives multiples of kTicksPerSecond, setting
// truncates toward zero.
file_time_type last_write_time(const path& p, std::error_code& code);
file_time_type last_write_time(const path& p);
void last_write_time(const path& p, file_time_type time, std::error_code& code);

std::uint64_t hard_link_count(const path& p, std::error_code& code);
std::uint64_t hard_link_count(const path& p);

// The first path decides where the question goes.
bool equivalent(const path& a, const path& b, std::error_code& code);

path read_symlink(const path& p, std::error_code& code);

// On the real filesystem the bits are added to the entry's mode, never set as its mode; a
// folder given owner-write also gets owner-read and owner-execute; a link is left alone.
void permissions(const path& p, perms bits, std::error_code& code);

// Anything but none and not_found; file_type::unknown exists.
inline bool exists(file_status s) {
    return s.type() != file_type::none && s.type() != file_type::not_found;
}
inline bool is_directory(file_status s) {
    return s.type() == file_type::directory;
}
inline bool is_regular_file(file_status s) {
    return s.type() == file_type::regular;
}
inline bool is_symlink(file_status s) {
    return s.type() == file_type::symlink;
}

bool exists(const path& p, std::error_code& code);
bool exists(const path& p);
bool is_directory(const path& p, std::error_code& code);
bool is_directory(const path& p);
bool is_regular_file(const path& p, std::error_code& code);
bool is_regular_file(const path& p);
// From symlink_status.
bool is_symlink(const path& p, std::error_code& code);
bool is_symlink(const path& p);

} // namespace kestrun::filesystem
