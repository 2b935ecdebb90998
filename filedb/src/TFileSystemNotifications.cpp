/*
 * Fans file, metadata, refresh and volume events out to observers held by weak reference. It also
 * counts nested BeginChanges/EndChanges batches, so observers hear OnChangesCompleted once, when
 * the outermost batch ends. Events go through Send, which skips expired observers and, unless the
 * event is forced, those that ignore unforced changes. Refresh and volume events are always
 * forced.
 */
#include <filedb/TFileSystemNotifications.h>

#include <algorithm>

template <typename Call>
void TFileSystemNotifications::Send(bool force, const Call& call) {
    // A copy of the same weak references: an observer may add or remove observers, or destroy
    // one, while it is being notified.
    const std::vector<TWeakPtr<TFileSystemObserver>> observers = mObservers;
    for (const TWeakPtr<TFileSystemObserver>& entry : observers) {
        TFileSystemObserver* observer = entry.Get();
        if (observer == nullptr) {
            continue;
        }
        // Asked even when the event is forced.
        if (observer->IgnoresUnforcedChanges() && !force) {
            continue;
        }
        call(*observer);
    }
}

// A null observer is stored but never notified. One added during a batch gets OnChangesPending at
// once, so it is in step with the batch that EndChanges will complete.
void TFileSystemNotifications::AddObserver(TFileSystemObserver* observer) {
    mObservers.emplace_back(observer);
    if (mBatchCount > 0 && observer != nullptr) {
        observer->OnChangesPending();
    }
}

// Also drops every expired entry, so a removal prunes dead references as well.
void TFileSystemNotifications::RemoveObserver(TFileSystemObserver* observer) {
    std::erase_if(mObservers, [observer](const TWeakPtr<TFileSystemObserver>& entry) {
        TFileSystemObserver* target = entry.Get();
        return target == nullptr || target == observer;
    });
}

void TFileSystemNotifications::NotifyFileRemoved(int32_t fileId,
                                                 const kestrun::filesystem::path& path,
                                                 bool isFolder, bool force) {
    const TFileSystemChange change(fileId, path, isFolder);
    Send(force, [&change](TFileSystemObserver& observer) {
        observer.OnFileRemoved(change, change.path, change.flag);
    });
}

void TFileSystemNotifications::NotifyFileChanged(int32_t fileId, bool force) {
    const TFileChangeRecord record{fileId, false};
    Send(force,
         [&record](TFileSystemObserver& observer) { observer.OnFileChanged(record, false); });
}

// The observer receives a pointer to the local fileId, valid only during its call.
void TFileSystemNotifications::NotifyMetadataChanged(int32_t fileId, bool force) {
    Send(force, [&fileId](TFileSystemObserver& observer) { observer.OnMetadataChanged(&fileId); });
}

void TFileSystemNotifications::NotifyRefresh() {
    Send(true, [](TFileSystemObserver& observer) { observer.OnRefresh(); });
}

void TFileSystemNotifications::BeginChanges() {
    ++mBatchCount;
}

void TFileSystemNotifications::EndChanges() {
    // An end without a batch would leave the counter below 0, and no batch would complete again.
    if (mBatchCount <= 0) {
        return;
    }
    // Nested batches complete on the outermost end: Begin, Begin, End, End moves the count 1, 2,
    // 1, 0, and only the last End notifies.
    if (--mBatchCount == 0) {
        NotifyChangesCompleted();
    }
}

// Bypasses Send's force filter, so every live observer is told. It works on a copy of the list for
// the same reason Send does.
void TFileSystemNotifications::NotifyChangesCompleted() {
    const std::vector<TWeakPtr<TFileSystemObserver>> observers = mObservers;
    for (const TWeakPtr<TFileSystemObserver>& entry : observers) {
        if (TFileSystemObserver* observer = entry.Get()) {
            observer->OnChangesCompleted();
        }
    }
}

void TFileSystemNotifications::OnVolumeChangeOfFirstKind(const kestrun::filesystem::path& volume) {
    const TVolumeChange change{volume, true};
    Send(true,
         [&change](TFileSystemObserver& observer) { observer.OnVolumeChangeOfFirstKind(change); });
}

void TFileSystemNotifications::OnVolumeChangeOfSecondKind(const kestrun::filesystem::path& volume) {
    const TVolumeChange change{volume, false};
    Send(true,
         [&change](TFileSystemObserver& observer) { observer.OnVolumeChangeOfSecondKind(change); });
}
