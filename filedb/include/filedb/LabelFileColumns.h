#pragma once
// The twenty columns of the standard file row without the SELECT keyword, for statements that
// select them DISTINCT. The same list as KESTRUN_FILE_SELECT_LIST (a test holds them equal).

// clang-format off
#define KESTRUN_SQL_FILE_COLUMNS \
    " f.name, f.file_id, f.mod_date, f.file_size, f.file_type, f.subtype, " \
    "f.use_count, f.place_id, (SELECT px.name FROM places AS px WHERE px.file_id = " \
    "f.place_id) AS placeName, f.colors, f.device_type, f.device_id, f.device_arch, " \
    "f.edit_source, f.edit_date, f.flags, f.fe_version, 0 AS distance, " \
    "fileTypeShortName(f.file_type, f.subtype, f.device_arch) , 1 AS direct_match"
// clang-format on
