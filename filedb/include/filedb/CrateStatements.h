#pragma once
// The statements of the crate component: the shown grandchildren of a folder, as standard file
// rows. A search lists the grandchildren of the wanted kinds that match the search text, and,
// indirectly (direct_match 0), the grandchild folders that hold such a match.

#include <filedb/FileSelectList.h>
#include <filedb/LabelSqlBlocks.h>

// clang-format off

// Shown grandchildren of :grandparentid.
#define KESTRUN_SQL_SHOWN_GRANDCHILDREN \
    "f.parent_id IN (SELECT file_id FROM files WHERE parent_id = :grandparentid)    AND " \
    "f.flags & 2 = 2"
#define KESTRUN_SQL_CRATE_SEARCH(a) \
    a ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :searchstring)"

// A grandchild of a wanted kind, or one that is an ancestor of a file of a wanted kind.
inline constexpr char KAllGrandChildrenHotSwapQuery[] =
    KESTRUN_FILE_SELECT_LIST "   FROM files f  WHERE " KESTRUN_SQL_SHOWN_GRANDCHILDREN
    "    AND (f.file_kind & :filekind <> 0         OR f.file_id IN (SELECT a.ancestor_id       "
    "                     FROM files f                                 INNER JOIN ancestors a "
    "ON (f.file_id = a.file_id)                           WHERE f.file_kind & :filekind <> 0))";

// The matching files of the wanted kinds are found once, with the columns of their rows, so that
// no file row is read twice (the rows of a search are spread over the whole table). The
// grandchildren among them are listed directly; the grandchild folders above the others,
// indirectly. The two branches never list the same file (a file listed directly is left out of
// the second), so no grouping is needed. Only matches deeper below the grandparent are walked up,
// and they are picked out before the walk: the ancestors table is by far the largest.
inline constexpr char KAllGrandChildrenSearchQuery[] =
    "WITH hits AS MATERIALIZED (SELECT f1.name, f1.file_id, f1.parent_id, f1.mod_date, "
    "f1.file_size, f1.file_type, f1.subtype, f1.use_count, f1.place_id, f1.colors, "
    "f1.device_type, f1.device_id, f1.device_arch, f1.edit_source, f1.edit_date, f1.flags, "
    "f1.fe_version, f1.parent_id IN (SELECT file_id FROM files WHERE parent_id = :grandparentid) "
    "AS grandchild FROM search_aggregation AS sa JOIN files AS f1 ON f1.aggr_id = sa.ROWID "
    "WHERE sa.sys MATCH :searchstring AND f1.file_kind & :filekind <> 0), "
    "deep AS MATERIALIZED (SELECT h.file_id FROM hits AS h WHERE NOT h.grandchild AND "
    "h.parent_id <> :grandparentid AND EXISTS (SELECT 1 FROM ancestors AS ag WHERE ag.file_id = "
    "h.file_id AND ag.ancestor_id = :grandparentid)) "
    KESTRUN_FILE_SELECT_LIST " FROM hits AS f WHERE f.grandchild AND f.flags & 2 = 2"
    " UNION ALL "
    "SELECT f.name, f.file_id, f.mod_date, f.file_size, f.file_type, f.subtype, f.use_count, "
    "f.place_id, (SELECT px.name FROM places AS px WHERE px.file_id = f.place_id) AS placeName, "
    "f.colors, f.device_type, f.device_id, f.device_arch, f.edit_source, f.edit_date, f.flags, "
    "f.fe_version, 0 AS distance, fileTypeShortName(f.file_type, f.subtype, f.device_arch) , "
    "0 AS direct_match FROM files AS f WHERE f.file_id IN (SELECT a1.ancestor_id FROM deep AS d "
    "JOIN ancestors AS a1 ON a1.file_id = d.file_id) AND "
    KESTRUN_SQL_SHOWN_GRANDCHILDREN " AND f.file_kind & 0x300 <> 0 AND f.file_id NOT IN (SELECT "
    "file_id FROM hits)";

inline constexpr char KAllGrandChildrenWithFileDataQuery[] =
    KESTRUN_FILE_SELECT_LIST "   FROM files f  WHERE " KESTRUN_SQL_SHOWN_GRANDCHILDREN
    "    AND f.file_kind & :filekind <> 0";

// clang-format on
