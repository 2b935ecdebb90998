#pragma once
// The statements of the colour labels: the files and folders that carry a colour (:colormask),
// narrowed to what fits a hot-swap target, in plain and search forms; the device folders of a
// device type whose presets in category folders match; and the coloured enabled plug-ins. The
// search forms are grouped statements: a file found by several branches comes out once, as a
// direct match when any branch found it directly.

#include <filedb/LabelSqlBlocks.h>
#include <filedb/PluginsLabelStatements.h>

// clang-format off

// 'plug' as its integer code.
#define KESTRUN_SQL_PLUG_CODE "1886156135"

#define KESTRUN_SQL_COLOURED(a) \
    a ".colors & :colormask = :colormask AND " KESTRUN_SQL_UNDER_A_PLACE(a)
#define KESTRUN_SQL_NOT_PLUGIN(a) a ".file_type <> " KESTRUN_SQL_PLUG_CODE
#define KESTRUN_SQL_DEVICE_MATCH(a) \
    "(" a ".device_type = :devicetype AND " a ".file_type <> " KESTRUN_SQL_PLUG_CODE ")"
#define KESTRUN_SQL_KIND_MATCH(a) a ".file_kind & :filekind <> 0"
#define KESTRUN_SQL_IS_FOLDER(a) a ".file_kind & 0x200 <> 0"

// A descendant `d` of the row `a` (through the ancestor row `an`) for which `condition` holds.
#define KESTRUN_SQL_HAS_DESCENDANT(a, an, d, condition) \
    "EXISTS (SELECT 1 FROM ancestors AS " an " JOIN files AS " d " ON " d ".file_id = " an \
    ".file_id WHERE " an ".ancestor_id = " a ".file_id AND (" condition "))"

// A file whose contained device or device folder is the drum-group device.
#define KESTRUN_SQL_DRUM_GROUP_FILE(a) \
    a ".file_id IN (SELECT dg.file_id FROM metadata AS dg " \
    "JOIN metadata_values AS dgv ON dgv.id = dg.value_id " \
    "WHERE dg.key IN (metadatakeyid('cont-device-id'), metadatakeyid('device-folder')) " \
    "AND dgv.value = 'device:kestrun:instr:DrumGroupDevice')"
#define KESTRUN_SQL_NOT_DRUM_GROUP_FILE(a) "NOT " KESTRUN_SQL_DRUM_GROUP_FILE(a) " AND "

// The search-aggregation rows that match, and the device ids contained in the visible presets
// among them that lie in a place of the library kinds inside a folder of their own category,
// or in a place of the user kinds.
#define KESTRUN_SQL_HITS \
    "hits AS (SELECT rowid AS id FROM search_aggregation WHERE sys MATCH :pattern )"
#define KESTRUN_SQL_PRESET_DEVICES_FROM \
    "SELECT cv.value AS device_id FROM hits JOIN files AS pr ON pr.aggr_id = hits.id " \
    "JOIN metadata AS cd ON cd.file_id = pr.file_id " \
    "JOIN metadata_values AS cv ON cv.id = cd.value_id " \
    "JOIN files AS pp ON pp.file_id = pr.parent_id " \
    "WHERE cd.key = metadatakeyid('cont-device-id') AND " KESTRUN_SQL_VISIBLE("pr") " " \
    "AND pr.file_type IN (:kdvfileid, :kdgfileid) "
#define KESTRUN_SQL_PRESET_DEVICES \
    "presetdevices AS (" KESTRUN_SQL_PRESET_DEVICES_FROM \
    "AND ((" KESTRUN_SQL_IN_PLACES_OF_KINDS("pr", KESTRUN_SQL_LIBRARY_KINDS) " " \
    "AND pp.name IN (" KESTRUN_SQL_METADATA_VALUES("pr", "type") ")) " \
    "OR " KESTRUN_SQL_IN_PLACES_OF_KINDS("pr", KESTRUN_SQL_USER_KINDS) "))"

// A device folder other than the device environment's shells, whose device a matching preset
// contains; `extra` narrows it.
#define KESTRUN_SQL_PRESET_MATCHED_DEVICE_FOLDER(extra) \
    "f.file_type = :devfolderid AND lower(f.name) NOT IN (lower('Oxel Instrument'), " \
    "lower('Oxel Audio Effect'), lower('Oxel MIDI Effect'))" extra " " \
    "AND f.device_id IN (SELECT device_id FROM presetdevices)"

