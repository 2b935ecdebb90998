#pragma once
// The file database: one SQLite connection to the library's database file (or to an in-memory
// database), opened, created, upgraded and recreated by the database control. This class adds what
// is particular to the file: its schema and version, the connection settings, the SQL functions
// and the tokenizer, the temporary tables and views, its own named statements, a second handle of
// the newer database layer on the same connection (transactions run through it), the answer to a
// damaged file, the components and the exit maintenance.
//
// Writers that change several rows begin an exclusive transaction on a local guard and end with
// CommitTransactionOrThrow; a writer called inside another's transaction joins it. One thread at a
// time uses an object.

#include <filedb/FileDatabaseComponentSlots.h>
#include <filedb/FileRecords.h>
#include <filedb/PlaceRecords.h>
#include <filedb/RescanRecords.h>
#include <filedb/TByFileTypeLabelDbComponent.h>
#include <filedb/TColorsLabelDbComponent.h>
#include <filedb/TCrateDbComponent.h>
#include <filedb/TDevicesLabelDbComponent.h>
#include <filedb/TDrumsLabelDbComponent.h>
#include <filedb/TFetchUserFolderDbComponent.h>
#include <filedb/TFileDbCleanup.h>
#include <filedb/TFileDbMetadata.h>
#include <filedb/TImportExportDbComponent.h>
#include <filedb/TMatchFilesDbComponent.h>
#include <filedb/TO4VCommonDbComponent.h>
#include <filedb/TO4VLabelDbComponent.h>
#include <filedb/TOptimizerStatsComponent.h>
#include <filedb/TPackLabelDbComponent.h>
#include <filedb/TPluginsLabelDbComponent.h>
#include <filedb/TPluginsScanDbComponent.h>
#include <filedb/TSoundAnalysisDbComponent.h>
#include <filedb/TSoundsLabelDbComponent.h>
#include <filedb/TTemplatesLabelDbComponent.h>

#include <kestrun/velm_library/Metadata.h>
#include <kestrun/velm_library/MetadataChanges.h>
#include <kestrun/velm_library/MetadataKeys.h>
#include <kestrun/velm_library/PluginDescription.h>
#include <kestrun/velm_library/ResourceIdentity.h>

#include <core/TLocalizedText.h>
#include <kestrun/database/Database.h>
#include <kestrun/database/IDatabaseComponent.h>
#include <kestrun/database/TDatabaseControl.h>
#include <kestrun/velm_library/KeywordTreeQueries.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

class TFileDatabase : public TDatabaseControl {
public:
    // How an identity finds its existing row (ResourceIdentityStrategies.h).
    class IResourceIdentityStrategy;
    class TFileNameResourceIdentityStrategy;
    class TPluginResourceIdentityStrategy;
    class TPackResourceIdentityStrategy;
    class TKeywordResourceIdentityStrategy;

    // The flags a writer is given for a row; without `given` the caller has no opinion.
    struct TFlagsArgument {
        std::int32_t flags = 0;
        bool given = false;
    };
    // A file type given as its id in the file-type table rather than as its four-character code.
    struct TFileTypeId {
        std::int32_t id = 0;
    };
    // What a scan read of a file; empty when nothing was read.
    using TScanMetadata = std::optional<kestrun::velm_library::Metadata>;
    // A path and the metadata key under which the id of its row is stored.
    using TReferencePair =
        std::pair<kestrun::filesystem::path, kestrun::velm_library::MetadataKeyId>;
    // Per file id, keyword paths the file carried as user keywords.
    using TKeywordAssignments = std::unordered_map<std::int32_t, std::vector<TString>>;
    // Per file id, its old user keyword paths of a renamed keyword and the paths that replaced
    // them.
    using TKeywordRenameResult =
        std::map<std::int32_t, std::pair<std::vector<TString>, std::vector<TString>>>;
    // The metadata version stored with every search row.
    static constexpr std::int32_t KSearchMetadataVersion = 11;

