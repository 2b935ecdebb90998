#include <platform/DirectoryOps.h>

#include <platform/SystemError.h>
#include <platform/UniqueFd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform {

namespace {

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Iterative remover: one open folder stream per level of a small window of the deepest levels,
// so that neither descriptors nor the call stack grow with the depth of the tree.
class Remover {
public:
    std::uint64_t count = 0;
    std::error_code error;
    // The path (relative to the root) of the entry that stopped the removal, when known.
    std::string stoppedAt;

    explicit Remover(const char* root) : root_(root) {}

    ~Remover() {
        for (Level& level : levels_) {
            CloseStream(level);
        }
    }

    Remover(const Remover&) = delete;
    Remover& operator=(const Remover&) = delete;

    // Removes the folder at the root path with its contents. False on error.
    bool RemoveRootFolder() {
        for (int attempt = 0; attempt < KFillAttempts; ++attempt) {
            const int fd = OpenFolder(AT_FDCWD, root_);
            if (fd == -2) {
                return true;
            }
            if (fd == -3) {
                return RemoveNonFolder(AT_FDCWD, root_);
            }
            if (fd < 0 || !PushLevel(fd, std::string(), /*isRoot=*/true, attempt)) {
                return false;
            }
            if (!Walk()) {
                return false;
            }
            if (rootRemoved_) {
                return true;
            }
        }
        if (!error) {
            error = SystemError(ENOTEMPTY);
        }
        return false;
    }

    // Removes an entry that is not a folder; a folder found in its place is an error
    // (folders are only removed while they are walked).
    bool RemoveNonFolder(int parentFd, const char* name) {
        if (::unlinkat(parentFd, name, 0) == 0) {
            ++count;
            return true;
        }
        int code = errno;
        if (code == ENOENT) {
            return true;
        }
        if (code == EACCES && MakeAccessible(parentFd, nullptr)) {
            if (::unlinkat(parentFd, name, 0) == 0) {
                ++count;
                return true;
            }
            code = errno;
            if (code == ENOENT) {
                return true;
            }
        }
        if (code == EBUSY) {
            // A file with something mounted on it.
            code = EXDEV;
        }
        Fail(code, name);
        return false;
    }

    // Gives the folder open as `fd` (or, with a name, the folder `name` of `fd`, reached
    // without following a link) owner read, write and search.
    static bool MakeAccessible(int fd, const char* name) {
        if (name == nullptr) {
            struct stat info {};
            if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
                return false;
            }
            if ((info.st_mode & S_IRWXU) == S_IRWXU) {
                return false; // the bits were not what stopped us
            }
            return ::fchmod(fd, (info.st_mode & 07777) | S_IRWXU) == 0;
        }
        // A folder we may not read can still be opened as a location; its mode is then changed
        // through that descriptor's /proc link, which names exactly the folder that was opened.
        const UniqueFd pathFd(::openat(fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!pathFd) {
            return false;
        }
        struct stat info {};
        if (::fstat(pathFd.Get(), &info) == 0 && S_ISDIR(info.st_mode) &&
            (info.st_mode & S_IRWXU) != S_IRWXU) {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", pathFd.Get());
            return ::chmod(link, (info.st_mode & 07777) | S_IRWXU) == 0;
        }
        return false;
    }

private:
    // Streams kept open for the deepest levels; a level above them is opened again, through
    // "..", when the walk comes back to it.
    static constexpr std::size_t KOpenLevels = 32;
    // A folder that fills up again while it is emptied is emptied once more, a few times.
    static constexpr int KFillAttempts = 4;

    struct Level {
        DIR* stream = nullptr;
        dev_t device = 0;
        ino_t inode = 0;
        // The name in the parent level; empty for the root.
        std::string name;
        int attempt = 0;
    };

    void Fail(int code, const char* name) {
        error = SystemError(code);
        stoppedAt = RelativePath(name);
    }

    std::string RelativePath(const char* name) const {
        std::string path;
        for (const Level& level : levels_) {
            if (!level.name.empty()) {
                path += level.name;
                path += '/';
            }
        }
        if (name != nullptr && name != root_) {
            path += name;
        } else if (!path.empty()) {
            path.pop_back();
        }
        return path;
    }

    static void CloseStream(Level& level) {
        if (level.stream != nullptr) {
            // Only read from: a failed close loses nothing.
            (void)::closedir(level.stream);
            level.stream = nullptr;
        }
    }