// A visible preset that matches refers to f as its patch.
#define KESTRUN_SQL_PATCH_REFERENCED \
    "f.file_id IN (SELECT pf.value_id FROM hits JOIN files AS pfr ON pfr.aggr_id = hits.id " \
    "JOIN metadata AS pf ON pf.file_id = pfr.file_id " \
    "WHERE pf.key = metadatakeyid('patch-file') AND " KESTRUN_SQL_VISIBLE("pfr") ")"

// The ancestors of the matching rows fi for which `condition` holds.
#define KESTRUN_SQL_ANCESTORS_OF_HITS(condition) \
    "f.file_id IN (SELECT da.ancestor_id FROM hits JOIN files AS fi ON fi.aggr_id = hits.id " \
    "JOIN ancestors AS da ON da.file_id = fi.file_id WHERE " condition ")"

#define KESTRUN_SQL_BRANCH_FROM_HITS(direct) \
    KESTRUN_SQL_BRANCH_SELECT_LIST(direct) " FROM hits JOIN files AS f ON f.aggr_id = hits.id " \
    "WHERE " KESTRUN_SQL_COLOURED("f")
#define KESTRUN_SQL_BRANCH_FROM_FILES(direct) \
    KESTRUN_SQL_BRANCH_SELECT_LIST(direct) " FROM files AS f WHERE " KESTRUN_SQL_COLOURED("f")

// The twenty columns of the standard file row of f with a constant direct-match mark.
#define KESTRUN_SQL_COLOUR_FILE_ROWS(direct) \
    "SELECT f.name, f.file_id, f.mod_date, f.file_size, f.file_type, f.subtype, " \
    "f.use_count, f.place_id, (SELECT px.name FROM places AS px WHERE px.file_id = " \
    "f.place_id) AS placeName, f.colors, f.device_type, f.device_id, f.device_arch, " \
    "f.edit_source, f.edit_date, f.flags, f.fe_version, 0 AS distance, " \
    "fileTypeShortName(f.file_type, f.subtype, f.device_arch), " direct " AS direct_match " \
    "FROM files AS f WHERE " KESTRUN_SQL_COLOURED("f")

// The device or kind match of x, or (for a folder when `folderonly`) of a descendant of x that
// `notdrum` lets through.
#define KESTRUN_SQL_INSTRUMENT_MATCH(x) \
    "(" KESTRUN_SQL_DEVICE_MATCH(x) " OR " KESTRUN_SQL_KIND_MATCH(x) ")"

// The instrument and chain forms with search: `nd` is KESTRUN_SQL_NOT_DRUM_GROUP_FILE for the
// chain form (applied to the row, its descendants and theirs) and empty otherwise.
#define KESTRUN_SQL_INSTRUMENT_FILTERED(ndf, ndfi, ndfi2) \
    "WITH " KESTRUN_SQL_HITS ", " KESTRUN_SQL_PRESET_DEVICES " " KESTRUN_SQL_GROUPED_BEGIN \
    KESTRUN_SQL_BRANCH_FROM_HITS("1") " AND " ndf "(" KESTRUN_SQL_INSTRUMENT_MATCH("f") " " \
    "OR (" KESTRUN_SQL_IS_FOLDER("f") " AND " KESTRUN_SQL_HAS_DESCENDANT("f", "da", "fi", \
        ndfi KESTRUN_SQL_INSTRUMENT_MATCH("fi")) ")) " \
    "UNION " KESTRUN_SQL_BRANCH_FROM_FILES("0") " AND " ndf KESTRUN_SQL_IS_FOLDER("f") " " \
    "AND " KESTRUN_SQL_ANCESTORS_OF_HITS(ndfi "(" KESTRUN_SQL_INSTRUMENT_MATCH("fi") " OR " \
        KESTRUN_SQL_HAS_DESCENDANT("fi", "da2", "fi2", ndfi2 KESTRUN_SQL_INSTRUMENT_MATCH("fi2")) \
        ")") " " \
    "UNION " KESTRUN_SQL_BRANCH_FROM_FILES("0") " AND " ndf \
    KESTRUN_SQL_PRESET_MATCHED_DEVICE_FOLDER(" AND f.device_type = :devicetype") " " \
    "UNION " KESTRUN_SQL_BRANCH_FROM_FILES("0") " AND " ndf "f.device_type = :devicetype " \
    "AND " KESTRUN_SQL_PATCH_REFERENCED \
    KESTRUN_SQL_GROUPED_END

