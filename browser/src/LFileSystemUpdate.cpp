// The facade's writing interface. Disk steps go through the filesystem library and the older
// file operations; rows change only after the disk step succeeded, and the observers hear of a
// change only once both are done.

#include <browser/LFileSystem.h>

#include <filedb/BrowsablePaths.h>
#include <filedb/ResourceIdentityStrategies.h>
#include <filedb/TPendingFileChange.h>

#include <kestrun/velm_library/FolderKinds.h>
#include <kestrun/velm_library/MetadataReaders.h>

#include <core/TException.h>
#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/PathString.h>
#include <kestrun/logging/LogFunction.h>
#include <platform/FileStatus.h>
#include <quarnix/FileTypes.h>
#include <quarnix/NFileSystem.h>

#include <optional>
#include <system_error>

namespace kfs = kestrun::filesystem;
using kestrun::database::Transaction;
using kestrun::velm_library::Metadata;
using kestrun::velm_library::MetadataChanges;

namespace {

// The file type of the sound-analysis data that lies beside a sound file.
constexpr std::int32_t KSoundAnalysisFileType = 18;

// Uses the error_code overload, so a failed status query gives a non-folder status instead of
// throwing. An empty path answers false without querying the disk.
bool IsFolderOnDisk(const kfs::path& path) {
    std::error_code code;
    return !path.empty() && kfs::is_directory(kfs::status(path, code));
}

// There is no empty-path check here. A status query that fails counts as "not on disk".
bool ExistsOnDisk(const kfs::path& path) {
    std::error_code code;
    return kfs::exists(kfs::status(path, code));
}

// Gives the path the extension of the sound-analysis file type. Callers compare the result with
// the input to catch a path that is already a sound-analysis file.
kfs::path CompanionOf(const kfs::path& path) {
    return NFileSystem::WithFileTypeExtension(path, KSoundAnalysisFileType);
}

// The companion of the path when it exists as a regular file. A sound-analysis file is not its
// own companion: treating it as one would delete or overwrite the file that was just moved.
kfs::path ExistingCompanionOf(const kfs::path& path) {
    if (path.empty()) {
        return {};
    }
    const kfs::path companion = CompanionOf(path);
    if (companion.compare(path) == 0) {
        return {};
    }
    std::error_code code;
    // A missing companion, a folder in its place, or a failed status all give an empty path, which
    // every caller reads as "no companion".
    return kfs::is_regular_file(kfs::status(companion, code)) ? companion : kfs::path();
}

// The path's device, or nothing when it cannot be asked (a virtual path, a missing entry).
std::optional<std::uint64_t> DeviceOf(const kfs::path& path) {
    std::error_code code;
    // Links are followed, so the device reported is that of the link's target, not the link
    // itself.
    const platform::FileStatus status =
        platform::QueryStatus(path.native().c_str(), platform::LinkPolicy::follow, code);
    if (code || !status.known) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.device);
}

// Whether a rename can take `from` to `to`: the same filesystem as the target, or as the
// target's folder when the target does not exist yet. Virtual paths compare by their root.
bool OnSameFileSystem(const kfs::path& from, const kfs::path& to) {
    const std::optional<std::uint64_t> source = DeviceOf(from);
    std::optional<std::uint64_t> target = DeviceOf(to);
    // The parent is asked only when the target both cannot be queried and does not exist. For
    // example, moving /a/x to /b/new, where new does not exist yet, compares the device of /a/x
    // with that of /b.
    if (!target && !ExistsOnDisk(to)) {
        target = DeviceOf(to.parent_path());
    }
    if (source && target) {
        return *source == *target;
    }
    if (source) {
        // Nowhere to go: the rename reports the missing folder.
        return true;
    }
    // Reached only when the source's device is unknown. A source without a root name gives false,
    // which sends MoveOnDisk down its copy-and-delete path.
    return from.has_root_name() && from.root_name() == to.root_name();
}

void LogDiskFailure(const char* what, const kfs::path& path, const std::error_code& code) {
    using namespace kestrun::logging;
    // Callers end what with a space, so the line reads as the text, then the path, then the system
    // message.
    KESTRUN_LOG_DEFAULT(LogLevel::error) << what << path << ": " << code.message();
}

std::int64_t WholeSeconds(kfs::file_time_type time) {
    // Integer division drops the remainder: a time worth 2.9 seconds of ticks yields 2. This is
    // why AddOrUpdateFile ignores sub-second changes.
    return static_cast<std::int64_t>(time / kfs::kTicksPerSecond);
}

