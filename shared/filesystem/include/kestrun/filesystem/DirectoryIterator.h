#pragma once
// Walking folders: directory entries, the one-folder iterator and the recursive iterator. Both
// iterators stand on an implementation interface, so that a folder of a mounted virtual
// filesystem and a real folder are walked alike.

#include <kestrun/filesystem/FileStatus.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

namespace kestrun::filesystem {

class directory_entry;

namespace detail {

// One directory entry. The throwing forms call the error-code forms with a cleared code and
// throw filesystem_error ("<operation>() failed" with the entry's path); status and
// symlink_status do not throw for a missing entry.
class IDirEntryImpl {
public:
    virtual ~IDirEntryImpl() = default;
    virtual std::unique_ptr<IDirEntryImpl> clone() const = 0;
    virtual const kestrun::filesystem::path& path() const = 0;
    virtual file_status status(std::error_code& code) = 0;
    virtual file_status status();
    virtual file_status symlink_status(std::error_code& code) = 0;
    virtual file_status symlink_status();
    virtual std::uint64_t file_size(std::error_code& code) = 0;
    virtual std::uint64_t file_size();
    virtual std::uint64_t hard_link_count(std::error_code& code) = 0;
    virtual std::uint64_t hard_link_count();
    virtual file_time_type last_write_time(std::error_code& code) = 0;
    virtual file_time_type last_write_time();
    virtual bool is_hidden(std::error_code& code) = 0;
    virtual bool is_hidden();
};

// The iteration of one folder.
class IDirIterImpl {
public:
    virtual ~IDirIterImpl() = default;
    virtual std::unique_ptr<IDirIterImpl> clone() const = 0;
    virtual void increment(std::error_code& code) = 0;
    // The current entry (its owning holder); only valid while not at the end.
    virtual directory_entry& dereference() = 0;
    virtual bool equal(const IDirIterImpl& other) const = 0;
    virtual bool at_end() const = 0;
};

// An entry that no iteration produced (a shortcut's target): every query goes to the filesystem
// by path (virtual filesystems first), nothing is cached.
class OutOfIteratorDirEntryImpl final : public IDirEntryImpl {
public:
    explicit OutOfIteratorDirEntryImpl(kestrun::filesystem::path p) : path_(std::move(p)) {}

    using IDirEntryImpl::file_size;
    using IDirEntryImpl::hard_link_count;
    using IDirEntryImpl::is_hidden;
    using IDirEntryImpl::last_write_time;
    using IDirEntryImpl::status;
    using IDirEntryImpl::symlink_status;

    std::unique_ptr<IDirEntryImpl> clone() const override;
    const kestrun::filesystem::path& path() const override { return path_; }
    file_status status(std::error_code& code) override;
    file_status symlink_status(std::error_code& code) override;
    std::uint64_t file_size(std::error_code& code) override;
    std::uint64_t hard_link_count(std::error_code& code) override;
    file_time_type last_write_time(std::error_code& code) override;
    bool is_hidden(std::error_code& code) override;

private:
    kestrun::filesystem::path path_;
};

// Offers the path to the virtual-filesystem dispatcher, else opens the real folder. A failure
// sets the code and gives an implementation that is at its end (or none, for a virtual folder
// that does not exist).
std::unique_ptr<IDirIterImpl> make_dir_iter_impl(const path& p, std::error_code& code);

// Hidden on the real filesystem: the entry exists (without following a link) and its name
// starts with '.'.
bool is_hidden_real(const path& p, std::error_code& code);

// The target of a shell shortcut file. Linux has no shortcuts: the resolver below fails with
// std::errc::not_supported and an empty path unless one is installed.
path resolve_shortcut(const path& p, std::error_code& code);
using ShortcutResolver = std::function<path(const path&, std::error_code&)>;
// Replaces the resolver (an empty one restores the default); returns the previous one.
ShortcutResolver set_shortcut_resolver(ShortcutResolver resolver);

// The removal of a folder tree on the real filesystem: never follows a link, changes nothing
// outside the tree, removes read-only entries. A missing path gives 0 and no error; an error
// gives uintmax_t(-1).
std::uint64_t remove_all_real(const path& p, std::error_code& code);

} // namespace detail

// An entry met by an iteration; copying copies the implementation.
class directory_entry {
public:
    directory_entry() = default;
    explicit directory_entry(std::unique_ptr<detail::IDirEntryImpl> impl)
        : impl_(std::move(impl)) {}
    directory_entry(const directory_entry& other)
        : impl_(other.impl_ ? other.impl_->clone() : nullptr) {}
    directory_entry& operator=(const directory_entry& other) {
        if (this != &other) {
            impl_ = other.impl_ ? other.impl_->clone() : nullptr;
        }
        return *this;
    }
    directory_entry(directory_entry&&) noexcept = default;
    directory_entry& operator=(directory_entry&&) noexcept = default;

