#pragma once
// The statements of the devices label: the built-in device folders of a device type (plain, and
// in the search form with the folders found through matching presets), the category folders and
// the presets of a device, the user's other presets of a device, the device id of a device folder
// and the coloured folders of the core library's devices. Conditions on device ids are NULL-safe,
// so a device folder without a device id stays listed.

#include <filedb/LabelFileColumns.h>
#include <filedb/LabelSqlBlocks.h>

// clang-format off

// The device set `items`: visible device folders of :devicetype whose own place (not a place
// above it) has a core kind, without the excluded device; `extra` narrows it further.
#define KESTRUN_SQL_DEVICE_ITEMS(extra) \
    "items AS (SELECT f.file_id, f.aggr_id, f.device_id FROM files AS f " \
    "WHERE f.file_type = str2fourcc('dfld') " \
    "AND f.place_id IN (SELECT pc.file_id FROM places AS pc " \
    "WHERE pc.folder_kind IN " KESTRUN_SQL_CORE_KINDS ") " \
    "AND " KESTRUN_SQL_VISIBLE("f") " AND f.device_type = :devicetype " \
    "AND f.device_id IS NOT :excluded_deviceid" extra ")"

// The root keyword folders named :root_keyword, the files listed under them, and the keyword
// folders that the files of the set `set` are assigned to.
#define KESTRUN_SQL_ROOT_KEYWORDS \
    "rootkeys AS (SELECT r.file_id FROM files AS r JOIN files AS rp ON rp.file_id = r.parent_id " \
    "WHERE r.name = :root_keyword AND rp.name = '<keywords>'), " \
    "listed AS (SELECT k.file_id FROM keywords AS k " \
    "JOIN ancestors AS ka ON ka.file_id = k.keyw_id " \
    "WHERE ka.ancestor_id IN (SELECT file_id FROM rootkeys))"
#define KESTRUN_SQL_KEYWORDS_OF(name, set) \
    name " AS (SELECT k.keyw_id FROM keywords AS k WHERE k.file_id IN (" set "))"

#define KESTRUN_SQL_NOT_KEYWORD_LISTED \
    "(:keywords_enabled = 0 OR f.file_id NOT IN (SELECT file_id FROM listed))"

// f is a child of a root keyword folder that is one of the keyword folders `keys` or an
// ancestor of one.
#define KESTRUN_SQL_ROOT_KEYWORD_CHILD_OF(keys) \
    ":keywords_enabled <> 0 AND f.parent_id IN (SELECT file_id FROM rootkeys) " \
    "AND (f.file_id IN (SELECT keyw_id FROM " keys ") " \
    "OR f.file_id IN (SELECT ka.ancestor_id FROM ancestors AS ka " \
    "WHERE ka.file_id IN (SELECT keyw_id FROM " keys ")))"

// The device list, plain form.
#define KESTRUN_SQL_DEVICES(extra) \
    "WITH " KESTRUN_SQL_DEVICE_ITEMS(extra) ", " KESTRUN_SQL_ROOT_KEYWORDS ", " \
    KESTRUN_SQL_KEYWORDS_OF("itemkeys", "SELECT file_id FROM items") " " \
    KESTRUN_FILE_SELECT_LIST " FROM files AS f " \
    "WHERE f.file_id IN (SELECT file_id FROM items) AND " KESTRUN_SQL_NOT_KEYWORD_LISTED " " \
    "UNION " KESTRUN_FILE_SELECT_LIST " FROM files AS f " \
    "WHERE " KESTRUN_SQL_ROOT_KEYWORD_CHILD_OF("itemkeys")

