// The migration steps from version 19 to 1218 on files of the old versions: the layouts they
// produce, the data they keep and drop, and the examples of the individual steps.

#include "FileDatabaseFixture.h"
#include "MigrationFixtures.h"

#include <filedb/FileDatabaseStatementList.h>
#include <filedb/VersionTranslators.h>

#include <platform/SystemClock.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using filedb_test::Connection;
using filedb_test::DescribeSchema;
using filedb_test::ExecuteOn;
using filedb_test::FourCCText;
using filedb_test::MigrationCallback;
using filedb_test::OpenForUpdate;
using filedb_test::Rows;
using filedb_test::SortedSchemaOf;
using filedb_test::TFixtureDatabase;
using filedb_test::WriteVersion;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace sfs = std::filesystem;

namespace {

// Runs SQL on the open database's own handle. Each row comes back as one string with its columns
// joined by '|', as the expectations show.
std::vector<std::string> Query(TFileDatabase& database, const std::string& sql) {
    return Rows(database.GetDatabase()->GetHandle(), sql);
}

std::vector<std::string> ColumnsOf(const std::string& file, const std::string& table) {
    Connection connection(file, true);
    return Rows(connection.get(), "SELECT name FROM pragma_table_info(?1)", {table});
}

class SchemaMigrationTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir.file(name); }

    // A file of `from` with the extra SQL applied, migrated to `to` (1218: the real database).
    TPtr<TFileDatabase> Migrate(int from, const std::string& extra, int to = 1218) {
        // Removed first so WriteVersion always starts from an empty path instead of adding to an
        // older step.db.
        sfs::remove(Path("step.db"));
        WriteVersion(dir, "step.db", from);
        if (!extra.empty()) {
            ExecuteOn(dir, "step.db", extra);
        }
        TPtr<TFileDatabase> database;
        // OpenForUpdate runs every step up to the current version. TFixtureDatabase ends at `to`,
        // as the version check below requires, so a test can inspect the file right after the
        // chosen step.
        if (to == 1218) {
            database = OpenForUpdate(dir, "step.db");
        } else {
            database = TPtr<TFileDatabase>(new TFixtureDatabase(to));
            database->OpenFile(kestrun::filesystem::path(Path("step.db")),
                               MigrationCallback(*database));
        }
        // Every migration must finish without marking the database for a rescan, and must leave
        // `to` in the version table.
        EXPECT_FALSE(database->IsRescanMarkedNeeded());
        EXPECT_THAT(Query(*database, "SELECT version FROM version"),
                    ElementsAre(std::to_string(to)));
        return database;
    }

    kestrun_test::TempDir dir;
};

TEST_F(SchemaMigrationTest, From19To53EqualsTheHandWrittenLayout) {
    // migrated.db comes from WriteVersion for 53. written.db is built from the version table SQL,
    // the hand-written 53 layout and a version row. The two files are compared both as description
    // maps and as sorted schemas.
    WriteVersion(dir, "migrated.db", 53);
    ExecuteOn(dir, "written.db",
              std::string(filedb_test::KVersionTableSql) + filedb_test::KVersion53Layout +
                  "INSERT INTO version VALUES (53, 1);");
    EXPECT_EQ(DescribeSchema(dir, "migrated.db"), DescribeSchema(dir, "written.db"));
    EXPECT_TRUE(SortedSchemaOf(dir, "migrated.db")->Equals(*SortedSchemaOf(dir, "written.db")));
}

