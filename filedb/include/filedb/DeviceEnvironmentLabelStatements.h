#pragma once
// The statements of the hosted device environment's label: which device kinds have patches, the
// patches of a kind, the bare shell devices, the presets that use a device file, the patch a
// preset refers to, and the device files of a subtype. Each text is an array of its own; the
// components register them in the order of their lists.

#include <filedb/LabelFileColumns.h>
#include <filedb/LabelSqlBlocks.h>

// clang-format off

// The patches of a kind name (an SQL expression): device files carrying the name as their
// 'device-name', visible, once per library place above them (the join `pa` of their ancestor
// rows), so a patch below two nested library places comes twice.
#define KESTRUN_SQL_O4V_PATCHES_FROM(devicename) \
    " FROM files AS f JOIN ancestors AS pa ON pa.file_id = f.file_id " \
    "WHERE f.file_kind & 16 <> 0 " \
    "AND f.file_id IN (SELECT dn.file_id FROM metadata AS dn " \
    "JOIN metadata_values AS dnv ON dnv.id = dn.value_id " \
    "WHERE dn.key = metadatakeyid('device-name') AND dnv.value = " devicename ") " \
    "AND " KESTRUN_SQL_VISIBLE("f") " " \
    "AND pa.ancestor_id IN (SELECT pl.file_id FROM places AS pl " \
    "WHERE pl.folder_kind IN " KESTRUN_SQL_LIBRARY_KINDS ")"

// A visible preset refers to the row f through its 'patch-file' row.
#define KESTRUN_SQL_O4V_HAS_PRESET_REFERENCE \
    "EXISTS (SELECT 1 FROM metadata AS pr JOIN files AS pf ON pf.file_id = pr.file_id " \
    "WHERE pr.key = metadatakeyid('patch-file') AND pr.value_id = f.file_id " \
    "AND " KESTRUN_SQL_VISIBLE("pf") ")"

// f matches the search text itself, or a visible preset that refers to it does.
#define KESTRUN_SQL_O4V_PATCH_SEARCH_MATCH \
    "(" KESTRUN_SQL_SEARCH_MATCH("f") " " \
    "OR EXISTS (SELECT 1 FROM metadata AS pr JOIN files AS pf ON pf.file_id = pr.file_id " \
    "WHERE pr.key = metadatakeyid('patch-file') AND pr.value_id = f.file_id " \
    "AND " KESTRUN_SQL_VISIBLE("pf") " AND " KESTRUN_SQL_SEARCH_MATCH("pf") "))"

#define KESTRUN_SQL_O4V_COUNT_MATCHING(devicename) \
    "SELECT COUNT(*)" KESTRUN_SQL_O4V_PATCHES_FROM(devicename) \
    " AND " KESTRUN_SQL_O4V_PATCH_SEARCH_MATCH

// The visible files whose 'device-folder' is :deviceid, below a place of the core kinds.
#define KESTRUN_SQL_O4V_BARE_DEVICES \
    "SELECT DISTINCT" KESTRUN_SQL_FILE_COLUMNS " FROM files AS f " \
    "WHERE " KESTRUN_SQL_VISIBLE("f") " " \
    "AND f.file_id IN (SELECT df.file_id FROM metadata AS df " \
    "JOIN metadata_values AS dfv ON dfv.id = df.value_id " \
    "WHERE df.key = metadatakeyid('device-folder') AND dfv.value = :deviceid) " \
    "AND f.file_id IN (SELECT anc.file_id FROM ancestors AS anc " \
    "WHERE anc.ancestor_id IN (SELECT pl.file_id FROM places AS pl " \
    "WHERE pl.folder_kind IN " KESTRUN_SQL_CORE_KINDS "))"

// The visible presets that use the device file :fileid.
#define KESTRUN_SQL_O4V_PRESETS \
    KESTRUN_FILE_SELECT_LIST " FROM files AS f " \
    "WHERE f.file_id IN (SELECT pr.file_id FROM metadata AS pr " \
    "WHERE pr.key = metadatakeyid('patch-file') AND pr.value_id = :fileid) " \
    "AND " KESTRUN_SQL_VISIBLE("f")

