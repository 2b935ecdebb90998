/*
 * Statements over the file tree, which is stored twice: each row of `files` names its parent, and
 * `ancestors` holds one pair for every descendant and each of its ancestors at any depth, so a
 * whole subtree is one lookup by ancestor_id. The statements that change `files` leave `ancestors`
 * alone, and the ancestor statements leave `files` alone, so a caller changes both sides itself:
 * insert a row and then its pairs, or cut a moved subtree's outer pairs, move the row and relink
 * it. place_id holds the nearest place and is derived from the parent on insert, copy and move.
 */
#pragma once
// The statements on rows of `files` and their ancestor pairs: finding a row by its parent and
// name, inserting, updating, moving, copying and deleting rows and subtrees.
// Each text is its own array: the registry finds a statement by the address of its text.

inline constexpr char KAllChildrenQuery[] =
    "SELECT file_id   FROM files  WHERE parent_id = :fileid";
// Reads every row below :ancestorid but not that row itself. It returns the same columns in the
// same order as KGetFileQuery, so one reader serves both.
inline constexpr char KAllDescendantFilesQuery[] =
    "SELECT file_id, parent_id, file_type, mod_date, file_size, name   FROM files  WHERE "
    "file_id IN (SELECT file_id                      FROM ancestors                     "
    "WHERE ancestor_id = :ancestorid)";
// Like the query above, the ids exclude :ancestorid itself; a leaf yields no rows.
inline constexpr char KAllDescendantIdsQuery[] =
    "SELECT file_id FROM ancestors WHERE ancestor_id = :ancestorid";
// Copies one row under :newparentid, without its colors, use count, flags, edit data, aggr_id or
// ancestor pairs; these take their defaults or must be written separately. place_id is 0 under the
// root, the parent itself when the parent is a place, and otherwise the parent's own place_id. For
// example, parent 7 in places gives 7, and parent 12 with place_id 7 also gives 7. A parent that
// is neither yields NULL, which the NOT NULL column rejects.
inline constexpr char KCopyFileIntoQuery[] =
    "INSERT INTO files (parent_id, file_type, subtype, file_kind, mod_date, file_size,             "
    "       "
    "name, device_type, device_arch, device_id, scanner_version,                    "
    "fe_version, place_id)   SELECT :newparentid AS parent_id, file_type, subtype, "
    "file_kind, mod_date, file_size,          name, device_type, device_arch, device_id, "
    "scanner_version, fe_version,          (CASE           WHEN :newparentid = 0 THEN 0           "
    "WHEN :newparentid IN (select file_id from places) THEN :newparentid           ELSE "
    "(select place_id from files as parent where parent.file_id = :newparentid) END)     "
    "FROM files    WHERE file_id = :fileid";
inline constexpr char KCountChildrenQuery[] =
    "SELECT COUNT(*)   FROM files  WHERE parent_id = :fileid";
// For each child folder of :parentid, counts that folder's children. The inner join drops
// subfolders that have no children, folders with equal names merge into one group, and
// COUNT(file.name) skips children with a NULL name.
inline constexpr char KCountSubfolderChildrenQuery[] =
    "SELECT folder.name, COUNT(file.name)   FROM files file, files folder   WHERE "
    "folder.file_id = file.parent_id     AND file.parent_id IN (SELECT file_id FROM files          "
    "                   "
    "WHERE parent_id = :parentid)   GROUP BY folder.name ";
// Detaches a subtree from its old ancestors before a move. It deletes the pairs of :fileid with
// each of its ancestors, and of each descendant with those same ancestors, but keeps the pairs
// inside the subtree. For the chain 1 > 2 > 3 with :fileid 2, it deletes (2,1) and (3,1) and keeps
// (3,2), which KInsertAncestorRelationStmt then builds on.
inline constexpr char KDeleteAncestorBottomRelationStmt[] =
    "DELETE FROM ancestors  WHERE OID IN (SELECT anc.OID                  FROM ancestors "
    "anc,                       (  SELECT :fileid AS file_id, ancestor_id                          "
    "  "
    "FROM ancestors                           WHERE file_id = :fileid                        "
    "UNION                          SELECT a.file_id AS file_id, b.ancestor_id AS "
    "ancestor_id                            FROM ancestors a, ancestors b                          "
    " "
    "WHERE a.ancestor_id = :fileid AND b.file_id = :fileid) AS t                 WHERE "
    "anc.file_id = t.file_id AND anc.ancestor_id = t.ancestor_id)";
