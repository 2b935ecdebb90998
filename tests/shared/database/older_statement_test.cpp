/*
 * Tests the older layer's prepared statements: binding and reading each value type, reset
 * behaviour, busy and corrupt steps, and how statements behave once their database is closed,
 * marked or released. Before each test, OlderStatementTest opens test.db with a seven-column table
 * v and a table n holding 1, 2 and 3. Bind calls chain, and GetColumn picks its overload by the
 * output variable's type. Close must finalize every statement still listed, newest first, while
 * the statement objects stay valid for whoever holds them.
 */
#include "DatabaseTestSupport.h"
#include "OlderDatabaseSupport.h"

#include <kestrun/database/Database.h>
#include <kestrun/database/IDatabase.h>
#include <kestrun/database/NDatabaseTexts.h>
#include <kestrun_test/DamagedFile.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kdb = kestrun::database;
namespace sfs = std::filesystem;
using database_test::Connection;
using database_test::CountOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class OlderStatementTest : public database_test::OlderDatabaseFixture {
protected:
    OlderStatementTest() {
        database = OpenDatabase();
        database->Execute("CREATE TABLE v(b BLOB, t TEXT, s TEXT, i64 INTEGER, i32 INTEGER, "
                          "d REAL, f INTEGER)");
        database->Execute("CREATE TABLE n(i INTEGER)");
        database->Execute("INSERT INTO n VALUES (1), (2), (3)");
    }

    TInterfacePtr<IDatabase> database;
};

// Each bind type goes in and comes back equal. bytes starts with a zero byte, so the blob length
// must be passed explicitly. text holds a character outside the 16-bit range. utf8 is 12 bytes,
// the eleven written characters plus the literal's closing zero, so it carries two zero bytes.
TEST_F(OlderStatementTest, EveryBindTypeRoundTrips) {
    const std::string bytes("\x00\x01\xff\x7f", 4);
    const TString text(u"Gr\u00fc\u00dfe \u2713 \U0001F600");
    const std::string utf8("with\0nul \xc3\xa9", 12);
    TPtr<TDbStatement> insert = database->Prepare(
        "INSERT INTO v(b, t, s, i64, i32, d, f) VALUES(:b, :t, :s, :i64, :i32, :d, :f)");
    ASSERT_TRUE(insert);
    // -2147483647 - 1 spells the int32 minimum because 2147483648 does not fit in int. The int64
    // value lies near its own minimum. true is stored as an integer, as typeof confirms.
    insert->Bind(":b", TDbStatement::TBlob{bytes.data(), static_cast<int32_t>(bytes.size())})
        ->Bind(":t", text)
        ->Bind(":s", utf8)
        ->Bind(":i64", int64_t{-9000000000000000000})
        ->Bind(":i32", int32_t{-2147483647 - 1})
        ->Bind(":d", 2.5)
        ->Bind(":f", true);
    insert->Execute();
    EXPECT_EQ(database->GetChanges(), 1);
    EXPECT_EQ(database->GetLastInsertRowId(), 1);
    // Bindings stay across the reset; one more row with other values.
    insert->Bind(":f", false)->Bind(":t", TString());
    // Execute resets the statement, and the bindings not rebound carry over into the second row.
    insert->Execute();
    EXPECT_EQ(database->GetLastInsertRowId(), 2);

    TPtr<TDbStatement> select = database->Prepare(
        "SELECT b, t, s, i64, i32, d, f, typeof(f), typeof(t) FROM v ORDER BY rowid");
    ASSERT_TRUE(select->Step());
    // Passes because the row has exactly nine columns.
    select->RequireColumns(9);
    std::string blob, utf8Back, type;
    TString textBack;
    int64_t i64 = 0;
    int32_t i32 = 0;
    double d = 0;
    bool f = false;
    select->GetColumn(0, blob);
    select->GetColumn(1, textBack);
    select->GetColumn(2, utf8Back);
    select->GetColumn(3, i64);
    select->GetColumn(4, i32);
    select->GetColumn(5, d);
    select->GetColumn(6, f);
    select->GetColumn(7, type);
    EXPECT_EQ(blob, bytes);
    EXPECT_EQ(textBack, text);
    EXPECT_EQ(utf8Back, utf8);
    EXPECT_EQ(i64, int64_t{-9000000000000000000});
    EXPECT_EQ(i32, int32_t{-2147483647 - 1});
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(f);
    EXPECT_EQ(type, "integer");
    // The second row holds f false and an empty t, which typeof reports as text.
    ASSERT_TRUE(select->Step());
    select->GetColumn(6, f);
    select->GetColumn(1, textBack);
    select->GetColumn(8, type);
    EXPECT_FALSE(f);
    EXPECT_EQ(textBack, TString());
    // The empty TString is an empty text, not NULL.
    EXPECT_EQ(type, "text");
    EXPECT_FALSE(select->Step());
}

