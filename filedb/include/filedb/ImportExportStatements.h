/*
 * Writers change a row's colours, either the whole set or single mask bits, and most forms also
 * set bit 32 so the exporter picks the row up; clearing 32 or 64 ends one file's pending state.
 * The export queries share one record shape: file id, parent, type, name, colours, then a metadata
 * value and key. Each file gives one row with '' and 0, plus one more for each keyword or
 * user-keyword value. The condition file_kind & 0x300 = 0 keeps folders and device folders out of
 * the per-folder forms.
 */
#pragma once
// The statements of the import and export component: the user's colour tags, the pending-export
// (32) and pending re-import (64) flags, and the queries the exporter collects its records and ids
// with. Colours carry bit 0 in every write, so that 1 alone means no colour.

// clang-format off

inline constexpr char KFileWithColorExistsQuery[] =
    "SELECT 1 FROM files WHERE colors & :colormask <> 0 LIMIT 1";
// Folders whose bit 64 is set.
inline constexpr char KGetAllFoldersNeedingReimportQuery[] =
    "SELECT file_id   FROM files  WHERE flags & 64 = 64";
// Example: a pending file with one keyword and one user keyword gives three rows; UNION drops rows
// that repeat exactly.
inline constexpr char KGetAllNonExportedItemsQuery[] =
    "SELECT file_id, parent_id, file_type, name, colors, '', 0   FROM files  WHERE flags & 32 = 32 "
    "UNION SELECT f.file_id, f.parent_id, f.file_type, f.name, f.colors, mv.value, md.key   "
    "FROM files AS f        INNER JOIN metadata AS md ON (md.file_id = f.file_id)        "
    "INNER JOIN metadata_values AS mv ON (mv.id = md.value_id)  WHERE f.flags & 32 = 32    "
    "AND md.key IN (metadatakeyid('keyword'), metadatakeyid('user-keyword')) ";
// Descendants of :placeid whose colours hold any bit beside bit 0.
inline constexpr char KDescendantFilesWithColorsQuery[] =
    "SELECT f.file_id   FROM files AS f        INNER JOIN ancestors AS an ON (an.file_id = "
    "f.file_id)  WHERE an.ancestor_id = :placeid    AND f.colors <> 1";
// Direct children of :parentid only, and only non-folder ones with a colour.
inline constexpr char KGetNonFolderChildrenWithColorsQuery[] =
    "SELECT file_id   FROM files  WHERE parent_id = :parentid    AND file_kind & 0x300 = 0    "
    "AND colors <> 1 ";
// Descendants of :placeid with at least one metadata row of key str2fourcc('UKey'); the IN form
// gives each file once.
inline constexpr char KGetUserKeywordAssignedItemsForPlaceQuery[] =
    "SELECT f.file_id   FROM files as f     WHERE f.file_id IN (SELECT an.file_id FROM ancestors "
    "AS an WHERE an.ancestor_id = :placeid )     AND f.file_id IN (SELECT md.file_id FROM "
    "metadata AS md WHERE md.key = str2fourcc('UKey')) ";
// The join gives one row per matching metadata row, so a child with two such rows comes out twice.
inline constexpr char KGetNonFolderChildrenWithUserKeywordsQuery[] =
    "SELECT f.file_id   FROM files AS f     JOIN metadata AS md ON (f.file_id = md.file_id)  "
    "WHERE f.parent_id = :parentid    AND f.file_kind & 0x300 = 0    AND md.key = "
    "str2fourcc('UKey') ";
// Same record shape as the pending-items query, limited to the direct non-folder children of
// :parentid.
inline constexpr char KGetExportDataForFolderQuery[] =
    "SELECT file_id, parent_id, file_type, name, colors, '', 0   FROM files  WHERE parent_id = "
    ":parentid    AND file_kind & 0x300 = 0 UNION SELECT f.file_id, f.parent_id, f.file_type, "
    "f.name, f.colors, mv.value, md.key   FROM files AS f        INNER JOIN metadata AS md ON "
    "(md.file_id = f.file_id)        INNER JOIN metadata_values AS mv ON (mv.id = md.value_id)  "
    "WHERE f.parent_id = :parentid    AND f.file_kind & 0x300 = 0    AND md.key IN "
    "(metadatakeyid('keyword'), metadatakeyid('user-keyword'))";
// Every row below :placeid, folders included, in the same record shape.
inline constexpr char KGetExportDataForPlaceQuery[] =
    "SELECT f.file_id, f.parent_id, f.file_type, f.name, f.colors, '', 0   FROM files AS f        "
    "INNER JOIN ancestors AS an ON (f.file_id = an.file_id)  WHERE an.ancestor_id = :placeid "
    "UNION SELECT f.file_id, f.parent_id, f.file_type, f.name, f.colors, mv.value, md.key   FROM "
    "files AS f        INNER JOIN ancestors AS an ON (f.file_id = an.file_id)        INNER JOIN "
    "metadata AS md ON (md.file_id = f.file_id)        INNER JOIN metadata_values AS mv ON (mv.id "
    "= md.value_id)  WHERE an.ancestor_id = :placeid    AND md.key IN (metadatakeyid('keyword'), "
    "metadatakeyid('user-keyword')) ";