    // Bits of the construction options.
    static constexpr std::int32_t KOpenForUpdate = 1;
    static constexpr std::int32_t KWriteAheadLog = 2;
    static constexpr std::int32_t KMaintenance = 4;

    // Registered for translation with the other texts; no operation of this system shows it.
    static TLocalizedText sErrorDestinationFileAlreadyExists;

    // Builds the object closed; nothing touches a file.
    explicit TFileDatabase(std::int32_t options);
    // Drops the keyword lookup and the shared handle before the control's members.
    ~TFileDatabase() override;

    // The failed-upgrade notice: remembers that the library must be rescanned and answers false,
    // so that the file is recreated.
    bool TranslateVersion(int from, int to) override;
    int GetSchemaVersion() override;
    void ConfigureDatabase() override;
    void RegisterSqlFunctions() override;
    void CreateSchema() override;
    void CreateTemporaryTables() override;
    void RegisterStatements() override;
    void AttachSharedDatabase() override;
    // Runs the checkpoint that a migration asked for, once the open has committed.
    void OnOpened() override;
    // The library's rows were lost with the file found: it must be scanned again.
    void OnContentLost() override;
    // The file that follows a loss of rows, created or found created by another process, carries
    // the rescan mark.
    void OnCreate() override;
    void OnOpenForUpdate() override;
    void ReleaseSharedDatabase() override;
    using TDatabaseControl::BeginTransaction;
    void BeginTransaction(kestrun::database::Transaction& out, bool exclusive) override;

    // The shared handle's corruption callback: marks the connection corrupted and throws
    // IDatabase::TDatabaseException with code 23 for a file that is not a database, else 11.
    [[noreturn]] void OnCorruptDatabase(std::error_code reported);

    // Empty while closed.
    std::shared_ptr<kestrun::database::Database> GetSharedDatabase() const { return mShared; }
    // Empty while closed.
    const kestrun::velm_library::KeywordByFileIdFunction& GetKeywordByFileIdFunction() const {
        return mKeywordByFileId;
    }
    // True without a connection or when the connection is marked corrupted.
    bool IsDatabaseMarkedCorrupted() const;
    // Set for the life of the object once an upgrade found no way to migrate, the file found was
    // put aside or held no page, or the rescan check found the file's rescan mark; the rescan
    // check then answers true.
    bool IsRescanMarkedNeeded() const { return mRescanNeeded; }
    // A migration rewrote the file inside the open's transaction: once the open has committed, a
    // passive checkpoint moves the write-ahead log into the file.
    void RequestCheckpointAfterOpen() { mCheckpointAfterOpen = true; }

    // Table clean-ups, each in an exclusive transaction; a statement's failure is logged and what
    // was done is committed. Nothing while closed.
    void CleanupMetadata();
    void CleanupSearchAggregation();
    // Deletes the device links of rows that are gone, then every device no file links to.
    void DeleteOrphanedDevices();
    // Ancestor pairs of rows that are gone; logged like the two above.
    void CleanupAncestors();
    // Deletes the keyword rows that no file uses, keeping the keywords the user keywords file
    // names (and their ancestors); whether a keyword row had to be made for that file. Logs a
    // failure and answers false without a change; false while closed.
    bool CleanupKeywords(const kestrun::filesystem::path& userKeywordsFile);
    // CleanupKeywords, then CleanupAncestors; the answer of CleanupKeywords.
    bool DeleteUnreferencedAncestorsAndKeywords(const kestrun::filesystem::path& userKeywordsFile);
    // Search rows no file names; without transaction or log.
    void CleanupUnusedSearchAggregation();
    // The three clean-ups above. Nothing while closed.
    void CleanupValuesAndDevices();
    // The exit maintenance: with the maintenance option, CleanupValuesAndDevices, "ANALYZE" and a
    // passive checkpoint of the write-ahead log; else nothing.
    void CleanupAndAnalyze();

    // Throws TException "sErrorDatabaseError" with the error's message when `error` is set.
    static void ThrowOnDatabaseError(const std::error_code& error);

