#pragma once
// The statements of the file-kind label: every visible file or folder of the library whose file
// kind meets a mask. The search form lists a file once per library place above it.

#include <filedb/LabelSqlBlocks.h>

// clang-format off

inline constexpr char KAllFilesOrFoldersForMaskFilteredQuery[] =
    KESTRUN_FILE_SELECT_LIST " FROM files AS f "
    "JOIN search_aggregation AS sa ON sa.rowid = f.aggr_id "
    "JOIN ancestors AS a ON a.file_id = f.file_id "
    "WHERE sa.sys MATCH :pattern "
    "AND a.ancestor_id IN (SELECT pl.file_id FROM places AS pl "
    "WHERE pl.folder_kind IN " KESTRUN_SQL_LIBRARY_KINDS ") "
    "AND " KESTRUN_SQL_VISIBLE("f") " AND f.file_kind & :filekind <> 0";
inline constexpr char KAllFilesOrFoldersForMaskQuery[] =
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE " KESTRUN_SQL_BELOW_LIBRARY("f") " "
    "AND " KESTRUN_SQL_VISIBLE("f") " AND f.file_kind & :filekind <> 0";

// clang-format on
