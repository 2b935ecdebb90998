#pragma once
// The component of the file database that keeps the user's colour tags and the marks of the
// export and re-import cycle: flag 32 (a file's colours or keywords changed since they were last
// exported) and flag 64 (a folder lost a file by a delete or a move and must be read again); and
// the queries with which the exporter collects what to write.
//
// Colour index i is the bit 1 << (i modulo 32); index 0 is bit 0, the no-colour bit, so it
// changes no colour. The writers run in an exclusive transaction of their own (or join the
// caller's); the three flag setters run in their caller's transaction.

#include <filedb/FileRecords.h>
#include <filedb/ImportExportStatements.h>

#include <kestrun/database/IDatabaseComponent.h>

#include <cstdint>
#include <optional>
#include <vector>

class TFileDatabase;

class TImportExportDbComponent : public TNoopDatabaseComponent {
public:
    explicit TImportExportDbComponent(TFileDatabase* database) : mDatabase(database) {}
    TImportExportDbComponent(const TImportExportDbComponent&) = delete;
    TImportExportDbComponent& operator=(const TImportExportDbComponent&) = delete;
    ~TImportExportDbComponent() = default;

    void RegisterStatements() override;

    // Stores the whole mask (with bit 0); flag 32 too when `markPendingExport`.
    void SetColors(std::int32_t fileId, std::int32_t colors, bool markPendingExport);
    // Sets or clears the colour of the index (not negative) and marks the file pending export.
    void SetColor(std::int32_t fileId, std::int32_t colorIndex, bool set);
    // Each in one transaction for all ids: either every id changes or none.
    void ResetPendingExportFlag(const std::vector<std::int32_t>& fileIds);
    void ResetPendingReimportFlag(const std::vector<std::int32_t>& fileIds);
    // The folder itself and its children that are not folders; sub-folders keep their colours.
    void ResetColorForItemAndNonFolderChildren(std::int32_t folderId);
    void ResetColorForItemAndDescendants(std::int32_t rootId);

    // Nothing for an id below 1.
    void SetPendingReimportFlag(std::int32_t folderId);
    // Only a file that carries a colour is marked; nothing for an id below 1.
    void SetPendingExportFlagForColoredFile(std::int32_t fileId);
    void SetPendingExportFlagForAllColoredFiles();

    // Whether any file carries the colour of the index (not negative).
    bool FileWithColorExists(std::int32_t colorIndex);

    // The queries that take an id answer empty without a query for an id below 1.
    std::optional<TFileExportData> GetFileExportData(std::int32_t fileId);
    // The non-folder children of the folder.
    std::vector<TFileExportData> GetExportDataForFolder(std::int32_t parentId);
    // Every file below the place.
    std::vector<TFileExportData> GetExportDataForPlace(std::int32_t placeId);
    std::vector<TFileExportData> GetAllNonExportedItems();
    std::vector<std::int32_t> GetAllFoldersNeedingReimport();
    std::vector<std::int32_t> GetNonFolderChildrenWithColors(std::int32_t parentId);
    std::vector<std::int32_t> GetDescendantFilesWithColors(std::int32_t placeId);
    // A child once for every user keyword it carries.
    std::vector<std::int32_t> GetNonFolderChildrenWithUserKeywords(std::int32_t parentId);
    // Each item once.
    std::vector<std::int32_t> GetUserKeywordAssignedItemsForPlace(std::int32_t placeId);

private:
    TFileDatabase* mDatabase;
};
