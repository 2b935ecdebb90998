/*
 * Tests the transaction support of kdb::Database over the fixture's recording SQLite API, which
 * logs each call as the function name followed by the statement text. A Database compiles BEGIN
 * EXCLUSIVE, BEGIN, COMMIT and ROLLBACK once and keeps them in its statement cache.
 * beginTransaction then ties a kdb::Transaction guard to a nesting level, and only the outermost
 * level steps BEGIN and COMMIT or ROLLBACK. The tests follow that SQL through the recorded calls
 * and the connection's autocommit state. They cover inner rollbacks, guards that are moved,
 * destroyed or outlive their Database, injected failures, and lock contention with a second
 * connection.
 */
#include "DatabaseTestSupport.h"

#include <kestrun/database/DatabaseError.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kdb = kestrun::database;
using database_test::Connection;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The Database under test borrows the fixture's raw connection, so rows inserted through
// connection->exec land inside whatever transaction the Database has begun.
class TransactionTest : public database_test::DatabaseFixture {
protected:
    // Keeps only statement lifecycle calls, so checks ignore calls such as sqlite3_db_filename and
    // see exactly which transaction statements were stepped.
    std::vector<std::string> transactionCalls() const {
        return api->callsOf({"sqlite3_prepare_v2", "sqlite3_step", "sqlite3_reset",
                             "sqlite3_finalize", "sqlite3_close_v2"});
    }
    // Counts through the same connection; the tests call it only when no transaction is open, so
    // the count is of committed rows.
    long long rows() const { return connection->scalar("SELECT count(*) FROM t"); }
};

TEST_F(TransactionTest, ConstructionCompilesTheFourTransactionStatements) {
    auto database = makeDatabase();
    EXPECT_TRUE(database->isOpen());
    // The filename lookup comes first, then the four statements are compiled in this fixed order.
    EXPECT_THAT(api->calls(), ElementsAre("sqlite3_db_filename", "sqlite3_prepare_v2 BEGIN EXCLUSIVE",
                                          "sqlite3_prepare_v2 BEGIN", "sqlite3_prepare_v2 COMMIT",
                                          "sqlite3_prepare_v2 ROLLBACK"));
    ASSERT_NE(database->statementCache(), nullptr);
    for (const char* text : {"BEGIN EXCLUSIVE", "BEGIN", "COMMIT", "ROLLBACK"}) {
        EXPECT_NE(database->statementCache()->find(text), nullptr) << text;
    }
    // Cleared so the expectation below sees only what destruction does: one finalize per cached
    // statement, in any order, and no sqlite3_close_v2.
    api->clearCalls();
    database.reset();
    // The connection is borrowed: its statements are finalized, it stays open.
    EXPECT_THAT(api->calls(),
                ::testing::UnorderedElementsAre(
                    "sqlite3_finalize BEGIN EXCLUSIVE", "sqlite3_finalize BEGIN",
                    "sqlite3_finalize COMMIT", "sqlite3_finalize ROLLBACK"));
    EXPECT_EQ(connection->exec("INSERT INTO t(name) VALUES('still open')"), SQLITE_OK);
}

TEST_F(TransactionTest, FailedConstructionKeepsNoCache) {
    // COMMIT is the third statement compiled, so this failure leaves two prepared statements to
    // finalize and ROLLBACK is never compiled, as the two call lists below show.
    api->inject("sqlite3_prepare_v2", "COMMIT", SQLITE_NOMEM);
    kestrun_test::LogCapture log;
    std::error_code error;
    // The constructor reports the failure through error and still produces an object, one with no
    // cache.
    kdb::Database database(api, connection->get(), error, 0, {}, "");
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_NOMEM));
    EXPECT_EQ(database.statementCache(), nullptr);
    EXPECT_THAT(api->callsOf({"sqlite3_prepare_v2"}),
                ElementsAre("sqlite3_prepare_v2 BEGIN EXCLUSIVE", "sqlite3_prepare_v2 BEGIN",
                            "sqlite3_prepare_v2 COMMIT"));
    EXPECT_THAT(api->callsOf({"sqlite3_finalize"}),
                ::testing::UnorderedElementsAre("sqlite3_finalize BEGIN EXCLUSIVE", "sqlite3_finalize BEGIN"));
}

