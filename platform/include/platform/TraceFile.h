#pragma once
// The trace log file. Its name comes from the options, so it is never reached through a
// symbolic link and must be a regular file: opening it for writing empties it.

#include <cstdio>
#include <system_error>

namespace platform {

// Opens `path` for writing, created when missing: appending when `append`, else emptied first.
// Null with the error set for a symbolic link (ELOOP), anything but a regular file (EINVAL) or
// any other failure; nothing is changed on disk then, beyond creating a missing file.
std::FILE* OpenTraceFile(const char* path, bool append, std::error_code& error);

} // namespace platform
