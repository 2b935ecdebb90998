#pragma once
// The one result of asking the system about a file-system entry (stat), by path (UTF-8 bytes)
// or by open descriptor. A failing query leaves its errno value in `error` (system category)
// and answers a status that is not `known`.

#include <cstdint>
#include <system_error>

namespace platform {

enum class EntryKind { unknown, regular, directory, symlink, block, character, fifo, socket };

struct FileStatus {
    bool known = false; // false when the entry could not be queried
    EntryKind kind = EntryKind::unknown;
    std::uint32_t permissions = 0; // the low 12 mode bits
    std::int64_t size = 0;
    // Last modification, seconds since 1970-01-01 UTC (floor) and the nanoseconds after them.
    std::int64_t modificationSeconds = 0;
    std::int32_t modificationNanoseconds = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::uint64_t linkCount = 0; // hard links

    bool IsDirectory() const noexcept { return kind == EntryKind::directory; }
    bool IsRegular() const noexcept { return kind == EntryKind::regular; }
    bool IsSymlink() const noexcept { return kind == EntryKind::symlink; }
};

enum class LinkPolicy { follow, noFollow };

// stat() (follow) or lstat() (noFollow) of `path`.
[[nodiscard]] FileStatus QueryStatus(const char* path, LinkPolicy links, std::error_code& error);

// The entry `name` of the open folder `folderFd`.
[[nodiscard]] FileStatus QueryStatusAt(int folderFd, const char* name, LinkPolicy links,
                                       std::error_code& error);

// fstat() of an open descriptor.
[[nodiscard]] FileStatus QueryStatus(int descriptor, std::error_code& error);

} // namespace platform
