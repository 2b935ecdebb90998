#pragma once
// The folders that the system names, created when missing.

#include <kestrun/filesystem/Path.h>
#include <platform/KnownFolders.h>

// The folder, created with its parents when missing (the machine-wide ProgramData folder is
// only named, never created); the empty path when it cannot be named or created.
kestrun::filesystem::path KnownFolderPath(platform::KnownFolder folder);