// Equal to a new file but for the column order of the two plug-in tables that later steps
// extended.
TEST_F(SchemaMigrationTest, From19And53To1218EqualANewFileButForTheListedDifferences) {
    // Opening a new path for update creates the current layout. The database is closed so its
    // schema can be read from the file.
    OpenForUpdate(dir, "new.db")->Close();
    std::map<std::string, std::string> fresh = DescribeSchema(dir, "new.db");
    // The two plug-in tables are left out of the map comparison because their column order
    // differs; their columns are checked one by one below.
    fresh.erase("table plugin_domains");
    fresh.erase("table plugin_modules");
    for (const int from : {19, 53}) {
        SCOPED_TRACE(from);
        const std::string name = "from" + std::to_string(from) + ".db";
        WriteVersion(dir, name, from);
        TPtr<TFileDatabase> database = OpenForUpdate(dir, name);
        ASSERT_FALSE(database->IsRescanMarkedNeeded());
        database->Close();
        // The sorted comparison is expected to pass despite that column order, while the map
        // comparison needs the two tables erased.
        EXPECT_TRUE(SortedSchemaOf(dir, name)->Equals(*SortedSchemaOf(dir, "new.db")));
        std::map<std::string, std::string> migrated = DescribeSchema(dir, name);
        migrated.erase("table plugin_domains");
        migrated.erase("table plugin_modules");
        EXPECT_EQ(migrated, fresh);
        // The exact migrated column order is pinned, so any change in how the steps extend these
        // tables shows up here.
        EXPECT_THAT(ColumnsOf(Path(name), "plugin_domains"),
                    ElementsAre("id", "module_id", "enabled", "relpath"));
        EXPECT_THAT(
            ColumnsOf(Path(name), "plugin_modules"),
            ElementsAre("module_id", "path", "arch", "scanstate", "fingerprint", "processor"));
        // files must match the new file column for column, order included.
        EXPECT_EQ(ColumnsOf(Path(name), "files"), ColumnsOf(Path("new.db"), "files"));
    }
}

// Row counts of the tables whose data a migration keeps; metadata per key (its code, or the
// name of a key that has none).
std::map<std::string, long long> CountRows(const std::string& file, int version) {
    // Old files name their metadata keys in metadata_keys, while newer ones store a code. This map
    // turns the old names into codes so that counts taken before and after a migration share the
    // same keys.
    static const std::map<std::string, std::string> codes = {
        {"device-type", "DvTy"}, {"device-id", "DvId"},   {"title", "titl"},
        {"author", "auth"},      {"year", "year"},        {"type", "DvCN"},
        {"keyword", "Keyw"},     {"user-keyword", "UKey"}};
    Connection connection(file, true);
    std::map<std::string, long long> counts;
    // A table missing from the file counts as 0, so every version yields the same five table keys.
    for (const char* table : {"files", "places", "vfolders", "metadata_values", "keywords"}) {
        const std::vector<std::string> exists =
            Rows(connection.get(), "SELECT count(*) FROM sqlite_master WHERE name = ?1", {table});
        counts[table] = exists == std::vector<std::string>{"1"}
                            ? std::stoll(Rows(connection.get(),
                                              std::string("SELECT count(*) FROM ") + table)[0])
                            : 0;
    }
    // Before 43, metadata refers to metadata_keys by id. From 43, its key column holds the code
    // itself.
    if (version < 43) {
        for (const std::string& row :
             Rows(connection.get(), "SELECT mk.name, count(*) FROM metadata AS md JOIN "
                                    "metadata_keys AS mk ON mk.id = md.key_id GROUP BY mk.name")) {
            const std::string name = row.substr(0, row.find('|'));
            const auto code = codes.find(name);
            // A name without a code is kept as name:<name>, such as name:obsolete-key, which the
            // test later drops from the expectation.
            counts["metadata " + (code != codes.end() ? code->second : "name:" + name)] =
                std::stoll(row.substr(row.find('|') + 1));
        }
    } else {
        for (const std::string& row :
             Rows(connection.get(), "SELECT key, count(*) FROM metadata GROUP BY key")) {
            // Each row is 'key|count'. The key is turned into its four-letter text so it matches
            // the codes mapped above.
            counts["metadata " + FourCCText(std::stoll(row.substr(0, row.find('|'))))] =
                std::stoll(row.substr(row.find('|') + 1));
        }
    }
    return counts;
}

