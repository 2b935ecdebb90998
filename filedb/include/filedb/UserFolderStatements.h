#pragma once
// The statements that find the user folders (places of folder kind 2) holding something that fits
// a hot-swap target: the place ids.

// clang-format off

#define KESTRUN_SQL_USER_FOLDERS_WITH_DESCENDANT(condition) \
    "SELECT p.file_id FROM places AS p WHERE p.folder_kind = 2 AND EXISTS (" \
    "SELECT 1 FROM ancestors AS ua JOIN files AS d ON d.file_id = ua.file_id " \
    "WHERE ua.ancestor_id = p.file_id AND (" condition "))"

// The descendant d has the value of a metadata key.
#define KESTRUN_SQL_DESCENDANT_HAS_VALUE(key, value) \
    "EXISTS (SELECT 1 FROM metadata AS um JOIN metadata_values AS uv ON uv.id = um.value_id " \
    "WHERE um.file_id = d.file_id AND um.key = metadatakeyid('" key "') AND uv.value = " value ")"

inline constexpr char KFetchAllUserFolders[] =
    "SELECT file_id FROM places WHERE folder_kind = 2";
inline constexpr char KFetchUserFolderByDeviceQuery[] = KESTRUN_SQL_USER_FOLDERS_WITH_DESCENDANT(
    KESTRUN_SQL_DESCENDANT_HAS_VALUE("device-type", ":devicetype"));
inline constexpr char KFetchUserFolderForChainQuery[] = KESTRUN_SQL_USER_FOLDERS_WITH_DESCENDANT(
    "(" KESTRUN_SQL_DESCENDANT_HAS_VALUE("device-type", ":devicetype") " AND NOT "
    KESTRUN_SQL_DESCENDANT_HAS_VALUE("type", "'Thumpkit'") ") "
    "OR d.file_kind & :filekind <> 0");
inline constexpr char KFetchUserFolderForInstrumentQuery[] =
    KESTRUN_SQL_USER_FOLDERS_WITH_DESCENDANT(
        KESTRUN_SQL_DESCENDANT_HAS_VALUE("device-type", ":devicetype")
        " OR d.file_kind & :filekind <> 0");
inline constexpr char KFetchUserFoldersForFileTypeQuery[] =
    KESTRUN_SQL_USER_FOLDERS_WITH_DESCENDANT("d.file_kind & :filekind <> 0");

// clang-format on
