/*
 * Clearing bit 8, marking, unmarking core content and deleting work together through the files
 * flags and the ancestors table. A row counts as used when it is a used place, lies below one or
 * lies above one; every other row gets bits 8 and 128. Deletion takes only marked rows that are no
 * row's ancestor. The orphan sweeps then drop the ancestors and metadata rows of deleted files, so
 * each round can free the next level of parents.
 */
#pragma once
// The statements of the garbage collection: the unused mark (bit 8, always set with the outdated
// bit 128) of every row outside the used places, the sweep of marked leaves, the core content that
// stays protected, and the table sizes.
// Each text is its own array: the registry finds a statement by the address of its text.

inline constexpr char KResetUnusedFilesMarkStmt[] =
    "UPDATE files SET flags = (flags & ~8)  WHERE flags & 8 = 8";
// Bits are only added here, so a mark left by an earlier run stays unless the reset ran first.
// Example: used place 5 lies below folder 2 and holds file 9; rows 2, 5 and 9 stay unmarked.
inline constexpr char KMarkUnusedFilesStmt[] =
    "UPDATE files SET flags = flags | 8 | 128   WHERE file_id NOT IN (SELECT an.file_id FROM "
    "ancestors AS an, used_places AS p0                          WHERE an.ancestor_id = "
    "p0.file_id                         UNION                         SELECT file_id FROM "
    "used_places                         UNION                         SELECT an.ancestor_id FROM "
    "ancestors AS an, used_places AS p0                          WHERE an.file_id = p0.file_id)";
// Rows whose pack-unique-id value equals :corelibpackid, or whose builtin-content value id is 1,
// minus those already carrying inherited-builtin-content 1.
inline constexpr char KFindCoreContentRootFolderIdsQuery[] =
    "SELECT md.file_id   FROM metadata AS md        INNER JOIN metadata_values AS mv ON "
    "(md.value_id = mv.id)  WHERE md.key = metadatakeyid('pack-unique-id')    AND mv.value = "
    ":corelibpackid UNION SELECT md.file_id   FROM metadata AS md  WHERE md.key = "
    "metadatakeyid('builtin-content')    AND md.value_id = 1 EXCEPT SELECT md.file_id   FROM "
    "metadata AS md  WHERE md.key = metadatakeyid('inherited-builtin-content')    AND md.value_id "
    "= 1";
// Clears both bits on :rootfileid and every row below it; rows above the root keep their marks.
inline constexpr char KResetUnusedFilesMarkForFolderStmt[] =
    "UPDATE files    SET flags = flags & ~(8 | 128)  WHERE file_id IN (SELECT file_id           "
    "           FROM ancestors                     WHERE ancestor_id = :rootfileid              "
    "      UNION                    SELECT :rootfileid)";
// At most :maxnumber rows go per run. A marked folder is skipped while any ancestors row names it
// as ancestor, so it waits until the orphaned pairs of its deleted children are gone.
inline constexpr char KDeleteSomeUnusedFilesStmt[] =
    "DELETE FROM files  WHERE file_id IN (SELECT file_id                      FROM files         "
    "            WHERE flags & 8 = 8                       AND NOT EXISTS (SELECT 1              "
    "                           FROM ancestors                                        WHERE "
    "ancestor_id = files.file_id)                     LIMIT :maxnumber)";
// Drops metadata rows whose file_id has no files row.
inline constexpr char KDeleteOrphanedMetadataStmt[] =
    "DELETE FROM metadata  WHERE file_id IN (SELECT md.file_id                      FROM "
    "metadata md LEFT JOIN files f ON (md.file_id = f.file_id)                     WHERE "
    "f.file_id IS NULL)";
// Pairs are tested by file_id only; a pair whose ancestor row is gone but whose file remains
// stays.
inline constexpr char KDeleteOrphanedAncestorPairsStmt[] =
    "DELETE FROM ancestors  WHERE file_id IN (SELECT an.file_id                      FROM "
    "ancestors an LEFT JOIN files f ON (an.file_id = f.file_id)                     WHERE "
    "f.file_id IS NULL)";
inline constexpr char KAllInheritedBuiltinContentFoldersQuery[] =
    "SELECT md.file_id   FROM metadata AS md  WHERE md.key = "
    "metadatakeyid('inherited-builtin-content')    AND md.value_id = 1";
// One row of ten counts: unmarked files, marked files, then ancestors, metadata, metadata_values,
// places, fe_values, keywords, devices and file_devices.
inline constexpr char KLoadVariousStatisticCountsQuery[] =
    "SELECT (SELECT count(*) FROM files          WHERE flags & 8 <> 8),        (SELECT "
    "count(*) FROM files          WHERE flags & 8 = 8),        (SELECT count(*) FROM "
    "ancestors),        (SELECT count(*) FROM metadata),        (SELECT count(*) FROM "
    "metadata_values),        (SELECT count(*) FROM places),        (SELECT count(*) FROM "
    "fe_values),        (SELECT count(*) FROM keywords),        (SELECT count(*) FROM "
    "devices),        (SELECT count(*) FROM file_devices) ";
// Prepared without a name when it runs: all current core content becomes inherited.
inline constexpr char KMarkInheritedBuiltinContentSql[] =
    "INSERT INTO metadata (file_id, key, value_id)   SELECT md.file_id, "
    "metadatakeyid('inherited-builtin-content'), 1     FROM metadata AS md          INNER JOIN "
    "metadata_values AS mv ON (md.value_id = mv.id)    WHERE md.key = "
    "metadatakeyid('pack-unique-id')      AND mv.value = :corelibpackid   UNION   SELECT "
    "md.file_id, metadatakeyid('inherited-builtin-content'), 1     FROM metadata AS md    WHERE "
    "md.key = metadatakeyid('builtin-content')      AND md.value_id = 1";
