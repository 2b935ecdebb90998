/*
 * Holds the database file id of a source path and records in the database what happened to it. A
 * copy or move goes to a destination path, or the source is removed. With no known source id the
 * destination is added as a new resource; otherwise the source row is copied or moved to it. An
 * announcer, when one is set, is then told about the change.
 */
#include <filedb/TPendingFileChange.h>

#include <filedb/ResourceIdentityStrategies.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/velm_library/FolderKinds.h>
#include <kestrun/velm_library/ResourceIdentity.h>

#include <quarnix/FileTypes.h>

#include <system_error>

namespace kfs = kestrun::filesystem;

namespace {

// The identity of what now lies at the destination on disk.
TResourceIdentity DestinationIdentity(const kfs::path& destination) {
    // The error_code form of status keeps a missing path from throwing; such a path is not a
    // directory, so its type comes from the path.
    std::error_code error;
    const std::int32_t fileType = kfs::is_directory(kfs::status(destination, error))
                                      ? SFolderFileType(destination)
                                      : AFileTypes::FileTypeOfPath(destination);
    return TResourceIdentity::FromPath(destination, fileType);
}

} // namespace

TPendingFileChange::TPendingFileChange(TFileDatabase* database, const kfs::path& source)
    : mDatabase(database), mFileId(source.empty() ? 0 : database->FileIdFromPath(source)) {}

std::int32_t TPendingFileChange::AddDestination(const kfs::path& destination) {
    TFileDatabase::TFileNameResourceIdentityStrategy strategy(*mDatabase);
    return mDatabase->AddOrUpdateResource(DestinationIdentity(destination), std::nullopt, strategy);
}

std::int32_t TPendingFileChange::StoreFile(const kfs::path& destination, bool recursive) {
    const std::int32_t fileId =
        mFileId < 1 ? AddDestination(destination)
                    : mDatabase->CopyFile(mFileId, DestinationIdentity(destination), recursive);
    AnnounceChange(fileId, destination);
    return fileId;
}

std::int32_t TPendingFileChange::StoreMove(const kfs::path& destination) {
    const std::int32_t fileId =
        mFileId < 1 ? AddDestination(destination) : mDatabase->MoveFile(mFileId, destination);
    AnnounceChange(fileId, destination);
    return fileId;
}

void TPendingFileChange::StoreRemoval() {
    // The database row is deleted only for a known id. The announcer is still told, using the
    // path, folder and force values held by the object, not a destination.
    if (mFileId > 0) {
        mDatabase->DeleteFileTree(mFileId);
    }
    if (IFileChangeAnnouncer* announcer = mAnnouncer.Get()) {
        announcer->NotifyChange(mFileId, mPath, mIsFolder, mForce);
    }
}

void TPendingFileChange::AnnounceChange(std::int32_t fileId, const kfs::path& destination) {
    IFileChangeAnnouncer* announcer = mAnnouncer.Get();
    if (announcer == nullptr) {
        return;
    }
    // When the store gave no positive id, the announcer looks the destination up by path instead.
    const std::int32_t announced = fileId > 0 ? fileId : announcer->FileIdFromPath(destination);
    announcer->Notifications().NotifyFileChanged(announced, announcer->IsInLibraryRoots(announced));
}
