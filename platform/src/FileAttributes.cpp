#include <platform/FileAttributes.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

FileSizeInfo QueryFileSize(const char* path, std::error_code& error) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        error.assign(errno, std::system_category());
        return {};
    }
    error.clear();
    return {static_cast<std::uint64_t>(info.st_size), S_ISDIR(info.st_mode)};
}

void AddPermissionBits(const char* path, std::uint32_t bits, std::error_code& error) {
    struct stat info {};
    if (::fstatat(AT_FDCWD, path, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        error.assign(errno, std::system_category());
        return;
    }
    error.clear();
    if (S_ISLNK(info.st_mode)) {
        return;
    }
    mode_t added = static_cast<mode_t>(bits & 07777);
    if (S_ISDIR(info.st_mode) && (added & S_IWUSR) != 0) {
        added |= S_IRUSR | S_IXUSR;
    }
    const mode_t mode = (info.st_mode & 07777) | added;
    if (mode == (info.st_mode & 07777)) {
        return;
    }
    // Should the entry have been replaced by a link since the query, this refuses it instead of
    // changing the link's target.
    if (::fchmodat(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW) != 0) {
        error.assign(errno, std::system_category());
    }
}

} // namespace platform
