#pragma once
// Creating folders and renaming entries, by UTF-8 byte paths. Errors are errno values in the
// system category.

#include <system_error>

namespace platform {

// Creates one folder. With a template folder the new folder gets the template's permission
// bits plus owner read, write and search (so that it can be filled); without one, the default
// mode. The error is mkdir's (EEXIST for any existing entry).
void CreateFolder(const char* path, const char* templateFolder, std::error_code& error);

// Copies a regular file's bytes and permission bits to `to` (following links at `from`);
// across file systems too. Without `overwrite` an existing target gives EEXIST; with it, the
// target is truncated and rewritten. A source that is not a regular file gives EINVAL.
void CopyFileContents(const char* from, const char* to, bool overwrite, std::error_code& error);

// Renames an entry, never following a link at either end.
// - A folder never replaces anything: an existing target gives EEXIST, even an empty folder.
//   Moving a folder into its own subtree gives EINVAL.
// - A file (or a link) replaces an existing file atomically; an existing folder target gives
//   EISDIR.
// - Across file systems (EXDEV) a regular file or a link is copied, with its permission bits
//   and modification time, to a temporary name next to the target, renamed over the target,
//   and the source is then removed; a folder fails with EXDEV.
void RenameEntry(const char* from, const char* to, std::error_code& error);

// Renames an entry of any kind, never following a link at either end and never replacing
// anything: an existing target (file, link or folder) gives EEXIST. Never copies across file
// systems (EXDEV).
void RenameEntryNoReplace(const char* from, const char* to, std::error_code& error);

} // namespace platform