// Device files of the subtype in a place of the library kinds or kind 2.
#define KESTRUN_SQL_O4V_SUBTYPE_FROM \
    " FROM files AS f JOIN places AS p ON p.file_id = f.place_id"
#define KESTRUN_SQL_O4V_SUBTYPE_WHERE \
    " p.folder_kind IN (0, 6, 1, 4, 5, 7, 8, 9, 2) AND " KESTRUN_SQL_VISIBLE("f") " " \
    "AND f.file_type = str2fourcc('kop-') AND f.subtype = :subtype"

// Statements of the device-environment label component.
inline constexpr char KCountO4VTagFolder_FileSearch_Query[] =
    KESTRUN_SQL_O4V_COUNT_MATCHING(":devicename");
inline constexpr char KCountO4VTagFolder_ForDevice_Query[] =
    "SELECT COUNT(*) FROM (SELECT 1" KESTRUN_SQL_O4V_PATCHES_FROM(":devicename")
    " UNION SELECT 1" KESTRUN_SQL_O4V_PATCHES_FROM(":devicename")
    " AND " KESTRUN_SQL_O4V_HAS_PRESET_REFERENCE ")";
inline constexpr char KCountO4VTagFolders_FileSearch_Query[] =
    "SELECT (" KESTRUN_SQL_O4V_COUNT_MATCHING("'Oxel Instrument'") "), "
    "(" KESTRUN_SQL_O4V_COUNT_MATCHING("'Oxel MIDI Effect'") "), "
    "(" KESTRUN_SQL_O4V_COUNT_MATCHING("'Oxel Audio Effect'") ")";
inline constexpr char KGetPatchNameByFileIdQuery[] =
    "SELECT mv.value FROM metadata AS md JOIN metadata_values AS mv ON mv.id = md.value_id "
    "WHERE md.file_id = :fileid AND md.key = metadatakeyid('patch-name')";
inline constexpr char KGetPatchRefByFileIdQuery[] =
    "SELECT md.value_id FROM metadata AS md "
    "WHERE md.file_id = :fileid AND md.key = metadatakeyid('patch-file')";
inline constexpr char KO4VBareDevicesQuery[] = KESTRUN_SQL_O4V_BARE_DEVICES;
inline constexpr char KO4VBareDevices_FileSearch_Query[] =
    KESTRUN_SQL_O4V_BARE_DEVICES " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KO4VPatchesQuery[] =
    "SELECT DISTINCT" KESTRUN_SQL_FILE_COLUMNS KESTRUN_SQL_O4V_PATCHES_FROM(":devicename")
    " UNION SELECT" KESTRUN_SQL_FILE_COLUMNS KESTRUN_SQL_O4V_PATCHES_FROM(":devicename")
    " AND " KESTRUN_SQL_O4V_HAS_PRESET_REFERENCE;
inline constexpr char KO4VPatches_FileSearch_Query[] =
    KESTRUN_FILE_SELECT_LIST KESTRUN_SQL_O4V_PATCHES_FROM(":devicename")
    " AND " KESTRUN_SQL_O4V_PATCH_SEARCH_MATCH;
inline constexpr char KO4vKoxdPresetWithSearchQuery[] =
    KESTRUN_SQL_O4V_PRESETS " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KO4vKoxdPresetsQuery[] = KESTRUN_SQL_O4V_PRESETS;

// Statements of the device-environment common component: file ids.
inline constexpr char KO4VSubtypeQuery[] =
    "SELECT f.file_id" KESTRUN_SQL_O4V_SUBTYPE_FROM " WHERE" KESTRUN_SQL_O4V_SUBTYPE_WHERE;
inline constexpr char KO4VSubtypeWithProductIdQuery[] =
    "SELECT f.file_id" KESTRUN_SQL_O4V_SUBTYPE_FROM
    " JOIN metadata AS m ON m.file_id = f.file_id WHERE" KESTRUN_SQL_O4V_SUBTYPE_WHERE
    " AND m.key = metadatakeyid('patch-product-ids') AND m.value_id = :productid";

// clang-format on