// Both guards ask for an exclusive begin, yet the recorded steps show BEGIN EXCLUSIVE once and
// COMMIT once: the inner begin and inner commit only move the nesting count.
TEST_F(TransactionTest, NestedLevelsRunTheirSqlOnceAtTheOutermostLevel) {
    auto database = makeDatabase();
    api->clearCalls();
    std::error_code error;
    kdb::Transaction outer;
    kdb::Transaction inner;
    database->beginTransaction(outer, true, error);
    ASSERT_FALSE(error);
    database->beginTransaction(inner, true, error);
    ASSERT_FALSE(error);
    EXPECT_TRUE(outer.active());
    EXPECT_TRUE(inner.active());
    connection->exec("INSERT INTO t(name) VALUES('a')");
    inner.commit(error);
    EXPECT_FALSE(error);
    EXPECT_FALSE(inner.active());
    // Still inside the outer transaction: another connection sees nothing yet.
    EXPECT_EQ(::sqlite3_get_autocommit(connection->get()), 0);
    outer.commit(error);
    EXPECT_FALSE(error);
    EXPECT_NE(::sqlite3_get_autocommit(connection->get()), 0);
    EXPECT_EQ(rows(), 1);
    EXPECT_THAT(transactionCalls(),
                ElementsAre("sqlite3_step BEGIN EXCLUSIVE", "sqlite3_reset BEGIN EXCLUSIVE",
                            "sqlite3_step COMMIT", "sqlite3_reset COMMIT"));

    // A new outermost level begins again.
    api->clearCalls();
    // The committed guard is reused; with the exclusive flag false the new outermost level steps
    // plain BEGIN.
    database->beginTransaction(outer, false, error);
    outer.commit(error);
    EXPECT_FALSE(error);
    EXPECT_THAT(transactionCalls(), ElementsAre("sqlite3_step BEGIN", "sqlite3_reset BEGIN",
                                                "sqlite3_step COMMIT", "sqlite3_reset COMMIT"));
}

TEST_F(TransactionTest, InnerRollbackMakesTheOuterCommitRollBackAndReportIt) {
    auto database = makeDatabase();
    std::error_code error;
    kdb::Transaction outer;
    database->beginTransaction(outer, true, error);
    connection->exec("INSERT INTO t(name) VALUES('outer')");
    {
        kdb::Transaction inner;
        // The inner level's false flag does not matter, since only the outermost begin runs SQL.
        database->beginTransaction(inner, false, error);
        connection->exec("INSERT INTO t(name) VALUES('inner')");
        // Rolling back an inner level reports no error but marks the outer level, so its later
        // commit cannot keep any row.
        inner.rollback(error);
        EXPECT_FALSE(error);
    }
    api->clearCalls();
    outer.commit(error);
    // The outer commit runs ROLLBACK instead of COMMIT and reports SQLITE_ABORT, and both the
    // 'outer' and 'inner' rows are gone.
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_ABORT));
    EXPECT_THAT(transactionCalls(), ElementsAre("sqlite3_step ROLLBACK", "sqlite3_reset ROLLBACK"));
    EXPECT_EQ(rows(), 0);

    // The next outermost begin clears the pending rollback.
    database->beginTransaction(outer, true, error);
    connection->exec("INSERT INTO t(name) VALUES('later')");
    outer.commit(error);
    EXPECT_FALSE(error);
    EXPECT_EQ(rows(), 1);
}

