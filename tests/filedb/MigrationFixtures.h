#pragma once
// Files of older schema versions, made at test time: version 19 from the SQL below through our
// own connection; every later version v by the migration chain from 19 to v (run by a database
// object that reports v as its version), to which a test adds the rows of later layouts with plain
// inserts. Version 53 is also written by hand, to check the first half of the chain on its own.

#include "FileDatabaseTestSupport.h"
#include "Version19Schema.h"

#include <filedb/TFileDatabase.h>
#include <filedb/VersionTranslators.h>

#include <kestrun/database/NDbSchema.h>
#include <kestrun_test/TempDir.h>

#include <core/TNarrowString.h>
#include <core/TPtr.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>

namespace filedb_test {

// A root with a place, its files, the keyword tree (one tree with the maker's prefix) and
// metadata of named keys, one of which has no four-character code.
inline constexpr char KVersion19Rows[] =
    "INSERT INTO version VALUES (19, 1);"
    "INSERT INTO files (file_id, parent_id, file_type, mod_date, file_size, aggr_id, name, "
    "md_version, scanner_version, use_count, place_id) VALUES"
    " (1, 0, 1718379634, 0, 0, NULL, '/', 0, 0, 0, 0),"
    " (2, 1, 1718379634, 10, 0, NULL, 'Music', 0, 3, 0, 0),"
    " (3, 2, 1463899717, 11, 100, 1, 'kick.wav', 2, 3, 5, 2),"
    " (4, 2, 1802924845, 12, 200, 2, 'song.kvs', 2, 3, 0, 2),"
    " (5, 2, 1801745965, 13, 300, 3, 'synth.kdv', 2, 3, 0, 2),"
    " (6, 2, 1801745965, 14, 300, NULL, 'arp.kdv', 0, 3, 0, 2),"
    " (7, 2, 1801745965, 15, 300, NULL, 'verb.kdv', 0, 3, 0, 2),"
    " (8, 2, 1801745965, 16, 300, NULL, 'odd.kdv', 0, 3, 0, 2),"
    " (9, 0, 1718379634, 0, 0, NULL, '<keywords>', 0, 0, 0, 0),"
    " (10, 9, 1801812343, 0, 0, NULL, 'Drums', 0, 0, 0, 0),"
    " (11, 10, 1801812343, 0, 0, NULL, 'Kick', 0, 0, 0, 0),"
    " (12, 9, 1801812343, 0, 0, NULL, 'kvn:Factory', 0, 0, 0, 0),"
    " (13, 12, 1801812343, 0, 0, NULL, 'Sub', 0, 0, 0, 0);"
    "INSERT INTO ancestors VALUES (2, 1), (3, 2), (3, 1), (4, 2), (4, 1), (5, 2), (5, 1), (6, 2), "
    "(6, 1), (7, 2), (7, 1), (8, 2), (8, 1), (10, 9), (11, 10), (11, 9), (12, 9), (13, 12), "
    "(13, 9);"
    "INSERT INTO search_aggregation (rowid, sys, tags) VALUES (1, 'kick', ''), (2, 'song', ''), "
    "(3, 'synth', '');"
    "INSERT INTO places VALUES (2, 0, 0);"
    "INSERT INTO vfolders VALUES (1, 1, 'Loops'), (2, 1, 'Hits');"
    "INSERT INTO vfolder_patterns VALUES (1, 'Loops'), (2, 'Hits');"
    "INSERT INTO counter VALUES ('volume', 3), ('files', 13);"
    "INSERT INTO volumes VALUES (1, 'disk'), (2, 'stick');"
    "INSERT INTO metadata_keys VALUES (1, 'device-type'), (2, 'device-id'), (3, 'title'), "
    "(4, 'author'), (5, 'year'), (6, 'type'), (7, 'obsolete-key'), (8, 'keyword'), "
    "(9, 'user-keyword');"
    "INSERT INTO metadata_values VALUES (1, 'Instrument'), (2, 'Midi Effect'), "
    "(3, 'Audio Effect'), (4, 'instrument'), (5, 'device:vst3:Maker:Synth'), "
    "(6, 'device:kestrun:midifx:MidiFx03'), (7, 'device:vst:Maker:Verb'), (8, 'Kick'), "
    "(9, 'Someone'), (10, 'Drum Stack'), (11, 'stale'), (12, 'Drums|Kick'), (13, 'Drums');"
    "INSERT INTO metadata VALUES (5, 1, 1), (6, 1, 2), (7, 1, 3), (8, 1, 4), (5, 2, 5), (6, 2, 6), "
    "(7, 2, 7), (3, 3, 8), (3, 4, 9), (3, 5, 2004), (5, 6, 10), (3, 7, 11), (4, 7, 11), "
    "(3, 8, 12), (6, 9, 13);";

// Version 53 by hand, from the column and index lists of the rebuilds and the steps after them.
inline constexpr char KVersion53Layout[] =
    "CREATE TABLE files (   file_id INTEGER PRIMARY KEY AUTOINCREMENT,   parent_id INTEGER,   "
    "file_type INTEGER,   subtype INTEGER DEFAULT 0,   file_kind INTEGER DEFAULT 0,   mod_date "
    "INTEGER,   file_size INTEGER,   aggr_id INTEGER,   name TEXT,   colors INTEGER DEFAULT 1,   "
    "md_version INTEGER DEFAULT 0,   scanner_version INTEGER DEFAULT 0,   use_count INTEGER "
    "DEFAULT 0,   place_id INTEGER NOT NULL DEFAULT 0,   flags INTEGER DEFAULT 3,   device_type "
    "INTEGER DEFAULT 0,   device_arch INTEGER DEFAULT 0,   device_id TEXT,   edit_source TEXT,   "
    "edit_date INTEGER,   fe_version INTEGER DEFAULT 0 );"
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
    "CREATE VIRTUAL TABLE search_aggregation USING fts4 (sys, tags, tokenize=KestrunTokenizer, "
    "prefix=\"2,4,6\");"
    "CREATE TABLE ancestors (   file_id INTEGER,   ancestor_id INTEGER,   UNIQUE (file_id, "
    "ancestor_id) ON CONFLICT IGNORE );"
    "CREATE INDEX ancestors_fileancestor_id ON ancestors (file_id, ancestor_id);"
    "CREATE INDEX ancestors_ancestor_id ON ancestors (ancestor_id);"
    "CREATE TABLE metadata (   file_id INTEGER,   key INTEGER,   value_id INTEGER );"
    "CREATE INDEX idx_metadata_file_id ON metadata (file_id);"
    "CREATE INDEX idx_metadata_file_id_key ON metadata (file_id, key);"
    "CREATE INDEX idx_metadata_key ON metadata (key);"
    "CREATE INDEX idx_metadata_value_id ON metadata (value_id);"
    "CREATE INDEX idx_metadata_key_value_id ON metadata (key, value_id);"
    "CREATE TABLE metadata_values (   id INTEGER PRIMARY KEY AUTOINCREMENT,   value TEXT );"
    "CREATE INDEX idx_metadata_values_value ON metadata_values (value);"
    "CREATE TABLE places (   file_id INTEGER,   folder_kind INTEGER,   level INTEGER NOT NULL "
    "DEFAULT 0,   UNIQUE (file_id) ON CONFLICT IGNORE );"
    "CREATE INDEX places_file_id ON places (file_id);"
    "CREATE INDEX places_folder_kind ON places (folder_kind);"
    "CREATE INDEX places_level ON places (level);"
    "CREATE INDEX places_fileid_folderkind ON places (file_id, folder_kind);"
    "CREATE TABLE vfolders (   vfolder_id INTEGER PRIMARY KEY AUTOINCREMENT,   group_id INTEGER,   "
    "name TEXT );"
    "CREATE TABLE vfolder_patterns (   vfolder_id INTEGER,   name TEXT );"
    "CREATE INDEX idx_vfolder_patterns_name ON vfolder_patterns (name);"
    "CREATE TABLE plugin_modules (   module_id INTEGER PRIMARY KEY AUTOINCREMENT,   path TEXT,   "
    "arch INTEGER DEFAULT 0,   scanstate INTEGER DEFAULT 0,   fingerprint TEXT,   processor "
    "INTEGER DEFAULT 0 );"
    "CREATE TABLE plugin_domains (   id TEXT,   module_id INTEGER DEFAULT 0,   enabled INTEGER "
    "DEFAULT 0,   relpath TEXT );"
    "CREATE TABLE plugins (   plugin_id INTEGER PRIMARY KEY AUTOINCREMENT,   module_id INTEGER "
    "DEFAULT 0,   dev_identifier TEXT,   name TEXT,   vendor TEXT,   version TEXT,   sdk_version "
    "TEXT,   flags INTEGER DEFAULT 0,   scanstate INTEGER DEFAULT 0,   enabled INTEGER DEFAULT 0 "
    ");"
    "CREATE TABLE keywords (   file_id INTEGER,   keyw_id INTEGER,   UNIQUE (file_id, keyw_id) "
    "ON CONFLICT IGNORE );"
    "CREATE INDEX keywords_idx ON keywords (file_id, keyw_id);"
    "CREATE INDEX idx_keywords_keywid ON keywords (keyw_id);"
    "CREATE TABLE fe_values (   file_id INTEGER,   data TEXT );"
    "CREATE INDEX idx_fe_values_fileid ON fe_values (file_id);";

// Reports `version` as its schema version and registers no statements, so that an open runs the
// chain up to that version and stops there.
class TFixtureDatabase final : public TFileDatabase {
public:
    // A file at an older version has none of the statements, neither the database's own nor
    // those of its components.
    explicit TFixtureDatabase(int version) : TFileDatabase(KOpenForUpdate), mVersion(version) {
        for (std::size_t slot = 0; slot < KFileDatabaseComponentCount; ++slot) {
            SetComponent(static_cast<TFileDatabaseComponentSlot>(slot), nullptr);
        }
    }
    int GetSchemaVersion() override { return mVersion; }
    void RegisterStatements() override {}

private:
    int mVersion;
};

// The facade's callback as the tests use it: the migration, else the failed-upgrade notice.
inline bool MigrateOrGiveUp(void* context, std::int32_t found, std::int32_t current) {
    return MigrateOrRequestRescan(static_cast<TFileDatabase*>(context), found, current);
}

inline TDatabaseUpgradeCallback MigrationCallback(TFileDatabase& database) {
    return {nullptr, &MigrateOrGiveUp, &database};
}

// Runs SQL text on a closed file through our own connection.
inline void ExecuteOn(const kestrun_test::TempDir& dir, const std::string& name,
                      const std::string& sql) {
    TInterfacePtr<IDatabase> database = OpenFileDatabase(dir, name);
    database->Execute(TString::FromUtf8(sql));
    database->Close();
}

// A file of version 19 with the rows above.
inline void WriteVersion19(const kestrun_test::TempDir& dir, const std::string& name) {
    ExecuteOn(dir, name, std::string(KVersionTableSql) + KVersion19Layout + KVersion19Rows);
}

// A file of `version` (19 to 53, 1200 to 1218): version 19 migrated by the chain.
inline void WriteVersion(const kestrun_test::TempDir& dir, const std::string& name, int version) {
    WriteVersion19(dir, name);
    if (version == 19) {
        return;
    }
    TPtr<TFixtureDatabase> database(new TFixtureDatabase(version));
    database->OpenFile(kestrun::filesystem::path(dir.file(name)), MigrationCallback(*database));
    ASSERT_FALSE(database->IsRescanMarkedNeeded()) << version;
    database->Close();
}

// Opens the file for update through the real open, with the migration as upgrade callback.
inline TPtr<TFileDatabase> OpenForUpdate(const kestrun_test::TempDir& dir, const std::string& name,
                                         std::int32_t options = TFileDatabase::KOpenForUpdate) {
    TPtr<TFileDatabase> database(new TFileDatabase(options));
    database->OpenFile(kestrun::filesystem::path(dir.file(name)), MigrationCallback(*database));
    return database;
}

// The schema of a closed file through the layer's reader, in canonical order.
inline TPtr<NDbSchema::TSchema> SortedSchemaOf(const kestrun_test::TempDir& dir,
                                               const std::string& name) {
    TInterfacePtr<IDatabase> database = OpenFileDatabase(dir, name);
    TPtr<NDbSchema::TSchema> schema = database->ReadSchema();
    database->Close();
    schema->Sort();
    return schema;
}

inline std::string Utf8(const TString& text) {
    const TNarrowString bytes = text.ToUtf8();
    return bytes.Data() != nullptr
               ? std::string(bytes.Data(), static_cast<std::size_t>(bytes.Length()))
               : std::string();
}

// One line per table (columns in table order) and per index (columns in index order).
inline std::map<std::string, std::string> DescribeSchema(const kestrun_test::TempDir& dir,
                                                         const std::string& name) {
    TInterfacePtr<IDatabase> database = OpenFileDatabase(dir, name);
    TPtr<NDbSchema::TSchema> schema = database->ReadSchema();
    database->Close();
    std::map<std::string, std::string> lines;
    for (const NDbSchema::TTable& table : schema->tables) {
        std::string line = table.isVirtual ? "virtual:" : "";
        for (const NDbSchema::TColumn& column : table.columns) {
            line += " " + Utf8(column.name) + " " + NDbSchema::TypeName(column.type) +
                    (column.notNull ? " not-null" : "") + (column.primaryKey ? " key" : "") +
                    (column.autoIncrement ? " autoincrement" : "") + " default(" +
                    Utf8(column.defaultValue) + ")";
        }
        lines["table " + Utf8(table.name)] = line;
    }
    for (const NDbSchema::TIndex& index : schema->indices) {
        std::string line;
        for (const TString& column : index.columns) {
            line += " " + Utf8(column);
        }
        lines["index " + Utf8(index.name)] = line;
    }
    return lines;
}

// The four characters of a code.
inline std::string FourCCText(std::int64_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        text[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    }
    return text;
}

} // namespace filedb_test
