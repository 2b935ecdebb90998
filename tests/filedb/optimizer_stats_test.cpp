// The optimizer statistics of the file database and the trigger that runs "ANALYZE" when they
// have gone stale, on real database files, with the change notifications, a real usage-data file
// and the logging facade.

#include "FileDbBuilder.h"

#include <filedb/TFileDatabase.h>
#include <filedb/TFileSystemNotifications.h>
#include <filedb/TLFileSystemDbStatsTrigger.h>
#include <filedb/TOptimizerStatsComponent.h>

#include <diagnostics/TickClocks.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun_test/LogCapture.h>

#include <core/TException.h>
#include <core/TString.h>
#include <quarnix/AUsageDataWriter.h>
#include <quarnix/UsageData.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace filedb_test {
namespace {

namespace kfs = kestrun::filesystem;

// Counts the change events that reach it.
class TCountingObserver final : public TFileSystemObserver {
public:
    // Counts only file changes; placed after the trigger, it shows whether an event went on to the
    // observers after it.
    void OnFileChanged(const TFileChangeRecord&, bool) override { ++changes; }
    int changes = 0;
};

class OptimizerStatsTest : public ::testing::Test {
protected:
    OptimizerStatsTest() {
        // Every read of the timer clock advances mTick by 17, so a duration taken between two
        // reads comes out as 17, which the expected usage and log lines rely on.
        mSavedClock = SetTimerClockFunction([this] { return mTick += 17; });
        place = db.Place(db.Dir().file("lib"), 0);
    }
    // Restores the previous clock and clears the usage-data writer override, so nothing set here
    // reaches later tests.
    ~OptimizerStatsTest() override {
        SetTimerClockFunction(std::move(mSavedClock));
        SetUsageDataWriterOverride(nullptr);
    }

