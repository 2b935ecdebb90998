/*
 * Tests an older database layer's backup, custom SQL function, FTS tokenizer and SQL-function
 * registration hooks against real SQLite files. For each test, OlderBackupTest installs
 * RecordSleep as the database sleep function, so every pause the backup loop requests lands in
 * gSleeps instead of blocking. The destructor puts the previous function back. Faults are forced
 * through the fixture's api->inject, which makes a named SQLite call return a chosen code a set
 * number of times. The tests then check the pause count, the exception text, the target file, and
 * that no ".backup-" file remains.
 */
#include "DatabaseTestSupport.h"
#include "OlderDatabaseSupport.h"

#include <kestrun/database/IDatabase.h>
#include <kestrun/database/SqlFunctionRegistration.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace fs = kestrun::filesystem;
namespace sfs = std::filesystem;
using database_test::Connection;
using ::testing::HasSubstr;

namespace {

// Pauses requested during a backup, in milliseconds and in request order. It is cleared by the
// fixture constructor and again at the start of each table case.
std::vector<int32_t> gSleeps;

// Records the pause instead of sleeping, so tests run at once and can count and check every pause.
void RecordSleep(int32_t milliseconds) {
    gSleeps.push_back(milliseconds);
}

class OlderBackupTest : public database_test::OlderDatabaseFixture {
protected:
    // The record is cleared before the recorder is installed. The setter returns the function it
    // replaces, which is kept so the destructor can restore it.
    OlderBackupTest() {
        gSleeps.clear();
        mPreviousSleep = SetDatabaseSleepFunction(&RecordSleep);
    }
    // Restores whatever sleep function was installed before this test, so later tests are not left
    // with the recorder.
    ~OlderBackupTest() override { SetDatabaseSleepFunction(mPreviousSleep); }

