#include <platform/DirectoryOps.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

EntryKind KindOfMode(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return EntryKind::regular;
    case S_IFDIR:
        return EntryKind::directory;
    case S_IFLNK:
        return EntryKind::symlink;
    case S_IFBLK:
        return EntryKind::block;
    case S_IFCHR:
        return EntryKind::character;
    case S_IFIFO:
        return EntryKind::fifo;
    case S_IFSOCK:
        return EntryKind::socket;
    default:
        return EntryKind::unknown;
    }
}

EntryStat StatOf(const struct stat& info) {
    return {true, KindOfMode(info.st_mode), static_cast<std::uint32_t>(info.st_mode & 07777)};
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::error_code LastError() {
    return {errno, std::system_category()};
}

class Remover {
public:
    std::uint64_t count = 0;
    std::error_code error;

    // Removes the folder `name` of `parentFd` with its contents. False on error.
    bool RemoveFolder(int parentFd, const char* name) {
        // A folder that fills up again while it is emptied is emptied once more, a few times.
        for (int attempt = 0; attempt < 4; ++attempt) {
            int fd = OpenFolder(parentFd, name);
            if (fd == -2) {
                return true; // gone meanwhile
            }
            if (fd == -3) {
                return RemoveNonFolder(parentFd, name); // replaced by something else
            }
            if (fd < 0) {
                return false;
            }
            if (!RemoveContents(fd)) {
                return false;
            }
            if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) {
                ++count;
                return true;
            }
            const int code = errno;
            if (code == ENOENT) {
                return true;
            }
            if (code == EACCES && MakeAccessible(parentFd, nullptr) &&
                ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) {
                ++count;
                return true;
            }
            if (code != ENOTEMPTY && code != EEXIST) {
                error.assign(code, std::system_category());
                return false;
            }
        }
        error.assign(ENOTEMPTY, std::system_category());
        return false;
    }

    // Removes an entry that is not a folder; a folder found in its place is removed as one.
    bool RemoveNonFolder(int parentFd, const char* name) {
        if (::unlinkat(parentFd, name, 0) == 0) {
            ++count;
            return true;
        }
        const int code = errno;
        if (code == ENOENT) {
            return true;
        }
        if (code == EISDIR) {
            return RemoveFolder(parentFd, name);
        }
        if (code == EACCES && MakeAccessible(parentFd, nullptr)) {
            if (::unlinkat(parentFd, name, 0) == 0) {
                ++count;
                return true;
            }
            if (errno == ENOENT) {
                return true;
            }
        }
        error.assign(code, std::system_category());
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
        const int pathFd = ::openat(fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (pathFd < 0) {
            return false;
        }
        bool changed = false;
        struct stat info {};
        if (::fstat(pathFd, &info) == 0 && S_ISDIR(info.st_mode) &&
            (info.st_mode & S_IRWXU) != S_IRWXU) {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", pathFd);
            changed = ::chmod(link, (info.st_mode & 07777) | S_IRWXU) == 0;
        }
        ::close(pathFd);
        return changed;
    }

private:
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
        error.assign(code, std::system_category());
        return -1;
    }

    // Empties the folder open as `fd` and closes it.
    bool RemoveContents(int fd) {
        DIR* stream = ::fdopendir(fd);
        if (stream == nullptr) {
            error = LastError();
            ::close(fd);
            return false;
        }
        bool ok = true;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(stream);
            if (entry == nullptr) {
                if (errno != 0) {
                    error = LastError();
                    ok = false;
                }
                break;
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
                    error = LastError();
                    ok = false;
                    break;
                }
                isFolder = S_ISDIR(info.st_mode);
            }
            if (!(isFolder ? RemoveFolder(fd, entry->d_name)
                           : RemoveNonFolder(fd, entry->d_name))) {
                ok = false;
                break;
            }
        }
        ::closedir(stream);
        return ok;
    }
};

} // namespace

DirectoryReader::DirectoryReader(const char* path, std::error_code& error) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = LastError();
        return;
    }
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        error = LastError();
        ::close(fd);
        return;
    }
    stream_ = stream;
    error.clear();
}

DirectoryReader::~DirectoryReader() {
    if (stream_ != nullptr) {
        ::closedir(static_cast<DIR*>(stream_));
    }
}

bool DirectoryReader::Next(DirectoryEntryInfo& entry, std::error_code& error) {
    DIR* stream = static_cast<DIR*>(stream_);
    if (stream == nullptr) {
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(stream);
        if (found == nullptr) {
            if (errno != 0) {
                error = LastError();
            }
            return false;
        }
        if (IsDotOrDotDot(found->d_name)) {
            continue;
        }
        entry.name.assign(found->d_name);
        struct stat info {};
        if (::fstatat(::dirfd(stream), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.linkStat = StatOf(info);
        } else {
            // Gone since the read: asked again by path later, which reports it missing.
            entry.linkStat = EntryStat{};
        }
        return true;
    }
}

EntryStat QueryEntry(const char* path, std::error_code& error) {
    struct stat info {};
    if (::lstat(path, &info) != 0) {
        error = LastError();
        return {};
    }
    error.clear();
    return StatOf(info);
}

std::uint64_t RemoveTree(const char* path, std::error_code& error) {
    error.clear();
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
        error = LastError();
        return 0;
    }
    Remover remover;
    if (S_ISDIR(info.st_mode)) {
        remover.RemoveFolder(AT_FDCWD, target.c_str());
    } else {
        remover.RemoveNonFolder(AT_FDCWD, target.c_str());
    }
    error = remover.error;
    return remover.count;
}

} // namespace platform
