#pragma once
// Relating folders and removing a folder tree, by UTF-8 byte paths. Errors are errno values in
// the system category.

#include <cstdint>
#include <string>
#include <system_error>

#include <platform/FileStatus.h>

namespace platform {

// How two folders relate, told by device and inode rather than by name.
enum class FolderRelation { unrelated, same, firstInsideSecond, secondInsideFirst };

// Compares the folders at the two paths (a link as the last element is not followed: ELOOP),
// walking up from each through ".." to the root. ENOTDIR when one is not a folder.
[[nodiscard]] FolderRelation RelateFolders(const char* first, const char* second,
                                           std::error_code& error);

// Removes the entry at `path` and, when it is a folder (never through a link), everything
// below it. Links are removed, never followed, and nothing outside the tree is touched: the walk
// works on open descriptors and removes names relative to them. It never enters another
// filesystem: a mount point inside the tree stops the removal with EXDEV and is left whole.
// Works at any depth with a bounded number of descriptors and without recursion. Folders that
// deny their owner reading, writing or searching are given those owner bits first (only folders
// inside the tree). A missing path removes nothing and is no error. Stops at the first error;
// `stoppedAt`, when given, then receives the path (relative to `path`) of the entry that
// stopped it. Returns the number of entries removed (folders included), also after an error.
std::uint64_t RemoveTree(const char* path, std::error_code& error,
                         std::string* stoppedAt = nullptr);

} // namespace platform
