#include <platform/TraceFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::FILE* OpenTraceFile(const char* path, bool append, std::error_code& error) {
    // Non-blocking, so that a named pipe in its place cannot hold the open.
    const int fd = ::open(
        path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0),
        0666);
    if (fd < 0) {
        error = std::error_code(errno, std::system_category());
        return nullptr;
    }
    struct stat status {};
    int failure = 0;
    if (::fstat(fd, &status) != 0) {
        failure = errno;
    } else if (!S_ISREG(status.st_mode)) {
        failure = EINVAL;
    } else if (::fcntl(fd, F_SETFL, append ? O_APPEND : 0) != 0) {
        failure = errno;
    } else if (!append && ::ftruncate(fd, 0) != 0) {
        failure = errno;
    }
    std::FILE* file = nullptr;
    if (failure == 0) {
        file = ::fdopen(fd, append ? "a" : "w");
        if (file == nullptr) {
            failure = errno;
        }
    }
    if (failure != 0) {
        ::close(fd);
        error = std::error_code(failure, std::system_category());
        return nullptr;
    }
    error.clear();
    return file;
}

} // namespace platform