// The failing statement does not end the transaction. Only the guard leaving scope while active
// does, which rows() == 0 and autocommit being on again confirm.
TEST_F(TransactionTest, DestroyedActiveGuardRollsBack) {
    auto database = makeDatabase();
    std::error_code error;
    {
        kdb::Transaction guard;
        database->beginTransaction(guard, true, error);
        connection->exec("INSERT INTO t(name) VALUES('gone')");
        // A failed statement inside the transaction.
        EXPECT_NE(connection->exec("INSERT INTO missing VALUES(1)"), SQLITE_OK);
    }
    EXPECT_EQ(rows(), 0);
    EXPECT_NE(::sqlite3_get_autocommit(connection->get()), 0);
}

TEST_F(TransactionTest, MoveAssignmentRollsBackTheReplacedLevel) {
    auto database = makeDatabase();
    std::error_code error;
    kdb::Transaction first;
    database->beginTransaction(first, true, error);
    connection->exec("INSERT INTO t(name) VALUES('x')");
    // The move hands the level over and leaves the source inactive.
    kdb::Transaction moved(std::move(first));
    EXPECT_FALSE(first.active());
    EXPECT_TRUE(moved.active());
    api->clearCalls();
    // Assigning an empty guard over an active one rolls back the level it held, here the
    // outermost, so ROLLBACK is stepped at once.
    moved = kdb::Transaction();
    EXPECT_THAT(transactionCalls(), ElementsAre("sqlite3_step ROLLBACK", "sqlite3_reset ROLLBACK"));
    EXPECT_EQ(rows(), 0);
    // Rolling back an inactive guard clears the code; committing one leaves it alone.
    error = kdb::make_error_code(SQLITE_BUSY);
    moved.commit(error);
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_BUSY));
    moved.rollback(error);
    EXPECT_FALSE(error);
}

