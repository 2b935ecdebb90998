// The colour, plug-in and drum labels on the shared 100,000-file library, each run through its
// label component (named statements, binds, row readers into FileDataRecord, the merge of the
// colour label) against hand-written SQL of the same result stepped through bare sqlite3 on the
// same connection: the colour label with an unset filter (without and with a search text) and with
// an instrument filter and a search text, the plug-ins label with a search text, and the drum-hit
// virtual folders (their names, and the files of one). The library gets four drum-hit virtual
// folders (group 3) naming its preset category folders. Before timing, both sides must give the
// same rows (file id and direct-match mark in order, or the names). Prints the time ratio of each
// pair (target: at most 1.2).

#include "BarePairs.h"
#include "SharedLibraryBenchDatabase.h"

#include <filedb/TFileDatabase.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The library and its bare statements, while the pairs run.
TSharedLibraryPairs gShared;

constexpr std::int32_t KColourIndex = 2;
constexpr std::int32_t KColourMask = 1 << KColourIndex;
constexpr char KSearchText[] = "lead";
// An instrument target that takes device presets.
constexpr THotSwapFilter KInstrumentFilter{0, 1, 0x20};
constexpr std::int32_t KAllKinds = 0x64B9;
constexpr std::int32_t KPresetKinds = 0x20;

// clang-format off
#define BARE_PLACES_OF(kinds) \
    "SELECT file_id FROM places WHERE folder_kind IN " kinds " " \
    "UNION SELECT q.file_id FROM places AS q JOIN ancestors AS a ON a.file_id = q.file_id " \
    "JOIN places AS p ON p.file_id = a.ancestor_id WHERE p.folder_kind IN " kinds
#define BARE_COLOURED \
    "f.colors & ?2 = ?2 AND (f.file_id IN (SELECT file_id FROM places) " \
    "OR f.place_id IN (SELECT file_id FROM places))"
// 1886156135 'plug', 1684434020 'dfld', 1801745965 'kdv-', 1801742125 'kdg-'.
#define BARE_HITS "hits AS (SELECT rowid AS id FROM search_aggregation WHERE sys MATCH ?1)"
// Device ids of matching visible presets, with the folder they lie in and whether that folder
// holds their own category.
#define BARE_PRESETS \
    "presets AS (SELECT cv.value AS device_id, pr.place_id, pp.name AS folder, " \
    "EXISTS (SELECT 1 FROM metadata AS tm JOIN metadata_values AS tv ON tv.id = tm.value_id " \
    "WHERE tm.file_id = pr.file_id AND tm.key = metadatakeyid('type') AND tv.value = pp.name) " \
    "AS own FROM hits JOIN files AS pr ON pr.aggr_id = hits.id " \
    "JOIN metadata AS cd ON cd.file_id = pr.file_id AND cd.key = metadatakeyid('cont-device-id') " \
    "JOIN metadata_values AS cv ON cv.id = cd.value_id JOIN files AS pp ON pp.file_id = pr.parent_id " \
    "WHERE pr.flags & 1 = 1 AND pr.file_type IN (1801745965, 1801742125)), " \
    "libplaces AS (" BARE_PLACES_OF(BARE_LIBRARY_KINDS) "), " \
    "userplaces AS (" BARE_PLACES_OF("(1, 4, 5, 6, 7)") "), " \
    "matched AS (SELECT device_id FROM presets WHERE (own AND place_id IN (SELECT file_id " \
    "FROM libplaces)) OR place_id IN (SELECT file_id FROM userplaces)), " \
    "ingroup AS (SELECT p.device_id, vf.group_id FROM presets AS p " \
    "JOIN vfolder_patterns AS vp ON vp.name = p.folder " \
    "JOIN vfolders AS vf ON vf.vfolder_id = vp.vfolder_id " \
    "WHERE p.place_id IN (SELECT file_id FROM libplaces))"