// ":missing" names no parameter and binds nothing, and nothing binds :a, so it stays NULL. NULL
// reads back as an empty TString, an empty std::string and 0, each overwriting the earlier value.
// :b reads the last value bound, 7.
TEST_F(OlderStatementTest, AMissingNameBindsNothingAndNullReadsAsEmpty) {
    TPtr<TDbStatement> statement = database->Prepare("SELECT :a, :b, :a IS NULL");
    statement->Bind(":missing", int32_t{5})->Bind("b", int32_t{6})->Bind(":b", int32_t{7});
    ASSERT_TRUE(statement->Step());
    TString text(u"old");
    std::string narrow = "old";
    int32_t number = -1;
    int32_t isNull = 0;
    statement->GetColumn(0, text);
    statement->GetColumn(0, narrow);
    statement->GetColumn(0, number);
    statement->GetColumn(2, isNull);
    EXPECT_EQ(text, TString());
    EXPECT_EQ(narrow, "");
    EXPECT_EQ(number, 0);
    EXPECT_EQ(isNull, 1);
    statement->GetColumn(1, number);
    EXPECT_EQ(number, 7);
}

// Step returns false after the last row, and the next Step starts the query again, so both rounds
// read 1, 2, 3.
TEST_F(OlderStatementTest, StepRunsToTheEndAndThenStartsAgain) {
    TPtr<TDbStatement> statement = database->Prepare("SELECT i FROM n ORDER BY i");
    for (int round = 0; round < 2; ++round) {
        std::vector<int32_t> values;
        while (statement->Step()) {
            int32_t value = 0;
            statement->GetColumn(0, value);
            values.push_back(value);
        }
        EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3}));
    }
    // A reset in the middle starts again too; SReleaseStatement resets and empties.
    ASSERT_TRUE(statement->Step());
    TPtr<TDbStatement> other = statement;
    api->clearCalls();
    // SReleaseStatement calls sqlite3_reset and empties the pointer passed in. The copy in other
    // therefore starts again from the first row.
    SReleaseStatement(statement);
    EXPECT_FALSE(statement);
    EXPECT_THAT(api->callsOf({"sqlite3_reset"}),
                ElementsAre("sqlite3_reset SELECT i FROM n ORDER BY i"));
    int32_t value = 0;
    ASSERT_TRUE(other->Step());
    other->GetColumn(0, value);
    EXPECT_EQ(value, 1);
    // An empty pointer: nothing.
    TPtr<TDbStatement> empty;
    // An empty pointer is accepted and stays empty.
    SReleaseStatement(empty);
    EXPECT_FALSE(empty);
}

TEST_F(OlderStatementTest, BusyStepRaisesFiveAndStepsAgainLater) {
    // Drops the fixture's connection. The reader has busy timeout 0, so a step that meets the
    // locker's exclusive lock throws code 5 with SQLite's busy text at once. After the commit, the
    // same statement steps through four rows, including the one the locker added.
    database = nullptr;
    TInterfacePtr<IDatabase> reader = NewDatabase();
    reader->SetBusyTimeout(0);
    reader->Open();
    TPtr<TDbStatement> statement = reader->Prepare("SELECT i FROM n ORDER BY i");
    Connection locker(dir.file("test.db"));
    ASSERT_EQ(locker.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    ASSERT_EQ(locker.exec("INSERT INTO n VALUES (4)"), SQLITE_OK);
    try {
        statement->Step();
        FAIL() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
        EXPECT_EQ(exception.GetCode(), SQLITE_BUSY);
        EXPECT_THAT(exception.GetText().ToStdString(), HasSubstr(::sqlite3_errstr(SQLITE_BUSY)));
    }
    ASSERT_EQ(locker.exec("COMMIT"), SQLITE_OK);
    int count = 0;
    while (statement->Step()) {
        ++count;
    }
    EXPECT_EQ(count, 4);
}

// RequireColumns accepts any count up to the row's width. Asking for 3 of 2 throws, logs
// "Database: Failed: " and resets the statement.
TEST_F(OlderStatementTest, RequireColumnsChecksTheShapeOfARow) {
    TPtr<TDbStatement> statement = database->Prepare("SELECT 1, 2");
    ASSERT_TRUE(statement->Step());
    EXPECT_NO_THROW(statement->RequireColumns(2));
    EXPECT_NO_THROW(statement->RequireColumns(1));
    kestrun_test::LogCapture log;
    api->clearCalls();
    EXPECT_THROW(statement->RequireColumns(3), TException);
    EXPECT_THAT(log.lines(), Contains(StartsWith("Database: Failed: ")));
    EXPECT_THAT(api->callsOf({"sqlite3_reset"}), ElementsAre("sqlite3_reset SELECT 1, 2"));
}

// Once marked, Step returns false and Execute returns quietly without calling sqlite3_step, even
// for a statement prepared before the mark.
TEST_F(OlderStatementTest, AMarkedDatabaseStepsNoRow) {
    TInterfacePtr<IDatabase> marked = OpenDatabase(UniqueName("marked"));
    TPtr<TDbStatement> statement = marked->Prepare("SELECT 1");
    marked->MarkCorrupted();
    api->clearCalls();
    EXPECT_FALSE(statement->Step());
    EXPECT_NO_THROW(statement->Execute());
    EXPECT_TRUE(api->callsOf({"sqlite3_step"}).empty());
}

// Builds 500 rows on 4096-byte pages, then overwrites everything past the first page with one
// repeated byte. The schema survives, so Open and Prepare succeed and the damage shows only while
// stepping.
TEST_F(OlderStatementTest, DamagedPagesMarkTheDatabaseWhileStepping) {
    const std::string name = UniqueName("damaged");
    const std::string damaged = dir.file(name);
    {
        Connection writer(damaged);
        writer.exec("PRAGMA page_size = 4096");
        writer.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
        writer.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                    "INSERT INTO t(name) SELECT printf('%0100d', i) FROM n");
    }
    // Everything after the schema page.
    kestrun_test::Overwrite(damaged, 4096, std::string(sfs::file_size(damaged) - 4096, '\xa5'));
    CaptureUsageData();
    TInterfacePtr<IDatabase> reader = OpenDatabase(name);
    TPtr<TDbStatement> statement = reader->Prepare("SELECT name FROM t ORDER BY id");
    ASSERT_TRUE(statement);
    kestrun_test::LogCapture log;
    // Stepping must throw SQLITE_CORRUPT, flagged as corruption and carrying the
    // corrupted-database info text. The database is then marked, the marker written, SQLite's
    // message logged and one usage report given. Later steps return no row.
    try {
        while (statement->Step()) {
        }
        FAIL() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
        EXPECT_EQ(exception.GetCode(), SQLITE_CORRUPT);
        EXPECT_TRUE(exception.IsCorruption());
        EXPECT_THAT(exception.GetText().ToStdString(),
                    HasSubstr(NDatabaseTexts::sErrorCorruptedDatabaseInfo.GetText().ToStdString()));
    }
    EXPECT_TRUE(reader->IsMarkedCorrupted());
    EXPECT_TRUE(sfs::is_regular_file(damaged + "-corrupted.txt"));
    EXPECT_THAT(log.lines(),
                Contains(std::string("Database: ") + ::sqlite3_errstr(SQLITE_CORRUPT)));
    EXPECT_EQ(CountOf({UsageData()}, "=database {\"error\":\"corrupt\""), 1);
    EXPECT_FALSE(statement->Step());
}

