/*
 * Wraps path-level calls for times, rename, unlink, links, the working folder and syncing, so that
 * each reports errno through std::error_code and clears it on success. SyncAndQueryFile and
 * ReplaceFileEntry ask the fault hook first, so an injected error stands in for fsync or rename.
 * RemoveEntry treats a name that is already gone as no error.
 */
#include <platform/FileEntry.h>
#include <platform/FileFaults.h>
#include <platform/SystemError.h>
#include <platform/UniqueFd.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void SetLastError(std::error_code& error) {
    error = LastSystemError();
}

} // namespace

void SetFileModificationTime(const char* path, std::int64_t seconds, std::error_code& error) {
    // UTIME_OMIT keeps the access time, and the modification time becomes whole seconds. Flags 0
    // means a link is followed and its target's time changes.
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

FileStatus SyncAndQueryFile(const char* path, bool flushFirst, std::error_code& error) {
    const UniqueFd descriptor(RetryAfterSignal([&] { return ::open(path, O_RDONLY | O_CLOEXEC); }));
    if (!descriptor) {
        SetLastError(error);
        return {};
    }
    // Flushing goes through the same descriptor that is then queried, so the returned status
    // describes the flushed file.
    if (flushFirst) {
        int code = InjectedFileFault(FileFaultPoint::sync, descriptor.Get());
        if (code == 0 && RetryAfterSignal([&] { return ::fsync(descriptor.Get()); }) != 0) {
            code = errno;
        }
        if (code != 0) {
            error = SystemError(code);
            return {};
        }
    }
    return QueryStatus(descriptor.Get(), error);
}

void ReplaceFileEntry(const char* from, const char* to, std::error_code& error) {
    // Passes -1 because this point has no descriptor. rename replaces an existing target in one
    // step.
    if (const int fault = InjectedFileFault(FileFaultPoint::rename, -1); fault != 0) {
        error = SystemError(fault);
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

bool RemoveEntry(const char* path, std::error_code& error) {
    const FileStatus status = QueryStatus(path, LinkPolicy::noFollow, error);
    if (error) {
        // A missing name, including a path whose parent is not a folder, returns false with no
        // error; any other query failure returns false with the error set.
        const bool missing = error.value() == ENOENT || error.value() == ENOTDIR;
        if (missing) {
            error.clear();
        }
        return false;
    }
    // The query does not follow links, so a link to a folder is unlinked rather than passed to
    // rmdir. A folder that still has entries fails with its error.
    const int result = status.IsDirectory() ? ::rmdir(path) : ::unlink(path);
    // A name that is gone by the time of the removal counts as removed.
    if (result != 0 && errno != ENOENT && errno != ENOTDIR) {
        SetLastError(error);
        return false;
    }
    error.clear();
    return true;
}

std::string ReadSymbolicLink(const char* path, std::error_code& error) {
    for (std::size_t capacity = 64;; capacity *= 2) {
        std::string text(capacity, '\0');
        const ssize_t length = ::readlink(path, text.data(), capacity);
        if (length < 0) {
            SetLastError(error);
            return {};
        }
        // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
        // cut: 64 bytes filled retries with 128, then 256.
        if (static_cast<std::size_t>(length) < capacity) {
            text.resize(static_cast<std::size_t>(length));
            error.clear();
            return text;
        }
    }
}

void CreateSymbolicLink(const char* target, const char* linkPath, std::error_code& error) {
    if (::symlink(target, linkPath) != 0) {
        SetLastError(error);
        return;
    }
    error.clear();
}

std::string CurrentFolder(std::error_code& error) {
    for (std::size_t capacity = 256;; capacity *= 2) {
        std::string text(capacity, '\0');
        if (::getcwd(text.data(), capacity) != nullptr) {
            // getcwd writes a terminated string, and the rest of the buffer is trimmed away.
            // ERANGE means the buffer was too small, and the loop doubles it.
            text.resize(std::char_traits<char>::length(text.c_str()));
            error.clear();
            return text;
        }
        if (errno != ERANGE) {
            SetLastError(error);
            return {};
        }
    }
}

void SyncFolder(const char* path, std::error_code& error) {
    const UniqueFd descriptor(
        RetryAfterSignal([&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!descriptor) {
        SetLastError(error);
        return;
    }
    // fsync on the folder makes entries created, renamed or removed in it durable.
    if (RetryAfterSignal([&] { return ::fsync(descriptor.Get()); }) != 0) {
        SetLastError(error);
        return;
    }
    error.clear();
}

} // namespace platform
