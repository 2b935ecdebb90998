// The library interface of the facade. Each operation takes the open database and answers its
// empty value without one; the operations that take a file id also do so, without a query, for
// an id below 1 where the id could name no row worth asking about. The database's exceptions
// reach the caller, except where IncreaseUseCount says otherwise.
//
// The asynchronous variants run their synchronous partner on the caller's thread.

#include <browser/LFileSystem.h>

#include <kestrun/velm_library/DeviceId.h>
#include <kestrun/velm_library/KeywordPath.h>
#include <kestrun/velm_library/MetadataKeys.h>
#include <quarnix/FileTypes.h>

#include <core/TException.h>
#include <kestrun/database/Transaction.h>

#include <algorithm>
#include <utility>

namespace kfs = kestrun::filesystem;
namespace vl = kestrun::velm_library;
using kestrun::database::Transaction;

namespace {

// The hosted environment's device file ('kop-').
constexpr AFileTypes::TFileType KHostedDeviceFileType = 51;

// The device type of a hosted device's stored 'DvTy' text; 0 for any other text.
std::int32_t DeviceTypeOfText(const std::string& text) {
    // Matching is exact and case-sensitive: "Audio Effect" gives 2, while "audio effect" or an
    // empty text gives 0, which RenameDeviceId treats as nothing to rename.
    if (text == "Instrument") {
        return 1;
    }
    if (text == "Audio Effect") {
        return 2;
    }
    if (text == "Midi Effect") {
        return 4;
    }
    return 0;
}

// Keeps only the file ids of the assignments; the set orders them and drops repeats, so two
// assignments for file 7 give {7}.
std::set<std::int32_t> FileIdsOf(const TFileDatabase::TKeywordAssignments& assignments) {
    std::set<std::int32_t> ids;
    for (const auto& entry : assignments) {
        ids.insert(entry.first);
    }
    return ids;
}

} // namespace

// Exposes this object through the library interface.
TInterfacePtr<NFileSystemLibrary::ILibrary> LFileSystem::AsLibrary() {
    return TInterfacePtr<NFileSystemLibrary::ILibrary>(this);
}

// Stores the given folders and returns what the database reports back; an empty list without a
// database.
std::vector<TLibraryFolder>
LFileSystem::UpdateLibraryFolders(const std::vector<TLibraryFolder>& folders) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->StoreLibraryFolders(folders)
                               : std::vector<TLibraryFolder>();
}

std::vector<TLibraryFolder> LFileSystem::LoadLibraryRoots() {
    TFileDatabase* database = Database();
    return database != nullptr ? database->LoadLibraryRoots() : std::vector<TLibraryFolder>();
}

// Without a database the places are not stored.
void LFileSystem::SetUnavailablePlaces(const std::vector<kfs::path>& paths) {
    if (TFileDatabase* database = Database()) {
        database->StoreUnavailablePlaces(paths);
    }
}

// Everything runs in one transaction: the old path is resolved to a row, and only when it is found
// is the unused mark reset on its tree and the row moved to newPath. A path naming no row still
// commits the empty transaction.
void LFileSystem::ResetUnusedFilesMarkForTree(const kfs::path& oldFolderPath,
                                              const kfs::path& newPath) {
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return;
    }
    // The guard holds the transaction that CommitTransactionOrThrow ends.
    Transaction guard;
    database->BeginTransaction(guard, true);
    // A folder identity is resolved by its folder names alone; any other names its leaf as a
    // child of the deepest folder.
    const TResourceIdentity identity = TResourceIdentity::ForFolderPath(oldFolderPath);
    // For a folder identity this id is the row itself; for any other it is the parent, refined
    // below to the child named by the leaf.
    std::int32_t id = database->FindParentFileId(identity);
    if (id > 0 && !identity.mIsFolder) {
        id = database->FindChildFileId(id, identity.mLeaf);
    }
    // An id of 0 or below means the old path is unknown, so nothing is changed.
    if (id > 0) {
        database->ResetUnusedMarkForTree(id);
        database->MoveFile(id, newPath);
    }
    // A failed commit throws to the caller.
    CommitTransactionOrThrow(guard);
}

