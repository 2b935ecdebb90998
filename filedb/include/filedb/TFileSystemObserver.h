#pragma once
// What an observer of the file database learns: files added, changed or removed, metadata
// changed, a burst of changes under way or ended, a disk volume that came or went. Observers
// derive from TFileSystemObserver and override what they need; the notifications hold them only
// weakly.

#include <core/TForgetable.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>

// A removed file or folder: its id, a copy of its path, and whether the path is a folder.
struct TFileSystemChange {
    TFileSystemChange(int32_t id, const kestrun::filesystem::path& removedPath, bool isFolder)
        : fileId(id), path(removedPath), flag(isFolder) {}

    int32_t fileId;
    kestrun::filesystem::path path;
    bool flag;
};

// An added or changed file; the flag is always false as sent.
struct TFileChangeRecord {
    int32_t fileId;
    bool flag;
};

// A volume event; the kind flag tells which of the volume source's two operations reported it.
struct TVolumeChange {
    kestrun::filesystem::path path;
    bool kind;
};

class TFileSystemObserver : public TForgetable {
public:
    // True: only forced file, change and metadata events arrive.
    virtual bool IgnoresUnforcedChanges() { return false; }
    virtual void OnFileRemoved(const TFileSystemChange& change,
                               const kestrun::filesystem::path& path, bool flag) {
        (void)change, (void)path, (void)flag;
    }
    virtual void OnFileChanged(const TFileChangeRecord& record, bool flag) {
        (void)record, (void)flag;
    }
    virtual void OnMetadataChanged(const int32_t* fileId) { (void)fileId; }
    virtual void OnRefresh() {}
    // A batch of changes is under way (sent to an observer added while one is open).
    virtual void OnChangesPending() {}
    // The last open batch of changes ended.
    virtual void OnChangesCompleted() {}
    virtual void OnVolumeChangeOfFirstKind(const TVolumeChange& change) { (void)change; }
    virtual void OnVolumeChangeOfSecondKind(const TVolumeChange& change) { (void)change; }
};
