/*
 * Tests cover the SQLite call tables. defaultSqliteApi hands out one shared SqliteApi object for
 * the whole process, and it forwards each ISqliteApi method to the matching sqlite3 function. The
 * older interface made by CreateSqliteApi forwards the same way behind a reference-counted
 * interface pointer. The recording tables from test support log each call in order, as the
 * function name plus the statement's SQL. They return an injected result code once for a matching
 * call and otherwise forward to SQLite.
 */
#include "DatabaseTestSupport.h"

#include <kestrun/database/SqliteApi.h>
#include <kestrun/database/TSqliteApi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace kdb = kestrun::database;
using ::testing::ElementsAre;

namespace {

TEST(DefaultSqliteApiTest, OneTableForTheWholeProcess) {
    // Eight threads ask for the table at the same time, so a race during first creation would show
    // up as more than one distinct object.
    std::vector<std::shared_ptr<kdb::ISqliteApi>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = kdb::defaultSqliteApi(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<kdb::ISqliteApi*> objects;
    for (const auto& api : seen) {
        objects.insert(api.get());
    }
    EXPECT_EQ(objects.size(), 1u);
    // A later call still returns the same object, and the dynamic_cast confirms that it is the
    // concrete SqliteApi.
    EXPECT_EQ(*objects.begin(), kdb::defaultSqliteApi().get());
    EXPECT_NE(dynamic_cast<kdb::SqliteApi*>(kdb::defaultSqliteApi().get()), nullptr);
}

TEST(SqliteApiTest, ForwardsToSqlite) {
    kestrun_test::TempDir dir("kestrun-database");
    const std::string path = dir.file("a.db");
    const std::shared_ptr<kdb::ISqliteApi> api = kdb::defaultSqliteApi();
    sqlite3* db = nullptr;
    ASSERT_EQ(api->sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    EXPECT_EQ(api->sqlite3_exec(db, "CREATE TABLE t(a, b); INSERT INTO t VALUES(7, 'x')", nullptr,
                                nullptr, nullptr),
              SQLITE_OK);
    // Exactly one row went into the new table, so its rowid is 1.
    EXPECT_EQ(api->sqlite3_last_insert_rowid(db), 1);
    EXPECT_STREQ(api->sqlite3_db_filename(db, "main"), path.c_str());
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(api->sqlite3_prepare_v2(db, "SELECT a, b FROM t WHERE a = ?1", -1, &stmt, nullptr),
              SQLITE_OK);
    EXPECT_EQ(api->sqlite3_bind_int(stmt, 1, 7), SQLITE_OK);
    // The bound 7 replaces ?1 in the expanded text. The buffer belongs to the caller and must be
    // released with sqlite3_free.
    char* expanded = api->sqlite3_expanded_sql(stmt);
    EXPECT_STREQ(expanded, "SELECT a, b FROM t WHERE a = 7");
    api->sqlite3_free(expanded);
    ASSERT_EQ(api->sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(api->sqlite3_column_count(stmt), 2);
    EXPECT_EQ(api->sqlite3_column_int64(stmt, 0), 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(api->sqlite3_column_text(stmt, 1)), "x");
    // The query matches a single row, so the second step reports SQLITE_DONE.
    EXPECT_EQ(api->sqlite3_step(stmt), SQLITE_DONE);
    EXPECT_EQ(api->sqlite3_finalize(stmt), SQLITE_OK);
    // The error text is SQLite's own, whatever it is.
    EXPECT_NE(api->sqlite3_prepare_v2(db, "SELEC", -1, &stmt, nullptr), SQLITE_OK);
    // Compared against the global sqlite3_errmsg, so the test checks that the text is forwarded
    // without depending on its wording.
    EXPECT_STREQ(api->sqlite3_errmsg(db), ::sqlite3_errmsg(db));
    EXPECT_EQ(api->sqlite3_is_interrupted(db), 0);
    EXPECT_EQ(api->sqlite3_close_v2(db), SQLITE_OK);
}

TEST(SqliteApiTest, OlderTableForwardsToSqlite) {
    kestrun_test::TempDir dir("kestrun-database");
    const std::string path = dir.file("a.db");
    // The interface pointer holds the only reference to the new table.
    TInterfacePtr<ISqliteApi> api = CreateSqliteApi();
    ASSERT_TRUE(api);
    EXPECT_EQ(api.Object()->ReferenceCount(), 1);
    EXPECT_STREQ(api->sqlite3_libversion(), ::sqlite3_libversion());
    sqlite3* db = nullptr;
    ASSERT_EQ(api->sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    // enabled starts at -1, so the checks below show that db_config really wrote the current
    // setting.
    int enabled = -1;
    EXPECT_EQ(api->sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &enabled),
              SQLITE_OK);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(api->sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &enabled), SQLITE_OK);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(api->sqlite3_exec(db, "CREATE TABLE t(a INT); INSERT INTO t VALUES(1), (2)", nullptr,
                                nullptr, nullptr),
              SQLITE_OK);
    // changes counts the rows touched by the last INSERT, which here is two.
    EXPECT_EQ(api->sqlite3_changes(db), 2);
    const char* type = nullptr;
    // With a null database name, SQLite searches the attached databases; type receives the
    // declared type "INT".
    EXPECT_EQ(api->sqlite3_table_column_metadata(db, nullptr, "t", "a", &type, nullptr, nullptr,
                                                 nullptr, nullptr),
              SQLITE_OK);
    EXPECT_STREQ(type, "INT");
    EXPECT_EQ(api->sqlite3_close(db), SQLITE_OK);
}

TEST(RecordingSqliteApiTest, RecordsInOrderAndInjectsResults) {
    kestrun_test::TempDir dir("kestrun-database");
    // The connection opens a real database, so every call the recording table does not intercept
    // reaches SQLite.
    database_test::Connection connection(dir.file("a.db"));
    database_test::RecordingSqliteApi api;
    // The injection is keyed by function name and statement SQL, so only stepping the statement
    // prepared from "SELECT 2" is affected.
    api.inject("sqlite3_step", "SELECT 2", SQLITE_BUSY);
    sqlite3_stmt* one = nullptr;
    sqlite3_stmt* two = nullptr;
    ASSERT_EQ(api.sqlite3_prepare_v2(connection.get(), "SELECT 1", -1, &one, nullptr), SQLITE_OK);
    ASSERT_EQ(api.sqlite3_prepare_v2(connection.get(), "SELECT 2", -1, &two, nullptr), SQLITE_OK);
    EXPECT_EQ(api.sqlite3_step(one), SQLITE_ROW);
    EXPECT_EQ(api.sqlite3_step(two), SQLITE_BUSY);
    // The injected result is used once; the next step of the same statement is forwarded and
    // returns a row.
    EXPECT_EQ(api.sqlite3_step(two), SQLITE_ROW);
    api.sqlite3_finalize(one);
    api.sqlite3_finalize(two);
    // The injected call is still recorded, so "sqlite3_step SELECT 2" appears twice.
    EXPECT_THAT(api.calls(),
                ElementsAre("sqlite3_prepare_v2 SELECT 1", "sqlite3_prepare_v2 SELECT 2",
                            "sqlite3_step SELECT 1", "sqlite3_step SELECT 2",
                            "sqlite3_step SELECT 2", "sqlite3_finalize SELECT 1",
                            "sqlite3_finalize SELECT 2"));

    TPtr<database_test::TRecordingSqliteApi> older(new database_test::TRecordingSqliteApi());
    older->inject("sqlite3_exec", "", SQLITE_IOERR);
    EXPECT_EQ(older->sqlite3_exec(connection.get(), "SELECT 1", nullptr, nullptr, nullptr),
              SQLITE_IOERR);
    // The injected SQLITE_IOERR is used up, so the second call is forwarded and succeeds.
    EXPECT_EQ(older->sqlite3_exec(connection.get(), "SELECT 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_THAT(older->calls(), ElementsAre("sqlite3_exec SELECT 1", "sqlite3_exec SELECT 1"));
}

} // namespace