// Deletes or recycles one entry, giving a file its owner's write permission first when asked.
void RemoveEntry(const kfs::path& path, bool toRecycleBin, bool clearReadOnly) {
    // Clearing read-only happens before either removal, so the flag applies to recycling as well
    // as deleting.
    if (clearReadOnly) {
        NFileSystem::ClearReadOnly(path);
    }
    if (toRecycleBin) {
        NFileSystem::MoveToTrash(path);
    } else {
        NFileSystem::DeleteFileOrFolder(path);
    }
}

} // namespace

void LFileSystem::NotifyFileChanged(std::int32_t fileId) {
    // The notice carries whether the file lies in a library root; RemoveFile, MoveFile and
    // DeleteFile compute the same flag as their force argument.
    mNotifications->NotifyFileChanged(fileId, IsInLibraryRoots(fileId));
}

void LFileSystem::ApplyMetadataChanges(std::int32_t fileId, const MetadataChanges& changes) {
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return;
    }
    // Observers are notified only when the database reports a non-empty set of applied changes. An
    // empty result sends no notice.
    const MetadataChanges applied = database->ApplyMetadataChanges(fileId, changes);
    if (!applied.empty()) {
        NotifyMetadataChanged(fileId);
    }
}

std::int32_t LFileSystem::AddOrUpdateChildFile(std::int32_t parentId, const TString& name,
                                               const MetadataChanges& changes, std::int64_t size,
                                               std::int32_t modificationDate,
                                               std::int32_t /*reserved*/, std::int32_t fileTypeId,
                                               std::optional<std::int32_t> flags) {
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return 0;
    }
    // The existing child, if any, supplies the base metadata. When it has none, an empty Metadata
    // is the base, so changes apply to blank values.
    const std::int32_t old = database->FindChildFileId(parentId, name);
    const Metadata base = GetMetadataValuesForFile(old).value_or(Metadata());
    const Metadata desired = kestrun::velm_library::applyMetadataChanges(base, changes);
    // Looks the child up again inside its own exclusive transaction.
    const std::int32_t id = database->AddOrUpdateChildFile(
        parentId, name, modificationDate, size, TFileDatabase::TFileTypeId{fileTypeId},
        TFileDatabase::TFlagsArgument{flags.value_or(0), flags.has_value()}, desired);
    // A notice goes out only when the returned id differs from the one found first, as for a newly
    // created child. An update that keeps the same id sends none.
    if (id != old) {
        NotifyFileChanged(id);
    }
    return id;
}

std::int32_t LFileSystem::AddOrUpdateFile(const kfs::path& path, const MetadataChanges& changes) {
    TFileDatabase* database = Database();
    // A missing database, an empty path or a non-browsable path all answer 0 with no query.
    if (database == nullptr || path.empty() || !IsBrowsablePath(path)) {
        return 0;
    }
    TFileRecord record = database->LoadFileRecord(path);
    // An empty location path in the loaded record means no row exists; that case falls through to
    // the resource creation below.
    if (!record.mLocation.mPath.empty()) {
        const Metadata base = record.mMetadata.value_or(Metadata());
        Metadata desired = kestrun::velm_library::applyMetadataChanges(base, changes);
        const MetadataChanges difference = kestrun::velm_library::diffMetadata(desired, base);
        std::error_code code;
        std::uint64_t size = kfs::file_size(record.mLocation.mPath, code);
        // A size read that fails, whether by error code or the kFileSizeError value, is stored as
        // 0 rather than aborting the update.
        if (code || size == kfs::kFileSizeError) {
            size = 0;
        }
        // The same error code is reused, so only this call's failure decides the seconds; a failed
        // time read stores 0.
        const kfs::file_time_type time = kfs::last_write_time(record.mLocation.mPath, code);
        const std::int64_t seconds = code ? 0 : WholeSeconds(time);
        // Compares whole seconds. For example, a stored time of 100 and a disk time of 100.7
        // seconds both give 100, so nothing counts as changed.
        const bool changed = seconds != record.mLocation.mModificationTime ||
                             static_cast<std::int64_t>(size) != record.mLocation.mSize;
        record.mLocation.mModificationTime = seconds;
        record.mLocation.mSize = static_cast<std::int64_t>(size);
        // The write happens when metadata differs or the size or time moved, but the notice below
        // requires a metadata difference. A change only in size or time updates the row silently.
        if (!difference.empty() || changed) {
            // The row, its metadata and its search row change together or not at all.
            Transaction guard;
            database->BeginTransaction(guard, true);
            database->UpdateFile(record.mFileId, record.mLocation, std::move(desired));
            CommitTransactionOrThrow(guard);
        }
        if (!difference.empty()) {
            NotifyMetadataChanged(record.mFileId);
        }
        return record.mFileId;
    }
    const Metadata desired = kestrun::velm_library::applyMetadataChanges(Metadata(), changes);
    // A file type given by the metadata's FourCC wins. Only a 0 answer falls back to the folder
    // type for folders, or to the type derived from the path.
    std::int32_t fileType = AFileTypes::FileTypeFromFourCC(desired.mFileType);
    if (fileType == 0) {
        fileType = IsFolderOnDisk(path) ? SFolderFileType(path) : AFileTypes::FileTypeOfPath(path);
    }
    TFileDatabase::TFileNameResourceIdentityStrategy strategy(*database);
    const std::int32_t id = database->AddOrUpdateResource(
        TResourceIdentity::FromPath(path, fileType), desired, strategy);
    // When no positive id comes back, the notice uses the id looked up by path instead. The caller
    // still receives the raw id.
    NotifyFileChanged(id > 0 ? id : FileIdFromPath(path));
    return id;
}

