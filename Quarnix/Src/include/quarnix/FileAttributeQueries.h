#pragma once
// Attribute and absolute-path queries in the error-code form: a failure sets the code (errno
// values in the system category), success clears it.

#include <kestrun/filesystem/Path.h>

#include <system_error>

// Read-only means that the owner-write bit is clear. A link (never followed) is not read-only.
bool IsReadOnly(const kestrun::filesystem::path& p, std::error_code& code);
// Adds owner write (and read and search for a folder) to the entry; a link is left alone.
bool ClearReadOnlyAttribute(const kestrun::filesystem::path& p, std::error_code& code);
// The two root paths are equal; the code is cleared.
bool HaveSameRoot(const kestrun::filesystem::path& first, const kestrun::filesystem::path& second,
                  std::error_code& code);
// Made absolute against the current folder, with "." and ".." resolved lexically; the empty
// path on error (an empty path is invalid).
kestrun::filesystem::path AbsolutePathFromSystem(const kestrun::filesystem::path& p,
                                                 std::error_code& code);
// Against `base` when it is not empty, otherwise AbsolutePathFromSystem.
kestrun::filesystem::path AbsolutePath(const kestrun::filesystem::path& p,
                                       const kestrun::filesystem::path& base,
                                       std::error_code& code);
