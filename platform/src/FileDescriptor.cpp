/*
 * Wraps POSIX descriptor calls so that each reports failure through a std::error_code built from
 * errno and clears it on success. OpenRegularFile is the careful path: it creates or opens a name
 * without following links and yields only a regular file, and OpenFileDescriptor and
 * TouchRegularFile build on it. Writes and syncs consult the fault hook first, so an injected
 * error takes the place of the real call. Byte-range locks are taken per open file description and
 * never wait.
 */
#include <platform/FileDescriptor.h>
#include <platform/FileFaults.h>
#include <platform/FileStatus.h>
#include <platform/SystemError.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void SetLastError(std::error_code& error) {
    error = LastSystemError();
}

void SetError(std::error_code& error, int code) {
    error = SystemError(code);
}

// appendRegularCreate has no flags here because OpenFileDescriptor sends it to OpenRegularFile;
// values outside the enum fall back to read-only.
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
        break; // OpenRegularFile
    }
    return O_RDONLY;
}

int AccessFlags(FileAccess access) {
    switch (access) {
    case FileAccess::readOnly:
        return O_RDONLY;
    case FileAccess::writeOnly:
        return O_WRONLY;
    case FileAccess::readWrite:
        return O_RDWR;
    }
    return O_RDONLY;
}

// F_OFD_SETLK never waits: a conflicting lock makes it fail at once. These locks belong to the
// open file description, so duplicated descriptors share them, and they end when its last
// descriptor closes.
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