TEST_F(OlderStatementTest, CloseFinalizesNewestFirstAndStatementsOutliveIt) {
    TPtr<TDbStatement> first = database->Prepare("SELECT 1");
    TPtr<TDbStatement> second = database->Prepare("SELECT 2");
    TPtr<TDbStatement> third = database->Prepare("SELECT 3");
    ASSERT_TRUE(second->Step());
    // Finalized on its own: it leaves the list at once.
    third->Finalize();
    third->Finalize();
    api->clearCalls();
    database->Close();
    // Close finalizes the remaining statements newest first, SELECT 2 then SELECT 1. The four
    // transaction statements follow in reverse of their prepare order, and the connection is
    // closed last.
    EXPECT_THAT(api->callsOf({"sqlite3_finalize", "sqlite3_close"}),
                ElementsAre("sqlite3_finalize SELECT 2", "sqlite3_finalize SELECT 1",
                            "sqlite3_finalize ROLLBACK", "sqlite3_finalize COMMIT",
                            "sqlite3_finalize BEGIN", "sqlite3_finalize BEGIN EXCLUSIVE",
                            "sqlite3_close"));
    // Each statement object survives Close with only the test's reference, zero columns and no
    // row.
    for (TDbStatement* statement : {first.Get(), second.Get(), third.Get()}) {
        EXPECT_EQ(statement->GetColumnCount(), 0);
        EXPECT_FALSE(statement->Step());
        EXPECT_EQ(statement->ReferenceCount(), 1);
    }
    // A statement that outlives its database.
    database->Open();
    TPtr<TDbStatement> orphan = database->Prepare("SELECT 4");
    database = nullptr;
    EXPECT_FALSE(orphan->Step());
    orphan->Finalize();
    EXPECT_EQ(orphan->GetColumnCount(), 0);
}

// A newer-layer Database built on the same handle keeps the connection in use. The older layer's
// Close then logs an "Index: Failed [0x000b]" line and reports itself closed, yet the newer layer
// can still prepare on the handle. After the newer statement and Database are gone, the test
// closes the handle itself and expects SQLITE_OK.
TEST_F(OlderStatementTest, CloseLeavesOpenAConnectionANewerDatabaseStillHolds) {
    sqlite3* handle = database->GetHandle();
    std::error_code error;
    auto shared = std::make_unique<kdb::Database>(handle, error, 0, kdb::CorruptionCallback(), "");
    ASSERT_FALSE(error);
    kestrun_test::LogCapture log;
    database->Close();
    EXPECT_FALSE(database->IsOpen());
    EXPECT_THAT(log.lines(), Contains(StartsWith("Index: Failed [0x000b]: ")));
    // Still open for the newer library.
    auto statement = shared->prepareStatement("SELECT count(*) FROM n", error);
    ASSERT_TRUE(statement) << error.message();
    statement.reset();
    shared.reset();
    EXPECT_EQ(::sqlite3_close(handle), SQLITE_OK);
}

} // namespace