// Only deletes pairs in which :fileid is the descendant, so it fits just a row without children;
// pairs naming it as ancestor would stay.
inline constexpr char KDeleteAncestorRelationsForLeafStmt[] =
    "DELETE FROM ancestors WHERE file_id = :fileid";
// Removes every pair that touches the subtree of :fileid: the node's pairs with its ancestors,
// each descendant's pairs with those ancestors, with :fileid, and with the descendants between
// them. KDeleteDescendantTreeStmt reads these pairs, so it has to run first.
inline constexpr char KDeleteAncestorRelationsForNodeStmt[] =
    "DELETE FROM ancestors  WHERE OID IN (SELECT anc.OID                   FROM ancestors "
    "AS anc,                        (  SELECT a.file_id AS file_id, b.ancestor_id AS "
    "ancestor_id                            FROM ancestors AS a, ancestors AS b                    "
    "       "
    "WHERE b.file_id = :fileid AND a.ancestor_id = :fileid                        UNION            "
    "              "
    "SELECT b.file_id AS file_id, a.file_id AS ancestor_id                             "
    "FROM ancestors AS a, ancestors AS b                            WHERE a.ancestor_id = "
    ":fileid AND b.ancestor_id = a.file_id                        UNION                          "
    "SELECT :fileid AS file_id, ancestor_id                             FROM ancestors "
    "WHERE file_id = :fileid                        UNION                          SELECT "
    "file_id, :fileid AS ancestor_id                            FROM ancestors WHERE "
    "ancestor_id = :fileid) AS t                 WHERE anc.file_id = t.file_id AND "
    "anc.ancestor_id = t.ancestor_id)";
// Deletes :fileid and every row that `ancestors` lists below it. It leaves the pairs, metadata and
// feature values of those rows in place.
inline constexpr char KDeleteDescendantTreeStmt[] =
    "DELETE FROM files  WHERE file_id IN (  SELECT :fileid                    UNION                "
    "      "
    "SELECT file_id                        FROM ancestors                       WHERE "
    "ancestor_id = :fileid)";
inline constexpr char KDeleteFileStmt[] = "DELETE FROM files WHERE file_id = :fileid";
// Parent and name are not unique in the schema; if several rows match, the caller sees more than
// one row.
inline constexpr char KFindChildFileQuery[] =
    "SELECT file_id   FROM files  WHERE parent_id = :parentid    AND name = :name";
inline constexpr char KFindKeywordInFolderQuery[] =
    "SELECT f.file_id   FROM files AS f  WHERE f.parent_id = :parentid    AND f.name = "
    ":name ";
// This binds :parent_id, unlike the :parentid of its neighbours. The file type keeps packs of the
// same name but different type apart.
inline constexpr char KFindPackInFolderQuery[] =
    "SELECT f.file_id   FROM files AS f  WHERE f.parent_id = :parent_id    AND f.name = "
    ":name    AND f.file_type = :filetype ";
// The device id tells apart plug-ins that share a name in one folder.
inline constexpr char KFindPluginInFolderQuery[] =
    "SELECT f.file_id   FROM files AS f  WHERE f.parent_id = :parentid    AND f.name = "
    ":name    AND f.device_id = :deviceid";
// Roots are rows with parent 0, such as those named by KPluginsRootName, KKeywordsRootName and
// KPacksRootName.
inline constexpr char KFindRootQuery[] =
    "SELECT f.file_id   FROM files f  WHERE f.parent_id = 0 AND f.name = :name";
inline constexpr char KGetFileQuery[] =
    "SELECT file_id, parent_id, file_type, mod_date, file_size, name   FROM files  WHERE "
    "file_id = :fileid";