std::vector<kfs::path> LFileSystem::FindFilesByFileName(const TString& pattern,
                                                        const std::int32_t& ancestorId) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->FindFilesByFileName(pattern, ancestorId)
                               : std::vector<kfs::path>();
}

// False without a database.
bool LFileSystem::IsFileBelowReadOnlyLibraryRoots(const kfs::path& path) {
    TFileDatabase* database = Database();
    return database != nullptr && database->IsBelowReadOnlyLibraryRoot(path);
}

// This and the label queries below hand the search text and filter to one label component of the
// database and answer an empty list without a database.
std::vector<TString> LFileSystem::FindSoundsTagFolders(const std::string& searchText,
                                                       const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->SoundsLabel().FindTagFolders(searchText, filter)
                               : std::vector<TString>();
}

std::vector<FileDataRecord>
LFileSystem::FindSoundsFilesForTagFolder(const TString& tagFolder, const std::string& searchText) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->SoundsLabel().FindFilesForTagFolder(tagFolder, searchText)
               : std::vector<FileDataRecord>();
}

// The O4V queries go to the database's device-environment label component.
std::vector<TString> LFileSystem::CountO4VTagFolders(const std::string& searchText,
                                                     const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->DeviceEnvironmentLabel().CountTagFolders(searchText, filter)
               : std::vector<TString>();
}

std::vector<FileDataRecord> LFileSystem::O4VKoxdPresets(std::int32_t deviceFileId,
                                                        const std::string& searchText) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->DeviceEnvironmentLabel().KoxdPresets(deviceFileId, searchText)
               : std::vector<FileDataRecord>();
}

std::vector<FileDataRecord> LFileSystem::O4VPatchesOrBareDevices(const TString& kindName,
                                                                 const std::string& searchText,
                                                                 bool bareDevices) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->DeviceEnvironmentLabel().PatchesOrBareDevices(
                                     kindName, searchText, bareDevices)
                               : std::vector<FileDataRecord>();
}

// An empty patch reference without a database.
TPatchRef LFileSystem::GetPatchRefByFileId(std::int32_t fileId) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->DeviceEnvironmentLabel().GetPatchRefByFileId(fileId)
                               : TPatchRef();
}

std::vector<TString> LFileSystem::PresetFoldersForKestrunDevice(std::int32_t groupId,
                                                                const TString& deviceId,
                                                                const std::string& searchText) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->DevicesLabel().PresetFoldersForDevice(groupId, deviceId, searchText)
               : std::vector<TString>();
}

// groupId and deviceType are forwarded unchanged to the devices label.
std::vector<FileDataRecord> LFileSystem::KestrunDevicesFiltered(std::int32_t groupId,
                                                                std::int32_t deviceType,
                                                                const std::string& searchText,
                                                                const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->DevicesLabel().KestrunDevicesFiltered(
                                     groupId, deviceType, searchText, filter)
                               : std::vector<FileDataRecord>();
}

std::vector<FileDataRecord> LFileSystem::PresetsForKestrunDevice(std::int32_t groupId,
                                                                 const TString& deviceId,
                                                                 const TString& virtualFolderName,
                                                                 const std::string& searchText) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->DevicesLabel().PresetsForDevice(
                                     groupId, deviceId, virtualFolderName, searchText)
                               : std::vector<FileDataRecord>();
}

// Ids below 1 answer an empty text without a query; RenameDeviceId calls this with a device file's
// own id.
TString LFileSystem::DeviceIdForDeviceFolder(std::int32_t folderId) {
    TFileDatabase* database = Database();
    if (database == nullptr || folderId < 1) {
        return TString();
    }
    return database->DevicesLabel().DeviceIdForDeviceFolder(folderId);
}

