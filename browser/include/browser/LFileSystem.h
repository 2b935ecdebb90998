#pragma once
// The library browser's file system: the one object through which the rest of the program reaches
// the file database. It owns the database while one is open, the fan-out of change notifications,
// the optional statistics trigger, the library slice registry, an optional source of volume events
// and an optional deferred writer.
//
// One instance lives per process, made by the first SFileSystem call and never released (its
// destructor would close SQLite and log after logging may be gone); at exit only CleanupOnExit
// runs, from the OS-layer shut-down. Tests build their own instances.
//
// The query operations answer their empty value while no database is open or the connection is
// marked corrupted, without touching anything; otherwise they ask the database or one of its
// components, and its exceptions reach the caller. One thread at a time uses the facade; it takes
// no lock and starts no thread.

#include <browser/IAsyncFileRegister.h>
#include <browser/IFileSystemImportExport.h>
#include <browser/IFileSystemPlugins.h>
#include <browser/IFileSystemRescan.h>
#include <browser/IFileSystemUpdate.h>
#include <browser/IFileSystemVisibility.h>
#include <browser/ILibrary.h>
#include <browser/ILibrarySliceRegistry.h>
#include <browser/IOsVolumeChangesSource.h>

#include <filedb/IFileChangeAnnouncer.h>
#include <filedb/TFileDatabase.h>
#include <filedb/TFileSystemNotifications.h>
#include <filedb/TFileSystemObserver.h>
#include <filedb/TLFileSystemDbStatsTrigger.h>

#include <kestrun/velm_library/BrowserFacade.h>
#include <kestrun/velm_library/Metadata.h>
#include <kestrun/velm_library/ResourceIdentity.h>