// The rows that the layouts after version 19 add: keyword assignments, 'AKey' metadata (until
// the step that drops it) and feature values.
std::string LaterLayoutRows(int version) {
    std::string sql;
    if (version >= 40) {
        // Keyword assignments exist from 40. The row for file 13 is only added where the fixture
        // has that file.
        sql += "INSERT INTO keywords VALUES (3, 10), (3, 11), (4, 10), (6, 10);"
               "INSERT INTO keywords SELECT 5, 13 WHERE EXISTS (SELECT 1 FROM files WHERE "
               "file_id = 13);";
    }
    // 'AKey' rows are written only from 43 up to 1211.
    if (version >= 43 && version < 1212) {
        sql += "INSERT INTO metadata (file_id, key, value_id) VALUES (4, str2fourcc('AKey'), 13), "
               "(6, str2fourcc('AKey'), 13);";
    }
    if (version >= 52) {
        sql += "UPDATE files SET fe_version = 15 WHERE file_id = 3;";
        // fe_values takes two values before 1201 and three from 1201, with the data given as a
        // blob from 1211, so the insert follows the layout of each version.
        sql += version >= 1211   ? "INSERT INTO fe_values VALUES (3, x'0102', 7);"
               : version >= 1201 ? "INSERT INTO fe_values VALUES (3, 'x', 7);"
                                 : "INSERT INTO fe_values VALUES (3, 'x');";
    }
    return sql;
}

class EveryVersionTest : public ::testing::TestWithParam<int> {
protected:
    kestrun_test::TempDir dir;
};

TEST_P(EveryVersionTest, OpensForUpdateAndKeepsItsData) {
    const int version = GetParam();
    WriteVersion(dir, "files.db", version);
    const std::string extra = LaterLayoutRows(version);
    if (!extra.empty()) {
        ExecuteOn(dir, "files.db", extra);
    }
    const std::string file = dir.file("files.db");
    // Counts are taken from the old layout before opening. They are then adjusted by what the
    // steps are known to drop.
    std::map<std::string, long long> expected = CountRows(file, version);

    TPtr<TFileDatabase> database = OpenForUpdate(dir, "files.db");
    EXPECT_FALSE(database->IsRescanMarkedNeeded());
    EXPECT_FALSE(sfs::exists(file + ".corrupt"));
    EXPECT_THAT(Query(*database, "SELECT version, platform FROM version"), ElementsAre("1218|1"));
    // Every statement was prepared on the migrated file.
    for (const TNamedStatement& statement : FileDatabaseStatements()) {
        EXPECT_NE(database->FindStatement(statement.sql), nullptr) << statement.name;
    }
    if (version >= 52) {
        EXPECT_THAT(Query(*database, "SELECT count(*) FROM fe_values"),
                    ElementsAre(version >= 1211 ? "1" : "0"));
    }
    database->Close();

    // What the steps drop: the "kvn:" keyword tree (two rows and one assignment), the assignment
    // that only 'AKey' metadata made, the 'AKey' rows and the rows of keys without a code.
    if (version < 1206) {
        expected["files"] -= 2;
        if (version >= 40) {
            expected["keywords"] -= 1;
        }
    }
    // For 45, for example, files lose two rows and keywords lose two: one from the kvn tree and
    // one made only by 'AKey'.
    if (version >= 43 && version < 1212) {
        expected["keywords"] -= 1;
    }
    // std::map::erase does nothing for a missing key, so versions without these keys are
    // unaffected.
    expected.erase("metadata AKey");
    expected.erase("metadata name:obsolete-key");
    // Every other count, including each coded metadata key, must match after the migration.
    EXPECT_EQ(CountRows(file, 1218), expected);
}

// 19 to 53 and 1200 to 1217 give 35 plus 18, so 53 start versions. 1218, where every run ends, is
// left out.
std::vector<int> SupportedVersions() {
    std::vector<int> versions;
    for (int version = 19; version <= 53; ++version) {
        versions.push_back(version);
    }
    for (int version = 1200; version <= 1217; ++version) {
        versions.push_back(version);
    }
    return versions;
}

