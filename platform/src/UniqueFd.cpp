#include <platform/UniqueFd.h>

#include <platform/FileDescriptor.h>

namespace platform {

void UniqueFd::Reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) {
        // Nothing can be done about a failed close of a descriptor that is given up.
        (void)CloseFileDescriptor(fd_);
    }
    fd_ = fd;
}

int UniqueFd::Close() noexcept {
    if (fd_ < 0) {
        return 0;
    }
    return CloseFileDescriptor(std::exchange(fd_, -1));
}

} // namespace platform
