// The facade's life cycle on real database files: opening, failed opens, re-opening, upgrades,
// health, the statistics trigger, observers, the deferred writer and the exit clean-up.

#include "BrowserTestSupport.h"
#include "MigrationFixtures.h"

#include <browser/LFileSystem.h>
#include <filedb/TPendingFileChange.h>

#include <kestrun/velm_library/LibraryLabels.h>
#include <kestrun_test/DamagedFile.h>
#include <kestrun_test/FakeAppEnv.h>
#include <kestrun_test/FolderTree.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <appenv/AppEnvHolder.h>

#include <core/TException.h>
#include <core/TWeakPtr.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using browser_test::Exec;
using browser_test::FacadeFixture;
using browser_test::FileRows;
using browser_test::RecordingObserver;
using browser_test::Rows;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace kfs = kestrun::filesystem;
namespace stdfs = std::filesystem;

using LifeCycleTest = FacadeFixture;

// Every query of a facade without a database gives its empty value and touches nothing.
void ExpectNoDatabaseAnswers(LFileSystem& facade, const std::string& existingPath) {
    // The new facade, the facade after a failed open and the facade after MarkDatabaseCorrupted
    // all share these checks.
    EXPECT_EQ(facade.Database(), nullptr);
    EXPECT_FALSE(facade.IsDatabaseHealthy());
    EXPECT_EQ(facade.GetDatabaseVersion(), -1);
    EXPECT_EQ(facade.FileIdFromPath(kfs::path(existingPath)), 0);
    EXPECT_EQ(facade.FileIdFromPath(kfs::path()), 0);
    EXPECT_FALSE(facade.IsRescanNeeded());
    EXPECT_FALSE(facade.GetMetadataValuesForFile(1).has_value());
    // Starting at -5 lets the check after the call prove that the lookup writes 0 into the id and
    // does not just leave it unchanged.
    std::int32_t id = -5;
    EXPECT_FALSE(facade.GetFileInfoWithMetadata(kfs::path(existingPath), id).has_value());
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(facade.GetMetadataKeysForKeywordTree(1).empty());
    EXPECT_TRUE(facade.FindOrResolveFile(kfs::path(existingPath)).mPath.empty());
    EXPECT_TRUE(facade.PathFromFileId(1, false).mPath.empty());
    EXPECT_EQ(facade.GetParentId(2), 0);
    EXPECT_TRUE(facade.GetPlaceAncestors(2).empty());
    EXPECT_FALSE(facade.StatisticsPresent());
    EXPECT_FALSE(facade.IsInLibraryRoots(1));
    EXPECT_FALSE(facade.DeleteUnreferencedAncestorsAndKeywords(kfs::path("/nowhere/keywords")));
    // The operations without an answer do nothing.
    facade.MarkDatabaseCorrupted();
    // These calls have no result to check; the test only needs them to return without throwing.
    facade.AnalyzeDatabase();
    facade.RegenerateStatsIfAbsent();
    facade.CleanupFeatureValues();
    facade.IncrementFeValuesUpdateCount();
}

TEST_F(LifeCycleTest, ANewFacadeHasNoDatabaseAndAnswersEmptyValues) {
    ExpectNoDatabaseAnswers(*facade, "/");
    EXPECT_TRUE(facade->GetDatabasePath().empty());
    EXPECT_EQ(facade->GetSharedDatabase(), nullptr);
    EXPECT_EQ(facade->GetStatsTrigger(), nullptr);
    EXPECT_FALSE(facade->GetFlag());
    // The flag does not depend on a database: it can be set while none is open.
    facade->SetFlag();
    EXPECT_TRUE(facade->GetFlag());
    // The clean-up of a facade without a database does nothing.
    EXPECT_NO_THROW(facade->CleanupOnExit());
}

TEST_F(LifeCycleTest, ANewFileIsCreatedAtTheCurrentVersion) {
    // The fixture's Open with its defaults creates the missing file at the current version.
    Open();
    ASSERT_TRUE(facade->IsDatabaseHealthy());
    EXPECT_EQ(facade->GetDatabaseVersion(), 1218);
    EXPECT_EQ(facade->GetDatabasePath(), kfs::path(file));
    EXPECT_NE(facade->GetSharedDatabase(), nullptr);
    EXPECT_TRUE(stdfs::is_regular_file(file));
    // Without KMaintenance no statistics trigger is made.
    EXPECT_EQ(facade->GetStatsTrigger(), nullptr);
    // An empty path gives 0 even when a database is open.
    EXPECT_EQ(facade->FileIdFromPath(kfs::path()), 0);
    Exec(*facade, "INSERT INTO files (file_id, parent_id, name, file_type) VALUES (1, 0, '/', "
                  "str2fourcc('fold')), (2, 1, 'Music', str2fourcc('fold'))");
    // "/Music" resolves through the parent chain: row 2 named Music under row 1, the root "/" with
    // parent 0.
    EXPECT_EQ(facade->FileIdFromPath(kfs::path("/Music")), 2);
    EXPECT_EQ(facade->GetParentId(2), 1);
    EXPECT_EQ(facade->PathFromFileId(2, false).mPath, kfs::path("/Music"));
}

