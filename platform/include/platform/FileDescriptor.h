#pragma once
// Files by descriptor, as the older file devices use them. Paths are UTF-8 bytes; a failing
// call leaves its errno value in `error` (system category) and a succeeding one clears it.
// Descriptors are opened close-on-exec.

#include <cstddef>
#include <cstdint>
#include <system_error>

#include <platform/UniqueFd.h>

namespace platform {

enum class FileAccess { readOnly, writeOnly, readWrite };

// What an open does about the entry at the path.
enum class CreationDisposition {
    openExisting, // a missing file gives ENOENT
    openOrCreate, // a missing file is created empty; an existing one is opened
    createNew,    // only a new file; any existing entry gives EEXIST
};

struct RegularFileOptions {
    FileAccess access = FileAccess::readOnly;
    CreationDisposition disposition = CreationDisposition::openExisting;
    bool append = false;   // every write goes to the end
    bool truncate = false; // an existing file is emptied once it is known to be a regular file
    std::uint32_t permissions = 0666; // mode bits of a created file (before the umask)
};

// The one open of a file whose name may come from outside: never through a symbolic link
// (ELOOP), and only a regular file (a folder gives EISDIR, anything else EINVAL; a FIFO is never
// waited on and a device never opened). An existing entry is looked at through a location
// descriptor first and then opened again through that descriptor, so the file checked is the
// file opened, whatever the name meanwhile refers to. Retries after EINTR. Close-on-exec.
// `created`, when given, tells whether the call made the file.
[[nodiscard]] UniqueFd OpenRegularFile(const char* path, const RegularFileOptions& options,
                                       std::error_code& error, bool* created = nullptr);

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
[[nodiscard]] int OpenFileDescriptor(const char* path, FileOpenMode mode, std::uint32_t permissions,
                                     std::error_code& error);

// Creates the regular file at `path` empty when nothing is there, else sets its modification
// time to `seconds` (whole seconds after 1970) through an open descriptor. Never truncates,
// never follows a link (ELOOP), and never opens or changes anything but a regular file (a
// folder gives EISDIR, a FIFO, device or socket EINVAL).
void TouchRegularFile(const char* path, std::int64_t seconds, std::error_code& error);

// Returns 0 or the errno value. A descriptor is never closed twice, even after EINTR.
[[nodiscard]] int CloseFileDescriptor(int descriptor);

// A second descriptor of the same open file (shared offset), close-on-exec; -1 on failure.
[[nodiscard]] int DuplicateFileDescriptor(int descriptor, std::error_code& error);

// One read: the bytes read, 0 at the end of the file, -1 on failure.
[[nodiscard]] std::int64_t ReadFileDescriptor(int descriptor, void* buffer, std::size_t count,
                                              std::error_code& error);

// Writes every byte (retrying short writes); false on failure, some bytes may be written.
// Goes through the test hook of FileFaults.h.
[[nodiscard]] bool WriteFileDescriptor(int descriptor, const void* data, std::size_t count,
                                       std::error_code& error);

// Writes every byte (retrying short writes and EINTR); 0 or the errno value. Not subject to
// the test hook: for the system's own files (logs, trash info, copies).
[[nodiscard]] int WriteAllBytes(int descriptor, const void* data, std::size_t count);

enum class SeekOrigin { begin, current, end };

// The new offset from the start, or -1 on failure.
[[nodiscard]] std::int64_t SeekFileDescriptor(int descriptor, std::int64_t offset,
                                              SeekOrigin origin, std::error_code& error);

// The size of the open file, or -1 on failure.
[[nodiscard]] std::int64_t FileDescriptorSize(int descriptor, std::error_code& error);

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