std::int32_t LFileSystem::AddOrUpdateFileAsync(const kfs::path& path,
                                               const MetadataChanges& changes) {
    // With an async register, the answer is whatever the register returns. Without one, the update
    // runs at once through AsFileSystemUpdate2, and the id is final.
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        return asyncRegister->AddOrUpdateFile(path, changes);
    }
    return AsFileSystemUpdate2()->AddOrUpdateFile(path, changes);
}

void LFileSystem::UpdateCloudManagerData(const kfs::path& path, const TString& editSource,
                                         std::int64_t editDate, const TString& cloudSongId,
                                         const TString& cloudHashId, bool syncFlag,
                                         const std::vector<TReferencePair>& references) {
    // Nothing is stored without a database, and a path the database does not know is handled by
    // UpdateFileWithMetadata, not here.
    if (TFileDatabase* database = Database()) {
        database->UpdateFileWithMetadata(path, editSource, editDate, cloudSongId, cloudHashId,
                                         syncFlag, references);
    }
}

void LFileSystem::UpdateCloudManagerDataAsync(const kfs::path& path, const TString& editSource,
                                              std::int64_t editDate, const TString& cloudSongId,
                                              const TString& cloudHashId, bool syncFlag,
                                              const std::vector<TReferencePair>& references) {
    // The register, when present, takes the whole update; otherwise it runs synchronously through
    // AsFileSystemUpdate2.
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->UpdateCloudManagerData(path, editSource, editDate, cloudSongId, cloudHashId,
                                              syncFlag, references);
        return;
    }
    AsFileSystemUpdate2()->UpdateCloudManagerData(path, editSource, editDate, cloudSongId,
                                                  cloudHashId, syncFlag, references);
}

void LFileSystem::SetFeatureValues(const kfs::path& path, const TFeatureValues& values) {
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return;
    }
    const std::int32_t id = FileIdFromPath(path);
    // Ids below 1 mean the path has no row. Feature values are then dropped rather than creating
    // one.
    if (id >= 1) {
        database->SoundAnalysis().SetFeatureValues(id, values);
    }
}

std::int32_t LFileSystem::GetOrAddFileId(const kfs::path& path) {
    if (Database() == nullptr || path.empty()) {
        return 0;
    }
    std::error_code code;
    const kfs::file_status status = kfs::status(path, code);
    // A path that cannot be queried or does not exist answers 0, so no row is made for a file that
    // is not on disk.
    if (code || !kfs::exists(status)) {
        return 0;
    }
    std::int32_t id = FileIdFromPath(path);
    // A known id is returned as is. Otherwise the file is registered with no metadata changes, and
    // AddOrUpdateFile may still answer 0.
    if (id <= 0) {
        id = AddOrUpdateFile(path, MetadataChanges());
    }
    return id;
}