TEST_F(LifeCycleTest, AFailedOpenLeavesNoDatabase) {
    struct Case {
        const char* name;
        std::string path;
        std::int32_t options;
    };
    // Each case must throw TException and leave neither a database nor a file at the path.
    const Case cases[] = {
        // Without the right to create, a missing file is an error.
        {"missing file, not for update", dir.file("missing.db"), 0},
        {"missing file with maintenance", dir.file("missing.db"), LFileSystem::KMaintenance},
        // The folder of the file does not exist.
        {"missing folder", dir.file("no/such/folder/files.db"), LFileSystem::KOpenForUpdate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A database that was open before goes too.
        Open(LFileSystem::KOpenForUpdate | LFileSystem::KMaintenance);
        ASSERT_NE(facade->GetStatsTrigger(), nullptr);
        EXPECT_THROW(facade->Open(kfs::path(c.path), c.options, 10, 20), TException);
        ExpectNoDatabaseAnswers(*facade, "/");
        EXPECT_TRUE(facade->GetDatabasePath().empty());
        EXPECT_EQ(facade->GetStatsTrigger(), nullptr);
        // The failed open creates no file, and in the missing-folder case no folders either.
        EXPECT_FALSE(stdfs::exists(c.path));
    }
}

TEST_F(LifeCycleTest, ADamagedFileIsNotRecreatedWithoutTheRightToUpdate) {
    // 8192 bytes of 'x' are no SQLite file, so the first read of it fails.
    std::ofstream(file) << std::string(8192, 'x');
    // Options 0 carry no right to update: the open throws, and the file must stay the same size.
    EXPECT_THROW(Open(0), TException);
    EXPECT_EQ(facade->Database(), nullptr);
    // The file is as it was.
    EXPECT_EQ(stdfs::file_size(file), 8192u);
    // With the right to update it is kept aside and made anew.
    Open();
    EXPECT_EQ(facade->GetDatabaseVersion(), 1218);
    EXPECT_TRUE(stdfs::exists(file + ".corrupt"));
}

TEST_F(LifeCycleTest, AConnectionMarkedCorruptedAnswersAsNoDatabaseButKeepsItsPath) {
    Open();
    Exec(*facade, "INSERT INTO files (file_id, parent_id, name, file_type) VALUES (1, 0, '/', "
                  "str2fourcc('fold'))");
    ASSERT_EQ(facade->FileIdFromPath(kfs::path("/")), 1);
    // The marked connection answers every query as if there were no database, yet keeps its path
    // and shared database.
    facade->MarkDatabaseCorrupted();
    EXPECT_FALSE(facade->IsDatabaseHealthy());
    ExpectNoDatabaseAnswers(*facade, "/");
    EXPECT_EQ(facade->GetDatabasePath(), kfs::path(file));
    EXPECT_NE(facade->GetSharedDatabase(), nullptr);
    // The marker is never read: the next open uses the file as it is.
    Open();
    EXPECT_TRUE(facade->IsDatabaseHealthy());
    EXPECT_EQ(facade->FileIdFromPath(kfs::path("/")), 1);
}

TEST_F(LifeCycleTest, TheMaintenanceOptionWatchesChangesWithAStatisticsTrigger) {
    // The trigger takes its threshold from the third argument (10) and its stale factor from the
    // fourth: 20 comes back as 0.2.
    Open(LFileSystem::KOpenForUpdate | LFileSystem::KMaintenance, 10, 20);
    // The local TPtr keeps the trigger alive after the facade lets it go, so its counter can still
    // be read.
    TPtr<TLFileSystemDbStatsTrigger> trigger(facade->GetStatsTrigger());
    ASSERT_TRUE(trigger);
    EXPECT_FLOAT_EQ(trigger->GetStaleFactor(), 0.2f);
    EXPECT_EQ(trigger->GetThreshold(), 10);
    // Its observer is in the list: the facade's change notices reach it.
    facade->NotifyChange(5, kfs::path("/a.wav"), false, true);
    facade->NotifyMetadataChanged(5);
    EXPECT_EQ(trigger->GetChangeCounter(), 2);

    // The exit clean-up drops the trigger and takes its observer out of the list, so the later
    // notice leaves the counter at 2.
    facade->CleanupOnExit();
    EXPECT_EQ(facade->GetStatsTrigger(), nullptr);
    facade->NotifyChange(5, kfs::path("/a.wav"), false, true);
    EXPECT_EQ(trigger->GetChangeCounter(), 2);
}

TEST_F(LifeCycleTest, ReopeningClosesTheEarlierDatabaseAndTrigger) {
    // Both paths start from a maintained file database; one reopens the file, the other swaps to
    // the temporary database.
    const auto opens = [&](const char* name) {
        SCOPED_TRACE(name);
        Open(LFileSystem::KOpenForUpdate | LFileSystem::KMaintenance);
        // Weak pointers do not keep the objects alive, so their emptiness later shows that nothing
        // else holds them.
        const TWeakPtr<TFileDatabase> firstDatabase(facade->Database());
        const TWeakPtr<TLFileSystemDbStatsTrigger> firstTrigger(facade->GetStatsTrigger());
        ASSERT_TRUE(firstDatabase && firstTrigger);
        if (std::string(name) == "temporary") {
            // The temporary database has neither a trigger nor a path.
            facade->OpenTemporaryDatabase();
            EXPECT_EQ(facade->GetStatsTrigger(), nullptr);
            EXPECT_TRUE(facade->GetDatabasePath().empty());
        } else {
            Open(LFileSystem::KOpenForUpdate | LFileSystem::KMaintenance);
            ASSERT_NE(facade->GetStatsTrigger(), nullptr);
            // A reopen makes a new trigger rather than keeping the earlier one.
            EXPECT_NE(facade->GetStatsTrigger(), firstTrigger.Get());
        }
        // Nothing holds the earlier objects any more: the earlier database is closed.
        EXPECT_FALSE(firstTrigger);
        EXPECT_FALSE(firstDatabase);
        EXPECT_EQ(facade->GetDatabaseVersion(), 1218);
        // Only the file reopen has a trigger; its counter starts again, and the single notice
        // makes it 1.
        if (TLFileSystemDbStatsTrigger* trigger = facade->GetStatsTrigger()) {
            facade->NotifyChange(1, kfs::path("/x"), false, true);
            EXPECT_EQ(trigger->GetChangeCounter(), 1);
        }
    };
    opens("file");
    opens("temporary");
}

TEST_F(LifeCycleTest, ForgetDropsTheDatabase) {
    Open();
    const TWeakPtr<TFileDatabase> database(facade->Database());
    // Forget is called while an extra reference is held, matched by the Release at the end, and
    // the database still goes.
    facade->AddReference();
    facade->Forget();
    EXPECT_FALSE(database);
    EXPECT_EQ(facade->Database(), nullptr);
    EXPECT_EQ(facade->GetDatabaseVersion(), -1);
    facade->Release();
}

TEST_F(LifeCycleTest, AnOlderFileIsUpgradedThroughTheCallback) {
    // A file at the older version 1217 with two core-content rows, one with value 1 and one with
    // value 0.
    filedb_test::WriteVersion(dir, "files.db", 1217);
    filedb_test::ExecuteOn(dir, "files.db",
                           "INSERT INTO metadata (file_id, key, value_id) VALUES "
                           "(3, metadatakeyid('builtin-content'), 1), "
                           "(4, metadatakeyid('builtin-content'), 0);");
    Open();
    ASSERT_EQ(facade->GetDatabaseVersion(), 1218);
    EXPECT_FALSE(facade->Database()->IsRescanMarkedNeeded());
    // The upgrade writes the new version into the file itself, not only into the connection.
    EXPECT_THAT(FileRows(file, "SELECT version FROM version"), ElementsAre("1218"));
    // The callback's own step: the current core content became inherited.
    EXPECT_THAT(Rows(*facade, "SELECT file_id FROM metadata WHERE key = "
                              "metadatakeyid('inherited-builtin-content') ORDER BY file_id"),
                ElementsAre("3"));
    // An upgrade does not keep the file aside.
    EXPECT_FALSE(stdfs::exists(file + ".corrupt"));
}

struct RescanCheckTest : FacadeFixture {
    // The app environment is swapped in for these tests and cleared in the destructor, so the next
    // test does not see it.
    RescanCheckTest() { SetAppEnv(TAppEnvPtr(new browser_test::ScannedBeforeAppEnv())); }
    ~RescanCheckTest() override { SetAppEnv(TAppEnvPtr()); }
};

TEST_F(RescanCheckTest, AFileWithoutAMigrationChainIsRecreatedWithARescanDue) {
    // A version of 100 has no migration chain up to 1218, so the open keeps the file aside and
    // makes a new one.
    filedb_test::ExecuteOn(dir, "files.db",
                           std::string(filedb_test::KVersionTableSql) +
                               "INSERT INTO version VALUES (100, 1);"
                               "CREATE TABLE files (file_id INTEGER PRIMARY KEY, name TEXT);"
                               "INSERT INTO files VALUES (7, 'old');");
    Open();
    ASSERT_EQ(facade->GetDatabaseVersion(), 1218);
    EXPECT_TRUE(facade->Database()->IsRescanMarkedNeeded());
    EXPECT_TRUE(facade->IsRescanNeeded());
    // The new file is empty: row 7 of the old one is not carried over.
    EXPECT_THAT(Rows(*facade, "SELECT count(*) FROM files"), ElementsAre("0"));
    // The old file is kept aside.
    EXPECT_THAT(FileRows(file + ".corrupt", "SELECT version FROM version"), ElementsAre("100"));
}

TEST_F(RescanCheckTest, OnlyTheOpenThatRecreatedTheFileAsksForARescan) {
    // A file holding only a version table.
    filedb_test::ExecuteOn(dir, "files.db",
                           std::string(filedb_test::KVersionTableSql) +
                               "INSERT INTO version VALUES (100, 1)");
    // This open recreates the file, so it reports a rescan.
    Open();
    EXPECT_TRUE(facade->IsRescanNeeded());
    // The answer stands until the facade's next open.
    Exec(*facade, "INSERT INTO files (name) VALUES ('scanned')");
    EXPECT_TRUE(facade->IsRescanNeeded());
    // The second open finds a good file at 1218, recreates nothing and reports no rescan.
    Open();
    EXPECT_FALSE(facade->IsRescanNeeded());
    // A file that is no database at all.
    facade->Forget();
    facade = new LFileSystem();
    stdfs::remove(file);
    std::ofstream(file) << std::string(8192, 'x');
    Open();
    EXPECT_TRUE(facade->IsRescanNeeded());
    // The ".corrupt" file keeps the 8192 bytes exactly as found.
    EXPECT_EQ(stdfs::file_size(file + ".corrupt"), 8192u);
}

// What SQLite answers to the first read of a file, from the library itself.
std::string FirstReadError(const std::string& path) {
    // The return codes are ignored on purpose: only the last message matters, and if nothing
    // failed SQLite answers "not an error", which the test below refuses.
    sqlite3* connection = nullptr;
    sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(connection, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    std::string message = sqlite3_errmsg(connection);
    sqlite3_close(connection);
    return message;
}

// Files one changed byte away from a good one, damaged where each step of the open judges them:
// the first read, the version table, the writes of the open and of the upgrade.
struct OneByteDamage {
    const char* name;
    // 1218 builds the file through the facade; any other value writes it with WriteVersion at that
    // version.
    int version; // of the file before the damage
    void (*damage)(const std::string& file);
    // What the refusal without the right to update says; empty: what the first read answers.
    const char* refused;
    // What the open for update logs before it reopens the file.
    const char* judged;
};

// The rescan environment of RescanCheckTest applies to every damage case.
class OneByteDamageTest : public RescanCheckTest,
                          public ::testing::WithParamInterface<OneByteDamage> {};

TEST_P(OneByteDamageTest, IsRefusedWithoutUpdateAndKeptAsideAndRecreatedWithIt) {
    const OneByteDamage& damage = GetParam();
    // For the current version a real file with a root row is made and the facade dropped, so the
    // file is closed before its byte is changed.
    if (damage.version == 1218) {
        Open();
        Exec(*facade, "INSERT INTO files (file_id, parent_id, name, file_type) VALUES (1, 0, "
                      "'/', str2fourcc('fold'))");
        facade->Forget();
        facade = new LFileSystem();
    } else {
        filedb_test::WriteVersion(dir, "files.db", damage.version);
    }
    damage.damage(file);
    // Bytes and folder tree are taken after the damage, to prove later that the refused open
    // changed nothing and that the kept-aside file is the one found.
    const std::string found = kestrun_test::read_file(file);
    const std::set<std::string> before = kestrun_test::Tree(dir.root());
    // An empty `refused` means the expected text is whatever SQLite itself answers to the first
    // read.
    const std::string why = *damage.refused != '\0' ? damage.refused : FirstReadError(file);
    ASSERT_NE(why, "not an error");

    // Without the right to update: a clear error, and nothing changes.
    try {
        // The open must throw; reaching the next line means it did not.
        Open(0);
        ADD_FAILURE() << "no exception";
    } catch (const TException& exception) {
        EXPECT_THAT(exception.GetText().ToStdString(), HasSubstr(why));
    }
    EXPECT_EQ(facade->Database(), nullptr);
    // Without the right to update not even a ".corrupt" file or a journal may appear.
    EXPECT_EQ(kestrun_test::Tree(dir.root()), before);

    // With it: kept aside as found, a new empty file, the library scanned again.
    kestrun_test::LogCapture log;
    Open();
    ASSERT_EQ(facade->GetDatabaseVersion(), 1218);
    EXPECT_TRUE(facade->IsRescanNeeded());
    EXPECT_THAT(Rows(*facade, "SELECT count(*) FROM files"), ElementsAre("0"));
    EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), found);
    // The log names the judgement: `judged` when it is given, otherwise the same text as the
    // refusal.
    EXPECT_THAT(log.lines(), Contains(HasSubstr(*damage.judged != '\0' ? damage.judged : why)));
    EXPECT_THAT(log.lines(), Contains("Database: Reopen file: '\"" + file + "\"'"));
    // The new file takes writes.
    Exec(*facade, "INSERT INTO files (name) VALUES ('scanned')");
    EXPECT_THAT(FileRows(file, "SELECT count(*) FROM files"), ElementsAre("1"));
}

