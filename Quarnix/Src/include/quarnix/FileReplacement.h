#pragma once
// Replacing, moving and deleting single files with the data on the disk before the call
// returns. Failures answer false; none throws.

#include <kestrun/filesystem/Path.h>

// Replaces the existing file `replaced` by `replacement` in one step. The replacement takes
// over the replaced file's permission bits and is flushed to the disk first; with a non-empty
// `backup`, that file receives the old contents before anything is replaced. A failure, which
// leaves `replaced` as it was, is logged.
bool SReplaceFile(const kestrun::filesystem::path& replaced,
                  const kestrun::filesystem::path& replacement,
                  const kestrun::filesystem::path& backup);

// Deletes a file or a link, never a folder.
bool SDeleteFile(const kestrun::filesystem::path& p);

// Moves an entry to a name that must not exist yet (across file systems too, for a file) and
// makes the new name durable.
bool SMoveFileWriteThrough(const kestrun::filesystem::path& from,
                           const kestrun::filesystem::path& to);
