#pragma once
// The facade's interface for the scanner: the stored state of folders and files, the repairs
// after a scan, and garbage collection in two phases (mark once, then sweep steps until one
// answers false). Without an open database every operation does nothing and answers its empty
// value.

#include <filedb/RescanRecords.h>
#include <filedb/TFileDbCleanup.h>

#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <vector>

class IFileSystemRescan {
public:
    // Empty for an id below 1.
    virtual std::vector<TFileRescanData> FilesInFolderForRescan(std::int32_t folderId) = 0;
    // The default record for a path without a row.
    virtual TFileRescanData FileDataForRescanning(const kestrun::filesystem::path& path) = 0;
    virtual std::vector<std::int32_t> FilesWithBrokenPatchRef() = 0;
    // Purges the trees of the ids in one transaction: every id or none.
    virtual void DeleteMetadataReferences(const std::vector<std::int32_t>& fileIds) = 0;
    // Refreshes subtype and device links of the ids above 0 in one transaction: every id or none.
    virtual void CopyDeviceReferencesForFiles(const std::vector<std::int32_t>& fileIds) = 0;
    // Empty for an id below 1.
    virtual std::vector<std::int32_t> DescendantXmpFiles(std::int32_t rootId) = 0;
    virtual void RemoveInheritedBuiltinContentFolders() = 0;
    // The mark phase of garbage collection.
    virtual void MarkUnusedFiles() = 0;
    // One sweep step: deletes a batch of marked rows; when nothing was left to delete it brings
    // the optimizer statistics up to date and answers false.
    virtual bool SweepUnusedFiles() = 0;
    virtual TDatabaseStatisticCounts LoadVariousStatisticCounts() = 0;
    // Deletes the search rows no file points to.
    virtual void CleanupUnusedSearchAggregation() = 0;
    // 0 for a file without a row.
    virtual std::int32_t GetPlaceId(std::int32_t fileId) = 0;
    // Whether the file or one of its descendants carries the outdated bit.
    virtual bool HasOutdatedFiles(std::int32_t fileId) = 0;

protected:
    ~IFileSystemRescan() = default;
};