#define BARE_SHELLS \
    "lower(f.name) NOT IN ('oxel instrument', 'oxel audio effect', 'oxel midi effect')"
#define BARE_PATCH_REFERENCED \
    "SELECT pf.value_id, 0 FROM hits JOIN files AS pfr ON pfr.aggr_id = hits.id " \
    "JOIN metadata AS pf ON pf.file_id = pfr.file_id " \
    "WHERE pf.key = metadatakeyid('patch-file') AND pfr.flags & 1 = 1"
#define BARE_FOUND_TAIL \
    "SELECT " BARE_COLUMNS ", MAX(found.d) FROM found JOIN files AS f ON f.file_id = found.id " \
    "WHERE " BARE_COLOURED " GROUP BY f.file_id ORDER BY f.file_id"

constexpr char KBareColoursPlain[] =
    "SELECT " BARE_COLUMNS ", 1 FROM files AS f WHERE " BARE_COLOURED
    " AND f.file_kind & ?3 <> 0 AND f.file_type <> 1886156135";

constexpr char KBareColoursSearch[] =
    "WITH " BARE_HITS ", " BARE_PRESETS ", "
    "found(id, d) AS ("
    "SELECT f.file_id, 1 FROM hits JOIN files AS f ON f.aggr_id = hits.id "
    "WHERE f.file_kind & ?3 <> 0 AND f.file_type <> 1886156135 "
    "UNION ALL SELECT a.ancestor_id, 0 FROM hits JOIN files AS fi ON fi.aggr_id = hits.id "
    "JOIN ancestors AS a ON a.file_id = fi.file_id JOIN files AS af ON af.file_id = a.ancestor_id "
    "WHERE fi.file_kind & ?3 <> 0 AND af.file_kind & 512 <> 0 "
    "UNION ALL SELECT f.file_id, 0 FROM files AS f WHERE f.file_type = 1684434020 "
    "AND " BARE_SHELLS " AND f.device_id IN (SELECT device_id FROM matched) "
    "UNION ALL " BARE_PATCH_REFERENCED " "
    "UNION ALL SELECT f.file_id, 0 FROM files AS f WHERE f.file_type = 1684434020 "
    "AND (f.device_type, f.device_id) IN (SELECT CASE group_id WHEN 2 THEN 1 WHEN 5 THEN 2 "
    "ELSE 4 END, device_id FROM ingroup WHERE group_id IN (2, 5, 6))) "
    BARE_FOUND_TAIL;

#define BARE_INSTRUMENT(a) \
    "((" a ".device_type = 1 AND " a ".file_type <> 1886156135) OR " a ".file_kind & ?3 <> 0)"
constexpr char KBareColoursInstrumentSearch[] =
    "WITH " BARE_HITS ", " BARE_PRESETS ", "
    "found(id, d) AS ("
    "SELECT f.file_id, 1 FROM hits JOIN files AS f ON f.aggr_id = hits.id "
    "WHERE " BARE_INSTRUMENT("f") " OR (f.file_kind & 512 <> 0 AND EXISTS (SELECT 1 "
    "FROM ancestors AS a JOIN files AS d ON d.file_id = a.file_id WHERE a.ancestor_id = f.file_id "
    "AND " BARE_INSTRUMENT("d") ")) "
    "UNION ALL SELECT a.ancestor_id, 0 FROM hits JOIN files AS fi ON fi.aggr_id = hits.id "
    "JOIN ancestors AS a ON a.file_id = fi.file_id JOIN files AS af ON af.file_id = a.ancestor_id "
    "WHERE af.file_kind & 512 <> 0 AND (" BARE_INSTRUMENT("fi") " OR EXISTS (SELECT 1 "
    "FROM ancestors AS a2 JOIN files AS d2 ON d2.file_id = a2.file_id "
    "WHERE a2.ancestor_id = fi.file_id AND " BARE_INSTRUMENT("d2") ")) "
    "UNION ALL SELECT f.file_id, 0 FROM files AS f WHERE f.file_type = 1684434020 "
    "AND f.device_type = 1 AND " BARE_SHELLS " AND f.device_id IN (SELECT device_id FROM matched) "
    "UNION ALL SELECT pf.value_id, 0 FROM hits JOIN files AS pfr ON pfr.aggr_id = hits.id "
    "JOIN metadata AS pf ON pf.file_id = pfr.file_id JOIN files AS pt ON pt.file_id = pf.value_id "
    "WHERE pf.key = metadatakeyid('patch-file') AND pfr.flags & 1 = 1 AND pt.device_type = 1 "
    "UNION ALL SELECT f.file_id, 0 FROM files AS f WHERE f.file_type = 1684434020 "
    "AND f.device_type = 1 AND f.device_id IN (SELECT device_id FROM ingroup WHERE group_id = 2)) "
    BARE_FOUND_TAIL;