std::vector<FileDataRecord>
LFileSystem::PresetsForKestrunDeviceFolder(const TString& deviceId, const TString& deviceName,
                                           const std::string& searchText) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->DevicesLabel().PresetsForDeviceFolder(deviceId, deviceName, searchText)
               : std::vector<FileDataRecord>();
}

// False without a database, otherwise whether the devices label finds another presets folder.
bool LFileSystem::OtherPresetsFolderForKestrunDeviceFolder(std::int32_t groupId,
                                                           const TString& deviceId,
                                                           const TString& deviceName,
                                                           const std::string& searchText) {
    TFileDatabase* database = Database();
    return database != nullptr && database->DevicesLabel().HasOtherPresetsFolder(
                                      groupId, deviceId, deviceName, searchText);
}

std::vector<FileDataRecord>
LFileSystem::OtherUserPresetsForKestrunDeviceFolder(std::int32_t groupId, const TString& deviceId,
                                                    const TString& deviceName,
                                                    const std::string& searchText) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->DevicesLabel().OtherUserPresets(groupId, deviceId,
                                                                           deviceName, searchText)
                               : std::vector<FileDataRecord>();
}

// The thump-kit and virtual-folder queries go to the drums label component.
std::vector<FileDataRecord> LFileSystem::AllThumpKits(const std::string& searchText,
                                                      const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->DrumsLabel().AllThumpKits(searchText, filter)
                               : std::vector<FileDataRecord>();
}

std::vector<FileDataRecord> LFileSystem::BareThumpKitFromCoreLibrary(const std::string& searchText,
                                                                     const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->DrumsLabel().BareThumpKitFromCoreLibrary(searchText, filter)
               : std::vector<FileDataRecord>();
}

std::vector<TString> LFileSystem::DoVirtualFoldersExist(const std::string& searchText,
                                                        const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->DrumsLabel().DoVirtualFoldersExist(searchText, filter)
                               : std::vector<TString>();
}

std::vector<TString> LFileSystem::FindVirtualFolders(const std::string& searchText,
                                                     const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->DrumsLabel().FindVirtualFolders(searchText, filter)
                               : std::vector<TString>();
}

std::vector<FileDataRecord> LFileSystem::FindFilesInVirtualFolder(const TString& virtualFolderName,
                                                                  const std::string& searchText,
                                                                  const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->DrumsLabel().FindFilesInVirtualFolder(virtualFolderName,
                                                                                 searchText, filter)
                               : std::vector<FileDataRecord>();
}

std::vector<FileDataRecord> LFileSystem::AllFilesOrFoldersForMask(const std::string& searchText,
                                                                  std::int32_t fileKindMask) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->ByFileTypeLabel().AllFilesOrFoldersForMask(searchText, fileKindMask)
               : std::vector<FileDataRecord>();
}

std::vector<FileDataRecord>
LFileSystem::AllSongsFromProjectTemplates(const std::string& searchText) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->TemplatesLabel().AllSongsFromProjectTemplates(searchText)
                               : std::vector<FileDataRecord>();
}

// Grandchildren of the given id, searched by the crate component with the filter applied.
std::vector<FileDataRecord> LFileSystem::AllGrandChildren(std::int32_t grandparentId,
                                                          const std::string& searchText,
                                                          const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->Crate().SearchGrandChildren(grandparentId, searchText, filter)
               : std::vector<FileDataRecord>();
}

// The plain integer key is converted to the metadata key type before the query.
std::vector<FileDataRecord> LFileSystem::GetMetadataSampleDataForFileId(std::int32_t fileId,
                                                                        std::int32_t metadataKey) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->GetSampleDataForFileId(
                                     fileId, static_cast<vl::MetadataKeyId>(metadataKey))
                               : std::vector<FileDataRecord>();
}

