/*
 * Wraps a write-only, append-mode descriptor for log output. Open sets the descriptor up through
 * OpenRegularFile, and the other members act on it: Size uses fstat, Empty truncates to zero,
 * Append writes every byte, and Close releases it.
 */
#include <platform/LogFile.h>

#include <platform/FileDescriptor.h>
#include <platform/FileStatus.h>
#include <platform/SystemError.h>

#include <unistd.h>

namespace platform {

LogFile LogFile::Open(const char* path, bool create, std::error_code& error) {
    RegularFileOptions options;
    options.access = FileAccess::writeOnly;
    options.disposition =
        create ? CreationDisposition::openOrCreate : CreationDisposition::openExisting;
    // Append mode makes every write land at the current end, so after Empty truncates the file the
    // next Append starts at offset zero.
    options.append = true;
    LogFile file;
    file.fd_ = OpenRegularFile(path, options, error);
    return file;
}

std::uint64_t LogFile::Size(std::error_code& error) const {
    const FileStatus status = QueryStatus(fd_.Get(), error);
    // On failure the size reads as 0, so callers must check error to tell an empty file from a
    // failed query.
    return error ? 0 : static_cast<std::uint64_t>(status.size);
}

bool LogFile::Empty(std::error_code& error) {
    if (RetryAfterSignal([&] { return ::ftruncate(fd_.Get(), 0); }) != 0) {
        error = LastSystemError();
        return false;
    }
    error.clear();
    return true;
}

bool LogFile::Append(const char* data, std::size_t size, std::error_code& error) {
    if (const int code = WriteAllBytes(fd_.Get(), data, size); code != 0) {
        error = SystemError(code);
        return false;
    }
    error.clear();
    return true;
}

void LogFile::Close() {
    fd_.Reset();
}

} // namespace platform