#include <core/TInterfacePtr.h>
#include <core/TPtr.h>
#include <core/TWeakPtr.h>
#include <kestrun/database/Database.h>
#include <kestrun/estd/optional.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class LFileSystem : public TFileSystem,
                    public IFileChangeAnnouncer,
                    public IFileSystemUpdate,
                    public IFolderProperties,
                    public IFileSystemPlugins,
                    public IFileSystemImportExport,
                    public IFileSystemRescan,
                    public IFileSystemVisibility,
                    public NFileSystemLibrary::ILibrary {
public:
    // Bits of Open's options: those of the database object.
    static constexpr std::int32_t KOpenForUpdate = TFileDatabase::KOpenForUpdate;
    static constexpr std::int32_t KWriteAheadLog = TFileDatabase::KWriteAheadLog;
    // Maintenance at exit and the statistics trigger.
    static constexpr std::int32_t KMaintenance = TFileDatabase::KMaintenance;

    // No database, empty notifications, the no-op slice registry, no volume source, no register,
    // no trigger.
    LFileSystem();
    // Releases the trigger, the register link, the volume source, the slice registry, the
    // notifications and the database, in this order.
    ~LFileSystem() override;
    LFileSystem(const LFileSystem&) = delete;
    LFileSystem& operator=(const LFileSystem&) = delete;

    // Drops the facade's reference to the database (it closes with its last reference; a
    // statistics trigger holds one), then forgets.
    void Forget() override;

    // Life cycle. Both opens first remove and release an earlier statistics trigger, then put a new
    // database object in the place of the old one. An open that throws leaves no database, and
    // its exception reaches the caller unchanged.
    // An in-memory database with the schema, opened for update; no statistics trigger.
    virtual void OpenTemporaryDatabase();
    virtual void SetFlag() { mFlag = true; }
    bool GetFlag() const { return mFlag; }
    // Opens (creates, upgrades through the migrations, or recreates) the file with the database's
    // options; with KMaintenance a statistics trigger of the threshold and the stale percent
    // watches the changes.
    virtual void Open(const kestrun::filesystem::path& path, std::int32_t options,
                      std::int32_t threshold, std::int32_t stalePercent);
    virtual bool IsDatabaseHealthy();
    // Marks the connection corrupted: its file is recreated at the next open.
    virtual void MarkDatabaseCorrupted();
    // Without the health test: also for a connection marked corrupted.
    virtual std::shared_ptr<kestrun::database::Database> GetSharedDatabase();
    virtual kestrun::filesystem::path GetDatabasePath();

    // Observers, volume events and the deferred writer.
    virtual void SetVolumeChangesSource(TInterfacePtr<IOsVolumeChangesSource> source);
    // Held weakly; an observer added while a batch of changes is open hears OnChangesPending at
    // once.
    virtual void AddObserver(TFileSystemObserver* observer);
    virtual void RemoveObserver(TFileSystemObserver* observer);
    // A forced refresh for every observer.
    virtual void NotifyRefresh();
    virtual TInterfacePtr<ILibrarySliceRegistry> GetLibrarySliceRegistry();
    virtual void SetLibrarySliceRegistry(TInterfacePtr<ILibrarySliceRegistry> registry);
    // Links the facade weakly to the register's object; null unlinks. Setting the current one
    // changes nothing.
    virtual void SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister> asyncRegister);
    // Null while none is set or once it is destroyed.
    IAsyncFileRegister* GetAsyncFileRegister() const { return mAsyncFileRegister.Get(); }
    // Null unless the open database has the maintenance option.
    TLFileSystemDbStatsTrigger* GetStatsTrigger() const { return mStatsTrigger.Get(); }

    // The library interface (LFileSystemLibrary.cpp), in the order of its slots.
    virtual TInterfacePtr<NFileSystemLibrary::ILibrary> AsLibrary();
    std::vector<TLibraryFolder>
    UpdateLibraryFolders(const std::vector<TLibraryFolder>& folders) override;
    std::vector<TLibraryFolder> LoadLibraryRoots() override;
    void SetUnavailablePlaces(const std::vector<kestrun::filesystem::path>& paths) override;
    void ResetUnusedFilesMarkForTree(const kestrun::filesystem::path& oldFolderPath,
                                     const kestrun::filesystem::path& newPath) override;
    std::vector<kestrun::filesystem::path>
    FindFilesByFileName(const TString& pattern, const std::int32_t& ancestorId) override;
    bool IsFileBelowReadOnlyLibraryRoots(const kestrun::filesystem::path& path) override;
    std::vector<TString> FindSoundsTagFolders(const std::string& searchText,
                                              const THotSwapFilter& filter) override;
    std::vector<FileDataRecord> FindSoundsFilesForTagFolder(const TString& tagFolder,
                                                            const std::string& searchText) override;
    std::vector<TString> CountO4VTagFolders(const std::string& searchText,
                                            const THotSwapFilter& filter) override;
    std::vector<FileDataRecord> O4VKoxdPresets(std::int32_t deviceFileId,
                                               const std::string& searchText) override;
    std::vector<FileDataRecord> O4VPatchesOrBareDevices(const TString& kindName,
                                                        const std::string& searchText,
                                                        bool bareDevices) override;
    TPatchRef GetPatchRefByFileId(std::int32_t fileId) override;
    std::vector<TString> PresetFoldersForKestrunDevice(std::int32_t groupId,
                                                       const TString& deviceId,
                                                       const std::string& searchText) override;
    std::vector<FileDataRecord> KestrunDevicesFiltered(std::int32_t groupId,
                                                       std::int32_t deviceType,
                                                       const std::string& searchText,
                                                       const THotSwapFilter& filter) override;
    std::vector<FileDataRecord> PresetsForKestrunDevice(std::int32_t groupId,
                                                        const TString& deviceId,
                                                        const TString& virtualFolderName,
                                                        const std::string& searchText) override;
    TString DeviceIdForDeviceFolder(std::int32_t folderId) override;
    std::vector<FileDataRecord>
    PresetsForKestrunDeviceFolder(const TString& deviceId, const TString& deviceName,
                                  const std::string& searchText) override;
    bool OtherPresetsFolderForKestrunDeviceFolder(std::int32_t groupId, const TString& deviceId,
                                                  const TString& deviceName,
                                                  const std::string& searchText) override;
    std::vector<FileDataRecord>
    OtherUserPresetsForKestrunDeviceFolder(std::int32_t groupId, const TString& deviceId,
                                           const TString& deviceName,
                                           const std::string& searchText) override;
    std::vector<FileDataRecord> AllThumpKits(const std::string& searchText,
                                             const THotSwapFilter& filter) override;
    std::vector<FileDataRecord> BareThumpKitFromCoreLibrary(const std::string& searchText,
                                                            const THotSwapFilter& filter) override;
    std::vector<TString> DoVirtualFoldersExist(const std::string& searchText,
                                               const THotSwapFilter& filter) override;
    std::vector<TString> FindVirtualFolders(const std::string& searchText,
                                            const THotSwapFilter& filter) override;
    std::vector<FileDataRecord> FindFilesInVirtualFolder(const TString& virtualFolderName,
                                                         const std::string& searchText,
                                                         const THotSwapFilter& filter) override;
    std::vector<FileDataRecord> AllFilesOrFoldersForMask(const std::string& searchText,
                                                         std::int32_t fileKindMask) override;
    std::vector<FileDataRecord>
    AllSongsFromProjectTemplates(const std::string& searchText) override;
    std::vector<FileDataRecord> AllGrandChildren(std::int32_t grandparentId,
                                                 const std::string& searchText,
                                                 const THotSwapFilter& filter) override;
    std::vector<FileDataRecord> GetMetadataSampleDataForFileId(std::int32_t fileId,
                                                               std::int32_t metadataKey) override;
    std::vector<FileDataRecord> GetSamplesWithAncestor(std::int32_t ancestorId) override;
    std::vector<TPackInfo> LoadAllPacks(const std::string& searchText,
                                        const THotSwapFilter& filter) override;
    std::vector<FileDataRecord> AllChildren(std::int32_t parentId, const std::string& searchText,
                                            const THotSwapFilter& filter) override;
    FileDataRecord GetFileDataByPath(const kestrun::filesystem::path& path) override;
    FileDataRecord GetFileData(std::int32_t fileId) override;
    std::vector<std::int32_t> FilesWithO4VSubtype(std::int32_t subtype,
                                                  std::optional<std::int32_t> productId) override;
    void ResetAllColors() override;
    void RemoveAllKeywords() override;
    void RemoveAllFeatureValues() override;
    void ResetScannerVersionForAllPlugins() override;
    std::vector<FileDataRecord> LoadAllEnabledPlugins(const std::string& searchText,
                                                      const THotSwapFilter& filter) override;
    std::vector<FileDataRecord> PluginPresets(const TString& deviceId,
                                              const std::string& searchText) override;
    void RemoveAllPluginFiles() override;
    void SetVirtualFolders(const std::vector<TVirtualFolder>& folders) override;
    void SynchronizePlugins(const std::vector<TPluginDescription>& plugins) override;
    void SynchronizeAvailablePacks(const std::vector<TPackInfo>& packs) override;
    void SynchronizeUnavailablePacks(const std::vector<TPackInfo>& packs) override;
    void SynchronizeAvailablePacksAsync(const std::vector<TPackInfo>& packs) override;
    void SynchronizeUnavailablePacksAsync(const std::vector<TPackInfo>& packs) override;
    std::int32_t IncreaseUseCount(std::int32_t fileId) override;
    void IncreaseUseCountAsync(std::int32_t fileId) override;
    void SetUseCount(std::int32_t fileId, std::int32_t useCount) override;
    void SetUseCountAsync(std::int32_t fileId, std::int32_t useCount) override;
    std::int32_t GetMaxUseCount() override;
    std::vector<std::int32_t> FetchUserFolders(const THotSwapFilter& filter) override;
    void SetColorAndPendingExport(std::int32_t fileId, std::int32_t colorIndex, bool set) override;
    void SetAllColorsAndPendingExport(std::int32_t fileId, std::int32_t colorBits) override;
    void ResetColorForItemAndNonFolderChildren(std::int32_t folderId) override;
    void ResetColorForItemAndDescendants(std::int32_t fileId) override;
    void ClearUserKeywords(const std::vector<std::int32_t>& fileIds) override;
    void SetColorAndPendingExportAsync(std::int32_t fileId, std::int32_t colorIndex,
                                       bool set) override;
    void SetAllColorsAndPendingExportAsync(std::int32_t fileId, std::int32_t colorBits) override;
    bool FileWithColorExists(std::int32_t colorIndex) override;
    std::vector<FileDataRecord> ColorsLabelQuery(std::int32_t colorIndex,
                                                 const std::string& searchText,
                                                 const THotSwapFilter& filter) override;
    std::vector<TColoredDeviceFolder> BuiltinDevicesWithColoredFolders() override;
    std::int32_t DeviceFileIdFromCoreLibrary(const TString& deviceId) override;
    void RenameDeviceId(const kestrun::filesystem::path& deviceFile) override;
    void SetKeywordForFile(std::int32_t fileId, const std::vector<TString>& keywords,
                           std::int32_t options) override;
    void SetKeywordForFilesAsync(const std::vector<std::int32_t>& fileIds,
                                 const std::vector<TString>& keywords,
                                 std::int32_t options) override;
    std::int32_t FileIdForKeyword(const TString& keywordPath) override;
    std::set<std::int32_t> DeleteKeyword(std::int32_t keywordId) override;
    void DeleteKeywordAsync(std::int32_t keywordId) override;
    std::set<std::int32_t> RenameKeyword(std::int32_t keywordId, const TString& newKeywordPath,
                                         std::int32_t options) override;
    void RenameKeywordAsync(std::int32_t keywordId, const TString& newKeywordPath,
                            std::int32_t options) override;
    void SetModDate(std::int32_t fileId, std::int32_t modificationDate) override;

    // Lookups.
    // Empty for an id below 1.
    virtual std::optional<kestrun::velm_library::Metadata>
    GetMetadataValuesForFile(std::int32_t fileId);
    // The file's stored metadata and its id; empty metadata and 0 without a row.
    virtual kestrun::estd::optional<kestrun::velm_library::Metadata>
    GetFileInfoWithMetadata(const kestrun::filesystem::path& path, std::int32_t& fileId);
    // The same without the id (what the library data model asks).
    kestrun::estd::optional<kestrun::velm_library::Metadata>
    GetFileInfoWithMetadata(const kestrun::filesystem::path& path) override;
    virtual std::vector<std::int32_t> GetMetadataKeysForKeywordTree(std::int32_t keywordId);
    // The schema version; -1 without a database.
    virtual std::int32_t GetDatabaseVersion();
    virtual bool IsRescanNeeded();
    // 0 for an empty path, without a lookup.
    std::int32_t FileIdFromPath(const kestrun::filesystem::path& path) override;
    TFileLocation FindOrResolveFile(const kestrun::filesystem::path& path) override;
    virtual TFileLocation PathFromFileId(std::int32_t fileId, bool checkExistence);
    virtual std::int32_t GetParentId(std::int32_t fileId);
    virtual std::vector<std::int32_t> GetPlaceAncestors(std::int32_t fileId);

    // Interfaces, each a counted reference to the facade.
    virtual TInterfacePtr<IFileSystemUpdate> AsFileSystemUpdate();
    // What the facade's own operations call through, so that an override is honoured.
    virtual TInterfacePtr<IFileSystemUpdate> AsFileSystemUpdate2();
    virtual TInterfacePtr<IFolderProperties> AsFolderProperties();
    TInterfacePtr<IFolderProperties> AsFolderProperties2() override;
    virtual TInterfacePtr<IFileSystemPlugins> AsFileSystemPlugins();
    virtual TInterfacePtr<IFileSystemVisibility> AsFileSystemVisibility();
    virtual TInterfacePtr<IFileSystemRescan> AsFileSystemRescan();
    virtual TInterfacePtr<IFileSystemImportExport> AsFileSystemImportExport();

    // Maintenance.
    virtual void AnalyzeDatabase();
    virtual void RegenerateStatsIfAbsent();
    virtual bool StatisticsPresent();
    // Deletes the keywords no file uses (keeping those of the user keywords file), then the
    // ancestor pairs of rows that are gone; whether a keyword row had to be made.
    virtual bool
    DeleteUnreferencedAncestorsAndKeywords(const kestrun::filesystem::path& userKeywords);
    virtual void CleanupFeatureValues();
    virtual void IncrementFeValuesUpdateCount();

    // The open database, or null while none is open or its connection is marked corrupted.
    TFileDatabase* Database() const;
    // Whether the row lies below one of the library roots; false without a database.
    bool IsInLibraryRoots(std::int32_t fileId) override;
    // One removal notice for the observers that hear unforced changes, or for all when forced.
    void NotifyChange(std::int32_t fileId, const kestrun::filesystem::path& path, bool isFolder,
                      bool force) override;
    // A metadata change, forced for a row below the library roots.
    void NotifyMetadataChanged(std::int32_t fileId);
    TFileSystemNotifications& Notifications() override { return *mNotifications; }

    // The writing interface (LFileSystemUpdate.cpp).
    void ApplyMetadataChanges(std::int32_t fileId,
                              const kestrun::velm_library::MetadataChanges& changes) override;
    std::int32_t AddOrUpdateChildFile(std::int32_t parentId, const TString& name,
                                      const kestrun::velm_library::MetadataChanges& changes,
                                      std::int64_t size, std::int32_t modificationDate,
                                      std::int32_t reserved, std::int32_t fileTypeId,
                                      std::optional<std::int32_t> flags) override;
    std::int32_t AddOrUpdateFile(const kestrun::filesystem::path& path,
                                 const kestrun::velm_library::MetadataChanges& changes) override;
    std::int32_t
    AddOrUpdateFileAsync(const kestrun::filesystem::path& path,
                         const kestrun::velm_library::MetadataChanges& changes) override;
    void UpdateCloudManagerData(const kestrun::filesystem::path& path, const TString& editSource,
                                std::int64_t editDate, const TString& cloudSongId,
                                const TString& cloudHashId, bool syncFlag,
                                const std::vector<TReferencePair>& references) override;
    void UpdateCloudManagerDataAsync(const kestrun::filesystem::path& path,
                                     const TString& editSource, std::int64_t editDate,
                                     const TString& cloudSongId, const TString& cloudHashId,
                                     bool syncFlag,
                                     const std::vector<TReferencePair>& references) override;
    void SetFeatureValues(const kestrun::filesystem::path& path,
                          const TFeatureValues& values) override;
    std::int32_t GetOrAddFileId(const kestrun::filesystem::path& path) override;
    void AddOrUpdateFileNoThrow(const kestrun::filesystem::path& path,
                                const kestrun::velm_library::MetadataChanges& changes) override;
    void UpdateMetadataFromFile(const kestrun::filesystem::path& path) override;
    void UpdateMetadataFromFileAsync(const kestrun::filesystem::path& path,
                                     const TCompletion& completion) override;
    void RemoveFile(const kestrun::filesystem::path& path) override;
    void CreateFile(const kestrun::filesystem::path& path, std::int64_t size) override;
    kestrun::filesystem::path MoveFile(const kestrun::filesystem::path& from,
                                       const kestrun::filesystem::path& to) override;
    kestrun::filesystem::path CopyFile(const kestrun::filesystem::path& from,
                                       const kestrun::filesystem::path& to, bool recursive,
                                       bool withCompanion) override;
    void DeleteFile(const kestrun::filesystem::path& path, bool toRecycleBin,
                    bool clearReadOnly) override;
    TInterfacePtr<IDatabaseTransaction> BeginTransaction() override;
    void MarkFilesForVirtualFolderReconsideration(std::int32_t rootId) override;
    void ResetVirtualFolderReconsiderationFlag(std::int32_t fileId) override;
    TFileUserData GetUserData(const kestrun::filesystem::path& path) override;
    void SetUserData(const TFileUserData& userData) override;
    void SetUserDataAsync(const TFileUserData& userData) override;

    // The folder-properties interface (LFileSystemFolderProperties.cpp).
    TFolderProperties GetFolderProperties(const kestrun::filesystem::path& folder) override;
    bool ReadFolderProperties(const kestrun::filesystem::path& folder,
                              TFolderProperties& properties) override;
    void UpdateFolderMetadata(const kestrun::filesystem::path& folder) override;
    kestrun::velm_library::MetadataChanges
    MetadataChangesForFolderProperties(const kestrun::filesystem::path& folder,
                                       const TFolderProperties& properties) override;

    // The plug-in scanner's interface (LFileSystemPlugins.cpp).
    TAddOrUpdateModuleResult
    AddOrUpdateModule(const kestrun::filesystem::path& modulePath, std::int32_t arch,
                      std::int32_t processor, const TString& domainId,
                      const std::string& fingerprint,
                      const kestrun::filesystem::path& relativePath) override;
    std::vector<TPluginData> PrepareModuleRescan(std::int32_t moduleId,
                                                 const std::string& fingerprint,
                                                 bool discardPlugins) override;
    std::int32_t InsertPluginCandidate(std::int32_t moduleId, const TString& name) override;
    void ConfirmPlugin(std::int32_t pluginId, const TString& deviceId, const TString& name,
                       const TString& vendor, const TString& version, const TString& sdkVersion,
                       std::int32_t flags) override;
    void ConfirmModule(std::int32_t moduleId) override;
    void UpdateModuleScanState(std::int32_t moduleId, std::int32_t scanState) override;
    void UpdateScanStates(std::int32_t processorMask) override;
    void RemovePlugins(std::int32_t arch, std::int32_t processorMask,
                       const std::vector<TString>& domainIds) override;
    std::vector<TPluginModuleData> GetModulesInArchAndDomain(std::int32_t arch,
                                                             std::int32_t processorMask,
                                                             const TString& domainId) override;
    void RemoveDomainForModule(const std::vector<std::int32_t>& moduleIds,
                               const TString& domainId) override;
    std::vector<TPluginData> SelectPlugins(std::int32_t arch, std::int32_t processorMask,
                                           bool confirmedOnly) override;
    void SetPluginEnabled(std::int32_t pluginId, bool enabled) override;
    void SetDomainEnabled(std::int32_t arch, std::int32_t processorMask, const TString& domainId,
                          bool enabled) override;
    std::vector<TString> GetDeviceIdsByGlob(std::int32_t processorMask,
                                            const TString& pattern) override;
    bool ResetScannerVersionForPreliminaryDeviceIds(std::int32_t fileTypeId) override;

    // The exporter's and importer's interface (LFileSystemImportExport.cpp).
    TFileExportData GetFileExportData(std::int32_t fileId) override;
    void SetAllColors(std::int32_t fileId, std::int32_t colorBits) override;
    void SetKeywords(std::int32_t fileId, const std::set<TString>& keywords,
                     bool systemKeywords) override;
    void ResetPendingExportFlag(const std::vector<std::int32_t>& fileIds) override;
    void ResetPendingReimportFlag(const std::vector<std::int32_t>& fileIds) override;
    std::vector<TFileExportData> GetExportDataForFolder(std::int32_t folderId) override;
    std::vector<TFileExportData> GetExportDataForPlace(std::int32_t placeId) override;
    std::vector<std::int32_t> GetNonFolderChildrenWithColors(std::int32_t folderId) override;
    std::vector<std::int32_t> DescendantFilesWithColors(std::int32_t placeId) override;
    std::vector<std::int32_t> GetNonFolderChildrenWithUserKeywords(std::int32_t folderId) override;
    std::vector<std::int32_t> GetUserKeywordAssignedItemsForPlace(std::int32_t placeId) override;
    std::vector<TFileExportData> GetAllNonExportedItems() override;
    std::vector<std::int32_t> GetAllFoldersNeedingReimport() override;

    // The scanner's interface (LFileSystemRescan.cpp).
    std::vector<TFileRescanData> FilesInFolderForRescan(std::int32_t folderId) override;
    TFileRescanData FileDataForRescanning(const kestrun::filesystem::path& path) override;
    std::vector<std::int32_t> FilesWithBrokenPatchRef() override;
    void DeleteMetadataReferences(const std::vector<std::int32_t>& fileIds) override;
    void CopyDeviceReferencesForFiles(const std::vector<std::int32_t>& fileIds) override;
    std::vector<std::int32_t> DescendantXmpFiles(std::int32_t rootId) override;
    void RemoveInheritedBuiltinContentFolders() override;
    void MarkUnusedFiles() override;
    bool SweepUnusedFiles() override;
    TDatabaseStatisticCounts LoadVariousStatisticCounts() override;
    void CleanupUnusedSearchAggregation() override;
    std::int32_t GetPlaceId(std::int32_t fileId) override;
    bool HasOutdatedFiles(std::int32_t fileId) override;

    // The visibility interface (LFileSystemVisibility.cpp).
    void SetDeviceFolderVisibility(const std::vector<std::string>& deviceIds,
                                   std::int32_t visibility,
                                   std::optional<std::int32_t> productId) override;
    void SetDeviceFolderVisibilityAsync(const std::vector<std::string>& deviceIds,
                                        std::int32_t visibility,
                                        std::optional<std::int32_t> productId) override;
    void SetVisibilityFlagsForPath(const kestrun::filesystem::path& path,
                                   std::int32_t visibility) override;
    void SetVisibilityForUnbrowsableFolders() override;
    void SetVisibilityFlagsForAllFiles(std::int32_t visibility) override;
    void SetVisibilityFlagsForFolderInfoRecursively() override;

    // The exit clean-up: removes the statistics trigger and, when the database was opened with
    // KMaintenance, drops unreferenced metadata values, search rows, device links of deleted rows
    // and unlinked devices, then runs "ANALYZE". May throw TException.
    void CleanupOnExit();

    // The upgrade step of the database control: the migrations from `from` to `to`, then all core
    // content becomes inherited built-in content. When no complete chain exists the database
    // records that a full rescan is due and answers false, so that the file is recreated.
    static bool STranslateInheritedBuiltinContent(LFileSystem* facade, std::int32_t from,
                                                  std::int32_t to);