// The device ids contained in visible presets that match the search text and lie in a category
// folder of the group or of their own category in the library, or anywhere in the user's places.
#define KESTRUN_SQL_MATCHED_PRESET_DEVICES \
    "presetdevices AS (SELECT cv.value AS device_id FROM search_aggregation AS sa " \
    "JOIN files AS pr ON pr.aggr_id = sa.rowid " \
    "JOIN metadata AS cd ON cd.file_id = pr.file_id " \
    "JOIN metadata_values AS cv ON cv.id = cd.value_id " \
    "JOIN files AS pp ON pp.file_id = pr.parent_id " \
    "WHERE sa.sys MATCH :pattern AND cd.key = metadatakeyid('cont-device-id') " \
    "AND " KESTRUN_SQL_VISIBLE("pr") " " \
    "AND pr.file_type IN (str2fourcc('kdv-'), str2fourcc('kdg-')) " \
    "AND ((" KESTRUN_SQL_IN_PLACES_OF_KINDS("pr", KESTRUN_SQL_LIBRARY_KINDS) " " \
    "AND (" KESTRUN_SQL_VFOLDER_MATCH("pp", ":groupid") " " \
    "OR pp.name IN (" KESTRUN_SQL_METADATA_VALUES("pr", "type") "))) " \
    "OR " KESTRUN_SQL_IN_PLACES_OF_KINDS("pr", KESTRUN_SQL_USER_KINDS) "))"

// The device list, search form: the device folders that match (1), those found through a
// matching preset (0), and the root keyword children above them.
#define KESTRUN_SQL_DEVICES_FILTERED(extra) \
    "WITH " KESTRUN_SQL_DEVICE_ITEMS(extra) ", " \
    "direct AS (SELECT file_id FROM items WHERE aggr_id IN (SELECT ROWID " \
    "FROM search_aggregation WHERE sys MATCH :pattern )), " \
    KESTRUN_SQL_MATCHED_PRESET_DEVICES ", " \
    "presetmatched AS (SELECT file_id FROM items " \
    "WHERE device_id IN (SELECT device_id FROM presetdevices)), " \
    KESTRUN_SQL_ROOT_KEYWORDS ", " \
    KESTRUN_SQL_KEYWORDS_OF("itemkeys", "SELECT file_id FROM items") ", " \
    KESTRUN_SQL_KEYWORDS_OF("foundkeys", \
        "SELECT file_id FROM direct UNION SELECT file_id FROM presetmatched") " " \
    KESTRUN_SQL_GROUPED_BEGIN \
    KESTRUN_SQL_BRANCH_SELECT_LIST("1") " FROM files AS f " \
    "WHERE f.file_id IN (SELECT file_id FROM direct) AND " KESTRUN_SQL_NOT_KEYWORD_LISTED " " \
    "UNION " KESTRUN_SQL_BRANCH_SELECT_LIST("0") " FROM files AS f " \
    "WHERE f.file_id IN (SELECT file_id FROM presetmatched) " \
    "AND " KESTRUN_SQL_NOT_KEYWORD_LISTED " " \
    "UNION " KESTRUN_SQL_BRANCH_SELECT_LIST("1") " FROM files AS f " \
    "WHERE " KESTRUN_SQL_ROOT_KEYWORD_CHILD_OF("itemkeys") \
    " AND " KESTRUN_SQL_SEARCH_MATCH("f") " " \
    "UNION " KESTRUN_SQL_BRANCH_SELECT_LIST("0") " FROM files AS f " \
    "WHERE " KESTRUN_SQL_ROOT_KEYWORD_CHILD_OF("foundkeys") " " \
    "UNION " KESTRUN_SQL_BRANCH_SELECT_LIST("0") " FROM files AS f " \
    "WHERE :keywords_enabled <> 0 AND f.parent_id IN (SELECT file_id FROM rootkeys) " \
    "AND EXISTS (SELECT 1 FROM ancestors AS xa JOIN files AS x ON x.file_id = xa.file_id " \
    "WHERE xa.ancestor_id = f.file_id " \
    "AND (x.file_id IN (SELECT keyw_id FROM itemkeys) " \
    "OR x.file_id IN (SELECT ia.ancestor_id FROM ancestors AS ia " \
    "WHERE ia.file_id IN (SELECT keyw_id FROM itemkeys))) " \
    "AND " KESTRUN_SQL_SEARCH_MATCH("x") ")" \
    KESTRUN_SQL_GROUPED_END

#define KESTRUN_SQL_NOT_THUMPKIT " AND f.name <> 'Thumpkit'"