// Both levels are begun, then the Database is destroyed while they are still open.
TEST_F(TransactionTest, GuardThatOutlivesItsDatabaseDoesNothing) {
    auto database = makeDatabase();
    std::error_code error;
    kdb::Transaction guard;
    kdb::Transaction other;
    database->beginTransaction(guard, true, error);
    database->beginTransaction(other, true, error);
    database.reset();
    api->clearCalls();
    // With the Database gone, neither guard reaches SQLite: rollback clears the code and commit
    // reports kErrorNotOpen, and no call is recorded.
    guard.rollback(error);
    EXPECT_FALSE(error);
    other.commit(error);
    EXPECT_EQ(error, kdb::make_error_code(kdb::kErrorNotOpen));
    EXPECT_TRUE(api->calls().empty());
    ::sqlite3_exec(connection->get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

TEST_F(TransactionTest, ClosedDatabaseReportsNotOpen) {
    auto database = makeDatabase();
    std::error_code error;
    kdb::Transaction guard;
    database->beginTransaction(guard, false, error);
    // close drops the statement cache. The guard begun before it stays tied to this Database, so
    // its commit reports kErrorNotOpen.
    database->close();
    EXPECT_FALSE(database->isOpen());
    EXPECT_EQ(database->statementCache(), nullptr);
    guard.commit(error);
    EXPECT_EQ(error, kdb::make_error_code(kdb::kErrorNotOpen));
    kdb::Transaction late;
    // A begin on a closed Database reports kErrorNotOpen and leaves the guard inactive.
    database->beginTransaction(late, true, error);
    EXPECT_EQ(error, kdb::make_error_code(kdb::kErrorNotOpen));
    EXPECT_FALSE(late.active());
    ::sqlite3_exec(connection->get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

TEST_F(TransactionTest, FailedPlainBeginCountsNoLevel) {
    auto database = makeDatabase();
    // Only the first step of BEGIN fails; the second begin below succeeds.
    api->inject("sqlite3_step", "BEGIN", SQLITE_IOERR);
    kestrun_test::LogCapture log;
    std::error_code error;
    kdb::Transaction guard;
    // A failed outermost BEGIN leaves the nesting count at zero, so the guard stays inactive and
    // the next begin steps BEGIN again instead of counting itself as nested.
    database->beginTransaction(guard, false, error);
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_IOERR));
    EXPECT_FALSE(guard.active());
    // Not inside a level: the next begin runs BEGIN again.
    api->clearCalls();
    database->beginTransaction(guard, false, error);
    EXPECT_FALSE(error);
    EXPECT_THAT(api->callsOf({"sqlite3_step"}), ElementsAre("sqlite3_step BEGIN"));
    guard.commit(error);
    EXPECT_FALSE(error);
}

TEST_F(TransactionTest, BusyCommitIsLoggedRolledBackAndReported) {
    // Committed before the Database exists, so 'kept' survives the rollback below.
    connection->exec("INSERT INTO t(name) VALUES('kept')");
    auto database = makeDatabase();
    // A second connection to the same file, used only to hold a shared lock.
    Connection reader(path);
    std::error_code error;
    kdb::Transaction guard;
    database->beginTransaction(guard, false, error);
    ASSERT_FALSE(error);
    ASSERT_EQ(connection->exec("INSERT INTO t(name) VALUES('lost')"), SQLITE_OK);

    // A reader in the middle of a read holds the shared lock that COMMIT must wait for.
    sqlite3_stmt* read = nullptr;
    ASSERT_EQ(::sqlite3_prepare_v2(reader.get(), "SELECT name FROM t", -1, &read, nullptr),
              SQLITE_OK);
    // Stepping to the first row keeps the read open until sqlite3_finalize below.
    ASSERT_EQ(::sqlite3_step(read), SQLITE_ROW);

    kestrun_test::LogCapture log;
    api->clearCalls();
    // COMMIT returns SQLITE_BUSY. The Database then steps ROLLBACK itself, logs the failure with
    // SQLite's message, and reports the busy code, leaving the connection in autocommit.
    guard.commit(error);
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_BUSY));
    EXPECT_THAT(transactionCalls(), ElementsAre("sqlite3_step COMMIT", "sqlite3_reset COMMIT",
                                                "sqlite3_step ROLLBACK", "sqlite3_reset ROLLBACK"));
    EXPECT_THAT(log.lines(), ::testing::Contains(HasSubstr(
                                 "test: Commit transaction failed: The database file is locked (")));
    ::sqlite3_finalize(read);
    // Only 'kept' remains, because the 'lost' insert was rolled back with the failed commit.
    EXPECT_EQ(rows(), 1);
    EXPECT_NE(::sqlite3_get_autocommit(connection->get()), 0);

    // The next begin starts a new transaction.
    database->beginTransaction(guard, false, error);
    connection->exec("INSERT INTO t(name) VALUES('new')");
    guard.commit(error);
    EXPECT_FALSE(error);
    EXPECT_EQ(rows(), 2);
}

// Another connection holds an exclusive lock for about 300 ms while the Database tries BEGIN
// EXCLUSIVE.
TEST_F(TransactionTest, ExclusiveBeginWaitsOutAnotherConnectionsLock) {
    auto database = makeDatabase();
    Connection other(path);
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    // Each attempt waits inside SQLite for up to the busy timeout.
    ::sqlite3_busy_timeout(connection->get(), 20);
    // Atomic because the holder thread writes it while the main thread reads it after the begin
    // returns.
    std::atomic<bool> released = false;
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set before COMMIT, so a true value read after the begin shows the begin returned only
        // once the release had started.
        released = true;
        other.exec("COMMIT");
    });
    kestrun_test::LogCapture log;
    std::error_code error;
    kdb::Transaction guard;
    database->beginTransaction(guard, true, error);
    const bool releasedBeforeBegin = released;
    holder.join();
    EXPECT_FALSE(error);
    EXPECT_TRUE(guard.active());
    EXPECT_TRUE(releasedBeforeBegin);
    // makeDatabase steps nothing, so more than two recorded steps means BEGIN EXCLUSIVE was tried
    // at least three times.
    EXPECT_GT(api->callsOf({"sqlite3_step"}).size(), 2u);
    guard.commit(error);
    EXPECT_FALSE(error);
}

} // namespace
