#pragma once
// Operations that change the filesystem: creating folders, copying files, links and folder
// trees, renaming, removing an entry or a tree, touching a file. Each offers its paths to the
// virtual-filesystem dispatcher first and reports through the code; none throws for a
// filesystem error.

#include <kestrun/filesystem/FileStatus.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <functional>
#include <system_error>

namespace kestrun::filesystem {

// Decides whether an entry (given by its source path) is copied. Must not be empty.
using copy_filter = std::function<bool(const path& from)>;
// Told of each file or link copied and of each folder that a copy created. May be empty.
using copy_notification = std::function<void(const path& from, const path& to)>;

// An existing folder is no error (false, cleared code); an existing file is. With a template
// folder the new folder takes the template's permission bits (plus the owner's).
bool create_directory(const path& p, std::error_code& code);
bool create_directory(const path& p, const path& templateFolder, std::error_code& code);
// True when a folder was created.
bool create_directories(const path& p, std::error_code& code);

// Options: none or overwrite_existing (the link options are accepted and have no effect here);
// skip_existing and update_existing are programming errors. True exactly when the code is
// clear.
bool copy_file(const path& from, const path& to, copy_options options, std::error_code& code);
void copy_symlink(const path& from, const path& to, std::error_code& code);

// Copies a file, a link or a folder (its files; its sub-folders only with `recursive`). A file
// copied onto an existing folder goes inside it. Supported options: overwrite_existing,
// recursive, directories_only; the others are programming errors.
void copy(const path& from, const path& to, std::error_code& code);
void copy(const path& from, const path& to, copy_options options, std::error_code& code);
void copy(const path& from, const path& to, copy_options options, const copy_filter& filter,
          std::error_code& code);
void copy(const path& from, const path& to, copy_options options, const copy_filter& filter,
          const copy_notification& notification, std::error_code& code);

// A file replaces an existing file at the target atomically; a folder never replaces anything
// (an existing target, even an empty folder, fails). Across file systems a file is copied and
// then removed; a folder fails.
void rename(const path& from, const path& to, std::error_code& code);

// `rename` that never replaces anything on the real filesystem: an existing target of any kind
// (file, link or folder) fails with EEXIST, and nothing is copied across file systems. A virtual
// path goes to its filesystem's rename.
void rename_no_replace(const path& from, const path& to, std::error_code& code);

// True when something was removed; a missing path is no error.
bool remove(const path& p, std::error_code& code);

// Removes the entry and, for a folder, everything below it; links are removed, never followed,
// and read-only entries are removed too. The number of entries removed; 0 with a clear code for
// a missing path; uintmax_t(-1) on error.
std::uint64_t remove_all(const path& p, std::error_code& code);

// Creates a missing file empty, or sets an existing entry's modification time to now.
void touch(const path& p, std::error_code& code);

} // namespace kestrun::filesystem