// f contains the device :deviceid.
#define KESTRUN_SQL_CONTAINS_DEVICE(a) \
    a ".file_id IN (SELECT cd.file_id FROM metadata AS cd " \
    "JOIN metadata_values AS cv ON cv.id = cd.value_id " \
    "WHERE cd.key = metadatakeyid('cont-device-id') AND cv.value = :deviceid)"

// The presets (type 'kdv-' or 'kdg-', visible or not) of the device :deviceid in a user place or
// below one, once per user place above their folder, outside the category folders of the group,
// outside the folder named :devicename and not below a 'Defaults' folder of a place of kind 1
// or 4.
#define KESTRUN_SQL_OTHER_PRESETS_FROM \
    " FROM files AS f JOIN files AS p ON p.file_id = f.parent_id " \
    "LEFT JOIN ancestors AS upa ON upa.file_id = p.file_id " \
    "AND upa.ancestor_id IN (SELECT up.file_id FROM places AS up " \
    "WHERE up.folder_kind IN " KESTRUN_SQL_USER_KINDS ") " \
    "WHERE f.file_type IN (str2fourcc('kdv-'), str2fourcc('kdg-')) " \
    "AND (p.file_id IN (SELECT up.file_id FROM places AS up " \
    "WHERE up.folder_kind IN " KESTRUN_SQL_USER_KINDS ") OR upa.ancestor_id IS NOT NULL) " \
    "AND " KESTRUN_SQL_CONTAINS_DEVICE("f") " " \
    "AND p.name NOT IN (SELECT vp.name FROM vfolder_patterns AS vp " \
    "JOIN vfolders AS vf ON vf.vfolder_id = vp.vfolder_id WHERE vf.group_id = :groupid) " \
    "AND p.name <> :devicename " \
    "AND NOT EXISTS (SELECT 1 FROM ancestors AS da JOIN files AS d ON d.file_id = da.ancestor_id " \
    "JOIN places AS dp ON dp.file_id = d.parent_id " \
    "WHERE da.file_id = f.file_id AND d.name = 'Defaults' AND dp.folder_kind IN (1, 4))"

// The folder p is a place of the library kinds or lies below one.
#define KESTRUN_SQL_AT_OR_BELOW_LIBRARY(a) \
    "(" a ".file_id IN (SELECT lp.file_id FROM places AS lp " \
    "WHERE lp.folder_kind IN " KESTRUN_SQL_LIBRARY_KINDS ") " \
    "OR EXISTS (SELECT 1 FROM ancestors AS la JOIN places AS lq ON lq.file_id = la.ancestor_id " \
    "WHERE la.file_id = " a ".file_id AND lq.folder_kind IN " KESTRUN_SQL_LIBRARY_KINDS "))"

// Visible presets of the device :deviceid in a folder p of the library; `folder` names p.
#define KESTRUN_SQL_DEVICE_PRESETS(folder) \
    "SELECT DISTINCT" KESTRUN_SQL_FILE_COLUMNS " FROM files AS f " \
    "JOIN files AS p ON p.file_id = f.parent_id " \
    "WHERE " KESTRUN_SQL_VISIBLE("f") " AND f.file_kind & 32 <> 0 " \
    "AND " KESTRUN_SQL_CONTAINS_DEVICE("f") " AND " folder " " \
    "AND " KESTRUN_SQL_AT_OR_BELOW_LIBRARY("p")

#define KESTRUN_SQL_PRESET_FOLDERS \
    "SELECT DISTINCT vf.name FROM vfolders AS vf " \
    "JOIN vfolder_patterns AS vp ON vp.vfolder_id = vf.vfolder_id " \
    "JOIN files AS p ON p.name = vp.name JOIN files AS f ON f.parent_id = p.file_id " \
    "WHERE vf.group_id = :groupid AND " KESTRUN_SQL_AT_OR_BELOW_LIBRARY("p") " " \
    "AND " KESTRUN_SQL_VISIBLE("f") " AND f.file_kind & 32 <> 0 " \
    "AND " KESTRUN_SQL_CONTAINS_DEVICE("f")