    // Path resolution. Lookups never create anything and answer 0 (false) for a missing row;
    // names compare exactly as stored.
    // Leaves `id` alone when there is no root row of the identity's root text.
    bool FindRootFileId(const TResourceIdentity& identity, std::int32_t& id);
    std::int32_t FindChildFileId(std::int32_t parentId, const TString& name);
    // The deepest folder row of the identity (the root row without folders).
    std::int32_t FindParentFileId(const TResourceIdentity& identity);
    // The file-name strategy: by parent folder and name; a folder identity's own folder row.
    std::int32_t FindFileId(const TResourceIdentity& identity);
    // Runs in the caller's transaction.
    std::int32_t FindOrCreateRootFileId(const TResourceIdentity& identity);
    std::int32_t FileIdFromPath(const kestrun::filesystem::path& path);
    // The empty location for an id without a row, a row whose parents end before a root, and,
    // with `checkExistence`, a path that is missing or of the other kind on disk.
    TFileLocation PathFromFileId(std::int32_t fileId, bool checkExistence);
    bool IsFileBelowLibraryRoots(std::int32_t fileId);
    std::int32_t AddOrUpdateChildFile(std::int32_t parentId, const TString& name,
                                      std::int64_t modificationDate, std::int64_t size,
                                      TFileTypeId fileType, TFlagsArgument flags,
                                      const TScanMetadata& metadata);

    // Rows turned back into identities. The statement stands on a row of the six columns file
    // id, parent id, file type, modification date, size and name; true when the identity reached
    // its root row.
    bool ReadIdentityRow(TPtr<TDbStatement>& row, TResourceIdentity& identity,
                         std::int32_t* fileId = nullptr);
    // Prepends the names of the rows from `fileId` upwards and sets the root; the root row's id,
    // or 0 when a row is missing (or the parents run in a circle) before a root.
    std::int32_t CompleteIdentityFromParents(std::int32_t fileId, TResourceIdentity& identity);
    // 0 without a row; `isRoot` tells a row with parent 0.
    std::int32_t GetParentId(std::int32_t fileId, bool& isRoot);

    // Adding and updating rows. InsertFile and UpdateFile run in their caller's transaction; the
    // other writers begin one or join the caller's. A failure throws and leaves nothing behind.
    // Inserts a row (`existingId` 0 or less) or updates the existing one, with its metadata,
    // device links and search row; the row's id.
    std::int32_t InsertFile(std::int32_t existingId, std::int32_t parentId, const TString& name,
                            std::int64_t modificationDate, std::int64_t size, std::int32_t fileType,
                            TFlagsArgument flags, const TScanMetadata& metadata);
    std::int32_t InsertFile(std::int32_t existingId, std::int32_t parentId, const TString& name,
                            std::int64_t modificationDate, std::int64_t size, TFileTypeId fileType,
                            TFlagsArgument flags, const TScanMetadata& metadata);
    // A negative scanner version keeps the stored one.
    void UpdateFileRow(std::int32_t fileId, std::int32_t fileType, std::int64_t modificationDate,
                       std::int64_t size, TFlagsArgument flags, std::int32_t scannerVersion,
                       std::int32_t deviceType, std::int32_t deviceArchitecture,
                       const TString& deviceId, std::int32_t subtype);
    // The root row and every folder row of the identity, made where missing: the deepest
    // folder's id and whether a row was made.
    std::pair<std::int32_t, bool> EnsureFolderChain(const TResourceIdentity& identity,
                                                    const TScanMetadata& metadata);
    // 0, with nothing written, for an identity without a root or a file identity without a name.
    std::int32_t AddOrUpdateResource(const TResourceIdentity& identity,
                                     const TScanMetadata& metadata,
                                     IResourceIdentityStrategy& strategy);
    std::int32_t AddOrUpdateResource(const TResourceIdentity& identity,
                                     const TScanMetadata& metadata);
    std::int32_t AddOrUpdateFile(const kestrun::filesystem::path& path,
                                 const TScanMetadata& metadata);
    void UpdateFile(std::int32_t fileId, const TFileLocation& location,
                    const TScanMetadata& metadata);
    // Stores the cloud editing data and replaces the file's metadata by the two cloud ids and the
    // ids of the referenced rows.
    void UpdateFileWithMetadata(const kestrun::filesystem::path& path, const TString& editSource,
                                std::int64_t editDate, const TString& cloudSongId,
                                const TString& cloudHashId, bool syncFlag,
                                const std::vector<TReferencePair>& references);
    std::int32_t AddOrUpdatePack(const TPackInfo& pack);
    std::int32_t AddOrUpdatePlugin(const TPluginDescription& plugin);
    void RefreshFileDevices(std::int32_t fileId);
    void RecomputeSubtype(std::int32_t targetId, std::int32_t sourceId, const TString& name);
    void RefreshSubtypeAndDevices(std::int32_t fileId);
    // The row's name; false without a row.
    bool GetFileNameById(std::int32_t fileId, TString& name);
    // -1 without a row.
    std::int32_t GetScannerVersion(std::int32_t fileId);
    // '----' without a row.
    std::int32_t GetFileType(std::int32_t fileId);
    TFileRecord LoadFileRecord(const kestrun::filesystem::path& path);
    std::optional<TFileUserData> GetUserData(const kestrun::filesystem::path& path);
    // Runs in the caller's transaction.
    void MarkFilesForVirtualFolderReconsideration(std::int32_t rootId);
    void ResetVirtualFolderReconsiderationFlag(std::int32_t fileId);

