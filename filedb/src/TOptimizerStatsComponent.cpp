/*
 * Keeps the database's optimizer statistics present and judges whether they are stale.
 * RegisterStatements clears the present flag, and RegenerateStatsIfAbsent must run afterwards.
 * That method runs Analyze only when the statistics table is missing, timing it and reporting a
 * usage event. It then registers the two statistics queries and sets the flag. AreStatisticsStale
 * answers false until then. Once the flag is set, it compares the live row counts of seven tables
 * with the first recorded statistic of each table.
 */
#include <filedb/TOptimizerStatsComponent.h>

#include "NamedStatementUse.h"

#include <filedb/TFileDatabase.h>

#include <diagnostics/TimeStamps.h>
#include <kestrun/logging/LogFunction.h>
#include <quarnix/NJson.h>
#include <quarnix/UsageData.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

// The same six characters that the C locale treats as white space.
bool IsBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\v' || unit == u'\f' ||
           unit == u'\r';
}

} // namespace

void TOptimizerStatsComponent::RegisterStatements() {
    mStatisticsPresent = false;
    mDatabase->RegisterStatement({"KCheckStatTableExistence", KCheckStatTableExistence});
}

bool TOptimizerStatsComponent::HasStatTable() {
    TNamedStatementUse query(*mDatabase, KCheckStatTableExistence);
    // A positive first integer from the existence check means the statistics table is there.
    return query.FirstInt(0) > 0;
}

void TOptimizerStatsComponent::RegenerateStatsIfAbsent() {
    if (!HasStatTable()) {
        const TMilliSecondsStamp start;
        mDatabase->Analyze();
        const std::uint32_t elapsed = start.Elapsed();
        NJson::TDocument event;
        event.SetObject();
        event.AddMember("time-elapsed-ms", static_cast<std::int64_t>(elapsed),
                        event.GetAllocator());
        WriteUsageDataEvent("regen-db-stats", event);
        kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
        line << "DBStats: DB stats absent; regenerating. Time: " << elapsed;
    }
    // These statements are registered whether or not Analyze ran; only then is the component
    // marked present.
    mDatabase->RegisterStatement(
        {"KCurrentOptimizerStatisticsQuery", KCurrentOptimizerStatisticsQuery});
    mDatabase->RegisterStatement({"KCurrentRowCountsQuery", KCurrentRowCountsQuery});
    mStatisticsPresent = true;
}

bool TOptimizerStatsComponent::IsStaleDifference(std::int32_t current, std::int32_t recorded,
                                                 float staleFactor) {
    // The subtraction is widened to 64 bits, so extreme inputs such as 2e9 minus -2e9 cannot
    // overflow before the absolute value. For example, current 1000, recorded 800 and factor 0.1
    // give 200 > 100, which is stale. When current is 0, any nonzero difference is stale.
    const float difference =
        std::fabs(static_cast<float>(static_cast<std::int64_t>(current) - recorded));
    return difference > static_cast<float>(current) * staleFactor;
}

bool TOptimizerStatsComponent::AreStatisticsStale(float staleFactor) {
    // A plain close tells no component: statistics of an earlier connection are not present.
    if (!mStatisticsPresent || !mDatabase->IsOpened()) {
        return false;
    }
    const TCounts current = LoadCurrentRowCounts();
    const TCounts recorded = LoadCurrentOptimizerStatistics();
    // A table with no recorded statistic is skipped rather than counted as stale.
    for (const auto& [table, count] : current) {
        const auto found = recorded.find(table);
        if (found != recorded.end() && IsStaleDifference(count, found->second, staleFactor)) {
            return true;
        }
    }
    return false;
}

TOptimizerStatsComponent::TCounts TOptimizerStatsComponent::LoadCurrentRowCounts() {
    // The keys follow the column order of the row-count query: column i is stored under KKeys[i].
    static constexpr std::array<const char*, 7> KKeys = {
        "files",    "metadata", "metadata_values", "ancestors",
        "features", "keywords", "file_devices"};
    TCounts counts;
    std::array<std::int32_t, 7> values{};
    {
        TNamedStatementUse query(*mDatabase, KCurrentRowCountsQuery);
        // With no row, all seven counts stay 0 and are still entered under their keys.
        if (query->Step()) {
            for (int column = 0; column < 7; ++column) {
                query->GetColumn(column, values[static_cast<std::size_t>(column)]);
            }
        }
    }
    for (std::size_t i = 0; i < KKeys.size(); ++i) {
        counts[TString(KKeys[i])] = values[i];
    }
    return counts;
}

TOptimizerStatsComponent::TCounts TOptimizerStatsComponent::LoadCurrentOptimizerStatistics() {
    TCounts statistics;
    TNamedStatementUse query(*mDatabase, KCurrentOptimizerStatisticsQuery);
    TString last;
    bool any = false;
    while (query->Step()) {
        TString table;
        TString stat;
        query->GetColumn(0, table);
        query->GetColumn(1, stat);
        // Only the first row of a run of equal table names is used. A table that returns after
        // another table overwrites its earlier value.
        if (any && table == last) {
            continue;
        }
        statistics[table] = FirstStatisticsInteger(stat.View());
        last = table;
        any = true;
    }
    return statistics;
}

// Parses the first space-separated field of a statistics text, for example 1200 from "1200 40 1".
// Because the cut is at the first space, a leading space leaves nothing and gives 0, whereas other
// leading blanks are skipped. No digits or anything left after the digits and trailing blanks also
// gives 0.
std::int32_t TOptimizerStatsComponent::FirstStatisticsInteger(std::u16string_view text) {
    const std::u16string_view piece = text.substr(0, text.find(u' '));
    std::size_t at = 0;
    while (at < piece.size() && IsBlank(piece[at])) {
        ++at;
    }
    bool negative = false;
    if (at < piece.size() && (piece[at] == u'+' || piece[at] == u'-')) {
        negative = piece[at] == u'-';
        ++at;
    }
    std::int64_t value = 0;
    bool digits = false;
    for (; at < piece.size() && piece[at] >= u'0' && piece[at] <= u'9'; ++at) {
        digits = true;
        // Row counts fit; a longer number stops growing instead of overflowing.
        if (value <= std::numeric_limits<std::int32_t>::max()) {
            value = value * 10 + (piece[at] - u'0');
        }
    }
    while (at < piece.size() && IsBlank(piece[at])) {
        ++at;
    }
    if (!digits || at != piece.size()) {
        return 0;
    }
    value = negative ? -value : value;
    // Values are clamped to the int32 range. "-2147483648" grows to 2147483648 before the cap
    // stops it, and its negation is exactly the minimum, so it comes back unchanged.
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}
