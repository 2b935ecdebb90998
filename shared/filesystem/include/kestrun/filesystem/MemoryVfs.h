#pragma once
// A filesystem that keeps a whole file tree in memory. Mounted under a virtual root name it
// serves every operation of the library, File and directory iteration without touching the
// disk. Paths arrive reduced by the dispatcher ("/a/b"); the root node holds the entry "/",
// below which those paths live. Names are UTF-8 and compared byte for byte.
//
// Not thread-safe: a filesystem with its files and iterators is used by one thread at a time.

#include <kestrun/filesystem/DirectoryIterator.h>
#include <kestrun/filesystem/FileStatus.h>
#include <kestrun/filesystem/IFilesystem.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/filesystem/detail/FileImpl.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrun::filesystem {

struct FSNode {
    file_type mType = file_type::regular;
    file_time_type mLastWriteTime = 0;
    std::uint64_t mSize = 0;
    // Folders only.
    std::unordered_map<std::string, std::shared_ptr<FSNode>> mChildren;
    // Files only.
    std::string mContent;
    bool mHidden = false;
};

// Walks `p` element by element from `start`. "." stays, ".." goes back to the folder passed
// through before (no_such_file_or_directory when there is none). A missing name gives
// no_such_file_or_directory, or with `create` a new folder; passing through a file gives
// not_a_directory. On success the code is cleared and the node is returned, whatever its type.
std::shared_ptr<FSNode> findNode(const std::shared_ptr<FSNode>& start, const path& p,
                                 std::error_code& code, bool create);

class MemoryFilesystem : public IFilesystem {
public:
    // The tree starts with the folder "/" so that absolute paths resolve at once.
    MemoryFilesystem();
    ~MemoryFilesystem() override;

    std::unique_ptr<detail::IFileImpl> make_file_impl() override;
    // The walk of the folder `p` (the path as the caller wrote it, root name included). A missing
    // folder gives null with findNode's error; a file gives null with not_a_directory.
    std::unique_ptr<detail::IDirIterImpl> make_dir_iter_impl(const path& p,
                                                             std::error_code& code) override;

    void current_path(const path& p, std::error_code& code) override;
    path current_path(std::error_code& code) override;
    path absolute(const path& p, const path& base, std::error_code& code) override;
    path canonical(const path& p, std::error_code& code) override;

    bool copy_file(const path& from, const path& to, copy_options options,
                   std::error_code& code) override;
    void copy_symlink(const path& from, const path& to, std::error_code& code) override;
    bool create_directory(const path& p, const path& existing, std::error_code& code) override;
    bool create_directory(const path& p, std::error_code& code) override;
    // True whenever the last element is reached, also when it is a file.
    bool create_directories(const path& p, std::error_code& code) override;
    void create_directory_symlink(const path& to, const path& link, std::error_code& code) override;
    void create_hard_link(const path& to, const path& link, std::error_code& code) override;
    void create_symlink(const path& to, const path& link, std::error_code& code) override;
    bool equivalent(const path& a, const path& b, std::error_code& code) override;
    std::uint64_t file_size(const path& p, std::error_code& code) override;
    std::uint64_t hard_link_count(const path& p, std::error_code& code) override;
    void last_write_time(const path& p, file_time_type time, std::error_code& code) override;
    file_time_type last_write_time(const path& p, std::error_code& code) override;
    void permissions(const path& p, std::uint32_t bits, std::error_code& code) override;
    path read_symlink(const path& p, std::error_code& code) override;
    // A missing path is an error here (no_such_file_or_directory).
    bool remove(const path& p, std::error_code& code) override;
    std::uint64_t remove_all(const path& p, std::error_code& code) override;
    // Moves into "/.trash", renaming x to x-1, x-2, ... on a clash (at most 32 tries).
    bool move_to_trash(const path& p, std::error_code& code) override;
    // A folder never replaces anything; a file replaces a file.
    void rename(const path& from, const path& to, std::error_code& code) override;
    void resize_file(const path& p, std::uint64_t size, std::error_code& code) override;
    space_info space(const path& p, std::error_code& code) override;
    // A missing path gives file_type::not_found with a cleared code.
    file_status status(const path& p, std::error_code& code) override;
    file_status symlink_status(const path& p, std::error_code& code) override;
    bool is_hidden(const path& p, std::error_code& code) override;
    path trash_path(std::error_code& code) override;
    bool set_hidden(const path& p, bool hidden, std::error_code& code) override;
    bool hidden_attribute(const path& p, std::error_code& code) override;

