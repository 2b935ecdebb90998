// The facade's interface for the visibility bits: each operation hands its arguments to the
// database, or does nothing without a database.

#include <browser/LFileSystem.h>

#include <kestrun/filesystem/FileQueries.h>

#include <system_error>

namespace kfs = kestrun::filesystem;

// Without a database the call is dropped silently, and the caller gets no error.
void LFileSystem::SetDeviceFolderVisibility(const std::vector<std::string>& deviceIds,
                                            std::int32_t visibility,
                                            std::optional<std::int32_t> productId) {
    if (TFileDatabase* database = Database()) {
        database->SetDeviceFolderVisibility(deviceIds, visibility, productId);
    }
}

// The asynchronous register wins when present, and the return stops the change from also being
// applied directly; without a register this falls back to the direct call, which itself does
// nothing without a database.
void LFileSystem::SetDeviceFolderVisibilityAsync(const std::vector<std::string>& deviceIds,
                                                 std::int32_t visibility,
                                                 std::optional<std::int32_t> productId) {
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->SetDeviceFolderVisibility(deviceIds, visibility, productId);
        return;
    }
    SetDeviceFolderVisibility(deviceIds, visibility, productId);
}

void LFileSystem::SetVisibilityFlagsForPath(const kfs::path& path, std::int32_t visibility) {
    // Decided on disk first: a folder that is gone keeps the bits of its stale rows.
    std::error_code code;
    // The error_code form of status does not throw, so an unreadable or missing path simply
    // returns without touching the database.
    const kfs::file_type type = kfs::status(path, code).type();
    if (code || type == kfs::file_type::none || type == kfs::file_type::not_found) {
        return;
    }
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return;
    }
    const std::int32_t fileId = FileIdFromPath(path);
    // File id 0 is what SetVisibilityFlagsForAllFiles passes, so this check keeps a path without a
    // positive id from changing every file.
    if (fileId > 0) {
        database->SetVisibilityFlags(fileId, visibility);
    }
}

void LFileSystem::SetVisibilityForUnbrowsableFolders() {
    if (TFileDatabase* database = Database()) {
        database->SetVisibilityForUnbrowsableFolders();
    }
}

void LFileSystem::SetVisibilityFlagsForAllFiles(std::int32_t visibility) {
    if (TFileDatabase* database = Database()) {
        // A file id of 0 is the every-file form of the database call.
        database->SetVisibilityFlags(0, visibility);
    }
}

void LFileSystem::SetVisibilityFlagsForFolderInfoRecursively() {
    if (TFileDatabase* database = Database()) {
        database->SetVisibilityFlagsForFolderInfoRecursively();
    }
}
