/*
 * Holds the named-parameter SQL that the library rescan and file lookups read with. The rescan
 * queries return, for one file or for each child of a folder, the stored columns that
 * TFileRescanData holds, so that a row can be compared with the file on disk. The other queries
 * find files below a folder or below the library roots through the ancestors table, read one
 * metadata value, or test flags.
 */
#pragma once
// The read-only queries of the rescan and of file lookups.
// Each text is its own array: the registry finds a statement by the address of its text.
#include <filedb/FileSelectList.h>

// LIKE takes % and _ and ignores ASCII case. Rows with any bit of 0x300 in file_kind are left out.
inline constexpr char KFindFilesByFileNameInFolderQuery[] =
    "SELECT f.file_id, f.parent_id, f.file_type, f.mod_date, f.file_size, f.name   FROM "
    "files AS f  WHERE f.file_id IN (SELECT an.file_id                        FROM "
    "ancestors AS an                       WHERE an.ancestor_id = :ancestorid)    AND "
    "f.file_kind & 0x300 = 0    AND f.name LIKE :name ";
// The same search over the descendants of every row in roots; IN lists a file found below two
// roots only once.
inline constexpr char KFindFilesByFileNameQuery[] =
    "SELECT f.file_id, f.parent_id, f.file_type, f.mod_date, f.file_size, f.name   FROM "
    "files AS f  WHERE f.file_id IN (SELECT an.file_id                        FROM "
    "ancestors AS an,                             (SELECT file_id FROM roots) as r                 "
    "      "
    "WHERE an.ancestor_id = r.file_id)    AND f.file_kind & 0x300 = 0    AND f.name LIKE "
    ":name ";
// Returns no row when the file has no 'device-path' value.
inline constexpr char KGetDeviceVirtualPathQuery[] =
    "SELECT mv.value   FROM metadata md, metadata_values mv  WHERE md.value_id = mv.id    "
    "AND md.file_id = :fileid    AND md.key = metadatakeyid('device-path')";
// The sample key's value_id is read as a file id, so the result is the file row that this metadata
// points to.
inline constexpr char KGetMetadataSampleDataForFileId[] = KESTRUN_FILE_SELECT_LIST
    "   FROM files AS f  WHERE f.file_id IN (SELECT md.value_id                        "
    "FROM metadata AS md                       WHERE md.file_id = :fileid                         "
    "AND md.key = :samplekeyid                         AND md.value_id IS NOT NULL)";
inline constexpr char KGetParentIdQuery[] =
    "SELECT parent_id, name   FROM files  WHERE file_id = :fileid";
// Descendants whose file_kind shares a bit with 0x38c4.
inline constexpr char KGetSamplesWithAncestor[] = KESTRUN_FILE_SELECT_LIST
    "   FROM files AS f  WHERE f.file_id IN (SELECT file_id                        FROM "
    "ancestors                       WHERE ancestor_id = :ancestor_id)    AND f.file_kind "
    "& 0x38c4 <> 0";
// Returns one row when the file or any descendant has flag bit 128 set, and none otherwise: flags
// 130 counts, flags 127 does not.
inline constexpr char KHasOutdatedFilesQuery[] =
    "SELECT 1  WHERE EXISTS (SELECT 1                  FROM files                 WHERE "
    "file_id IN (SELECT :fileid                                   UNION                            "
    "       "
    "SELECT file_id                                     FROM ancestors                             "
    "       "
    "WHERE ancestor_id = :fileid)                   AND flags & 128 = 128) ";
inline constexpr char KSqlDescendantXmpFilesQuery[] =
    "SELECT file_id   FROM files  WHERE file_id IN (SELECT :rootid                     "
    "UNION                    SELECT file_id                      FROM ancestors                   "
    "  "
    "WHERE ancestor_id = :rootid)    AND file_type = 2020438061";
// The subquery gives the date of 'Properties.cfg' in the 'Kestrun Folder Info' child, or NULL when
// there is none.
inline constexpr char KSqlFileDataForRescanningQuery[] =
    "SELECT f.name, f.place_id, f.file_type, f.mod_date, f.file_size, f.md_version,        "
    "f.scanner_version, f.fe_version,        (SELECT mod_date FROM files          WHERE "
    "name = 'Properties.cfg'            AND parent_id IN (SELECT file_id FROM files                "
    "               "
    "WHERE name = 'Kestrun Folder Info'                                 AND parent_id = "
    ":fileid)),        f.flags, f.colors   FROM files AS f  WHERE f.file_id = :fileid";
// Each distinct pair of file type and scanner version found below the roots.
inline constexpr char KSqlFileTypeScannerVersionsQuery[] =
    "SELECT DISTINCT f0.file_type, scanner_version   FROM files f0,        (SELECT "
    "DISTINCT f.file_type FROM files AS f) as f1  WHERE f0.file_type = f1.file_type    AND "
    "f0.file_id IN (SELECT an.file_id                         FROM ancestors AS an                 "
    "       "
    "WHERE an.ancestor_id IN (SELECT file_id from roots))";
// The same columns as the single-file query, led by file_id, for every direct child; the
// folder-info date is looked up for each child.
inline constexpr char KSqlFilesInFolderForRescanQuery[] =
    "SELECT f.file_id, f.place_id, f.name, f.file_type, f.mod_date, f.file_size,        "
    "f.md_version, f.scanner_version, f.fe_version,        (SELECT mod_date FROM files          "
    "WHERE name = 'Properties.cfg'            AND parent_id IN (SELECT file_id FROM files          "
    "                     "
    "WHERE name = 'Kestrun Folder Info'                                 AND parent_id = "
    "f.file_id)),        f.flags, f.colors   FROM files AS f  WHERE f.parent_id = :parentid";
// Two sets are combined. The first holds files of the bound type below the roots whose device name
// is one of the three listed and that lack 'patch-file' metadata. The second holds any file whose
// 'patch-file' value names no file row. UNION lists a file found by both only once.
inline constexpr char KSqlFilesWithBrokenPatchRefQuery[] =
    "SELECT f.file_id   FROM files AS f  WHERE f.file_type = :kdvfiletypeid    AND "
    "f.file_id IN (SELECT an.file_id                        FROM ancestors AS an                   "
    "    "
    "WHERE an.ancestor_id IN (SELECT file_id FROM roots))    AND f.file_id IN (SELECT "
    "md.file_id                        FROM metadata AS md                             "
    "JOIN metadata_values AS mv ON mv.id = md.value_id                       WHERE md.key "
    "= metadatakeyid('device-name')                         AND mv.value IN ('Oxel "
    "Instrument', 'Oxel Audio Effect', 'Oxel MIDI Effect'))    AND NOT EXISTS (SELECT 1            "
    "          "
    "FROM metadata AS pf                     WHERE pf.file_id = f.file_id                       "
    "AND pf.key = metadatakeyid('patch-file')) UNION SELECT md.file_id   FROM metadata AS "
    "md  WHERE md.key = metadatakeyid('patch-file')    AND md.value_id NOT IN (SELECT "
    "file_id FROM files)";
inline constexpr char KSqlGetFileDataQuery[] =
    KESTRUN_FILE_SELECT_LIST "   FROM files AS f  WHERE f.file_id = :fileid ";
