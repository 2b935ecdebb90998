// The file a new file database holds: its version row, the stored CREATE texts, the temporary
// objects, defaults and uniqueness, the named statements, and the columns derived from metadata.

#include "FileDatabaseFixture.h"

#include <filedb/FileDatabaseStatementList.h>
#include <filedb/FileRowStatements.h>
#include <filedb/TDerivedFileColumns.h>

#include <kestrun/velm_library/DeviceId.h>

#include <quarnix/FourCC.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using filedb_test::Connection;
using filedb_test::FileDatabaseTest;
using filedb_test::Scalar;
using ::testing::UnorderedElementsAreArray;

namespace {

// One entry of sqlite_master as the test expects it: the object type ("table" or "index"), its
// name and its exact stored CREATE text.
struct StoredObject {
    const char* type;
    const char* name;
    const char* sql;
};

// The texts SQLite keeps for a new file, as the file format fixes them.
const StoredObject KExpectedObjects[] = {
    {"table", "version", "CREATE TABLE version (  version  INT,         platform INT )"},
    {"table", "files",
     "CREATE TABLE files (   file_id         INTEGER PRIMARY KEY AUTOINCREMENT,   "
     "parent_id       INTEGER,   file_type       INTEGER,   subtype         INTEGER "
     "DEFAULT 0,   file_kind       INTEGER DEFAULT 0,   mod_date        INTEGER,   "
     "file_size       INTEGER,   aggr_id         INTEGER,   name            TEXT,      "
     "colors          INTEGER DEFAULT 1,   md_version      INTEGER DEFAULT 0,   "
     "scanner_version INTEGER DEFAULT 0,   use_count       INTEGER DEFAULT 0,   "
     "place_id        INTEGER NOT NULL DEFAULT 0,   flags           INTEGER DEFAULT "
     "3,   device_type     INTEGER DEFAULT 0,   device_arch     INTEGER DEFAULT 0,   "
     "device_id       TEXT,   edit_source     TEXT,   edit_date       INTEGER,   "
     "fe_version      INTEGER DEFAULT 0 )"},
    {"index", "idx_files_name_filetype",
     "CREATE INDEX idx_files_name_filetype ON files (name, file_type)"},
    {"index", "idx_files_parent_name_id",
     "CREATE INDEX idx_files_parent_name_id ON files (parent_id, name)"},
    {"index", "idx_files_aggr_id", "CREATE INDEX idx_files_aggr_id ON files (aggr_id)"},
    {"index", "idx_files_colors", "CREATE INDEX idx_files_colors ON files (colors)"},
    {"index", "idx_files_filekind", "CREATE INDEX idx_files_filekind ON files (file_kind)"},
    {"index", "idx_files_place_id_file_type_flags",
     "CREATE INDEX idx_files_place_id_file_type_flags ON files (place_id, file_type, "
     "flags)"},
    {"index", "idx_files_devicetype", "CREATE INDEX idx_files_devicetype ON files (device_type)"},
    {"index", "idx_files_devicearch", "CREATE INDEX idx_files_devicearch ON files (device_arch)"},
    {"index", "idx_files_deviceid", "CREATE INDEX idx_files_deviceid ON files (device_id)"},
    {"index", "idx_files_file_type_device_type",
     "CREATE INDEX idx_files_file_type_device_type ON files (file_type, device_type)"},
    {"index", "idx_files_fileid_deviceid",
     "CREATE INDEX idx_files_fileid_deviceid ON files (file_id, device_id)"},
    {"table", "search_aggregation",
     "CREATE VIRTUAL TABLE search_aggregation USING fts4 (sys, tags, "
     "tokenize=KestrunTokenizer, prefix=\"2,4,6\")"},
    {"table", "ancestors",
     "CREATE TABLE ancestors (   file_id      INTEGER,   ancestor_id  INTEGER,   "
     "UNIQUE (file_id, ancestor_id) ON CONFLICT IGNORE )"},
    {"index", "ancestors_fileancestor_id",
     "CREATE INDEX ancestors_fileancestor_id ON ancestors (file_id, ancestor_id)"},
    {"index", "ancestors_ancestor_id",
     "CREATE INDEX ancestors_ancestor_id ON ancestors (ancestor_id)"},
    {"table", "metadata",
     "CREATE TABLE metadata (   file_id  INTEGER,   key      INTEGER,   value_id "
     "INTEGER )"},
    {"index", "idx_metadata_file_id", "CREATE INDEX idx_metadata_file_id ON metadata (file_id)"},
    {"index", "idx_metadata_file_id_key",
     "CREATE INDEX idx_metadata_file_id_key ON metadata (file_id, key)"},
    {"index", "idx_metadata_key", "CREATE INDEX idx_metadata_key ON metadata (key)"},
    {"index", "idx_metadata_value_id", "CREATE INDEX idx_metadata_value_id ON metadata (value_id)"},
    {"index", "idx_metadata_key_value_id",
     "CREATE INDEX idx_metadata_key_value_id ON metadata (key, value_id)"},
    {"table", "metadata_values",
     "CREATE TABLE metadata_values (   id       INTEGER PRIMARY KEY AUTOINCREMENT,   "
     "value    TEXT                 )"},
    {"index", "idx_metadata_values_value",
     "CREATE INDEX idx_metadata_values_value ON metadata_values (value)"},
    {"table", "places",
     "CREATE TABLE places (   file_id     INTEGER,   folder_kind INTEGER,   level       "
     "INTEGER NOT NULL DEFAULT 0,   name        TEXT,   UNIQUE (file_id) ON CONFLICT "
     "IGNORE )"},
    {"index", "places_file_id", "CREATE INDEX places_file_id ON places (file_id)"},
    {"index", "places_folder_kind", "CREATE INDEX places_folder_kind ON places (folder_kind)"},
    {"index", "places_level", "CREATE INDEX places_level ON places (level)"},
    {"index", "places_fileid_folderkind",
     "CREATE INDEX places_fileid_folderkind ON places (file_id, folder_kind)"},
    {"table", "vfolders",
     "CREATE TABLE vfolders (   vfolder_id INTEGER PRIMARY KEY AUTOINCREMENT,   "
     "group_id   INTEGER,   name       TEXT )"},
    {"table", "vfolder_patterns",
     "CREATE TABLE vfolder_patterns (   vfolder_id INTEGER,   name       TEXT )"},
    {"index", "idx_vfolder_patterns_name",
     "CREATE INDEX idx_vfolder_patterns_name ON vfolder_patterns (name)"},
    {"table", "plugin_domains",
     "CREATE TABLE plugin_domains (   id             TEXT,   module_id      INTEGER "
     "DEFAULT 0,   relpath        TEXT,   enabled        INTEGER DEFAULT 0 )"},
    {"table", "plugin_modules",
     "CREATE TABLE plugin_modules (   module_id      INTEGER PRIMARY KEY "
     "AUTOINCREMENT,   path           TEXT,   arch           INTEGER DEFAULT 0,   "
     "processor      INTEGER DEFAULT 0,   scanstate      INTEGER DEFAULT 0,   "
     "fingerprint    TEXT )"},
    {"table", "plugins",
     "CREATE TABLE plugins (   plugin_id      INTEGER PRIMARY KEY AUTOINCREMENT,   "
     "module_id      INTEGER DEFAULT 0,   dev_identifier TEXT,   name           TEXT,   "
     "vendor         TEXT,   version        TEXT,   sdk_version    TEXT,   flags          "
     "INTEGER DEFAULT 0,   scanstate      INTEGER DEFAULT 0,   enabled        INTEGER "
     "DEFAULT 0 )"},
    {"table", "keywords",
     "CREATE TABLE keywords (   file_id INTEGER,   keyw_id INTEGER,   UNIQUE "
     "(file_id, keyw_id) ON CONFLICT IGNORE )"},
    {"index", "keywords_idx", "CREATE INDEX keywords_idx ON keywords (file_id, keyw_id)"},
    {"index", "idx_keywords_keywid", "CREATE INDEX idx_keywords_keywid ON keywords (keyw_id)"},
    {"table", "fe_values",
     "CREATE TABLE fe_values (   file_id INTEGER,   data BLOB,   hash INTEGER)"},
    {"index", "idx_fe_values_fileid", "CREATE INDEX idx_fe_values_fileid ON fe_values (file_id)"},
    {"index", "idx_fe_values_fileid_hash",
     "CREATE INDEX idx_fe_values_fileid_hash ON fe_values (file_id, hash)"},
    {"index", "idx_fe_values_hash_fileid",
     "CREATE INDEX idx_fe_values_hash_fileid ON fe_values (hash, file_id)"},
    {"index", "idx_files_feversion", "CREATE INDEX idx_files_feversion ON files (fe_version)"},
    {"table", "fe_values_record",
     "CREATE TABLE fe_values_record (   key   TEXT PRIMARY KEY,  value INTEGER NOT "
     "NULL )"},
    {"table", "devices",
     "CREATE TABLE devices (   id INTEGER PRIMARY KEY AUTOINCREMENT,   dev_identifier "
     "TEXT )"},
    {"index", "idx_devices_devidentifier",
     "CREATE UNIQUE INDEX idx_devices_devidentifier ON devices (dev_identifier)"},
    {"table", "file_devices",
     "CREATE TABLE file_devices (   file_id INTEGER,   devices_id INTEGER,   UNIQUE "
     "(file_id, devices_id) ON CONFLICT IGNORE )"},
    {"index", "idx_filedevices_fileid_devicesid",
     "CREATE INDEX idx_filedevices_fileid_devicesid ON file_devices (file_id, "
     "devices_id)"},
    {"index", "idx_filedevices_devicesid",
     "CREATE INDEX idx_filedevices_devicesid ON file_devices (devices_id)"},
};

// Maps each object name to its stored CREATE text. Rows come back as "name|sql", and splitting at
// the first bar keeps any bar inside the SQL text. Objects whose sql is NULL, such as SQLite's
// automatic indexes for UNIQUE constraints, are skipped.
std::map<std::string, std::string> StoredTexts(const std::string& path) {
    Connection connection(path, true);
    std::map<std::string, std::string> texts;
    for (const std::string& row : filedb_test::Rows(
             connection.get(), "SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL")) {
        const auto bar = row.find('|');
        texts[row.substr(0, bar)] = row.substr(bar + 1);
    }
    return texts;
}

TEST_F(FileDatabaseTest, NewFileHoldsTheVersionRowAndTheStoredSchema) {
    CreateFile();
    Connection connection(file, true);
    EXPECT_EQ(connection.scalar("SELECT version FROM version"), 1218);
    EXPECT_EQ(connection.scalar("SELECT platform FROM version"), 1);
    EXPECT_EQ(connection.scalar("SELECT count(*) FROM version"), 1);
    // The file is expected to be created with 4096-byte pages.
    EXPECT_EQ(connection.scalar("PRAGMA page_size"), 4096);

    const std::map<std::string, std::string> stored = StoredTexts(file);
    int indexes = 0;
    for (const StoredObject& expected : KExpectedObjects) {
        SCOPED_TRACE(expected.name);
        const auto found = stored.find(expected.name);
        // ASSERT stops this entry as soon as an expected object is missing, so found is never
        // dereferenced at end().
        ASSERT_NE(found, stored.end());
        EXPECT_EQ(found->second, expected.sql);
        indexes += std::string(expected.type) == "index" ? 1 : 0;
    }
    // Counting the "index" entries of KExpectedObjects guards the table itself: 33 entries of type
    // index, from idx_files_name_filetype through idx_filedevices_devicesid.
    EXPECT_EQ(indexes, 33);

    // Exactly these tables, with the full-text table's shadow tables, the sequence table of
    // AUTOINCREMENT and the statistics of ANALYZE.
    std::set<std::string> tables;
    for (const StoredObject& expected : KExpectedObjects) {
        if (std::string(expected.type) == "table") {
            tables.insert(expected.name);
        }
    }
    for (const char* extra : {"search_aggregation_content", "search_aggregation_segments",
                              "search_aggregation_segdir", "search_aggregation_docsize",
                              "search_aggregation_stat", "sqlite_sequence", "sqlite_stat1"}) {
        tables.insert(extra);
    }
    std::vector<std::string> rows =
        filedb_test::Rows(connection.get(), "SELECT name FROM sqlite_master WHERE type = 'table'");
    // Compared as an unordered set: any table that is neither in the list nor among the named
    // extras, or any table that is absent, fails the test.
    EXPECT_THAT(rows, UnorderedElementsAreArray(tables));
    // The sql IS NOT NULL filter leaves out the automatic indexes behind the UNIQUE constraints,
    // so 33 means no explicit index exists beyond those listed.
    EXPECT_EQ(connection.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                "sql IS NOT NULL"),
              33);
}