    // The open folder, or -1 on error (set), -2 when it is gone, -3 when it is not a folder.
    int OpenFolder(int parentFd, const char* name) {
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(parentFd, name, flags);
        if (fd < 0 && errno == EACCES && MakeAccessible(parentFd, name)) {
            fd = ::openat(parentFd, name, flags);
        }
        if (fd >= 0) {
            return fd;
        }
        const int code = errno;
        if (code == ENOENT) {
            return -2;
        }
        if (code == ENOTDIR || code == ELOOP) {
            return -3;
        }
        Fail(code, name);
        return -1;
    }

    // The mount the open file lies on; 0 when the system cannot tell.
    static std::uint64_t MountId(int fd) {
        struct statx info {};
        if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) == 0 &&
            (info.stx_mask & STATX_MNT_ID) != 0) {
            return info.stx_mnt_id;
        }
        return 0;
    }

    // Takes `fd` as the stream of a new deepest level. False (and `fd` closed) when it lies on
    // another filesystem than the root or cannot be read.
    bool PushLevel(int descriptor, std::string name, bool isRoot, int attempt) {
        UniqueFd fd(descriptor);
        struct stat info {};
        if (::fstat(fd.Get(), &info) != 0) {
            Fail(errno, name.c_str());
            return false;
        }
        const std::uint64_t mount = MountId(fd.Get());
        if (isRoot) {
            rootDevice_ = info.st_dev;
            rootMount_ = mount;
        } else if (info.st_dev != rootDevice_ || mount != rootMount_) {
            // Never enter another filesystem: what is mounted here is not ours to delete.
            Fail(EXDEV, name.c_str());
            return false;
        }
        DIR* stream = ::fdopendir(fd.Get());
        if (stream == nullptr) {
            Fail(errno, name.c_str());
            return false;
        }
        (void)fd.Release(); // owned by the stream now
        levels_.push_back(Level{stream, info.st_dev, info.st_ino, std::move(name), attempt});
        if (levels_.size() > KOpenLevels) {
            CloseStream(levels_[levels_.size() - KOpenLevels - 1]);
        }
        return true;
    }

    // The stream of the level above the deepest one, opened again through ".." when it was
    // closed; checked to be the very folder the walk came from.
    DIR* ParentStream() {
        Level& parent = levels_[levels_.size() - 2];
        if (parent.stream != nullptr) {
            return parent.stream;
        }
        UniqueFd fd(
            ::openat(::dirfd(levels_.back().stream), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) {
            Fail(errno, nullptr);
            return nullptr;
        }
        struct stat info {};
        if (::fstat(fd.Get(), &info) != 0 || info.st_dev != parent.device ||
            info.st_ino != parent.inode) {
            // The folder was moved while it was emptied.
            Fail(ENOTEMPTY, nullptr);
            return nullptr;
        }
        parent.stream = ::fdopendir(fd.Get());
        if (parent.stream == nullptr) {
            Fail(errno, nullptr);
            return nullptr;
        }
        (void)fd.Release(); // owned by the stream now
        return parent.stream;
    }

    // Empties and removes the levels from the deepest up to the root.
    bool Walk() {
        while (!levels_.empty()) {
            Level& level = levels_.back();
            const int fd = ::dirfd(level.stream);
            errno = 0;
            const dirent* entry = ::readdir(level.stream);
            if (entry == nullptr) {
                if (errno != 0) {
                    Fail(errno, nullptr);
                    return false;
                }
                if (!LeaveLevel()) {
                    return false;
                }
                continue;
            }
            if (IsDotOrDotDot(entry->d_name)) {
                continue;
            }
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) {
                        continue;
                    }
                    Fail(errno, entry->d_name);
                    return false;
                }
                isFolder = S_ISDIR(info.st_mode);
            }
            if (!isFolder) {
                if (!RemoveNonFolder(fd, entry->d_name)) {
                    return false;
                }
                continue;
            }
            const std::string name(entry->d_name);
            const int child = OpenFolder(fd, name.c_str());
            if (child == -2) {
                continue;
            }
            if (child == -3) {
                if (!RemoveNonFolder(fd, name.c_str())) {
                    return false;
                }
                continue;
            }
            if (child < 0 || !PushLevel(child, name, false, 0)) {
                return false;
            }
        }
        return true;
    }

    // The deepest level is empty: remove its folder from the level above (or, for the root,
    // by its path) and continue there.
    bool LeaveLevel() {
        if (levels_.size() == 1) {
            CloseStream(levels_.back());
            levels_.pop_back();
            return RemoveEmptied(AT_FDCWD, root_, nullptr);
        }
        DIR* parent = ParentStream();
        if (parent == nullptr) {
            return false;
        }
        Level done = std::move(levels_.back());
        CloseStream(levels_.back());
        levels_.pop_back();
        return RemoveEmptied(::dirfd(parent), done.name.c_str(), &done);
    }

    // Removes an emptied folder; one that filled up again is walked once more.
    bool RemoveEmptied(int parentFd, const char* name, Level* done) {
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) {
            ++count;
            rootRemoved_ = done == nullptr;
            return true;
        }
        int code = errno;
        if (code == ENOENT) {
            rootRemoved_ = done == nullptr;
            return true;
        }
        if (code == EACCES && MakeAccessible(parentFd, nullptr)) {
            if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) {
                ++count;
                rootRemoved_ = done == nullptr;
                return true;
            }
            code = errno;
        }
        if (code == ENOTEMPTY || code == EEXIST) {
            if (done == nullptr) {
                return true; // the root is tried again by RemoveRootFolder
            }
            if (done->attempt + 1 < KFillAttempts) {
                const int fd = OpenFolder(parentFd, name);
                if (fd == -2) {
                    return true;
                }
                if (fd == -3) {
                    return RemoveNonFolder(parentFd, name);
                }
                return fd >= 0 && PushLevel(fd, done->name, false, done->attempt + 1);
            }
            code = ENOTEMPTY;
        }
        Fail(code, name);
        return false;
    }

    const char* root_;
    std::vector<Level> levels_;
    dev_t rootDevice_ = 0;
    std::uint64_t rootMount_ = 0;
    bool rootRemoved_ = false;
};

} // namespace