void LFileSystem::AddOrUpdateFileNoThrow(const kfs::path& path, const MetadataChanges& changes) {
    try {
        // Only TException is caught; any other exception reaches the caller. The call goes through
        // AsFileSystemUpdate2, so another implementation of that interface may answer.
        AsFileSystemUpdate2()->AddOrUpdateFile(path, changes);
    } catch (const TException&) {
        // The caller asked not to hear of it; the exception has logged itself.
    }
}

void LFileSystem::UpdateMetadataFromFile(const kfs::path& path) {
    if (path.empty()) {
        return;
    }
    try {
        // If the reader throws a TException, AddOrUpdateFileNoThrow is never called, so the row is
        // not updated at all.
        const MetadataChanges changes = SReadMetadata(path);
        AsFileSystemUpdate2()->AddOrUpdateFileNoThrow(path, changes);
    } catch (const TException&) {
        // A reader's failure leaves the row as it was.
    }
}

void LFileSystem::UpdateMetadataFromFileAsync(const kfs::path& path,
                                              const TCompletion& completion) {
    // With a register, calling the completion is the register's task.
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->UpdateMetadataFromFile(path, completion);
        return;
    }
    AsFileSystemUpdate2()->UpdateMetadataFromFile(path);
    // Without a register, the completion runs only after the synchronous update, receives a copy
    // of the path, and is skipped when empty.
    if (completion) {
        completion(kfs::path(path));
    }
}

void LFileSystem::RemoveFile(const kfs::path& path) {
    // The notice carries what the file was before its row goes.
    const std::int32_t oldId = FileIdFromPath(path);
    const bool isFolder = IsFolderOnDisk(path);
    const bool force = IsInLibraryRoots(oldId);
    if (TFileDatabase* database = Database()) {
        TPendingFileChange(database, path).StoreRemoval();
    }
    NotifyChange(oldId, path, isFolder, force);
}

void LFileSystem::CreateFile(const kfs::path& path, std::int64_t size) {
    // The file is touched on disk first, so the row created next can read its size and time.
    NFileSystem::TouchFile(path, size);
    AsFileSystemUpdate2()->AddOrUpdateFile(path, MetadataChanges());
}

kfs::path LFileSystem::MoveOnDisk(const kfs::path& from, const kfs::path& to,
                                  std::int32_t sourceId) {
    std::error_code code;
    // A status that cannot be read is neither a folder nor existing, so such a source ends in the
    // sErrorCantMoveFile throw below.
    const kfs::file_status status = kfs::status(from, code);
    if (kfs::is_directory(status)) {
        if (OnSameFileSystem(from, to)) {
            kfs::rename(from, to, code);
            if (code) {
                LogDiskFailure("failed to move folder ", from, code);
                throw TException(NFileSystem::sErrorCantMoveDirectory, kfs::StringFromPath(from),
                                 kfs::StringFromPath(to));
            }
        } else {
            // Across filesystems a folder is copied recursively and the source removed afterwards.
            // A copy failure throws before anything is deleted.
            kfs::copy(from, to, kfs::copy_options::recursive, code);
            if (code) {
                LogDiskFailure("failed to copy folder ", from, code);
                throw TException(NFileSystem::sErrorCantCopyFile, kfs::StringFromPath(from));
            }
            NFileSystem::DeleteFileOrFolder(from);
        }
        // Folders return to exactly as given; the file branch returns the lexically normalised
        // target instead.
        return to;
    }
    if (!kfs::exists(status)) {
        throw TException(NFileSystem::sErrorCantMoveFile, kfs::StringFromPath(from));
    }
    const kfs::path source = from.lexically_normal();
    const kfs::path target = to.lexically_normal();
    if (!OnSameFileSystem(source, target)) {
        // The copy carries the companion, and DeleteOnDisk then removes the source and its
        // companion permanently, not to the recycle bin.
        CopyOnDisk(source, target, false, true);
        DeleteOnDisk(source, false, false);
        return target;
    }
    // The companion is resolved from the source path before the rename, while that path is still
    // the file being moved.
    const kfs::path sourceCompanion = ExistingCompanionOf(source);
    kfs::rename(source, target, code);
    if (code) {
        LogDiskFailure("failed to move file ", source, code);
        throw TException(NFileSystem::sErrorCantMoveFile, kfs::StringFromPath(from));
    }
    // The register hears of the move only after the rename succeeded, with the caller's id for the
    // source.
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->NoticeFileOperation(source, sourceId);
    }
    const kfs::path targetCompanion = CompanionOf(target);
    if (targetCompanion.compare(target) == 0) {
        return target;
    }
    bool staleRemoved = true;
    if (ExistsOnDisk(targetCompanion)) {
        // If remove returns false without an error, nothing was there, which still counts as
        // removed.
        staleRemoved = kfs::remove(targetCompanion, code) || !code;
        if (!staleRemoved) {
            LogDiskFailure("failed to remove stale companion ", targetCompanion, code);
        }
    }
    // A failure to move the companion is only logged. The file move itself has already succeeded
    // and is not undone.
    if (!sourceCompanion.empty() && staleRemoved) {
        kfs::rename(sourceCompanion, targetCompanion, code);
        if (code) {
            LogDiskFailure("failed to move companion ", sourceCompanion, code);
        }
    }
    // Without the stale one gone, the source's analysis stays where it is rather than being lost.
    return target;
}

