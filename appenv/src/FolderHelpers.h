#pragma once
// Folder tests and creation as the environment does them. A relative path means that the base
// folder it was built on could not be determined: it never counts as present and is never
// created, so nothing lands in the working folder.

#include <core/TLocalizedText.h>
#include <kestrun/filesystem/Path.h>

#include <system_error>

namespace NAppEnvDetail {

// The texts of the file utilities' group, raised here for the same failures.
extern const TLocalizedText sErrorCantCreateDirectory;
extern const TLocalizedText sErrorCantCopyFile;

// An absolute path whose status says folder; a failed status counts as absent.
bool IsFolder(const kestrun::filesystem::path& p);
// An absolute path whose status says regular file.
bool IsRegularFile(const kestrun::filesystem::path& p);

// create_directories for an absolute path; a relative one fails with ENOENT untouched.
bool CreateFolders(const kestrun::filesystem::path& p, std::error_code& code);

// CreateFolders; on failure an error line "failed to create directories <path>: <message>" and
// TException sErrorCantCreateDirectory with the path and the message. Returns the path.
kestrun::filesystem::path CreateFoldersOrThrow(const kestrun::filesystem::path& p);

} // namespace NAppEnvDetail