inline constexpr char KKestrunDevicesFilteredQuery[] = KESTRUN_SQL_DEVICES_FILTERED("");
inline constexpr char KKestrunDevicesFilteredQueryForDrumPads[] =
    KESTRUN_SQL_DEVICES_FILTERED(KESTRUN_SQL_NOT_THUMPKIT);
inline constexpr char KKestrunDevicesQuery[] = KESTRUN_SQL_DEVICES("");
inline constexpr char KKestrunDevicesQueryForDrumPads[] =
    KESTRUN_SQL_DEVICES(KESTRUN_SQL_NOT_THUMPKIT);
inline constexpr char KDeviceIdForDeviceFolderQuery[] =
    "SELECT device_id FROM files WHERE file_id = :folderid";
inline constexpr char KOtherPresetsFolderForKestrunDeviceFolderFilteredQuery[] =
    "SELECT COUNT(*)" KESTRUN_SQL_OTHER_PRESETS_FROM " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KOtherPresetsFolderForKestrunDeviceFolderQuery[] =
    "SELECT COUNT(*)" KESTRUN_SQL_OTHER_PRESETS_FROM;
inline constexpr char KOtherUserPresetsForKestrunDeviceFolderFilteredQuery[] =
    "SELECT DISTINCT" KESTRUN_SQL_FILE_COLUMNS KESTRUN_SQL_OTHER_PRESETS_FROM
    " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KOtherUserPresetsForKestrunDeviceFolderQuery[] =
    "SELECT DISTINCT" KESTRUN_SQL_FILE_COLUMNS KESTRUN_SQL_OTHER_PRESETS_FROM;
inline constexpr char KPresetFoldersForKestrunDeviceFilteredQuery[] =
    KESTRUN_SQL_PRESET_FOLDERS " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KPresetFoldersForKestrunDeviceQuery[] = KESTRUN_SQL_PRESET_FOLDERS;
inline constexpr char KPresetsForKestrunDeviceFilteredQuery[] =
    KESTRUN_SQL_DEVICE_PRESETS(KESTRUN_SQL_NAMED_VFOLDER_MATCH("p", ":groupid", ":vfoldername"))
    " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KPresetsForKestrunDeviceFolderFilteredQuery[] =
    KESTRUN_SQL_DEVICE_PRESETS("p.name = :devicename") " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KPresetsForKestrunDeviceFolderQuery[] =
    KESTRUN_SQL_DEVICE_PRESETS("p.name = :devicename");
inline constexpr char KPresetsForKestrunDeviceQuery[] =
    KESTRUN_SQL_DEVICE_PRESETS(KESTRUN_SQL_NAMED_VFOLDER_MATCH("p", ":groupid", ":vfoldername"));
// Folders below a place of the core library's pack that carry a colour and stand for a device
// whose device folder lies in a place of kind 8: the folder, its colours, the device folder.
inline constexpr char KBuiltinDevicesWithColoredFoldersQuery[] =
    "WITH packroots AS (SELECT r.file_id FROM files AS r "
    "JOIN places AS rp ON rp.file_id = r.file_id "
    "JOIN metadata AS rm ON rm.file_id = r.file_id "
    "JOIN metadata_values AS rv ON rv.id = rm.value_id "
    "WHERE rm.key = str2fourcc('PaId') AND rv.value = :corelibid) "
    "SELECT f_folder.file_id, f_folder.colors, f_device.file_id FROM files AS f_folder "
    "JOIN metadata AS fm ON fm.file_id = f_folder.file_id "
    "JOIN metadata_values AS fv ON fv.id = fm.value_id "
    "JOIN files AS f_device ON f_device.device_id = fv.value "
    "JOIN places AS dp ON dp.file_id = f_device.place_id "
    "WHERE fm.key = str2fourcc('FoDE') AND f_folder.colors <> 1 "
    "AND f_device.file_type = str2fourcc('dfld') AND dp.folder_kind = 8 "
    "AND f_folder.file_id IN (SELECT pa.file_id FROM ancestors AS pa "
    "WHERE pa.ancestor_id IN (SELECT file_id FROM packroots))";

// clang-format on
