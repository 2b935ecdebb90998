/*
 * Turns stat results into FileStatus values, either for a path (optionally relative to a directory
 * descriptor) or for an open descriptor. Each public query fills a zeroed stat struct and calls
 * fstatat or fstat, then passes the return code to Answer. Answer either records errno and returns
 * a default FileStatus whose known flag stays unset, or clears the error and converts the struct
 * through StatusOf.
 */
#include <platform/FileStatus.h>

#include <platform/SystemError.h>

#include <fcntl.h>
#include <sys/stat.h>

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

FileStatus StatusOf(const struct stat& info) {
    FileStatus status;
    status.known = true;
    status.kind = KindOfMode(info.st_mode);
    // The 07777 mask keeps the permission bits plus the setuid, setgid and sticky bits and drops
    // the file type; e.g. mode 0100755 gives 0755.
    status.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
    status.size = info.st_size;
    status.modificationSeconds = info.st_mtim.tv_sec;
    status.modificationNanoseconds = static_cast<std::int32_t>(info.st_mtim.tv_nsec);
    status.device = info.st_dev;
    status.inode = info.st_ino;
    status.owner = info.st_uid;
    status.linkCount = info.st_nlink;
    return status;
}

FileStatus Answer(int result, const struct stat& info, std::error_code& error) {
    if (result != 0) {
        error = LastSystemError();
        return {};
    }
    error.clear();
    return StatusOf(info);
}

} // namespace

FileStatus QueryStatus(const char* path, LinkPolicy links, std::error_code& error) {
    // AT_FDCWD makes fstatat resolve a relative path against the current directory, so this
    // behaves like stat or lstat.
    return QueryStatusAt(AT_FDCWD, path, links, error);
}

FileStatus QueryStatusAt(int folderFd, const char* name, LinkPolicy links, std::error_code& error) {
    struct stat info {};
    // With noFollow a symlink reports itself rather than its target.
    const int flags = links == LinkPolicy::noFollow ? AT_SYMLINK_NOFOLLOW : 0;
    return Answer(::fstatat(folderFd, name, &info, flags), info, error);
}

FileStatus QueryStatus(int descriptor, std::error_code& error) {
    struct stat info {};
    return Answer(::fstat(descriptor, &info), info, error);
}

} // namespace platform
