/*
 * Counts change notifications and, after more than the threshold have arrived since the last
 * check, resets the count and asks the database's optimizer statistics whether they are stale by
 * the stale factor, running Analyze only when they are. The constructor creates a TObserver given
 * this trigger and keeps its interface pointer beside it. The factory wraps a new trigger in a
 * TPtr.
 */
#include <filedb/TLFileSystemDbStatsTrigger.h>

#include <filedb/TFileDatabase.h>
#include <filedb/TOptimizerStatsComponent.h>

#include <kestrun/logging/LogFunction.h>

#include <limits>
#include <utility>

using kestrun::logging::log_at;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

TLFileSystemDbStatsTrigger::TLFileSystemDbStatsTrigger(TPtr<TFileDatabase> database,
                                                       std::int32_t threshold, float staleFactor)
    : mThreshold(threshold), mStaleFactor(staleFactor), mDatabase(std::move(database)),
      mObserver(new TObserver(this)), mObserverInterface(mObserver.Get()) {}

TLFileSystemDbStatsTrigger::~TLFileSystemDbStatsTrigger() {
    // The raw interface pointer into the observer is cleared before the observer itself is
    // released, then the database.
    mObserverInterface = nullptr;
    mObserver = nullptr;
    mDatabase = nullptr;
}

void TLFileSystemDbStatsTrigger::NotifyChange() {
    // Saturating increment: the counter stops at the int32 maximum instead of overflowing.
    if (mCounter < std::numeric_limits<std::int32_t>::max()) {
        ++mCounter;
    }
    // Counting up from a reset to zero with a threshold of 3, the first three calls return here
    // and the fourth goes on to the check.
    if (mCounter <= mThreshold) {
        return;
    }
    mCounter = 0;
    {
        LogLine line = log_at(LogLevel::info, "Scanner");
        line << "OptimizeDB: Checking whether we should optimize the database. Trigger value: "
             << mThreshold << " Stale factor: " << mStaleFactor;
    }
    // The counter is already reset, so a failed or negative check waits another full threshold
    // before asking again.
    if (mDatabase->OptimizerStats().AreStatisticsStale(mStaleFactor)) {
        {
            LogLine line = kestrun::logging::log_default(LogLevel::info);
            line << "OptimizeDB: Optimizing the database";
        }
        mDatabase->Analyze();
    }
}

TPtr<TLFileSystemDbStatsTrigger> CreateDbStatsTrigger(TPtr<TFileDatabase> database,
                                                      std::int32_t threshold, float staleFactor) {
    return TPtr<TLFileSystemDbStatsTrigger>(
        new TLFileSystemDbStatsTrigger(std::move(database), threshold, staleFactor));
}
