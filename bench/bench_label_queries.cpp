// Label queries on the shared 100,000-file library: the device list in its search form, the
// file-kind label in both forms and the device environment's patches in the search form, each
// run through its label component (named statement, binds, row reader into FileDataRecord)
// against hand-written SQL of the same result stepped through bare sqlite3 on the same
// connection, reading the same twenty columns. Before timing, both sides must give the same
// rows (file id and direct-match mark, as multisets). Prints the time ratio of each pair
// (target: at most 1.2).

#include "FileDatabaseBench.h"
#include "SharedLibraryBenchDatabase.h"

#include <filedb/TFileDatabase.h>

#include <kestrun/velm_library/LibraryLabels.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

TSharedLibraryBenchDatabase* gLibrary = nullptr;

constexpr std::int32_t KPresetsAndPatches = 0x030;
constexpr char KSearchText[] = "lead";

// clang-format off
#define BARE_COLUMNS \
    "f.name, f.file_id, f.mod_date, f.file_size, f.file_type, f.subtype, f.use_count, " \
    "f.place_id, (SELECT name FROM places WHERE file_id = f.place_id), f.colors, " \
    "f.device_type, f.device_id, f.device_arch, f.edit_source, f.edit_date, f.flags, " \
    "f.fe_version, 0, fileTypeShortName(f.file_type, f.subtype, f.device_arch)"
#define BARE_LIBRARY_KINDS "(0, 6, 1, 4, 5, 7, 8, 9)"

constexpr char KBareDevicesSearch[] =
    "WITH items AS (SELECT file_id, aggr_id, device_id FROM files "
    "WHERE file_type = 1684434020 AND flags & 1 = 1 AND device_type = ?1 "
    "AND device_id IS NOT ?2 AND place_id IN (SELECT file_id FROM places "
    "WHERE folder_kind IN (0, 8))), "
    "hits AS (SELECT rowid AS id FROM search_aggregation WHERE sys MATCH ?3), "
    "libplaces AS (SELECT file_id FROM places WHERE folder_kind IN " BARE_LIBRARY_KINDS " "
    "UNION SELECT q.file_id FROM places AS q JOIN ancestors AS a ON a.file_id = q.file_id "
    "JOIN places AS p ON p.file_id = a.ancestor_id WHERE p.folder_kind IN " BARE_LIBRARY_KINDS
    "), "
    "userplaces AS (SELECT file_id FROM places WHERE folder_kind IN (1, 4, 5, 6, 7) "
    "UNION SELECT q.file_id FROM places AS q JOIN ancestors AS a ON a.file_id = q.file_id "
    "JOIN places AS p ON p.file_id = a.ancestor_id WHERE p.folder_kind IN (1, 4, 5, 6, 7)), "
    "categories AS (SELECT vp.name FROM vfolder_patterns AS vp "
    "JOIN vfolders AS vf ON vf.vfolder_id = vp.vfolder_id WHERE vf.group_id = ?4), "
    "presetdevices AS (SELECT cv.value FROM hits JOIN files AS pr ON pr.aggr_id = hits.id "
    "JOIN metadata AS cd ON cd.file_id = pr.file_id "
    "JOIN metadata_values AS cv ON cv.id = cd.value_id "
    "JOIN files AS pp ON pp.file_id = pr.parent_id "
    "WHERE cd.key = metadatakeyid('cont-device-id') AND pr.flags & 1 = 1 "
    "AND pr.file_type IN (1801745965, 1801742125) "
    "AND ((pr.place_id IN (SELECT file_id FROM libplaces) "
    "AND (pp.name IN (SELECT name FROM categories) OR EXISTS (SELECT 1 FROM metadata AS tm "
    "JOIN metadata_values AS tv ON tv.id = tm.value_id WHERE tm.file_id = pr.file_id "
    "AND tm.key = metadatakeyid('type') AND tv.value = pp.name))) "
    "OR pr.place_id IN (SELECT file_id FROM userplaces))), "
    "found AS (SELECT file_id, 1 AS d FROM items WHERE aggr_id IN (SELECT id FROM hits) "
    "UNION ALL SELECT file_id, 0 FROM items WHERE device_id IN (SELECT value FROM presetdevices)) "
    "SELECT " BARE_COLUMNS ", MAX(found.d) FROM found JOIN files AS f ON f.file_id = found.file_id "
    "GROUP BY f.file_id";

