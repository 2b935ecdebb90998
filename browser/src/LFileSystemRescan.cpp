// The facade's interface for the scanner: each operation hands its arguments to the database or
// its clean-up component, or answers its empty value without a database.

#include <browser/LFileSystem.h>

#include <core/TException.h>

namespace kfs = kestrun::filesystem;

namespace {

// Rows deleted by one sweep step, each step in a transaction of its own.
constexpr std::int32_t KSweepBatchSize = 1000;

} // namespace

std::vector<TFileRescanData> LFileSystem::FilesInFolderForRescan(std::int32_t folderId) {
    TFileDatabase* database = Database();
    return database != nullptr && folderId > 0 ? database->GetFilesInFolderForRescan(folderId)
                                               : std::vector<TFileRescanData>();
}

TFileRescanData LFileSystem::FileDataForRescanning(const kfs::path& path) {
    // A path outside the library has no id and costs no query.
    const std::int32_t fileId = FileIdFromPath(path);
    TFileDatabase* database = Database();
    return database != nullptr && fileId > 0 ? database->GetFileDataForRescanning(fileId)
                                             : TFileRescanData();
}

std::vector<std::int32_t> LFileSystem::FilesWithBrokenPatchRef() {
    TFileDatabase* database = Database();
    return database != nullptr ? database->GetFilesWithBrokenPatchRef()
                               : std::vector<std::int32_t>();
}

void LFileSystem::DeleteMetadataReferences(const std::vector<std::int32_t>& fileIds) {
    if (TFileDatabase* database = Database()) {
        database->DeleteMetadataReferences(fileIds);
    }
}

void LFileSystem::CopyDeviceReferencesForFiles(const std::vector<std::int32_t>& fileIds) {
    if (TFileDatabase* database = Database()) {
        database->CopyDeviceReferencesForFiles(fileIds);
    }
}

std::vector<std::int32_t> LFileSystem::DescendantXmpFiles(std::int32_t rootId) {
    TFileDatabase* database = Database();
    return database != nullptr && rootId > 0 ? database->GetDescendantXmpFiles(rootId)
                                             : std::vector<std::int32_t>();
}

void LFileSystem::RemoveInheritedBuiltinContentFolders() {
    if (TFileDatabase* database = Database()) {
        database->Cleanup().RemoveInheritedBuiltinContentFolders();
    }
}

void LFileSystem::MarkUnusedFiles() {
    if (TFileDatabase* database = Database()) {
        database->Cleanup().MarkUnusedFiles();
    }
}

bool LFileSystem::SweepUnusedFiles() {
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return false;
    }
    const std::int32_t deleted = database->Cleanup().DeleteSomeUnusedFiles(KSweepBatchSize);
    if (deleted == 0) {
        // Once per collection, after its last batch: the tables have settled.
        database->Execute("ANALYZE");
    }
    return deleted != 0;
}

TDatabaseStatisticCounts LFileSystem::LoadVariousStatisticCounts() {
    TFileDatabase* database = Database();
    return database != nullptr ? database->Cleanup().LoadStatisticCounts()
                               : TDatabaseStatisticCounts();
}

void LFileSystem::CleanupUnusedSearchAggregation() {
    if (TFileDatabase* database = Database()) {
        database->CleanupUnusedSearchAggregation();
    }
}

std::int32_t LFileSystem::GetPlaceId(std::int32_t fileId) {
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return 0;
    }
    try {
        return database->GetPlaceId(fileId);
    } catch (const TException&) {
        // A file without a row.
        return 0;
    }
}

bool LFileSystem::HasOutdatedFiles(std::int32_t fileId) {
    TFileDatabase* database = Database();
    return database != nullptr && database->HasOutdatedFiles(fileId);
}