// The coloured enabled plug-ins with a place and a device path, all or those of a device type
// that match or whose device a matching preset below the library holds.
#define BARE_PLUGINS \
    "SELECT f.file_id, f.name, f.file_type, f.place_id, pl.name, dpv.value, f.device_id, " \
    "f.device_arch, f.colors, f.use_count, fileTypeShortName(f.file_type, 0, f.device_arch) " \
    "FROM files AS f JOIN places AS pl ON pl.file_id = f.place_id " \
    "JOIN metadata AS dpm ON dpm.file_id = f.file_id AND dpm.key = metadatakeyid('device-path') " \
    "JOIN metadata_values AS dpv ON dpv.id = dpm.value_id " \
    "WHERE f.file_type = 1886156135 AND f.flags & 16 = 0"
#define BARE_PLUGIN_SEARCH \
    " AND (f.aggr_id IN (SELECT rowid FROM search_aggregation WHERE sys MATCH ?1) " \
    "OR f.device_id IN (SELECT f2.device_id FROM search_aggregation AS s2 " \
    "JOIN files AS f2 ON f2.aggr_id = s2.rowid WHERE s2.sys MATCH ?1 " \
    "AND f2.file_kind & 16384 <> 0 AND f2.flags & 1 = 1 AND EXISTS (SELECT 1 " \
    "FROM ancestors AS a JOIN places AS p ON p.file_id = a.ancestor_id " \
    "WHERE a.file_id = f2.file_id AND p.folder_kind IN " BARE_LIBRARY_KINDS ")))"
constexpr char KBareColouredPlugins[] = BARE_PLUGINS " AND f.colors & ?2 = ?2";
constexpr char KBareColouredPluginsSearch[] = BARE_PLUGINS " AND f.colors & ?2 = ?2"
    BARE_PLUGIN_SEARCH;
constexpr char KBareColouredPluginsSearchOfType[] = BARE_PLUGINS
    " AND f.colors & ?2 = ?2 AND f.device_type = ?3" BARE_PLUGIN_SEARCH;
constexpr char KBarePluginsSearch[] = BARE_PLUGINS BARE_PLUGIN_SEARCH;

// A visible child f of a visible category folder in a library place: a device of the instrument
// group, an instrument preset or a sound of an audio kind.
#define BARE_DRUM_ENTRY \
    "f.flags & 1 = 1 AND (f.file_kind & 8320 <> 0 " \
    "OR (f.file_type = 1801745965 AND EXISTS (SELECT 1 FROM metadata AS m " \
    "JOIN metadata_values AS v ON v.id = m.value_id WHERE m.file_id = f.file_id " \
    "AND m.key = metadatakeyid('device-type') AND v.value = 'Instrument')) " \
    "OR EXISTS (SELECT 1 FROM metadata AS m JOIN metadata_values AS v ON v.id = m.value_id " \
    "WHERE m.file_id = f.file_id AND m.key = metadatakeyid('device-name') " \
    "AND v.value = 'Instrument Group'))"