std::vector<FileDataRecord> LFileSystem::GetSamplesWithAncestor(std::int32_t ancestorId) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->GetSamplesWithAncestor(ancestorId)
                               : std::vector<FileDataRecord>();
}

std::vector<TPackInfo> LFileSystem::LoadAllPacks(const std::string& searchText,
                                                 const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->PackLabel().LoadPackInfos(searchText, filter)
                               : std::vector<TPackInfo>();
}

// Children of parentId, matched by the match-files component with the hot-swap filter applied.
std::vector<FileDataRecord> LFileSystem::AllChildren(std::int32_t parentId,
                                                     const std::string& searchText,
                                                     const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->MatchFiles().GetHotSwapChildren(parentId, searchText, filter)
               : std::vector<FileDataRecord>();
}

// A path the database doesn't know gives id 0, which GetFileData answers with an empty record
// without a query.
FileDataRecord LFileSystem::GetFileDataByPath(const kfs::path& path) {
    return GetFileData(FileIdFromPath(path));
}

// Ids below 1 or a missing database give an empty record.
FileDataRecord LFileSystem::GetFileData(std::int32_t fileId) {
    TFileDatabase* database = Database();
    if (database == nullptr || fileId < 1) {
        return FileDataRecord();
    }
    return database->GetFileData(fileId);
}

std::vector<std::int32_t> LFileSystem::FilesWithO4VSubtype(std::int32_t subtype,
                                                           std::optional<std::int32_t> productId) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->DeviceEnvironmentCommon().FilesWithSubtype(subtype, productId)
               : std::vector<std::int32_t>();
}

// Without a database nothing is reset.
void LFileSystem::ResetAllColors() {
    if (TFileDatabase* database = Database()) {
        database->MetadataComponent().ResetAllColors();
    }
}

void LFileSystem::RemoveAllKeywords() {
    if (TFileDatabase* database = Database()) {
        database->MetadataComponent().RemoveAllKeywords();
    }
}

// The update count is raised after the removal, on the same database, so it follows this change.
void LFileSystem::RemoveAllFeatureValues() {
    if (TFileDatabase* database = Database()) {
        database->SoundAnalysis().RemoveAllFeatureValues();
        database->IncrementFeValuesUpdateCount();
    }
}

void LFileSystem::ResetScannerVersionForAllPlugins() {
    if (TFileDatabase* database = Database()) {
        database->MetadataComponent().ResetScannerVersionForAllPlugins();
    }
}

std::vector<FileDataRecord> LFileSystem::LoadAllEnabledPlugins(const std::string& searchText,
                                                               const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->PluginsLabel().LoadAllEnabledPlugins(searchText, filter)
                               : std::vector<FileDataRecord>();
}

std::vector<FileDataRecord> LFileSystem::PluginPresets(const TString& deviceId,
                                                       const std::string& searchText) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->PluginsLabel().PluginPresets(deviceId, searchText)
                               : std::vector<FileDataRecord>();
}

void LFileSystem::RemoveAllPluginFiles() {
    if (TFileDatabase* database = Database()) {
        database->PluginsLabel().RemoveAllPluginFiles();
    }
}

void LFileSystem::SetVirtualFolders(const std::vector<TVirtualFolder>& folders) {
    if (TFileDatabase* database = Database()) {
        database->StoreVirtualFolders(folders);
    }
}

// Hands the plugin descriptions to the plugins label; nothing happens without a database.
void LFileSystem::SynchronizePlugins(const std::vector<TPluginDescription>& plugins) {
    if (TFileDatabase* database = Database()) {
        database->PluginsLabel().SynchronizePlugins(plugins);
    }
}

void LFileSystem::SynchronizeAvailablePacks(const std::vector<TPackInfo>& packs) {
    if (TFileDatabase* database = Database()) {
        database->PackLabel().SynchronizeAvailablePacks(packs);
    }
}

