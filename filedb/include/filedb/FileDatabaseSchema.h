#pragma once
// The file format of the file database: the persistent objects that a new file receives in one
// script, the temporary tables and views that every connection creates, and the version the file
// carries. SQLite keeps each CREATE text in the file's schema table as it is written here.

#include <cstdint>

inline constexpr std::int32_t KFileDatabaseSchemaVersion = 1218;

// Tables, the full-text table and indexes, in creation order, executed in one call. The version
// table is the database control's.
inline constexpr char KCreateFileDatabaseSchema[] =
    "CREATE TABLE files (   file_id         INTEGER PRIMARY KEY AUTOINCREMENT,   parent_id       "
    "INTEGER,   file_type       INTEGER,   subtype         INTEGER DEFAULT 0,   file_kind       "
    "INTEGER DEFAULT 0,   mod_date        INTEGER,   file_size       INTEGER,   aggr_id         "
    "INTEGER,   name            TEXT,      colors          INTEGER DEFAULT 1,   md_version      "
    "INTEGER DEFAULT 0,   scanner_version INTEGER DEFAULT 0,   use_count       INTEGER "
    "DEFAULT 0,   place_id        INTEGER NOT NULL DEFAULT 0,   flags           INTEGER "
    "DEFAULT 3,   device_type     INTEGER DEFAULT 0,   device_arch     INTEGER DEFAULT 0,   "
    "device_id       TEXT,   edit_source     TEXT,   edit_date       INTEGER,   fe_version      "
    "INTEGER DEFAULT 0 );"
    "CREATE INDEX idx_files_name_filetype ON files (name, file_type);"
    "CREATE INDEX idx_files_parent_name_id ON files (parent_id, name);"
    "CREATE INDEX idx_files_aggr_id ON files (aggr_id);"
    "CREATE INDEX idx_files_colors ON files (colors);"
    "CREATE INDEX idx_files_filekind ON files (file_kind);"
    "CREATE INDEX idx_files_place_id_file_type_flags ON files (place_id, file_type, flags);"
    "CREATE INDEX idx_files_devicetype ON files (device_type);"
    "CREATE INDEX idx_files_devicearch ON files (device_arch);"
    "CREATE INDEX idx_files_deviceid ON files (device_id);"
    "CREATE INDEX idx_files_file_type_device_type ON files (file_type, device_type);"
    "CREATE INDEX idx_files_fileid_deviceid ON files (file_id, device_id);"
    "CREATE VIRTUAL TABLE search_aggregation USING fts4 (sys, tags, "
    "tokenize=KestrunTokenizer, prefix=\"2,4,6\");"
    "CREATE TABLE ancestors (   file_id      INTEGER,   ancestor_id  INTEGER,   UNIQUE "
    "(file_id, ancestor_id) ON CONFLICT IGNORE );"
    "CREATE INDEX ancestors_fileancestor_id ON ancestors (file_id, ancestor_id);"
    "CREATE INDEX ancestors_ancestor_id ON ancestors (ancestor_id);"
    "CREATE TABLE metadata (   file_id  INTEGER,   key      INTEGER,   value_id INTEGER );"
    "CREATE INDEX idx_metadata_file_id ON metadata (file_id);"
    "CREATE INDEX idx_metadata_file_id_key ON metadata (file_id, key);"
    "CREATE INDEX idx_metadata_key ON metadata (key);"
    "CREATE INDEX idx_metadata_value_id ON metadata (value_id);"
    "CREATE INDEX idx_metadata_key_value_id ON metadata (key, value_id);"
    "CREATE TABLE metadata_values (   id       INTEGER PRIMARY KEY AUTOINCREMENT,   value    "
    "TEXT                 );"
    "CREATE INDEX idx_metadata_values_value ON metadata_values (value);"
    "CREATE TABLE places (   file_id     INTEGER,   folder_kind INTEGER,   level       "
    "INTEGER NOT NULL DEFAULT 0,   name        TEXT,   UNIQUE (file_id) ON CONFLICT IGNORE "
    ");"
    "CREATE INDEX places_file_id ON places (file_id);"
    "CREATE INDEX places_folder_kind ON places (folder_kind);"
    "CREATE INDEX places_level ON places (level);"
    "CREATE INDEX places_fileid_folderkind ON places (file_id, folder_kind);"
    "CREATE TABLE vfolders (   vfolder_id INTEGER PRIMARY KEY AUTOINCREMENT,   group_id   "
    "INTEGER,   name       TEXT );"
    "CREATE TABLE vfolder_patterns (   vfolder_id INTEGER,   name       TEXT );"
    "CREATE INDEX idx_vfolder_patterns_name ON vfolder_patterns (name);"
    "CREATE TABLE plugin_domains (   id             TEXT,   module_id      INTEGER DEFAULT "
    "0,   relpath        TEXT,   enabled        INTEGER DEFAULT 0 );"
    "CREATE TABLE plugin_modules (   module_id      INTEGER PRIMARY KEY AUTOINCREMENT,   "
    "path           TEXT,   arch           INTEGER DEFAULT 0,   processor      INTEGER "
    "DEFAULT 0,   scanstate      INTEGER DEFAULT 0,   fingerprint    TEXT );"
    "CREATE TABLE plugins (   plugin_id      INTEGER PRIMARY KEY AUTOINCREMENT,   "
    "module_id      INTEGER DEFAULT 0,   dev_identifier TEXT,   name           TEXT,   "
    "vendor         TEXT,   version        TEXT,   sdk_version    TEXT,   flags          "
    "INTEGER DEFAULT 0,   scanstate      INTEGER DEFAULT 0,   enabled        INTEGER "
    "DEFAULT 0 );"
    "CREATE TABLE keywords (   file_id INTEGER,   keyw_id INTEGER,   UNIQUE (file_id, "
    "keyw_id) ON CONFLICT IGNORE );"
    "CREATE INDEX keywords_idx ON keywords (file_id, keyw_id);"
    "CREATE INDEX idx_keywords_keywid ON keywords (keyw_id);"
    "CREATE TABLE fe_values (   file_id INTEGER,   data BLOB,   hash INTEGER);"
    "CREATE INDEX idx_fe_values_fileid ON fe_values (file_id);"
    "CREATE INDEX idx_fe_values_fileid_hash ON fe_values (file_id, hash);"
    "CREATE INDEX idx_fe_values_hash_fileid ON fe_values (hash, file_id);"
    "CREATE INDEX idx_files_feversion ON files (fe_version);"
    "CREATE TABLE fe_values_record (   key   TEXT PRIMARY KEY,  value INTEGER NOT NULL );"
    "CREATE TABLE devices (   id INTEGER PRIMARY KEY AUTOINCREMENT,   dev_identifier TEXT "
    ");"
    "CREATE UNIQUE INDEX idx_devices_devidentifier ON devices (dev_identifier);"
    "CREATE TABLE file_devices (   file_id INTEGER,   devices_id INTEGER,   UNIQUE "
    "(file_id, devices_id) ON CONFLICT IGNORE );"
    "CREATE INDEX idx_filedevices_fileid_devicesid ON file_devices (file_id, devices_id);"
    "CREATE INDEX idx_filedevices_devicesid ON file_devices (devices_id);";