constexpr char KBareDrumFolders[] =
    "WITH libplaces AS (" BARE_PLACES_OF(BARE_LIBRARY_KINDS) ") "
    "SELECT DISTINCT vf.name FROM vfolders AS vf WHERE vf.group_id = 3 AND EXISTS (SELECT 1 "
    "FROM vfolder_patterns AS vp JOIN files AS c ON c.name = vp.name "
    "JOIN files AS f ON f.parent_id = c.file_id WHERE vp.vfolder_id = vf.vfolder_id "
    "AND c.flags & 1 = 1 AND c.place_id IN (SELECT file_id FROM libplaces) AND " BARE_DRUM_ENTRY
    ")";
constexpr char KBareDrumFolderFiles[] =
    "SELECT " BARE_COLUMNS ", 1 FROM files AS c JOIN files AS f ON f.parent_id = c.file_id "
    "WHERE c.name IN (SELECT vp.name FROM vfolder_patterns AS vp JOIN vfolders AS vf "
    "ON vf.vfolder_id = vp.vfolder_id WHERE vf.group_id = 3 AND vf.name = ?1) "
    "AND c.flags & 1 = 1 AND c.file_kind & 768 <> 0 "
    "AND (f.file_kind & 8320 <> 0 OR (f.file_type = 1801745965 AND EXISTS (SELECT 1 "
    "FROM metadata AS m JOIN metadata_values AS v ON v.id = m.value_id WHERE m.file_id = f.file_id "
    "AND m.key = metadatakeyid('device-type') AND v.value = 'Instrument')) "
    "OR (f.file_kind & 768 = 0 AND EXISTS (SELECT 1 FROM metadata AS m "
    "JOIN metadata_values AS v ON v.id = m.value_id WHERE m.file_id = f.file_id "
    "AND m.key = metadatakeyid('device-name') AND v.value = 'Instrument Group'))) "
    "AND EXISTS (SELECT 1 FROM ancestors AS a JOIN places AS p ON p.file_id = a.ancestor_id "
    "WHERE a.file_id = f.file_id AND p.folder_kind IN " BARE_LIBRARY_KINDS ")";
// clang-format on

TColorsLabelDbComponent& Colours() {
    return gShared.Database().ColorsLabel();
}

// The colour label, unset filter, no search text: the files, then the plug-ins.
std::vector<TBareRow> BareColoursPlain() {
    std::vector<TBareRow> rows;
    TBareQuery& files = gShared.Bare(KBareColoursPlain);
    ::sqlite3_bind_int(files.Get(), 2, KColourMask);
    ::sqlite3_bind_int(files.Get(), 3, KAllKinds);
    files.Files(rows);
    TBareQuery& plugins = gShared.Bare(KBareColouredPlugins);
    ::sqlite3_bind_int(plugins.Get(), 2, KColourMask);
    plugins.Plugins(rows);
    return rows;
}

std::vector<TBareRow> BareColoursSearch() {
    std::vector<TBareRow> rows;
    TBareQuery& files = gShared.Bare(KBareColoursSearch);
    BindText(files.Get(), 1, KSearchText);
    ::sqlite3_bind_int(files.Get(), 2, KColourMask);
    ::sqlite3_bind_int(files.Get(), 3, KAllKinds);
    files.Files(rows);
    TBareQuery& plugins = gShared.Bare(KBareColouredPluginsSearch);
    BindText(plugins.Get(), 1, KSearchText);
    ::sqlite3_bind_int(plugins.Get(), 2, KColourMask);
    plugins.Plugins(rows);
    return rows;
}