// Temporary objects live in sqlite_temp_master and belong to one connection, so they are checked
// through the open database rather than through a separate connection to the file.
TEST_F(FileDatabaseTest, TemporaryObjectsDefaultsAndUniqueness) {
    TPtr<filedb_test::TTestFileDatabase> database = Open(TFileDatabase::KOpenForUpdate);
    IDatabase& db = *database->GetDatabase();
    for (const char* name : {"roots", "used_places", "unavail_places", "userkeywords"}) {
        EXPECT_EQ(Scalar(*database, std::string("SELECT count(*) FROM sqlite_temp_master WHERE "
                                                "name = '") +
                                        name + "'"),
                  1)
            << name;
    }

    // An insert that gives only a name shows the column defaults. Rows joins the columns with '|'
    // in SELECT order, so colors is 1, flags is 3 and every other listed column is 0.
    db.Execute("INSERT INTO files (name) VALUES ('plain')");
    sqlite3* handle = db.GetHandle();
    EXPECT_EQ(filedb_test::Rows(handle, "SELECT colors, flags, subtype, file_kind, md_version, "
                                        "scanner_version, use_count, place_id, device_type, "
                                        "device_arch, fe_version FROM files WHERE name = 'plain'"),
              std::vector<std::string>{"1|3|0|0|0|0|0|0|0|0|0"});

    // Pairs inserted twice stay once, without an error; a second place row keeps the first.
    for (int round = 0; round < 2; ++round) {
        db.Execute("INSERT INTO ancestors (file_id, ancestor_id) VALUES (5, 1)");
        db.Execute("INSERT INTO keywords (file_id, keyw_id) VALUES (5, 9)");
        db.Execute("INSERT INTO file_devices (file_id, devices_id) VALUES (5, 3)");
    }
    // places has UNIQUE (file_id) ON CONFLICT IGNORE, so the second row for file 7 is dropped
    // silently and the first keeps its defaulted level of 0.
    db.Execute("INSERT INTO places (file_id, folder_kind, name) VALUES (7, 0, 'first')");
    db.Execute("INSERT INTO places (file_id, folder_kind, name) VALUES (7, 6, 'second')");
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM ancestors"), 1);
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM keywords"), 1);
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM file_devices"), 1);
    EXPECT_EQ(filedb_test::Rows(handle, "SELECT folder_kind, name, level FROM places"),
              std::vector<std::string>{"0|first|0"});

    // A plain insert of a known device fails on the unique index.
    db.Execute("INSERT INTO devices (dev_identifier) VALUES ('device:a:instr:b')");
    // devices has no ON CONFLICT clause, so its unique index turns the duplicate into an error
    // that Execute reports by throwing TException.
    EXPECT_THROW(db.Execute("INSERT INTO devices (dev_identifier) VALUES ('device:a:instr:b')"),
                 TException);

    // The plug-ins root is a used place whether or not it is in places.
    db.Execute("INSERT INTO files (parent_id, name) VALUES (0, '<plugins>')");
    const long long plugins = Scalar(*database, "SELECT file_id FROM files WHERE name = "
                                                "'<plugins>'");
    // The '<plugins>' row has parent_id 0 and no places row, yet used_places lists it with
    // folder_kind 10.
    EXPECT_EQ(Scalar(*database, "SELECT folder_kind FROM used_places WHERE file_id = " +
                                    std::to_string(plugins)),
              10);
    // A place of level 0 is a root; unavailable places count as kind 13.
    db.Execute("INSERT INTO unavail_places (file_id) VALUES (42)");
    // File 42 appears only in unavail_places, and used_places reports it with folder_kind 13.
    EXPECT_EQ(Scalar(*database, "SELECT folder_kind FROM used_places WHERE file_id = 42"), 13);
    // The only places row left, file 7 at level 0, is what makes roots hold exactly one row.
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM roots"), 1);
    database->Close();
}

