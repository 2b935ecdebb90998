#pragma once
// The corruption marker: an empty file named like the database with "-corrupted.txt" appended.
// It is written when a database is found corrupted and removed with the database.

#include <kestrun/filesystem/Path.h>

namespace kestrun::database {

kestrun::filesystem::path corruptionMarkerPath(const kestrun::filesystem::path& database);

// True when the marker exists afterwards. False without a log line when the database's folder
// does not exist.
bool writeCorruptionMarker(const kestrun::filesystem::path& database);

// True when the marker is gone afterwards (also when there was none).
bool removeCorruptionMarker(const kestrun::filesystem::path& database);

// Keeps a damaged database aside instead of deleting it: the file becomes "<file>.corrupt" and
// its "-wal" "<file>.corrupt-wal", each replacing an older one; "-shm" and the marker are
// removed. True when every step succeeded or had nothing to do.
bool removeCorruptedDatabase(const kestrun::filesystem::path& database);

} // namespace kestrun::database