void RenamePlatformColumn(const std::string& file) {
    // A failed ASSERT_TRUE ends only this helper; the test goes on and then fails on the changed
    // file.
    ASSERT_TRUE(kestrun_test::RenamePlatformColumn(file));
}

void RenameVersionColumn(const std::string& file) {
    ASSERT_TRUE(kestrun_test::RenameVersionColumn(file));
}

void RenameFullTextStatisticsColumn(const std::string& file) {
    ASSERT_TRUE(kestrun_test::RenameFullTextStatisticsColumn(file));
}

// The last case shows that at an older version the refusal text differs from the judgement logged
// by the open for update.
INSTANTIATE_TEST_SUITE_P(
    Damage, OneByteDamageTest,
    ::testing::Values(
        OneByteDamage{"UnreadableSchemaFormat", 1218, &kestrun_test::SetUnreadableSchemaFormat, "",
                      ""},
        OneByteDamage{"PlatformColumnRenamed", 1218, &RenamePlatformColumn,
                      "no such column: platform",
                      "Database: The file cannot be used: Database error: Prepare Statement: no "
                      "such column: platform"},
        OneByteDamage{"VersionColumnRenamed", 1218, &RenameVersionColumn, "no such column: version",
                      "Database: The file cannot be used: Database error: Prepare Statement: no "
                      "such column: version"},
        OneByteDamage{"FullTextColumnRenamed", 1218, &RenameFullTextStatisticsColumn,
                      "no such column: value",
                      "Database: The file cannot be used: Database error: Prepare Statement: no "
                      "such column: value"},
        OneByteDamage{"WriteVersionAboveTwo", 1218, &kestrun_test::SetWriteVersionAboveTwo,
                      "SQLite opens it read-only",
                      "Database: The file cannot be used: SQLite opens it read-only"},
        OneByteDamage{"WriteVersionAboveTwoAtAnOlderVersion", 1217,
                      &kestrun_test::SetWriteVersionAboveTwo, "Database is not usable",
                      "Database: The file cannot be used: SQLite opens it read-only"}),
    [](const ::testing::TestParamInfo<OneByteDamage>& info) { return info.param.name; });

