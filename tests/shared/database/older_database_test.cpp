/*
 * Tests the older database layer's opening, settings, tracing, error mapping, corruption marking
 * and closing, each against a real SQLite file or an in-memory database. OlderDatabaseTest reads
 * results back through the layer's own Prepare, Step and GetColumn, and sets debug options before
 * Open so that Open sees them. The fixture's api records each SQLite call with its SQL text for
 * order checks, and can force return codes. Captured log lines and usage data show what the layer
 * reports. A database marked as corrupt is expected to skip all further SQL until it is reopened.
 */
#include "DatabaseTestSupport.h"
#include "OlderDatabaseSupport.h"

#include <kestrun/database/CorruptionMarker.h>
#include <kestrun/database/IDatabase.h>

#include <core/TStringConversions.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = kestrun::filesystem;
namespace sfs = std::filesystem;
using database_test::Connection;
using database_test::CountOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::StartsWith;

namespace {

// The warning the layer logs for a corruption. Tests count it to prove that marking again reports
// nothing more.
const char kCorruptWarning[] = "Database: database corrupted; must be fixed on next start-up";

class OlderDatabaseTest : public database_test::OlderDatabaseFixture {
protected:
    // The first column of the first row through the older layer's own statement.
    static std::string Text(const TInterfacePtr<IDatabase>& database, const char* sql) {
        TPtr<TDbStatement> statement = database->Prepare(sql);
        std::string value;
        if (statement && statement->Step()) {
            statement->GetColumn(0, value);
        }
        SReleaseStatement(statement);
        return value;
    }
    // Wraps the debug option setter. Tests remove the option through
    // GetDebugOptions().front().Remove before the next case.
    static void SetOption(const char* name, const char* value) {
        SetDebugOption(DebugOptionEntry(name, value));
    }
};

TEST_F(OlderDatabaseTest, NewFileOpensWithItsInfoLineSettingsAndPragmasInOrder) {
    kestrun_test::LogCapture log;
    TInterfacePtr<IDatabase> database = OpenDatabase();
    ASSERT_TRUE(database->IsOpen());
    const std::string expectedLine =
        "Database: Open database '" + dir.file("test.db") + "' (key: SQL[";
    const std::string version = std::string(", sqlite ") + ::sqlite3_libversion() + ")";
    EXPECT_THAT(log.lines(), Contains(AllOf(StartsWith(expectedLine), HasSubstr(version))));
    EXPECT_THAT(api->callsOf({"sqlite3_exec"}),
                ElementsAre("sqlite3_exec PRAGMA synchronous = FULL",
                            "sqlite3_exec PRAGMA journal_mode = PERSIST"));
    EXPECT_THAT(api->callsOf({"sqlite3_prepare_v2"}),
                ElementsAre("sqlite3_prepare_v2 BEGIN EXCLUSIVE", "sqlite3_prepare_v2 BEGIN",
                            "sqlite3_prepare_v2 COMMIT", "sqlite3_prepare_v2 ROLLBACK"));

    // Read back from the connection: settings are per connection.
    EXPECT_EQ(Text(database, "PRAGMA synchronous"), "2");
    EXPECT_EQ(Text(database, "PRAGMA journal_mode"), "persist");
    // sqlite3_db_config with -1 reads the current value without changing it. The FTS3 tokenizer
    // literal form must be off (0) and defensive mode on (1). The read-back synchronous value 2 is
    // FULL.
    int tokenizer = -1;
    int defensive = -1;
    ::sqlite3_db_config(database->GetHandle(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, -1,
                        &tokenizer);
    ::sqlite3_db_config(database->GetHandle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    EXPECT_EQ(tokenizer, 0);
    EXPECT_EQ(defensive, 1);

    // A second, independent connection seeing table t shows the layer writes to the named file.
    database->Execute("CREATE TABLE t(a)");
    Connection second(dir.file("test.db"));
    EXPECT_EQ(second.scalar("SELECT count(*) FROM sqlite_master WHERE name = 't'"), 1);
}

// The _DatabaseSyncType option overrides the stored mode only when it is exactly "NORMAL", "OFF"
// or "FULL". Lowercase "normal" and an empty value are ignored, and the stored mode applies.
// Read-back values are 0 for OFF, 1 for NORMAL and 2 for FULL.
TEST_F(OlderDatabaseTest, SyncTypeOptionOverridesOnlyInExactCase) {
    struct Case {
        const char* option; // null: no option
        int stored;
        const char* pragma;
        const char* readBack;
    };
    const Case cases[] = {
        {nullptr, IDatabase::KSynchronousNormal, "PRAGMA synchronous = NORMAL", "1"},
        {"NORMAL", IDatabase::KSynchronousFull, "PRAGMA synchronous = NORMAL", "1"},
        {"OFF", IDatabase::KSynchronousFull, "PRAGMA synchronous = OFF", "0"},
        {"FULL", IDatabase::KSynchronousOff, "PRAGMA synchronous = FULL", "2"},
        {"normal", IDatabase::KSynchronousFull, "PRAGMA synchronous = FULL", "2"},
        {"", IDatabase::KSynchronousOff, "PRAGMA synchronous = OFF", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option != nullptr ? c.option : "(none)");
        // Drops the previous case's option so that only this case's value is in effect.
        GetDebugOptions().front().Remove("_DatabaseSyncType");
        if (c.option != nullptr) {
            SetOption("_DatabaseSyncType", c.option);
        }
        api->clearCalls();
        TInterfacePtr<IDatabase> database = NewDatabase();
        database->SetSynchronousMode(c.stored);
        database->Open();
        EXPECT_THAT(api->callsOf({"sqlite3_exec"}),
                    Contains(std::string("sqlite3_exec ") + c.pragma));
        EXPECT_EQ(Text(database, "PRAGMA synchronous"), c.readBack);
    }
}

TEST_F(OlderDatabaseTest, TraceLogsTheExpandedSqlOfEveryStatement) {
    for (bool byOption : {true, false}) {
        SCOPED_TRACE(byOption ? "option" : "setting");
        GetDebugOptions().front().Remove("_TraceSQL");
        TInterfacePtr<IDatabase> database = NewDatabase();
        if (byOption) {
            SetOption("_TraceSQL", "");
        } else {
            database->SetTraceSql(true);
        }
        kestrun_test::LogCapture log;
        database->Open();
        TPtr<TDbStatement> statement = database->Prepare("SELECT :value");
        statement->Bind(":value", int32_t{42});
        EXPECT_TRUE(statement->Step());
        const std::vector<std::string> lines = log.lines();
        EXPECT_THAT(lines, Contains(AllOf(StartsWith("SQL["), HasSubstr("]: SELECT 42"))));
        EXPECT_THAT(lines, Contains(HasSubstr("]: PRAGMA journal_mode = PERSIST")));
        // SQLite's expanded SQL text must be released with sqlite3_free, so such calls are
        // expected once statements are traced.
        EXPECT_THAT(api->callsOf({"sqlite3_free"}), Not(::testing::IsEmpty()));
    }
    // Neither: no trace.
    GetDebugOptions().front().Remove("_TraceSQL");
    // With neither the option nor the setting, no SQL lines are logged.
    kestrun_test::LogCapture log;
    TInterfacePtr<IDatabase> database = OpenDatabase();
    database->Execute("SELECT 1");
    EXPECT_EQ(CountOf(log.lines(), "]: SELECT 1"), 0);
}

TEST_F(OlderDatabaseTest, WalAppliesAtOnceWithItsCheckpointSetting) {
    TInterfacePtr<IDatabase> database = OpenDatabase();
    api->clearCalls();
    database->SetJournalMode(IDatabase::KJournalWal);
    EXPECT_THAT(
        api->callsOf({"sqlite3_exec", "sqlite3_wal_autocheckpoint"}),
        ElementsAre("sqlite3_exec PRAGMA journal_mode = WAL", "sqlite3_wal_autocheckpoint"));
    EXPECT_EQ(Text(database, "PRAGMA wal_autocheckpoint"), "1000");
    Connection second(dir.file("test.db"));
    EXPECT_EQ(second.scalar("SELECT journal_mode = 'wal' FROM pragma_journal_mode"), 1);

    database->SetSuppressAutoCheckpoint(true);
    EXPECT_EQ(Text(database, "PRAGMA wal_autocheckpoint"), "0");
    // Unchanged settings do nothing.
    api->clearCalls();
    database->SetSuppressAutoCheckpoint(true);
    database->SetJournalMode(IDatabase::KJournalWal);
    EXPECT_TRUE(api->callsOf({"sqlite3_exec", "sqlite3_wal_autocheckpoint"}).empty());

    // Suppressed before the next open: WAL opens with no automatic checkpoints.
    database->Close();
    database->Open();
    EXPECT_EQ(Text(database, "PRAGMA wal_autocheckpoint"), "0");
    EXPECT_EQ(Text(database, "PRAGMA journal_mode"), "wal");
}

// Opening a plain text file raises layer code 23, flagged as corruption; the table below maps
// SQLite's code 26 to 23. The open also marks the database, writes name-corrupted.txt beside it,
// logs the warning once and emits one usage line naming the file.
TEST_F(OlderDatabaseTest, TextFileRaisesTwentyThreeAndIsMarkedOnce) {
    const std::string name = UniqueName("text");
    {
        std::ofstream text(dir.file(name));
        text << "This is a plain text file, long enough to fill the header of a database page.\n"
             << std::string(200, 'x') << "\n";
    }
    // Usage capture starts before the open so the corrupt report is recorded.
    CaptureUsageData();
    kestrun_test::LogCapture log;
    TInterfacePtr<IDatabase> database = NewDatabase(name);
    try {
        database->Open();
        FAIL() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
        EXPECT_EQ(exception.GetCode(), 23);
        EXPECT_TRUE(exception.IsCorruption());
    }
    EXPECT_TRUE(database->IsMarkedCorrupted());
    EXPECT_TRUE(sfs::is_regular_file(dir.file(name) + "-corrupted.txt"));
    EXPECT_EQ(CountOf(log.lines(), kCorruptWarning), 1);
    const std::string usage = UsageData();
    EXPECT_EQ(CountOf({usage},
                      "=database {\"error\":\"corrupt\",\"database-file\":\"" + name + "\"}\r\n"),
              1);

    // Marked: nothing more runs, nothing more is reported.
    api->clearCalls();
    // Execute on a marked database returns quietly without reaching sqlite3_exec. Marking again
    // adds no log line and no usage data.
    EXPECT_NO_THROW(database->Execute("CREATE TABLE t(a)"));
    database->MarkCorrupted();
    EXPECT_TRUE(api->callsOf({"sqlite3_exec"}).empty());
    EXPECT_EQ(CountOf(log.lines(), kCorruptWarning), 1);
    EXPECT_EQ(UsageData(), usage);
}

// Valid and invalid SQL alike are ignored while marked. Close and Open clear the mark, and the
// final count of 1 shows the insert made while marked never ran.
TEST_F(OlderDatabaseTest, ExecuteOnAMarkedDatabaseDoesNothing) {
    TInterfacePtr<IDatabase> database = OpenDatabase(UniqueName("marked"));
    database->Execute("CREATE TABLE t(a)");
    database->MarkCorrupted();
    api->clearCalls();
    EXPECT_NO_THROW(database->Execute("INSERT INTO t VALUES(1)"));
    EXPECT_NO_THROW(database->Execute("this is not SQL"));
    EXPECT_TRUE(api->callsOf({"sqlite3_exec"}).empty());
    // Opening again clears the mark.
    database->Close();
    database->Open();
    EXPECT_FALSE(database->IsMarkedCorrupted());
    database->Execute("INSERT INTO t VALUES(1)");
    Connection second(dir.file(UniqueName("marked")));
    EXPECT_EQ(second.scalar("SELECT count(*) FROM t"), 1);
}

// An in-memory database has no file for a marker, yet it still ends up marked. For the file
// database, Open and Close create the file, then the folder is deleted so writing the marker
// fails. The layer logs that failure and leaves the database unmarked.
TEST_F(OlderDatabaseTest, MarkerThatCannotBeWrittenLeavesTheDatabaseUnmarked) {
    // In memory: no marker at all; a file whose folder went away: the marker fails.
    TInterfacePtr<IDatabase> memory = CreateDatabaseWithApi(table);
    memory->SetInMemory();
    memory->Open();
    memory->MarkCorrupted();
    EXPECT_TRUE(memory->IsMarkedCorrupted());

    const std::string folder = dir.file("gone");
    sfs::create_directory(folder);
    TInterfacePtr<IDatabase> database = CreateDatabaseWithApi(table);
    database->SetFilePath(fs::path(folder + "/" + UniqueName("gone")));
    database->Open();
    database->Close();
    sfs::remove_all(folder);
    kestrun_test::LogCapture log;
    database->MarkCorrupted();
    EXPECT_FALSE(database->IsMarkedCorrupted());
    EXPECT_THAT(log.lines(),
                Contains("Database: Failed to write corrupted database indicator file. Database "
                         "will not be rebuilt on next start-up."));
}

// One row of the error-code table: the code SQLite reports and the code the layer's GetErrorCode
// must return.
struct ErrorCodeCase {
    const char* name;
    int sqlite;
    int layer;
};

class ErrorCodeTest : public database_test::OlderDatabaseFixture,
                      public ::testing::WithParamInterface<ErrorCodeCase> {};

// sqlite3_errcode is forced to the case's value, and GetErrorCode must translate it.
TEST_P(ErrorCodeTest, FollowsTheTable) {
    TInterfacePtr<IDatabase> database = CreateDatabaseWithApi(table);
    database->SetInMemory();
    database->Open();
    api->inject("sqlite3_errcode", "", GetParam().sqlite);
    EXPECT_EQ(database->GetErrorCode(), GetParam().layer);
}

// Row 100 and done 101 become 0, and most codes pass through unchanged. 23 becomes 3, 25 becomes
// 21 and 26 becomes 23. Codes 1, 27 and 28, and any unknown code such as 99, become 1. The lambda
// turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    OlderDatabase, ErrorCodeTest,
    ::testing::Values(ErrorCodeCase{"Ok", 0, 0}, ErrorCodeCase{"Row", 100, 0},
                      ErrorCodeCase{"Done", 101, 0}, ErrorCodeCase{"Internal", 2, 2},
                      ErrorCodeCase{"Permission", 3, 3}, ErrorCodeCase{"Busy", 5, 5},
                      ErrorCodeCase{"Corrupt", 11, 11}, ErrorCodeCase{"Mismatch", 20, 20},
                      ErrorCodeCase{"NoLfs", 22, 22}, ErrorCodeCase{"Format", 24, 24},
                      ErrorCodeCase{"Authorization", 23, 3}, ErrorCodeCase{"Misuse", 21, 21},
                      ErrorCodeCase{"Range", 25, 21}, ErrorCodeCase{"NotADatabase", 26, 23},
                      ErrorCodeCase{"Error", 1, 1}, ErrorCodeCase{"Notice", 27, 1},
                      ErrorCodeCase{"Warning", 28, 1}, ErrorCodeCase{"Unknown", 99, 1}),
    [](const ::testing::TestParamInfo<ErrorCodeCase>& info) { return info.param.name; });

// A missing table raises layer code 1 with SQLite's message. It is not a corruption and does not
// mark the database. The TString overload reaches SQLite as UTF-8, since a plain connection finds
// the table by its UTF-8 name.
TEST_F(OlderDatabaseTest, ExecuteRaisesTheLayerCodeWithSqlitesMessage) {
    TInterfacePtr<IDatabase> database = OpenDatabase();
    try {
        database->Execute("SELECT * FROM missing_table");
        FAIL() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
        EXPECT_EQ(exception.GetCode(), 1);
        EXPECT_FALSE(exception.IsCorruption());
        EXPECT_THAT(exception.GetText().ToStdString(), HasSubstr(database->GetErrorMessage()));
    }
    EXPECT_FALSE(database->IsMarkedCorrupted());
    database->Execute(TString(u"CREATE TABLE \u00e9t\u00e9(a)"));
    Connection second(dir.file("test.db"));
    EXPECT_EQ(second.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'été'"), 1);
}

// Prepare of bad SQL returns an empty pointer instead of throwing, and logs SQLite's message after
// an "Index: Failed" prefix. The narrow and TString overloads each call sqlite3_prepare_v2 exactly
// once, so syntax errors are not retried.
TEST_F(OlderDatabaseTest, InvalidSqlIsLoggedAndGivesAnEmptyPointer) {
    TInterfacePtr<IDatabase> database = OpenDatabase();
    const int listed = api->callsOf({"sqlite3_prepare_v2"}).size();
    kestrun_test::LogCapture log;
    EXPECT_FALSE(database->Prepare("SELEKT 1"));
    const std::string message = database->GetErrorMessage();
    EXPECT_THAT(log.lines(), Contains("Index: Failed [0x000c]: " + message));
    EXPECT_FALSE(database->Prepare(TString(u"SELECT FROM")));
    EXPECT_EQ(static_cast<int>(api->callsOf({"sqlite3_prepare_v2"}).size()), listed + 2);
}

TEST_F(OlderDatabaseTest, BusyPrepareIsRetried) {
    TInterfacePtr<IDatabase> database = OpenDatabase();
    api->clearCalls();
    // Two forced busy results followed by success must give three identical prepare calls and a
    // working statement.
    api->inject("sqlite3_prepare_v2", "SELECT 1", SQLITE_BUSY, 2);
    TPtr<TDbStatement> statement = database->Prepare("SELECT 1");
    ASSERT_TRUE(statement);
    EXPECT_THAT(api->callsOf({"sqlite3_prepare_v2"}),
                ElementsAre("sqlite3_prepare_v2 SELECT 1", "sqlite3_prepare_v2 SELECT 1",
                            "sqlite3_prepare_v2 SELECT 1"));
    int32_t one = 0;
    ASSERT_TRUE(statement->Step());
    statement->GetColumn(0, one);
    EXPECT_EQ(one, 1);
}

// Four paths must each fail Open with a TException and a log line: a relative path, an empty path,
// a symlink to a real database, and a directory named like a database. No relative.db appears in
// the working directory, and the real file behind the link stays as it was.
TEST_F(OlderDatabaseTest, OnlyAbsolutePathsToRegularFilesOpen) {
    Connection(dir.file("real.db")).exec("CREATE TABLE t(a)");
    sfs::create_symlink(dir.file("real.db"), dir.file("link.db"));
    sfs::create_directory(dir.file("folder.db"));
    for (const std::string& path :
         {std::string("relative.db"), std::string(), dir.file("link.db"), dir.file("folder.db")}) {
        SCOPED_TRACE(path);
        TInterfacePtr<IDatabase> database = CreateDatabaseWithApi(table);
        database->SetFilePath(fs::path(path));
        kestrun_test::LogCapture log;
        EXPECT_THROW(database->Open(), TException);
        EXPECT_FALSE(database->IsOpen());
        EXPECT_THAT(log.lines(), Contains(StartsWith("Database: Failed to open: ")));
    }
    EXPECT_FALSE(sfs::exists("relative.db"));
    EXPECT_EQ(Connection(dir.file("real.db")).scalar("SELECT count(*) FROM t"), 0);
}

// An open that fails because the folder is missing is not a corruption. The database stays closed
// and unmarked, and the connection SQLite returned is closed exactly once.
TEST_F(OlderDatabaseTest, FailingOpenRaisesTheOpenErrorWithoutMarking) {
    TInterfacePtr<IDatabase> database = NewDatabase("missing-folder/test.db");
    kestrun_test::LogCapture log;
    try {
        database->Open();
        FAIL() << "no exception";
    } catch (const IDatabase::TDatabaseException&) {
        FAIL() << "not a corruption";
    } catch (const TException& exception) {
        EXPECT_FALSE(exception.GetText().ToStdString().empty());
    }
    EXPECT_FALSE(database->IsOpen());
    EXPECT_FALSE(database->IsMarkedCorrupted());
    EXPECT_THAT(log.lines(), Contains(StartsWith("Database: Failed to open: ")));
    EXPECT_THAT(api->callsOf({"sqlite3_close"}), ElementsAre("sqlite3_close"));
}

// A second Open on an open database makes no SQLite calls and keeps the same handle. AttachHandle
// borrows a connection, which then counts as open. Close finalizes the layer's statements (five
// here, the SELECT among them) but leaves the SQLite connection open. Neither re-attaching nor
// destroying the borrower closes it either.
TEST_F(OlderDatabaseTest, OpenTwiceChangesNothingAndABorrowedConnectionStaysItsOwners) {
    TInterfacePtr<IDatabase> database = OpenDatabase();
    sqlite3* handle = database->GetHandle();
    api->clearCalls();
    database->Open();
    EXPECT_EQ(database->GetHandle(), handle);
    EXPECT_TRUE(api->calls().empty());

    Connection owner(dir.file("borrowed.db"));
    {
        TInterfacePtr<IDatabase> borrower = CreateDatabaseWithApi(table);
        borrower->AttachHandle(owner.get());
        EXPECT_TRUE(borrower->IsOpen());
        borrower->Open();
        TPtr<TDbStatement> statement = borrower->Prepare("SELECT 1");
        api->clearCalls();
        borrower->Close();
        EXPECT_FALSE(borrower->IsOpen());
        // After Close, a statement object remains but reports no columns.
        EXPECT_EQ(statement->GetColumnCount(), 0);
        EXPECT_EQ(api->callsOf({"sqlite3_finalize"}).size(), 5u);
        EXPECT_TRUE(api->callsOf({"sqlite3_close"}).empty());
        borrower->AttachHandle(owner.get());
    }
    // Neither Close nor destruction closed it.
    EXPECT_TRUE(api->callsOf({"sqlite3_close"}).empty());
    EXPECT_EQ(owner.exec("CREATE TABLE still_open(a)"), SQLITE_OK);
}

// With the marker present, RemoveDatabaseFiles deletes the database and the marker, leaving
// test.db.corrupt in their place. An in-memory database has no files, so the call returns false.
TEST_F(OlderDatabaseTest, RemoveDatabaseFilesKeepsTheFileAside) {
    TInterfacePtr<IDatabase> database = OpenDatabase();
    database->Execute("CREATE TABLE t(a)");
    database->Close();
    kestrun::database::writeCorruptionMarker(fs::path(dir.file("test.db")));
    EXPECT_TRUE(database->RemoveDatabaseFiles());
    EXPECT_FALSE(sfs::exists(dir.file("test.db")));
    EXPECT_FALSE(sfs::exists(dir.file("test.db-corrupted.txt")));
    EXPECT_TRUE(sfs::exists(dir.file("test.db.corrupt")));
    TInterfacePtr<IDatabase> memory = CreateDatabaseWithApi(table);
    memory->SetInMemory();
    EXPECT_FALSE(memory->RemoveDatabaseFiles());
}

// The log key number counts up from 1 within a process, so the check runs in a child via
// EXPECT_EXIT, where no other database has been created. Three in-memory opens must log SQL[1],
// SQL[2] and SQL[3] once each. The threadsafe style re-runs the test binary for the child, and
// exit code 3 reports a mismatch.
TEST(OlderDatabaseDeathTest, LogNamesCountFromOneInAProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kestrun_test::LogCapture log;
            std::vector<TInterfacePtr<IDatabase>> databases;
            for (int i = 0; i < 3; ++i) {
                databases.push_back(CreateDatabase());
                databases.back()->SetInMemory();
                databases.back()->Open();
            }
            const std::vector<std::string> lines = log.lines();
            const bool ok =
                CountOf(lines, "Database: Open database ':memory:' (key: SQL[1], sqlite ") == 1 &&
                CountOf(lines, "(key: SQL[2], sqlite ") == 1 &&
                CountOf(lines, "(key: SQL[3], sqlite ") == 1;
            std::exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
