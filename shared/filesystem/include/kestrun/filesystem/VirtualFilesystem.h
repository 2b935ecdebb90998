#pragma once
// Virtual filesystems: the registry of filesystems mounted under virtual root names and the
// dispatchers that every operation of the library asks first.
//
// A root name is virtual when it is longer than two bytes and starts with "//<" (//<mem/a/b
// has the root name //<mem). A dispatcher answers "not handled" (an empty optional, or false)
// for any other path, which then goes to the real filesystem. For a virtual path it calls the
// mounted filesystem with the reduced paths (root name removed). When nothing is mounted under
// the name it logs "unhandled virtual filesystem: " with the root name and answers a default:
// queries leave the caller's code as it was, operations that would change something report
// std::errc::no_such_device so that no change is reported as done.

#include <kestrun/filesystem/FileStatus.h>
#include <kestrun/filesystem/IFilesystem.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/filesystem/detail/FileImpl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace kestrun::filesystem {

bool is_virtual_root_name(const path& rootName);
// The root directory joined with the relative path: //<mem/a/b gives /a/b, //<mem alone the
// empty path.
path reduce_virtual_path(const path& p);

// The process-wide empty path, for operations that return a path by reference.
const path& empty_path();

class VirtualFilesystemRegistry {
public:
    struct KeyEqual {
        bool operator()(const path& a, const path& b) const { return a.compare(b) == 0; }
    };
    using Map = std::unordered_map<path, std::unique_ptr<IFilesystem>, path_hash, KeyEqual>;

    // Made on first use (thread-safe), destroyed at exit together with the mounted filesystems.
    static VirtualFilesystemRegistry& instance();

    // Mount before any thread dispatches to the name, unmount only while no operation runs.
    // Fails (false) for a name that is not a virtual root name or is already mounted.
    bool mount(const path& rootName, std::unique_ptr<IFilesystem> filesystem);
    // The filesystem that was mounted under the name, or null.
    std::unique_ptr<IFilesystem> unmount(const path& rootName);
    // Null when nothing (or an empty entry) is registered under the name.
    IFilesystem* find(const path& rootName) const;

private:
    VirtualFilesystemRegistry();

    Map map_;
};

namespace detail {

class IDirIterImpl;

// Where an operation on a path goes.
struct VfsTarget {
    // The path's root name is virtual.
    bool isVirtual = false;
    // The filesystem mounted under it; null when not virtual or not mounted (then the
    // "unhandled virtual filesystem" line has been logged).
    IFilesystem* filesystem = nullptr;
};
VfsTarget vfs_find(const path& p);

std::optional<file_status> vfs_dispatch_status(const path& p, std::error_code& code);
std::optional<file_status> vfs_dispatch_symlink_status(const path& p, std::error_code& code);
std::optional<file_time_type> vfs_dispatch_last_write_time(const path& p, std::error_code& code);
// True when handled.
bool vfs_dispatch_last_write_time(const path& p, file_time_type time, std::error_code& code);
std::optional<std::uint64_t> vfs_dispatch_file_size(const path& p, std::error_code& code);
std::optional<bool> vfs_dispatch_create_directory(const path& p, const path& existing,
                                                  std::error_code& code);
std::optional<bool> vfs_dispatch_create_directories(const path& p, std::error_code& code);
std::optional<bool> vfs_dispatch_copy_file(const path& from, const path& to, copy_options options,
                                           std::error_code& code);
bool vfs_dispatch_copy_symlink(const path& from, const path& to, std::error_code& code);
std::optional<std::uint64_t> vfs_dispatch_hard_link_count(const path& p, std::error_code& code);
std::optional<bool> vfs_dispatch_remove(const path& p, std::error_code& code);
bool vfs_dispatch_rename(const path& from, const path& to, std::error_code& code);
std::optional<std::uint64_t> vfs_dispatch_remove_all(const path& p, std::error_code& code);
std::optional<bool> vfs_dispatch_equivalent(const path& a, const path& b, std::error_code& code);
bool vfs_dispatch_permissions(const path& p, std::uint32_t bits, std::error_code& code);
std::optional<path> vfs_dispatch_read_symlink(const path& p, std::error_code& code);
std::optional<bool> vfs_dispatch_move_to_trash(const path& p, std::error_code& code);
// Handled: the mounted filesystem's new file, or null when nothing is mounted.
std::optional<std::unique_ptr<IFileImpl>> vfs_dispatch_open_file(const path& p);
// Handled: the mounted filesystem's iteration of the folder (it gets the path as given), or
// null when nothing is mounted (the code is not touched).
std::optional<std::unique_ptr<IDirIterImpl>> vfs_dispatch_dir_iter(const path& p,
                                                                   std::error_code& code);

} // namespace detail

} // namespace kestrun::filesystem