constexpr char KBareFileKind[] =
    "SELECT " BARE_COLUMNS ", 1 FROM files AS f WHERE f.flags & 1 = 1 AND f.file_kind & ?1 <> 0 "
    "AND EXISTS (SELECT 1 FROM ancestors AS a JOIN places AS p ON p.file_id = a.ancestor_id "
    "WHERE a.file_id = f.file_id AND p.folder_kind IN " BARE_LIBRARY_KINDS ")";

constexpr char KBareFileKindSearch[] =
    "SELECT " BARE_COLUMNS ", 1 FROM search_aggregation AS sa "
    "JOIN files AS f ON f.aggr_id = sa.rowid JOIN ancestors AS a ON a.file_id = f.file_id "
    "JOIN places AS p ON p.file_id = a.ancestor_id "
    "WHERE sa.sys MATCH ?2 AND p.folder_kind IN " BARE_LIBRARY_KINDS " "
    "AND f.flags & 1 = 1 AND f.file_kind & ?1 <> 0";

constexpr char KBarePatchesSearch[] =
    "WITH hits AS (SELECT rowid AS id FROM search_aggregation WHERE sys MATCH ?2) "
    "SELECT " BARE_COLUMNS ", 1 FROM files AS f JOIN ancestors AS a ON a.file_id = f.file_id "
    "JOIN places AS p ON p.file_id = a.ancestor_id "
    "WHERE f.file_id IN (SELECT dn.file_id FROM metadata AS dn "
    "JOIN metadata_values AS v ON v.id = dn.value_id "
    "WHERE dn.key = metadatakeyid('device-name') AND v.value = ?1) "
    "AND f.file_kind & 16 <> 0 AND f.flags & 1 = 1 AND p.folder_kind IN " BARE_LIBRARY_KINDS " "
    "AND (f.aggr_id IN (SELECT id FROM hits) OR f.file_id IN (SELECT pr.value_id "
    "FROM metadata AS pr JOIN files AS pf ON pf.file_id = pr.file_id "
    "WHERE pr.key = metadatakeyid('patch-file') AND pf.flags & 1 = 1 "
    "AND pf.aggr_id IN (SELECT id FROM hits)))";
// clang-format on

// One row as the bare side reads it: the same twenty columns.
struct TBareRow {
    std::string name;
    std::int32_t fileId = 0;
    std::int64_t modDate = 0;
    std::int64_t size = 0;
    std::int32_t type = 0;
    std::int32_t subtype = 0;
    std::int32_t useCount = 0;
    std::int32_t placeId = 0;
    std::string placeName;
    std::int32_t colors = 0;
    std::int32_t deviceType = 0;
    std::string deviceId;
    std::int32_t deviceArch = 0;
    std::string editSource;
    std::int64_t editDate = 0;
    std::int32_t flags = 0;
    std::int32_t feVersion = 0;
    std::string shortName;
    bool direct = false;
};

std::string Text(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(::sqlite3_column_text(statement, column));
    return text != nullptr
               ? std::string(text,
                             static_cast<std::size_t>(::sqlite3_column_bytes(statement, column)))
               : std::string();
}

