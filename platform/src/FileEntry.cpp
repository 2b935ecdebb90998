#include <platform/FileEntry.h>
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

FileEntryInfo InfoFromStat(const struct stat& info) {
    FileEntryInfo result;
    result.isDirectory = S_ISDIR(info.st_mode);
    result.isRegular = S_ISREG(info.st_mode);
    result.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
    result.size = info.st_size;
    result.modificationSeconds = info.st_mtim.tv_sec;
    result.modificationNanoseconds = static_cast<std::int32_t>(info.st_mtim.tv_nsec);
    return result;
}

} // namespace

FileEntryInfo QueryFileEntry(const char* path, std::error_code& error) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        SetLastError(error);
        return {};
    }
    error.clear();
    return InfoFromStat(info);
}

void SetFileModificationTime(const char* path, std::int64_t seconds, std::error_code& error) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, path, times, 0) != 0) {
        SetLastError(error);
        return;
    }
    error.clear();
}

FileEntryInfo SyncAndQueryFile(const char* path, bool flushFirst, std::error_code& error) {
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        SetLastError(error);
        return {};
    }
    struct stat info {};
    bool ok = true;
    if (flushFirst) {
        if (const int fault = InjectedFileFault(FileFaultPoint::sync, descriptor); fault != 0) {
            errno = fault;
            ok = false;
        } else {
            ok = ::fsync(descriptor) == 0;
        }
    }
    ok = ok && ::fstat(descriptor, &info) == 0;
    if (!ok) {
        SetLastError(error);
        ::close(descriptor);
        return {};
    }
    ::close(descriptor);
    error.clear();
    return InfoFromStat(info);
}

void ReplaceFileEntry(const char* from, const char* to, std::error_code& error) {
    if (const int fault = InjectedFileFault(FileFaultPoint::rename, -1); fault != 0) {
        error.assign(fault, std::system_category());
        return;
    }
    if (::rename(from, to) != 0) {
        SetLastError(error);
        return;
    }
    error.clear();
}

void RemoveFileEntry(const char* path, std::error_code& error) {
    if (::unlink(path) != 0) {
        SetLastError(error);
        return;
    }
    error.clear();
}

void SyncFolder(const char* path, std::error_code& error) {
    const int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        SetLastError(error);
        return;
    }
    const bool ok = ::fsync(descriptor) == 0;
    if (!ok) {
        SetLastError(error);
    } else {
        error.clear();
    }
    ::close(descriptor);
}

} // namespace platform
