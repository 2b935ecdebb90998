#pragma once
// The statements of the metadata component over the keyword tree, the keyword metadata and a few
// whole-database resets. Six of them start with the recursive expression that builds every
// keyword's path below the root row "<keywords>".
// Each text is its own array: the registry finds a statement by the address of its text.

#define KESTRUN_KEYWORD_TREE_CTE                                                                   \
    "WITH RECURSIVE   root_id(file_id) AS (     SELECT file_id       FROM files       WHERE "      \
    "name = '<keywords>'   ),   keywtree(file_id, keyw, sep) AS (     SELECT file_id, '', '' "     \
    "FROM root_id     UNION ALL     SELECT f.file_id, keywtree.keyw || keywtree.sep || f.name, "   \
    "'|'       FROM files as f             INNER JOIN keywtree ON f.parent_id = "                  \
    "keywtree.file_id     )"

// The keyword and every keyword below it.
#define KESTRUN_KEYWORD_SUBTREE                                                                    \
    "( SELECT :keywid  UNION  SELECT an.file_id    FROM ancestors AS an   WHERE an.ancestor_id = " \
    ":keywid )"

// Files that carry the path as a user keyword and not as a system keyword.
#define KESTRUN_USER_ONLY_KEYWORD_FILES                                                            \
    "(SELECT md.file_id   FROM metadata AS md        JOIN metadata_values AS mv ON mv.id = "       \
    "md.value_id  WHERE md.key in (metadatakeyid('user-keyword'))    AND mv.value = kt.keyw "      \
    "EXCEPT SELECT md.file_id   FROM metadata AS md        JOIN metadata_values AS mv ON mv.id "   \
    "= md.value_id  WHERE md.key in (metadatakeyid('keyword'),                   "                 \
    "metadatakeyid('vrtfldcfg-keyword'))    AND mv.value = kt.keyw )"

// Device folders of a type and identifier that lie in a place of folder kind 0 or 8, or in a place
// nested at any depth below one.
inline constexpr char KDeviceFileIdFromCoreLibraryQuery[] =
    "SELECT f.file_id   FROM files AS f  WHERE f.file_type = :filetype    AND f.device_id = "
    ":deviceid    AND f.place_id IN (SELECT pl.file_id                         FROM places AS pl "
    "                       WHERE pl.folder_kind IN (0, 8)                       UNION           "
    "            SELECT pl.file_id                         FROM places AS pl                     "
    "        INNER JOIN ancestors AS a ON a.file_id = pl.file_id                              "
    "INNER JOIN places AS p ON p.file_id = a.ancestor_id                        WHERE "
    "p.folder_kind IN (0, 8))";
inline constexpr char KPluginFileIdQuery[] =
    " SELECT f.file_id    FROM files AS f   WHERE f.device_id = :deviceid     AND f.file_type = "
    "1886156135     AND f.flags & 16 = 0";
inline constexpr char KRemoveAllKeywordMappingsStmt[] = "DELETE FROM keywords";
inline constexpr char KResetScannerVersionForAllPluginsStmt[] =
    "UPDATE files    SET scanner_version = 0  WHERE file_type = str2fourcc('plug'); ";
inline constexpr char KRemoveAllKeywordMetadataStmt[] =
    "DELETE FROM metadata  WHERE key IN (    metadatakeyid('keyword'),    "
    "metadatakeyid('user-keyword'),    metadatakeyid('vrtfldcfg-keyword')) ";
inline constexpr char KUserKeywordsByFileIdQuery[] = KESTRUN_KEYWORD_TREE_CTE
    "  SELECT kw.file_id, kt.keyw    FROM keywords AS kw         INNER "
    "JOIN keywtree AS kt ON kw.keyw_id = kt.file_id   WHERE kw.keyw_id "
    "IN " KESTRUN_KEYWORD_SUBTREE "     AND kw.file_id IN " KESTRUN_USER_ONLY_KEYWORD_FILES " ";
inline constexpr char KMetadataKeysForKeywTreeQuery[] = KESTRUN_KEYWORD_TREE_CTE
    " SELECT DISTINCT(key)   FROM metadata  WHERE value_id IN (  SELECT "
    "mv.id    FROM metadata_values as mv         INNER JOIN keywtree AS "
    "kt ON mv.value = kt.keyw   WHERE kt.file_id IN " KESTRUN_KEYWORD_SUBTREE
    " )    AND key IN (metadatakeyid('keyword'),                "
    "metadatakeyid('user-keyword'),                "
    "metadatakeyid('vrtfldcfg-keyword'))";
inline constexpr char KKeywordTreeQuery[] = KESTRUN_KEYWORD_TREE_CTE
    "  SELECT keyw    FROM keywtree   WHERE file_id IN " KESTRUN_KEYWORD_SUBTREE " ";
inline constexpr char KRemoveUserKeywFileMappingsStmt[] = KESTRUN_KEYWORD_TREE_CTE
    "  DELETE FROM keywords   WHERE ROWID IN (SELECT kw.ROWID              "
    "       FROM keywords AS kw                          INNER JOIN "
    "keywtree AS kt ON kw.keyw_id = kt.file_id                    WHERE "
    "kw.keyw_id IN " KESTRUN_KEYWORD_SUBTREE
    "                      AND kw.file_id IN " KESTRUN_USER_ONLY_KEYWORD_FILES ") ";
inline constexpr char KRemoveUserKeywMetadataMappingsStmt[] = KESTRUN_KEYWORD_TREE_CTE
    "   DELETE FROM metadata    WHERE key = metadatakeyid('user-keyword')  "
    "    AND value_id IN (  SELECT mv.id    FROM metadata_values as mv    "
    "     INNER JOIN keywtree AS kt ON mv.value = kt.keyw   WHERE "
    "kt.file_id IN " KESTRUN_KEYWORD_SUBTREE " ) ";
inline constexpr char KResetAllColorsStmt[] = "UPDATE files    SET colors = 1";
inline constexpr char KSetPendingExportFlagStmt[] =
    "UPDATE files    SET flags = flags | 32  WHERE file_id = :fileid";
inline constexpr char KSetPendingExportFlagByKeywordStmt[] =
    "UPDATE files    SET flags = flags | 32  WHERE file_id IN (          SELECT kw.file_id       "
    "     FROM keywords AS kw           WHERE kw.keyw_id IN " KESTRUN_KEYWORD_SUBTREE ") ";

#undef KESTRUN_KEYWORD_TREE_CTE
#undef KESTRUN_KEYWORD_SUBTREE
#undef KESTRUN_USER_ONLY_KEYWORD_FILES
