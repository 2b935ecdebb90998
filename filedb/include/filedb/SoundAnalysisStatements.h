/*
 * Holds the SQL texts of the sound-analysis component, which delete fe_values rows by file, by a
 * differing fe_version, for files gone from files, or all at once. They also reset versions and
 * the update count, insert a file's values, and set, clear or recompute bit 1024 of a file's
 * flags.
 */
#pragma once
// The statements of the sound-analysis component.
// Each text is its own array: the registry finds a statement by the address of its text.

inline constexpr char KRemoveFeatureValuesByVersionStmt[] =
    "DELETE FROM fe_values  WHERE file_id IN (    SELECT file_id FROM files     WHERE "
    "fe_version <> :fe_version) ";
// Has no WHERE clause, so it deletes every row.
inline constexpr char KRemoveAllFeatureValuesStmt[] = "DELETE FROM fe_values ";
inline constexpr char KRemoveFeatureValuesStmt[] = "DELETE FROM fe_values  WHERE file_id = :fileid";
// Removes the rows whose file_id no longer appears in files.
inline constexpr char KRemoveOrphanFeatureValuesStmt[] =
    "DELETE FROM fe_values  WHERE file_id NOT IN (    SELECT file_id from files ) ";
inline constexpr char KResetAllFeVersionsStmt[] = "UPDATE files    SET fe_version = 0 ";
// INSERT OR REPLACE overwrites a conflicting 'update_count' row, or inserts it when it is missing.
inline constexpr char KResetFeValuesUpdateCount[] =
    "INSERT OR REPLACE INTO fe_values_record (key, value)   VALUES ('update_count', 0)";
inline constexpr char KResetHasFeaturesFlagStmt[] =
    "UPDATE files    SET flags = flags & ~1024  WHERE file_id = :fileid";
inline constexpr char KSetFeatureExtractionValuesStmt[] =
    "INSERT INTO fe_values (file_id, data, hash) VALUES (    :fileid,   :values,   :hash)";
inline constexpr char KSetFeatureExtractionVersionStmt[] =
    "UPDATE files    SET fe_version = :version  WHERE file_id = :fileid";
inline constexpr char KSetHasFeaturesFlagStmt[] =
    "UPDATE files    SET flags = flags | 1024  WHERE file_id = :fileid";
// Recomputes bit 1024 of every file from whether fe_values holds a row for it; for example, flags
// 1024 with no row become 0.
inline constexpr char KUpdateHasFeaturesFlagStmt[] =
    "UPDATE files    SET flags = CASE                  WHEN EXISTS (                    SELECT "
    "file_id                      FROM fe_values                     WHERE files.file_id = "
    "fe_values.file_id)                  THEN flags | 1024                  ELSE flags & ~ 1024 "
    "               END ";