// All 119 entries of FileDatabaseStatements must be findable by their text after an open. The sets
// compare text pointers, not contents, so their sizes show that no two entries share a text
// pointer or a name.
TEST_F(FileDatabaseTest, EveryNamedStatementIsPreparedOncePerOpen) {
    TPtr<filedb_test::TTestFileDatabase> database = Open(TFileDatabase::KOpenForUpdate);
    const std::vector<TNamedStatement>& statements = FileDatabaseStatements();
    ASSERT_EQ(statements.size(), 119u);
    std::set<const char*> addresses;
    std::set<std::string> names;
    for (const TNamedStatement& statement : statements) {
        EXPECT_NE(database->FindStatement(statement.sql), nullptr) << statement.name;
        addresses.insert(statement.sql);
        names.insert(statement.name);
    }
    EXPECT_EQ(addresses.size(), 119u);
    EXPECT_EQ(names.size(), 119u);

    // Registering again (as a recreation does) replaces: one prepared statement per text.
    database->RegisterStatements();
    std::map<std::string, int> prepared;
    for (sqlite3_stmt* statement =
             ::sqlite3_next_stmt(database->GetDatabase()->GetHandle(), nullptr);
         statement != nullptr;
         statement = ::sqlite3_next_stmt(database->GetDatabase()->GetHandle(), statement)) {
        const std::string sql = ::sqlite3_sql(statement);
        if (sql.rfind("/*K", 0) == 0) {
            ++prepared[sql.substr(2, sql.find("*/") - 2)];
        }
    }
    // The file database's own statements and those of its components: import and export 23,
    // sounds, devices, file-kind and device-environment labels 35, metadata 13, garbage
    // collection 9, optimizer statistics 1 (until statistics are asked for), packs 12, crate 3,
    // matching files 10, sound analysis 11, plug-in scan 33; templates, drums, plug-ins, user
    // folders and colour labels 48.
    EXPECT_EQ(prepared.size(), 119u + 23u + 35u + 13u + 9u + 1u + 12u + 3u + 10u + 11u + 33u + 48u);
    // A count of 1 for every tag shows that registering again left one prepared statement per text
    // instead of adding a second one.
    for (const auto& [name, count] : prepared) {
        EXPECT_EQ(count, 1) << name;
    }
    database->Close();
}