// A prepared statement of the bare side; each run binds, steps every row and resets.
class TBareQuery {
public:
    explicit TBareQuery(const char* sql) {
        if (::sqlite3_prepare_v2(gLibrary->Handle(), sql, -1, &mStatement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "prepare: %s\n", ::sqlite3_errmsg(gLibrary->Handle()));
            std::abort();
        }
    }
    ~TBareQuery() { ::sqlite3_finalize(mStatement); }
    sqlite3_stmt* Get() const { return mStatement; }

    std::vector<TBareRow> Rows() {
        std::vector<TBareRow> rows;
        while (::sqlite3_step(mStatement) == SQLITE_ROW) {
            sqlite3_stmt* s = mStatement;
            TBareRow row;
            row.name = Text(s, 0);
            row.fileId = ::sqlite3_column_int(s, 1);
            row.modDate = ::sqlite3_column_int64(s, 2);
            row.size = ::sqlite3_column_int64(s, 3);
            row.type = ::sqlite3_column_int(s, 4);
            row.subtype = ::sqlite3_column_int(s, 5);
            row.useCount = ::sqlite3_column_int(s, 6);
            row.placeId = ::sqlite3_column_int(s, 7);
            row.placeName = Text(s, 8);
            row.colors = ::sqlite3_column_int(s, 9) & ~1;
            row.deviceType = ::sqlite3_column_int(s, 10);
            row.deviceId = Text(s, 11);
            row.deviceArch = ::sqlite3_column_int(s, 12);
            row.editSource = Text(s, 13);
            row.editDate = ::sqlite3_column_int64(s, 14);
            row.flags = ::sqlite3_column_int(s, 15);
            row.feVersion = ::sqlite3_column_int(s, 16);
            row.shortName = Text(s, 18);
            row.direct = ::sqlite3_column_int(s, 19) != 0;
            rows.push_back(std::move(row));
        }
        ::sqlite3_reset(mStatement);
        return rows;
    }

private:
    sqlite3_stmt* mStatement = nullptr;
};

// The bare side's statements, finalized before the library closes its connection.
std::map<const char*, std::unique_ptr<TBareQuery>> gBareQueries;

TBareQuery& Bare(const char* sql) {
    std::unique_ptr<TBareQuery>& query = gBareQueries[sql];
    if (!query) {
        query = std::make_unique<TBareQuery>(sql);
    }
    return *query;
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    ::sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT);
}

// One timed pair: the label component's run and the bare run.
struct TPair {
    const char* name;
    std::vector<FileDataRecord> (*ours)();
    std::vector<TBareRow> (*bare)();
};

std::vector<FileDataRecord> OursDevicesSearch() {
    return gLibrary->Database().DevicesLabel().KestrunDevicesFiltered(
        TSharedLibraryBenchDatabase::KPresetGroup, 1, KSearchText, {});
}
std::vector<TBareRow> BareDevicesSearch() {
    TBareQuery& query = Bare(KBareDevicesSearch);
    ::sqlite3_bind_int(query.Get(), 1, 1);
    BindText(query.Get(), 2, "device:kestrun:instr:OxDeviceInstrument");
    BindText(query.Get(), 3, KSearchText);
    ::sqlite3_bind_int(query.Get(), 4, TSharedLibraryBenchDatabase::KPresetGroup);
    return query.Rows();
}
std::vector<FileDataRecord> OursFileKind() {
    return gLibrary->Database().ByFileTypeLabel().AllFilesOrFoldersForMask("", KPresetsAndPatches);
}
std::vector<TBareRow> BareFileKind() {
    TBareQuery& query = Bare(KBareFileKind);
    ::sqlite3_bind_int(query.Get(), 1, KPresetsAndPatches);
    return query.Rows();
}
std::vector<FileDataRecord> OursFileKindSearch() {
    return gLibrary->Database().ByFileTypeLabel().AllFilesOrFoldersForMask(KSearchText,
                                                                           KPresetsAndPatches);
}
std::vector<TBareRow> BareFileKindSearch() {
    TBareQuery& query = Bare(KBareFileKindSearch);
    ::sqlite3_bind_int(query.Get(), 1, KPresetsAndPatches);
    BindText(query.Get(), 2, KSearchText);
    return query.Rows();
}
std::vector<FileDataRecord> OursPatchesSearch() {
    return gLibrary->Database().DeviceEnvironmentLabel().PatchesOrBareDevices(KOxelInstrumentName(),
                                                                              KSearchText, false);
}
std::vector<TBareRow> BarePatchesSearch() {
    TBareQuery& query = Bare(KBarePatchesSearch);
    BindText(query.Get(), 1, "Oxel Instrument");
    BindText(query.Get(), 2, KSearchText);
    return query.Rows();
}

