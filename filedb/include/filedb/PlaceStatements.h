/*
 * Holds the statements that store library places, unavailable places and virtual folders, and that
 * read the tree around them. The places and virtual folder tables are cleared wholesale and then
 * filled row by row. Place levels are computed from the ancestors table once the places exist.
 */
#pragma once
// The statements on library places, unavailable places and virtual folders.
// Each text is its own array: the registry finds a statement by the address of its text.

inline constexpr char KDeleteAllFromLibraryFoldersStmt[] = "DELETE FROM places";
inline constexpr char KDeleteAllFromUnavailPlaceStmt[] = "DELETE FROM unavail_places";
// Returns only those ancestors of the file that are places. The file itself is included only when
// the ancestors table lists it as its own ancestor.
inline constexpr char KGetPlaceAncestorsStmt[] =
    "SELECT file_id   FROM places   WHERE file_id IN (SELECT ancestor_id                       "
    "FROM ancestors                       WHERE file_id = :fileid) ";
inline constexpr char KGetPlaceIdQuery[] = "SELECT place_id   FROM files  WHERE file_id = :fileid";
inline constexpr char KGetPluginsPlaceIdQuery[] =
    "SELECT file_id FROM places WHERE folder_kind = 10";
inline constexpr char KInsertLibraryFolderStmt[] =
    "INSERT INTO places (file_id, folder_kind, name) VALUES (:fileid, :kind, :name)";
inline constexpr char KInsertUnavailPlaceStmt[] =
    "INSERT INTO unavail_places (file_id) VALUES (:fileid)";
inline constexpr char KLoadLibraryRootsStmt[] = "SELECT file_id, folder_kind, name FROM roots";
// Sets flag 128 on the file and its descendants, but only on those that already have flag 8.
inline constexpr char KMarkUnusedFilesAsOutdatedStmt[] =
    "UPDATE files    SET flags = flags | 128  WHERE flags & 8 = 8    AND file_id IN "
    "(SELECT :fileid                     UNION                    SELECT file_id                   "
    "   "
    "FROM ancestors                     WHERE ancestor_id = :fileid) ";
inline constexpr char KSqlDeleteAllVFolderPatternsStmt[] = "DELETE FROM vfolder_patterns";
inline constexpr char KSqlDeleteAllVFoldersStmt[] = "DELETE FROM vfolders";
// Counts the file's ancestor rows where either the ancestor or the file itself is a place of kind
// 0, 6, 3, 7 or 8. A nonzero count means the file belongs to such a place.
inline constexpr char KSqlFileBelowReadOnlyLibraryRootsQuery[] =
    "SELECT COUNT(*) FROM ancestors AS an  WHERE (an.ancestor_id IN (SELECT file_id FROM "
    "places                             WHERE folder_kind IN (0, 6, 3, 7, 8))         OR "
    "an.file_id IN (SELECT file_id FROM places                            WHERE "
    "folder_kind IN (0, 6, 3, 7, 8)))    AND an.file_id = :fileid ";
inline constexpr char KSqlInsertVFolderPatternStmt[] =
    "INSERT INTO vfolder_patterns (vfolder_id, name)        VALUES (:vfolderid, :name) ";
// A pattern row takes the vfolder id as :vfolderid, so the folder must be inserted before its
// patterns.
inline constexpr char KSqlInsertVFolderStmt[] =
    "INSERT INTO vfolders (group_id, name)        VALUES (:groupid, :name) ";
inline constexpr char KSqlLoadLibraryFoldersFileIdStmt[] = "SELECT file_id FROM places";
// Sets each place's level to the number of places above it. Example: a place inside one other
// place gets 1, and a top-level place gets 0. This should run after all places are inserted.
inline constexpr char KUpdateLibraryFoldersLevelStmt[] =
    "UPDATE places   SET level =     (SELECT COUNT(*) FROM ancestors        INNER JOIN "
    "places AS all_places        ON ancestors.ancestor_id = all_places.file_id          "
    "WHERE ancestors.file_id = places.file_id); ";