// KGetFileQuery binds ":fileid"; binding the misspelt ":fieldid", a name the statement does not
// have, must end the process. EXPECT_DEATH runs that bind in a child process, and the empty
// pattern accepts any message.
TEST_F(FileDatabaseTest, BindingANameTheStatementLacksIsAnAssertion) {
    TPtr<filedb_test::TTestFileDatabase> database = Open(TFileDatabase::KOpenForUpdate);
    TDbStatement* statement = database->FindStatement(KGetFileQuery);
    ASSERT_NE(statement, nullptr);
    statement->Bind(":fileid", int32_t{1});
    EXPECT_DEATH(statement->Bind(":fieldid", int32_t{1}), "");
    database->Close();
}

using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::Metadata;

// One expected derivation. fill builds the input metadata; deviceType, mask and subtype are the
// expected column values; identifier says whether deviceId and deviceArchitecture are expected to
// come from the "DvId" value or to stay empty and 0.
struct DeriveCase {
    const char* name;
    std::function<void(Metadata&)> fill;
    std::int32_t deviceType;
    bool identifier;
    std::optional<std::int32_t> mask;
    std::int32_t subtype;
};

class DeriveFileColumnsTest : public ::testing::TestWithParam<DeriveCase> {};

TEST_P(DeriveFileColumnsTest, FollowsTheSteps) {
    Metadata metadata;
    // The parameter's fill sets the metadata values for this case before the columns are derived
    // from them.
    GetParam().fill(metadata);
    const TDerivedFileColumns columns = DeriveFileColumnsFromMetadata(metadata);
    EXPECT_EQ(columns.deviceType, GetParam().deviceType);
    EXPECT_EQ(columns.visibilityMask, GetParam().mask);
    EXPECT_EQ(columns.subtype, GetParam().subtype);
    // firstValueOr gives an empty string when "DvId" is absent, so cases without an identifier
    // expect an empty deviceId.
    const std::string id = metadata.firstValueOr(makeMetadataKeyId("DvId"), std::string());
    EXPECT_EQ(columns.deviceId.ToStdString(), GetParam().identifier ? id : std::string());
    // The expected architecture is whatever devicePluginFormat returns for the same identifier, so
    // this test pins the link between the two values, not a particular number.
    EXPECT_EQ(columns.deviceArchitecture,
              GetParam().identifier ? kestrun::velm_library::devicePluginFormat(id) : 0);
}