    TTestFileDatabase& Db() { return db.Database(); }
    TOptimizerStatsComponent& Stats() { return Db().OptimizerStats(); }
    void AddFiles(int count) {
        for (int i = 0; i < count; ++i) {
            // mFiles carries on across calls, so names stay unique: F0.wav, F1.wav and so on.
            db.File(place, "F" + std::to_string(mFiles++) + ".wav");
        }
    }
    // The first number of the statistics of `files` (its first row).
    std::string FilesStat() {
        // In sqlite_stat1 the stat text starts with the row count; if there is no space, find
        // gives npos and substr keeps the whole text.
        const std::string stat = db.Text("SELECT stat FROM sqlite_stat1 WHERE tbl = 'files' "
                                         "ORDER BY idx LIMIT 1");
        return stat.substr(0, stat.find(' '));
    }
    // One "Checking" line is logged for each staleness check the trigger makes.
    int CheckLines(const kestrun_test::LogCapture& capture) {
        int count = 0;
        for (const std::string& line : capture.lines()) {
            count += line.find("OptimizeDB: Checking") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    FileDbBuilder db;
    int place = 0;
    int mFiles = 0;
    std::int32_t mTick = 5000;
    TimerClockFunction mSavedClock;
};

TEST(OptimizerStats, StaleDifference) {
    struct Case {
        std::int32_t current;
        std::int32_t recorded;
        float factor;
        bool stale;
    };
    // Every case fits one rule: stale exactly when the gap between current and recorded exceeds
    // factor × current. 1000 against 1100 differ by 100, not more than 0.10 × 1000, so not stale;
    // 1101 differs by 101, so stale. With current 0 any gap is stale, and 10 against 0 is stale
    // only at factor 0.5, where 10 > 5.
    const std::vector<Case> cases = {
        {1000, 950, 0.10f, false}, {1000, 850, 0.10f, true}, {1000, 1100, 0.10f, false},
        {1000, 1101, 0.10f, true}, {0, 5, 0.10f, true},      {0, 0, 0.10f, false},
        {10, 0, 1.0f, false},      {10, 0, 0.5f, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TOptimizerStatsComponent::IsStaleDifference(c.current, c.recorded, c.factor),
                  c.stale)
            << c.current << " " << c.recorded << " " << c.factor;
    }
}

TEST(OptimizerStats, FirstIntegerOfAStatisticsText) {
    struct Case {
        const char16_t* text;
        std::int32_t value;
    };
    // A number must open the text, where a leading tab is allowed but a space is not. It may carry
    // at most one sign and must end at a space, a tab or the end of the text; anything else reads
    // as 0. Values beyond 32 bits clamp to INT32_MAX or INT32_MIN.
    const std::vector<Case> cases = {
        {u"1000 2 1", 1000},
        {u"7", 7},
        {u"+12 3", 12},
        {u"-5 1", -5},
        {u"\t42", 42},
        {u"42\t", 42},
        {u" 42", 0},
        {u"", 0},
        {u"abc 1", 0},
        {u"12a 1", 0},
        {u"+ 1", 0},
        {u"--1", 0},
        {u"99999999999", INT32_MAX},
        {u"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TOptimizerStatsComponent::FirstStatisticsInteger(c.text), c.value);
    }
}

TEST_F(OptimizerStatsTest, RegenerationOnlyWithoutStatistics) {
    // The writer appends to a file in the test directory, and the override sends the component's
    // usage events there until the destructor clears it.
    TPtr<AUsageDataWriter> usage(new AUsageDataWriter(kfs::path(db.Dir().file("usage.txt"))));
    usage->Open();
    SetUsageDataWriterOverride(usage.Get());
    kestrun_test::LogCapture capture;

    // Present: nothing is written, and the statements are there.
    ASSERT_TRUE(Stats().HasStatTable());
    // The two read statements are registered only by the first RegenerateStatsIfAbsent, even when
    // statistics already exist.
    EXPECT_EQ(Db().FindStatement(KCurrentRowCountsQuery), nullptr);
    Stats().RegenerateStatsIfAbsent();
    EXPECT_TRUE(Stats().StatisticsPresent());
    EXPECT_NE(Db().FindStatement(KCurrentRowCountsQuery), nullptr);
    EXPECT_NE(Db().FindStatement(KCurrentOptimizerStatisticsQuery), nullptr);
    EXPECT_EQ(kestrun_test::read_file(db.Dir().file("usage.txt")), "");
    EXPECT_THAT(capture.lines(), testing::Not(testing::Contains(testing::HasSubstr("DBStats"))));

    // Absent: "ANALYZE" runs, with the event and the line.
    AddFiles(3);
    // Dropping sqlite_stat1 after adding files makes the regeneration visible: the files row count
    // must then equal the current count of files.
    db.Exec("DROP TABLE sqlite_stat1");
    EXPECT_FALSE(Stats().HasStatTable());
    Stats().RegenerateStatsIfAbsent();
    EXPECT_TRUE(Stats().HasStatTable());
    EXPECT_EQ(FilesStat(), std::to_string(db.Scalar("SELECT count(*) FROM files")));
    // 17 is one tick of the fixture's clock.
    EXPECT_THAT(kestrun_test::read_file(db.Dir().file("usage.txt")),
                testing::HasSubstr("=regen-db-stats {\"time-elapsed-ms\":17}\r\n"));
    EXPECT_THAT(capture.lines(), testing::Contains(testing::EndsWith(
                                     "DBStats: DB stats absent; regenerating. Time: 17")));
}

TEST_F(OptimizerStatsTest, CountsAndStaleness) {
    AddFiles(20);
    db.Exec("INSERT INTO fe_values (file_id, data, hash) VALUES (1, x'01', 1)");
    db.Exec("ANALYZE");
    // Before any regeneration nothing is stale, whatever the counts.
    AddFiles(20);
    // AreStatisticsStale stays false until RegenerateStatsIfAbsent has run on this connection,
    // though the files doubled from 20 to 40.
    EXPECT_FALSE(Stats().AreStatisticsStale(0.10f));

    Stats().RegenerateStatsIfAbsent();
    const TOptimizerStatsComponent::TCounts counts = Stats().LoadCurrentRowCounts();
    // Seven tables are counted; the one fe_values row shows up under "features", and fe_values
    // itself has no key.
    EXPECT_EQ(counts.size(), 7u);
    EXPECT_EQ(counts.at(TString("files")), db.Scalar("SELECT count(*) FROM files"));
    EXPECT_EQ(counts.at(TString("features")), 1);
    EXPECT_EQ(counts.count(TString("fe_values")), 0u);
    const TOptimizerStatsComponent::TCounts recorded = Stats().LoadCurrentOptimizerStatistics();
    EXPECT_EQ(std::to_string(recorded.at(TString("files"))), FilesStat());
    // 40 files against a recorded 20 differ by 20, more than 0.10 × 40 = 4, so the statistics are
    // stale until ANALYZE records 40.
    EXPECT_TRUE(Stats().AreStatisticsStale(0.10f));
    db.Exec("ANALYZE");
    EXPECT_FALSE(Stats().AreStatisticsStale(0.10f));

    // fe_values is recorded under its table name, which the counts never use.
    db.Exec("INSERT INTO fe_values (file_id, data, hash) SELECT file_id, x'01', 1 FROM files "
            "WHERE file_id > 1");
    EXPECT_FALSE(Stats().AreStatisticsStale(0.10f));
    // A statistics text that does not start with a number counts as no rows.
    db.Exec("UPDATE sqlite_stat1 SET stat = 'x' WHERE tbl = 'files'");
    // 40 files against 0 differ by far more than 4.
    EXPECT_TRUE(Stats().AreStatisticsStale(0.10f));
}

TEST_F(OptimizerStatsTest, TheTriggerAnalyzesOnceTheTablesHaveGrown) {
    AddFiles(20);
    db.Exec("ANALYZE");
    const std::string before = FilesStat();
    Stats().RegenerateStatsIfAbsent();
    TPtr<TFileDatabase> database(&Db());
    // With trigger value 2, the loop below shows the first check coming on the third change.
    TPtr<TLFileSystemDbStatsTrigger> trigger = CreateDbStatsTrigger(database, 2, 0.10f);
    TPtr<TFileSystemNotifications> notifications(new TFileSystemNotifications());
    notifications->AddObserver(trigger->GetObserver());
    kestrun_test::LogCapture capture;

    // One more file is within the factor: checked on the third change, not analysed.
    AddFiles(1);
    for (int i = 0; i < 3; ++i) {
        notifications->NotifyFileChanged(1, false);
    }
    EXPECT_EQ(CheckLines(capture), 1);
    // 21 files against 20 differ by 1, within 0.10 × 21, so no ANALYZE runs.
    EXPECT_EQ(FilesStat(), before);
    EXPECT_THAT(capture.lines(),
                testing::Contains(testing::EndsWith("OptimizeDB: Checking whether we should "
                                                    "optimize the database. Trigger value: 2 "
                                                    "Stale factor: 0.1")));

    AddFiles(10);
    notifications->NotifyFileRemoved(1, kfs::path("/a"), false, false);
    notifications->NotifyMetadataChanged(1, false);
    EXPECT_EQ(FilesStat(), before);
    // The removal and the metadata change counted too, so this file change is the third and the
    // second check runs: 31 against 20 differ by 11, more than 3.1, so ANALYZE records 31.
    notifications->NotifyFileChanged(1, false);
    EXPECT_EQ(CheckLines(capture), 2);
    EXPECT_EQ(FilesStat(), std::to_string(db.Scalar("SELECT count(*) FROM files")));
    EXPECT_THAT(capture.lines(),
                testing::Contains(testing::EndsWith("OptimizeDB: Optimizing the database")));
    // Refresh and volume events are no changes.
    notifications->NotifyRefresh();
    notifications->NotifyRefresh();
    notifications->NotifyRefresh();
    // The counter restarted at zero after that check.
    EXPECT_EQ(trigger->GetChangeCounter(), 0);

    notifications->RemoveObserver(trigger->GetObserver());
    trigger = nullptr;
    // The trigger held a reference of its own, now released.
    EXPECT_EQ(Db().ReferenceCount(), database->ReferenceCount());
}

TEST_F(OptimizerStatsTest, ThresholdZeroChecksEveryChangeAndNothingBeforeRegeneration) {
    // With trigger value 0 every NotifyChange checks; this trigger is added to no notifier and is
    // driven directly.
    TPtr<TLFileSystemDbStatsTrigger> trigger =
        CreateDbStatsTrigger(TPtr<TFileDatabase>(&Db()), 0, 0.10f);
    kestrun_test::LogCapture capture;
    AddFiles(5);
    db.Exec("ANALYZE");
    AddFiles(30);
    const std::string before = FilesStat();
    for (int i = 0; i < 4; ++i) {
        trigger->NotifyChange();
    }
    EXPECT_EQ(CheckLines(capture), 4);
    // Not regenerated on this connection: the statistics count as current.
    EXPECT_EQ(FilesStat(), before);

    // After a close and reopen, again until the next regeneration.
    Stats().RegenerateStatsIfAbsent();
    // Statistics existed, so the call above only marked them present; closing and reopening clears
    // that mark, so the next change checks but does not analyse.
    Db().Close();
    Db().OpenFile(kfs::path(db.FilePath()), TDatabaseUpgradeCallback());
    EXPECT_FALSE(Stats().StatisticsPresent());
    trigger->NotifyChange();
    EXPECT_EQ(FilesStat(), before);
    Stats().RegenerateStatsIfAbsent();
    trigger->NotifyChange();
    // After this regeneration 35 files against the recorded 5 are stale, so ANALYZE records 35.
    EXPECT_EQ(FilesStat(), std::to_string(db.Scalar("SELECT count(*) FROM files")));
}

TEST_F(OptimizerStatsTest, AFailingAnalyzeEndsTheFanOut) {
    AddFiles(20);
    db.Exec("ANALYZE");
    Stats().RegenerateStatsIfAbsent();
    AddFiles(20);
    TPtr<TLFileSystemDbStatsTrigger> trigger =
        CreateDbStatsTrigger(TPtr<TFileDatabase>(&Db()), 0, 0.10f);
    TPtr<TCountingObserver> later(new TCountingObserver());
    TPtr<TFileSystemNotifications> notifications(new TFileSystemNotifications());
    notifications->AddObserver(trigger->GetObserver());
    notifications->AddObserver(later.Get());

    // The connection refuses every write, so "ANALYZE" cannot store its statistics.
    db.Exec("PRAGMA query_only = 1");
    // The failed ANALYZE throws TException out of NotifyFileChanged, so the observer after the
    // trigger is never called.
    EXPECT_THROW(notifications->NotifyFileChanged(1, false), TException);
    EXPECT_EQ(later->changes, 0);
    db.Exec("PRAGMA query_only = 0");

    // With writes allowed again the same change gets past the trigger and reaches the later
    // observer.
    notifications->NotifyFileChanged(1, false);
    EXPECT_EQ(later->changes, 1);
    notifications->RemoveObserver(trigger->GetObserver());
}

} // namespace
} // namespace filedb_test
