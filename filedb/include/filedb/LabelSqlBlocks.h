#pragma once
// The pieces the label components write their statements from. Macros of string literals, so
// that each statement built from them is still one array of its own (the registry finds it by its
// address). An argument `a` is the alias of the `files` row, as a literal: "f".

#include <filedb/FileSelectList.h>

// clang-format off

// Folder kinds of places: the library, the user's places, the core library.
#define KESTRUN_SQL_LIBRARY_KINDS "(0, 6, 1, 4, 5, 7, 8, 9)"
#define KESTRUN_SQL_USER_KINDS "(1, 4, 5, 6, 7)"
#define KESTRUN_SQL_CORE_KINDS "(0, 8)"

// The first visibility bit.
#define KESTRUN_SQL_VISIBLE(a) a ".flags & 1 = 1"

// The row's search-aggregation row matches :pattern. The second form keeps SQLite from using the
// index on aggr_id for the term.
#define KESTRUN_SQL_SEARCH_MATCH(a) \
    a ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern )"
#define KESTRUN_SQL_SEARCH_MATCH_UNINDEXED(a) \
    "+" a ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern )"

// Ancestor form: the row lies below a place of the library kinds.
#define KESTRUN_SQL_BELOW_LIBRARY(a) \
    a ".file_id IN (SELECT anc.file_id FROM ancestors AS anc " \
    "WHERE anc.ancestor_id IN (SELECT pl.file_id FROM places AS pl " \
    "WHERE pl.folder_kind IN " KESTRUN_SQL_LIBRARY_KINDS "))"

// The same, tested per row: cheaper where few rows are asked about, since the set of every row
// below the library is never built.
#define KESTRUN_SQL_BELOW_LIBRARY_EXISTS(a) \
    "EXISTS (SELECT 1 FROM ancestors AS lba JOIN places AS lbp ON lbp.file_id = lba.ancestor_id " \
    "WHERE lba.file_id = " a ".file_id AND lbp.folder_kind IN " KESTRUN_SQL_LIBRARY_KINDS ")"

// Place form: the row's place is a place of the kinds, or a place below one.
#define KESTRUN_SQL_IN_PLACES_OF_KINDS(a, kinds) \
    a ".place_id IN (SELECT pk.file_id FROM places AS pk WHERE pk.folder_kind IN " kinds " " \
    "UNION SELECT pb.file_id FROM places AS pb " \
    "JOIN ancestors AS pan ON pan.file_id = pb.file_id " \
    "JOIN places AS pa ON pa.file_id = pan.ancestor_id WHERE pa.folder_kind IN " kinds ")"

// Any-place form: the row is a place, or its place is one.
#define KESTRUN_SQL_UNDER_A_PLACE(a) \
    "(" a ".file_id IN (SELECT file_id FROM places) " \
    "OR " a ".place_id IN (SELECT file_id FROM places))"

// The values of the row's metadata key `key` (a literal such as "device-name"), as a subquery
// body: write it inside IN ( ) or EXISTS ( ).
#define KESTRUN_SQL_METADATA_VALUES(a, key) \
    "SELECT mv.value FROM metadata AS md JOIN metadata_values AS mv ON mv.id = md.value_id " \
    "WHERE md.file_id = " a ".file_id AND md.key = metadatakeyid('" key "')"

// The row's name is a pattern name of a virtual folder of the group (an SQL expression such as
// ":groupid"); the second form also names the virtual folder.
#define KESTRUN_SQL_VFOLDER_MATCH(a, group) \
    a ".name IN (SELECT vp.name FROM vfolder_patterns AS vp " \
    "JOIN vfolders AS vf ON vf.vfolder_id = vp.vfolder_id WHERE vf.group_id = " group ")"
#define KESTRUN_SQL_NAMED_VFOLDER_MATCH(a, group, name) \
    a ".name IN (SELECT vp.name FROM vfolder_patterns AS vp " \
    "JOIN vfolders AS vf ON vf.vfolder_id = vp.vfolder_id WHERE vf.group_id = " group \
    " AND vf.name = " name ")"

// Grouped statement: KESTRUN_SQL_GROUPED_BEGIN, branches joined by " UNION ", each starting
// with KESTRUN_SQL_BRANCH_SELECT_LIST(direct) over a files row f, then KESTRUN_SQL_GROUPED_END.
// A file found by several branches comes out once, with the largest direct_match of its branches.
#define KESTRUN_SQL_BRANCH_SELECT_LIST(direct) \
    "SELECT f.name, f.file_id, f.mod_date, f.file_size, f.file_type, f.subtype, " \
    "f.use_count, f.place_id, (SELECT px.name FROM places AS px WHERE px.file_id = " \
    "f.place_id) AS placeName, f.colors, f.device_type, f.device_id, f.device_arch, " \
    "f.edit_source, f.edit_date, f.flags, f.fe_version, " \
    "fileTypeShortName(f.file_type, f.subtype, f.device_arch) AS shortName, " \
    direct " AS direct_match"
#define KESTRUN_SQL_GROUPED_BEGIN \
    "SELECT name, file_id, mod_date, file_size, file_type, subtype, use_count, place_id, " \
    "placeName, colors, device_type, device_id, device_arch, edit_source, edit_date, flags, " \
    "fe_version, 0 AS distance, shortName, MAX(direct_match) AS direct_match FROM ("
#define KESTRUN_SQL_GROUPED_END \
    ") GROUP BY name, file_id, mod_date, file_size, file_type, subtype, use_count, place_id, " \
    "placeName, colors, device_type, device_id, device_arch, edit_source, edit_date, flags, " \
    "fe_version, shortName"

// clang-format on
