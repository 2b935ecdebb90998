#include <platform/LogFile.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

std::error_code LastError() {
    return {errno, std::system_category()};
}

} // namespace

LogFile::~LogFile() {
    Close();
}

LogFile::LogFile(LogFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LogFile LogFile::Open(const char* path, bool create, std::error_code& error) {
    error.clear();
    // O_NONBLOCK keeps the open of a FIFO without a reader from hanging; it is refused below.
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (create) {
        flags |= O_CREAT;
    }
    int fd;
    do {
        fd = ::open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = LastError();
        return {};
    }
    LogFile file(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error = LastError();
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) {
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return file;
}

std::uint64_t LogFile::Size(std::error_code& error) const {
    error.clear();
    struct stat info;
    if (::fstat(fd_, &info) != 0) {
        error = LastError();
        return 0;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

bool LogFile::Empty(std::error_code& error) {
    error.clear();
    int result;
    do {
        result = ::ftruncate(fd_, 0);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        error = LastError();
        return false;
    }
    return true;
}

bool LogFile::Append(const char* data, std::size_t size, std::error_code& error) {
    error.clear();
    while (size > 0) {
        ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = LastError();
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void LogFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace platform