namespace {

struct FolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderId&) const = default;
};

// The folder itself and every folder above it, up to the root; empty on error.
std::vector<FolderId> FolderAndAncestors(const char* path, std::error_code& error) {
    std::string target(path);
    while (target.size() > 1 && target.back() == '/') {
        target.pop_back();
    }
    std::vector<FolderId> chain;
    UniqueFd fd(::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        error = LastSystemError();
        return {};
    }
    for (;;) {
        const FileStatus status = QueryStatus(fd.Get(), error);
        if (error) {
            return {};
        }
        if (!status.IsDirectory()) {
            error = SystemError(status.IsSymlink() ? ELOOP : ENOTDIR);
            return {};
        }
        const FolderId id{status.device, status.inode};
        if (!chain.empty() && chain.back() == id) {
            break; // the root is its own parent
        }
        chain.push_back(id);
        const int parent = ::openat(fd.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int code = errno;
        fd.Reset(parent);
        if (!fd) {
            error = SystemError(code);
            return {};
        }
    }
    error.clear();
    return chain;
}

bool Contains(const std::vector<FolderId>& chain, const FolderId& id) {
    for (const FolderId& each : chain) {
        if (each == id) {
            return true;
        }
    }
    return false;
}

} // namespace

FolderRelation RelateFolders(const char* first, const char* second, std::error_code& error) {
    const std::vector<FolderId> a = FolderAndAncestors(first, error);
    if (error) {
        return FolderRelation::unrelated;
    }
    const std::vector<FolderId> b = FolderAndAncestors(second, error);
    if (error) {
        return FolderRelation::unrelated;
    }
    if (a.front() == b.front()) {
        return FolderRelation::same;
    }
    if (Contains(a, b.front())) {
        return FolderRelation::firstInsideSecond;
    }
    if (Contains(b, a.front())) {
        return FolderRelation::secondInsideFirst;
    }
    return FolderRelation::unrelated;
}

std::uint64_t RemoveTree(const char* path, std::error_code& error, std::string* stoppedAt) {
    error.clear();
    if (stoppedAt != nullptr) {
        stoppedAt->clear();
    }
    // Trailing separators would make the last element follow a link.
    std::string target(path);
    while (target.size() > 1 && target.back() == '/') {
        target.pop_back();
    }
    struct stat info {};
    if (::fstatat(AT_FDCWD, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return 0;
        }
        error = LastSystemError();
        return 0;
    }
    Remover remover(target.c_str());
    if (S_ISDIR(info.st_mode)) {
        remover.RemoveRootFolder();
    } else {
        remover.RemoveNonFolder(AT_FDCWD, target.c_str());
    }
    error = remover.error;
    if (error && stoppedAt != nullptr) {
        *stoppedAt = remover.stoppedAt;
    }
    return remover.count;
}

} // namespace platform
