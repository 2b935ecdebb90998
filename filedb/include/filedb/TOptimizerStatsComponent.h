#pragma once
// Keeps the optimizer statistics of the file database ("ANALYZE", stored in sqlite_stat1)
// present, and tells when they have gone stale: when a table's row count has moved from the count
// that "ANALYZE" recorded by more than a fraction of the current count. Until the first
// RegenerateStatsIfAbsent of a connection the statistics count as current.

#include <core/TString.h>
#include <kestrun/database/IDatabaseComponent.h>

#include <cstdint>
#include <map>
#include <string_view>

class TFileDatabase;

inline constexpr char KCheckStatTableExistence[] =
    "SELECT COUNT(*)   FROM sqlite_master   WHERE type = 'table'     AND name = 'sqlite_stat1' ";
inline constexpr char KCurrentOptimizerStatisticsQuery[] =
    "SELECT tbl, stat   FROM sqlite_stat1   ORDER BY tbl ";
inline constexpr char KCurrentRowCountsQuery[] =
    "SELECT (SELECT COUNT(*) FROM files),        (SELECT COUNT(*) FROM metadata),        "
    "(SELECT COUNT(*) FROM metadata_values),        (SELECT COUNT(*) FROM ancestors),        "
    "(SELECT COUNT(*) FROM fe_values),        (SELECT COUNT(*) FROM keywords),        (SELECT "
    "COUNT(*) FROM file_devices) ";

class TOptimizerStatsComponent : public TNoopDatabaseComponent {
public:
    // Table name to row count.
    using TCounts = std::map<TString, std::int32_t>;

    explicit TOptimizerStatsComponent(TFileDatabase* database) : mDatabase(database) {}
    TOptimizerStatsComponent(const TOptimizerStatsComponent&) = delete;
    TOptimizerStatsComponent& operator=(const TOptimizerStatsComponent&) = delete;
    ~TOptimizerStatsComponent() = default;

    // Every open starts without statistics: the statements of the two count queries belong to
    // the connection that RegenerateStatsIfAbsent ran on.
    void RegisterStatements() override;
    void OnClose() override { mStatisticsPresent = false; }

    // Runs "ANALYZE" when there is no sqlite_stat1 (with the "regen-db-stats" usage event and
    // its log line); then the statistics count as present.
    void RegenerateStatsIfAbsent();
    bool HasStatTable();
    // False while the statistics are not present. Tables that sqlite_stat1 does not list never
    // count; the count of fe_values is kept under "features".
    bool AreStatisticsStale(float staleFactor);
    static bool IsStaleDifference(std::int32_t current, std::int32_t recorded, float staleFactor);
    bool StatisticsPresent() const { return mStatisticsPresent; }

    TCounts LoadCurrentRowCounts();
    // The first recorded row count of each table.
    TCounts LoadCurrentOptimizerStatistics();
    // The leading number of a statistics text; 0 when it does not start with one.
    static std::int32_t FirstStatisticsInteger(std::u16string_view text);

private:
    TFileDatabase* mDatabase;
    bool mStatisticsPresent = false;
};