void LFileSystem::SynchronizeUnavailablePacks(const std::vector<TPackInfo>& packs) {
    if (TFileDatabase* database = Database()) {
        database->PackLabel().SynchronizeUnavailablePacks(packs);
    }
}

// With an async register the packs go to it and this thread does no database work; otherwise the
// synchronous version runs here.
void LFileSystem::SynchronizeAvailablePacksAsync(const std::vector<TPackInfo>& packs) {
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->SynchronizeAvailablePacks(packs);
        return;
    }
    SynchronizeAvailablePacks(packs);
}

void LFileSystem::SynchronizeUnavailablePacksAsync(const std::vector<TPackInfo>& packs) {
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->SynchronizeUnavailablePacks(packs);
        return;
    }
    SynchronizeUnavailablePacks(packs);
}

// KUseCountLimit is answered both without a database and when the database throws a TException;
// other exceptions propagate. Otherwise the database's result is returned.
std::int32_t LFileSystem::IncreaseUseCount(std::int32_t fileId) {
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return KUseCountLimit;
    }
    try {
        return database->IncreaseUseCount(fileId);
    } catch (const TException&) {
        return KUseCountLimit;
    }
}

// Ids below 1 are dropped before either path is chosen, so the register never sees them.
void LFileSystem::IncreaseUseCountAsync(std::int32_t fileId) {
    if (fileId < 1) {
        return;
    }
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->IncreaseUseCount(fileId);
        return;
    }
    IncreaseUseCount(fileId);
}

// Ids below 1 are ignored.
void LFileSystem::SetUseCount(std::int32_t fileId, std::int32_t useCount) {
    TFileDatabase* database = Database();
    if (database != nullptr && fileId > 0) {
        database->SetUseCount(fileId, useCount);
    }
}

void LFileSystem::SetUseCountAsync(std::int32_t fileId, std::int32_t useCount) {
    if (fileId < 1) {
        return;
    }
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->SetUseCount(fileId, useCount);
        return;
    }
    SetUseCount(fileId, useCount);
}

// 0 without a database.
std::int32_t LFileSystem::GetMaxUseCount() {
    TFileDatabase* database = Database();
    return database != nullptr ? database->GetMaxUseCount() : 0;
}

// An empty list without a database.
std::vector<std::int32_t> LFileSystem::FetchUserFolders(const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->FetchUserFolder().FetchUserFolders(filter)
                               : std::vector<std::int32_t>();
}

// Sets or clears one color index on the file; ids below 1 are ignored.
void LFileSystem::SetColorAndPendingExport(std::int32_t fileId, std::int32_t colorIndex, bool set) {
    TFileDatabase* database = Database();
    if (database != nullptr && fileId > 0) {
        database->ImportExport().SetColor(fileId, colorIndex, set);
    }
}

// The true argument is the difference from SetAllColors, which passes false for import writes; ids
// below 1 are ignored.
void LFileSystem::SetAllColorsAndPendingExport(std::int32_t fileId, std::int32_t colorBits) {
    TFileDatabase* database = Database();
    if (database != nullptr && fileId > 0) {
        database->ImportExport().SetColors(fileId, colorBits, true);
    }
}

// Ids below 1 are ignored.
void LFileSystem::ResetColorForItemAndNonFolderChildren(std::int32_t folderId) {
    TFileDatabase* database = Database();
    if (database != nullptr && folderId > 0) {
        database->ImportExport().ResetColorForItemAndNonFolderChildren(folderId);
    }
}

void LFileSystem::ResetColorForItemAndDescendants(std::int32_t fileId) {
    TFileDatabase* database = Database();
    if (database != nullptr && fileId > 0) {
        database->ImportExport().ResetColorForItemAndDescendants(fileId);
    }
}

void LFileSystem::ClearUserKeywords(const std::vector<std::int32_t>& fileIds) {
    for (const std::int32_t fileId : fileIds) {
        // Asked again for every file: a failure may have marked the connection corrupted.
        if (TFileDatabase* database = Database()) {
            database->MetadataComponent().SetKeywordMetadata(fileId, {}, TAllKeywordValues{}, false,
                                                             false);
        }
    }
}

