#pragma once
// One file operation on disk (a copy, a move or a removal) carried into the file database: the
// source's row is found before the operation, the matching row operation runs afterwards, and the
// facade, when one is set, tells its observers. Database failures pass to the caller, and then
// nothing is announced.

#include <filedb/IFileChangeAnnouncer.h>

#include <core/TWeakPtr.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>

class TFileDatabase;

class TPendingFileChange {
public:
    // Finds the source's row now; an empty source path has none.
    TPendingFileChange(TFileDatabase* database, const kestrun::filesystem::path& source);

    // The facade that announces the changes; none until set.
    void SetAnnouncer(IFileChangeAnnouncer* announcer) { mAnnouncer = announcer; }
    // What the removal notice carries besides the id.
    void SetRemovalNotice(const kestrun::filesystem::path& path, bool isFolder, bool force) {
        mPath = path;
        mIsFolder = isFolder;
        mForce = force;
    }
    std::int32_t FileId() const { return mFileId; }

    // After a copy: the source's row copied to the destination (its tree too when recursive), or
    // the destination's own row when the source had none. The new row's id.
    std::int32_t StoreFile(const kestrun::filesystem::path& destination, bool recursive);
    // After a move: the source's row moved to the destination, or the destination's own row
    // when the source had none. The row's id.
    std::int32_t StoreMove(const kestrun::filesystem::path& destination);
    // After a removal: the source's row and its tree deleted, then one removal notice.
    void StoreRemoval();

private:
    std::int32_t AddDestination(const kestrun::filesystem::path& destination);
    void AnnounceChange(std::int32_t fileId, const kestrun::filesystem::path& destination);

    TFileDatabase* mDatabase;
    TWeakPtr<IFileChangeAnnouncer> mAnnouncer;
    std::int32_t mFileId = 0;
    kestrun::filesystem::path mPath;
    bool mIsFolder = false;
    bool mForce = false;
};