constexpr auto KType = makeMetadataKeyId("DvTy");
constexpr auto KId = makeMetadataKeyId("DvId");
constexpr auto KContained = makeMetadataKeyId("DvCI");

// Among the cases: type text matches case-sensitively, so "instrument" yields 0. "DoBc" takes
// precedence over a contained drum group and over a clip type of 3. "OxTy" takes precedence over
// the MIDI clip type of 4. "FoHC" of 1 gives a mask of -2, while 0 gives no mask at all.
INSTANTIATE_TEST_SUITE_P(
    Steps, DeriveFileColumnsTest,
    ::testing::Values(
        DeriveCase{"Empty", [](Metadata&) {}, 0, false, std::nullopt, 0},
        DeriveCase{"Instrument", [](Metadata& m) { m.setValue(KType, std::string("Instrument")); },
                   1, false, std::nullopt, 0},
        DeriveCase{"MidiEffect", [](Metadata& m) { m.setValue(KType, std::string("Midi Effect")); },
                   4, false, std::nullopt, 0},
        DeriveCase{"AudioEffect",
                   [](Metadata& m) { m.setValue(KType, std::string("Audio Effect")); }, 2, false,
                   std::nullopt, 0},
        DeriveCase{"LowerCaseTypeIsNoType",
                   [](Metadata& m) { m.setValue(KType, std::string("instrument")); }, 0, false,
                   std::nullopt, 0},
        DeriveCase{"InstrumentGroupWithDrumGroup",
                   [](Metadata& m) {
                       m.setValue(KId, std::string("device:kestrun:instr:InstrumentGroupDevice"));
                       m.addValue(KContained, std::string("device:kestrun:instr:Instr05"));
                       m.addValue(KContained, std::string("device:kestrun:instr:DrumGroupDevice"));
                   },
                   0, true, std::nullopt, SFourCC("tkdp")},
        DeriveCase{"InstrumentGroupWithoutDrumGroup",
                   [](Metadata& m) {
                       m.setValue(KId, std::string("device:kestrun:instr:InstrumentGroupDevice"));
                   },
                   0, true, std::nullopt, 0},
        DeriveCase{"DrumGroup",
                   [](Metadata& m) {
                       m.setValue(KId, std::string("device:kestrun:instr:DrumGroupDevice"));
                   },
                   0, true, std::nullopt, SFourCC("tkdp")},
        DeriveCase{"HostedDeviceShell",
                   [](Metadata& m) {
                       m.setValue(KId, std::string("device:kestrun:midifx:OxDeviceMidiEffect"));
                   },
                   0, true, std::nullopt, SFourCC("oxSD")},
        DeriveCase{"HiddenFolder",
                   [](Metadata& m) { m.setValue(makeMetadataKeyId("FoHC"), std::int64_t{1}); }, 0,
                   false, -2, 0},
        DeriveCase{"VisibleFolder",
                   [](Metadata& m) { m.setValue(makeMetadataKeyId("FoHC"), std::int64_t{0}); }, 0,
                   false, std::nullopt, 0},
        DeriveCase{"BackupOverridesDrumGroup",
                   [](Metadata& m) {
                       m.setValue(KId, std::string("device:kestrun:instr:InstrumentGroupDevice"));
                       m.addValue(KContained, std::string("device:kestrun:instr:DrumGroupDevice"));
                       m.setValue(makeMetadataKeyId("DoBc"), std::int64_t{1});
                   },
                   0, true, std::nullopt, SFourCC("kvsB")},
        DeriveCase{"AudioClip",
                   [](Metadata& m) { m.setValue(makeMetadataKeyId("clty"), std::int64_t{2}); }, 0,
                   false, std::nullopt, SFourCC("kvcA")},
        DeriveCase{"MidiClip",
                   [](Metadata& m) { m.setValue(makeMetadataKeyId("clty"), std::int64_t{4}); }, 0,
                   false, std::nullopt, SFourCC("kvcM")},
        DeriveCase{"OtherClipKeepsSubtype",
                   [](Metadata& m) {
                       m.setValue(makeMetadataKeyId("DoBc"), std::int64_t{1});
                       m.setValue(makeMetadataKeyId("clty"), std::int64_t{3});
                   },
                   0, false, std::nullopt, SFourCC("kvsB")},
        DeriveCase{"NoteTransformation",
                   [](Metadata& m) {
                       m.setValue(makeMetadataKeyId("clty"), std::int64_t{4});
                       m.setValue(makeMetadataKeyId("OxTy"),
                                  std::string("Oxel Note Transformation"));
                   },
                   0, false, std::nullopt, SFourCC("oxMT")},
        DeriveCase{"NoteGenerator",
                   [](Metadata& m) {
                       m.setValue(makeMetadataKeyId("OxTy"), std::string("Oxel Note Generator"));
                   },
                   0, false, std::nullopt, SFourCC("oxMG")}),
    [](const ::testing::TestParamInfo<DeriveCase>& info) { return info.param.name; });

// Passing std::nullopt (no metadata at all), unlike the "Empty" case with an empty Metadata, must
// also give an empty identifier, zero numbers and no visibility mask.
TEST(DeriveFileColumns, WithoutMetadataEverythingIsZero) {
    const TDerivedFileColumns columns = DeriveFileColumnsFromMetadata(std::nullopt);
    EXPECT_EQ(columns.deviceType, 0);
    EXPECT_EQ(columns.deviceArchitecture, 0);
    EXPECT_EQ(columns.deviceId.Length(), 0);
    EXPECT_FALSE(columns.visibilityMask);
    EXPECT_EQ(columns.subtype, 0);
}

} // namespace