void LFileSystem::CopyOnDisk(const kfs::path& from, const kfs::path& to, bool recursive,
                             bool withCompanion) {
    std::error_code code;
    // A source whose status cannot be read is treated as a file and handed to
    // NFileSystem::CopyFileOrFolder.
    if (kfs::is_directory(kfs::status(from, code))) {
        const kfs::file_status target = kfs::status(to, code);
        // Copying a folder onto an existing non-folder throws before anything is written.
        // Companions play no part for folders.
        if (kfs::exists(target) && !kfs::is_directory(target)) {
            throw TException(NFileSystem::sErrorCantCopyFile, kfs::StringFromPath(from));
        }
        kfs::copy(from, to, recursive ? kfs::copy_options::recursive : kfs::copy_options::none,
                  code);
        if (code) {
            LogDiskFailure("failed to copy folder ", from, code);
            throw TException(NFileSystem::sErrorCantCopyFile, kfs::StringFromPath(from));
        }
        return;
    }
    // The companion is found before the copy so that a companion check on the source is not
    // affected by the new file.
    const kfs::path sourceCompanion = withCompanion ? ExistingCompanionOf(from) : kfs::path();
    NFileSystem::CopyFileOrFolder(from, to);
    if (!withCompanion) {
        return;
    }
    const kfs::path targetCompanion = CompanionOf(to);
    if (targetCompanion.compare(to) == 0) {
        return;
    }
    // A stale companion at the target that cannot be removed stops the companion copy: the target
    // keeps the old companion, and the source's is not copied.
    if (ExistsOnDisk(targetCompanion) && !kfs::remove(targetCompanion, code) && code) {
        LogDiskFailure("failed to remove stale companion ", targetCompanion, code);
        return;
    }
    if (!sourceCompanion.empty()) {
        NFileSystem::CopyFileOrFolder(sourceCompanion, targetCompanion);
    }
}

void LFileSystem::DeleteOnDisk(const kfs::path& path, bool toRecycleBin, bool clearReadOnly) {
    // Folders skip the read-only clearing, the companion and the register notice, and go straight
    // to removal.
    if (IsFolderOnDisk(path)) {
        RemoveEntry(path, toRecycleBin, false);
        return;
    }
    const kfs::path companion = ExistingCompanionOf(path);
    RemoveEntry(path, toRecycleBin, clearReadOnly);
    // The register is told with id 0, and only after the file's own removal; a throw from
    // RemoveEntry propagates first.
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->NoticeFileOperation(path, 0);
    }
    if (!companion.empty()) {
        try {
            RemoveEntry(companion, toRecycleBin, clearReadOnly);
        } catch (const TException&) {
            // The file itself is gone; a companion left behind is harmless.
        }
    }
}

kfs::path LFileSystem::MoveFile(const kfs::path& from, const kfs::path& to) {
    // An identical path returns at once, with no disk step, row change or notice.
    if (from.compare(to) == 0) {
        return to;
    }
    const std::int32_t oldId = FileIdFromPath(from);
    const bool isFolder = IsFolderOnDisk(from);
    const bool force = IsInLibraryRoots(oldId);
    std::optional<TPendingFileChange> pending;
    if (TFileDatabase* database = Database()) {
        // The pending change is built from the source before the move, while its row still matches
        // the source path.
        pending.emplace(database, from);
    }
    // If MoveOnDisk throws, the move is never stored and no notice is sent, so rows and observers
    // keep the old state.
    const kfs::path moved = MoveOnDisk(from, to, oldId);
    if (pending) {
        pending->StoreMove(moved);
    }
    // Two notices follow: one for the old location, using the id and flags captured before the
    // move, and one for the id now found at the moved path.
    NotifyChange(oldId, from, isFolder, force);
    NotifyFileChanged(FileIdFromPath(moved));
    return moved;
}