// No id check happens here; without a register the synchronous call ignores ids below 1.
void LFileSystem::SetColorAndPendingExportAsync(std::int32_t fileId, std::int32_t colorIndex,
                                                bool set) {
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->SetColorAndPendingExport(fileId, colorIndex, set);
        return;
    }
    SetColorAndPendingExport(fileId, colorIndex, set);
}

void LFileSystem::SetAllColorsAndPendingExportAsync(std::int32_t fileId, std::int32_t colorBits) {
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->SetAllColorsAndPendingExport(fileId, colorBits);
        return;
    }
    SetAllColorsAndPendingExport(fileId, colorBits);
}

// False without a database.
bool LFileSystem::FileWithColorExists(std::int32_t colorIndex) {
    TFileDatabase* database = Database();
    return database != nullptr && database->ImportExport().FileWithColorExists(colorIndex);
}

std::vector<FileDataRecord> LFileSystem::ColorsLabelQuery(std::int32_t colorIndex,
                                                          const std::string& searchText,
                                                          const THotSwapFilter& filter) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->ColorsLabel().ColorsLabelQuery(colorIndex, searchText, filter)
               : std::vector<FileDataRecord>();
}

std::vector<TColoredDeviceFolder> LFileSystem::BuiltinDevicesWithColoredFolders() {
    TFileDatabase* database = Database();
    return database != nullptr ? database->DevicesLabel().BuiltinDevicesWithColoredFolders()
                               : std::vector<TColoredDeviceFolder>();
}

// 0 without a database; the device id is converted to std::string for the lookup.
std::int32_t LFileSystem::DeviceFileIdFromCoreLibrary(const TString& deviceId) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->MetadataComponent().GetDeviceFileId(deviceId.ToStdString())
               : 0;
}

// Only hosted device files are handled whose stored id is an absolute-path location and whose DvTy
// text names a known type; each failed check returns with nothing changed. The new id is built
// from the file's current path and type, normalized, and replaces the old one only when the two
// differ.
void LFileSystem::RenameDeviceId(const kfs::path& deviceFile) {
    if (AFileTypes::FileTypeOfPath(deviceFile) != KHostedDeviceFileType) {
        return;
    }
    const std::int32_t fileId = FileIdFromPath(deviceFile);
    if (fileId == 0) {
        return;
    }
    // The file's own id serves as the device folder id.
    const TString oldId = DeviceIdForDeviceFolder(fileId);
    const vl::PatchLocation location =
        vl::parsePatchLocation(vl::deviceIdName(oldId.ToStdString()));
    // Stored ids that don't parse to an absolute-path location are left alone.
    if (location.kind != vl::PatchLocation::KAbsolutePath) {
        return;
    }
    const std::optional<vl::Metadata> metadata = GetMetadataValuesForFile(fileId);
    // A file without metadata values has no device type to rebuild the id from.
    if (!metadata || metadata->mValues.empty()) {
        return;
    }
    const std::int32_t deviceType =
        DeviceTypeOfText(metadata->firstValueOr(vl::makeMetadataKeyId("DvTy"), std::string()));
    if (deviceType == 0) {
        return;
    }
    const TString newId =
        TString::FromUtf8(vl::normalizeDeviceId(vl::makePatchDeviceId(deviceFile, deviceType)));
    // An unchanged id means no database write.
    if (newId.View() == oldId.View()) {
        return;
    }
    // Database() is asked again, since the queries above may have marked the connection corrupted.
    if (TFileDatabase* database = Database()) {
        database->ReplaceDeviceId(oldId, newId);
    }
}

