/*
 * Creates, finds and clears a marker file beside a SQLite database file, and moves a damaged
 * database aside. Each path is the database path with a suffix added to its full text, so
 * "/data/app.db" has the marker "/data/app.db-corrupted.txt". The writer reports whether the
 * marker exists afterwards. The cleanup keeps the old files under ".corrupt" names, removes the
 * shared-memory file and the marker, and tries every step even after one fails.
 */
#include <kestrun/database/CorruptionMarker.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/logging/LogFunction.h>

#include <platform/FileDescriptor.h>

#include <system_error>

namespace kestrun::database {

namespace fs = kestrun::filesystem;

namespace {

using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;
using kestrun::logging::log_default;

// Appends to the whole path text, not to the extension: "app.db" with "-wal" gives "app.db-wal".
fs::path withSuffix(const fs::path& p, const char* suffix) {
    return fs::path(p.native() + suffix);
}

// Any error while reading the folder's status counts as a missing folder.
bool folderExists(const fs::path& database) {
    std::error_code ignored;
    return fs::is_directory(fs::status(database.parent_path(), ignored));
}

bool isMissing(const std::error_code& code) {
    return code == std::errc::no_such_file_or_directory;
}

} // namespace

fs::path corruptionMarkerPath(const fs::path& database) {
    return withSuffix(database, "-corrupted.txt");
}

bool writeCorruptionMarker(const fs::path& database) {
    const fs::path marker = corruptionMarkerPath(database);
    std::error_code code;
    // The error code is not examined: the returned status type alone chooses between the branches
    // below.
    const fs::file_status markerStatus = fs::symlink_status(marker, code);
    // An existing regular marker counts as success, so repeated corruption reports do nothing
    // more.
    if (fs::is_regular_file(markerStatus)) {
        return true;
    }
    if (!folderExists(database)) {
        return false;
    }
    code.clear();
    // Exclusive creation fails if anything appeared at the path after the status check.
    if (markerStatus.type() == fs::file_type::not_found) {
        // Never through a link that appeared in the meantime.
        const int descriptor = platform::OpenFileDescriptor(
            marker.c_str(), platform::FileOpenMode::createExclusive, 0666, code);
        if (descriptor >= 0) {
            if (const int closeError = platform::CloseFileDescriptor(descriptor)) {
                code = std::error_code(closeError, std::system_category());
            }
        }
    } else {
        // The path exists but is not a regular file; touching it sets the code on failure.
        fs::touch(marker, code);
    }
    if (!code) {
        return true;
    }
    LogLine line = log_default(LogLevel::error);
    line << "Database: failed to create database corruption marker at " << marker << " : "
         << code.message();
    return false;
}

bool removeCorruptionMarker(const fs::path& database) {
    std::error_code code;
    fs::remove(corruptionMarkerPath(database), code);
    // A marker that is already gone counts as removed.
    return !code || isMissing(code);
}

bool removeCorruptedDatabase(const fs::path& database) {
    // Without the folder there is nothing to move, and success is reported.
    if (!folderExists(database)) {
        return true;
    }
    bool result = true;
    const fs::path kept = withSuffix(database, ".corrupt");
    std::error_code code;
    // A missing database file is not a failure; any other rename error is, but the later steps
    // still run.
    fs::rename(database, kept, code);
    if (!code) {
        LogLine line = log_default(LogLevel::warn);
        line << "Database: damaged database kept as " << kept;
    } else if (!isMissing(code)) {
        result = false;
    }
    code.clear();
    fs::rename(withSuffix(database, "-wal"), withSuffix(database, ".corrupt-wal"), code);
    if (code && !isMissing(code)) {
        result = false;
    }
    code.clear();
    fs::remove(withSuffix(database, "-shm"), code);
    if (code && !isMissing(code)) {
        result = false;
    }
    if (!removeCorruptionMarker(database)) {
        result = false;
    }
    return result;
}

} // namespace kestrun::database
