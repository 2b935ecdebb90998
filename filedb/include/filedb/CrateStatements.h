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

// The second branch starts from the matching files and walks up to their ancestors.
inline constexpr char KAllGrandChildrenSearchQuery[] =
    KESTRUN_SQL_GROUPED_BEGIN
    KESTRUN_SQL_BRANCH_SELECT_LIST("1") " FROM files AS f WHERE " KESTRUN_SQL_SHOWN_GRANDCHILDREN
    " AND f.file_kind & :filekind <> 0 AND " KESTRUN_SQL_CRATE_SEARCH("f")
    " UNION ALL "
    KESTRUN_SQL_BRANCH_SELECT_LIST("0") " FROM files AS f WHERE " KESTRUN_SQL_SHOWN_GRANDCHILDREN
    " AND f.file_kind & 0x300 <> 0 AND f.file_id IN (SELECT a1.ancestor_id FROM files AS f1 "
    "JOIN ancestors AS a1 ON a1.file_id = f1.file_id WHERE " KESTRUN_SQL_CRATE_SEARCH("f1")
    " AND f1.file_kind & :filekind <> 0)"
    KESTRUN_SQL_GROUPED_END;

inline constexpr char KAllGrandChildrenWithFileDataQuery[] =
    KESTRUN_FILE_SELECT_LIST "   FROM files f  WHERE " KESTRUN_SQL_SHOWN_GRANDCHILDREN
    "    AND f.file_kind & :filekind <> 0";

// clang-format on