const std::vector<TPair>& Pairs() {
    static const std::vector<TPair> pairs = {
        {"DevicesSearch", &OursDevicesSearch, &BareDevicesSearch},
        {"FileKindPlain", &OursFileKind, &BareFileKind},
        {"FileKindSearch", &OursFileKindSearch, &BareFileKindSearch},
        {"PatchesSearch", &OursPatchesSearch, &BarePatchesSearch},
    };
    return pairs;
}

// Both sides' rows as sorted (file id, direct match) pairs.
std::vector<std::pair<std::int32_t, bool>> Keys(const std::vector<FileDataRecord>& rows) {
    std::vector<std::pair<std::int32_t, bool>> keys;
    for (const FileDataRecord& row : rows) {
        keys.emplace_back(row.mFileId, row.mDirectMatch);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}
std::vector<std::pair<std::int32_t, bool>> Keys(const std::vector<TBareRow>& rows) {
    std::vector<std::pair<std::int32_t, bool>> keys;
    for (const TBareRow& row : rows) {
        keys.emplace_back(row.fileId, row.direct);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

void RunOurs(benchmark::State& state, const TPair* pair) {
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = pair->ours().size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void RunBare(benchmark::State& state, const TPair* pair) {
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = pair->bare().size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

} // namespace

int main(int argc, char** argv) {
    TInterleavedArguments arguments(argc, argv, 3);
    benchmark::Initialize(&arguments.Count(), arguments.Values());
    if (benchmark::ReportUnrecognizedArguments(arguments.Count(), arguments.Values())) {
        return 1;
    }
    auto library = std::make_unique<TSharedLibraryBenchDatabase>();
    gLibrary = library.get();
    std::printf("library: %lld file rows\n", library->FileRows());
    bool equal = true;
    for (const TPair& pair : Pairs()) {
        const auto ours = Keys(pair.ours());
        const auto bare = Keys(pair.bare());
        std::printf("%s: %zu rows (label component), %zu rows (bare sqlite3)%s\n", pair.name,
                    ours.size(), bare.size(), ours == bare ? "" : " DIFFERENT");
        equal = equal && ours == bare && !ours.empty();
    }
    if (!equal) {
        std::fprintf(stderr, "the two sides do not give the same rows\n");
        gBareQueries.clear();
        return 1;
    }
    for (const TPair& pair : Pairs()) {
        benchmark::RegisterBenchmark((std::string("BM_") + pair.name + "_Label").c_str(), RunOurs,
                                     &pair)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_") + pair.name + "_Bare").c_str(), RunBare,
                                     &pair)
            ->Unit(benchmark::kMillisecond);
    }
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    for (const TPair& pair : Pairs()) {
        const auto ours = reporter.Times().MeanTime(std::string("BM_") + pair.name + "_Label");
        const auto bare = reporter.Times().MeanTime(std::string("BM_") + pair.name + "_Bare");
        if (ours && bare && *bare > 0) {
            std::printf("%s: label component %.3f ms, bare sqlite3 %.3f ms, ratio %.3f "
                        "(target <= 1.2)\n",
                        pair.name, *ours, *bare, *ours / *bare);
        }
    }
    gBareQueries.clear();
    gLibrary = nullptr;
    return 0;
}
