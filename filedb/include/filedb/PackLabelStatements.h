#pragma once
// The statements of the pack component. A pack row has seven columns: file id, name, metadata key,
// the value id of an integer key, the text of a text key, file type and direct_match; a pack
// yields one row per metadata row (one with a NULL key without metadata). The packs are the
// available ('apck') and unavailable ('upck') pack files below the "<packs>" root and the shown
// pack folders ('lfld') that are places of kind 0 or 6. A pack folder is also listed, indirectly
// (direct_match 0), when a shown file of its place fits the filter or the search text.

// clang-format off

// The select list and joins of a pack row with the constant direct_match.
#define KESTRUN_SQL_PACK_SELECT(direct) \
    "SELECT f.file_id, f.name, md.key, CASE metadatakeytype(md.key)   WHEN 'int'    THEN " \
    "md.value_id   ELSE 0 END AS int_value, CASE metadatakeytype(md.key)   WHEN 'string' THEN " \
    "mv.value   ELSE '' END AS str_value, f.file_type, " direct " AS direct_match    FROM files " \
    "AS f        LEFT JOIN metadata AS md ON f.file_id = md.file_id        LEFT JOIN " \
    "metadata_values AS mv ON mv.id = md.value_id "
// Pack files of the type below the "<packs>" root.
#define KESTRUN_SQL_PACK_FILES(type) \
    " WHERE f.file_type = str2fourcc('" type "')    AND f.file_id IN (SELECT file_id           " \
    "             FROM ancestors                       WHERE ancestor_id IN (SELECT file_id    " \
    "                                           FROM files                                    " \
    "          WHERE name = '<packs>')) "
#define KESTRUN_SQL_AVAILABLE_PACKS KESTRUN_SQL_PACK_FILES("apck")
#define KESTRUN_SQL_UNAVAILABLE_PACKS KESTRUN_SQL_PACK_FILES("upck")
// Shown pack folders that are places of kind 0 or 6.
#define KESTRUN_SQL_PACK_FOLDERS \
    "WHERE f.file_type = str2fourcc('lfld')    AND f.file_id IN (SELECT file_id FROM places     " \
    "                  WHERE folder_kind IN (0, 6))   AND f.flags & 2 = 2"
// The search match of the row `a` on :pattern.
#define KESTRUN_SQL_PACK_SEARCH(a) \
    a ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern )"
// Some shown file of the pack folder's place fulfils the condition (on f0).
#define KESTRUN_SQL_PACK_PLACE_HAS(condition) \
    " AND EXISTS (SELECT 1 FROM files AS f0 WHERE f0.place_id = f.file_id AND f0.flags & 2 = 2 " \
    "AND " condition ")"
#define KESTRUN_SQL_PACK_GROUPED_BEGIN \
    "SELECT file_id, name, key, int_value, str_value, file_type, max(direct_match)   FROM ("
#define KESTRUN_SQL_PACK_GROUPED_END \
    ") GROUP BY file_id, name, key, int_value, str_value, file_type"
// A device of the filter's type or a file of its kinds, but never the drum group itself (also
// when a migration left the device id NULL).
#define KESTRUN_SQL_PACK_CHAIN_IN_INSTRUMENT \
    "(f0.device_type = :devicetype OR f0.file_kind & :filekind <> 0) AND f0.device_id IS NOT " \
    "'device:kestrun:instr:DrumGroupDevice'"
#define KESTRUN_SQL_PACK_INSTRUMENT \
    "(f0.device_type = :devicetype OR f0.file_kind & :filekind <> 0)"

inline constexpr char KLoadAllAvailablePacksQuery[] =
    KESTRUN_SQL_PACK_SELECT("1") KESTRUN_SQL_AVAILABLE_PACKS;
inline constexpr char KLoadAllUnavailablePacksQuery[] =
    KESTRUN_SQL_PACK_SELECT("1") KESTRUN_SQL_UNAVAILABLE_PACKS;

inline constexpr char KLoadAllPacksQuery[] =
    KESTRUN_SQL_PACK_SELECT("1") KESTRUN_SQL_AVAILABLE_PACKS
    " UNION " KESTRUN_SQL_PACK_SELECT("1") KESTRUN_SQL_UNAVAILABLE_PACKS
    " UNION " KESTRUN_SQL_PACK_SELECT("1") KESTRUN_SQL_PACK_FOLDERS;

