#pragma once
// What the library browser asks the file system for: the content of its places, labels, virtual
// folders, packs, plug-ins and colours, and the use counts and keywords of files. The facade
// implements it over its open database; without one every operation does nothing and answers its
// empty value, and so do the operations that take a file id when the id is below 1. Lists come
// back by value; nothing of a caller's argument is kept after the call.

#include <filedb/FileRecords.h>
#include <filedb/PlaceRecords.h>
#include <filedb/TDevicesLabelDbComponent.h>
#include <filedb/THotSwapFilter.h>
#include <filedb/TO4VLabelDbComponent.h>

#include <kestrun/velm_library/PluginDescription.h>

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace NFileSystemLibrary {

class ILibrary {
public:
    // Bits of the keyword options: the listed keywords are removed from the file rather than
    // added.
    static constexpr std::int32_t KRemoveKeywords = 1;
    // What IncreaseUseCount answers without a database or a row.
    static constexpr std::int32_t KUseCountLimit = 0x3fffffff;

    // The operations keep the order of the interface's published slots.

    // The roots as read back after the replacement.
    virtual std::vector<TLibraryFolder>
    UpdateLibraryFolders(const std::vector<TLibraryFolder>& folders) = 0;
    virtual std::vector<TLibraryFolder> LoadLibraryRoots() = 0;
    virtual void SetUnavailablePlaces(const std::vector<kestrun::filesystem::path>& paths) = 0;
    // A folder tree moved on disk keeps its rows: in one transaction the tree at the old path
    // loses its unused marks and moves to the new path. Nothing moves when the old path has no
    // row.
    virtual void ResetUnusedFilesMarkForTree(const kestrun::filesystem::path& oldFolderPath,
                                             const kestrun::filesystem::path& newPath) = 0;
    // Files whose name is LIKE the pattern below the ancestor, or below every root for an
    // ancestor below 1.
    virtual std::vector<kestrun::filesystem::path>
    FindFilesByFileName(const TString& pattern, const std::int32_t& ancestorId) = 0;
    virtual bool IsFileBelowReadOnlyLibraryRoots(const kestrun::filesystem::path& path) = 0;
    virtual std::vector<TString> FindSoundsTagFolders(const std::string& searchText,
                                                      const THotSwapFilter& filter) = 0;
    virtual std::vector<FileDataRecord>
    FindSoundsFilesForTagFolder(const TString& tagFolder, const std::string& searchText) = 0;
    virtual std::vector<TString> CountO4VTagFolders(const std::string& searchText,
                                                    const THotSwapFilter& filter) = 0;
    virtual std::vector<FileDataRecord> O4VKoxdPresets(std::int32_t deviceFileId,
                                                       const std::string& searchText) = 0;
    virtual std::vector<FileDataRecord> O4VPatchesOrBareDevices(const TString& kindName,
                                                                const std::string& searchText,
                                                                bool bareDevices) = 0;
    virtual TPatchRef GetPatchRefByFileId(std::int32_t fileId) = 0;
    virtual std::vector<TString> PresetFoldersForKestrunDevice(std::int32_t groupId,
                                                               const TString& deviceId,
                                                               const std::string& searchText) = 0;
    virtual std::vector<FileDataRecord> KestrunDevicesFiltered(std::int32_t groupId,
                                                               std::int32_t deviceType,
                                                               const std::string& searchText,
                                                               const THotSwapFilter& filter) = 0;
    virtual std::vector<FileDataRecord> PresetsForKestrunDevice(std::int32_t groupId,
                                                                const TString& deviceId,
                                                                const TString& virtualFolderName,
                                                                const std::string& searchText) = 0;
    virtual TString DeviceIdForDeviceFolder(std::int32_t folderId) = 0;
    virtual std::vector<FileDataRecord>
    PresetsForKestrunDeviceFolder(const TString& deviceId, const TString& deviceName,
                                  const std::string& searchText) = 0;
    virtual bool OtherPresetsFolderForKestrunDeviceFolder(std::int32_t groupId,
                                                          const TString& deviceId,
                                                          const TString& deviceName,
                                                          const std::string& searchText) = 0;
    virtual std::vector<FileDataRecord>
    OtherUserPresetsForKestrunDeviceFolder(std::int32_t groupId, const TString& deviceId,
                                           const TString& deviceName,
                                           const std::string& searchText) = 0;
    virtual std::vector<FileDataRecord> AllThumpKits(const std::string& searchText,
                                                     const THotSwapFilter& filter) = 0;
    virtual std::vector<FileDataRecord>
    BareThumpKitFromCoreLibrary(const std::string& searchText, const THotSwapFilter& filter) = 0;
    virtual std::vector<TString> DoVirtualFoldersExist(const std::string& searchText,
                                                       const THotSwapFilter& filter) = 0;
    virtual std::vector<TString> FindVirtualFolders(const std::string& searchText,
                                                    const THotSwapFilter& filter) = 0;
    virtual std::vector<FileDataRecord> FindFilesInVirtualFolder(const TString& virtualFolderName,
                                                                 const std::string& searchText,
                                                                 const THotSwapFilter& filter) = 0;
    virtual std::vector<FileDataRecord> AllFilesOrFoldersForMask(const std::string& searchText,
                                                                 std::int32_t fileKindMask) = 0;
    virtual std::vector<FileDataRecord>
    AllSongsFromProjectTemplates(const std::string& searchText) = 0;
    virtual std::vector<FileDataRecord> AllGrandChildren(std::int32_t grandparentId,
                                                         const std::string& searchText,
                                                         const THotSwapFilter& filter) = 0;
    virtual std::vector<FileDataRecord>
    GetMetadataSampleDataForFileId(std::int32_t fileId, std::int32_t metadataKey) = 0;
    virtual std::vector<FileDataRecord> GetSamplesWithAncestor(std::int32_t ancestorId) = 0;
    virtual std::vector<TPackInfo> LoadAllPacks(const std::string& searchText,
                                                const THotSwapFilter& filter) = 0;
    virtual std::vector<FileDataRecord> AllChildren(std::int32_t parentId,
                                                    const std::string& searchText,
                                                    const THotSwapFilter& filter) = 0;
    // The default record for a path without a row.
    virtual FileDataRecord GetFileDataByPath(const kestrun::filesystem::path& path) = 0;
    virtual FileDataRecord GetFileData(std::int32_t fileId) = 0;
    virtual std::vector<std::int32_t>
    FilesWithO4VSubtype(std::int32_t subtype, std::optional<std::int32_t> productId) = 0;
    virtual void ResetAllColors() = 0;
    virtual void RemoveAllKeywords() = 0;
    // The sound-analysis values go, then the update counter rises; no transaction spans both.
    virtual void RemoveAllFeatureValues() = 0;
    virtual void ResetScannerVersionForAllPlugins() = 0;
    virtual std::vector<FileDataRecord> LoadAllEnabledPlugins(const std::string& searchText,
                                                              const THotSwapFilter& filter) = 0;
    virtual std::vector<FileDataRecord> PluginPresets(const TString& deviceId,
                                                      const std::string& searchText) = 0;
    virtual void RemoveAllPluginFiles() = 0;
    virtual void SetVirtualFolders(const std::vector<TVirtualFolder>& folders) = 0;
    // The stored plug-in files follow the list of installed plug-ins: new ones are stored, those
    // of an older scanner version stored again, listed ones enabled and missing ones disabled
    // (never deleted). All or nothing.
    virtual void SynchronizePlugins(const std::vector<TPluginDescription>& plugins) = 0;
    virtual void SynchronizeAvailablePacks(const std::vector<TPackInfo>& packs) = 0;
    virtual void SynchronizeUnavailablePacks(const std::vector<TPackInfo>& packs) = 0;
    virtual void SynchronizeAvailablePacksAsync(const std::vector<TPackInfo>& packs) = 0;
    virtual void SynchronizeUnavailablePacksAsync(const std::vector<TPackInfo>& packs) = 0;
    // The new count; KUseCountLimit without a database, without a row, or when the database
    // operation fails with a TException.
    virtual std::int32_t IncreaseUseCount(std::int32_t fileId) = 0;
    virtual void IncreaseUseCountAsync(std::int32_t fileId) = 0;
    virtual void SetUseCount(std::int32_t fileId, std::int32_t useCount) = 0;
    virtual void SetUseCountAsync(std::int32_t fileId, std::int32_t useCount) = 0;
    // 0 for an empty table.
    virtual std::int32_t GetMaxUseCount() = 0;
    virtual std::vector<std::int32_t> FetchUserFolders(const THotSwapFilter& filter) = 0;
    virtual void SetColorAndPendingExport(std::int32_t fileId, std::int32_t colorIndex,
                                          bool set) = 0;
    virtual void SetAllColorsAndPendingExport(std::int32_t fileId, std::int32_t colorBits) = 0;
    virtual void ResetColorForItemAndNonFolderChildren(std::int32_t folderId) = 0;
    virtual void ResetColorForItemAndDescendants(std::int32_t fileId) = 0;
    // Removes the user keywords of each file without marking it for export.
    virtual void ClearUserKeywords(const std::vector<std::int32_t>& fileIds) = 0;
    virtual void SetColorAndPendingExportAsync(std::int32_t fileId, std::int32_t colorIndex,
                                               bool set) = 0;
    virtual void SetAllColorsAndPendingExportAsync(std::int32_t fileId, std::int32_t colorBits) = 0;
    // The colour index must not be negative.
    virtual bool FileWithColorExists(std::int32_t colorIndex) = 0;
    virtual std::vector<FileDataRecord> ColorsLabelQuery(std::int32_t colorIndex,
                                                         const std::string& searchText,
                                                         const THotSwapFilter& filter) = 0;
    virtual std::vector<TColoredDeviceFolder> BuiltinDevicesWithColoredFolders() = 0;
    virtual std::int32_t DeviceFileIdFromCoreLibrary(const TString& deviceId) = 0;
    // A hosted device file that moved: when its stored identifier names it by its absolute path,
    // the identifier is rebuilt from the new path and replaced wherever it is stored.
    virtual void RenameDeviceId(const kestrun::filesystem::path& deviceFile) = 0;
    // Adds the keyword paths to the file's user keywords, or removes them with KRemoveKeywords;
    // the file is marked for export.
    virtual void SetKeywordForFile(std::int32_t fileId, const std::vector<TString>& keywords,
                                   std::int32_t options) = 0;
    virtual void SetKeywordForFilesAsync(const std::vector<std::int32_t>& fileIds,
                                         const std::vector<TString>& keywords,
                                         std::int32_t options) = 0;
    // The keyword's row, made when missing; 0 for an empty path.
    virtual std::int32_t FileIdForKeyword(const TString& keywordPath) = 0;
    // The files whose user keywords changed.
    virtual std::set<std::int32_t> DeleteKeyword(std::int32_t keywordId) = 0;
    virtual void DeleteKeywordAsync(std::int32_t keywordId) = 0;
    // The keyword takes the last level of the new path as its name; the files whose user
    // keywords changed.
    virtual std::set<std::int32_t>
    RenameKeyword(std::int32_t keywordId, const TString& newKeywordPath, std::int32_t options) = 0;
    virtual void RenameKeywordAsync(std::int32_t keywordId, const TString& newKeywordPath,
                                    std::int32_t options) = 0;
    virtual void SetModDate(std::int32_t fileId, std::int32_t modificationDate) = 0;

protected:
    ~ILibrary() = default;
};

} // namespace NFileSystemLibrary