// Tries up to eight rounds of create-or-open, because the name can change between steps. Creation
// uses O_EXCL and O_NOFOLLOW so that an existing entry or link is never taken as new; if the entry
// exists and the disposition allows it, the open path takes over.
UniqueFd OpenRegularFile(const char* path, const RegularFileOptions& options,
                         std::error_code& error, bool* created) {
    if (created != nullptr) {
        *created = false;
    }
    const int access = AccessFlags(options.access) | (options.append ? O_APPEND : 0);
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (options.disposition != CreationDisposition::openExisting) {
            UniqueFd made(RetryAfterSignal([&] {
                return ::open(path, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                              static_cast<mode_t>(options.permissions));
            }));
            if (made) {
                if (created != nullptr) {
                    *created = true;
                }
                error.clear();
                return made;
            }
            // EEXIST with openOrCreate falls through to opening the existing entry; createNew or
            // any other error stops here.
            if (errno != EEXIST || options.disposition == CreationDisposition::createNew) {
                SetLastError(error);
                return {};
            }
        }
        // O_PATH with O_NOFOLLOW pins the entry itself, even a link, without opening its contents,
        // so it can be checked first.
        const UniqueFd location(
            RetryAfterSignal([&] { return ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
        if (!location) {
            // The name vanished after the create saw EEXIST, so the next round creates it again.
            // For openExisting a missing name is an error.
            if (errno == ENOENT && options.disposition != CreationDisposition::openExisting) {
                continue; // gone meanwhile: create it
            }
            SetLastError(error);
            return {};
        }
        const FileStatus status = QueryStatus(location.Get(), error);
        if (error) {
            return {};
        }
        if (!status.IsRegular()) {
            // A link opened with O_NOFOLLOW shows up as a link here and is refused with ELOOP.
            SetError(error, status.IsSymlink() ? ELOOP : status.IsDirectory() ? EISDIR : EINVAL);
            return {};
        }
        char link[64];
        // Reopening through /proc/self/fd reaches the very entry just checked, so a name swapped
        // meanwhile cannot redirect the open, and truncation happens only after the check.
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", location.Get());
        UniqueFd opened(RetryAfterSignal([&] {
            return ::open(link, access | (options.truncate ? O_TRUNC : 0) | O_CLOEXEC | O_NOCTTY);
        }));
        if (!opened) {
            SetLastError(error);
            return {};
        }
        error.clear();
        return opened;
    }
    // The name kept changing between a link or other entry and nothing.
    SetError(error, EAGAIN);
    return {};
}

int OpenFileDescriptor(const char* path, FileOpenMode mode, std::uint32_t permissions,
                       std::error_code& error) {
    // This mode needs the regular-file checks; Release hands the descriptor to the caller.
    if (mode == FileOpenMode::appendRegularCreate) {
        RegularFileOptions options;
        options.access = FileAccess::writeOnly;
        options.disposition = CreationDisposition::openOrCreate;
        options.append = true;
        options.permissions = permissions;
        return OpenRegularFile(path, options, error).Release();
    }
    UniqueFd descriptor(RetryAfterSignal([&] {
        return ::open(path, OpenFlags(mode) | O_CLOEXEC, static_cast<mode_t>(permissions));
    }));
    if (!descriptor) {
        SetLastError(error);
        return -1;
    }
    // A directory can be opened read-only, so it is refused afterwards with EISDIR; the UniqueFd
    // closes it when -1 is returned.
    if (QueryStatus(descriptor.Get(), error).IsDirectory()) {
        SetError(error, EISDIR);
    }
    if (error) {
        return -1;
    }
    return descriptor.Release();
}

void TouchRegularFile(const char* path, std::int64_t seconds, std::error_code& error) {
    RegularFileOptions options;
    options.disposition = CreationDisposition::openOrCreate;
    bool created = false;
    UniqueFd descriptor = OpenRegularFile(path, options, error, &created);
    if (!descriptor) {
        return;
    }
    if (!created) {
        // UTIME_OMIT leaves the access time alone, and the modification time becomes whole
        // seconds. A file just created keeps the time of its creation.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
        if (::futimens(descriptor.Get(), times) != 0) {
            SetLastError(error);
        }
    }
    // A close error is reported only when nothing failed before, so the first error wins.
    if (const int code = descriptor.Close(); code != 0 && !error) {
        SetError(error, code);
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
    const ssize_t result = RetryAfterSignal([&] { return ::read(descriptor, buffer, count); });
    if (result < 0) {
        SetLastError(error);
        return -1;
    }
    error.clear();
    return result;
}

// Returns 0 once all bytes are written, or the errno of the first failed write. Short writes
// resume where they stopped, and EINTR retries.
int WriteAllBytes(int descriptor, const void* data, std::size_t count) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

bool WriteFileDescriptor(int descriptor, const void* data, std::size_t count,
                         std::error_code& error) {
    // A non-zero injected code stands for a failed write, and the real write is skipped.
    int code = InjectedFileFault(FileFaultPoint::write, descriptor);
    if (code == 0) {
        code = WriteAllBytes(descriptor, data, count);
    }
    if (code != 0) {
        SetError(error, code);
        return false;
    }
    error.clear();
    return true;
}

std::int64_t SeekFileDescriptor(int descriptor, std::int64_t offset, SeekOrigin origin,
                                std::error_code& error) {
    // Any origin other than begin or current counts as end. The result is the new offset from the
    // start.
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
    const FileStatus status = QueryStatus(descriptor, error);
    // Returns -1 on failure, with the error QueryStatus reported.
    return error ? -1 : status.size;
}

void SyncFileDescriptor(int descriptor, std::error_code& error) {
    if (const int fault = InjectedFileFault(FileFaultPoint::sync, descriptor); fault != 0) {
        SetError(error, fault);
        return;
    }
    const int result = RetryAfterSignal([&] { return ::fsync(descriptor); });
    if (result != 0) {
        SetLastError(error);
        return;
    }
    error.clear();
}

void TruncateFileDescriptor(int descriptor, std::int64_t length, std::error_code& error) {
    const int result =
        RetryAfterSignal([&] { return ::ftruncate(descriptor, static_cast<off_t>(length)); });
    if (result != 0) {
        SetLastError(error);
        return;
    }
    error.clear();
}

void SetFileDescriptorPermissions(int descriptor, std::uint32_t mode, std::error_code& error) {
    // Only the permission, setuid, setgid and sticky bits are passed; file-type bits are masked
    // off.
    if (::fchmod(descriptor, static_cast<mode_t>(mode & 07777)) != 0) {
        SetLastError(error);
        return;
    }
    error.clear();
}

void TryLockFileRange(int descriptor, std::int64_t start, std::int64_t length, bool exclusive,
                      std::error_code& error) {
    // A write lock needs the descriptor open for writing and a read lock needs it open for
    // reading. A length of 0 reaches to the end of the file, however far it grows.
    SetLock(descriptor, exclusive ? F_WRLCK : F_RDLCK, start, length, error);
}

void UnlockFileRange(int descriptor, std::int64_t start, std::int64_t length,
                     std::error_code& error) {
    SetLock(descriptor, F_UNLCK, start, length, error);
}

} // namespace platform