// Links :fileid under :parentid with four sets of pairs: the node with the parent, the node with
// each of the parent's ancestors, each existing descendant with the parent, and each descendant
// with those ancestors. It therefore works for a new leaf and for a subtree whose inner pairs
// survived KDeleteAncestorBottomRelationStmt. For subtree 2 > 3 moved under 5, which lies below 4,
// it adds (2,5), (2,4), (3,5) and (3,4). Pairs that already exist are ignored through the table's
// UNIQUE ON CONFLICT IGNORE.
inline constexpr char KInsertAncestorRelationStmt[] =
    "INSERT INTO ancestors (file_id, ancestor_id)   SELECT t.file_id, t.ancestor_id     "
    "FROM (  SELECT :fileid AS file_id, :parentid AS ancestor_id           UNION             "
    "SELECT :fileid AS file_id, ancestor_id               FROM ancestors              "
    "WHERE file_id = :parentid           UNION             SELECT file_id, :parentid AS "
    "ancestor_id               FROM ancestors              WHERE ancestor_id = :fileid           "
    "UNION             SELECT a.file_id AS file_id, b.ancestor_id AS ancestor_id               "
    "FROM ancestors a, ancestors b              WHERE a.ancestor_id = :fileid AND "
    "b.file_id = :parentid          ) AS t";
// place_id follows the same three cases as KCopyFileIntoQuery; colors, use_count and the other
// columns not listed take their schema defaults.
inline constexpr char KInsertFileStmt[] =
    "INSERT INTO files (parent_id, file_type, file_kind, mod_date, file_size, name,                "
    "    "
    "flags, scanner_version, device_type, device_arch, device_id,                    "
    "place_id, subtype) SELECT :parentid, :filetype, :filekind, :moddate, :filesize, "
    ":name, :flags,        :scannerversion,        :devicetype, :device_arch, :deviceid,        "
    "(CASE  WHEN :parentid = 0 THEN 0               WHEN :parentid IN (SELECT file_id FROM "
    "places) THEN :parentid               ELSE (SELECT place_id FROM files AS parent WHERE "
    "parent.file_id = :parentid) END),        :subtype";
// 0x300 is KAnyFolderFileKindMask. It returns no row both for a file that is not a folder and for
// an id that does not exist.
inline constexpr char KIsFileAFolderQuery[] =
    "SELECT file_id   FROM files  WHERE file_id = :fileid    AND file_kind & 0x300 <> 0";
// Sets KVirtualFolderReconsideration (512) on the rows at or below :rootid whose place has folder
// kind 0, 3, 6 or 8 and whose file_kind shares a bit with :filemask. Rows with place_id 0 have no
// places row, so the join never marks them.
inline constexpr char KMarkFilesForVirtualFolderReconsiderationInTreeStmt[] =
    "UPDATE files    SET flags = flags | 512  WHERE file_id IN (SELECT f.file_id                   "
    "   "
    "FROM files AS f                           JOIN places AS p ON p.file_id = f.place_id          "
    "           "
    "WHERE p.folder_kind IN (0, 3, 6, 8)                       AND f.file_kind & :filemask "
    "<> 0 )    AND file_id IN (SELECT file_id                      FROM ancestors                  "
    "   "
    "WHERE ancestor_id = :rootid                    UNION                    SELECT "
    ":rootid                   )";
// The same marking as above, over the whole table rather than one subtree.
inline constexpr char KMarkFilesForVirtualFolderReconsiderationStmt[] =
    "UPDATE files    SET flags = flags | 512  WHERE file_id IN (SELECT f.file_id                   "
    "   "
    "FROM files AS f                           JOIN places AS p ON p.file_id = f.place_id          "
    "           "
    "WHERE p.folder_kind IN (0, 3, 6, 8)                       AND f.file_kind & :filemask "
    "<> 0 )";
inline constexpr char KResetVirtualFolderReconsiderationFlagStmt[] =
    "UPDATE files    SET flags = flags & ~512 WHERE file_id = :fileid";