// The value and key of each keyword and user-keyword row of one file, without its base record.
inline constexpr char KGetExportableMetadataQuery[] =
    "SELECT mv.value, md.key   FROM metadata AS md        INNER JOIN metadata_values AS mv ON "
    "(mv.id = md.value_id)  WHERE md.file_id = :fileid    AND md.key IN (metadatakeyid('keyword'), "
    "metadatakeyid('user-keyword'))";
// A file below a place, a place row itself, and a plug-in file ('plug', 1886156135), which lies in
// the plug-ins place of kind 10.
inline constexpr char KGetFileExportDataQuery[] =
    "SELECT f.file_id, f.parent_id, f.file_type, f.place_id, p.folder_kind, f.name, f.colors   "
    "FROM files f JOIN places p ON (f.place_id = p.file_id)  WHERE f.file_id = :fileid UNION "
    "SELECT p.file_id, f.parent_id, f.file_type, p.file_id, p.folder_kind, f.name, f.colors   "
    "FROM places p JOIN files f ON (f.file_id = p.file_id)  WHERE p.file_id = :fileid  UNION "
    "SELECT f.file_id, f.parent_id, f.file_type, f.place_id, 10, f.name, f.colors   FROM files f  "
    "WHERE f.file_type = 1886156135    AND f.file_id = :fileid ";
// Example: root 4 with descendants 5 and 6 sets all three to 1, the no-colour value.
inline constexpr char KResetColorForItemAndDescendantsStmt[] =
    "UPDATE files    SET colors = 1  WHERE file_id IN (SELECT :rootid                    UNION    "
    "                SELECT file_id FROM ancestors                     WHERE ancestor_id = "
    ":rootid)";
// The folder itself and its children that are neither folders nor device folders: the colours of
// sub-folders stay.
inline constexpr char KResetColorForItemAndNonFolderChildrenStmt[] =
    "UPDATE files    SET colors = 1  WHERE file_id = :folderid         OR (parent_id = :folderid "
    "AND file_kind & 0x300 = 0)";
// Clears only bit 32; the other flag bits stay.
inline constexpr char KResetPendingExportFlagStmt[] =
    "UPDATE files    SET flags = flags & ~32  WHERE file_id = :fileid";
// Clears only bit 64.
inline constexpr char KResetPendingReimportFlagStmt[] =
    "UPDATE files    SET flags = flags & ~64  WHERE file_id = :fileid";
// Replaces the whole colour set: :colors 6 stores 7, and :colors 0 stores 1.
inline constexpr char KSetAllColorsAndPendingExportStmt[] =
    "UPDATE files    SET colors = :colors | 1,        flags = flags | 32  WHERE file_id = :fileid";
// Replaces the colours as above and leaves the flags untouched.
inline constexpr char KSetAllColorsStmt[] =
    "UPDATE files    SET colors = :colors | 1  WHERE file_id = :fileid";
// Adds the mask bits to what is there: colours 3 with mask 4 store 7.
inline constexpr char KSetColorAndPendingExportStmt[] =
    "UPDATE files    SET colors = colors | :colormask | 1,        flags = flags | 32  WHERE "
    "file_id = :fileid";
// Same addition, flags untouched.
inline constexpr char KSetColorStmt[] =
    "UPDATE files    SET colors = colors | :colormask | 1  WHERE file_id = :fileid";
// Leaves a row whose colours are 1 as it is, so an uncoloured file is not queued for export.
inline constexpr char KSetPendingExportFlagForColoredFileStmt[] =
    "UPDATE files    SET flags = flags | 32  WHERE colors <> 1    AND file_id = :fileid";
// Queues the folder for re-import; the pending-reimport query reads it back.
inline constexpr char KSetPendingReimportFlagForFolderStmt[] =
    "UPDATE files    SET flags = flags | 64  WHERE file_id = :fileid";
// SQLite's bit operators bind left to right: the mask's bit is cleared, then bit 0 set.
inline constexpr char KUnsetColorAndPendingExportStmt[] =
    "UPDATE files    SET colors = colors & ~:colormask | 1,        flags = flags | 32  WHERE "
    "file_id = :fileid";
// Example: colours 7 with mask 4 store 3; mask 1 leaves bit 0 set anyway.
inline constexpr char KUnsetColorStmt[] =
    "UPDATE files    SET colors = colors & ~:colormask | 1  WHERE file_id = :fileid";

// clang-format on
