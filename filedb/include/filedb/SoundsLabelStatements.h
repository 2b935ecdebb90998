#pragma once
// The statements of the sounds label: the category folders (virtual folders of a group) that hold
// sounds of a device type, and the sounds of one category folder. The drum-group device is never
// listed; a file without a device id is (the comparison is NULL-safe).

#include <filedb/LabelSqlBlocks.h>

// clang-format off

#define KESTRUN_SQL_NOT_DRUM_GROUP(a) \
    a ".device_id IS NOT 'device:kestrun:instr:DrumGroupDevice'"

#define KESTRUN_SQL_SOUNDS_FOR_TAG_FOLDER \
    KESTRUN_FILE_SELECT_LIST " FROM files AS f JOIN files AS p ON p.file_id = f.parent_id " \
    "WHERE " KESTRUN_SQL_VISIBLE("f") " AND f.device_type = :devicetype " \
    "AND " KESTRUN_SQL_NOT_DRUM_GROUP("f") " " \
    "AND " KESTRUN_SQL_IN_PLACES_OF_KINDS("f", KESTRUN_SQL_LIBRARY_KINDS) " " \
    "AND " KESTRUN_SQL_NAMED_VFOLDER_MATCH("p", ":groupid", ":vfoldername")

// The virtual folders of the group with a folder or device folder of a pattern name that holds
// a visible file of the device type (`childcondition` may restrict that file further).
#define KESTRUN_SQL_SOUNDS_TAG_FOLDERS(childcondition) \
    "SELECT vf.name FROM vfolders AS vf WHERE vf.group_id = :groupid AND EXISTS (" \
    "SELECT 1 FROM vfolder_patterns AS vp JOIN files AS f ON f.name = vp.name " \
    "JOIN files AS f0 ON f0.parent_id = f.file_id " \
    "WHERE vp.vfolder_id = vf.vfolder_id AND f.file_kind & 768 <> 0 " \
    "AND " KESTRUN_SQL_VISIBLE("f0") " AND f0.device_type = :devicetype " \
    "AND " KESTRUN_SQL_NOT_DRUM_GROUP("f0") " " \
    "AND " KESTRUN_SQL_IN_PLACES_OF_KINDS("f0", KESTRUN_SQL_LIBRARY_KINDS) childcondition ")"

inline constexpr char KFindSoundsFilesForTagFolder[] = KESTRUN_SQL_SOUNDS_FOR_TAG_FOLDER;
inline constexpr char KFindSoundsFilesForTagFolder_FilterSearchQuery[] =
    KESTRUN_SQL_SOUNDS_FOR_TAG_FOLDER " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KFindSoundsTagFoldersQuery[] = KESTRUN_SQL_SOUNDS_TAG_FOLDERS("");
inline constexpr char KFindSoundsTagFolders_FilterSearchQuery[] =
    KESTRUN_SQL_SOUNDS_TAG_FOLDERS(" AND " KESTRUN_SQL_SEARCH_MATCH("f0"));

// clang-format on
