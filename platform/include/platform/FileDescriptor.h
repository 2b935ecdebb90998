#pragma once
// Files by descriptor, as the older file devices use them. Paths are UTF-8 bytes; a failing
// call leaves its errno value in `error` (system category) and a succeeding one clears it.
// Descriptors are opened close-on-exec.

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace platform {

enum class FileOpenMode {
    read,            // an existing file, read only
    readWrite,       // an existing file, read and write
    readWriteCreate, // read and write; a missing file is created empty, nothing is truncated
    createExclusive, // write only; a new file, never an existing entry or a link
    appendCreate,    // write only at the end; a missing file is created
    // Write only at the end, a missing file created; never through a link (ELOOP), and only a
    // regular file (anything else EINVAL, a FIFO never waited on and a device never opened).
    appendRegularCreate,
};

// Folders are refused with EISDIR, so that a device never holds one. `permissions` are the
// mode bits of a created file (before the umask). Returns -1 on failure.
int OpenFileDescriptor(const char* path, FileOpenMode mode, std::uint32_t permissions,
                       std::error_code& error);

// Creates the regular file at `path` empty when nothing is there, else sets its modification
// time to `seconds` (whole seconds after 1970) through an open descriptor. Never truncates,
// never follows a link (ELOOP), and never opens or changes anything but a regular file (a
// folder gives EISDIR, a FIFO, device or socket EINVAL).
void TouchRegularFile(const char* path, std::int64_t seconds, std::error_code& error);

// Returns 0 or the errno value. A descriptor is never closed twice, even after EINTR.
int CloseFileDescriptor(int descriptor);

// A second descriptor of the same open file (shared offset), close-on-exec; -1 on failure.
int DuplicateFileDescriptor(int descriptor, std::error_code& error);

// One read: the bytes read, 0 at the end of the file, -1 on failure.
std::int64_t ReadFileDescriptor(int descriptor, void* buffer, std::size_t count,
                                std::error_code& error);

// Writes every byte (retrying short writes); false on failure, some bytes may be written.
bool WriteFileDescriptor(int descriptor, const void* data, std::size_t count,
                         std::error_code& error);

enum class SeekOrigin { begin, current, end };

// The new offset from the start, or -1 on failure.
std::int64_t SeekFileDescriptor(int descriptor, std::int64_t offset, SeekOrigin origin,
                                std::error_code& error);

// The size of the open file, or -1 on failure.
std::int64_t FileDescriptorSize(int descriptor, std::error_code& error);

// Flushes the file's data and metadata to the device (fsync).
void SyncFileDescriptor(int descriptor, std::error_code& error);

void TruncateFileDescriptor(int descriptor, std::int64_t length, std::error_code& error);

// Sets the permission bits (the low 12 bits of `mode`) of the open file.
void SetFileDescriptorPermissions(int descriptor, std::uint32_t mode, std::error_code& error);

// Open-file-description locks on a byte range: held per open file, so two descriptors opened
// separately exclude each other even within one process; released when the last descriptor of
// the open file closes. An exclusive lock needs a descriptor open for writing. Never waits:
// a range held elsewhere gives EAGAIN.
void TryLockFileRange(int descriptor, std::int64_t start, std::int64_t length, bool exclusive,
                      std::error_code& error);
void UnlockFileRange(int descriptor, std::int64_t start, std::int64_t length,
                     std::error_code& error);

} // namespace platform