// The coloured enabled plug-ins.
#define KESTRUN_SQL_COLOURED_PLUGIN_ROWS \
    KESTRUN_SQL_ENABLED_PLUGIN_ROWS " AND f.colors & :colormask = :colormask"

inline constexpr char KAllFilesOrFoldersForColorsAndMaskQuery[] =
    KESTRUN_SQL_COLOUR_FILE_ROWS("1") " AND " KESTRUN_SQL_KIND_MATCH("f")
    " AND " KESTRUN_SQL_NOT_PLUGIN("f");
inline constexpr char KAllFilesOrFoldersForColorsAndMask_FilteredQuery[] =
    "WITH " KESTRUN_SQL_HITS ", " KESTRUN_SQL_PRESET_DEVICES " " KESTRUN_SQL_GROUPED_BEGIN
    KESTRUN_SQL_BRANCH_FROM_HITS("1") " AND " KESTRUN_SQL_KIND_MATCH("f")
    " AND " KESTRUN_SQL_NOT_PLUGIN("f") " "
    "UNION " KESTRUN_SQL_BRANCH_FROM_FILES("0") " AND " KESTRUN_SQL_IS_FOLDER("f") " "
    "AND " KESTRUN_SQL_ANCESTORS_OF_HITS(KESTRUN_SQL_KIND_MATCH("fi")) " "
    "UNION " KESTRUN_SQL_BRANCH_FROM_FILES("0") " AND " KESTRUN_SQL_PRESET_MATCHED_DEVICE_FOLDER("") " "
    "UNION " KESTRUN_SQL_BRANCH_FROM_FILES("0") " AND " KESTRUN_SQL_PATCH_REFERENCED
    KESTRUN_SQL_GROUPED_END;
inline constexpr char KDevicesOfTypeWithMatchingPresetsInVirtualFolders[] =
    "WITH " KESTRUN_SQL_HITS ", vfpresetdevices AS (" KESTRUN_SQL_PRESET_DEVICES_FROM
    "AND " KESTRUN_SQL_IN_PLACES_OF_KINDS("pr", KESTRUN_SQL_LIBRARY_KINDS) " "
    "AND " KESTRUN_SQL_VFOLDER_MATCH("pp", ":groupid") ") "
    KESTRUN_SQL_COLOUR_FILE_ROWS("0") " AND f.file_type = :devfolderid "
    "AND f.device_type = :devicetype "
    "AND f.device_id IN (SELECT device_id FROM vfpresetdevices)";
inline constexpr char KHotSwapByFileTypeColorsQuery[] =
    KESTRUN_SQL_COLOUR_FILE_ROWS("1") " AND (" KESTRUN_SQL_KIND_MATCH("f") " OR "
    KESTRUN_SQL_HAS_DESCENDANT("f", "da", "fi", KESTRUN_SQL_KIND_MATCH("fi")) ")";
inline constexpr char KHotSwapByFileTypeColors_FilteredQuery[] =
    "WITH " KESTRUN_SQL_HITS " " KESTRUN_SQL_GROUPED_BEGIN
    KESTRUN_SQL_BRANCH_FROM_HITS("1") " AND (" KESTRUN_SQL_KIND_MATCH("f") " OR "
    KESTRUN_SQL_HAS_DESCENDANT("f", "da", "fi", KESTRUN_SQL_KIND_MATCH("fi")) ") "
    "UNION " KESTRUN_SQL_BRANCH_FROM_FILES("0") " AND "
    KESTRUN_SQL_ANCESTORS_OF_HITS(KESTRUN_SQL_KIND_MATCH("fi") " OR "
        KESTRUN_SQL_HAS_DESCENDANT("fi", "da2", "fi2", KESTRUN_SQL_KIND_MATCH("fi2")))
    KESTRUN_SQL_GROUPED_END;