std::vector<TBareRow> BareColoursInstrumentSearch() {
    std::vector<TBareRow> rows;
    TBareQuery& files = gShared.Bare(KBareColoursInstrumentSearch);
    BindText(files.Get(), 1, KSearchText);
    ::sqlite3_bind_int(files.Get(), 2, KColourMask);
    ::sqlite3_bind_int(files.Get(), 3, KPresetKinds);
    files.Files(rows);
    TBareQuery& plugins = gShared.Bare(KBareColouredPluginsSearchOfType);
    BindText(plugins.Get(), 1, KSearchText);
    ::sqlite3_bind_int(plugins.Get(), 2, KColourMask);
    ::sqlite3_bind_int(plugins.Get(), 3, 1);
    plugins.Plugins(rows);
    return rows;
}

std::vector<TBareRow> BarePluginsSearch() {
    std::vector<TBareRow> rows;
    TBareQuery& plugins = gShared.Bare(KBarePluginsSearch);
    BindText(plugins.Get(), 1, KSearchText);
    plugins.Plugins(rows);
    return rows;
}

std::vector<FileDataRecord> OursColoursPlain() {
    return Colours().ColorsLabelQuery(KColourIndex, "", {});
}
std::vector<FileDataRecord> OursColoursSearch() {
    return Colours().ColorsLabelQuery(KColourIndex, KSearchText, {});
}
std::vector<FileDataRecord> OursColoursInstrumentSearch() {
    return Colours().ColorsLabelQuery(KColourIndex, KSearchText, KInstrumentFilter);
}
std::vector<FileDataRecord> OursPluginsSearch() {
    return gShared.Database().PluginsLabel().LoadAllEnabledPlugins(KSearchText, {});
}
std::vector<TString> OursDrumFolders() {
    return gShared.Database().DrumsLabel().FindVirtualFolders("", {});
}
std::vector<std::string> BareDrumFolders() {
    return gShared.Bare(KBareDrumFolders).Names();
}
std::vector<FileDataRecord> OursDrumFolderFiles() {
    return gShared.Database().DrumsLabel().FindFilesInVirtualFolder(TString("Lead Hits"), "", {});
}
std::vector<TBareRow> BareDrumFolderFiles() {
    TBareQuery& query = gShared.Bare(KBareDrumFolderFiles);
    BindText(query.Get(), 1, "Lead Hits");
    return query.Files();
}

// The forms with a search text give their rows in order; the others have no order of their own.
const std::vector<TBarePair>& Pairs() {
    static const std::vector<TBarePair> pairs = {
        MakeBarePair<&OursColoursPlain, &BareColoursPlain>("ColoursPlain", TKeyOrder::KAnyOrder),
        MakeBarePair<&OursColoursSearch, &BareColoursSearch>("ColoursSearch", TKeyOrder::KInOrder),
        MakeBarePair<&OursColoursInstrumentSearch, &BareColoursInstrumentSearch>(
            "ColoursInstrumentSearch", TKeyOrder::KInOrder),
        MakeBarePair<&OursPluginsSearch, &BarePluginsSearch>("PluginsSearch", TKeyOrder::KAnyOrder),
        MakeBarePair<&OursDrumFolders, &BareDrumFolders>("DrumVirtualFolders",
                                                         TKeyOrder::KAnyOrder),
        MakeBarePair<&OursDrumFolderFiles, &BareDrumFolderFiles>("DrumVirtualFolderFiles",
                                                                 TKeyOrder::KAnyOrder),
    };
    return pairs;
}

// Drum-hit virtual folders naming the preset category folders (whose presets are instruments).
void AddDrumHits(TFileDatabase& database) {
    const std::pair<const char*, const char*> folders[] = {{"Lead Hits", "Leads"},
                                                           {"Pad Hits", "Pads"},
                                                           {"Bass Hits", "Basses"},
                                                           {"Key Hits", "Keys"}};
    for (const auto& [name, category] : folders) {
        database.InsertVirtualFolder({TString(name), 3, {TString(category)}});
    }
}

} // namespace

int main(int argc, char** argv) {
    return RunSharedLibraryPairs(argc, argv, 3, gShared, &Pairs, "1.2", &AddDrumHits);
}