// Needs the temporary view roots on this connection. Because no row is paired with itself, a root
// counts 0. A file below two nested roots counts 2, so callers test for a nonzero result.
inline constexpr char KSqlFileBelowLibraryRoots[] =
    "SELECT count(*) FROM ancestors AS an  WHERE an.ancestor_id IN (SELECT file_id FROM "
    "roots)    AND an.file_id = :fileid";
inline constexpr char KSqlGetFileNameByIdQuery[] =
    "SELECT name   FROM files  WHERE file_id = :fileid";
inline constexpr char KSqlGetFileTypeForFileQuery[] =
    "SELECT f.file_type   FROM files AS f  WHERE f.file_id = :fileid";
inline constexpr char KSqlGetScannerVersionForFileQuery[] =
    "SELECT f.scanner_version   FROM files AS f  WHERE f.file_id = :fileid";
inline constexpr char KSqlGetUserDataQuery[] =
    "SELECT f.file_id, f.use_count, f.colors   FROM files AS f WHERE f.file_id = :fileid ";
// Replaces the KCloudSync bit (256) with :syncflag, while every other bit is kept; any further
// bits set in :syncflag are ORed in as well.
inline constexpr char KUpdateCloudManagerDataStmt[] =
    "UPDATE files    SET edit_source = :editsource,        edit_date = :editdate,        "
    "flags = (flags & ~256) | :syncflag  WHERE file_id = :fileid";
inline constexpr char KUpdateCrateDataStmt[] =
    "UPDATE files    SET edit_source = :editsource,        edit_date = :editdate  WHERE "
    "file_id = :fileid";
inline constexpr char KUpdateFileNameStmt[] =
    "UPDATE files    SET name = :newname  WHERE file_id = :fileid";
// Moves a single row: its place_id is recomputed as on insert, but its descendants' place_id and
// every ancestor pair stay as they were. Those are updated by the place_id statements below and
// the ancestor statements.
inline constexpr char KUpdateFileParentIdStmt[] =
    "UPDATE files    SET parent_id = :newparentid,       place_id  = (CASE                     "
    "WHEN :newparentid = 0 THEN 0                     WHEN :newparentid IN (SELECT file_id "
    "FROM places) THEN :newparentid                     ELSE (SELECT place_id FROM files "
    "AS parent WHERE parent.file_id = :newparentid) END)  WHERE file_id = :fileid";
// Rewriting the scanned columns clears KOutdated (128).
inline constexpr char KUpdateFileStmt[] =
    "UPDATE files    SET file_type = :filetype,        subtype = :subtype,        "
    "file_kind = :filekind,        mod_date = :moddate,        file_size = :filesize,        "
    "scanner_version = :scannerversion,        device_type = :devicetype,        "
    "device_arch = :device_arch,        device_id = :deviceid,        flags = flags & ~128  "
    "WHERE file_id = :fileid";
// The same update, but it keeps the stored scanner_version.
inline constexpr char KUpdateFileWithoutScannerVersionStmt[] =
    "UPDATE files    SET file_type = :filetype,        subtype = :subtype,        "
    "file_kind = :filekind,        mod_date = :moddate,        file_size = :filesize,        "
    "device_type = :devicetype,        device_arch = :device_arch,        device_id = "
    ":deviceid,        flags = flags & ~128  WHERE file_id = :fileid";
// Moves rows strictly below :ancestorid from one place to another, leaving :ancestorid itself
// alone. With folder 20 moved from place 7 to place 9, the rows below it with place_id 7 become 9,
// while rows in a nested place keep their own place_id.
inline constexpr char KUpdateFilesWithPlaceIdAndAncestorToPlaceIdStmt[] =
    "UPDATE files    SET place_id = :toplaceid  WHERE place_id = :placeid    AND file_id "
    "IN (SELECT file_id                      FROM ancestors                     WHERE "
    "ancestors.ancestor_id = :ancestorid)";
inline constexpr char KUpdateFilesWithPlaceIdToPlaceIdStmt[] =
    "UPDATE files    SET place_id = :toplaceid  WHERE place_id = :placeid";
inline constexpr char KUpdateSubtypeStmt[] =
    "UPDATE files    SET subtype = :subtype  WHERE file_id = :fileid";
