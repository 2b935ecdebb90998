#include <platform/FileDescriptor.h>
#include <platform/FileFaults.h>

#include <cerrno>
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

} // namespace

int OpenFileDescriptor(const char* path, FileOpenMode mode, std::uint32_t permissions,
                       std::error_code& error) {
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