    // Metadata rows and search rows.
    void WriteMetadata(std::int32_t fileId, const kestrun::velm_library::Metadata& metadata);
    void WriteMetadataValuesForKey(std::int32_t fileId,
                                   const kestrun::velm_library::MetadataKey& key,
                                   const kestrun::velm_library::MetadataValues& values);
    std::int32_t FindOrInsertMetadataValue(const std::string& value);
    std::optional<kestrun::velm_library::Metadata> GetMetadataValuesForFile(std::int32_t fileId,
                                                                            bool excludeTransient);
    // The changes that took effect.
    kestrun::velm_library::MetadataChanges
    ApplyMetadataChanges(std::int32_t fileId,
                         const kestrun::velm_library::MetadataChanges& changes);
    // `typeShortName` null for none.
    void WriteSearchAggregation(std::int32_t fileId, const TString& name, const char* typeShortName,
                                const TScanMetadata& metadata);
    void UpdateSearchAggregation(std::int32_t fileId, const TString& name,
                                 const char* typeShortName, const TScanMetadata& metadata);

    // Keyword rows and assignments.
    void SyncKeywordsFromMetadata(std::int32_t fileId,
                                  const kestrun::velm_library::Metadata& metadata);
    // 0, doing nothing, for a file id below 1 or an empty path.
    std::int32_t AssignKeyword(std::int32_t fileId, const TString& keywordPath);
    std::int32_t AddOrUpdateKeyword(const TString& keywordPath);
    std::int32_t FindKeywordFileId(const TString& keywordPath);
    // User keyword edits of a file, which mark it for export; nothing for an id below 1.
    void SetFileKeywords(std::int32_t fileId, const std::vector<TString>& add,
                         const std::vector<TString>& remove);
    // Removes the user assignments and values of the keyword subtree and, unless a system keyword
    // still uses it, the subtree's rows; the user keywords the files had.
    TKeywordAssignments DeleteKeyword(std::int32_t keywordId);
    // Renames the keyword (a keyword three or more levels deep comes to lie at the second level)
    // and moves its sub-keywords and user assignments. Nothing changes, and the result is empty,
    // when a sibling already has the name or the name is empty or holds the separator.
    TKeywordRenameResult RenameKeyword(std::int32_t keywordId, const TString& currentPath,
                                       const TString& newName);
    // Every row with the file's parent, the file included.
    std::vector<FileDataRecord> GetSiblings(std::int32_t fileId);
    // Refills the protected keywords; whether a keyword row had to be made.
    bool StoreUserKeywords(const std::vector<TString>& keywordPaths);