inline constexpr char KHotSwapDevicesColorsQuery[] =
    KESTRUN_SQL_COLOUR_FILE_ROWS("1") " AND (" KESTRUN_SQL_DEVICE_MATCH("f") " OR "
    KESTRUN_SQL_HAS_DESCENDANT("f", "da", "fi", KESTRUN_SQL_DEVICE_MATCH("fi")) ")";
inline constexpr char KHotSwapDevicesColors_FilteredQuery[] =
    "WITH " KESTRUN_SQL_HITS ", " KESTRUN_SQL_PRESET_DEVICES " " KESTRUN_SQL_GROUPED_BEGIN
    KESTRUN_SQL_BRANCH_FROM_HITS("1") " AND (" KESTRUN_SQL_DEVICE_MATCH("f") " OR ("
    KESTRUN_SQL_IS_FOLDER("f") " AND "
    KESTRUN_SQL_HAS_DESCENDANT("f", "da", "fi", KESTRUN_SQL_DEVICE_MATCH("fi")) ")) "
    "UNION " KESTRUN_SQL_BRANCH_FROM_FILES("0") " AND " KESTRUN_SQL_IS_FOLDER("f") " AND "
    KESTRUN_SQL_ANCESTORS_OF_HITS(KESTRUN_SQL_DEVICE_MATCH("fi") " OR "
        KESTRUN_SQL_HAS_DESCENDANT("fi", "da2", "fi2", KESTRUN_SQL_DEVICE_MATCH("fi2"))) " "
    "UNION " KESTRUN_SQL_BRANCH_FROM_FILES("0") " AND "
    KESTRUN_SQL_PRESET_MATCHED_DEVICE_FOLDER(" AND f.device_type = :devicetype") " "
    "UNION " KESTRUN_SQL_BRANCH_FROM_FILES("0") " AND f.device_type = :devicetype "
    "AND " KESTRUN_SQL_PATCH_REFERENCED
    KESTRUN_SQL_GROUPED_END;
inline constexpr char KHotSwapDevicesInInstrumentChainColorsQuery[] =
    KESTRUN_SQL_COLOUR_FILE_ROWS("1") " AND " KESTRUN_SQL_NOT_DRUM_GROUP_FILE("f")
    "(" KESTRUN_SQL_INSTRUMENT_MATCH("f") " OR " KESTRUN_SQL_HAS_DESCENDANT("f", "da", "fi",
        KESTRUN_SQL_NOT_DRUM_GROUP_FILE("fi") KESTRUN_SQL_INSTRUMENT_MATCH("fi")) ")";
inline constexpr char KHotSwapDevicesInInstrumentChainColors_FilteredQuery[] =
    KESTRUN_SQL_INSTRUMENT_FILTERED(KESTRUN_SQL_NOT_DRUM_GROUP_FILE("f"),
                                    KESTRUN_SQL_NOT_DRUM_GROUP_FILE("fi"),
                                    KESTRUN_SQL_NOT_DRUM_GROUP_FILE("fi2"));
inline constexpr char KHotSwapDevicesInInstrumentColors_FilteredQuery[] =
    KESTRUN_SQL_INSTRUMENT_FILTERED("", "", "");
inline constexpr char KHotSwapDevicesInInstrumentQuery[] =
    KESTRUN_SQL_COLOUR_FILE_ROWS("1") " AND (" KESTRUN_SQL_INSTRUMENT_MATCH("f") " OR "
    KESTRUN_SQL_HAS_DESCENDANT("f", "da", "fi", KESTRUN_SQL_INSTRUMENT_MATCH("fi")) ")";
inline constexpr char KLoadEnabledColorsPluginsQuery[] = KESTRUN_SQL_COLOURED_PLUGIN_ROWS;
inline constexpr char KLoadEnabledColorsPlugins_FilterSearchQuery[] =
    KESTRUN_SQL_PLUGIN_ROWS_SEARCH(KESTRUN_SQL_COLOURED_PLUGIN_ROWS);
inline constexpr char KLoadEnabledColorsPlugins_HotswapQuery[] =
    KESTRUN_SQL_COLOURED_PLUGIN_ROWS " AND f.device_type = :devicetype";
inline constexpr char KLoadEnabledColorsPlugins_SearchHotswapQuery[] =
    KESTRUN_SQL_PLUGIN_ROWS_SEARCH(KESTRUN_SQL_COLOURED_PLUGIN_ROWS
                                   " AND f.device_type = :devicetype");

// clang-format on