kfs::path LFileSystem::CopyFile(const kfs::path& from, const kfs::path& to, bool recursive,
                                bool withCompanion) {
    std::error_code code;
    // A comparison that fails, for example because the target does not exist, gives false, so the
    // copy goes ahead.
    if (kfs::equivalent(from, to, code)) {
        return to;
    }
    std::optional<TPendingFileChange> pending;
    if (TFileDatabase* database = Database()) {
        pending.emplace(database, from);
    }
    const bool isFolder = IsFolderOnDisk(from);
    CopyOnDisk(from, to, recursive, withCompanion);
    if (pending) {
        // The second argument is true only for a recursive folder copy, so a non-recursive folder
        // copy is stored as a single entry.
        pending->StoreFile(to, isFolder && recursive);
    }
    NotifyFileChanged(FileIdFromPath(to));
    return to;
}

void LFileSystem::DeleteFile(const kfs::path& path, bool toRecycleBin, bool clearReadOnly) {
    // The id, folder kind and library-root flag are captured before the delete, because afterwards
    // the path can no longer answer them.
    const std::int32_t oldId = FileIdFromPath(path);
    const bool isFolder = IsFolderOnDisk(path);
    const bool force = IsInLibraryRoots(oldId);
    std::optional<TPendingFileChange> pending;
    if (TFileDatabase* database = Database()) {
        pending.emplace(database, path);
    }
    DeleteOnDisk(path, toRecycleBin, clearReadOnly);
    if (pending) {
        pending->StoreRemoval();
    }
    NotifyChange(oldId, path, isFolder, force);
}

TInterfacePtr<IDatabaseTransaction> LFileSystem::BeginTransaction() {
    if (TFileDatabase* database = Database()) {
        // Without a database, a no-op transaction is returned, so callers can begin and end
        // transactions the same way either way.
        return TInterfacePtr<IDatabaseTransaction>(new ADatabaseTransaction(*database));
    }
    return TInterfacePtr<IDatabaseTransaction>(new ANoopDatabaseTransaction());
}

void LFileSystem::MarkFilesForVirtualFolderReconsideration(std::int32_t rootId) {
    if (TFileDatabase* database = Database()) {
        database->MarkFilesForVirtualFolderReconsideration(rootId);
    }
}

void LFileSystem::ResetVirtualFolderReconsiderationFlag(std::int32_t fileId) {
    if (TFileDatabase* database = Database()) {
        database->ResetVirtualFolderReconsiderationFlag(fileId);
    }
}

TFileUserData LFileSystem::GetUserData(const kfs::path& path) {
    TFileDatabase* database = Database();
    if (database == nullptr) {
        return {};
    }
    // Both a missing database and a path with no row give a default TFileUserData.
    return database->GetUserData(path).value_or(TFileUserData());
}

void LFileSystem::SetUserData(const TFileUserData& userData) {
    TFileDatabase* database = Database();
    if (database == nullptr || userData.mPath.empty()) {
        return;
    }
    const std::int32_t id = database->FileIdFromPath(userData.mPath);
    // Ids below 1 mean the path has no row; no user data is stored for it and no row is made.
    if (id < 1) {
        return;
    }
    // Colors, use count and user metadata are written in one transaction, so they change together.
    // ApplyMetadataChanges runs inside it.
    Transaction guard;
    database->BeginTransaction(guard, true);
    database->ImportExport().SetColors(id, userData.mColors, true);
    database->SetUseCount(id, userData.mUseCount);
    if (!userData.mUserMetadata.empty()) {
        ApplyMetadataChanges(id, userData.mUserMetadata);
    }
    CommitTransactionOrThrow(guard);
}

void LFileSystem::SetUserDataAsync(const TFileUserData& userData) {
    // An empty path is rejected before the register is asked, so neither route ever sees it.
    if (userData.mPath.empty()) {
        return;
    }
    if (IAsyncFileRegister* asyncRegister = GetAsyncFileRegister()) {
        asyncRegister->SetUserData(userData);
        return;
    }
    AsFileSystemUpdate2()->SetUserData(userData);
}