INSTANTIATE_TEST_SUITE_P(Versions, EveryVersionTest, ::testing::ValuesIn(SupportedVersions()),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Names such as Version1205 identify the start version of a failing
                             // run.
                             return "Version" + std::to_string(info.param);
                         });

TEST_F(SchemaMigrationTest, DocumentsWithoutMetadataAreScannedAgain) {
    TPtr<TFileDatabase> database =
        Migrate(21, "INSERT INTO files (file_id, parent_id, file_type, name, scanner_version) "
                    "VALUES (20, 2, 1802920749, 'clip.kvc', 3), (21, 2, 1463899717, 'a.wav', 3);");
    // Only file 20 is set back to scanner version 0. File 21, with the same scanner version but
    // another file type, keeps 3, and so does the fixture's file 5.
    EXPECT_THAT(Query(*database, "SELECT file_id, scanner_version FROM files WHERE file_id IN "
                                 "(5, 20, 21) ORDER BY file_id"),
                ElementsAre("5|3", "20|0", "21|3"));
}

TEST_F(SchemaMigrationTest, NewFullTextTableLeavesEveryFileWithoutASearchRow) {
    TPtr<TFileDatabase> database = Migrate(22, "");
    // The full-text table is added empty at this step. No file points at an aggregation row, and
    // every md_version is 0.
    EXPECT_THAT(Query(*database, "SELECT count(*) FROM search_aggregation"), ElementsAre("0"));
    EXPECT_THAT(
        Query(*database, "SELECT count(*) FROM files WHERE aggr_id IS NOT NULL OR md_version <> 0"),
        ElementsAre("0"));
}

TEST_F(SchemaMigrationTest, ColourBitsMoveUpAndColouredFilesArePendingForExport) {
    TPtr<TFileDatabase> database = Migrate(27, "UPDATE files SET colors = 0 WHERE file_id = 3;"
                                               "UPDATE files SET colors = 1 WHERE file_id = 4;"
                                               "UPDATE files SET colors = 6 WHERE file_id = 5;");
    // The old colour value moves up one bit and the lowest bit is set: 0 gives 1, 1 gives 3 and 6
    // gives 13. Coloured files 4 and 5 gain flag 32, so 3 becomes 35, while file 3, without
    // colour, keeps 3.
    EXPECT_THAT(Query(*database, "SELECT file_id, colors, flags FROM files WHERE file_id IN (3, "
                                 "4, 5) ORDER BY file_id"),
                ElementsAre("3|1|3", "4|3|35", "5|13|35"));
    // After the step every file's colour value is odd, because the lowest bit is always set.
    EXPECT_THAT(Query(*database, "SELECT count(*) FROM files WHERE colors % 2 = 0"),
                ElementsAre("0"));
}

TEST_F(SchemaMigrationTest, DeviceColumnsComeFromTheMetadata) {
    TPtr<TFileDatabase> database = Migrate(30, "");
    // Files 5, 6 and 7 get their type, arch and id from the fixture's device metadata. The others
    // keep a NULL type, arch 0 and no id.
    EXPECT_THAT(Query(*database, "SELECT file_id, quote(device_type), device_arch, device_id "
                                 "FROM files WHERE file_id BETWEEN 3 AND 8 ORDER BY file_id"),
                ElementsAre("3|NULL|0|", "4|NULL|0|", "5|1|16|device:vst3:Maker:Synth",
                            "6|4|1|device:kestrun:midifx:MidiFx03", "7|2|8|device:vst:Maker:Verb",
                            "8|NULL|0|"));
    EXPECT_THAT(Query(*database, "SELECT count(*) FROM files WHERE device_id IS NULL"),
                ElementsAre("8"));
}

