#pragma once
// The layout of a version-19 file database, as the tests and the migration benchmark write it
// through their own connection: the version table, then the tables and indexes.

namespace filedb_test {

inline constexpr char KVersionTableSql[] =
    "CREATE TABLE version (  version  INT,         platform INT );";

// The version-19 layout: what the steps read, keep or drop, and the objects no step creates.
inline constexpr char KVersion19Layout[] =
    "CREATE TABLE files (   file_id         INTEGER PRIMARY KEY,   parent_id       INTEGER,   "
    "file_type       INTEGER,   mod_date        INTEGER,   file_size       INTEGER,   aggr_id      "
    "   INTEGER,   name            TEXT,   md_version      INTEGER DEFAULT 0,   scanner_version "
    "INTEGER DEFAULT 0,   use_count       INTEGER DEFAULT 0,   place_id        INTEGER NOT NULL "
    "DEFAULT 0 );"
    "CREATE INDEX files_parent_id ON files (parent_id);"
    "CREATE INDEX files_name ON files (name);"
    "CREATE INDEX files_aggr_id ON files (aggr_id);"
    "CREATE VIRTUAL TABLE search_aggregation USING fts4 (sys, tags, tokenize=KestrunTokenizer);"
    "CREATE TABLE ancestors (   file_id      INTEGER,   ancestor_id  INTEGER,   UNIQUE (file_id, "
    "ancestor_id) ON CONFLICT IGNORE );"
    "CREATE INDEX ancestors_fileancestor_id ON ancestors (file_id, ancestor_id);"
    "CREATE INDEX ancestors_ancestor_id ON ancestors (ancestor_id);"
    "CREATE TABLE metadata_keys (   id       INTEGER PRIMARY KEY,   name     TEXT );"
    "CREATE TABLE metadata (   file_id  INTEGER,   key_id   INTEGER,   value_id INTEGER );"
    "CREATE INDEX metadata_file_id ON metadata (file_id);"
    "CREATE TABLE metadata_values (   id       INTEGER PRIMARY KEY,   value    TEXT );"
    "CREATE INDEX metadata_values_value ON metadata_values (value);"
    "CREATE TABLE places (   file_id     INTEGER,   folder_kind INTEGER,   level       INTEGER "
    "NOT NULL DEFAULT 0,   UNIQUE (file_id) ON CONFLICT IGNORE );"
    "CREATE INDEX places_file_id ON places (file_id);"
    "CREATE INDEX places_folder_kind ON places (folder_kind);"
    "CREATE INDEX places_level ON places (level);"
    "CREATE TABLE vfolders (   vfolder_id INTEGER PRIMARY KEY,   group_id   INTEGER,   name       "
    "TEXT );"
    "CREATE TABLE vfolder_patterns (   vfolder_id INTEGER,   name       TEXT );"
    "CREATE INDEX idx_vfolder_patterns_name ON vfolder_patterns (name);"
    "CREATE TABLE counter (   name     TEXT,   value    INTEGER );"
    "CREATE TABLE volumes (   volume_id INTEGER PRIMARY KEY,   name      TEXT );";

} // namespace filedb_test