    // Builds an open source database with 300 rows. Each row's name is its number zero-padded to
    // 200 characters, about 60 KB in all, which is enough that a ten-page step leaves work for
    // later steps. The busy timeout must be set before Open. The default, 3600000 ms, is a
    // non-zero timeout, the case the timeout table treats as SQLite having waited already.
    TInterfacePtr<IDatabase> SourceWithRows(int busyTimeout = 3600000) {
        TInterfacePtr<IDatabase> source = NewDatabase();
        source->SetBusyTimeout(busyTimeout);
        source->Open();
        source->Execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
        // The recursive CTE counts 1 to 300, and printf pads each number to 200 digits.
        source->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                        "i < 300) INSERT INTO t(name) SELECT printf('%0200d', i) FROM n");
        return source;
    }
    // Temporary backup files left in the folder.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        // Scans only the top level of the test folder, counting any name that contains ".backup-"
        // as a leftover.
        for (const auto& entry : sfs::directory_iterator(dir.root())) {
            const std::string name = entry.path().filename().string();
            if (name.find(".backup-") != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }
    // Runs a whole-database backup (page count -1) to copy.db. It returns the TException text, or
    // "no exception" on success, so callers can match substrings either way.
    std::string BackupFailure(IDatabase& source) {
        try {
            source.BackupTo(fs::path(dir.file("copy.db")), -1);
        } catch (const TException& exception) {
            return exception.GetText().ToStdString();
        }
        return "no exception";
    }

    // Null until the constructor stores the previously installed function.
    TDatabaseSleepFunction mPreviousSleep = nullptr;
};

// The target already holds a different database. Afterwards it must pass the integrity check, be
// in WAL mode, hold all 300 rows and no longer contain table old, so the copy replaces the file
// rather than merging into it. A one-step backup requests no pauses.
TEST_F(OlderBackupTest, WritesAnIntactCopyInWalModeOverTheOldOne) {
    TInterfacePtr<IDatabase> source = SourceWithRows();
    Connection(dir.file("copy.db")).exec("CREATE TABLE old(a)");
    source->BackupTo(fs::path(dir.file("copy.db")), -1);
    Connection copy(dir.file("copy.db"));
    EXPECT_EQ(copy.scalar("SELECT integrity_check = 'ok' FROM pragma_integrity_check"), 1);
    EXPECT_EQ(copy.scalar("SELECT journal_mode = 'wal' FROM pragma_journal_mode"), 1);
    EXPECT_EQ(copy.scalar("SELECT count(*) FROM t"), 300);
    EXPECT_EQ(copy.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'old'"), 0);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_TRUE(gSleeps.empty());
}

// With ten pages per step the source needs several steps. Every pause between steps is 250 ms, and
// the copy still ends complete.
TEST_F(OlderBackupTest, StepsInPiecesWithAPauseBetween) {
    TInterfacePtr<IDatabase> source = SourceWithRows();
    source->BackupTo(fs::path(dir.file("copy.db")), 10);
    EXPECT_FALSE(gSleeps.empty());
    EXPECT_THAT(gSleeps, ::testing::Each(250));
    Connection copy(dir.file("copy.db"));
    EXPECT_EQ(copy.scalar("SELECT count(*) FROM t"), 300);
}

// Each case forces exactly sleeps+1 failing steps, and the last one ends the backup with "Backup
// timed out.". With no timeout, a busy or locked step pauses 250 ms up to 40 times (40 × 250 =
// 10000 ms), and the 41st failure ends it. With a 1000 ms timeout, locked pauses 4 times (4 × 250
// = 1000) and the 5th failure ends it. Busy with a non-zero timeout pauses none, and the first
// failure ends it.
TEST_F(OlderBackupTest, BusyAndLockedEndAsTheTimeoutSays) {
    struct Case {
        const char* name;
        int busyTimeout;
        int result;
        size_t sleeps;
    };
    const Case cases[] = {
        // SQLite waited already: the first busy step ends it.
        {"busy with the default timeout", 3600000, SQLITE_BUSY, 0},
        // Ten seconds of pauses, then the end.
        {"busy without a timeout", 0, SQLITE_BUSY, 40},
        {"locked with a one second timeout", 1000, SQLITE_LOCKED, 4},
        {"locked without a timeout", 0, SQLITE_LOCKED, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gSleeps.clear();
        // Each case starts with an earlier copy.db holding table earlier, which a failed backup
        // must leave in place.
        Connection(dir.file("copy.db")).exec("CREATE TABLE IF NOT EXISTS earlier(a)");
        TInterfacePtr<IDatabase> source = SourceWithRows(c.busyTimeout);
        // Exactly the steps the case takes.
        api->inject("sqlite3_backup_step", "", c.result, static_cast<int>(c.sleeps) + 1);
        EXPECT_THAT(BackupFailure(*source.Get()), HasSubstr("Backup timed out."));
        EXPECT_EQ(gSleeps.size(), c.sleeps);
        // The earlier copy is untouched and nothing is left behind.
        EXPECT_EQ(Connection(dir.file("copy.db"))
                      .scalar("SELECT count(*) FROM sqlite_master WHERE name = 'earlier'"),
                  1);
        EXPECT_TRUE(Leftovers().empty());
        // Releasing the source and deleting test.db lets the next case's CREATE TABLE t start from
        // an empty file.
        source = nullptr;
        sfs::remove(dir.file("test.db"));
    }
}

// Three busy steps with no timeout stay under the 40-pause limit. The backup therefore resumes
// after three 250 ms pauses and finishes with all rows.
TEST_F(OlderBackupTest, BusyWaitsThenFinishes) {
    TInterfacePtr<IDatabase> source = SourceWithRows(0);
    api->inject("sqlite3_backup_step", "", SQLITE_BUSY, 3);
    source->BackupTo(fs::path(dir.file("copy.db")), -1);
    EXPECT_EQ(gSleeps.size(), 3u);
    EXPECT_EQ(Connection(dir.file("copy.db")).scalar("SELECT count(*) FROM t"), 300);
}

// A step result other than busy or locked ends the backup at once with its numeric code in the
// text (SQLITE_IOERR is 10). No target file is created and no temporary file stays behind.
TEST_F(OlderBackupTest, OtherResultsEndWithTheirCode) {
    TInterfacePtr<IDatabase> source = SourceWithRows();
    api->inject("sqlite3_backup_step", "", SQLITE_IOERR, 1);
    EXPECT_THAT(BackupFailure(*source.Get()),
                HasSubstr("During backup sqlite returned error code: 10"));
    EXPECT_FALSE(sfs::exists(dir.file("copy.db")));
    EXPECT_TRUE(Leftovers().empty());
}

// The functions' record: a first member the layer leaves alone.
struct Scaled {
    // Scale reads the factor through record.context, which the test points at the enclosing Scaled
    // after construction.
    TDbIntFunction record;
    int32_t factor;
};

// Narrows the argument to 32 bits, then multiplies it by factor. The SQL results show which value
// arrives: NULL gives 0, '5' gives 5 and 2.9 gives 2.
int32_t Scale(void* context, int64_t value) {
    return static_cast<int32_t>(value) * static_cast<Scaled*>(context)->factor;
}

class OlderFunctionTest : public database_test::OlderDatabaseFixture {};

// With factor 3: scaled(14) is 42, scaled(NULL) is 0, scaled('5') is 15 and scaled(2.9) is 6, and
// the result's SQL type is integer.
TEST_F(OlderFunctionTest, CreatedFunctionAnswersInSql) {
    TInterfacePtr<IDatabase> database = OpenDatabase();
    // reserved gets a non-null marker that is checked at the end to be unchanged.
    Scaled scaled{{reinterpret_cast<void*>(0x1), &Scale, nullptr}, 3};
    scaled.record.context = &scaled;
    database->CreateFunction(TString(u"scaled"), &scaled.record);
    TPtr<TDbStatement> statement =
        database->Prepare("SELECT scaled(14), scaled(NULL), scaled('5'), scaled(2.9), "
                          "typeof(scaled(1))");
    ASSERT_TRUE(statement && statement->Step());
    // Columns 0 to 3 are read as int32_t, and column 4 is read as text.
    int32_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
        statement->GetColumn(i, values[i]);
    }
    std::string type;
    statement->GetColumn(4, type);
    EXPECT_EQ(values[0], 42);
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(values[2], 15);
    EXPECT_EQ(values[3], 6);
    EXPECT_EQ(type, "integer");
    // One argument only.
    EXPECT_FALSE(database->Prepare("SELECT scaled(1, 2)"));
    // The marker in reserved survives registration and every call.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(scaled.record.reserved), 0x1u);
}

TEST_F(OlderFunctionTest, TokenizerServesAFullTextTableOnlyThroughTheBoundForm) {
    TInterfacePtr<IDatabase> database = OpenDatabase();
    // The built-in "simple" module, as any module pointer reaches the layer.
    const void* module = nullptr;
    {
        // Answered only for a bound name while the literal form is off.
        TPtr<TDbStatement> lookup = database->Prepare("SELECT fts3_tokenizer(:name)");
        ASSERT_TRUE(lookup);
        // The name goes in as a bound parameter, which is the form answered while the literal form
        // is off.
        lookup->Bind(":name", std::string("simple"));
        ASSERT_TRUE(lookup->Step());
        std::string pointer;
        lookup->GetColumn(0, pointer);
        // The result column carries the module pointer's raw bytes, so its length must equal a
        // pointer's size before it is copied out.
        ASSERT_EQ(pointer.size(), sizeof(module));
        std::memcpy(&module, pointer.data(), sizeof(module));
    }
    // Registers the same module under a new name through the layer. The FTS4 table then tokenizes
    // with it, and a MATCH on fox finds only its row.
    database->RegisterTokenizer(TString(u"mine"), module);
    database->Execute("CREATE VIRTUAL TABLE docs USING fts4(body, tokenize=mine)");
    database->Execute("INSERT INTO docs(body) VALUES('quick brown fox'), ('lazy dog')");
    TPtr<TDbStatement> search = database->Prepare("SELECT body FROM docs WHERE docs MATCH :q");
    search->Bind(":q", std::string("fox"));
    ASSERT_TRUE(search->Step());
    std::string body;
    search->GetColumn(0, body);
    EXPECT_EQ(body, "quick brown fox");
    EXPECT_FALSE(search->Step());

    // The literal two-argument form from plain SQL is refused.
    try {
        // The two-argument literal call fails with code 1 and registers nothing, so a table naming
        // tokenizer other cannot be created.
        database->Execute("SELECT fts3_tokenizer('other', fts3_tokenizer('simple'))");
        FAIL() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
        EXPECT_EQ(exception.GetCode(), 1);
    }
    EXPECT_THROW(database->Execute("CREATE VIRTUAL TABLE other_docs USING fts4(body, "
                                   "tokenize=other)"),
                 IDatabase::TDatabaseException);
}

sqlite3* gRegisteredOn = nullptr;

// Records the connection the installed registration hook was called with.
void RegisterOnConnection(sqlite3* connection) {
    gRegisteredOn = connection;
}

// With no hook installed, RegisterSqlFunctions calls nothing. With a hook installed, it calls the
// hook with this database's handle.
TEST_F(OlderFunctionTest, SqlFunctionsGoThroughTheInstalledRegistration) {
    TInterfacePtr<IDatabase> database = OpenDatabase();
    // SetSqlFunctionRegistration returns the hook it replaces. That hook is kept in previous and
    // restored at the end, so other tests see the original.
    const TSqlFunctionRegistration previous = SetSqlFunctionRegistration(nullptr);
    gRegisteredOn = nullptr;
    database->RegisterSqlFunctions();
    EXPECT_EQ(gRegisteredOn, nullptr);
    SetSqlFunctionRegistration(&RegisterOnConnection);
    EXPECT_EQ(GetSqlFunctionRegistration(), &RegisterOnConnection);
    database->RegisterSqlFunctions();
    EXPECT_EQ(gRegisteredOn, database->GetHandle());
    SetSqlFunctionRegistration(previous);
}

} // namespace