    // The process-wide empty path for an entry without implementation.
    const kestrun::filesystem::path& path() const;

    // The queries below need an implementation (assertion).
    file_status status(std::error_code& code) const;
    file_status status() const;
    file_status symlink_status(std::error_code& code) const;
    file_status symlink_status() const;
    std::uint64_t file_size(std::error_code& code) const;
    std::uint64_t file_size() const;
    std::uint64_t hard_link_count(std::error_code& code) const;
    std::uint64_t hard_link_count() const;
    file_time_type last_write_time(std::error_code& code) const;
    file_time_type last_write_time() const;
    bool is_hidden(std::error_code& code) const;
    bool is_hidden() const;

    detail::IDirEntryImpl* impl() const noexcept { return impl_.get(); }
    std::unique_ptr<detail::IDirEntryImpl>& impl_holder() noexcept { return impl_; }

private:
    detail::IDirEntryImpl& checked_impl() const;

    std::unique_ptr<detail::IDirEntryImpl> impl_;
};

// The entries of one folder, in the order the folder is read. Null implementation: the end.
class directory_iterator {
public:
    directory_iterator() = default;
    directory_iterator(const path& p, std::error_code& code);
    explicit directory_iterator(std::unique_ptr<detail::IDirIterImpl> impl)
        : impl_(std::move(impl)) {}
    // A copy of an iterator over a real folder shares its reading position.
    directory_iterator(const directory_iterator& other)
        : impl_(other.impl_ ? other.impl_->clone() : nullptr) {}
    directory_iterator& operator=(const directory_iterator& other) {
        if (this != &other) {
            impl_ = other.impl_ ? other.impl_->clone() : nullptr;
        }
        return *this;
    }
    directory_iterator(directory_iterator&&) noexcept = default;
    directory_iterator& operator=(directory_iterator&&) noexcept = default;

    directory_iterator& increment(std::error_code& code);
    const directory_entry& operator*() const;
    const directory_entry* operator->() const { return &**this; }

    // Different unless both are null, or one is null and the other at its end, or `equal`.
    friend bool operator==(const directory_iterator& a, const directory_iterator& b);

    detail::IDirIterImpl* impl() const noexcept { return impl_.get(); }

private:
    std::unique_ptr<detail::IDirIterImpl> impl_;
};

// A folder tree: each folder yields first its entries that are not folders, then each
// sub-folder followed directly by everything below it (depth-first). The starting folder itself
// is not listed. Copies share one iteration state; no state: the end.
class recursive_directory_iterator {
public:
    // Option bits.
    static constexpr std::int32_t follow_directory_symlink = 1;
    // A sub-folder that cannot be opened for lack of permission is passed over without error.
    static constexpr std::int32_t skip_permission_denied = 2;
    // A shortcut file whose target is a folder is walked as that folder.
    static constexpr std::int32_t resolve_shortcuts = 4;

    class IImpl;

    recursive_directory_iterator() = default;
    recursive_directory_iterator(const path& p, std::int32_t options, std::error_code& code);
    recursive_directory_iterator(const path& p, std::error_code& code)
        : recursive_directory_iterator(p, 0, code) {}

    // A failure to descend leaves the iterator on the same entry; the next increment passes
    // over that folder.
    recursive_directory_iterator& increment(std::error_code& code);
    const directory_entry& operator*() const;
    const directory_entry* operator->() const { return &**this; }
    // The next increment does not descend into the current entry.
    void disable_recursion_pending();

    // Equal when both are at the end, or neither is and their current paths compare equal.
    friend bool operator==(const recursive_directory_iterator& a,
                           const recursive_directory_iterator& b);

private:
    bool at_end() const;

    std::shared_ptr<IImpl> impl_;
};

} // namespace kestrun::filesystem
