#include <platform/FileAttributes.h>

#include <platform/FileStatus.h>
#include <platform/SystemError.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void AddPermissionBits(const char* path, std::uint32_t bits, std::error_code& error) {
    const FileStatus status = QueryStatus(path, LinkPolicy::noFollow, error);
    if (error || status.IsSymlink()) {
        return;
    }
    mode_t added = static_cast<mode_t>(bits & 07777);
    if (status.IsDirectory() && (added & S_IWUSR) != 0) {
        added |= S_IRUSR | S_IXUSR;
    }
    const mode_t mode = static_cast<mode_t>(status.permissions) | added;
    if (mode == status.permissions) {
        return;
    }
    // Should the entry have been replaced by a link since the query, this refuses it instead of
    // changing the link's target.
    if (::fchmodat(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW) != 0) {
        error = LastSystemError();
    }
}

} // namespace platform
