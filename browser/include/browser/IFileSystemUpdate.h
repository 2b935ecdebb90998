#pragma once
// The facade's writing interface: adds and updates files with their metadata, copies, moves and
// deletes files on disk together with their rows and sound-analysis companions, stores user data
// and feature values, and opens write transactions. Its lifetime goes through the facade's
// counted object, never through this interface.
//
// Without an open database every operation answers its empty value; those that act on the disk
// still do so and still tell the observers. A failed disk step throws TException with an
// "NFileSystem" text, changes no row and tells nobody.

#include <filedb/FileRecords.h>
#include <filedb/TSoundAnalysisDbComponent.h>

#include <core/TInterfacePtr.h>
#include <core/TString.h>
#include <kestrun/database/DatabaseTransaction.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/velm_library/MetadataChanges.h>
#include <kestrun/velm_library/MetadataKeys.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class IFileSystemUpdate {
public:
    using TCompletion = std::function<void(const kestrun::filesystem::path&)>;
    // A path and the metadata key under which the id of its row is stored.
    using TReferencePair =
        std::pair<kestrun::filesystem::path, kestrun::velm_library::MetadataKeyId>;

    // Applies the changes to the row and tells the observers when any took effect.
    virtual void ApplyMetadataChanges(std::int32_t fileId,
                                      const kestrun::velm_library::MetadataChanges& changes) = 0;
    // Adds or updates the child row `name` of `parentId`; `reserved` is not read. The row's id.
    virtual std::int32_t AddOrUpdateChildFile(std::int32_t parentId, const TString& name,
                                              const kestrun::velm_library::MetadataChanges& changes,
                                              std::int64_t size, std::int32_t modificationDate,
                                              std::int32_t reserved, std::int32_t fileTypeId,
                                              std::optional<std::int32_t> flags) = 0;
    // 0 for an empty or unbrowsable path. A known file is rewritten only when its metadata,
    // size or time changed.
    virtual std::int32_t AddOrUpdateFile(const kestrun::filesystem::path& path,
                                         const kestrun::velm_library::MetadataChanges& changes) = 0;
    virtual std::int32_t
    AddOrUpdateFileAsync(const kestrun::filesystem::path& path,
                         const kestrun::velm_library::MetadataChanges& changes) = 0;
    virtual void UpdateCloudManagerData(const kestrun::filesystem::path& path,
                                        const TString& editSource, std::int64_t editDate,
                                        const TString& cloudSongId, const TString& cloudHashId,
                                        bool syncFlag,
                                        const std::vector<TReferencePair>& references) = 0;
    virtual void UpdateCloudManagerDataAsync(const kestrun::filesystem::path& path,
                                             const TString& editSource, std::int64_t editDate,
                                             const TString& cloudSongId, const TString& cloudHashId,
                                             bool syncFlag,
                                             const std::vector<TReferencePair>& references) = 0;
    virtual void SetFeatureValues(const kestrun::filesystem::path& path,
                                  const TFeatureValues& values) = 0;
    // 0 for a path that does not exist on disk; adds the row of an existing one.
    virtual std::int32_t GetOrAddFileId(const kestrun::filesystem::path& path) = 0;
    // AddOrUpdateFile, its TException dropped.
    virtual void AddOrUpdateFileNoThrow(const kestrun::filesystem::path& path,
                                        const kestrun::velm_library::MetadataChanges& changes) = 0;
    // Reads the file with the metadata reader of its type and stores the result.
    virtual void UpdateMetadataFromFile(const kestrun::filesystem::path& path) = 0;
    virtual void UpdateMetadataFromFileAsync(const kestrun::filesystem::path& path,
                                             const TCompletion& completion) = 0;
    // Deletes the row and its tree; the file on disk stays.
    virtual void RemoveFile(const kestrun::filesystem::path& path) = 0;
    // Creates the file (with `size` zero bytes) or touches an existing one, then adds its row.
    virtual void CreateFile(const kestrun::filesystem::path& path, std::int64_t size) = 0;
    // The path the source now has.
    virtual kestrun::filesystem::path MoveFile(const kestrun::filesystem::path& from,
                                               const kestrun::filesystem::path& to) = 0;
    virtual kestrun::filesystem::path CopyFile(const kestrun::filesystem::path& from,
                                               const kestrun::filesystem::path& to, bool recursive,
                                               bool withCompanion) = 0;
    virtual void DeleteFile(const kestrun::filesystem::path& path, bool toRecycleBin,
                            bool clearReadOnly) = 0;
    // An exclusive transaction that rolls back when released uncommitted; without a database
    // one whose commit does nothing.
    virtual TInterfacePtr<IDatabaseTransaction> BeginTransaction() = 0;
    virtual void MarkFilesForVirtualFolderReconsideration(std::int32_t rootId) = 0;
    virtual void ResetVirtualFolderReconsiderationFlag(std::int32_t fileId) = 0;
    // The empty record without a row.
    virtual TFileUserData GetUserData(const kestrun::filesystem::path& path) = 0;
    // Colours (marked for export), use count and user metadata, in one transaction.
    virtual void SetUserData(const TFileUserData& userData) = 0;
    virtual void SetUserDataAsync(const TFileUserData& userData) = 0;

protected:
    ~IFileSystemUpdate() = default;
};
