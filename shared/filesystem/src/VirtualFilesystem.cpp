/*
 * Routes filesystem operations on paths whose root name starts with "//<" to filesystems mounted
 * under that root name in one process-wide registry. Each vfs_dispatch_ function looks the root up
 * through vfs_find, strips the root name with reduce_virtual_path and calls the mounted filesystem
 * with the reduced path, passing the caller's error code through. An empty optional, or false from
 * the void forms, tells the caller the path is not virtual and its own code should run. A virtual
 * root with nothing mounted gets a fallback value, and the changing operations also get
 * no_such_device.
 */
#include <kestrun/filesystem/VirtualFilesystem.h>

#include <kestrun/filesystem/DirectoryIterator.h>

#include <kestrun/logging/CategoryNames.h>
#include <kestrun/logging/LogFunction.h>

#include <utility>

namespace kestrun::filesystem {

// Only the first three characters are checked: "//<" alone qualifies, while a network-style root
// such as "//host" does not.
bool is_virtual_root_name(const path& rootName) {
    const std::string& text = rootName.native();
    return text.size() > 2 && text[0] == '/' && text[1] == '/' && text[2] == '<';
}

// Drops the root name but keeps the root directory, so "//<mem>/a/b" reaches the mounted
// filesystem as "/a/b".
path reduce_virtual_path(const path& p) {
    return p.root_directory() / p.relative_path();
}

// A static empty path for callers that return a reference and have nothing to return; it lives for
// the whole process.
const path& empty_path() {
    static const path kEmpty;
    return kEmpty;
}

// Starts with 8 buckets and a maximum load factor of 1, so the table rehashes once it holds more
// entries than buckets.
VirtualFilesystemRegistry::VirtualFilesystemRegistry() : map_(8) {
    map_.max_load_factor(1.0f);
}

// One registry per process, built on first use; initialising a function-local static is
// thread-safe since C++11.
VirtualFilesystemRegistry& VirtualFilesystemRegistry::instance() {
    static VirtualFilesystemRegistry registry;
    return registry;
}

// Accepts only a virtual root name with nothing after it (comparing it with its own root_name
// rules out "//<mem>/x") and a non-null filesystem. A root that already holds a filesystem keeps
// it and the call returns false; a rejected filesystem is destroyed when the argument goes out of
// scope.
bool VirtualFilesystemRegistry::mount(const path& rootName,
                                      std::unique_ptr<IFilesystem> filesystem) {
    if (!is_virtual_root_name(rootName) || rootName.compare(rootName.root_name()) != 0 ||
        !filesystem) {
        return false;
    }
    // A null placeholder is inserted so that lookup and insertion happen in one step; it is filled
    // just below.
    auto [it, inserted] = map_.try_emplace(rootName, nullptr);
    if (!inserted && it->second) {
        return false;
    }
    it->second = std::move(filesystem);
    return true;
}

// Hands ownership back to the caller and erases the key, so later paths under that root count as
// virtual but unmounted; an unknown root gives null.
std::unique_ptr<IFilesystem> VirtualFilesystemRegistry::unmount(const path& rootName) {
    auto it = map_.find(rootName);
    if (it == map_.end()) {
        return nullptr;
    }
    std::unique_ptr<IFilesystem> filesystem = std::move(it->second);
    map_.erase(it);
    return filesystem;
}

// The pointer does not own the filesystem and stays valid only until that root is unmounted.
IFilesystem* VirtualFilesystemRegistry::find(const path& rootName) const {
    auto it = map_.find(rootName);
    return it != map_.end() ? it->second.get() : nullptr;
}

namespace detail {

namespace {

std::error_code NoDevice() {
    return std::make_error_code(std::errc::no_such_device);
}

// Runs `call` with the mounted filesystem and the reduced path, or answers `fallback` when the
// path's root is virtual but not mounted. Not handled when the path is not virtual.
template <typename Result, typename Call>
std::optional<Result> Dispatch(const path& p, Result fallback, Call&& call) {
    const VfsTarget target = vfs_find(p);
    if (!target.isVirtual) {
        return std::nullopt;
    }
    // Query operations leave the code untouched here, so an unmounted root answers the fallback,
    // for example file_type::none for status, with no error.
    if (target.filesystem == nullptr) {
        return std::optional<Result>(std::move(fallback));
    }
    return std::optional<Result>(call(*target.filesystem, reduce_virtual_path(p)));
}

// For changing operations without a result; true when handled.
template <typename Call>
bool DispatchVoidChange(const path& p, std::error_code& code, Call&& call) {
    const VfsTarget target = vfs_find(p);
    if (!target.isVirtual) {
        return false;
    }
    if (target.filesystem == nullptr) {
        code = NoDevice();
        return true;
    }
    // The call reports its own failures through the caller's code; returning true only says the
    // path was handled.
    call(*target.filesystem, reduce_virtual_path(p));
    return true;
}

// For changing operations: the unmounted default comes with no_such_device.
template <typename Result, typename Call>
std::optional<Result> DispatchChange(const path& p, Result fallback, std::error_code& code,
                                     Call&& call) {
    const VfsTarget target = vfs_find(p);
    if (!target.isVirtual) {
        return std::nullopt;
    }
    if (target.filesystem == nullptr) {
        code = NoDevice();
        return std::optional<Result>(std::move(fallback));
    }
    return std::optional<Result>(call(*target.filesystem, reduce_virtual_path(p)));
}

// The status an unmounted virtual root answers: file_type::none with unknown permissions.
file_status UnhandledStatus() {
    return file_status(file_type::none, perms::unknown);
}

} // namespace

// A non-virtual root gives the default target with isVirtual false. A virtual root counts as
// virtual even when unmounted, and each such lookup logs one error line in the default category.
VfsTarget vfs_find(const path& p) {
    const path rootName = p.root_name();
    if (!is_virtual_root_name(rootName)) {
        return {};
    }
    IFilesystem* filesystem = VirtualFilesystemRegistry::instance().find(rootName);
    if (filesystem == nullptr) {
        using namespace kestrun::logging;
        KESTRUN_LOG_DEFAULT(LogLevel::error) << "unhandled virtual filesystem: " << rootName;
    }
    return {true, filesystem};
}

std::optional<file_status> vfs_dispatch_status(const path& p, std::error_code& code) {
    return Dispatch(p, UnhandledStatus(),
                    [&](IFilesystem& fs, const path& reduced) { return fs.status(reduced, code); });
}

std::optional<file_status> vfs_dispatch_symlink_status(const path& p, std::error_code& code) {
    return Dispatch(p, UnhandledStatus(), [&](IFilesystem& fs, const path& reduced) {
        return fs.symlink_status(reduced, code);
    });
}

std::optional<file_time_type> vfs_dispatch_last_write_time(const path& p, std::error_code& code) {
    // An unmounted root answers a zero time point without an error.
    return Dispatch(p, file_time_type{0}, [&](IFilesystem& fs, const path& reduced) {
        return fs.last_write_time(reduced, code);
    });
}

bool vfs_dispatch_last_write_time(const path& p, file_time_type time, std::error_code& code) {
    return DispatchVoidChange(p, code, [&](IFilesystem& fs, const path& reduced) {
        fs.last_write_time(reduced, time, code);
    });
}

std::optional<std::uint64_t> vfs_dispatch_file_size(const path& p, std::error_code& code) {
    // File size and hard-link count both answer 0 for an unmounted root.
    return Dispatch(p, std::uint64_t{0}, [&](IFilesystem& fs, const path& reduced) {
        return fs.file_size(reduced, code);
    });
}

std::optional<bool> vfs_dispatch_create_directory(const path& p, const path& existing,
                                                  std::error_code& code) {
    // Only p's root chooses the filesystem; existing is reduced and passed along whatever its own
    // root is.
    return DispatchChange(p, false, code, [&](IFilesystem& fs, const path& reduced) {
        return fs.create_directory(reduced, reduce_virtual_path(existing), code);
    });
}

std::optional<bool> vfs_dispatch_create_directories(const path& p, std::error_code& code) {
    return DispatchChange(p, false, code, [&](IFilesystem& fs, const path& reduced) {
        return fs.create_directories(reduced, code);
    });
}

std::optional<bool> vfs_dispatch_copy_file(const path& from, const path& to, copy_options options,
                                           std::error_code& code) {
    // The mount is chosen by from alone; to is reduced and handed to the same filesystem even when
    // its root differs or is not virtual.
    return DispatchChange(from, false, code, [&](IFilesystem& fs, const path& reduced) {
        return fs.copy_file(reduced, reduce_virtual_path(to), options, code);
    });
}

bool vfs_dispatch_copy_symlink(const path& from, const path& to, std::error_code& code) {
    return DispatchVoidChange(from, code, [&](IFilesystem& fs, const path& reduced) {
        fs.copy_symlink(reduced, reduce_virtual_path(to), code);
    });
}

std::optional<std::uint64_t> vfs_dispatch_hard_link_count(const path& p, std::error_code& code) {
    return Dispatch(p, std::uint64_t{0}, [&](IFilesystem& fs, const path& reduced) {
        return fs.hard_link_count(reduced, code);
    });
}

std::optional<bool> vfs_dispatch_remove(const path& p, std::error_code& code) {
    return DispatchChange(p, false, code, [&](IFilesystem& fs, const path& reduced) {
        return fs.remove(reduced, code);
    });
}

bool vfs_dispatch_rename(const path& from, const path& to, std::error_code& code) {
    // As with copying, only from's root selects the filesystem that performs the rename.
    return DispatchVoidChange(from, code, [&](IFilesystem& fs, const path& reduced) {
        fs.rename(reduced, reduce_virtual_path(to), code);
    });
}

std::optional<std::uint64_t> vfs_dispatch_remove_all(const path& p, std::error_code& code) {
    return DispatchChange(p, std::uint64_t{0}, code, [&](IFilesystem& fs, const path& reduced) {
        return fs.remove_all(reduced, code);
    });
}

std::optional<bool> vfs_dispatch_equivalent(const path& a, const path& b, std::error_code& code) {
    // Chosen by a alone; an unmounted root answers false without an error.
    return Dispatch(a, false, [&](IFilesystem& fs, const path& reduced) {
        return fs.equivalent(reduced, reduce_virtual_path(b), code);
    });
}

bool vfs_dispatch_permissions(const path& p, std::uint32_t bits, std::error_code& code) {
    return DispatchVoidChange(p, code, [&](IFilesystem& fs, const path& reduced) {
        fs.permissions(reduced, bits, code);
    });
}

std::optional<path> vfs_dispatch_read_symlink(const path& p, std::error_code& code) {
    // An unmounted root answers an empty path without an error.
    return Dispatch(p, path(), [&](IFilesystem& fs, const path& reduced) {
        return fs.read_symlink(reduced, code);
    });
}

std::optional<bool> vfs_dispatch_move_to_trash(const path& p, std::error_code& code) {
    // An unmounted root answers false with no_such_device, which move_to_trash returns as its own
    // result.
    return DispatchChange(p, false, code, [&](IFilesystem& fs, const path& reduced) {
        return fs.move_to_trash(reduced, code);
    });
}

// No path reaches the filesystem here; it only makes a file object. An unmounted root gives a
// present but null pointer, which callers must tell apart from an empty optional.
std::optional<std::unique_ptr<IFileImpl>> vfs_dispatch_open_file(const path& p) {
    const VfsTarget target = vfs_find(p);
    if (!target.isVirtual) {
        return std::nullopt;
    }
    if (target.filesystem == nullptr) {
        return std::optional<std::unique_ptr<IFileImpl>>(nullptr);
    }
    return std::optional<std::unique_ptr<IFileImpl>>(target.filesystem->make_file_impl());
}

std::optional<std::unique_ptr<IDirIterImpl>> vfs_dispatch_dir_iter(const path& p,
                                                                   std::error_code& code) {
    const VfsTarget target = vfs_find(p);
    if (!target.isVirtual) {
        return std::nullopt;
    }
    if (target.filesystem == nullptr) {
        return std::optional<std::unique_ptr<IDirIterImpl>>(nullptr);
    }
    // Unlike the other dispatchers, the full unreduced path is passed to make_dir_iter_impl; an
    // unmounted root gives a null iterator and leaves code untouched.
    return std::optional<std::unique_ptr<IDirIterImpl>>(
        target.filesystem->make_dir_iter_impl(p, code));
}

} // namespace detail

} // namespace kestrun::filesystem
