// Label queries on the shared 100,000-file library: the device list in its search form, the
// file-kind label in both forms and the device environment's patches in the search form, each
// run through its label component (named statement, binds, row reader into FileDataRecord)
// against hand-written SQL of the same result stepped through bare sqlite3 on the same
// connection, reading the same twenty columns. Before timing, both sides must give the same
// rows (file id and direct-match mark, as multisets). Prints the time ratio of each pair
// (target: at most 1.2).

#include "BarePairs.h"
#include "SharedLibraryBenchDatabase.h"

#include <filedb/TFileDatabase.h>

#include <kestrun/velm_library/LibraryLabels.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// The library and its bare statements, while the pairs run.
TSharedLibraryPairs gShared;

// Bits 0x10 and 0x20, passed as ?1 to the bare file-kind queries, whose test "f.file_kind & ?1 <>
// 0" keeps a row with either bit: a kind of 0x10 gives 0x10 & 0x30 = 0x10 and is kept, while a
// kind of 0x40 gives 0 and is dropped.
constexpr std::int32_t KPresetsAndPatches = 0x030;
// The same text goes to the label component and to every MATCH bind on the bare side, so both
// sides search for identical terms.
constexpr char KSearchText[] = "lead";

// clang-format off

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

// Plain form, with no full-text search: live rows (flags bit 1) of a wanted kind that have at
// least one ancestor place of a library kind. EXISTS yields each file at most once, however many
// such places lie above it, and the trailing 1 marks every row as a direct match.
constexpr char KBareFileKind[] =
    "SELECT " BARE_COLUMNS ", 1 FROM files AS f WHERE f.flags & 1 = 1 AND f.file_kind & ?1 <> 0 "
    "AND EXISTS (SELECT 1 FROM ancestors AS a JOIN places AS p ON p.file_id = a.ancestor_id "
    "WHERE a.file_id = f.file_id AND p.folder_kind IN " BARE_LIBRARY_KINDS ")";

// Search form: the same filter reached through a join from the matching search_aggregation rows. A
// join yields one row per qualifying ancestor place, so a file below two library places comes out
// twice; binds are ?1 mask and ?2 text, in that order.
constexpr char KBareFileKindSearch[] =
    "SELECT " BARE_COLUMNS ", 1 FROM search_aggregation AS sa "
    "JOIN files AS f ON f.aggr_id = sa.rowid JOIN ancestors AS a ON a.file_id = f.file_id "
    "JOIN places AS p ON p.file_id = a.ancestor_id "
    "WHERE sa.sys MATCH ?2 AND p.folder_kind IN " BARE_LIBRARY_KINDS " "
    "AND f.flags & 1 = 1 AND f.file_kind & ?1 <> 0";

// Rows whose 'device-name' metadata equals ?1, with kind bit 16, live and below a library place,
// kept when their own aggregation row matches ?2 or when a live file matching ?2 points at them
// through a 'patch-file' value_id, read here as a file id.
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

std::vector<FileDataRecord> OursDevicesSearch() {
    // The 1 and the preset group are the values the bare query binds as ?1 and ?4; the empty
    // braces are the unset filter.
    return gShared.Database().DevicesLabel().KestrunDevicesFiltered(
        TSharedLibraryBenchDatabase::KPresetGroup, 1, KSearchText, {});
}
// In the query, "device_id IS NOT ?2" also keeps rows whose device_id is NULL. found unions direct
// search hits (d = 1) with items whose device appears in a matching preset (d = 0), and GROUP BY
// with MAX(d) folds a file found both ways into one row marked 1.
std::vector<TBareRow> BareDevicesSearch() {
    TBareQuery& query = gShared.Bare(KBareDevicesSearch);
    ::sqlite3_bind_int(query.Get(), 1, 1);
    // Rows with exactly this device id are left out of the items.
    BindText(query.Get(), 2, "device:kestrun:instr:OxDeviceInstrument");
    BindText(query.Get(), 3, KSearchText);
    ::sqlite3_bind_int(query.Get(), 4, TSharedLibraryBenchDatabase::KPresetGroup);
    return query.Files();
}
// The empty search text selects the plain form, matched by KBareFileKind, which has no MATCH.
std::vector<FileDataRecord> OursFileKind() {
    return gShared.Database().ByFileTypeLabel().AllFilesOrFoldersForMask("", KPresetsAndPatches);
}
std::vector<TBareRow> BareFileKind() {
    TBareQuery& query = gShared.Bare(KBareFileKind);
    ::sqlite3_bind_int(query.Get(), 1, KPresetsAndPatches);
    return query.Files();
}
std::vector<FileDataRecord> OursFileKindSearch() {
    return gShared.Database().ByFileTypeLabel().AllFilesOrFoldersForMask(KSearchText,
                                                                         KPresetsAndPatches);
}
std::vector<TBareRow> BareFileKindSearch() {
    TBareQuery& query = gShared.Bare(KBareFileKindSearch);
    ::sqlite3_bind_int(query.Get(), 1, KPresetsAndPatches);
    BindText(query.Get(), 2, KSearchText);
    return query.Files();
}
// The bare side binds "Oxel Instrument" literally, so the rows agree only while
// KOxelInstrumentName() gives that name; otherwise the check before timing fails.
std::vector<FileDataRecord> OursPatchesSearch() {
    return gShared.Database().DeviceEnvironmentLabel().PatchesOrBareDevices(KOxelInstrumentName(),
                                                                            KSearchText, false);
}
std::vector<TBareRow> BarePatchesSearch() {
    TBareQuery& query = gShared.Bare(KBarePatchesSearch);
    BindText(query.Get(), 1, "Oxel Instrument");
    BindText(query.Get(), 2, KSearchText);
    return query.Files();
}

// The rows of both sides are compared as multisets.
const std::vector<TBarePair>& Pairs() {
    // A function-local static, built on the first call. Each entry takes its two query functions
    // as template arguments and gives the pair its name.
    static const std::vector<TBarePair> pairs = {
        MakeBarePair<&OursDevicesSearch, &BareDevicesSearch>("DevicesSearch", TKeyOrder::KAnyOrder),
        MakeBarePair<&OursFileKind, &BareFileKind>("FileKindPlain", TKeyOrder::KAnyOrder),
        MakeBarePair<&OursFileKindSearch, &BareFileKindSearch>("FileKindSearch",
                                                               TKeyOrder::KAnyOrder),
        MakeBarePair<&OursPatchesSearch, &BarePatchesSearch>("PatchesSearch", TKeyOrder::KAnyOrder),
    };
    return pairs;
}

} // namespace

int main(int argc, char** argv) {
    // Pairs is handed over as a function, so the list is built only when the helper first asks for
    // it; "1.2" is the target ratio.
    return RunSharedLibraryPairs(argc, argv, 3, gShared, &Pairs, "1.2");
}
