#pragma once
// The statements of the plug-ins label: the enabled plug-ins (all, those of a device type, those
// that match a search text themselves or through a preset), the presets of one plug-in, the ids of
// every plug-in entry, and what the synchronisation of the stored entries with the installed
// plug-ins reads and writes. Also the pieces of the plug-in rows that the colour label shares.

#include <filedb/LabelSqlBlocks.h>

// clang-format off

// The eleven columns of a plug-in row of the enabled 'plug' files f that have a place row and a
// 'device-path' value.
#define KESTRUN_SQL_ENABLED_PLUGIN_ROWS \
    "SELECT f.file_id, f.name, f.file_type, f.place_id, pl.name, dpv.value, f.device_id, " \
    "f.device_arch, f.colors, f.use_count, fileTypeShortName(f.file_type, 0, f.device_arch) " \
    "FROM files AS f JOIN places AS pl ON pl.file_id = f.place_id " \
    "JOIN metadata AS dpm ON dpm.file_id = f.file_id AND dpm.key = metadatakeyid('device-path') " \
    "JOIN metadata_values AS dpv ON dpv.id = dpm.value_id " \
    "WHERE f.file_type = str2fourcc('plug') AND f.flags & 16 = 0"

// The device ids of the visible presets of :presetfilekind below the library that match.
#define KESTRUN_SQL_MATCHING_PRESET_DEVICE_IDS \
    "SELECT f2.device_id FROM search_aggregation AS psa " \
    "JOIN files AS f2 ON f2.aggr_id = psa.rowid " \
    "WHERE psa.sys MATCH :pattern AND f2.file_kind & :presetfilekind <> 0 " \
    "AND " KESTRUN_SQL_VISIBLE("f2") " AND " KESTRUN_SQL_BELOW_LIBRARY_EXISTS("f2")

// The rows `rows` that match, and those whose device a matching preset holds.
#define KESTRUN_SQL_PLUGIN_ROWS_SEARCH(rows) \
    rows " AND " KESTRUN_SQL_SEARCH_MATCH("f") " " \
    "UNION " rows " AND f.device_id IN (" KESTRUN_SQL_MATCHING_PRESET_DEVICE_IDS ")"

#define KESTRUN_SQL_PLUGIN_DEVICE_TYPE_TEXT \
    " AND :devicetype IN (" KESTRUN_SQL_METADATA_VALUES("f", "device-type") ")"

#define KESTRUN_SQL_PLUGIN_PRESETS \
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE f.device_id = :deviceid " \
    "AND f.file_kind & :presetfilekind <> 0 AND " KESTRUN_SQL_VISIBLE("f") " " \
    "AND " KESTRUN_SQL_BELOW_LIBRARY_EXISTS("f")

inline constexpr char KLoadAllEnabledPluginsQuery[] = KESTRUN_SQL_ENABLED_PLUGIN_ROWS;
inline constexpr char KLoadAllEnabledPlugins_FilterSearchQuery[] =
    KESTRUN_SQL_PLUGIN_ROWS_SEARCH(KESTRUN_SQL_ENABLED_PLUGIN_ROWS);
inline constexpr char KLoadAllEnabledPlugins_HotswapQuery[] =
    KESTRUN_SQL_ENABLED_PLUGIN_ROWS KESTRUN_SQL_PLUGIN_DEVICE_TYPE_TEXT;
inline constexpr char KLoadAllEnabledPlugins_SearchHotswapQuery[] =
    KESTRUN_SQL_PLUGIN_ROWS_SEARCH(KESTRUN_SQL_ENABLED_PLUGIN_ROWS
                                   KESTRUN_SQL_PLUGIN_DEVICE_TYPE_TEXT);
// Every 'plug' file with a 'device-path' value (1886156135 is 'plug'): file id, name, flags,
// device path, device id and scanner version.
inline constexpr char KLoadAllPluginsQuery[] =
    "SELECT f.file_id, f.name, f.flags, devpaths.value, f.device_id, f.scanner_version   "
    "FROM files f,        (SELECT md.file_id as file_id, mv.value AS value           "
    "FROM metadata md, metadata_values mv          WHERE md.value_id = mv.id            "
    "AND md.key = metadatakeyid('device-path')) AS devpaths  WHERE f.file_type = 1886156135    "
    "AND devpaths.file_id = f.file_id ";
inline constexpr char KLoadPluginsStmt[] =
    "SELECT file_id   FROM files  WHERE file_type = str2fourcc('plug')";
inline constexpr char KPluginPresetsQuery[] = KESTRUN_SQL_PLUGIN_PRESETS;
// A plug-in that matches shows all its presets.
inline constexpr char KPluginPresetsWithSearchQuery[] =
    KESTRUN_SQL_PLUGIN_PRESETS " AND " KESTRUN_SQL_SEARCH_MATCH("f") " "
    "UNION " KESTRUN_SQL_PLUGIN_PRESETS " AND EXISTS (SELECT 1 FROM files AS f2 "
    "WHERE f2.file_type = str2fourcc('plug') AND f2.device_id = :deviceid "
    "AND " KESTRUN_SQL_SEARCH_MATCH("f2") ")";
inline constexpr char KSetDisabledPluginStmt[] =
    "UPDATE files    SET flags = flags | 16,        place_id = 0  WHERE file_id = :fileid";
inline constexpr char KUnsetDisabledPluginStmt[] =
    "UPDATE files    SET flags = flags & ~16,        place_id = :placeid  WHERE file_id = :fileid";

// clang-format on