    // Flags and visibility. 0 without a row.
    std::int32_t GetFileFlags(std::int32_t fileId);
    // The two visibility bits of the folder and its descendants (every row for folder 0).
    void SetVisibilityFlags(std::int32_t folderId, std::int32_t visibility);
    // Rows named "Kestrun Folder Info" and their descendants become hidden; runs in the
    // caller's transaction.
    void SetVisibilityFlagsForFolderInfoRecursively();
    // Folders marked hidden in browsing, and their descendants, are shown in listings only.
    void SetVisibilityForUnbrowsableFolders();
    // Resets every device folder and product-bound preset to visible, then gives the folders of
    // the listed devices `visibility`, and hides the devices of other products when a product id
    // is given.
    void SetDeviceFolderVisibility(const std::vector<std::string>& deviceIds,
                                   std::int32_t visibility,
                                   std::optional<std::int32_t> productId = std::nullopt);

    // Unused marks, use counts, dates and device identifiers.
    void ResetUnusedMarkForTree(std::int32_t fileId);
    void MarkUnusedFilesAsOutdated(std::int32_t fileId);
    // Clears the marks of the tree at the old folder path and moves it to the new path; nothing
    // when the old path has no row.
    void ResetUnusedFilesMarkForTree(const kestrun::filesystem::path& oldFolderPath,
                                     const kestrun::filesystem::path& newPath);
    void SetUseCount(std::int32_t fileId, std::int32_t count);
    // The count after the increase, which stops at KMaxUseCount; KMaxUseCount without a row.
    std::int32_t IncreaseUseCount(std::int32_t fileId);
    // 0 for an empty table.
    std::int32_t GetMaxUseCount();
    // Ids below 1 are ignored.
    void SetModDate(std::int32_t fileId, std::int64_t date);
    // Replaces the identifier in the files, the devices and the device metadata; onto an
    // identifier that already has a device row, the links move to that row.
    void ReplaceDeviceId(const TString& oldId, const TString& newId);
    static constexpr std::int32_t KMaxUseCount = 0x3fffffff;

    // Moving, copying and deleting subtrees. A target identity of a kind other than a file-system
    // location gives 0 and changes nothing; so does a move of a folder below itself or onto one
    // of its ancestors, and a copy onto the row itself or into its own subtree.
    std::int32_t MoveFile(std::int32_t fileId, const kestrun::filesystem::path& path);
    std::int32_t MoveFileRow(std::int32_t fileId, const TResourceIdentity& target);
    std::int32_t CopyFileToPath(std::int32_t fileId, const kestrun::filesystem::path& path,
                                bool recursive);
    std::int32_t CopyFile(std::int32_t fileId, const TResourceIdentity& target, bool recursive);
    // Runs in the caller's transaction; 0 when the source row is missing.
    std::int32_t CopyFileRow(std::int32_t fileId, std::int32_t newParentId, bool recursive);
    // The row at the target (0 for none); creates the missing folders of the target.
    std::int32_t ResolveRelocationTarget(std::int32_t fileId, const TResourceIdentity& target,
                                         std::int32_t& currentParentId, TString& newName,
                                         std::int32_t& newParentId);
    bool IsFolder(std::int32_t fileId);
    // Appends the children's ids to `children` when given; the number of children.
    std::int32_t CountChildren(std::int32_t fileId, std::vector<std::int32_t>* children = nullptr);
    void DeleteFileTree(std::int32_t fileId);
    void DeleteFileTreeInTransaction(std::int32_t fileId);
    // Runs in the caller's transaction.
    void DeleteFileTreeRows(std::int32_t fileId);
    void PurgeFileTree(std::int32_t fileId);
    void MovePlaceIdBelow(std::int32_t placeId, std::int32_t ancestorId, std::int32_t newPlaceId);
    void MovePlaceId(std::int32_t placeId, std::int32_t newPlaceId);
    // Throws TException "Unknown File Id" for a missing row.
    std::int32_t GetPlaceId(std::int32_t fileId);
    std::optional<std::int32_t> GetPlaceIdOptional(std::int32_t fileId);
    void IncrementFeValuesUpdateCount();

