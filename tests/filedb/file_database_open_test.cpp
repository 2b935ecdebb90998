// Opening, creating, upgrading and recreating a file database, its journal settings and its
// component hooks.

#include "FileDatabaseFixture.h"

#include <filedb/FileRowStatements.h>

#include <kestrun_test/LogCapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using filedb_test::Connection;
using filedb_test::FileDatabaseTest;
using filedb_test::Scalar;
using filedb_test::TRecordingComponent;
using filedb_test::TTestFileDatabase;
using filedb_test::UpgradeRecord;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace sfs = std::filesystem;

namespace {

// Shorthand for the open-for-update flag; the tests OR it with TFileDatabase::KWriteAheadLog where
// write-ahead logging is also wanted.
constexpr std::int32_t KUpdate = TFileDatabase::KOpenForUpdate;

// With options 0 a missing file is an error, not a reason to create one: OpenFile throws, no file
// appears on disk, the database stays closed, and the database still reports itself as marked
// corrupted.
TEST_F(FileDatabaseTest, MissingFileWithoutUpdateFailsAndMakesNothing) {
    TPtr<TTestFileDatabase> database(new TTestFileDatabase(0));
    try {
        database->OpenFile(Path(), upgrade.Callback());
        // Reached only if OpenFile returns normally, which would make the test fail.
        ADD_FAILURE() << "no exception";
    } catch (const TException& exception) {
        EXPECT_EQ(exception.GetText().ToStdString(), "No Database file found");
    }
    EXPECT_FALSE(sfs::exists(file));
    EXPECT_FALSE(database->IsOpened());
    EXPECT_TRUE(database->IsDatabaseMarkedCorrupted());
}

// The stored version is set to 1217, one below the 1218 a new file gets, on the same platform 1,
// so an update open must call the upgrade callback exactly once with the pair (1217, 1218), keep
// the existing rows, rewrite the version row and not ask for a rescan.
TEST_F(FileDatabaseTest, OlderVersionRunsTheUpgradeCallback) {
    CreateFile();
    {
        Connection connection(file);
        connection.exec("INSERT INTO files (name) VALUES ('kept')");
    }
    SetStoredVersion(1217, 1);
    TPtr<TTestFileDatabase> database = Open(KUpdate);
    EXPECT_THAT(upgrade.calls, ElementsAre(std::make_pair(1217, 1218)));
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files WHERE name = 'kept'"), 1);
    EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
    EXPECT_FALSE(database->IsRescanMarkedNeeded());
    database->Close();
}

TEST_F(FileDatabaseTest, FailedUpgradeRecreatesTheFile) {
    for (const auto answer : {UpgradeRecord::Answer::refuse, UpgradeRecord::Answer::noMigration}) {
        // The enum is cast to int so the trace prints a number for each round.
        SCOPED_TRACE(static_cast<int>(answer));
        // Clears the file left by the previous round so CreateFile starts from nothing.
        sfs::remove(file);
        CreateFile();
        {
            Connection connection(file);
            connection.exec("INSERT INTO files (name) VALUES ('lost')");
        }
        SetStoredVersion(1217, 1);
        upgrade.answer = answer;
        // Cleared so that ElementsAre sees only this round's single callback call.
        upgrade.calls.clear();
        kestrun_test::LogCapture log;
        TPtr<TTestFileDatabase> database = Open(KUpdate);
        EXPECT_THAT(upgrade.calls, ElementsAre(std::make_pair(1217, 1218)));
        EXPECT_THAT(log.lines(), Contains("Database: Reopen file: '\"" + file + "\"'"));
        // Zero rows proves the recreated file did not carry over the 'lost' row.
        EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files"), 0);
        EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
        // Whatever made the upgrade fail, the library in the old file must be scanned again.
        EXPECT_TRUE(database->IsRescanMarkedNeeded());
        EXPECT_TRUE(sfs::exists(file + ".corrupt"));
        database->Close();
    }
}

TEST_F(FileDatabaseTest, NewerVersionOrOtherPlatformIsRecreatedOnlyForUpdate) {
    const struct {
        const char* name;
        int version;
        int platform;
        const char* line;
    } cases[] = {
        {"newer", 1219, 1, "Database: Database is at version 1219.  Need to recreate"},
        {"platform", 1218, 2, "Database: Database is from a different platform.  Need to recreate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sfs::remove(file);
        // Removes the previous case's ".corrupt" copy so the check at the end compares against
        // this case's bytes only.
        sfs::remove(file + ".corrupt");
        CreateFile();
        SetStoredVersion(c.version, c.platform);
        // The bytes are read before any open, so both the read-only attempt and the recreation can
        // be compared with them.
        const std::string original = kestrun_test::read_file(file);
        {
            // Scoped so this failed read-only database is released before the update open below.
            TPtr<TTestFileDatabase> database(new TTestFileDatabase(0));
            try {
                database->OpenFile(Path(), upgrade.Callback());
                ADD_FAILURE() << "no exception";
            } catch (const TException& exception) {
                EXPECT_EQ(exception.GetText().ToStdString(), "Database is not usable");
            }
            EXPECT_EQ(kestrun_test::read_file(file), original);
        }
        kestrun_test::LogCapture log;
        TPtr<TTestFileDatabase> database = Open(KUpdate);
        EXPECT_THAT(log.lines(), Contains(c.line));
        EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
        EXPECT_EQ(Scalar(*database, "SELECT platform FROM version"), 1);
        EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), original);
        database->Close();
    }
}

