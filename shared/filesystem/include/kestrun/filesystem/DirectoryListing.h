#pragma once
// A folder's entries in one call, optionally with its subfolders, filtered and sorted.

#include <kestrun/filesystem/DirectoryIterator.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <functional>
#include <system_error>
#include <vector>

namespace kestrun::filesystem {

// Listing flags. Of the six sort orders the lowest bit set decides; none keeps the order of the
// walk.
inline constexpr std::int32_t sort_by_path = 0x001;
inline constexpr std::int32_t sort_by_path_descending = 0x002;
inline constexpr std::int32_t sort_by_size = 0x004;
inline constexpr std::int32_t sort_by_size_descending = 0x008;
inline constexpr std::int32_t sort_by_time = 0x010;
inline constexpr std::int32_t sort_by_time_descending = 0x020;
// Folders are not put into the result (they are still entered with `recursive`).
inline constexpr std::int32_t skip_directories = 0x040;
// Hidden entries are put into the result, and hidden folders entered.
inline constexpr std::int32_t include_hidden = 0x080;
// Subfolders are listed too, each folder path (after resolution) at most once.
inline constexpr std::int32_t recursive = 0x100;

// Gets the resolved, normal path of each candidate; false leaves it out. May be empty.
using directory_entry_filter = std::function<bool(const path&)>;

// `options` are the recursive iterator's bits. With follow_directory_symlink or
// resolve_shortcuts, each entry's path is made canonical before the filter and the visited-set
// see it, and an entry that cannot be resolved is left out. Entries whose status or hidden
// query fails are left out too, without error. Opening the folder or walking it failing gives
// an empty result with the error.
std::vector<directory_entry> directory_entries(const path& folder, std::int32_t flags,
                                               std::int32_t options,
                                               const directory_entry_filter& filter,
                                               std::error_code& ec);
// Folder links followed and shortcuts resolved.
std::vector<directory_entry> directory_entries(const path& folder, std::int32_t flags,
                                               const directory_entry_filter& filter,
                                               std::error_code& ec);
// No flags, folder links followed and shortcuts resolved, no filter.
std::vector<directory_entry> directory_entries(const path& folder, std::error_code& ec);

// Sorts by the lowest sort bit set in `flags` (no defined order among equal keys). Sizes and
// times that cannot be read count as what the failed query answers (kFileSizeError for a
// folder's size); an entry without implementation counts as size 0 and time 0.
void sort_directory_entries(std::int32_t flags, std::vector<directory_entry>& entries);

} // namespace kestrun::filesystem