    // The tree for debugging, one entry a line, between two rules of '-'.
    void dump(std::ostream& out) const;
    std::shared_ptr<FSNode> root() const { return root_; }

private:
    std::shared_ptr<FSNode> root_;
    path currentPath_;
};

// A file of a MemoryFilesystem. Reading and writing go through a string stream; closing a file
// opened for writing stores the stream's text into the node and stamps its time.
class MemoryVfsFileImpl : public detail::IFileImpl {
public:
    // Keeps the tree alive rather than the filesystem, so an open file outlives an unmount.
    explicit MemoryVfsFileImpl(std::shared_ptr<FSNode> root);
    ~MemoryVfsFileImpl() override;

    std::iostream& open(const path& p, std::ios_base::openmode mode,
                        std::error_code& code) override;
    bool isOpen() override { return openKind_ != kClosed; }
    void close(std::error_code& code) override;

private:
    enum OpenKind : std::int32_t { kClosed = 0, kRead = 1, kWrite = 2, kReadWrite = 3 };

    std::shared_ptr<FSNode> root_;
    std::stringstream stream_;
    std::int32_t openKind_ = kClosed;
    std::shared_ptr<FSNode> mNode;
};

// One entry met while walking a folder of a MemoryFilesystem. Type and hidden flag are those of
// the moment the entry was met; size, link count and time are asked of the filesystem by path.
class MemoryVfsDirEntryImpl : public detail::IDirEntryImpl {
public:
    MemoryVfsDirEntryImpl(kestrun::filesystem::path p, file_status status, bool hidden)
        : path_(std::move(p)), status_(status), hidden_(hidden) {}

    using IDirEntryImpl::file_size;
    using IDirEntryImpl::hard_link_count;
    using IDirEntryImpl::last_write_time;
    using IDirEntryImpl::status;
    using IDirEntryImpl::symlink_status;

    std::unique_ptr<detail::IDirEntryImpl> clone() const override;
    const kestrun::filesystem::path& path() const override { return path_; }
    file_status status(std::error_code& code) override;
    file_status symlink_status(std::error_code& code) override;
    std::uint64_t file_size(std::error_code& code) override;
    std::uint64_t hard_link_count(std::error_code& code) override;
    file_time_type last_write_time(std::error_code& code) override;
    // A name starting with '.', or the hidden flag.
    bool is_hidden(std::error_code& code) override;
    // Never throws.
    bool is_hidden() override;

private:
    kestrun::filesystem::path path_;
    file_status status_;
    bool hidden_;
};

// The walk of one folder of a MemoryFilesystem. It walks the entries the folder held when the
// walk began, so the folder may change meanwhile without harm to the walk.
class MemoryVfsDirIter : public detail::IDirIterImpl {
public:
    using Entries = std::vector<std::pair<std::string, std::shared_ptr<FSNode>>>;

    MemoryVfsDirIter(std::shared_ptr<FSNode> folder, kestrun::filesystem::path folderPath);

    std::unique_ptr<detail::IDirIterImpl> clone() const override;
    void increment(std::error_code& code) override;
    directory_entry& dereference() override;
    // Another walk of the same folder at the same position.
    bool equal(const detail::IDirIterImpl& other) const override;
    bool at_end() const override;

private:
    std::shared_ptr<FSNode> folder_;
    std::shared_ptr<const Entries> entries_;
    std::size_t position_ = 0;
    kestrun::filesystem::path folderPath_;
    // Made on first dereference of a position.
    directory_entry current_;
    bool currentValid_ = false;
};

} // namespace kestrun::filesystem