// For both a read-only and an update open of an existing file, every component first registers its
// statements and only then gets its open hook. The hooks run in slot order (Metadata, Crate,
// PackLabel), not in the order SetComponent was called.
TEST_F(FileDatabaseTest, HooksRunInSlotOrderAndOpenNeverCreates) {
    CreateFile();
    for (const std::int32_t options : {0, KUpdate}) {
        SCOPED_TRACE(options);
        std::vector<std::string> events;
        TRecordingComponent metadata("metadata", events);
        TRecordingComponent packs("packs", events);
        TRecordingComponent crate("crate", events);
        TPtr<TTestFileDatabase> database(new TTestFileDatabase(options));
        // Entered out of order: the hooks follow the slots.
        database->SetComponent(TFileDatabaseComponentSlot::PackLabel, &packs);
        database->SetComponent(TFileDatabaseComponentSlot::Metadata, &metadata);
        database->SetComponent(TFileDatabaseComponentSlot::Crate, &crate);
        upgrade.database = database.Get();
        database->OpenFile(Path(), upgrade.Callback());
        // Options 0 expects OnOpen and KUpdate expects OnOpenForUpdate; no other hook may appear
        // between them.
        const std::string hook = options == 0 ? " OnOpen" : " OnOpenForUpdate";
        EXPECT_THAT(events, ElementsAre("metadata RegisterStatements", "crate RegisterStatements",
                                        "packs RegisterStatements", "metadata" + hook,
                                        "crate" + hook, "packs" + hook));
        database->Close();
    }
    // A new file: registration, then creation, never an open hook.
    sfs::remove(file);
    std::vector<std::string> events;
    TRecordingComponent cleanup("cleanup", events);
    TPtr<TTestFileDatabase> database(new TTestFileDatabase(KUpdate));
    database->SetComponent(TFileDatabaseComponentSlot::Cleanup, &cleanup);
    upgrade.database = database.Get();
    database->OpenFile(Path(), upgrade.Callback());
    EXPECT_THAT(events, ElementsAre("cleanup RegisterStatements", "cleanup OnCreate"));
    database->Close();
}

