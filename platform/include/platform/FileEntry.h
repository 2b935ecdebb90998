#pragma once
// Queries and changes of one file-system entry by path (UTF-8 bytes), as the file devices use
// them. A failing call leaves its errno value in `error` (system category).

#include <cstdint>
#include <system_error>

namespace platform {

struct FileEntryInfo {
    bool isDirectory = false;
    bool isRegular = false;
    std::uint32_t permissions = 0; // the low 12 mode bits
    std::int64_t size = 0;
    // Last modification, seconds since 1970-01-01 UTC (floor) and the nanoseconds after them.
    std::int64_t modificationSeconds = 0;
    std::int32_t modificationNanoseconds = 0;
};

// Follows links.
FileEntryInfo QueryFileEntry(const char* path, std::error_code& error);

// Sets only the last-modification time (whole seconds); the access time is left alone.
void SetFileModificationTime(const char* path, std::int64_t seconds, std::error_code& error);

// Flushes the file's data to the device first when `flushFirst`, then reads its modification
// time, both through a descriptor of its own.
FileEntryInfo SyncAndQueryFile(const char* path, bool flushFirst, std::error_code& error);

// Renames `from` over `to` in one step (an existing file `to` is replaced atomically).
void ReplaceFileEntry(const char* from, const char* to, std::error_code& error);

// Removes a file or a link (never a folder).
void RemoveFileEntry(const char* path, std::error_code& error);

// Makes the folder's entries durable (after a rename into it).
void SyncFolder(const char* path, std::error_code& error);

} // namespace platform
