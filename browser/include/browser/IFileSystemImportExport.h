#pragma once
// The facade's interface for the exporter and importer of colours and keywords: the rows whose
// colours or keywords changed, and the writes of what an import read back. The import writes never
// mark a file for export again, so that reading an export back does not start another export.
// Without an open database every operation does nothing and answers its empty value; the writers
// that take one file id do nothing for an id below 1.

#include <filedb/FileRecords.h>

#include <core/TString.h>

#include <cstdint>
#include <set>
#include <vector>

class IFileSystemImportExport {
public:
    // A record whose fields are all zero or empty (type code 0) without a database or a row.
    virtual TFileExportData GetFileExportData(std::int32_t fileId) = 0;
    // Stores the whole colour mask without the pending-export mark.
    virtual void SetAllColors(std::int32_t fileId, std::int32_t colorBits) = 0;
    // Replaces the file's keywords of the key (system or user keywords) by the set, without the
    // pending-export mark.
    virtual void SetKeywords(std::int32_t fileId, const std::set<TString>& keywords,
                             bool systemKeywords) = 0;
    // Each in one transaction for all ids.
    virtual void ResetPendingExportFlag(const std::vector<std::int32_t>& fileIds) = 0;
    virtual void ResetPendingReimportFlag(const std::vector<std::int32_t>& fileIds) = 0;
    // The non-folder children of the folder.
    virtual std::vector<TFileExportData> GetExportDataForFolder(std::int32_t folderId) = 0;
    // Every file below the place.
    virtual std::vector<TFileExportData> GetExportDataForPlace(std::int32_t placeId) = 0;
    virtual std::vector<std::int32_t> GetNonFolderChildrenWithColors(std::int32_t folderId) = 0;
    virtual std::vector<std::int32_t> DescendantFilesWithColors(std::int32_t placeId) = 0;
    virtual std::vector<std::int32_t>
    GetNonFolderChildrenWithUserKeywords(std::int32_t folderId) = 0;
    virtual std::vector<std::int32_t> GetUserKeywordAssignedItemsForPlace(std::int32_t placeId) = 0;
    // The files marked pending export.
    virtual std::vector<TFileExportData> GetAllNonExportedItems() = 0;
    virtual std::vector<std::int32_t> GetAllFoldersNeedingReimport() = 0;

protected:
    ~IFileSystemImportExport() = default;
};