// The cases run in order against the same file. Write-ahead logging for update gives journal mode
// "wal" with automatic checkpoints off (0 pages). Write-ahead logging without update still reports
// "wal" but keeps SQLite's default of 1000 pages. Update without the flag gives "persist" and
// 1000.
TEST_F(FileDatabaseTest, JournalAndCheckpointSettingsFollowTheOptions) {
    CreateFile();
    const struct {
        const char* name;
        std::int32_t options;
        const char* journal;
        long long checkpointPages;
    } cases[] = {
        {"wal for update", KUpdate | TFileDatabase::KWriteAheadLog, "wal", 0},
        {"wal read only", TFileDatabase::KWriteAheadLog, "wal", 1000},
        {"default journal", KUpdate, "persist", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPtr<TTestFileDatabase> database = Open(c.options);
        EXPECT_EQ(filedb_test::Rows(database->GetDatabase()->GetHandle(), "PRAGMA journal_mode"),
                  std::vector<std::string>{c.journal});
        EXPECT_EQ(Scalar(*database, "PRAGMA wal_autocheckpoint"), c.checkpointPages);
        database->Close();
    }
    // An in-memory database never writes ahead.
    TPtr<TTestFileDatabase> memory(new TTestFileDatabase(KUpdate | TFileDatabase::KWriteAheadLog));
    // An in-memory open reports journal mode "memory" even though the write-ahead flag is set, and
    // it still prepares the named statements, as the FindStatement check shows.
    memory->OpenInMemory();
    EXPECT_EQ(filedb_test::Rows(memory->GetDatabase()->GetHandle(), "PRAGMA journal_mode"),
              std::vector<std::string>{"memory"});
    EXPECT_NE(memory->FindStatement(KInsertFileStmt), nullptr);
    memory->Close();
}

// Many users keep their home or library folder on another disk behind a link.
TEST_F(FileDatabaseTest, FolderReachedThroughLinksOpensLikeAnyOther) {
    // The real folder is disk/home/library. "home" links to disk/home, and "library" links to
    // home/library, so the second path goes through two links.
    sfs::create_directories(dir.file("disk/home/library"));
    sfs::create_directory_symlink(dir.file("disk/home"), dir.file("home"));
    sfs::create_directory_symlink(dir.file("home/library"), dir.file("library"));
    for (const std::string folder : {"home/library", "library"}) {
        SCOPED_TRACE(folder);
        file = dir.file(folder + "/files.db");
        {
            TPtr<TTestFileDatabase> database = Open(KUpdate | TFileDatabase::KWriteAheadLog);
            // A row is written through the first, write-ahead open; the read-only reopen must then
            // count exactly that one row.
            filedb_test::Run(*database, KInsertFileStmt, {{":parentid", 0}, {":filetype", 0}});
            database->Close();
        }
        TPtr<TTestFileDatabase> database = Open(0);
        EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files"), 1);
        database->Close();
        // Whichever path was used, the file must land as a regular file in the real folder. It is
        // removed afterwards so the next round again counts exactly one row.
        EXPECT_TRUE(sfs::is_regular_file(dir.file("disk/home/library/files.db")));
        sfs::remove(dir.file("disk/home/library/files.db"));
    }
}

// The file itself and the files SQLite keeps beside it are never reached through a link:
// nothing is opened, created or put aside.
TEST_F(FileDatabaseTest, FileOrCompanionThatIsALinkIsRefused) {
    // Each companion name is a link to a target that does not exist. Both a read-only and an
    // update open must throw without creating the target, altering the main file or setting it
    // aside.
    CreateFile();
    const std::string original = kestrun_test::read_file(file);
    sfs::create_directory(dir.file("elsewhere"));
    for (const std::string suffix : {"-wal", "-shm", "-journal"}) {
        SCOPED_TRACE(suffix);
        const std::string target = dir.file("elsewhere/target" + suffix);
        sfs::create_symlink(target, file + suffix);
        for (const std::int32_t options : {0, KUpdate}) {
            TPtr<TTestFileDatabase> database(new TTestFileDatabase(options));
            EXPECT_THROW(database->OpenFile(Path(), upgrade.Callback()), TException);
        }
        EXPECT_FALSE(sfs::exists(target));
        EXPECT_EQ(kestrun_test::read_file(file), original);
        EXPECT_FALSE(sfs::exists(file + ".corrupt"));
        sfs::remove(file + suffix);
    }
    // The file itself behind a link, to a database or to nowhere.
    sfs::rename(file, dir.file("elsewhere/real.db"));
    for (const std::string& target :
         {dir.file("elsewhere/real.db"), dir.file("elsewhere/none.db")}) {
        SCOPED_TRACE(target);
        sfs::create_symlink(target, file);
        TPtr<TTestFileDatabase> database(new TTestFileDatabase(KUpdate));
        EXPECT_THROW(database->OpenFile(Path(), upgrade.Callback()), TException);
        // The refused open leaves the link itself in place, does not set a ".corrupt" copy aside,
        // and does not create the file the dangling link names.
        EXPECT_TRUE(sfs::is_symlink(file));
        EXPECT_FALSE(sfs::exists(file + ".corrupt"));
        sfs::remove(file);
    }
    EXPECT_EQ(kestrun_test::read_file(dir.file("elsewhere/real.db")), original);
    EXPECT_FALSE(sfs::exists(dir.file("elsewhere/none.db")));
}

// Forget must close the connection and drop both the shared database and the keyword-by-file-id
// function, which are checked as present beforehand.
TEST_F(FileDatabaseTest, ForgettingClosesTheConnection) {
    TPtr<TTestFileDatabase> database = Open(KUpdate);
    ASSERT_TRUE(database->GetSharedDatabase());
    ASSERT_TRUE(database->GetKeywordByFileIdFunction());
    database->Forget();
    EXPECT_FALSE(database->IsOpened());
    EXPECT_FALSE(database->GetSharedDatabase());
    EXPECT_FALSE(database->GetKeywordByFileIdFunction());
    // The file is complete and closed: another connection may write it at once.
    Connection connection(file);
    // An exclusive transaction succeeds only if no other connection still holds a lock on the
    // file.
    EXPECT_EQ(connection.exec("BEGIN EXCLUSIVE; COMMIT"), SQLITE_OK);
}

} // namespace
