#pragma once
// Queries and changes of one file-system entry by path (UTF-8 bytes), as the file devices use
// them. A failing call leaves its errno value in `error` (system category).

#include <cstdint>
#include <string>
#include <system_error>

#include <platform/FileStatus.h>

namespace platform {

// Sets only the last-modification time (whole seconds); the access time is left alone.
void SetFileModificationTime(const char* path, std::int64_t seconds, std::error_code& error);

// Flushes the file's data to the device first when `flushFirst`, then reads its modification
// time, both through a descriptor of its own.
[[nodiscard]] FileStatus SyncAndQueryFile(const char* path, bool flushFirst,
                                          std::error_code& error);

// Renames `from` over `to` in one step (an existing file `to` is replaced atomically).
void ReplaceFileEntry(const char* from, const char* to, std::error_code& error);

// Removes a file or a link (never a folder).
void RemoveFileEntry(const char* path, std::error_code& error);

// Removes a file, a link (never followed) or an empty folder. False without an error when
// nothing is there (ENOENT, ENOTDIR); false with the error when it cannot be removed. A name
// that is gone by the time of the removal itself (ENOENT, ENOTDIR) counts as removed.
[[nodiscard]] bool RemoveEntry(const char* path, std::error_code& error);

// The text of the symbolic link at `path`, as stored; empty with the error on failure.
[[nodiscard]] std::string ReadSymbolicLink(const char* path, std::error_code& error);

// Makes a symbolic link at `linkPath` holding `target`; an existing entry gives EEXIST.
void CreateSymbolicLink(const char* target, const char* linkPath, std::error_code& error);

// The process's working folder; empty with the error on failure.
[[nodiscard]] std::string CurrentFolder(std::error_code& error);

// Makes the folder's entries durable (after a rename into it).
void SyncFolder(const char* path, std::error_code& error);

} // namespace platform