// 2100-01-01: the stamp is stored with its 32-bit width.
platform::RealTime LateClock() {
    // 4102444800 does not fit a signed 32-bit value. Stored as 4102444800 − 4294967296, it reads
    // back as −192522496.
    return {4102444800, 0};
}

TEST_F(SchemaMigrationTest, ColouredFilesAreStampedWithTheUpgradeTime) {
    // The clock is swapped only around the step from 31 to 32 and is restored right after it.
    const platform::RealTimeSource previous = platform::SetRealTimeSource(&LateClock);
    TPtr<TFileDatabase> database =
        Migrate(31, "UPDATE files SET colors = 3 WHERE file_id = 3;", 32);
    platform::SetRealTimeSource(previous);
    EXPECT_THAT(Query(*database, "SELECT file_id, mod_time FROM files WHERE file_id IN (3, 4) "
                                 "ORDER BY file_id"),
                ElementsAre("3|-192522496", "4|0"));
    database->Close();
    // The column goes again at 41.
    TPtr<TFileDatabase> later = OpenForUpdate(dir, "step.db");
    EXPECT_THAT(Query(*later, "SELECT count(*) FROM pragma_table_info('files') WHERE name = "
                              "'mod_time'"),
                ElementsAre("0"));
}

TEST_F(SchemaMigrationTest, MetadataKeysBecomeCodesAndKeysWithoutACodeAreDropped) {
    TPtr<TFileDatabase> database = Migrate(42, "");
    // From 42, the keys of file 5 become codes, file 4 is left with no metadata at all, and the
    // name table is gone.
    EXPECT_THAT(Query(*database, "SELECT fourcc2str(key) FROM metadata WHERE file_id = 5 ORDER BY "
                                 "fourcc2str(key)"),
                ElementsAre("DvCN", "DvId", "DvTy"));
    EXPECT_THAT(Query(*database, "SELECT count(*) FROM metadata WHERE file_id = 4"),
                ElementsAre("0"));
    EXPECT_THAT(Query(*database, "SELECT count(*) FROM sqlite_master WHERE name = "
                                 "'metadata_keys'"),
                ElementsAre("0"));
}

TEST_F(SchemaMigrationTest, FeatureFlagFollowsTheFeatureValues) {
    TPtr<TFileDatabase> database =
        Migrate(1201,
                "INSERT INTO fe_values VALUES (3, 'x', 7);"
                "UPDATE files SET flags = flags | 1024 WHERE file_id = 4;",
                1202);
    // 1024 is set on file 3, which has a feature value. It is cleared on file 4, which had the
    // flag without a value.
    EXPECT_THAT(Query(*database, "SELECT file_id, flags & 1024 FROM files WHERE file_id IN (3, "
                                 "4) ORDER BY file_id"),
                ElementsAre("3|1024", "4|0"));
}

TEST_F(SchemaMigrationTest, KeywordTreesWithTheMakersPrefixAreRemoved) {
    TPtr<TFileDatabase> database =
        Migrate(1205, "INSERT INTO files (file_id, parent_id, file_type, name) VALUES "
                      "(14, 9, 1801812343, 'KVN:Upper'), (15, 2, 1718379634, 'kvn:folder'), "
                      "(16, 9, 1801812343, 'Drums kvn:x');"
                      "INSERT INTO ancestors VALUES (14, 9), (15, 2), (15, 1), (16, 9);"
                      "INSERT INTO keywords VALUES (5, 13), (3, 14), (3, 10), (4, 16);");
    EXPECT_THAT(Query(*database, "SELECT file_id FROM files WHERE file_id >= 9 ORDER BY file_id"),
                ElementsAre("9", "10", "11", "15", "16"));
    // Assignments to removed nodes (5 to 13 and 3 to 14) go, and the others stay.
    EXPECT_THAT(Query(*database, "SELECT file_id, keyw_id FROM keywords ORDER BY file_id"),
                ElementsAre("3|10", "4|16"));
    // No ancestor row may still name a removed node, on either side.
    EXPECT_THAT(Query(*database, "SELECT count(*) FROM ancestors WHERE file_id IN (12, 13, 14) "
                                 "OR ancestor_id IN (12, 13, 14)"),
                ElementsAre("0"));
}

