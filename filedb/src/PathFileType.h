#pragma once
// The file type of a path as the writers store it.

#include <kestrun/filesystem/Path.h>

#include <quarnix/FileTypes.h>

// Its folder kind for an existing folder, else the type of its extension (0 for none).
AFileTypes::TFileType SFileTypeOfPath(const kestrun::filesystem::path& path);