inline constexpr char KLoadAllPacks_SearchQuery[] =
    KESTRUN_SQL_PACK_GROUPED_BEGIN
    KESTRUN_SQL_PACK_SELECT("1") KESTRUN_SQL_AVAILABLE_PACKS " AND " KESTRUN_SQL_PACK_SEARCH("f")
    " UNION " KESTRUN_SQL_PACK_SELECT("1") KESTRUN_SQL_UNAVAILABLE_PACKS
    " AND " KESTRUN_SQL_PACK_SEARCH("f")
    " UNION " KESTRUN_SQL_PACK_SELECT("1") KESTRUN_SQL_PACK_FOLDERS
    " AND " KESTRUN_SQL_PACK_SEARCH("f")
    " UNION " KESTRUN_SQL_PACK_SELECT("0") KESTRUN_SQL_PACK_FOLDERS
    KESTRUN_SQL_PACK_PLACE_HAS(KESTRUN_SQL_PACK_SEARCH("f0"))
    KESTRUN_SQL_PACK_GROUPED_END;

inline constexpr char KLoadAllPacksQuery_FilterByFileTypeQuery[] =
    KESTRUN_SQL_PACK_GROUPED_BEGIN
    KESTRUN_SQL_PACK_SELECT("0") KESTRUN_SQL_PACK_FOLDERS
    KESTRUN_SQL_PACK_PLACE_HAS("f0.file_kind & :filekind <> 0")
    KESTRUN_SQL_PACK_GROUPED_END;

inline constexpr char KLoadAllPacks_SearchAndFilterByFileTypeQuery[] =
    KESTRUN_SQL_PACK_GROUPED_BEGIN
    KESTRUN_SQL_PACK_SELECT("0") KESTRUN_SQL_PACK_FOLDERS
    KESTRUN_SQL_PACK_PLACE_HAS(KESTRUN_SQL_PACK_SEARCH("f0") " AND f0.file_kind & :filekind <> 0")
    KESTRUN_SQL_PACK_GROUPED_END;

inline constexpr char KLoadAllPacks_ChainInInstrumentHotswapQuery[] =
    KESTRUN_SQL_PACK_GROUPED_BEGIN
    KESTRUN_SQL_PACK_SELECT("0") KESTRUN_SQL_PACK_FOLDERS
    KESTRUN_SQL_PACK_PLACE_HAS(KESTRUN_SQL_PACK_CHAIN_IN_INSTRUMENT)
    KESTRUN_SQL_PACK_GROUPED_END;

inline constexpr char KLoadAllPacks_ChainInInstrumentSearchHotswapQuery[] =
    KESTRUN_SQL_PACK_GROUPED_BEGIN
    KESTRUN_SQL_PACK_SELECT("0") KESTRUN_SQL_PACK_FOLDERS
    KESTRUN_SQL_PACK_PLACE_HAS(KESTRUN_SQL_PACK_CHAIN_IN_INSTRUMENT " AND "
                               KESTRUN_SQL_PACK_SEARCH("f0"))
    KESTRUN_SQL_PACK_GROUPED_END;

inline constexpr char KLoadAllPacks_HotswapQuery[] =
    KESTRUN_SQL_PACK_GROUPED_BEGIN
    KESTRUN_SQL_PACK_SELECT("0") KESTRUN_SQL_PACK_FOLDERS
    KESTRUN_SQL_PACK_PLACE_HAS("f0.device_type = :devicetype")
    KESTRUN_SQL_PACK_GROUPED_END;

inline constexpr char KLoadAllPacks_SearchHotswapQuery[] =
    KESTRUN_SQL_PACK_GROUPED_BEGIN
    KESTRUN_SQL_PACK_SELECT("0") KESTRUN_SQL_PACK_FOLDERS
    KESTRUN_SQL_PACK_PLACE_HAS(KESTRUN_SQL_PACK_SEARCH("f0") " AND f0.device_type = :devicetype")
    KESTRUN_SQL_PACK_GROUPED_END;

inline constexpr char KLoadAllPacks_InstrumentHotswapQuery[] =
    KESTRUN_SQL_PACK_GROUPED_BEGIN
    KESTRUN_SQL_PACK_SELECT("0") KESTRUN_SQL_PACK_FOLDERS
    KESTRUN_SQL_PACK_PLACE_HAS(KESTRUN_SQL_PACK_INSTRUMENT)
    KESTRUN_SQL_PACK_GROUPED_END;

inline constexpr char KLoadAllPacks_InstrumentSearchHotswapQuery[] =
    KESTRUN_SQL_PACK_GROUPED_BEGIN
    KESTRUN_SQL_PACK_SELECT("0") KESTRUN_SQL_PACK_FOLDERS
    KESTRUN_SQL_PACK_PLACE_HAS(KESTRUN_SQL_PACK_INSTRUMENT " AND " KESTRUN_SQL_PACK_SEARCH("f0"))
    KESTRUN_SQL_PACK_GROUPED_END;

// clang-format on
