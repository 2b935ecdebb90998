#include <platform/FileDescriptor.h>
#include <platform/FileFaults.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void SetLastError(std::error_code& error) {
    error.assign(errno, std::system_category());
}

void SetError(std::error_code& error, int code) {
    error.assign(code, std::system_category());
}

int OpenFlags(FileOpenMode mode) {
    switch (mode) {
    case FileOpenMode::read:
        return O_RDONLY;
    case FileOpenMode::readWrite:
        return O_RDWR;
    case FileOpenMode::readWriteCreate:
        return O_RDWR | O_CREAT;
    case FileOpenMode::createExclusive:
        return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    case FileOpenMode::appendCreate:
        return O_WRONLY | O_APPEND | O_CREAT;
    case FileOpenMode::appendRegularCreate:
        return O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    }
    return O_RDONLY;
}

bool SetLock(int descriptor, short type, std::int64_t start, std::int64_t length,
             std::error_code& error) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    lock.l_pid = 0; // required for open-file-description locks
    if (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
        SetLastError(error);
        return false;
    }
    error.clear();
    return true;
}

// Opens the regular file at `path`, creating it (with `createFlags`, never through a link) when
// missing. An existing entry is looked at through a location descriptor first, so that no link
// is followed and no device or FIFO is ever opened; the file looked at is then opened again
// through that descriptor with `reopenFlags`, whatever the name meanwhile refers to.
int OpenRegularNoFollow(const char* path, int createFlags, int reopenFlags,
                        std::uint32_t permissions, bool& created, std::error_code& error) {
    created = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int descriptor =
            ::open(path, createFlags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                   static_cast<mode_t>(permissions));
        if (descriptor >= 0) {
            created = true;
            error.clear();
            return descriptor;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EEXIST) {
            SetLastError(error);
            return -1;
        }
        const int location = ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (location < 0) {
            if (errno == ENOENT) {
                continue; // gone meanwhile: create it
            }
            SetLastError(error);
            return -1;
        }
        struct stat info {};
        if (::fstat(location, &info) != 0) {
            SetLastError(error);
            ::close(location);
            return -1;
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(location);
            SetError(error, S_ISLNK(info.st_mode)   ? ELOOP
                            : S_ISDIR(info.st_mode) ? EISDIR
                                                    : EINVAL);
            return -1;
        }
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", location);
        do {
            descriptor = ::open(link, reopenFlags | O_CLOEXEC | O_NOCTTY);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0) {
            SetLastError(error);
        } else {
            error.clear();
        }
        ::close(location);
        return descriptor;
    }
    // The name kept changing between a link or other entry and nothing.
    SetError(error, EAGAIN);
    return -1;
}

} // namespace

int OpenFileDescriptor(const char* path, FileOpenMode mode, std::uint32_t permissions,
                       std::error_code& error) {
    if (mode == FileOpenMode::appendRegularCreate) {
        bool created = false;
        return OpenRegularNoFollow(path, O_WRONLY | O_APPEND, O_WRONLY | O_APPEND, permissions,
                                   created, error);
    }
    int descriptor;
    do {
        descriptor = ::open(path, OpenFlags(mode) | O_CLOEXEC, static_cast<mode_t>(permissions));
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        SetLastError(error);
        return -1;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        SetLastError(error);
        ::close(descriptor);
        return -1;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        SetError(error, EISDIR);
        return -1;
    }
    error.clear();
    return descriptor;
}

void TouchRegularFile(const char* path, std::int64_t seconds, std::error_code& error) {
    bool created = false;
    const int descriptor = OpenRegularNoFollow(path, O_WRONLY, O_RDONLY, 0666, created, error);
    if (descriptor < 0) {
        return;
    }
    if (!created) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
        if (::futimens(descriptor, times) != 0) {
            SetLastError(error);
        }
    }
    if (::close(descriptor) != 0 && !error) {
        SetLastError(error);
    }
}

int CloseFileDescriptor(int descriptor) {
    // Retrying close after EINTR could close a descriptor that another thread just opened.
    return ::close(descriptor) == 0 ? 0 : errno;
}

int DuplicateFileDescriptor(int descriptor, std::error_code& error) {
    const int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        SetLastError(error);
        return -1;
    }
    error.clear();
    return duplicate;
}

std::int64_t ReadFileDescriptor(int descriptor, void* buffer, std::size_t count,
                                std::error_code& error) {
    for (;;) {
        const ssize_t result = ::read(descriptor, buffer, count);
        if (result >= 0) {
            error.clear();
            return result;
        }
        if (errno != EINTR) {
            SetLastError(error);
            return -1;
        }
    }
}

bool WriteFileDescriptor(int descriptor, const void* data, std::size_t count,
                         std::error_code& error) {
    if (const int fault = InjectedFileFault(FileFaultPoint::write, descriptor); fault != 0) {
        SetError(error, fault);
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetLastError(error);
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    error.clear();
    return true;
}

std::int64_t SeekFileDescriptor(int descriptor, std::int64_t offset, SeekOrigin origin,
                                std::error_code& error) {
    const int whence = origin == SeekOrigin::begin     ? SEEK_SET
                       : origin == SeekOrigin::current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t result = ::lseek(descriptor, static_cast<off_t>(offset), whence);
    if (result < 0) {
        SetLastError(error);
        return -1;
    }
    error.clear();
    return result;
}

std::int64_t FileDescriptorSize(int descriptor, std::error_code& error) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        SetLastError(error);
        return -1;
    }
    error.clear();
    return info.st_size;
}

void SyncFileDescriptor(int descriptor, std::error_code& error) {
    if (const int fault = InjectedFileFault(FileFaultPoint::sync, descriptor); fault != 0) {
        SetError(error, fault);
        return;
    }
    int result;
    do {
        result = ::fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        SetLastError(error);
        return;
    }
    error.clear();
}

void TruncateFileDescriptor(int descriptor, std::int64_t length, std::error_code& error) {
    int result;
    do {
        result = ::ftruncate(descriptor, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        SetLastError(error);
        return;
    }
    error.clear();
}

void SetFileDescriptorPermissions(int descriptor, std::uint32_t mode, std::error_code& error) {
    if (::fchmod(descriptor, static_cast<mode_t>(mode & 07777)) != 0) {
        SetLastError(error);
        return;
    }
    error.clear();
}

void TryLockFileRange(int descriptor, std::int64_t start, std::int64_t length, bool exclusive,
                      std::error_code& error) {
    SetLock(descriptor, exclusive ? F_WRLCK : F_RDLCK, start, length, error);
}

void UnlockFileRange(int descriptor, std::int64_t start, std::int64_t length,
                     std::error_code& error) {
    SetLock(descriptor, F_UNLCK, start, length, error);
}

} // namespace platform