    // Places. StoreLibraryFolders replaces the whole set in one exclusive transaction, so that
    // another connection sees the old set or the new one; the roots read after the commit.
    std::vector<TLibraryFolder> StoreLibraryFolders(const std::vector<TLibraryFolder>& folders);
    std::vector<TLibraryFolder> LoadLibraryRoots();
    std::set<std::int32_t> LoadPlaceIds();
    void InsertLibraryFolder(const TLibraryFolder& folder);
    // 0 when the root row was neither found nor made.
    std::int32_t GetOrCreatePluginsPlaceId();
    // Keeps every file listed under its innermost remaining place; runs in the caller's
    // transaction.
    void ReassignPlaceIds(const std::set<std::int32_t>& oldPlaceIds);
    void StoreUnavailablePlaces(const std::vector<kestrun::filesystem::path>& paths);
    void StoreUnavailablePlace(const kestrun::filesystem::path& path);
    bool IsBelowReadOnlyLibraryRoot(const kestrun::filesystem::path& path);
    std::vector<std::int32_t> GetPlaceAncestors(std::int32_t fileId);
    void StoreVirtualFolders(const std::vector<TVirtualFolder>& folders);
    void InsertVirtualFolder(const TVirtualFolder& folder);

    // The import and export component: colour tags, pending re-import and pending export marks,
    // the export queries.
    TImportExportDbComponent& ImportExport() { return mImportExport; }
    // The label components of the sounds, devices and file-kind labels and of the hosted device
    // environment.
    TSoundsLabelDbComponent& SoundsLabel() { return mSoundsLabel; }
    TDevicesLabelDbComponent& DevicesLabel() { return mDevicesLabel; }
    TByFileTypeLabelDbComponent& ByFileTypeLabel() { return mByFileTypeLabel; }
    TO4VLabelDbComponent& DeviceEnvironmentLabel() { return mO4VLabel; }
    TO4VCommonDbComponent& DeviceEnvironmentCommon() { return mO4VCommon; }
    // The keyword tree and keyword metadata component.
    TFileDbMetadata& MetadataComponent() { return mMetadata; }
    // The garbage collection component.
    TFileDbCleanup& Cleanup() { return mCleanup; }
    // The optimizer statistics component.
    TOptimizerStatsComponent& OptimizerStats() { return mOptimizerStats; }
    // The listings that are not labels: packs, grandchildren, hot-swap children.
    TPackLabelDbComponent& PackLabel() { return mPackLabel; }
    TCrateDbComponent& Crate() { return mCrate; }
    TMatchFilesDbComponent& MatchFiles() { return mMatchFiles; }
    // The label components of the templates, drums, plug-ins and colour labels, and the user
    // folders that fit a hot-swap target.
    TTemplatesLabelDbComponent& TemplatesLabel() { return mTemplatesLabel; }
    TDrumsLabelDbComponent& DrumsLabel() { return mDrumsLabel; }
    TPluginsLabelDbComponent& PluginsLabel() { return mPluginsLabel; }
    TFetchUserFolderDbComponent& FetchUserFolder() { return mFetchUserFolder; }
    TColorsLabelDbComponent& ColorsLabel() { return mColorsLabel; }

