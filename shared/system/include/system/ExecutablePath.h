#pragma once
// Where the running program lies, and the upward searches for the development tree and the
// installed resources. None of them throws; the empty path means "not found".

#include <kestrun/filesystem/Path.h>

// The full path of the running program's executable file.
kestrun::filesystem::path GetExecutablePath();

// The folder of GetExecutablePath.
kestrun::filesystem::path GetExecutableFolder();

// The nearest folder at or above `start` holding the folders "build_system_extensions" and
// "products", in lexically normal form.
kestrun::filesystem::path FindDevelopmentTreeRoot(const kestrun::filesystem::path& start);

// "Resources" of the nearest folder at or above `start` holding the folders "Resources" and
// "Program".
kestrun::filesystem::path FindResourcesFolder(const kestrun::filesystem::path& start);
