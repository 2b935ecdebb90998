#pragma once
// The folder for temporary files.

#include <kestrun/filesystem/Path.h>

#include <system_error>

namespace kestrun::filesystem {

// $TMPDIR when it is an absolute path, else /tmp; created with its missing parents. On failure
// the empty path, with the error of creating it.
path temp_directory_path(std::error_code& code);

} // namespace kestrun::filesystem
