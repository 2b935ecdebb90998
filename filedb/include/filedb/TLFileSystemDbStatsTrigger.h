#pragma once
// Runs "ANALYZE" on the file database when its optimizer statistics have gone stale. The trigger
// counts the changes that reach its observer; once more than the threshold have arrived it asks
// the statistics component, and starts counting again. A failing "ANALYZE" throws out of the
// observer, which ends that change's fan-out. The trigger keeps the database alive; the caller
// registers the observer with the change notifications and removes it before releasing the
// trigger. Runs on the thread that sends the changes.

#include <filedb/TFileSystemObserver.h>

#include <core/TForgetable.h>
#include <core/TPtr.h>

#include <cstdint>

class TFileDatabase;

class TLFileSystemDbStatsTrigger : public TForgetable {
public:
    class TObserver : public TFileSystemObserver {
    public:
        explicit TObserver(TLFileSystemDbStatsTrigger* trigger) : mTrigger(trigger) {}
        ~TObserver() override = default;

        void OnFileRemoved(const TFileSystemChange&, const kestrun::filesystem::path&,
                           bool) override {
            mTrigger->NotifyChange();
        }
        void OnFileChanged(const TFileChangeRecord&, bool) override { mTrigger->NotifyChange(); }
        void OnMetadataChanged(const int32_t*) override { mTrigger->NotifyChange(); }

    private:
        // The trigger owns the observer.
        TLFileSystemDbStatsTrigger* mTrigger;
    };

    TLFileSystemDbStatsTrigger(TPtr<TFileDatabase> database, std::int32_t threshold,
                               float staleFactor);
    // Releases the observer, then the database.
    ~TLFileSystemDbStatsTrigger() override;
    TLFileSystemDbStatsTrigger(const TLFileSystemDbStatsTrigger&) = delete;
    TLFileSystemDbStatsTrigger& operator=(const TLFileSystemDbStatsTrigger&) = delete;

    // The observer to register with the change notifications.
    TFileSystemObserver* GetObserver() const { return mObserverInterface; }
    std::int32_t GetChangeCounter() const { return mCounter; }
    std::int32_t GetThreshold() const { return mThreshold; }
    float GetStaleFactor() const { return mStaleFactor; }

    // One change: counts it (the counter stops at its maximum), and on the change after the
    // threshold checks the statistics.
    void NotifyChange();

private:
    std::int32_t mThreshold;
    float mStaleFactor;
    std::int32_t mCounter = 0;
    TPtr<TFileDatabase> mDatabase;
    TPtr<TObserver> mObserver;
    TFileSystemObserver* mObserverInterface = nullptr;
};

// A trigger with its counter at 0, over a counted reference to the database; the stale factor is
// a fraction (0.01 per percent).
TPtr<TLFileSystemDbStatsTrigger> CreateDbStatsTrigger(TPtr<TFileDatabase> database,
                                                      std::int32_t threshold, float staleFactor);
