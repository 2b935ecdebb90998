#pragma once
// The statements of the templates label: the sets kept below templates folders.

#include <filedb/LabelSqlBlocks.h>

// clang-format off

// Sets below a templates folder that lie under a place; not tested for visibility.
#define KESTRUN_SQL_TEMPLATE_SONGS \
    "WITH templ_folder_ids AS (SELECT file_id FROM files WHERE file_type = str2fourcc('tmpl')) " \
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE f.file_type = str2fourcc('kvs-') " \
    "AND f.file_id IN (SELECT ta.file_id FROM ancestors AS ta " \
    "WHERE ta.ancestor_id IN (SELECT file_id FROM templ_folder_ids)) " \
    "AND " KESTRUN_SQL_UNDER_A_PLACE("f")

inline constexpr char KAllSongsFromProjectTemplatesFilteredQuery[] =
    KESTRUN_SQL_TEMPLATE_SONGS " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KAllSongsFromProjectTemplatesQuery[] = KESTRUN_SQL_TEMPLATE_SONGS;

// clang-format on
