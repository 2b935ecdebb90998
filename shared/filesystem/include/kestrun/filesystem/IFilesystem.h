#pragma once
// A filesystem mounted under a virtual root name ("//<name"). It receives paths without their
// root name (//<mem/a/b arrives as /a/b) and reports every failure through the code.

#include <kestrun/filesystem/FileStatus.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/filesystem/detail/FileImpl.h>

#include <cstdint>
#include <memory>
#include <system_error>

namespace kestrun::filesystem {

namespace detail {
class IDirIterImpl;
}

class IFilesystem {
public:
    virtual ~IFilesystem() = default;

    // A new, unopened file of this filesystem.
    virtual std::unique_ptr<detail::IFileImpl> make_file_impl() = 0;

    virtual void current_path(const path& p, std::error_code& code) = 0;
    virtual path current_path(std::error_code& code) = 0;
    virtual path absolute(const path& p, const path& base, std::error_code& code) = 0;
    virtual path canonical(const path& p, std::error_code& code) = 0;

    virtual bool copy_file(const path& from, const path& to, copy_options options,
                           std::error_code& code) = 0;
    virtual void copy_symlink(const path& from, const path& to, std::error_code& code) = 0;
    virtual bool create_directory(const path& p, const path& existing, std::error_code& code) = 0;
    virtual bool create_directory(const path& p, std::error_code& code) = 0;
    virtual bool create_directories(const path& p, std::error_code& code) = 0;
    virtual void create_directory_symlink(const path& to, const path& link,
                                          std::error_code& code) = 0;
    virtual void create_hard_link(const path& to, const path& link, std::error_code& code) = 0;
    virtual void create_symlink(const path& to, const path& link, std::error_code& code) = 0;
    virtual bool equivalent(const path& a, const path& b, std::error_code& code) = 0;
    virtual std::uint64_t file_size(const path& p, std::error_code& code) = 0;
    virtual std::uint64_t hard_link_count(const path& p, std::error_code& code) = 0;
    virtual void last_write_time(const path& p, file_time_type time, std::error_code& code) = 0;
    virtual file_time_type last_write_time(const path& p, std::error_code& code) = 0;
    virtual void permissions(const path& p, std::uint32_t bits, std::error_code& code) = 0;
    virtual path read_symlink(const path& p, std::error_code& code) = 0;
    virtual bool remove(const path& p, std::error_code& code) = 0;
    virtual std::uint64_t remove_all(const path& p, std::error_code& code) = 0;
    virtual bool move_to_trash(const path& p, std::error_code& code) = 0;
    virtual void rename(const path& from, const path& to, std::error_code& code) = 0;
    virtual void resize_file(const path& p, std::uint64_t size, std::error_code& code) = 0;
    virtual space_info space(const path& p, std::error_code& code) = 0;
    virtual file_status status(const path& p, std::error_code& code) = 0;
    virtual file_status symlink_status(const path& p, std::error_code& code) = 0;
    virtual bool is_hidden(const path& p, std::error_code& code) = 0;
    virtual path trash_path(std::error_code& code) = 0;
    virtual bool set_hidden(const path& p, bool hidden, std::error_code& code) = 0;
    virtual bool hidden_attribute(const path& p, std::error_code& code) = 0;

    // The iteration of a folder, given the path as the caller wrote it (root name included).
    // Only a filesystem that can iterate overrides this; the default refuses with
    // std::bad_cast.
    virtual std::unique_ptr<detail::IDirIterImpl> make_dir_iter_impl(const path& p,
                                                                     std::error_code& code);
};

} // namespace kestrun::filesystem
