#pragma once
// The fan-out of file database changes to observers. Observers are held through weak pointers:
// one destroyed without being removed is skipped, and dropped by the next RemoveObserver. Used on
// one thread; nothing is locked.
//
// An observer that answers IgnoresUnforcedChanges receives file, change and metadata events only
// when the sender forces them; refresh and volume events are always forced. An exception thrown
// by an observer ends that event's fan-out and reaches the sender.

#include <filedb/IOsVolumeChangesObserver.h>
#include <filedb/TFileSystemObserver.h>

#include <core/TForgetable.h>
#include <core/TWeakPtr.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <vector>

class TFileSystemNotifications : public TForgetable, public IOsVolumeChangesObserver {
public:
    // No duplicate test: an observer added twice gets every event twice. While a batch is open
    // the observer hears OnChangesPending at once.
    void AddObserver(TFileSystemObserver* observer);
    // Drops every entry of the observer and every entry whose observer is gone.
    void RemoveObserver(TFileSystemObserver* observer);

    void NotifyFileRemoved(int32_t fileId, const kestrun::filesystem::path& path, bool isFolder,
                           bool force);
    void NotifyFileChanged(int32_t fileId, bool force);
    void NotifyMetadataChanged(int32_t fileId, bool force);
    void NotifyRefresh();

    // Opens a batch of changes.
    void BeginChanges();
    // Closes one; when the last open batch closes, every observer hears OnChangesCompleted.
    // Without an open batch nothing happens.
    void EndChanges();
    // Every observer hears OnChangesCompleted, whatever it ignores.
    void NotifyChangesCompleted();

    int32_t OpenBatches() const { return mBatchCount; }

    void OnVolumeChangeOfFirstKind(const kestrun::filesystem::path& volume) override;
    void OnVolumeChangeOfSecondKind(const kestrun::filesystem::path& volume) override;

private:
    template <typename Call>
    void Send(bool force, const Call& call);

    std::vector<TWeakPtr<TFileSystemObserver>> mObservers;
    int32_t mBatchCount = 0;
};

// Keeps a batch of changes open for its lifetime.
class TChangesBatch {
public:
    explicit TChangesBatch(TFileSystemNotifications& notifications)
        : mNotifications(notifications) {
        mNotifications.BeginChanges();
    }
    ~TChangesBatch() { mNotifications.EndChanges(); }
    TChangesBatch(const TChangesBatch&) = delete;
    TChangesBatch& operator=(const TChangesBatch&) = delete;

private:
    TFileSystemNotifications& mNotifications;
};