// A page whose header hides its cells, of the files table or of their index by folder and name:
// every read passes it without an error, so nothing marks the file; only the open's quick check
// sees it. Kept, the file would fail every write into a folder, or give a file it has a second
// row, at every start.
struct HiddenCells {
    const char* name;
    // Its root page gets the damage.
    const char* tree; // the table or index whose root page is damaged
};

class HiddenCellsTest : public RescanCheckTest,
                        public ::testing::WithParamInterface<HiddenCells> {};

TEST_P(HiddenCellsTest, AreFoundByTheOpenForUpdateWhichKeepsTheFileAside) {
    Open();
    // Three sounds give rows for the folders /Sounds and /Sounds/Loops as well, so both trees hold
    // cells.
    for (const char* sound : {"/Sounds/Kick.wav", "/Sounds/Snare.wav", "/Sounds/Loops/Beat.wav"}) {
        ASSERT_GT(facade->Database()->AddOrUpdateFile(kfs::path(sound), std::nullopt), 0);
    }
    // The facade is dropped so the file is closed before its bytes are overwritten.
    facade->Forget();
    facade = new LFileSystem();
    const std::vector<std::string> root =
        FileRows(file, std::string("SELECT rootpage FROM sqlite_master WHERE name = '") +
                           GetParam().tree + "'");
    // Exactly one sqlite_master row may name the tree.
    ASSERT_EQ(root.size(), 1u);
    // The cell count of a leaf page, which the root of so small a tree is.
    kestrun_test::Overwrite(file, (std::stol(root[0]) - 1) * 4096 + 3, std::string(2, '\0'));
    const std::string found = kestrun_test::read_file(file);

    kestrun_test::LogCapture log;
    Open();
    // Only the quick check of the open for update finds the damage, and it is logged before the
    // file is reopened.
    EXPECT_THAT(log.lines(), Contains(HasSubstr("Database: Quick check failed: ")));
    EXPECT_THAT(log.lines(), Contains("Database: Reopen file: '\"" + file + "\"'"));
    EXPECT_TRUE(kestrun_test::read_file(file + ".corrupt") == found) << "not kept as found";
    EXPECT_TRUE(facade->IsRescanNeeded());
    // The new file takes the writes, one row for each file, and finds them again.
    for (const char* name : {"Hat.wav", "Kick.wav"}) {
        const kfs::path sound = kfs::path("/Sounds") / name;
        const std::int32_t id = facade->Database()->AddOrUpdateFile(sound, std::nullopt);
        EXPECT_GT(id, 0);
        EXPECT_EQ(facade->FileIdFromPath(sound), id);
        EXPECT_THAT(
            Rows(*facade, std::string("SELECT count(*) FROM files WHERE name = '") + name + "'"),
            ElementsAre("1"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, HiddenCellsTest,
    ::testing::Values(HiddenCells{"FilesTable", "files"},
                      HiddenCells{"FolderAndNameIndex", "idx_files_parent_name_id"}),
    [](const ::testing::TestParamInfo<HiddenCells>& info) { return info.param.name; });

// Devices: 1 linked only from a row that is gone, 2 linked from nothing, 3 linked from file 1.
void AddDevices(LFileSystem& facade) {
    // The same rows as in the exit clean-up process test: device 1 is linked only from the missing
    // file 999, device 2 from nothing, device 3 from file 1.
    Exec(facade, "INSERT INTO files (file_id, parent_id, name, file_type) VALUES (1, 0, '/', "
                 "str2fourcc('fold'));"
                 "INSERT INTO devices (id, dev_identifier) VALUES (1, 'device:gone'), "
                 "(2, 'device:unlinked'), (3, 'device:used');"
                 "INSERT INTO file_devices (file_id, devices_id) VALUES (999, 1), (1, 3);");
}

TEST_F(LifeCycleTest, TheExitCleanupRemovesOrphanedDevicesOnlyWithTheMaintenanceOption) {
    struct Case {
        const char* name;
        std::int32_t options;
        std::vector<std::string> devices;
        std::vector<std::string> links;
        bool statistics;
    };
    // Links read as "file|device"; only maintenance removes the dangling (999, 1) link and devices
    // 1 and 2.
    const Case cases[] = {
        {"without maintenance",
         LFileSystem::KOpenForUpdate,
         {"1", "2", "3"},
         {"1|3", "999|1"},
         false},
        {"with maintenance",
         LFileSystem::KOpenForUpdate | LFileSystem::KMaintenance,
         {"3"},
         {"1|3"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new file made by its own open.
        stdfs::remove(file);
        Open(c.options);
        AddDevices(*facade);
        facade->CleanupOnExit();
        EXPECT_THAT(Rows(*facade, "SELECT id FROM devices ORDER BY id"),
                    ::testing::ElementsAreArray(c.devices));
        EXPECT_THAT(Rows(*facade, "SELECT file_id, devices_id FROM file_devices ORDER BY 1"),
                    ::testing::ElementsAreArray(c.links));
        // Statistics of the tables as the clean-up left them: one device.
        EXPECT_THAT(Rows(*facade, "SELECT count(*) FROM sqlite_stat1 WHERE idx = "
                                  "'idx_devices_devidentifier' AND stat LIKE '1 %'"),
                    ElementsAre(c.statistics ? "1" : "0"));
        // The database is dropped so the next case can remove the file.
        facade->Forget();
    }
}

TEST_F(LifeCycleTest, ObserversHearOfABatchUnderWayWhenTheyJoinDuringIt) {
    TPtr<RecordingObserver> outside(new RecordingObserver());
    TPtr<RecordingObserver> during(new RecordingObserver());
    facade->AddObserver(outside.Get());
    {
        // The batch lasts until the end of the braces; an observer that joins while it runs hears
        // "pending", and one that was there before hears nothing when it ends.
        const TChangesBatch batch(facade->Notifications());
        facade->AddObserver(during.Get());
    }
    EXPECT_THAT(outside->events, ElementsAre());
    EXPECT_THAT(during->events, ElementsAre("pending"));
    // After its removal the `during` observer no longer hears the refresh.
    facade->RemoveObserver(during.Get());
    facade->NotifyRefresh();
    EXPECT_THAT(outside->events, ElementsAre("refresh"));
    EXPECT_THAT(during->events, ElementsAre("pending"));
}

TEST_F(LifeCycleTest, RemovalAndMetadataNoticesFollowTheObserversFilter) {
    Open();
    // File 3 lies below the root 2 of a place; file 5 below no root.
    Exec(*facade, "INSERT INTO files (file_id, parent_id, name, file_type) VALUES (1, 0, '/', "
                  "str2fourcc('fold')), (2, 1, 'Music', str2fourcc('fold')), (3, 2, 'a.wav', 0), "
                  "(5, 1, 'b.wav', 0);"
                  "INSERT INTO places (file_id, folder_kind, level) VALUES (2, 0, 0);"
                  "INSERT INTO ancestors VALUES (2, 1), (3, 2), (3, 1), (5, 1);");
    // Row 3 has ancestor 2, which is a place, so it lies in the library roots; row 5 has only the
    // root 1.
    EXPECT_TRUE(facade->IsInLibraryRoots(3));
    EXPECT_FALSE(facade->IsInLibraryRoots(5));
    TPtr<RecordingObserver> all(new RecordingObserver());
    TPtr<RecordingObserver> forcedOnly(new RecordingObserver());
    // This observer takes only forced notices: it hears the change whose last argument is true and
    // the metadata notice of file 3 below a place, but not that of file 5.
    forcedOnly->ignoresUnforced = true;
    facade->AddObserver(all.Get());
    facade->AddObserver(forcedOnly.Get());

    facade->NotifyChange(3, kfs::path("/Music/a.wav"), false, false);
    facade->NotifyChange(2, kfs::path("/Music"), true, true);
    facade->NotifyMetadataChanged(3);
    facade->NotifyMetadataChanged(5);
    EXPECT_THAT(all->events, ElementsAre("removed 3 /Music/a.wav", "removed 2 /Music folder",
                                         "metadata 3", "metadata 5"));
    EXPECT_THAT(forcedOnly->events, ElementsAre("removed 2 /Music folder", "metadata 3"));
}

TEST_F(LifeCycleTest, APendingRemovalReachesTheObserversThroughTheFacade) {
    Open();
    Exec(*facade, "INSERT INTO files (file_id, parent_id, name, file_type) VALUES (1, 0, '/', "
                  "str2fourcc('fold')), (2, 1, 'gone.wav', 0);"
                  "INSERT INTO ancestors VALUES (2, 1);");
    TPtr<RecordingObserver> observer(new RecordingObserver());
    facade->AddObserver(observer.Get());
    // The pending change finds row 2 from the path at construction.
    TPendingFileChange change(facade->Database(), kfs::path("/gone.wav"));
    ASSERT_EQ(change.FileId(), 2);
    // With the facade as announcer, the removal notice goes through the facade's observer list.
    change.SetAnnouncer(facade.Get());
    change.SetRemovalNotice(kfs::path("/gone.wav"), false, true);
    change.StoreRemoval();
    // The row is gone from the database after StoreRemoval.
    EXPECT_EQ(facade->FileIdFromPath(kfs::path("/gone.wav")), 0);
    EXPECT_THAT(observer->events, ElementsAre("removed 2 /gone.wav"));
}

// A deferred writer; the facade only links to it.
class FakeRegister final : public TForgetable, public IAsyncFileRegister {
public:
    // Every override does nothing; only the object's identity and reference count matter to the
    // test.
    void UpdateMetadataFromFile(const kfs::path&, const TCompletion&) override {}
    std::int32_t AddOrUpdateFile(const kfs::path&,
                                 const kestrun::velm_library::MetadataChanges&) override {
        return 0;
    }
    void UpdateCloudManagerData(const kfs::path&, const TString&, std::int64_t, const TString&,
                                const TString&, bool, const std::vector<TReferencePair>&) override {
    }
    void SetColorAndPendingExport(std::int32_t, std::int32_t, bool) override {}
    void SetAllColorsAndPendingExport(std::int32_t, std::int32_t) override {}
    void SetKeywordForFiles(const std::vector<std::int32_t>&, const std::vector<TString>&,
                            std::int32_t) override {}
    void DeleteKeyword(std::int32_t) override {}
    void RenameKeyword(std::int32_t, const TString&, std::int32_t) override {}
    void NoticeFileOperation(const kfs::path&, std::int32_t) override {}
    void IncreaseUseCount(std::int32_t) override {}
    void SetUseCount(std::int32_t, std::int32_t) override {}
    void SetUserData(const TFileUserData&) override {}
    void SynchronizeAvailablePacks(const std::vector<TPackInfo>&) override {}
    void SynchronizeUnavailablePacks(const std::vector<TPackInfo>&) override {}
    void SetDeviceFolderVisibility(const std::vector<std::string>&, std::int32_t,
                                   std::optional<std::int32_t>) override {}
};

TEST_F(LifeCycleTest, TheDeferredWriterIsLinkedWeakly) {
    // Only this TPtr holds `first`, so its reference count is 1.
    TPtr<FakeRegister> first(new FakeRegister());
    facade->SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister>(first));
    EXPECT_EQ(facade->GetAsyncFileRegister(), first.Get());
    // The facade holds no reference.
    EXPECT_EQ(first->ReferenceCount(), 1);
    // The same one again changes nothing.
    facade->SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister>(first));
    EXPECT_EQ(facade->GetAsyncFileRegister(), first.Get());

    TPtr<FakeRegister> second(new FakeRegister());
    facade->SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister>(second));
    EXPECT_EQ(facade->GetAsyncFileRegister(), second.Get());
    // Dropping the only strong reference ends `second`, and the facade's weak link then reads
    // null.
    second = nullptr;
    EXPECT_EQ(facade->GetAsyncFileRegister(), nullptr);

    facade->SetAsyncFileRegister(TInterfacePtr<IAsyncFileRegister>(first));
    // Null clears the link, and `first` still has only its own reference.
    facade->SetAsyncFileRegister(nullptr);
    EXPECT_EQ(facade->GetAsyncFileRegister(), nullptr);
    EXPECT_EQ(first->ReferenceCount(), 1);
}

TEST_F(LifeCycleTest, AVolumeSourceGetsTheNotificationsAsItsReceiver) {
    TPtr<browser_test::FakeVolumeSource> source(new browser_test::FakeVolumeSource());
    facade->SetVolumeChangesSource(TInterfacePtr<IOsVolumeChangesSource>(source));
    // Setting the source registers the facade's receiver with it once.
    ASSERT_EQ(source->registrations, 1);
    ASSERT_TRUE(source->observer);
    TPtr<RecordingObserver> observer(new RecordingObserver());
    facade->AddObserver(observer.Get());
    // The source's volume notice reaches the facade's observers as "volume /media/stick".
    source->observer->OnVolumeChangeOfFirstKind(kfs::path("/media/stick"));
    EXPECT_THAT(observer->events, ElementsAre("volume /media/stick"));
    // An empty source is held without a registration.
    facade->SetVolumeChangesSource(nullptr);
    EXPECT_EQ(source->registrations, 1);
    // After the null source the facade holds no reference to the earlier one, and there is no
    // second registration.
    EXPECT_EQ(source->ReferenceCount(), 1);
}

TEST_F(LifeCycleTest, TheSliceRegistryIsTheNoopOneUntilOneIsSet) {
    // Before any registry is set the facade returns a non-null registry that finds nothing and
    // reports nothing installed.
    const TInterfacePtr<ILibrarySliceRegistry> noop = facade->GetLibrarySliceRegistry();
    ASSERT_TRUE(noop);
    EXPECT_FALSE(noop->FindSliceForProduct(KCoreLibraryProductId()));
    EXPECT_FALSE(noop->FindSliceForPath(kfs::path("/a")));
    EXPECT_FALSE(noop->GetCoreSlice());
    EXPECT_FALSE(noop->IsProductInstalled(KCoreLibraryProductId()));
    EXPECT_FALSE(noop->IsBelowSlice(kfs::path("/a")));
    EXPECT_TRUE(noop->GetSlicesFolder().empty());
    EXPECT_TRUE(noop->GetInstalledProductIds().empty());

    TPtr<browser_test::FakeSliceRegistry> registry(new browser_test::FakeSliceRegistry());
    facade->SetLibrarySliceRegistry(TInterfacePtr<ILibrarySliceRegistry>(registry));
    // The set registry is returned as the same object.
    EXPECT_EQ(facade->GetLibrarySliceRegistry().Get(), registry.Get());
}

// The garbage collection asks the facade's registry for the core library's folder, which keeps
// its content as the current installation's.
TEST_F(LifeCycleTest, TheGarbageCollectionFindsTheCoreFolderThroughTheSliceRegistry) {
    TPtr<browser_test::FakeSliceRegistry> registry(new browser_test::FakeSliceRegistry());
    // The fake registry holds one slice: the core product at "/Core".
    registry->slice = new browser_test::FakeSlice(KCoreLibraryProductId(), kfs::path("/Core"));
    Open();
    // Set after the open: the database asks the registry the facade holds at the time.
    facade->SetLibrarySliceRegistry(TInterfacePtr<ILibrarySliceRegistry>(registry));
    Exec(*facade, "INSERT INTO files (file_id, parent_id, name, file_type) VALUES (1, 0, '/', "
                  "str2fourcc('fold')), (2, 1, 'Core', str2fourcc('fold'));"
                  "INSERT INTO ancestors VALUES (2, 1);"
                  "INSERT INTO metadata (file_id, key, value_id) VALUES "
                  "(2, metadatakeyid('inherited-builtin-content'), 1);");
    // The clean-up asks the registry for the core product, and the inherited mark on row 2 is
    // removed.
    facade->Database()->Cleanup().ClearInheritedBuiltinContentMarks();
    EXPECT_THAT(registry->asked, ElementsAre(KCoreLibraryProductId().ToStdString()));
    EXPECT_THAT(Rows(*facade, "SELECT count(*) FROM metadata WHERE key = "
                              "metadatakeyid('inherited-builtin-content')"),
                ElementsAre("0"));
}

// Rows for every component of an existing absolute path, the last one a sound file below a
// place at its parent; the ids of the last two.
std::pair<int, int> AddPathRows(LFileSystem& facade, const std::string& path) {
    // Row ids follow the parts of the path: "/" is 1 and each part's parent is the previous one.
    // For example "/t/Music/a.wav" gives ids 1 to 4, ancestors 1 to 3 for a.wav, a place at 3, and
    // the result {3, 4}.
    std::vector<std::string> names{"/"};
    for (const stdfs::path& part : stdfs::path(path).relative_path()) {
        names.push_back(part.string());
    }
    std::string sql;
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::size_t id = index + 1;
        const bool last = index + 1 == names.size();
        sql += "INSERT INTO files (file_id, parent_id, name, file_type, mod_date, file_size) "
               "VALUES (" +
               std::to_string(id) + ", " + std::to_string(index) + ", '" + names[index] + "', " +
               (last ? "str2fourcc('wav-'), 0, 4" : "str2fourcc('fold'), 0, 0") + ");";
        for (std::size_t ancestor = 1; ancestor < id; ++ancestor) {
            sql += "INSERT INTO ancestors VALUES (" + std::to_string(id) + ", " +
                   std::to_string(ancestor) + ");";
        }
    }
    // The last part's id equals the number of parts; its parent folder gets the place row.
    const int file = static_cast<int>(names.size());
    sql += "INSERT INTO places (file_id, folder_kind, level) VALUES (" + std::to_string(file - 1) +
           ", 0, 0);";
    Exec(facade, sql);
    return {file - 1, file};
}

TEST_F(LifeCycleTest, LookupsWithADatabaseAnswerFromIt) {
    Open();
    // A real file is written, since the lookups also check the disk.
    stdfs::create_directories(dir.root() / "Music");
    const std::string sound = dir.file("Music/a.wav");
    std::ofstream(sound) << "RIFF";
    const auto [folder, id] = AddPathRows(*facade, sound);
    Exec(*facade, "INSERT INTO metadata_values (id, value) VALUES (50, 'Someone');"
                  "INSERT INTO metadata (file_id, key, value_id) VALUES (" +
                      std::to_string(id) + ", metadatakeyid('author'), 50);");
    std::int32_t found = 0;
    // `found` receives the row id of the path.
    const auto metadata = facade->GetFileInfoWithMetadata(kfs::path(sound), found);
    EXPECT_EQ(found, id);
    EXPECT_TRUE(metadata.has_value());
    EXPECT_TRUE(facade->GetFileInfoWithMetadata(kfs::path(sound)).has_value());
    EXPECT_EQ(facade->FindOrResolveFile(kfs::path(sound)).mPath, kfs::path(sound));
    EXPECT_EQ(facade->PathFromFileId(id, true).mPath, kfs::path(sound));
    EXPECT_TRUE(facade->GetMetadataValuesForFile(id).has_value());
    EXPECT_FALSE(facade->GetMetadataValuesForFile(0).has_value());
    EXPECT_THAT(facade->GetPlaceAncestors(id), ElementsAre(folder));
    EXPECT_TRUE(facade->IsInLibraryRoots(id));
    // A row whose file is gone from the disk has no record.
    stdfs::remove(sound);
    EXPECT_FALSE(facade->GetFileInfoWithMetadata(kfs::path(sound), found).has_value());
    EXPECT_EQ(found, 0);
    EXPECT_EQ(facade->FileIdFromPath(kfs::path(sound)), id);
    // The analysis writes statistics for the ancestors table into sqlite_stat1.
    facade->AnalyzeDatabase();
    EXPECT_THAT(Rows(*facade, "SELECT count(*) > 0 FROM sqlite_stat1 WHERE tbl = 'ancestors'"),
                ElementsAre("1"));
}

TEST(FileSystemHooks, TheLibraryDataModelReachesTheFacadeThroughItsProvider) {
    // The earlier provider is saved and restored at the end, so other tests keep theirs.
    const TFileSystemProvider before = SSetFileSystemProvider(nullptr);
    InstallFileSystemHooks();
    // The facade and the library data model's view of it are the same object, and repeated calls
    // return it unchanged.
    EXPECT_EQ(SFileSystemFacade(), static_cast<TFileSystem*>(SFileSystem()));
    EXPECT_EQ(SFileSystem(), SFileSystem());
    // The folder metadata reader reaches the facade's folder-properties interface.
    const TInterfacePtr<IFolderProperties> properties = SFileSystemFacade()->AsFolderProperties2();
    EXPECT_EQ(properties.Get(), static_cast<IFolderProperties*>(SFileSystem()));
    SSetFileSystemProvider(before);
}

} // namespace