// The full-text table compiles the statements over its own tables only when it first needs them.
// These name every column of those tables that it reads, so that the open can judge them as it
// judges the other tables through their named statements.
inline constexpr const char* KFullTextTableColumnChecks[] = {
    "SELECT docid, c0sys, c1tags FROM search_aggregation_content",
    "SELECT blockid, block FROM search_aggregation_segments",
    "SELECT level, idx, start_block, leaves_end_block, end_block, root FROM "
    "search_aggregation_segdir",
    "SELECT docid, size FROM search_aggregation_docsize",
    "SELECT id, value FROM search_aggregation_stat"};

// The temporary objects, in three executions and in this order: the library roots; the
// unavailable places with the places the garbage collection keeps; the keywords the user keywords
// file names.
inline constexpr char KCreateRootsView[] =
    "CREATE TEMPORARY VIEW roots AS   SELECT *     FROM places     WHERE level = 0";
inline constexpr char KCreateUnavailablePlaces[] =
    "CREATE TEMPORARY TABLE unavail_places (   file_id INTEGER PRIMARY KEY,   UNIQUE "
    "(file_id) ON CONFLICT IGNORE );CREATE TEMPORARY VIEW used_places AS   SELECT file_id, "
    "folder_kind FROM places    WHERE level = 0   UNION   SELECT file_id, 13 FROM "
    "unavail_places   UNION   SELECT file_id, 10     FROM files    WHERE name = "
    "'<plugins>'   UNION   SELECT file_id, 14     FROM files    WHERE name = '<keywords>'   "
    "UNION   SELECT file_id, 15     FROM files    WHERE name = '<packs>'";
inline constexpr char KCreateUserKeywords[] =
    "CREATE TEMPORARY TABLE userkeywords (   file_id INTEGER,   UNIQUE (file_id) ON "
    "CONFLICT IGNORE )";

// Device rows that no file links to.
inline constexpr char KDeleteOrphanedDevicesSql[] =
    "DELETE FROM devices   WHERE id IN (SELECT d.id                  FROM devices AS d             "
    "          "
    "LEFT JOIN file_devices AS fdv                            ON fdv.devices_id = d.id             "
    "    "
    "WHERE fdv.devices_id IS NULL); ";
// Device links of rows that are gone; without it those links would keep their devices for ever.
inline constexpr char KDeleteOrphanedFileDevicesSql[] =
    "DELETE FROM file_devices WHERE file_id NOT IN (SELECT file_id FROM files)";
// With automatic checkpoints off, nothing else ever moves the write-ahead log into the file.
inline constexpr char KPassiveWalCheckpointSql[] = "PRAGMA wal_checkpoint(PASSIVE)";
// The file's user version carries the rescan mark from the transaction that set up a file whose
// library's rows were lost until a start-up check reports the rescan: several processes may open
// one library, and whichever of them set it up, the rescan reaches one that asks.
inline constexpr std::int32_t KRescanMark = 1;
inline constexpr char KReadRescanMarkSql[] = "PRAGMA user_version";
inline constexpr char KSetRescanMarkSql[] = "PRAGMA user_version = 1";
inline constexpr char KClearRescanMarkSql[] = "PRAGMA user_version = 0";