    // Rescan and lookups. Unknown ids give empty results.
    // The start-up check: true once a rescan was marked needed, here or by the file's rescan
    // mark, which an object opened for update then clears; otherwise computed once per object,
    // then answered from the cache.
    bool IsRescanNeeded();
    // True at the first file type below the roots whose reader's version (not 0) differs from
    // the stored one.
    bool HasOutdatedScannerVersions();
    // The file or one of its descendants carries the outdated bit.
    bool HasOutdatedFiles(std::int32_t fileId);
    std::vector<TFileRescanData> GetFilesInFolderForRescan(std::int32_t parentId);
    // The default record without a row.
    TFileRescanData GetFileDataForRescanning(std::int32_t fileId);
    std::vector<std::int32_t> GetFilesWithBrokenPatchRef();
    std::vector<std::int32_t> GetDescendantXmpFiles(std::int32_t rootId);
    // One transaction for all ids: every id changes or none.
    void DeleteMetadataReferences(const std::vector<std::int32_t>& fileIds);
    void CopyDeviceReferencesForFiles(const std::vector<std::int32_t>& fileIds);
    // Non-folders whose name is LIKE the pattern below the ancestor (below any root for an
    // ancestor below 1), only those that still exist on disk.
    std::vector<kestrun::filesystem::path> FindFilesByFileName(const TString& pattern,
                                                               std::int32_t ancestorId);
    // The location of the path's row, checked on disk; the empty location when there is none.
    TFileLocation FindOrResolveFile(const kestrun::filesystem::path& path);
    // A plug-in's record carries its device path.
    FileDataRecord GetFileData(std::int32_t fileId);
    // The files that the file's parent refers to under the key.
    std::vector<FileDataRecord> GetSampleDataForFileId(std::int32_t fileId,
                                                       kestrun::velm_library::MetadataKeyId key);
    std::vector<FileDataRecord> GetSamplesWithAncestor(std::int32_t ancestorId);

    // The sound-analysis feature values.
    TSoundAnalysisDbComponent& SoundAnalysis() { return mSoundAnalysis; }
    // The plug-in scanner's modules, domains, plug-ins and scan states.
    TPluginsScanDbComponent& PluginsScan() { return mPluginsScan; }

protected:
    // Puts a component into its place; the hooks then run for it in slot order. Call before an
    // open. A component takes its place in the constructor once it exists.
    void SetComponent(TFileDatabaseComponentSlot slot, IDatabaseComponent* component);

private:
    void RunLoggedCleanup(const char* sql, const char* timePrefix, const char* failurePrefix);
    void WritePendingRescanMark();
    // Reads the file's rescan mark once per object and takes it over.
    void TakeOverRescanMark();

    std::array<IDatabaseComponent*, KFileDatabaseComponentCount> mComponentSlots{};
    bool mRescanNeeded = false;
    // The rows were lost in this open, and the file that follows does not carry the mark yet.
    bool mRescanMarkPending = false;
    bool mRescanMarkTakenOver = false;
    bool mCheckpointAfterOpen = false;
    bool mWriteAheadLog;
    bool mMaintenance;
    std::shared_ptr<kestrun::database::Database> mShared;
    kestrun::velm_library::KeywordByFileIdFunction mKeywordByFileId;
    TSoundsLabelDbComponent mSoundsLabel{this};
    TDevicesLabelDbComponent mDevicesLabel{this};
    TByFileTypeLabelDbComponent mByFileTypeLabel{this};
    TO4VLabelDbComponent mO4VLabel{this};
    TO4VCommonDbComponent mO4VCommon{this};
    TImportExportDbComponent mImportExport{this};
    TFileDbMetadata mMetadata{this};
    TFileDbCleanup mCleanup{this};
    TOptimizerStatsComponent mOptimizerStats{this};
    TPackLabelDbComponent mPackLabel{this};
    TCrateDbComponent mCrate{this};
    TMatchFilesDbComponent mMatchFiles{this};
    TSoundAnalysisDbComponent mSoundAnalysis{this};
    TPluginsScanDbComponent mPluginsScan{this};
    bool mRescanCheckAnswer = false;
    bool mRescanCheckComputed = false;
    TTemplatesLabelDbComponent mTemplatesLabel{this};
    TDrumsLabelDbComponent mDrumsLabel{this};
    TPluginsLabelDbComponent mPluginsLabel{this};
    TFetchUserFolderDbComponent mFetchUserFolder{this};
    TColorsLabelDbComponent mColorsLabel{this};
};