TEST_F(SchemaMigrationTest, FeatureValuesAreDiscarded) {
    TPtr<TFileDatabase> database =
        Migrate(1210, "INSERT INTO fe_values VALUES (3, 'x', 7);"
                      "UPDATE files SET fe_version = 15, flags = flags | 1024 WHERE file_id = 3;"
                      "UPDATE files SET fe_version = NULL, flags = 1027 WHERE file_id = 4;");
    // File 3 loses flag 1024 and its fe_version becomes 0. File 4, with a NULL fe_version, keeps
    // 1027 and NULL.
    EXPECT_THAT(Query(*database, "SELECT file_id, quote(fe_version), flags FROM files WHERE "
                                 "file_id IN (3, 4) ORDER BY file_id"),
                ElementsAre("3|0|3", "4|NULL|1027"));
    EXPECT_THAT(Query(*database, "SELECT count(*) FROM fe_values"), ElementsAre("0"));
    // The data column of fe_values is now declared as BLOB.
    EXPECT_THAT(Query(*database, "SELECT type FROM pragma_table_info('fe_values') WHERE name = "
                                 "'data'"),
                ElementsAre("BLOB"));
}

// Node B below node A: a file's assignment to A|B goes when only 'AKey' metadata names the path.
TEST_F(SchemaMigrationTest, AssignmentsMadeOnlyByAKeyMetadataAreRemoved) {
    TPtr<TFileDatabase> database =
        Migrate(1211, "INSERT INTO files (file_id, parent_id, file_type, name) VALUES "
                      "(20, 9, 1801812343, 'A'), (21, 20, 1801812343, 'B');"
                      "INSERT INTO metadata_values (id, value) VALUES (50, 'A|B');"
                      "INSERT INTO metadata VALUES (3, str2fourcc('AKey'), 50), "
                      "(4, str2fourcc('AKey'), 50), (4, str2fourcc('UKey'), 50), "
                      "(5, str2fourcc('AKey'), 13);"
                      "INSERT INTO keywords VALUES (3, 21), (4, 21), (5, 21);"
                      "UPDATE files SET flags = flags | 512 WHERE file_id = 3;");
    EXPECT_THAT(Query(*database, "SELECT file_id FROM keywords WHERE keyw_id = 21 ORDER BY "
                                 "file_id"),
                ElementsAre("4", "5"));
    EXPECT_THAT(Query(*database, "SELECT count(*) FROM metadata WHERE key = str2fourcc('AKey')"),
                ElementsAre("0"));
    EXPECT_THAT(Query(*database, "SELECT count(*) FROM files WHERE flags & 512 = 512"),
                ElementsAre("0"));
}

TEST_F(SchemaMigrationTest, DevicesAreFilledFromTheMetadata) {
    TPtr<TFileDatabase> database =
        Migrate(1216, "INSERT INTO metadata VALUES (8, str2fourcc('DvId'), 5), "
                      "(5, str2fourcc('DvCI'), 5);");
    EXPECT_THAT(Query(*database, "SELECT dev_identifier FROM devices ORDER BY dev_identifier"),
                ElementsAre("device:kestrun:midifx:MidiFx03", "device:vst3:Maker:Synth",
                            "device:vst:Maker:Verb"));
    EXPECT_THAT(Query(*database, "SELECT fd.file_id, d.dev_identifier FROM file_devices AS fd "
                                 "JOIN devices AS d ON d.id = fd.devices_id ORDER BY fd.file_id"),
                ElementsAre("5|device:vst3:Maker:Synth", "6|device:kestrun:midifx:MidiFx03",
                            "7|device:vst:Maker:Verb", "8|device:vst3:Maker:Synth"));
}

} // namespace
