/*
 * Holds the statements that read and write per-file metadata, device links, keyword assignments
 * and search aggregation rows. A metadata row's value_id holds the number itself for an 'int' key,
 * and for a 'string' key it holds the id of a metadata_values row. The readers below rely on this
 * split, and so does the clean-up of unused values. Device links are built in two steps: device
 * ids are copied into devices first, then the file_devices rows are joined against them.
 */
#pragma once
// The statements on metadata rows and values, search aggregation rows, device links and keyword
// assignments of files.
// Each text is its own array: the registry finds a statement by the address of its text.
#include <filedb/FileSelectList.h>

inline constexpr char KAssignKeywordToFileStmt[] =
    "INSERT INTO keywords (file_id, keyw_id)        VALUES (:fileid, :keywid) ";
// INSERT OR IGNORE skips identifiers that are already in devices. This must run before the
// file_devices copy, which finds a device only by its dev_identifier.
inline constexpr char KCopyDeviceIdsFromMetadataIntoDevicesForFileIdStmt[] =
    "INSERT OR IGNORE INTO devices (dev_identifier)   SELECT mv.value     FROM "
    "metadata_values AS mv          JOIN metadata AS md ON md.value_id = mv.id    WHERE "
    "md.key IN (metadatakeyid('cont-device-id'), metadatakeyid('device-id'))      AND "
    "md.file_id = :fileid ";
// A device id with no devices row yields no link row; there is no error.
inline constexpr char KCopyFileDeviceReferencesFromMetadataIntoFileDevicesForFileIdStmt[] =
    "INSERT INTO file_devices (file_id, devices_id)   SELECT md.file_id, d.id     FROM "
    "metadata AS md          JOIN metadata_values AS mv ON md.value_id = mv.id          "
    "JOIN devices AS d ON d.dev_identifier = mv.value    WHERE md.key IN "
    "(metadatakeyid('cont-device-id'), metadatakeyid('device-id'))      AND md.file_id = "
    ":fileid ";
// Copies only the references, so the new file shares the same metadata_values rows as :fileid.
inline constexpr char KCopyMetadataRefIntoQuery[] =
    "INSERT INTO metadata (file_id, key, value_id)   SELECT :newfileid AS file_id, key, "
    "value_id     FROM metadata    WHERE file_id = :fileid";
inline constexpr char KDeleteAllFileDevicesForFileStmt[] =
    "DELETE FROM file_devices  WHERE file_id = :fileid ";
inline constexpr char KDeleteKeywordMappingStmt[] =
    "DELETE FROM keywords  WHERE file_id = :fileid    AND keyw_id = :keywid ";
inline constexpr char KDeleteMetadataRefStmt[] = "DELETE FROM metadata  WHERE file_id = :fileid";
// Covers the file itself and every file that lists it as an ancestor.
inline constexpr char KDeleteMetadataRefTreeStmt[] =
    "DELETE FROM metadata  WHERE file_id IN (SELECT :fileid                     UNION              "
    "      "
    "SELECT file_id                      FROM ancestors                     WHERE "
    "ancestor_id = :fileid)";
// Under these keys value_id is compared with a file id. Deleting a file therefore drops the rows
// of other files that point to it.
inline constexpr char KDeleteMetadataReferencesForFileId[] =
    "DELETE FROM metadata WHERE value_id = :fileid                      AND key IN "
    "(metadatakeyid('kvn-factory-sample'),                             "
    "metadatakeyid('kvn-imported-sample'),                             "
    "metadatakeyid('kvn-recording-sample'),                             "
    "metadatakeyid('patch-file'))";
// Removes the aggregation rows of the file and its descendants. The files keep their old aggr_id
// until KSqlSetAggrIdOnFileStmt sets a new one.
inline constexpr char KDeleteSearchAggregationTreeStmt[] =
    "DELETE FROM search_aggregation  WHERE ROWID IN (SELECT aggr_id FROM files                   "
    "WHERE file_id IN (SELECT :ancestorid                                      UNION               "
    "                      "
    "SELECT file_id                                       FROM ancestors                           "
    "           "
    "WHERE ancestor_id = :ancestorid))";
inline constexpr char KDropAllUserKeywordsStmt[] = "DELETE FROM userkeywords";
inline constexpr char KFileIdsForKeywordQuery[] =
    "SELECT file_id   FROM keywords  WHERE keyw_id = :keywid";
inline constexpr char KFindMetadataValueQuery[] =
    "SELECT id FROM metadata_values WHERE value = :value";
// Returns (number, text, key) for each row. The LEFT JOIN keeps 'int' rows that have no value row.
// Keys of other types yield 0 and ''.
inline constexpr char KGetMetadataValuesForFileQuery[] =
    "SELECT CASE metadatakeytype(md.key)          WHEN 'int'    THEN md.value_id          "
    "ELSE 0        END,        CASE metadatakeytype(md.key)          WHEN 'string' THEN "
    "mv.value          ELSE ''        END, md.key   FROM metadata md LEFT JOIN "
    "metadata_values mv ON md.value_id = mv.id  WHERE md.file_id = :fileid";
// The same as the query above, but rows whose key is transient are skipped.
inline constexpr char KGetNonTransientMetadataValuesForFileQuery[] =
    "SELECT CASE metadatakeytype(md.key)          WHEN 'int'    THEN md.value_id          "
    "ELSE 0        END,        CASE metadatakeytype(md.key)          WHEN 'string' THEN "
    "mv.value          ELSE ''        END, md.key   FROM metadata md LEFT JOIN "
    "metadata_values mv ON md.value_id = mv.id  WHERE md.file_id = :fileid   AND NOT "
    "metadatakeyistransient(md.key)";
inline constexpr char KInsertMetadataRefValueStmt[] =
    "INSERT INTO metadata (file_id, key, value_id)   VALUES (:fileid, :key, :valueid)";
// Makes a new value row every time; it does not look for an existing one, which
// KFindMetadataValueQuery does.
inline constexpr char KInsertMetadataValueStmt[] =
    "INSERT INTO metadata_values (value) VALUES (:value)";
inline constexpr char KInsertUserKeywordsStmt[] =
    "INSERT INTO userkeywords (file_id)   VALUES (:fileid) ";
inline constexpr char KKeywordIdsForFileQuery[] =
    "SELECT keyw_id   FROM keywords  WHERE file_id = :fileid";
// Returns every child of the file's parent, including the file itself and hidden files. A NULL
// parent_id or an unknown :fileid gives no rows.
inline constexpr char KSiblingsQuery[] = KESTRUN_FILE_SELECT_LIST
    "   FROM files AS f  WHERE f.parent_id = (SELECT parent_id                         "
    "FROM files                        WHERE file_id = :fileid ) ";
inline constexpr char KSqlInsertSearchAggregationStmt[] =
    "INSERT INTO search_aggregation (sys, tags) VALUES (:sys, :tags)";
// Stores the aggregation row's id together with the metadata version that row was built from.
inline constexpr char KSqlSetAggrIdOnFileStmt[] =
    "UPDATE files    SET aggr_id = :aggrid,        md_version = :mdversion  WHERE file_id "
    "= :fileid";