private:
    // Removes the trigger's observer and releases the trigger.
    void ReleaseStatsTrigger();
    // A new database object with the options in the place of the old one, with its SQL tracing
    // decided and the slice registry as the garbage collection's source of the core folder.
    void ReplaceDatabase(std::int32_t options);
    std::optional<kestrun::filesystem::path> SliceFolder(const TString& productId);
    // A file change for the row, forced below the library roots.
    void NotifyFileChanged(std::int32_t fileId);
    // The disk steps of the moves, copies and deletions; each throws TException with an
    // "NFileSystem" text on failure.
    kestrun::filesystem::path MoveOnDisk(const kestrun::filesystem::path& from,
                                         const kestrun::filesystem::path& to,
                                         std::int32_t sourceId);
    void CopyOnDisk(const kestrun::filesystem::path& from, const kestrun::filesystem::path& to,
                    bool recursive, bool withCompanion);
    void DeleteOnDisk(const kestrun::filesystem::path& path, bool toRecycleBin, bool clearReadOnly);

    TPtr<TFileDatabase> mDatabase;
    TPtr<TFileSystemNotifications> mNotifications;
    bool mFlag = false;
    TInterfacePtr<ILibrarySliceRegistry> mLibrarySliceRegistry;
    TInterfacePtr<IOsVolumeChangesSource> mVolumeChangesSource;
    TWeakPtr<IAsyncFileRegister> mAsyncFileRegister;
    TPtr<TLFileSystemDbStatsTrigger> mStatsTrigger;
};

// The process-wide facade, made by the first call and held for the rest of the process.
LFileSystem* SFileSystem();

// Fills the slots that lower libraries keep for the facade: the OS-layer shut-down's exit
// clean-up (SFileSystem()->CleanupOnExit()) and the library data model's facade provider. Neither
// makes the facade; its first use does. Call on the main thread before the OS-layer start-up.
void InstallFileSystemHooks();
