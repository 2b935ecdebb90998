// The facade's interface for the exporter and importer: each operation hands its arguments to the
// database's import/export or keyword component, or answers its empty value without a database.
// The import writes leave the pending-export mark alone.

#include <browser/LFileSystem.h>

namespace {

// What the exporter gets for a file it cannot read: every field zero or empty.
TFileExportData EmptyExportData() {
    TFileExportData data;
    data.mFolderKind = 0;
    data.mFileType = 0;
    return data;
}

} // namespace

// Without a database, or when the database has no export data for the id, the exporter gets the
// empty record rather than an error.
TFileExportData LFileSystem::GetFileExportData(std::int32_t fileId) {
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return EmptyExportData();
    }
    std::optional<TFileExportData> data = database->ImportExport().GetFileExportData(fileId);
    // Found data is moved out of the optional instead of copied.
    return data ? std::move(*data) : EmptyExportData();
}

// The false argument is what keeps this import write from setting the pending-export mark, unlike
// SetAllColorsAndPendingExport, which passes true; ids below 1 are ignored.
void LFileSystem::SetAllColors(std::int32_t fileId, std::int32_t colorBits) {
    TFileDatabase* database = Database();
    if (database != nullptr && fileId > 0) {
        database->ImportExport().SetColors(fileId, colorBits, false);
    }
}

// Ids below 1 and a missing database skip the write; the keyword set goes to the metadata
// component with empty keyword values, and systemKeywords is forwarded unchanged.
void LFileSystem::SetKeywords(std::int32_t fileId, const std::set<TString>& keywords,
                              bool systemKeywords) {
    TFileDatabase* database = Database();
    if (database != nullptr && fileId > 0) {
        database->MetadataComponent().SetKeywordMetadata(fileId, keywords, TAllKeywordValues{},
                                                         false, systemKeywords);
    }
}

// Clears the pending-export mark for all listed ids in one call; without a database nothing
// changes.
void LFileSystem::ResetPendingExportFlag(const std::vector<std::int32_t>& fileIds) {
    if (TFileDatabase* database = Database()) {
        database->ImportExport().ResetPendingExportFlag(fileIds);
    }
}

// Clears the pending-reimport mark for all listed ids in one call; without a database nothing
// changes.
void LFileSystem::ResetPendingReimportFlag(const std::vector<std::int32_t>& fileIds) {
    if (TFileDatabase* database = Database()) {
        database->ImportExport().ResetPendingReimportFlag(fileIds);
    }
}

// The folder and place queries answer an empty list without a database.
std::vector<TFileExportData> LFileSystem::GetExportDataForFolder(std::int32_t folderId) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->ImportExport().GetExportDataForFolder(folderId)
                               : std::vector<TFileExportData>();
}

std::vector<TFileExportData> LFileSystem::GetExportDataForPlace(std::int32_t placeId) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->ImportExport().GetExportDataForPlace(placeId)
                               : std::vector<TFileExportData>();
}

std::vector<std::int32_t> LFileSystem::GetNonFolderChildrenWithColors(std::int32_t folderId) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->ImportExport().GetNonFolderChildrenWithColors(folderId)
                               : std::vector<std::int32_t>();
}

std::vector<std::int32_t> LFileSystem::DescendantFilesWithColors(std::int32_t placeId) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->ImportExport().GetDescendantFilesWithColors(placeId)
                               : std::vector<std::int32_t>();
}

std::vector<std::int32_t> LFileSystem::GetNonFolderChildrenWithUserKeywords(std::int32_t folderId) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->ImportExport().GetNonFolderChildrenWithUserKeywords(folderId)
               : std::vector<std::int32_t>();
}

std::vector<std::int32_t> LFileSystem::GetUserKeywordAssignedItemsForPlace(std::int32_t placeId) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->ImportExport().GetUserKeywordAssignedItemsForPlace(placeId)
               : std::vector<std::int32_t>();
}

// The items still waiting for export, as export records; an empty list without a database.
std::vector<TFileExportData> LFileSystem::GetAllNonExportedItems() {
    TFileDatabase* database = Database();
    return database != nullptr ? database->ImportExport().GetAllNonExportedItems()
                               : std::vector<TFileExportData>();
}

std::vector<std::int32_t> LFileSystem::GetAllFoldersNeedingReimport() {
    TFileDatabase* database = Database();
    return database != nullptr ? database->ImportExport().GetAllFoldersNeedingReimport()
                               : std::vector<std::int32_t>();
}