// With the KRemoveKeywords bit set the list goes to the removal argument, otherwise to the
// additions; for example options KRemoveKeywords with {A} passes {} to add and {A} to remove. No
// file id check is made here.
void LFileSystem::SetKeywordForFile(std::int32_t fileId, const std::vector<TString>& keywords,
                                    std::int32_t options) {
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return;
    }
    if ((options & KRemoveKeywords) != 0) {
        database->SetFileKeywords(fileId, {}, keywords);
    } else {
        database->SetFileKeywords(fileId, keywords, {});
    }
}

void LFileSystem::SetKeywordForFilesAsync(const std::vector<std::int32_t>& fileIds,
                                          const std::vector<TString>& keywords,
                                          std::int32_t options) {
    // The register receives the whole batch; without one each file is updated in turn on this
    // thread, each call asking Database() again.
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->SetKeywordForFiles(fileIds, keywords, options);
        return;
    }
    for (const std::int32_t fileId : fileIds) {
        SetKeywordForFile(fileId, keywords, options);
    }
}

std::int32_t LFileSystem::FileIdForKeyword(const TString& keywordPath) {
    // The terminator alone (or a moved-from text) is empty.
    if (keywordPath.Length() < 1) {
        return 0;
    }
    TFileDatabase* database = Database();
    // Returns the id the database reports for the added or updated keyword path; 0 without a
    // database.
    return database != nullptr ? database->AddOrUpdateKeyword(keywordPath) : 0;
}

// Answers the set of file ids the deletion touched; ids below 1 give an empty set without a query.
std::set<std::int32_t> LFileSystem::DeleteKeyword(std::int32_t keywordId) {
    TFileDatabase* database = Database();
    if (database == nullptr || keywordId < 1) {
        return {};
    }
    return FileIdsOf(database->DeleteKeyword(keywordId));
}

// No id check here; the synchronous fallback ignores ids below 1, and its result is discarded.
void LFileSystem::DeleteKeywordAsync(std::int32_t keywordId) {
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->DeleteKeyword(keywordId);
        return;
    }
    DeleteKeyword(keywordId);
}

// The keyword is renamed to the last level of the new path; options are ignored. Returns the file
// ids the rename touched, or an empty set for ids below 1, no database or a keyword without paths.
std::set<std::int32_t> LFileSystem::RenameKeyword(std::int32_t keywordId,
                                                  const TString& newKeywordPath,
                                                  std::int32_t /*options*/) {
    TFileDatabase* database = Database();
    if (database == nullptr || keywordId < 1) {
        return {};
    }
    // The keyword's own path is the shortest of its subtree's.
    const std::vector<TString> paths = database->MetadataComponent().GetKeywordPaths(keywordId);
    if (paths.empty()) {
        return {};
    }
    // Shortest by length; on a tie the first in the returned order wins, so paths of lengths 5 and
    // 11 pick the one of length 5.
    const TString& currentPath =
        *std::min_element(paths.begin(), paths.end(), [](const TString& a, const TString& b) {
            return a.Length() < b.Length();
        });
    const std::vector<TString> levels = NKeywordPath::Levels(newKeywordPath);
    // A path that splits into no levels is used whole as the name.
    const TString newName = levels.empty() ? newKeywordPath : levels.back();
    TFileDatabase::TKeywordRenameResult renamed =
        database->RenameKeyword(keywordId, currentPath, newName);
    std::set<std::int32_t> ids;
    for (const auto& entry : renamed) {
        ids.insert(entry.first);
    }
    return ids;
}

void LFileSystem::RenameKeywordAsync(std::int32_t keywordId, const TString& newKeywordPath,
                                     std::int32_t options) {
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->RenameKeyword(keywordId, newKeywordPath, options);
        return;
    }
    RenameKeyword(keywordId, newKeywordPath, options);
}

// Ids below 1 are ignored.
void LFileSystem::SetModDate(std::int32_t fileId, std::int32_t modificationDate) {
    TFileDatabase* database = Database();
    if (database != nullptr && fileId > 0) {
        database->SetModDate(fileId, modificationDate);
    }
}
